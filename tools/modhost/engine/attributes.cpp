// The value maps: typed access to their rows, and rebuilding them when the
// elements they belong to are removed, renumbered or split.
#include "attributes.h"

#include <algorithm>

namespace modhost {

namespace {

template <class T> double load(const std::uint8_t* p)
{
    // The bytes are copied out because rows are packed without padding, so a value can start at an
    // address that T may not be read from directly. A varying map of floats with a one-byte length
    // has rows of 4 * components + 1 bytes, for example.
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

template <class T> void store(std::uint8_t* p, double d)
{
    // A fraction is cut toward zero for the integer types. A value whose whole part does not fit T
    // has no defined result here, so range checks belong before the call.
    const T v = static_cast<T>(d);
    std::memcpy(p, &v, sizeof v);
}

// Rows of `map` picked by `from`, in a fresh array swapped in at the end.
void pick_rows(ValueMap& map, const std::vector<std::uint32_t>& from)
{
    // The entries of `from` may repeat or come in any order, since the old rows are only read
    // while `out` is filled. Its size becomes the new row count, and each entry must be below the
    // old one.
    const std::size_t size = map.row_bytes();
    std::vector<std::uint8_t> out(from.size() * size);
    for (std::size_t i = 0; i < from.size(); ++i)
        std::memcpy(out.data() + i * size, map.row(from[i]), size);
    map.data.swap(out);
}

// Returns false in every case, so a check can report and leave in one statement. `why` may be null
// when the caller wants only the verdict.
bool fail(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

// A varying map's lengths are within its rows.
bool lengths_fit(const ValueMap& m, std::string* why)
{
    // The test of `varying` is part of the loop condition, so a map with fixed rows passes without
    // a row being read.
    for (std::size_t r = 0; m.varying && r < m.rows(); ++r)
        if (m.length(r) > m.components)
            return fail(why, "map '" + m.name + "' has a list longer than its rows in row " +
                                 std::to_string(r));
    return true;
}

bool rows_fit(const ValueMap& m, std::size_t rows, const char* domain, std::string* why)
{
    // A row size of zero is refused on its own, because an empty map would otherwise satisfy the
    // product for any number of rows.
    if (m.row_bytes() == 0 || m.data.size() != rows * m.row_bytes())
        return fail(why, std::string(domain) + " map '" + m.name + "' does not have one row per " +
                             domain);
    return lengths_fit(m, why);
}

} // namespace

double load_value(ValueType type, const std::uint8_t* p)
{
    switch (type) {
    case ValueType::Int8: return load<std::int8_t>(p);
    case ValueType::UInt8: return load<std::uint8_t>(p);
    case ValueType::Int16: return load<std::int16_t>(p);
    case ValueType::UInt16: return load<std::uint16_t>(p);
    case ValueType::Int32: return load<std::int32_t>(p);
    case ValueType::UInt32: return load<std::uint32_t>(p);
    case ValueType::Float32: return load<float>(p);
    case ValueType::Float64: return load<double>(p);
    }
    // Reached only when `type` holds none of the values listed above.
    return 0;
}

void store_value(ValueType type, std::uint8_t* p, double v)
{
    switch (type) {
    case ValueType::Int8: store<std::int8_t>(p, v); break;
    case ValueType::UInt8: store<std::uint8_t>(p, v); break;
    case ValueType::Int16: store<std::int16_t>(p, v); break;
    case ValueType::UInt16: store<std::uint16_t>(p, v); break;
    case ValueType::Int32: store<std::int32_t>(p, v); break;
    case ValueType::UInt32: store<std::uint32_t>(p, v); break;
    case ValueType::Float32: store<float>(p, v); break;
    case ValueType::Float64: store<double>(p, v); break;
    }
}

double ValueMap::get(std::size_t r, std::uint32_t c) const
{
    // The offset is counted in stored values from the start of the row. With three UInt16
    // components a row has 6 bytes, so row 2, component 1 is read at byte 14. Neither index is
    // checked.
    return load_value(type, row(r) + c * value_size(type));
}

void ValueMap::set(std::size_t r, std::uint32_t c, double v)
{
    store_value(type, row(r) + c * value_size(type), v);
}

void ValueMap::push_row(const double* values)
{
    // The old row count is the new row's index, so it is taken before the resize. `values` must
    // point to at least `components` numbers.
    const std::size_t r = rows();
    resize(r + 1);
    for (std::uint32_t c = 0; c < components; ++c)
        set(r, c, values[c]);
}

// The search is linear and the first map of that name wins. The result points into the vector, so
// it must not be kept across a change that adds or removes maps. The other three lookups work the
// same way.
const ValueMap* Attributes::find_point(const std::string& name) const
{
    for (const ValueMap& m : point)
        if (m.name == name)
            return &m;
    return nullptr;
}

const CornerMap* Attributes::find_corner(const std::string& name) const
{
    for (const CornerMap& m : corner)
        if (m.values.name == name)
            return &m;
    return nullptr;
}

const ValueMap* Attributes::find_polygon(const std::string& name) const
{
    for (const ValueMap& m : polygon)
        if (m.name == name)
            return &m;
    return nullptr;
}

const PolygonTexts* Attributes::find_polygon_texts(const std::string& map) const
{
    for (const PolygonTexts& t : polygon_texts)
        if (t.map == map)
            return &t;
    return nullptr;
}

std::size_t Attributes::memory_bytes() const
{
    // The sum takes the lengths of the larger buffers and texts, not their capacity or the objects
    // around them, so it is an estimate. A part statement is stored in one byte, hence its plain
    // count.
    std::size_t n = part_statement.size();
    for (const ValueMap& m : point)
        n += m.data.size();
    for (const CornerMap& m : corner)
        n += m.values.data.size() + m.corner.size() * sizeof(std::uint32_t);
    for (const ValueMap& m : polygon)
        n += m.data.size();
    for (const std::string& s : material_libraries)
        n += s.size();
    for (const std::string& s : header_lines)
        n += s.size();
    n += stl_header.size();
    for (const std::string& s : off.header)
        n += s.size();
    for (const OffComment& c : off.comments)
        n += c.line.size();
    // The source is null for a mesh that did not come from glTF.
    if (gltf.source) {
        n += gltf.source->json.size();
        for (const std::vector<std::uint8_t>& b : gltf.source->buffers)
            n += b.size();
    }
    for (const std::string& s : obj_lines)
        n += s.size();
    for (const PolygonTexts& t : polygon_texts)
        for (const std::string& s : t.texts)
            n += s.size();
    for (const PlyElement& e : ply.elements) {
        n += e.data.size();
        for (const PlyProperty& p : e.properties)
            n += p.text.of_value.size();
    }
    for (const auto* properties : {&ply.vertex, &ply.face})
        for (const PlyProperty& p : *properties)
            n += p.text.of_value.size();
    return n;
}

void remap_point_values(Attributes& a, const std::vector<std::uint32_t>& from)
{
    for (ValueMap& m : a.point)
        pick_rows(m, from);
}

void remap_polygon_values(Attributes& a, const std::vector<std::uint32_t>& from)
{
    for (ValueMap& m : a.polygon)
        pick_rows(m, from);
}

void remap_corner_values(Attributes& a, const std::vector<std::uint32_t>& from)
{
    // The value tables stay: corners refer to their rows, which do not move.
    for (CornerMap& m : a.corner) {
        // Only the row numbers are rearranged, so a corner that is copied shares its value row
        // with the original, and no_value carries over like any other entry.
        std::vector<std::uint32_t> out(from.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            out[i] = m.corner[from[i]];
        m.corner.swap(out);
    }
}

void keep_polygon_rows(Attributes& a, const std::vector<std::uint8_t>& keep)
{
    // In place: the write position never passes the read position, and
    // nothing is allocated, so this cannot fail part-way.
    for (ValueMap& m : a.polygon) {
        const std::size_t size = m.row_bytes();
        std::size_t out = 0;
        // `keep` must have one entry per row of the map. With keep = {1, 0, 1}, row 0 stays, row 2
        // moves to row 1 and the map ends with two rows.
        for (std::size_t p = 0; p < keep.size(); ++p)
            if (keep[p]) {
                // A row already in its place is skipped, since memcpy does not allow source and
                // target to overlap.
                if (out != p)
                    std::memcpy(m.row(out), m.row(p), size);
                ++out;
            }
        m.resize(out);
    }
}

void keep_polygon_values(Attributes& a, const std::vector<std::uint8_t>& keep,
                         const std::vector<std::uint32_t>& old_start)
{
    // The offsets have one entry more than there are polygons, the last being the end of the final
    // one, so `old_start` must not be empty. They must be the offsets from before the removal,
    // because the corner entries still lie in the old order.
    const std::size_t polys = old_start.size() - 1;
    keep_polygon_rows(a, keep);
    for (CornerMap& m : a.corner) {
        std::uint32_t* c = m.corner.data();
        std::size_t out = 0;
        // Entries are moved down one by one. With old_start = {0, 3, 7} and keep = {0, 1}, entries
        // 3 to 6 land at 0 to 3 and the list shrinks to four. Value rows that no corner uses any
        // more remain in the table.
        for (std::size_t p = 0; p < polys; ++p)
            if (keep[p])
                for (std::uint32_t k = old_start[p]; k < old_start[p + 1]; ++k)
                    c[out++] = c[k];
        m.corner.resize(out);
    }
}

void keep_point_values(Attributes& a, const std::vector<std::uint32_t>& from)
{
    for (ValueMap& m : a.point) {
        const std::size_t size = m.row_bytes();
        // Going upward works because the entries increase and from[i] >= i, so a source row has
        // not been overwritten yet. With from = {0, 2, 3}, row 2 moves to row 1, then row 3 to row
        // 2.
        for (std::size_t i = 0; i < from.size(); ++i)
            if (from[i] != i)
                std::memcpy(m.row(i), m.row(from[i]), size);
        m.resize(from.size());
    }
}

void copy_polygon_values(const Attributes& from, Attributes& to)
{
    // Entries added here have empty value tables and no name, so `to` holds what is needed to put
    // the row lists back, not a complete set of maps.
    to.corner.resize(from.corner.size());
    for (std::size_t k = 0; k < from.corner.size(); ++k)
        to.corner[k].corner = from.corner[k].corner;
    to.polygon = from.polygon;
}

void swap_polygon_values(Attributes& a, Attributes& b)
{
    // Corner maps are paired by position, so both sides must list them in the same order. Those
    // past the shorter list are left alone.
    for (std::size_t k = 0; k < a.corner.size() && k < b.corner.size(); ++k)
        a.corner[k].corner.swap(b.corner[k].corner);
    a.polygon.swap(b.polygon);
}

bool attributes_are_valid(const Attributes& a, std::size_t points, std::size_t corners,
                          std::size_t polygons, std::size_t parts, std::string* why)
{
    for (const ValueMap& m : a.point)
        if (!rows_fit(m, points, "point", why))
            return false;
    for (const ValueMap& m : a.polygon)
        if (!rows_fit(m, polygons, "polygon", why))
            return false;
    for (const CornerMap& m : a.corner) {
        if (m.corner.size() != corners)
            return fail(why,
                        "corner map '" + m.values.name + "' does not have one entry per corner");
        // The row size is tested first because the remainder would otherwise divide by zero.
        if (m.values.row_bytes() == 0 || m.values.data.size() % m.values.row_bytes() != 0)
            return fail(why, "corner map '" + m.values.name + "' has a partial row");
        if (!lengths_fit(m.values, why))
            return false;
        // The bound for the row numbers below; no_value is exempt, as it marks a corner that has
        // no value.
        const std::size_t rows = m.values.rows();
        for (std::uint32_t r : m.corner)
            if (r != no_value && r >= rows)
                return fail(why, "corner map '" + m.values.name + "' refers to row " +
                                     std::to_string(r) + " of " + std::to_string(rows));
    }
    for (const PolygonTexts& t : a.polygon_texts) {
        const ValueMap* m = a.find_polygon(t.map);
        // The null test must come first, as the other two read the map. With one integer per row,
        // the loop below can treat each row as an index into the texts.
        if (!m || m->components != 1 || !is_integer_type(m->type))
            return fail(why, "texts '" + t.map + "' have no per-polygon map of numbers");
        for (std::size_t p = 0; p < m->rows(); ++p)
            if (const double v = m->get(p, 0); v < 0 || v >= double(t.texts.size()))
                return fail(why, "per-polygon map '" + t.map + "' names text " +
                                     std::to_string(static_cast<long long>(v)) + " of " +
                                     std::to_string(t.texts.size()));
    }
    // An empty list is valid whatever the number of parts.
    if (!a.part_statement.empty() && a.part_statement.size() != parts)
        return fail(why, "part_statement does not have one entry per part");
    return true;
}

} // namespace modhost

namespace modhost {

namespace {

// Where each scalar property of `e` named `name` sits in a row, or -1; only
// rows without lists have fixed offsets.
long fixed_offset(const PlyElement& e, const char* name, ValueType* type)
{
    std::size_t at = 0;
    for (const PlyProperty& p : e.properties) {
        // A list ahead of the property makes its place differ from row to row, so there is no
        // single offset to give.
        if (p.list)
            return -1;
        if (p.name == name) {
            *type = p.type;
            // A property of the right name but with a fractional type counts as not found. For an
            // element with Int32 `vertex1` and `vertex2` in front, the offsets are 0 and 4.
            return is_integer_type(p.type) ? static_cast<long>(at) : -1;
        }
        at += value_size(p.type);
    }
    return -1;
}

bool is_reference(const PlyProperty& p)
{
    return is_integer_type(p.type) && (p.name == "vertex_indices" || p.name == "vertex_index" ||
                                       p.name == "vertex1" || p.name == "vertex2");
}

bool is_signed(ValueType t)
{
    return t == ValueType::Int8 || t == ValueType::Int16 || t == ValueType::Int32;
}

// The values of a carried element's rows, one after another (a list as its
// count, then its items).
struct RowWalk {
    const std::uint8_t* q;
    explicit RowWalk(const PlyElement& element) : q(element.data.data()) {}
    // Nothing marks where a value or row begins, so callers must take every value in property
    // order with its stored type; one skipped or misread value shifts all that follow.
    double take(ValueType t)
    {
        const double v = load_value(t, q);
        q += value_size(t);
        return v;
    }
};

void put(std::vector<std::uint8_t>& out, ValueType t, double v)
{
    // The position is kept as an offset, since the resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + value_size(t));
    store_value(t, out.data() + at, v);
}

// Whether the signed reference list `p` (property k) of `e` holds triangle
// strips: by the element's name, or by a -1 in it.
bool holds_strips(const PlyElement& e, std::size_t k)
{
    // An unsigned type cannot hold the -1 that separates strips.
    if (!is_signed(e.properties[k].type))
        return false;
    if (e.name.find("strip") != std::string::npos)
        return true;
    // All properties are walked, not only the k-th, because that is the only way to reach its
    // bytes in the next row.
    RowWalk w(e);
    for (std::uint64_t r = 0; r < e.count; ++r)
        for (std::size_t i = 0; i < e.properties.size(); ++i) {
            const PlyProperty& p = e.properties[i];
            const double n = p.list ? w.take(p.count_type) : 1;
            // The value must be taken before i is compared with k, or the walk would stand still
            // on the other properties.
            for (double j = 0; j < n; ++j)
                if (w.take(p.type) < 0 && i == k)
                    return true;
        }
    return false;
}

// Rewrites every point number v of `e` as map(v) (no_value: the point is
// gone), by the rules of renumber_point_references; `props` are the
// properties written (the same names, maybe wider types).
template <class Map>
void rewrite(PlyElement& e, std::vector<PlyProperty> props, Map map, std::size_t points)
{
    const bool edge = is_edge_element(e);
    std::vector<std::uint8_t> strips(e.properties.size(), 0);
    // Decided once per property over all rows, so a single negative item makes that list a strip
    // list in every row.
    for (std::size_t k = 0; k < e.properties.size(); ++k)
        strips[k] = e.properties[k].list && is_reference(e.properties[k]) && holds_strips(e, k);
    std::vector<std::uint8_t> out, row;
    std::vector<double> items;
    out.reserve(e.data.size());
    RowWalk w(e);
    std::uint64_t kept = 0;
    const auto names = [&](double v) { return v >= 0 && v < double(points); };
    for (std::uint64_t r = 0; r < e.count; ++r) {
        row.clear();
        // A row marked for dropping is still read to its end, so that the walk stands at the start
        // of the next one.
        bool keep = true;
        std::uint32_t first_ref = no_value;
        for (std::size_t k = 0; k < e.properties.size(); ++k) {
            const PlyProperty& p = e.properties[k];
            const PlyProperty& o = props[k];
            const bool ref = is_reference(p);
            if (!p.list) {
                double v = w.take(p.type);
                // Compared as doubles, before the cast, so a negative number or one past the
                // points never reaches `map`.
                if (ref && names(v)) {
                    const std::uint32_t n = map(static_cast<std::uint32_t>(v));
                    keep = keep && n != no_value;
                    // An edge whose two points became one is no edge any more.
                    if (edge && n != no_value && first_ref == n)
                        keep = false;
                    first_ref = n;
                    if (n != no_value)
                        v = n; // else the row goes
                } else if (ref && edge) {
                    keep = false; // a number past the points was never an edge of them
                }
                put(row, o.type, v);
                continue;
            }
            const auto count = static_cast<std::uint64_t>(w.take(p.count_type));
            items.clear();
            // The place within the strip decides a triangle's winding, so j is measured from here.
            // With to = {0, 1, no_value, 2, 3, 4}, the strip 0 1 2 3 4 5 becomes 0 1 -1 2 2 3 4:
            // the point after the gap stood at odd place 3, so it is written twice, and the last
            // triangle keeps its odd place.
            std::uint64_t strip_start = 0; // in the old list
            bool after_break = false;      // no point written since a removed one
            bool own_break = false;        // the last item is a separator put in here
            for (std::uint64_t j = 0; j < count; ++j) {
                const double v = w.take(p.type);
                if (strips[k] && v < 0) {
                    if (own_break)
                        items.pop_back(); // one separator is enough
                    items.push_back(v);
                    strip_start = j + 1;
                    after_break = own_break = false;
                    continue;
                }
                if (!ref || !names(v)) {
                    items.push_back(v);
                    after_break = own_break = false;
                    continue;
                }
                const std::uint32_t n = map(static_cast<std::uint32_t>(v));
                if (n == no_value) {
                    // The strip's triangles through the point go with it.
                    if (strips[k] && !after_break && j > strip_start) {
                        // Written once for a run of removed points, and not at all when the strip
                        // has no point before them.
                        items.push_back(-1);
                        own_break = true;
                    }
                    // Stays false for an ordinary list, where the entry is simply left out.
                    after_break = strips[k];
                    continue;
                }
                // The strip goes on after a break: when it starts at an odd
                // place of the old strip, its first point twice keeps the
                // winding of every triangle after it.
                if (after_break && (j - strip_start) % 2 == 1)
                    items.push_back(n);
                items.push_back(n);
                after_break = own_break = false;
            }
            // The list ended in removed points, so the separator put in for them has nothing to
            // separate.
            if (own_break)
                items.pop_back();
            if (double(items.size()) > integer_type_max(o.count_type)) {
                // A strip that grew past its count type: again, with a wider one.
                props[k].count_type = ValueType::UInt32;
                // Starting over is possible because `e` is not changed until the last row is done.
                // Each retry widens one more list's count, so the retries come to an end.
                rewrite(e, std::move(props), map, points);
                return;
            }
            put(row, o.count_type, double(items.size()));
            for (double v : items)
                put(row, o.type, v);
        }
        if (!keep)
            continue;
        out.insert(out.end(), row.begin(), row.end());
        ++kept;
    }
    // The count, the bytes and the properties change together here; until then `e.properties` has
    // to describe the old bytes that the walk reads.
    e.count = kept;
    e.data.swap(out);
    e.properties = std::move(props);
}

} // namespace

bool is_edge_element(const PlyElement& e)
{
    ValueType t;
    return e.name == "edge" && fixed_offset(e, "vertex1", &t) >= 0 &&
           fixed_offset(e, "vertex2", &t) >= 0;
}

bool names_points(const PlyElement& e)
{
    return std::any_of(e.properties.begin(), e.properties.end(), is_reference);
}

void renumber_point_references(Attributes& a, const std::vector<std::uint32_t>& to)
{
    // The size of `to` serves as the old point count, so it needs an entry for every point from
    // before the change.
    for (PlyElement& e : a.ply.elements)
        if (names_points(e))
            rewrite(
                e, e.properties, [&](std::uint32_t v) { return to[v]; }, to.size());
}

void offset_point_references(PlyElement& e, std::uint32_t base, std::size_t points,
                             std::size_t all_points)
{
    if (!names_points(e))
        return;
    // A copy is widened, since the element's bytes are still in the old types while they are read.
    // If all_points is 300, a UInt8 reference cannot hold 299 and becomes UInt32, while an Int8
    // one becomes Int32 and can still hold -1.
    std::vector<PlyProperty> props = e.properties;
    for (PlyProperty& p : props)
        if (is_reference(p) && double(all_points) - 1 > integer_type_max(p.type))
            p.type = is_signed(p.type) ? ValueType::Int32 : ValueType::UInt32;
    // The shifted number must stay below no_value, which would be taken for a removed point.
    rewrite(
        e, std::move(props), [&](std::uint32_t v) { return v + base; }, points);
}

bool has_point_references(const Attributes& a)
{
    return std::any_of(a.ply.elements.begin(), a.ply.elements.end(), names_points);
}

} // namespace modhost
