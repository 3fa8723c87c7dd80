#include "element_numbers.h"

#include <algorithm>

namespace modhost::report {

namespace {

constexpr std::uint32_t none = ChangeLog::none;

// How one step renumbered one kind of element: the numbers it removed and the
// faces it replaced by triangles, both as numbers before the step. (No command
// both removes and splits; removing is undone last.)
struct Renumbering {
    std::vector<std::uint32_t> removed;
    std::vector<std::uint32_t> split;     // faces, ascending
    std::vector<std::uint32_t> triangles; // per split face
    std::vector<std::uint32_t> extra;     // per split face: sum of (triangles - 1) before it

    bool identity() const { return removed.empty() && split.empty(); }

    void finish()
    {
        std::sort(removed.begin(), removed.end());
        removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
        extra.resize(split.size() + 1);
        extra[0] = 0;
        for (std::size_t k = 0; k < split.size(); ++k)
            extra[k + 1] = extra[k] + triangles[k] - 1;
    }

    std::uint32_t forward(std::uint32_t i) const
    {
        if (!removed.empty()) {
            const auto it = std::lower_bound(removed.begin(), removed.end(), i);
            if (it != removed.end() && *it == i)
                return none;
            i -= static_cast<std::uint32_t>(it - removed.begin());
        }
        if (!split.empty()) {
            const std::size_t k = std::lower_bound(split.begin(), split.end(), i) - split.begin();
            if (k < split.size() && split[k] == i)
                return none;
            i += extra[k];
        }
        return i;
    }

    std::uint32_t backward(std::uint32_t j) const
    {
        if (!split.empty()) {
            // Face k's first triangle is numbered split[k] + extra[k]; find the
            // last face that starts at or before j.
            std::size_t lo = 0, hi = split.size();
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (split[mid] + extra[mid] <= j)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo > 0) {
                const std::size_t k = lo - 1;
                if (j < split[k] + extra[k] + triangles[k])
                    return none; // one of the triangles made
                j -= extra[k + 1];
            }
        }
        if (!removed.empty()) {
            // The kept element of rank j is j plus the removed ones below it:
            // those removed[i] with removed[i] - i <= j (a non-decreasing test).
            std::size_t lo = 0, hi = removed.size();
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (removed[mid] - mid <= j)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            j += static_cast<std::uint32_t>(lo);
        }
        return j;
    }
};

struct StepMaps {
    Renumbering polygons, points;
};

std::vector<StepMaps> step_maps(const ChangeLog& log)
{
    std::vector<StepMaps> maps(log.steps.size());
    for (std::size_t e = 0; e < log.size(); ++e) {
        StepMaps& m = maps.at(log.step[e]);
        switch (log.kind[e]) {
        case ChangeKind::ShortPolygonDeleted:
        case ChangeKind::PolygonDeleted:
        case ChangeKind::DuplicateRemoved: m.polygons.removed.push_back(log.index[e]); break;
        case ChangeKind::PointDeleted: m.points.removed.push_back(log.index[e]); break;
        case ChangeKind::PointsMerged:
            for (std::uint32_t k = log.start[e] + 1; k < log.start[e + 1]; ++k)
                m.points.removed.push_back(log.point_index[k]);
            break;
        case ChangeKind::FaceSplit:
            m.polygons.split.push_back(log.index[e]);
            m.polygons.triangles.push_back(0);
            break;
        case ChangeKind::TriangleMade:
            // Triangles follow their face in the log.
            if (!m.polygons.triangles.empty())
                ++m.polygons.triangles.back();
            break;
        default: break;
        }
    }
    for (StepMaps& m : maps) {
        m.polygons.finish();
        m.points.finish();
    }
    return maps;
}

} // namespace

bool is_point_kind(ChangeKind kind)
{
    return kind == ChangeKind::PointDeleted || kind == ChangeKind::PointsMerged ||
           kind == ChangeKind::PointSelectedBeyondVolume;
}

ElementNumbers number_elements(const ChangeLog& log)
{
    const std::vector<StepMaps> maps = step_maps(log);
    const std::size_t steps = log.steps.size();

    // Back from the mesh before step k to the input, or on from the mesh after
    // step k to the output, through the steps of the same layer.
    auto back = [&](std::uint32_t n, std::size_t k, bool points) {
        const int layer = log.steps[k].layer;
        for (std::size_t s = k; s-- > 0 && n != none;) {
            if (log.steps[s].replaced_scene)
                return none;
            if (log.steps[s].layer != layer)
                continue;
            const Renumbering& r = points ? maps[s].points : maps[s].polygons;
            if (!r.identity())
                n = r.backward(n);
        }
        return n;
    };
    auto on = [&](std::uint32_t n, std::size_t k, bool points) {
        const int layer = log.steps[k].layer;
        for (std::size_t s = k + 1; s < steps && n != none; ++s) {
            if (log.steps[s].replaced_scene)
                return none;
            if (log.steps[s].layer != layer)
                continue;
            const Renumbering& r = points ? maps[s].points : maps[s].polygons;
            if (!r.identity())
                n = r.forward(n);
        }
        return n;
    };

    ElementNumbers out;
    out.input.resize(log.size(), none);
    out.output.resize(log.size(), none);
    out.related_input.resize(log.size(), none);
    out.points_output.resize(log.point_index.size(), none);
    for (std::size_t e = 0; e < log.size(); ++e) {
        const std::size_t k = log.step[e];
        const ChangeKind kind = log.kind[e];
        const bool points = is_point_kind(kind);
        const Renumbering& own = points ? maps[k].points : maps[k].polygons;
        switch (kind) {
        case ChangeKind::TriangleMade: out.output[e] = on(log.index[e], k, false); break;
        case ChangeKind::ShortPolygonDeleted:
        case ChangeKind::PolygonDeleted:
        case ChangeKind::DuplicateRemoved:
        case ChangeKind::PointDeleted:
        case ChangeKind::FaceSplit: out.input[e] = back(log.index[e], k, points); break;
        default: // still there after its step
            out.input[e] = back(log.index[e], k, points);
            out.output[e] = on(own.forward(log.index[e]), k, points);
            break;
        }
        if (log.related[e] != none)
            out.related_input[e] = back(log.related[e], k, false);
        if (!points && out.output[e] != none)
            continue;
        // Every kind's points are numbered as before its step.
        const Renumbering& own_points = maps[k].points;
        for (std::uint32_t p = log.start[e]; p < log.start[e + 1]; ++p)
            out.points_output[p] = on(own_points.forward(log.point_index[p]), k, true);
    }
    return out;
}

} // namespace modhost::report
