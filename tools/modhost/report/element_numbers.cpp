#include "element_numbers.h"

#include <algorithm>

namespace modhost::report {

namespace {

constexpr std::uint32_t none = ChangeLog::none;

// The first k in [0, n) for which below(k) is false (n if none), where below
// holds on a prefix. The search starts where the last one ended (`hint`) and
// gallops from there, so that a run of queries in ascending order costs about
// one step each: the replay's sweep over a command's elements, which come in
// the order the command logged them. The result never depends on the hint.
template <class Below> std::size_t partition_near(std::size_t n, std::size_t& hint, Below below)
{
    std::size_t lo = 0, hi = n;
    const std::size_t at = std::min(hint, n);
    if (at > 0 && !below(at - 1)) {
        // In [0, at): gallop back from at - 1, where below is false.
        hi = at - 1;
        for (std::size_t step = 1;; step *= 2) {
            if (hi < step) {
                lo = 0;
                break;
            }
            if (below(hi - step)) {
                lo = hi - step + 1;
                break;
            }
            hi -= step;
        }
    } else {
        // In [at, n]: gallop on from at, below which it holds.
        lo = at;
        for (std::size_t step = 1; lo < n; step *= 2) {
            const std::size_t probe = lo + step - 1;
            if (probe >= n)
                break;
            if (!below(probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (below(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    hint = lo;
    return lo;
}

// Where the last search in each of a step's arrays ended.
struct Hints {
    std::size_t removed = 0, split = 0;
};

// How one step renumbered one kind of element: the numbers it removed and the
// faces it replaced by triangles, both as numbers before the step. (No command
// both removes and splits; removing is undone last.) MERGEPOINTS removes
// points and polygons in one step, each in its own renumbering.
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

    std::uint32_t forward(std::uint32_t i, Hints& h) const
    {
        if (!removed.empty()) {
            const std::size_t k = partition_near(removed.size(), h.removed,
                                                 [&](std::size_t r) { return removed[r] < i; });
            if (k < removed.size() && removed[k] == i)
                return none;
            i -= static_cast<std::uint32_t>(k);
        }
        if (!split.empty()) {
            const std::size_t k =
                partition_near(split.size(), h.split, [&](std::size_t f) { return split[f] < i; });
            if (k < split.size() && split[k] == i)
                return none;
            i += extra[k];
        }
        return i;
    }

    std::uint32_t backward(std::uint32_t j, Hints& h) const
    {
        if (!split.empty()) {
            // Face k's first triangle is numbered split[k] + extra[k]; find the
            // last face that starts at or before j.
            const std::size_t lo = partition_near(
                split.size(), h.split, [&](std::size_t f) { return split[f] + extra[f] <= j; });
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
            j += static_cast<std::uint32_t>(partition_near(
                removed.size(), h.removed, [&](std::size_t r) { return removed[r] - r <= j; }));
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
        case ChangeKind::FellBelowThree:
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

    // Each search keeps its own hints, one per step and kind of element, so
    // that each sees its queries in the order the elements were logged.
    struct StepHints {
        Hints polygons, points;
        Hints& of(bool points_kind) { return points_kind ? points : polygons; }
    };
    std::vector<StepHints> input_hints(steps), output_hints(steps), related_hints(steps),
        point_hints(steps), point_input_hints(steps), own_hints(steps);

    // The steps that renumber what step k saw, back to the input and on to the
    // output: those of its layer that change numbers, with a trail that a step
    // putting whole meshes back ends (no number then).
    struct Trail {
        std::vector<std::uint32_t> steps;
        bool broken = false;
    };
    struct StepTrails {
        Trail back[2], on[2]; // [points]
    };
    std::vector<StepTrails> trails(steps);
    for (std::size_t k = 0; k < steps; ++k) {
        const int layer = log.steps[k].layer;
        for (int points = 0; points < 2; ++points) {
            auto add = [&](Trail& t, std::size_t s) {
                if (log.steps[s].replaced_scene)
                    t.broken = true;
                if (t.broken || log.steps[s].layer != layer)
                    return;
                const Renumbering& r = points ? maps[s].points : maps[s].polygons;
                if (r.identity())
                    return;
                t.steps.push_back(static_cast<std::uint32_t>(s));
            };
            for (std::size_t s = k; s-- > 0;)
                add(trails[k].back[points], s);
            for (std::size_t s = k + 1; s < steps; ++s)
                add(trails[k].on[points], s);
            // The commands past the log's end may have renumbered anything.
            if (log.steps_not_logged > 0)
                trails[k].on[points].broken = true;
        }
    }
    auto renumbering = [&](std::uint32_t s, bool points) -> const Renumbering& {
        return points ? maps[s].points : maps[s].polygons;
    };
    auto back = [&](std::uint32_t n, std::size_t k, bool points, std::vector<StepHints>& hints) {
        const Trail& t = trails[k].back[points];
        if (t.broken)
            return none;
        for (std::size_t i = 0; i < t.steps.size() && n != none; ++i)
            n = renumbering(t.steps[i], points).backward(n, hints[t.steps[i]].of(points));
        return n;
    };
    auto on = [&](std::uint32_t n, std::size_t k, bool points, std::vector<StepHints>& hints) {
        const Trail& t = trails[k].on[points];
        if (t.broken)
            return none;
        for (std::size_t i = 0; i < t.steps.size() && n != none; ++i)
            n = renumbering(t.steps[i], points).forward(n, hints[t.steps[i]].of(points));
        return n;
    };

    ElementNumbers out;
    out.input.resize(log.size(), none);
    out.output.resize(log.size(), none);
    out.related_input.resize(log.size(), none);
    out.points_output.resize(log.point_index.size(), none);
    out.points_input.resize(log.point_index.size(), none);
    for (std::size_t e = 0; e < log.size(); ++e) {
        const std::size_t k = log.step[e];
        const ChangeKind kind = log.kind[e];
        const bool points = is_point_kind(kind);
        const Renumbering& own = points ? maps[k].points : maps[k].polygons;
        switch (kind) {
        case ChangeKind::TriangleMade:
            out.output[e] = on(log.index[e], k, false, output_hints);
            break;
        case ChangeKind::ShortPolygonDeleted:
        case ChangeKind::PolygonDeleted:
        case ChangeKind::FellBelowThree:
        case ChangeKind::DuplicateRemoved:
        case ChangeKind::PointDeleted:
        case ChangeKind::FaceSplit:
            out.input[e] = back(log.index[e], k, points, input_hints);
            break;
        default: // still there after its step
            out.input[e] = back(log.index[e], k, points, input_hints);
            out.output[e] =
                on(own.forward(log.index[e], own_hints[k].of(points)), k, points, output_hints);
            break;
        }
        if (log.related[e] != none)
            out.related_input[e] = back(log.related[e], k, false, related_hints);
        if (!points && out.output[e] != none)
            continue;
        // Every kind's points are numbered as before its step.
        const Renumbering& own_points = maps[k].points;
        for (std::uint32_t p = log.start[e]; p < log.start[e + 1]; ++p) {
            out.points_output[p] = on(own_points.forward(log.point_index[p], own_hints[k].points),
                                      k, true, point_hints);
            out.points_input[p] = back(log.point_index[p], k, true, point_input_hints);
        }
    }
    return out;
}

} // namespace modhost::report
