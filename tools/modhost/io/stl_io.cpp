/*
 * Reads and writes triangle meshes as binary or ASCII STL. read_stl picks the format by size first
 * and by the leading word second, then hands over to read_binary or AsciiReader; both leave three
 * unshared points a facet, the normals as per-polygon maps, and a fingerprint of each facet's
 * corners. write_stl counts the facets, notes what STL cannot hold, and sends every triangle
 * through for_each_facet, which clips larger faces. The fingerprint ties the halves together: a
 * stored normal is written again only while the corners still hash to the value taken at reading,
 * and is otherwise computed from the winding.
 */
#include "stl_io.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/operations.h"
#include "number_form.h"
#include "text_lines.h"

namespace modhost::io_detail {

namespace {

constexpr std::uint64_t header_size = 80;
constexpr std::uint64_t facet_size = 50;

// STL is little-endian; a big-endian machine turns the bytes round (only there are these
// called, so a little-endian build may not emit them).
[[maybe_unused]] std::uint32_t swapped(std::uint32_t v)
{
    // Each byte moves to its mirrored place: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
[[maybe_unused]] std::uint16_t swapped(std::uint16_t v)
{
    // The shifts work on a promoted int, so the cast has to drop the high bits: 0x1234 gives
    // 0x123412 before it and 0x3412 after.
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

ValueMap polygon_map(const char* name, ValueType type, std::uint32_t components)
{
    ValueMap m;
    m.name = name;
    m.type = type;
    m.components = components;
    return m;
}

// Copies through memcpy because the fields are not aligned: facets are 50 bytes long, so the
// second one starts at byte 134 of the file.
std::uint32_t load_le32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return std::endian::native == std::endian::little ? v : swapped(v);
}

float load_float(const char* p) { return std::bit_cast<float>(load_le32(p)); }

void put_le32(Sink& sink, std::uint32_t v)
{
    if constexpr (std::endian::native != std::endian::little)
        v = swapped(v);
    sink.put_bytes(&v, 4);
}

bool starts_with_solid(std::string_view head)
{
    // same_nocase lowers only its first argument, so the word compared against must be in lower
    // case.
    if (head.size() < 5 || !same_nocase(head.substr(0, 5), "solid"))
        return false;
    // The word must end there: a bare "solid" counts, "solidify" does not.
    return head.size() == 5 || is_space(head[5]);
}

// Folds v into the running hash h. The old h enters every step, so the same values in another
// order give another result; unsigned overflow wraps and is part of the mixing.
std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 29);
}

// The fingerprint of polygon p's corners: their order and every bit of them.
std::uint64_t corners_fingerprint(const Mesh& m, std::size_t p)
{
    // Starting from the corner count makes the size of the polygon part of the hash.
    std::uint64_t h = m.polygon_size(p);
    const std::uint32_t* q = m.polygon(p);
    for (std::uint32_t k = 0, n = m.polygon_size(p); k < n; ++k) {
        const Vec3& v = m.points[q[k]];
        // Bits are hashed, not values: 0.0 and -0.0 differ, while a NaN matches itself as long as
        // its bits are unchanged, which a floating-point comparison would deny.
        h = mix(h, std::bit_cast<std::uint64_t>(v.x));
        h = mix(h, std::bit_cast<std::uint64_t>(v.y));
        h = mix(h, std::bit_cast<std::uint64_t>(v.z));
    }
    return h;
}

// Needs the polygons in place, since it walks poly_start and poly_points through the mesh; both
// readers therefore call it after add_facet_polygons.
ValueMap fingerprints_of(const Mesh& m)
{
    // Two 32-bit components make a row of 8 bytes, just the room the 64-bit hash is copied into.
    // FacetValues checks for that row size before it compares.
    ValueMap f = polygon_map(stl_corners_map, ValueType::UInt32, 2);
    f.resize(m.polygon_count());
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        const std::uint64_t h = corners_fingerprint(m, p);
        std::memcpy(f.row(p), &h, 8);
    }
    return f;
}

bool is_finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Triangles over points of their own, three a facet, as both readers make them.
void add_facet_polygons(Mesh& m, std::size_t facets)
{
    // The points must already be there, 3 x facets of them: the flags are sized from them and the
    // indices made below refer to them.
    m.point_flags.assign(m.points.size(), 0);
    m.poly_start.resize(facets + 1);
    m.poly_points.resize(3 * facets);
    // There is one start more than there are facets, so that the last polygon has an end too: two
    // facets give 0, 3, 6.
    for (std::size_t f = 0; f <= facets; ++f)
        m.poly_start[f] = static_cast<std::uint32_t>(3 * f);
    for (std::size_t k = 0; k < 3 * facets; ++k)
        m.poly_points[k] = static_cast<std::uint32_t>(k);
    m.poly_flags.assign(facets, 0);
    m.poly_kind.assign(facets, PolyKind::Face);
    m.poly_surface.assign(facets, 0);
    m.poly_part.assign(facets, 0);
}

std::string byte_at(const std::string& name, std::uint64_t byte)
{
    return name + ": byte " + std::to_string(byte) + ": ";
}

// Expects p at the start of the header with at least 84 bytes loaded, and total as the byte count
// from p to the end of the input. Both checks on the count come before any array is sized, so a
// count the file cannot back reserves no memory.
bool read_binary(Input& in, const char* p, std::uint64_t total, const std::string& name,
                 Scene* scene, std::string* error, Warnings& warnings)
{
    // Taken before p moves on, for the position of the surplus bytes reported at the end.
    const std::uint64_t start = in.offset(p);
    // Held in 64 bits so that 50 x count cannot wrap, whatever 32-bit count the file has.
    const std::uint64_t count = load_le32(p + header_size);
    if (total < 84 + facet_size * count) {
        *error = byte_at(name, header_size) + "the header counts " + std::to_string(count) +
                 " facets (" + std::to_string(84 + facet_size * count) +
                 " bytes), but the file holds " + std::to_string(total) + " bytes";
        return false;
    }
    // Point indices and polygon starts are 32-bit, and the last start is 3 x count. The largest
    // count let through is 1431655764, which gives 4294967292.
    if (3 * count >= std::numeric_limits<std::uint32_t>::max()) {
        *error = byte_at(name, header_size) + "too many facets for one mesh";
        return false;
    }
    Mesh& m = scene->layers[0];
    m.attrs.source = SourceFormat::StlBinary;
    // Copies all 80 bytes, zeros included. The writer recognises a kept header by this exact
    // length.
    m.attrs.stl_header.assign(p, header_size);
    p += 84;
    const std::size_t facets = static_cast<std::size_t>(count);
    m.points.resize(3 * facets);
    ValueMap normal[3];
    for (int c = 0; c < 3; ++c) {
        normal[c] = polygon_map(stl_normal_maps[c], ValueType::Float32, 1);
        normal[c].resize(facets);
    }
    ValueMap attribute = polygon_map(stl_attribute_map, ValueType::UInt16, 1);
    attribute.resize(facets);
    bool any_attribute = false;
    std::uint64_t non_finite_at = 0;
    bool non_finite = false;
    for (std::size_t f = 0; f < facets; ++f) {
        // The input comes in chunks, so each record is made whole in the buffer before its fields
        // are read; p may be changed by this call.
        if (!in.fill(&p, facet_size)) {
            *error = byte_at(name, in.offset(in.end())) +
                     (in.failed() ? in.error() : std::string("the file ends inside a facet"));
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            // The normal goes across as an integer, never as a float, so that each bit of it is
            // kept, even in a NaN.
            std::uint32_t bits = load_le32(p + 4 * c);
            std::memcpy(normal[c].row(f), &bits, 4);
        }
        for (int v = 0; v < 3; ++v) {
            // Within a record the normal takes bytes 0-11, the vertices start at 12, 24 and 36,
            // and the attribute word is at 48.
            const char* q = p + 12 + 12 * v;
            Vec3& point = m.points[3 * f + static_cast<std::size_t>(v)];
            // Floats widen to the mesh's doubles exactly, so an unmoved point narrows back to the
            // same float when written.
            point = {load_float(q), load_float(q + 4), load_float(q + 8)};
            if (!non_finite && !is_finite(point)) {
                non_finite = true;
                non_finite_at = in.offset(q);
            }
        }
        std::uint16_t word;
        std::memcpy(&word, p + 48, 2);
        if constexpr (std::endian::native != std::endian::little)
            word = swapped(word);
        std::memcpy(attribute.row(f), &word, 2);
        any_attribute |= word != 0;
        p += facet_size;
    }
    // The second pass over the points is made only when the first has met a non-finite one. Each
    // such point adds the warning, and all of them give the byte of the first.
    if (non_finite)
        for (const Vec3& v : m.points)
            if (!is_finite(v))
                warnings.add([&] { return name + ": byte " + std::to_string(non_finite_at); },
                             non_finite_warning);
    // With 2 facets 184 bytes are used; if 200 are there, the warning points at byte 184 from the
    // start and the 16 bytes after it are ignored.
    const std::uint64_t used = 84 + facet_size * count;
    if (total > used)
        warnings.add([&] { return name + ": byte " + std::to_string(start + used); },
                     "bytes after the last facet the header counts, not read");
    add_facet_polygons(m, facets);
    for (ValueMap& n : normal)
        m.attrs.polygon.push_back(std::move(n));
    // A map of nothing but zeros is dropped. Nothing is lost by it, as attribute_of gives 0 for a
    // mesh without the map.
    if (any_attribute)
        m.attrs.polygon.push_back(std::move(attribute));
    m.attrs.polygon.push_back(fingerprints_of(m));
    return true;
}

// Reads the text a line at a time, as a small state machine: statement() accepts a keyword only in
// the state it belongs to, and read() handles the solid lines and builds the mesh's polygons once
// all points are in. The input, name, mesh, error and warnings are held by reference or pointer
// and must outlive the reader.
class AsciiReader {
  public:
    AsciiReader(Input& in, const char* p, const std::string& name, Mesh& mesh, std::string* error,
                Warnings& warnings)
        : lines_(in, p), name_(name), m_(mesh), error_(error), warnings_(warnings)
    {
    }

    bool read()
    {
        std::string_view line;
        // next() also returns false when the input could not be read, so failed() decides which
        // message is given.
        if (!lines_.next(&line))
            return fail(lines_.failed() ? lines_.error() : "no 'solid' line");
        std::string_view rest = line;
        next_word(&rest); // "solid", as the sniffer saw
        m_.attrs.source = SourceFormat::StlAscii;
        m_.attrs.stl_header = std::string(trimmed(rest));
        // Text can carry more digits than a float holds, so the normals are kept as doubles here.
        for (int c = 0; c < 3; ++c)
            normal_[c] = polygon_map(stl_normal_maps[c], ValueType::Float64, 1);
        bool ended = false;
        while (lines_.next(&line)) {
            rest = line;
            const std::string_view word = next_word(&rest);
            // Blank lines are skipped wherever they stand, also inside a facet or after
            // 'endsolid'.
            if (word.empty())
                continue;
            // After 'endsolid' only another 'solid' may follow. Its facets are appended to the
            // same mesh, and its name is not read.
            if (ended) {
                if (!same_nocase(word, "solid"))
                    return fail(quoted(word) + " after 'endsolid'");
                warnings_.add([&] { return where(); },
                              "more than one solid in the file: read as one mesh, the first "
                              "one's name kept");
                ended = false;
                continue;
            }
            if (!statement(word, rest, &ended))
                return false;
        }
        // A read failure ends the loop just like the end of the file. It is tested first, or it
        // would be reported as an unfinished facet.
        if (lines_.failed())
            return fail(lines_.error());
        if (state_ != State::Between)
            return fail("the file ends inside a facet");
        // The facets are complete at this point, so a missing 'endsolid' is worth only a warning.
        if (!ended)
            warnings_.add([&] { return where(); }, "no 'endsolid' line at the end");
        // Exact, because 'endloop' refuses a facet without three vertices and the file cannot end
        // inside one.
        const std::size_t facets = m_.points.size() / 3;
        add_facet_polygons(m_, facets);
        for (int c = 0; c < 3; ++c) {
            // Keeps how each column's numbers were spelled, so that write_stl can put them out in
            // the same form. The flag is false for a point column and true for a per-polygon one,
            // matching the lookups through column_text.
            m_.attrs.column_numbers.push_back(
                {std::string(point_columns[c]), false,
                 vertex_forms_[c].text(ValueType::Float64, vertex_forms_[c].count())});
            m_.attrs.column_numbers.push_back(
                {stl_normal_maps[c], true,
                 normal_forms_[c].text(ValueType::Float64, normal_forms_[c].count())});
        }
        for (ValueMap& n : normal_)
            m_.attrs.polygon.push_back(std::move(n));
        m_.attrs.polygon.push_back(fingerprints_of(m_));
        return true;
    }

  private:
    // The states follow a facet through its lines: 'facet normal' leads to Facet, 'outer loop' to
    // Loop, 'endloop' to LoopEnded, and 'endfacet' back to Between.
    enum class State { Between, Facet, Loop, LoopEnded };

    // Returns a view into s, without a copy; blanks inside the text stay, so a name of several
    // words is kept as written.
    static std::string_view trimmed(std::string_view s)
    {
        while (!s.empty() && is_blank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && is_blank(s.back()))
            s.remove_suffix(1);
        return s;
    }

    // Handles one line whose first word is already split off. Extra text is refused after 'facet
    // normal', 'outer loop' and 'vertex' with their numbers, but ignored after 'endloop',
    // 'endfacet' and 'endsolid', where a name commonly follows.
    bool statement(std::string_view word, std::string_view rest, bool* ended)
    {
        if (same_nocase(word, "facet") && state_ == State::Between) {
            if (!same_nocase(next_word(&rest), "normal"))
                return fail("'facet' without 'normal'");
            // All three numbers must parse before any is stored, so the normal maps grow by one
            // row together.
            double n[3];
            if (!numbers(rest, n, normal_forms_, "a facet normal"))
                return false;
            for (int c = 0; c < 3; ++c)
                normal_[c].push_row(&n[c]);
            state_ = State::Facet;
            vertices_ = 0;
        } else if (same_nocase(word, "outer") && state_ == State::Facet) {
            if (!same_nocase(next_word(&rest), "loop") || !trimmed(rest).empty())
                return fail("'outer' without 'loop'");
            state_ = State::Loop;
        } else if (same_nocase(word, "vertex") && state_ == State::Loop) {
            double v[3];
            if (!numbers(rest, v, vertex_forms_, "a vertex"))
                return false;
            // Counted before the point is stored, so a fourth vertex never reaches the mesh.
            if (++vertices_ > 3)
                return fail("a facet with more than three vertices; an STL facet has three");
            m_.points.push_back({v[0], v[1], v[2]});
            if (!is_finite(m_.points.back()))
                warnings_.add([&] { return where(); }, non_finite_warning);
        } else if (same_nocase(word, "endloop") && state_ == State::Loop) {
            // More than three were refused at the vertex itself; this catches loops closed with
            // none, one or two.
            if (vertices_ != 3)
                return fail("a facet with " + std::to_string(vertices_) +
                            (vertices_ == 1 ? " vertex" : " vertices") +
                            "; an STL facet has three");
            state_ = State::LoopEnded;
        } else if (same_nocase(word, "endfacet") && state_ == State::LoopEnded) {
            state_ = State::Between;
        } else if (same_nocase(word, "endsolid") && state_ == State::Between) {
            *ended = true;
        } else {
            return fail(quoted(word) + " where the facet has " + expected());
        }
        return true;
    }

    // Each text finishes the sentence begun in statement(): a 'vertex' straight after the normal
    // is reported as found where the facet has "its normal ('outer loop' expected)".
    const char* expected() const
    {
        switch (state_) {
        case State::Between: return "ended ('facet normal' or 'endsolid' expected)";
        case State::Facet: return "its normal ('outer loop' expected)";
        case State::Loop: return "its loop open ('vertex' or 'endloop' expected)";
        case State::LoopEnded: return "its loop closed ('endfacet' expected)";
        }
        return "";
    }

    // Reads exactly three numbers from rest. out and forms must each have three entries, one per
    // column; on failure some of them may already have been filled.
    bool numbers(std::string_view rest, double* out, NumberFormDetector* forms, const char* what)
    {
        for (int c = 0; c < 3; ++c) {
            std::string_view w = next_word(&rest);
            if (w.empty())
                return fail(std::string(what) + " with fewer than three numbers");
            if (!parse_double(w.data(), w.data() + w.size(), &out[c]))
                return fail(quoted(w) + " is not a number");
            // Notes the word as spelled beside its value, since the value alone no longer shows
            // how it was written.
            forms[c].add(w, out[c], w.size());
        }
        if (!trimmed(rest).empty())
            return fail(std::string(what) + " with more than three numbers");
        return true;
    }

    std::string where() const { return name_ + ":" + std::to_string(lines_.line()); }
    // Returns false in every case, so that a caller can report and leave with one return
    // statement.
    bool fail(const std::string& what)
    {
        *error_ = where() + ": " + what;
        return false;
    }

    TextLines lines_;
    const std::string& name_;
    Mesh& m_;
    std::string* error_;
    Warnings& warnings_;
    ValueMap normal_[3];
    NumberFormDetector vertex_forms_[3], normal_forms_[3]; // the number text of each column
    State state_ = State::Between;
    // Vertices seen in the current facet; reset by each 'facet' line.
    int vertices_ = 0;
};

} // namespace

bool sniff_stl(std::string_view head, std::uint64_t size)
{
    // The size is tested before the word because a binary header may itself begin with "solid".
    // Twelve facets, for example, need exactly 84 + 600 = 684 bytes.
    if (size >= 84 && head.size() >= 84 && size == 84 + facet_size * load_le32(head.data() + 80))
        return true;
    return starts_with_solid(head);
}

bool read_stl(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings)
{
    *scene = Scene{};
    in.set_binary();
    // The size tells binary from ASCII: a stream is read to its end first.
    if (!in.size_known())
        while (in.more(&p)) {
        }
    // more() stops at a failure as well as at the end, and a size taken from a partly read stream
    // would choose the wrong format.
    if (in.failed()) {
        *error = name + ": " + in.error();
        return false;
    }
    // The result is not needed: a file too short for 84 bytes shows in total below.
    in.fill(&p, 84);
    // What lies between p and the end of the buffer, plus what has not been read into it yet.
    const std::uint64_t total = in.offset(in.end()) + in.unread() - in.offset(p);
    const std::string_view head(p, static_cast<std::size_t>(in.end() - p));
    // The first test guards the second, which reads bytes 80-83.
    if (total >= 84 && total == 84 + facet_size * load_le32(p + 80))
        return read_binary(in, p, total, name, scene, error, warnings);
    if (starts_with_solid(head)) {
        AsciiReader reader(in, p, name, scene->layers[0], error, warnings);
        return reader.read();
    }
    // Comes after the ASCII test, as a valid ASCII file can be shorter than 84 bytes.
    if (total < 84) {
        *error = byte_at(name, total) + "the file ends inside the 84-byte header of a binary STL";
        return false;
    }
    // The size does not fit the count and there is no 'solid': read_binary then refuses a file
    // that is too short and warns about one that is too long.
    return read_binary(in, p, total, name, scene, error, warnings);
}

// ---- Writing ---------------------------------------------------------------

namespace {

// The values a facet of polygon p is written with.
struct FacetValues {
    // Pointers into the mesh's own maps, null where there is none to use. They hold only while the
    // Attributes they were taken from stay unchanged.
    const ValueMap* normal[3] = {nullptr, nullptr, nullptr};
    const ValueMap* attribute = nullptr;
    const ValueMap* corners = nullptr;

    explicit FacetValues(const Attributes& a)
    {
        for (int c = 0; c < 3; ++c) {
            const ValueMap* m = a.find_polygon(stl_normal_maps[c]);
            normal[c] = m && m->components == 1 && !m->varying ? m : nullptr;
        }
        // A normal needs all three components: one missing or unsuitable map discards the other
        // two.
        if (!normal[0] || !normal[1] || !normal[2])
            normal[0] = normal[1] = normal[2] = nullptr;
        const ValueMap* w = a.find_polygon(stl_attribute_map);
        attribute =
            w && w->components == 1 && !w->varying && is_integer_type(w->type) ? w : nullptr;
        const ValueMap* f = a.find_polygon(stl_corners_map);
        corners = f && f->row_bytes() == 8 ? f : nullptr;
    }

    // Whether the stored normal still holds for triangle p: it has one, and no
    // command moved its corners or made it (a read facet keeps its fingerprint).
    bool stored_normal_holds(const Mesh& m, std::size_t p) const
    {
        if (!normal[0] || m.polygon_size(p) != 3)
            return false;
        // Without fingerprints there is nothing to check against, so the normal is used as it
        // stands.
        if (!corners)
            return true;
        const std::uint64_t h = corners_fingerprint(m, p);
        return std::memcmp(corners->row(p), &h, 8) == 0;
    }
    std::uint16_t attribute_of(std::size_t p) const
    {
        if (!attribute)
            return 0;
        // Clamped before the cast, since converting a double outside the 16-bit range is
        // undefined: -3 gives 0 and 70000 gives 65535.
        const double v = attribute->get(p, 0);
        return static_cast<std::uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
};

// The unit normal of the triangle a b c by its winding (zero when degenerate).
void computed_normal(const Vec3& a, const Vec3& b, const Vec3& c, float out[3])
{
    // The cross product of the edges from a. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1); swapping
    // b and c turns it round.
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A length of zero, infinity or NaN gives 0 0 0, so the division cannot put a NaN in the file.
    for (int k = 0; k < 3; ++k)
        out[k] = len > 0 && std::isfinite(len) ? static_cast<float>(n[k] / len) : 0.0f;
}

// The one test of what goes into the file. stl_facet_count and for_each_facet both use it, so the
// count and the facets follow the same choice.
bool written(const Mesh& m, std::size_t p)
{
    return m.poly_kind[p] == PolyKind::Face && m.polygon_size(p) >= 3;
}

void note_losses(const Scene& scene, Notes& notes)
{
    // Summed over all layers, so that one note gives the total.
    std::uint64_t split = 0;
    for (const Mesh& m : scene.layers) {
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            if (m.poly_kind[p] == PolyKind::Line)
                notes.add("lines not carried: STL holds triangles only");
            else if (m.poly_kind[p] == PolyKind::Points)
                notes.add("point sets not carried: STL holds triangles only");
            else if (m.polygon_size(p) < 3)
                notes.add("faces of fewer than three points not carried: STL holds triangles "
                          "only");
            else if (m.polygon_size(p) > 3)
                ++split;
        }
        const Attributes& a = m.attrs;
        for (const ValueMap& v : a.point)
            notes.add("per-point values '" + v.name + "' not carried: STL has no place for them");
        for (const CornerMap& c : a.corner)
            notes.add("per-corner values '" + c.values.name +
                      "' not carried: STL has no place for them");
        // Finds the maps the writer will really use. Comparing addresses, not names, means that a
        // map called "nx" in an unusable form is still noted as lost. The fingerprints are left
        // out as well, being the reader's own bookkeeping.
        const FacetValues own(a);
        for (const ValueMap& v : a.polygon)
            if (&v != own.normal[0] && &v != own.normal[1] && &v != own.normal[2] &&
                &v != own.attribute && &v != own.corners)
                notes.add("per-polygon values '" + v.name +
                          "' not carried: STL has no place for them");
        for (std::size_t p = 0; p < m.polygon_count(); ++p)
            if (m.poly_surface[p] != 0) {
                notes.add("surfaces not carried: STL has no place for them");
                break;
            }
        for (std::size_t p = 0; p < m.polygon_count(); ++p)
            if (m.poly_part[p] != 0) {
                notes.add("parts (groups) not carried: STL has no place for them");
                break;
            }
        if (!a.material_libraries.empty())
            notes.add("material libraries (mtllib) not carried: STL has no place for them");
        if (!a.obj_lines.empty())
            notes.add("OBJ file-level lines not carried: STL has no place for them");
        if (!a.header_lines.empty())
            notes.add("PLY comment and obj_info lines not carried: STL has no place for them");
        for (const PlyElement& e : a.ply.elements)
            notes.add("PLY element '" + e.name + "' not carried: STL has no place for it");
    }
    if (split)
        notes.add(std::to_string(split) + (split == 1 ? " face" : " faces") +
                  " of more than three points written as triangles (the engine's "
                  "triangulation): STL holds triangles only");
}

// Calls facet(mesh, polygon, a, b, c, stored) for every triangle written, in
// order; a face of more than three points gives its ear-clipped triangles.
template <class Facet> void for_each_facet(const Scene& scene, Facet&& facet)
{
    // Kept outside the loops so that the buffers are reused from face to face.
    EarClipScratch scratch;
    std::vector<Vec3> corners;
    std::vector<std::uint32_t> tris;
    for (const Mesh& m : scene.layers) {
        const FacetValues values(m.attrs);
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            if (!written(m, p))
                continue;
            const std::uint32_t* q = m.polygon(p);
            const std::uint32_t n = m.polygon_size(p);
            // A triangle goes out with its corners in their stored order, and only here can a
            // stored normal apply.
            if (n == 3) {
                facet(m, values, p, m.points[q[0]], m.points[q[1]], m.points[q[2]],
                      values.stored_normal_holds(m, p));
                continue;
            }
            corners.clear();
            for (std::uint32_t k = 0; k < n; ++k)
                corners.push_back(m.points[q[k]]);
            tris.clear();
            ear_clip(corners.data(), n, tris, scratch);
            // tris holds triples of indices into corners, not into the mesh's points. The pieces
            // pass false, so their normals are computed, but they share p and with it the face's
            // attribute word.
            for (std::size_t t = 0; t + 2 < tris.size(); t += 3)
                facet(m, values, p, corners[tris[t]], corners[tris[t + 1]], corners[tris[t + 2]],
                      false);
        }
    }
}

const std::string& first_header(const Scene& scene, SourceFormat source)
{
    // Static because a reference is returned, which has to stay valid when no layer has the wanted
    // source.
    static const std::string none;
    for (const Mesh& m : scene.layers)
        if (m.attrs.source == source)
            return m.attrs.stl_header;
    return none;
}

} // namespace

// A face of n points counts as n - 2 triangles, so a quad gives 2. The binary count is written
// from this before any facet is, so ear_clip must yield that same number.
std::uint64_t stl_facet_count(const Mesh& m)
{
    std::uint64_t n = 0;
    for (std::size_t p = 0; p < m.polygon_count(); ++p)
        if (written(m, p))
            n += m.polygon_size(p) - 2;
    return n;
}

bool write_stl(Sink& sink, const Scene& scene, MeshFormat format, std::string* error, Notes& notes)
{
    std::uint64_t facets = 0;
    for (const Mesh& m : scene.layers)
        facets += stl_facet_count(m);
    const bool binary = format != MeshFormat::StlAscii;
    // The count field of a binary file has 32 bits; ASCII has no count and so no such limit. The
    // test comes before anything is written or noted.
    if (binary && facets > std::numeric_limits<std::uint32_t>::max()) {
        *error = "too many triangles for a binary STL file (" + std::to_string(facets) + ")";
        return false;
    }
    note_losses(scene, notes);
    if (binary) {
        // A binary file's header comes back as it was; one made here holds
        // an ASCII file's name, or nothing.
        std::string header = first_header(scene, SourceFormat::StlBinary);
        // Only a header kept from a binary file has this length for certain. Otherwise the ASCII
        // name is fitted to it: 7 characters are followed by 73 zeros, and a longer name is cut at
        // 80.
        if (header.size() != header_size) {
            header = first_header(scene, SourceFormat::StlAscii);
            header.resize(header_size, '\0');
        }
        sink.put(header);
        put_le32(sink, static_cast<std::uint32_t>(facets));
        for_each_facet(scene, [&](const Mesh&, const FacetValues& values, std::size_t p,
                                  const Vec3& a, const Vec3& b, const Vec3& c, bool stored) {
            // Float normals are copied as bits, to match how read_binary stored them; other types
            // go through get() and are narrowed to float.
            if (stored && values.normal[0]->type == ValueType::Float32) {
                for (int k = 0; k < 3; ++k) {
                    std::uint32_t bits;
                    std::memcpy(&bits, values.normal[k]->row(p), 4);
                    put_le32(sink, bits);
                }
            } else {
                float n[3];
                if (stored)
                    for (int k = 0; k < 3; ++k)
                        n[k] = static_cast<float>(values.normal[k]->get(p, 0));
                else
                    computed_normal(a, b, c, n);
                for (float v : n)
                    put_le32(sink, std::bit_cast<std::uint32_t>(v));
            }
            // Coordinates are narrowed from double to float here. With 12 bytes of normal, 36 of
            // vertices and the 2-byte word, the record comes to 50.
            for (const Vec3* v : {&a, &b, &c})
                for (double x : {v->x, v->y, v->z})
                    put_le32(sink, std::bit_cast<std::uint32_t>(static_cast<float>(x)));
            std::uint16_t word = values.attribute_of(p);
            if constexpr (std::endian::native != std::endian::little)
                word = swapped(word);
            sink.put_bytes(&word, 2);
        });
        return true;
    }
    const std::string& name = first_header(scene, SourceFormat::StlAscii);
    sink.put("solid");
    if (!name.empty()) {
        sink.put(' ');
        sink.put(name);
    }
    sink.put('\n');
    // Noted only on the ASCII path, because a binary file carries these words.
    if (std::any_of(scene.layers.begin(), scene.layers.end(),
                    [](const Mesh& m) { return FacetValues(m.attrs).attribute != nullptr; }))
        notes.add("the facets' attribute words not carried: ASCII STL has no place for them");
    // Each layer's numbers in the text of its file's columns.
    const Mesh* layer = nullptr;
    NumberColumn normal_text[3], vertex_text[3];
    for_each_facet(scene, [&](const Mesh& mesh, const FacetValues& values, std::size_t p,
                              const Vec3& a, const Vec3& b, const Vec3& c, bool stored) {
        // Facets come layer by layer, so a new mesh address means that the columns must be set up
        // afresh. The count taken here is this layer's alone and hides the total of the same name;
        // each facet uses a normal column once and a vertex column three times.
        if (&mesh != layer) {
            layer = &mesh;
            const std::uint64_t facets = stl_facet_count(mesh);
            for (int k = 0; k < 3; ++k) {
                normal_text[k] =
                    NumberColumn(column_text(mesh.attrs, stl_normal_maps[k], true), facets);
                vertex_text[k] =
                    NumberColumn(column_text(mesh.attrs, point_columns[k], false), 3 * facets);
            }
        }
        sink.put("  facet normal");
        // A stored normal is printed with its map's own type, a computed one as a float, which is
        // what computed_normal delivers.
        if (stored) {
            for (int k = 0; k < 3; ++k) {
                sink.put(' ');
                const ValueMap& m = *values.normal[k];
                normal_text[k].put(sink, m.type, m.get(p, 0));
            }
        } else {
            float n[3];
            computed_normal(a, b, c, n);
            for (int k = 0; k < 3; ++k) {
                sink.put(' ');
                normal_text[k].put(sink, ValueType::Float32, n[k]);
            }
        }
        sink.put("\n    outer loop\n");
        const auto types = io_detail::point_types(mesh.attrs);
        for (const Vec3* v : {&a, &b, &c}) {
            sink.put("      vertex");
            for (int k = 0; k < 3; ++k) {
                sink.put(' ');
                vertex_text[k].put(sink, types[k], k == 0 ? v->x : k == 1 ? v->y : v->z);
            }
            sink.put('\n');
        }
        sink.put("    endloop\n  endfacet\n");
    });
    // All layers were written inside one solid, so it is closed once, under the name it was opened
    // with.
    sink.put("endsolid");
    if (!name.empty()) {
        sink.put(' ');
        sink.put(name);
    }
    sink.put('\n');
    return true;
}

} // namespace modhost::io_detail
