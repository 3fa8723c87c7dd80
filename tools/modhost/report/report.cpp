/*
 * Turns the scene after a run and its change log into one HTML page, streamed as a run of script
 * elements. The first half measures the output, then writes the page head, the mesh blocks, a JSON
 * record and one block per column of the changed elements. Those columns are worked out by a
 * lambda, on a second thread where one can be started, while the mesh blocks go out. Both sides
 * read the same centre and layer offsets, so these are settled before the thread starts. The
 * second half adds the summary and the page's tail, and must follow the first on the same output.
 */
#include "report.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "element_numbers.h"
#include "report_page.h"

namespace modhost::report {

namespace {

constexpr std::uint32_t none = ChangeLog::none;

// The kinds as the page shows them: one colour and one legend entry each, and
// the view they belong to. FaceSplit is drawn as part of the before mesh.
struct KindStyle {
    ChangeKind kind;
    const char* id;
    const char* label;
    const char* colour;
    const char* view; // "before" or "after"
};
// Sent to the page as "kinds", where "code" is the enum value that the el-kind block holds per
// element. A kind without a row here would still have its elements written, but with no style to
// go with them. Two rows may share an id, as the two selection kinds do.
constexpr KindStyle kind_styles[] = {
    {ChangeKind::ShortPolygonDeleted, "short", "short polygons deleted", "#ff2d2d", "before"},
    {ChangeKind::PolygonDeleted, "deleted", "other polygons deleted", "#ff8c00", "before"},
    {ChangeKind::PointDeleted, "point_deleted", "points deleted", "#b36b00", "before"},
    {ChangeKind::PointsMerged, "merged", "points merged", "#00d5ff", "before"},
    {ChangeKind::FellBelowThree, "fell", "polygons merged below three points", "#00b386", "before"},
    {ChangeKind::DuplicateRemoved, "duplicate", "duplicate polygons removed", "#ff3df5", "before"},
    {ChangeKind::NonPlanarFace, "nonplanar", "non-planar faces", "#ffe600", "before"},
    {ChangeKind::FaceSplit, "split", "faces split into triangles", "#9a9a9a", "before"},
    {ChangeKind::TriangleMade, "triangles", "triangles made from them", "#2bff5a", "after"},
    {ChangeKind::SelectedBeyondVolume, "beyond", "selection beyond the volume", "#8a5cff",
     "before"},
    {ChangeKind::PointSelectedBeyondVolume, "beyond", "selection beyond the volume", "#8a5cff",
     "before"},
};

// Base64 of a typed array's bytes, in a script element the page reads by id.
// The values are encoded as they come, a chunk at a time, so that no copy of
// a whole array is made (at a million polygons those copies' fresh pages cost
// more than the encoding).
class Block {
  public:
    // The stream must outlive the block, and nothing else may write to it meanwhile, or that text
    // would land inside the base64. The id goes into the attribute unescaped.
    Block(std::ostream& out, const char* id) : out_(out)
    {
        out_ << "<script type=\"application/octet-stream\" id=\"" << id << "\">";
    }
    // Encodes what is left, the one piece that may end in padding, and closes the element. The end
    // of a Block's scope is therefore what ends its element in the page.
    ~Block()
    {
        encode();
        out_ << "</script>\n";
    }
    // A copy's raw_ and code_ would still point into the first block's buffers, and the closing
    // tag would be written twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    template <class T> void put(T v)
    {
        static_assert(chunk % sizeof(T) == 0);
        std::memcpy(raw_ + used_, &v, sizeof v);
        // Testing for equality is enough while one block takes values of one size: that size
        // divides the chunk, so used_ lands on its end exactly. Mixed sizes could step over it.
        if ((used_ += sizeof v) == chunk)
            encode();
    }
    // Fills the buffer from wherever it stands and encodes each time it is full. 200,000 floats
    // are 800,000 bytes: four chunks of 196,608 go out and 13,568 bytes wait for the destructor.
    // An empty vector adds nothing.
    template <class T> void put_all(const std::vector<T>& v)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
        std::size_t size = v.size() * sizeof(T);
        while (size > 0) {
            const std::size_t n = std::min(size, chunk - used_);
            std::memcpy(raw_ + used_, bytes, n);
            bytes += n;
            size -= n;
            if ((used_ += n) == chunk)
                encode();
        }
    }

  private:
    // A multiple of 3 and of every value's size: no padding between chunks.
    static constexpr std::size_t chunk = 3 << 16;

    void encode()
    {
        if (used_ == 0)
            return;
        // The call returns the length without the terminating zero it also stores, which is why
        // code_buffer_ has one byte more than the 262,144 characters of a full chunk.
        out_.write(code_, EVP_EncodeBlock(reinterpret_cast<unsigned char*>(code_), raw_,
                                          static_cast<int>(used_)));
        used_ = 0;
    }

    std::ostream& out_;
    std::size_t used_ = 0;
    std::vector<unsigned char> raw_buffer_ = std::vector<unsigned char>(chunk);
    std::vector<char> code_buffer_ = std::vector<char>(chunk / 3 * 4 + 1);
    // Members are initialised in the order they are declared, so these two pointers must stay
    // below the buffers they point into.
    unsigned char* raw_ = raw_buffer_.data();
    char* code_ = code_buffer_.data();
};

template <class T> void write_block(std::ostream& out, const char* id, const std::vector<T>& v)
{
    Block(out, id).put_all(v);
}

// JSON inside a script element must not close it; text that is not UTF-8
// (a file name) is replaced rather than refused.
std::string script_json(const nlohmann::json& j)
{
    const std::string json = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string s;
    s.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // In JSON "<" can occur only inside a string, where "\/" is another spelling of "/". The
        // parsed text is therefore unchanged.
        if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') {
            s += "<\\/";
            ++i;
        } else {
            s += json[i];
        }
    }
    return s;
}

struct Bounds {
    // Starts inside out, so an axis that never got a finite value keeps lo above hi. Readers test
    // for that before using it.
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void add(const Vec3& p)
    {
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
            if (std::isfinite(v[a])) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
    }
};

// The changed elements as the page draws them (see write_page_start).
struct Elements {
    std::vector<std::uint8_t> kind;
    // The first five run parallel to `kind`. An element's points are `count` entries of `points`
    // from `first` on, and two elements may name the same range. An entry with its top bit set is
    // a position in `extra` instead of an output point.
    std::vector<std::uint32_t> input, output, related, first, count, points;
    std::vector<std::uint32_t> points_input; // beside `points`: the input's number, or none
    std::vector<float> extra;
    std::uint32_t largest = 0; // the most points of one element
};

} // namespace

void write_page_start(std::ostream& out, const ReportInput& in)
{
    // A missing scene or log becomes an empty one, so the same code writes a valid page without
    // geometry. ReportFile::finish relies on this when it begins the page again.
    static const Scene empty_scene;
    static const ChangeLog empty_log;
    const Scene& scene = in.after ? *in.after : empty_scene;
    const ChangeLog& log = in.log ? *in.log : empty_log;

    // The output, every layer after the other as the mesh files write them.
    std::size_t points = 0, polygons = 0, largest = 0;
    std::vector<std::uint32_t> layer_polygons, layer_points; // each layer's first
    Bounds bounds;
    for (const Mesh& m : scene.layers) {
        // Taken before the totals grow, so each entry is the number of things in the layers before
        // it: layers of 100 and 40 points give 0 and 100.
        layer_polygons.push_back(static_cast<std::uint32_t>(polygons));
        layer_points.push_back(static_cast<std::uint32_t>(points));
        points += m.point_count();
        polygons += m.polygon_count();
        for (std::size_t p = 0; p < m.polygon_count(); ++p)
            largest = std::max<std::size_t>(largest, m.polygon_size(p));
        for (const Vec3& v : m.points)
            bounds.add(v);
    }
    // Logged positions count too, since points that are gone are still drawn and may lie outside
    // the output.
    for (const Vec3& v : log.position)
        bounds.add(v);
    double center[3], radius = 0;
    for (int a = 0; a < 3; ++a) {
        center[a] = bounds.lo[a] <= bounds.hi[a] ? (bounds.lo[a] + bounds.hi[a]) / 2 : 0;
        const double half = bounds.lo[a] <= bounds.hi[a] ? (bounds.hi[a] - bounds.lo[a]) / 2 : 0;
        // Sums the squared half extents, so the radius is half the box's diagonal: halves of 3, 4
        // and 12 give 13. An axis without finite values adds 0.
        radius += half * half;
    }
    radius = std::sqrt(radius);
    // Positions relative to the centre keep float precision for far-off meshes.
    auto to_float = [&](const Vec3& v, std::vector<float>& dst) {
        // The subtraction is done in double, before narrowing. A float near 10,000,000 can only
        // hold whole numbers, so narrowing first would lose the fraction.
        dst.push_back(static_cast<float>(v.x - center[0]));
        dst.push_back(static_cast<float>(v.y - center[1]));
        dst.push_back(static_cast<float>(v.z - center[2]));
    };

    // The elements. A polygon still in the output is drawn from it; the
    // others list their points by output number, or by position for the points
    // that are gone (and for merged points, to show where they were). A face
    // split by TRIPLE shares the points of its NONPLANAR element.
    // They are worked out on a thread of their own while the output's blocks
    // are written (in a process that may start no thread, in turn).
    auto elements_of = [&] {
        ElementNumbers numbers = number_elements(log);
        const std::size_t elements = log.size();
        std::vector<std::uint8_t> el_kind(elements);
        std::vector<std::uint32_t> el_output(elements, none), el_input(elements, none),
            el_related(elements, none), el_first(elements, 0), el_count(elements, 0), el_points,
            el_points_input;
        std::vector<float> el_extra;
        std::unordered_map<std::uint32_t, std::uint32_t> nonplanar_of_input;
        std::uint32_t largest_element = 0;
        for (std::size_t e = 0; e < elements; ++e) {
            const ChangeKind kind = log.kind[e];
            el_kind[e] = static_cast<std::uint8_t>(kind);
            // A step number out of range throws here; on the second thread the exception is kept
            // and comes out of later.get().
            const int layer = log.steps.at(log.step[e]).layer;
            // The input file is read into the first layer: the elements of
            // the others, and what they relate to, have no input numbers.
            if (layer == 0) {
                el_input[e] = numbers.input[e];
                el_related[e] = numbers.related_input[e];
            }
            // Turns a number within the layer into one across the whole output: polygon 7 of a
            // layer that starts at 500 becomes 507. A layer the final scene does not have leaves
            // none.
            if (numbers.output[e] != none &&
                static_cast<std::size_t>(layer) < layer_polygons.size())
                el_output[e] = layer_polygons[static_cast<std::size_t>(layer)] + numbers.output[e];
            // Such a polygon keeps a count of 0, and its el_output leads to its points in the mesh
            // blocks.
            if (!is_point_kind(kind) && el_output[e] != none)
                continue;
            // `start` has one entry more than there are elements, so e + 1 also holds for the
            // last.
            const std::uint32_t begin = log.start[e], end = log.start[e + 1];
            if (kind == ChangeKind::FaceSplit && el_input[e] != none) {
                const auto it = nonplanar_of_input.find(el_input[e]);
                if (it != nonplanar_of_input.end()) {
                    const std::uint32_t np = it->second;
                    const std::uint32_t nb = log.start[np];
                    // The sizes are compared first because std::equal reads as many entries from
                    // nb as the split face has. Points that are gone rule sharing out: they all
                    // read as none, so two different ones would look equal.
                    if (log.start[np + 1] - nb == end - begin &&
                        std::equal(numbers.points_output.begin() + begin,
                                   numbers.points_output.begin() + end,
                                   numbers.points_output.begin() + nb) &&
                        std::find(numbers.points_output.begin() + begin,
                                  numbers.points_output.begin() + end,
                                  none) == numbers.points_output.begin() + end) {
                        el_first[e] = el_first[np];
                        el_count[e] = el_count[np];
                        continue;
                    }
                }
            }
            // Reached only by an element that gets its own range just below, so a later split
            // always finds a filled one. For a repeated input number emplace keeps the first. A
            // split logged before its non-planar element lists its own points.
            if (kind == ChangeKind::NonPlanarFace && el_input[e] != none)
                nonplanar_of_input.emplace(el_input[e], static_cast<std::uint32_t>(e));
            el_first[e] = static_cast<std::uint32_t>(el_points.size());
            el_count[e] = end - begin;
            largest_element = std::max(largest_element, end - begin);
            for (std::uint32_t p = begin; p < end; ++p) {
                el_points_input.push_back(layer == 0 ? numbers.points_input[p] : none);
                const std::uint32_t at = numbers.points_output[p];
                if (at != none && kind != ChangeKind::PointsMerged &&
                    static_cast<std::size_t>(layer) < layer_points.size()) {
                    el_points.push_back(layer_points[static_cast<std::size_t>(layer)] + at);
                } else {
                    // The low 31 bits count positions, not floats: with six floats in el_extra the
                    // entry is 0x80000002. It must be taken before to_float appends. Output point
                    // numbers have to stay below 0x80000000 to be told apart.
                    el_points.push_back(0x80000000u |
                                        static_cast<std::uint32_t>(el_extra.size() / 3));
                    to_float(log.position[p], el_extra);
                }
            }
        }
        return Elements{std::move(el_kind),    std::move(el_input),        std::move(el_output),
                        std::move(el_related), std::move(el_first),        std::move(el_count),
                        std::move(el_points),  std::move(el_points_input), std::move(el_extra),
                        largest_element};
    };
    // Declared after everything the lambda refers to, so it is destroyed first. The future of an
    // async launch waits for its thread there, even when writing throws.
    std::future<Elements> later;
    try {
        // If no thread can be started, `later` stays without a state and the work is done below,
        // at the point where its result is needed.
        later = std::async(std::launch::async, elements_of);
    } catch (const std::system_error&) {
    }

    out << report_page_head;
    {
        Block pos(out, "mesh-positions");
        for (const Mesh& m : scene.layers)
            for (const Vec3& v : m.points) {
                pos.put(static_cast<float>(v.x - center[0]));
                pos.put(static_cast<float>(v.y - center[1]));
                pos.put(static_cast<float>(v.z - center[2]));
            }
    }
    {
        Block idx(out, "mesh-indices");
        std::uint32_t base = 0;
        for (const Mesh& m : scene.layers) {
            // Nothing to add while no points came before, so the indices go out in bulk. Later
            // layers are shifted: index 5 in a layer that starts at point 100 becomes 105.
            if (base == 0)
                idx.put_all(m.poly_points);
            else
                for (std::uint32_t i : m.poly_points)
                    idx.put(base + i);
            base += static_cast<std::uint32_t>(m.point_count());
        }
    }
    // The argument's value is unused; its type sets the width of each entry. The choice below by
    // the largest polygon keeps the cast from cutting a size off.
    auto sizes = [&](auto zero) {
        Block b(out, "mesh-sizes");
        for (const Mesh& m : scene.layers)
            for (std::size_t p = 0; p < m.polygon_count(); ++p)
                b.put(static_cast<decltype(zero)>(m.polygon_size(p)));
    };
    if (largest <= 0xff)
        sizes(std::uint8_t{});
    else if (largest <= 0xffff)
        sizes(std::uint16_t{});
    else
        sizes(std::uint32_t{});

    const Elements el = later.valid() ? later.get() : elements_of();
    const std::size_t elements = el.kind.size();
    nlohmann::json kinds = nlohmann::json::array();
    for (const KindStyle& s : kind_styles)
        kinds.push_back({{"code", static_cast<int>(s.kind)},
                         {"id", s.id},
                         {"label", s.label},
                         {"colour", s.colour},
                         {"view", s.view},
                         {"legend", s.kind != ChangeKind::FaceSplit}});
    nlohmann::json steps = nlohmann::json::array();
    for (const ChangeStep& s : log.steps)
        steps.push_back({{"command", s.command},
                         {"report", s.report},
                         {"count", s.count},
                         {"seconds", s.seconds},
                         {"layer", s.layer + 1},
                         {"replaced_scene", s.replaced_scene}});
    // Must use the same limits as the choice of width above, because the block's bytes do not tell
    // how wide its entries are. "element_sizes" has the same tie to the el-count block.
    const char* size_type = largest <= 0xff ? "u8" : largest <= 0xffff ? "u16" : "u32";
    const nlohmann::json meta{
        {"steps", steps},
        {"steps_not_logged", log.steps_not_logged},
        {"kinds", kinds},
        {"center", {center[0], center[1], center[2]}},
        {"radius", radius},
        {"mesh", {{"points", points}, {"polygons", polygons}, {"sizes", size_type}}},
        {"elements", elements},
        {"element_sizes", el.largest <= 0xff     ? "u8"
                          : el.largest <= 0xffff ? "u16"
                                                 : "u32"},
        {"layers", scene.layers.size()},
        {"simplified", polygons > in.full_detail_polygons},
        {"full_detail_polygons", in.full_detail_polygons},
    };

    out << "<script type=\"application/json\" id=\"report-data\">" << script_json(meta)
        << "</script>\n";
    write_block(out, "el-kind", el.kind);
    write_block(out, "el-step", log.step);
    write_block(out, "el-input", el.input);
    write_block(out, "el-output", el.output);
    write_block(out, "el-related", el.related);
    write_block(out, "el-first", el.first);
    if (el.largest <= 0xff)
        write_block(out, "el-count", std::vector<std::uint8_t>(el.count.begin(), el.count.end()));
    else if (el.largest <= 0xffff)
        write_block(out, "el-count", std::vector<std::uint16_t>(el.count.begin(), el.count.end()));
    else
        write_block(out, "el-count", el.count);
    write_block(out, "el-points", el.points);
    write_block(out, "el-points-input", el.points_input);
    write_block(out, "el-extra", el.extra);
    // Has to be the last thing written: ReportFile::finish looks for this mark at the very end of
    // the file and starts over without it.
    out << page_start_end;
}

// Needs the first part already in place, as it opens no page of its own.
void write_page_end(std::ostream& out, const nlohmann::json& summary)
{
    out << "<script type=\"application/json\" id=\"report-summary\">" << script_json(summary)
        << "</script>\n"
        << report_page_tail;
}

void write_page(std::ostream& out, const ReportInput& input, const nlohmann::json& summary)
{
    write_page_start(out, input);
    write_page_end(out, summary);
}

} // namespace modhost::report
