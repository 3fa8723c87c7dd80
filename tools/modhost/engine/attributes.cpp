// The value maps: typed access to their rows, and rebuilding them when the
// elements they belong to are removed, renumbered or split.
#include "attributes.h"

#include <algorithm>

namespace modhost {

std::size_t value_size(ValueType type)
{
    switch (type) {
    case ValueType::Int8:
    case ValueType::UInt8: return 1;
    case ValueType::Int16:
    case ValueType::UInt16: return 2;
    case ValueType::Int32:
    case ValueType::UInt32:
    case ValueType::Float32: return 4;
    case ValueType::Float64: return 8;
    }
    return 1;
}

bool is_integer_type(ValueType type)
{
    return type != ValueType::Float32 && type != ValueType::Float64;
}

namespace {

template <class T> double load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

template <class T> void store(std::uint8_t* p, double d)
{
    const T v = static_cast<T>(d);
    std::memcpy(p, &v, sizeof v);
}

// Rows of `map` picked by `from`, in a fresh array swapped in at the end.
void pick_rows(ValueMap& map, const std::vector<std::uint32_t>& from)
{
    const std::size_t size = map.row_bytes();
    std::vector<std::uint8_t> out(from.size() * size);
    for (std::size_t i = 0; i < from.size(); ++i)
        std::memcpy(out.data() + i * size, map.row(from[i]), size);
    map.data.swap(out);
}

bool fail(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

bool rows_fit(const ValueMap& m, std::size_t rows, const char* domain, std::string* why)
{
    if (m.row_bytes() == 0 || m.data.size() != rows * m.row_bytes())
        return fail(why, std::string(domain) + " map '" + m.name + "' does not have one row per " +
                             domain);
    return true;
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
    return load_value(type, row(r) + c * value_size(type));
}

void ValueMap::set(std::size_t r, std::uint32_t c, double v)
{
    store_value(type, row(r) + c * value_size(type), v);
}

void ValueMap::push_row(const double* values)
{
    const std::size_t r = rows();
    resize(r + 1);
    for (std::uint32_t c = 0; c < components; ++c)
        set(r, c, values[c]);
}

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
    for (const std::string& s : obj_lines)
        n += s.size();
    for (const PolygonTexts& t : polygon_texts)
        for (const std::string& s : t.texts)
            n += s.size();
    for (const PlyElement& e : ply.elements)
        n += e.data.size();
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
        std::vector<std::uint32_t> out(from.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            out[i] = m.corner[from[i]];
        m.corner.swap(out);
    }
}

void keep_polygon_values(Attributes& a, const std::vector<std::uint8_t>& keep,
                         const std::vector<std::uint32_t>& old_start)
{
    // In place: the write position never passes the read position, and
    // nothing is allocated, so this cannot fail part-way.
    const std::size_t polys = old_start.size() - 1;
    for (ValueMap& m : a.polygon) {
        const std::size_t size = m.row_bytes();
        std::size_t out = 0;
        for (std::size_t p = 0; p < polys; ++p)
            if (keep[p]) {
                if (out != p)
                    std::memcpy(m.row(out), m.row(p), size);
                ++out;
            }
        m.resize(out);
    }
    for (CornerMap& m : a.corner) {
        std::uint32_t* c = m.corner.data();
        std::size_t out = 0;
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
        for (std::size_t i = 0; i < from.size(); ++i)
            if (from[i] != i)
                std::memcpy(m.row(i), m.row(from[i]), size);
        m.resize(from.size());
    }
}

void copy_polygon_values(const Attributes& from, Attributes& to)
{
    to.corner.resize(from.corner.size());
    for (std::size_t k = 0; k < from.corner.size(); ++k)
        to.corner[k].corner = from.corner[k].corner;
    to.polygon = from.polygon;
}

void swap_polygon_values(Attributes& a, Attributes& b)
{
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
        if (m.values.row_bytes() == 0 || m.values.data.size() % m.values.row_bytes() != 0)
            return fail(why, "corner map '" + m.values.name + "' has a partial row");
        const std::size_t rows = m.values.rows();
        for (std::uint32_t r : m.corner)
            if (r != no_value && r >= rows)
                return fail(why, "corner map '" + m.values.name + "' refers to row " +
                                     std::to_string(r) + " of " + std::to_string(rows));
    }
    for (const PolygonTexts& t : a.polygon_texts) {
        const ValueMap* m = a.find_polygon(t.map);
        if (!m || m->components != 1 || !is_integer_type(m->type))
            return fail(why, "texts '" + t.map + "' have no per-polygon map of numbers");
        for (std::size_t p = 0; p < m->rows(); ++p)
            if (m->get(p, 0) < 0 || m->get(p, 0) >= double(t.texts.size()))
                return fail(why, "per-polygon map '" + t.map + "' names text " +
                                     std::to_string(m->get(p, 0)) + " of " +
                                     std::to_string(t.texts.size()));
    }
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
        if (p.list)
            return -1;
        if (p.name == name) {
            *type = p.type;
            return is_integer_type(p.type) ? static_cast<long>(at) : -1;
        }
        at += value_size(p.type);
    }
    return -1;
}

} // namespace

bool is_edge_element(const PlyElement& e)
{
    ValueType t;
    return e.name == "edge" && fixed_offset(e, "vertex1", &t) >= 0 &&
           fixed_offset(e, "vertex2", &t) >= 0;
}

void renumber_point_references(Attributes& a, const std::vector<std::uint32_t>& to)
{
    for (PlyElement& e : a.ply.elements) {
        if (!is_edge_element(e))
            continue;
        ValueType t1 = ValueType::Int32, t2 = ValueType::Int32;
        const auto o1 = static_cast<std::size_t>(fixed_offset(e, "vertex1", &t1));
        const auto o2 = static_cast<std::size_t>(fixed_offset(e, "vertex2", &t2));
        std::size_t size = 0;
        for (const PlyProperty& p : e.properties)
            size += value_size(p.type);
        std::size_t kept = 0;
        for (std::size_t r = 0; r < e.count; ++r) {
            std::uint8_t* row = e.data.data() + r * size;
            const double v1 = load_value(t1, row + o1), v2 = load_value(t2, row + o2);
            // An edge of a removed point goes with it; one whose points became
            // one is no edge any more.
            if (v1 < 0 || v2 < 0 || v1 >= double(to.size()) || v2 >= double(to.size()))
                continue; // a reference past the points was never an edge of them
            const std::uint32_t n1 = to[static_cast<std::size_t>(v1)];
            const std::uint32_t n2 = to[static_cast<std::size_t>(v2)];
            if (n1 == no_value || n2 == no_value || n1 == n2)
                continue;
            std::uint8_t* out = e.data.data() + kept * size;
            if (out != row)
                std::memmove(out, row, size);
            store_value(t1, out + o1, n1);
            store_value(t2, out + o2, n2);
            ++kept;
        }
        e.count = kept;
        e.data.resize(kept * size);
    }
}

bool has_point_references(const Attributes& a)
{
    return std::any_of(a.ply.elements.begin(), a.ply.elements.end(), is_edge_element);
}

} // namespace modhost
