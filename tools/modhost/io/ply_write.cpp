// The PLY writer: it plans the file's columns from the layers' layouts and
// value maps, notes what the file cannot carry, then writes the header and
// the rows, ASCII (each float column in its file's number form) or binary.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "attribute_forms.h"
#include "io_detail.h"
#include "mesh_io.h"
#include "number_form.h"
#include "ply_detail.h"

namespace modhost::io_detail {

namespace {

// The layers' names merged into one table, and each layer's numbers in it.
struct NameTable {
    std::vector<std::string> names;
    std::vector<std::vector<std::uint32_t>> of_layer;

    NameTable(const Scene& scene, bool surfaces)
    {
        std::unordered_map<std::string, std::uint32_t> ids;
        for (const Mesh& mesh : scene.layers) {
            const std::vector<std::string>& own = surfaces ? mesh.surfaces : mesh.parts;
            std::vector<std::uint32_t> map;
            for (const std::string& n : own) {
                auto [it, added] = ids.emplace(n, static_cast<std::uint32_t>(names.size()));
                if (added)
                    names.push_back(n);
                map.push_back(it->second);
            }
            of_layer.push_back(std::move(map));
        }
    }
};

// What each value takes is always inlined into the row loops: left to the
// compiler's budget for this file, whether it is depends on the rest of the
// file, and a call per value costs the binary write a fifth of its time.
class PlyWriter {
  public:
    PlyWriter(Sink& sink, MeshFormat format, std::string_view row_end = "\n")
        : sink_(sink), binary_(format != MeshFormat::PlyAscii),
          swap_((format == MeshFormat::PlyBinaryBig) != (std::endian::native == std::endian::big)),
          row_end_(row_end)
    {
    }

    template <class T> [[gnu::always_inline]] void value(T v)
    {
        if (!binary_) {
            if constexpr (std::is_floating_point_v<T>) {
                char text[32];
                auto r = std::to_chars(text, text + sizeof text, v);
                sink_.put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
            } else if constexpr (std::is_signed_v<T>) {
                if (v < 0) {
                    sink_.put('-');
                    sink_.put_uint(static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)));
                } else {
                    sink_.put_uint(static_cast<std::uint64_t>(v));
                }
            } else {
                sink_.put_uint(v);
            }
            return;
        }
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (swap_)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        sink_.put_bytes(b, sizeof(T));
    }
    // A value in a PLY type; every type's values fit a double exactly. In
    // ASCII a float or double is written in `form`, with the words of `text`.
    [[gnu::always_inline]] void typed(ValueType t, double v, const NumberForm& form = {},
                                      const NumberText* text = nullptr)
    {
        if (!binary_ && (t == ValueType::Float32 || t == ValueType::Float64)) {
            char out[number_text_capacity];
            sink_.put(std::string_view(out, write_number(out, t, v, form, text)));
            return;
        }
        switch (t) {
        case ValueType::Int8: value(static_cast<std::int8_t>(v)); break;
        case ValueType::UInt8: value(static_cast<std::uint8_t>(v)); break;
        case ValueType::Int16: value(static_cast<std::int16_t>(v)); break;
        case ValueType::UInt16: value(static_cast<std::uint16_t>(v)); break;
        case ValueType::Int32: value(static_cast<std::int32_t>(v)); break;
        case ValueType::UInt32: value(static_cast<std::uint32_t>(v)); break;
        case ValueType::Float32: value(static_cast<float>(v)); break;
        case ValueType::Float64: value(v); break;
        }
    }
    [[gnu::always_inline]] void space()
    {
        if (!binary_)
            sink_.put(' ');
    }
    [[gnu::always_inline]] void end_row()
    {
        if (binary_)
            return;
        if (row_end_.size() == 1)
            sink_.put(row_end_[0]);
        else
            sink_.put(row_end_);
    }
    void name_row(const std::string& name)
    {
        value(static_cast<std::uint32_t>(name.size()));
        for (char c : name) {
            space();
            value(static_cast<std::uint8_t>(c));
        }
        end_row();
    }

  private:
    Sink& sink_;
    bool binary_;
    bool swap_;
    std::string_view row_end_;
};

// What one layer writes: its mesh in the form PLY holds (corner values that
// stand for per-point ones folded into points, OBJ's texture coordinates,
// normals and colours turned into per-point maps).
struct PlyLayer {
    const Mesh* mesh = nullptr;
    Mesh own;
};

void to_ply_form(const Mesh& source, PlyLayer& l, Notes& notes)
{
    l.mesh = &source;
    if (has_point_corner_values(source)) {
        l.own = fold_point_corner_values(source);
        l.mesh = &l.own;
    }
    const Attributes& a = l.mesh->attrs;
    // OBJ's own values: vt and vn per corner, colours after `v`.
    std::vector<CornerToPoints> split;
    for (const CornerMap& c : a.corner) {
        const bool vt = c.values.name == "vt", vn = c.values.name == "vn";
        if (!vt && !vn)
            continue;
        bool complete = true;
        for (std::uint32_t r : c.corner)
            complete = complete && r != no_value;
        const char* what = vt ? "texture coordinates (vt)" : "normals (vn)";
        if (!complete) {
            notes.add(std::string(what) + " not carried: some corners have none, and PLY "
                                          "holds one value per point");
            continue;
        }
        if (vt && c.values.components > 2)
            notes.add("the third texture coordinate (vt w) not carried: PLY's s and t hold two");
        split.push_back(
            {&c,
             vt ? std::vector<std::string>{"s", "t"} : std::vector<std::string>{"nx", "ny", "nz"},
             ValueType::Float32});
        if (vt && c.values.components == 1)
            split.back().names.resize(1);
    }
    if (!split.empty()) {
        Mesh copy = split_points_by_corners(*l.mesh, split);
        l.own = std::move(copy);
        l.mesh = &l.own;
    }
    const ValueMap* rgb = l.mesh->attrs.find_point("rgb");
    if (!rgb)
        rgb = l.mesh->attrs.find_point("rgba");
    if (rgb) {
        if (l.mesh != &l.own) {
            l.own = *l.mesh;
            l.mesh = &l.own;
        }
        Attributes& own = l.own.attrs;
        rgb = own.find_point(rgb->name);
        const char* names[] = {"red", "green", "blue", "alpha"};
        std::vector<ValueMap> colours;
        for (std::uint32_t c = 0; c < rgb->components; ++c) {
            ValueMap m;
            m.name = names[c];
            m.type = ValueType::UInt8;
            m.resize(rgb->rows());
            // A colour that is no number (an OBJ `v` line may give one) is 0.
            for (std::size_t i = 0; i < rgb->rows(); ++i)
                if (const double v = rgb->get(i, c); !std::isnan(v))
                    m.set(i, 0, std::clamp(std::round(v * 255.0), 0.0, 255.0));
            colours.push_back(std::move(m));
        }
        std::erase_if(own.point, [&](const ValueMap& m) { return &m == rgb; });
        for (ValueMap& m : colours)
            own.point.push_back(std::move(m));
    }
    const Attributes& b = l.mesh->attrs;
    for (const ValueMap& m : b.polygon) {
        if (format_private(m))
            continue;
        if (b.find_polygon_texts(m.name))
            notes.add("OBJ '" + m.name + "' statements not carried: PLY has no place for them");
        else if (m.components != 1 || m.name == "smoothing")
            notes.add(
                m.name == "smoothing"
                    ? std::string("smoothing groups (s) not carried: PLY has no place for them")
                    : "per-polygon values '" + m.name + "' not carried");
    }
    for (const CornerMap& c : b.corner)
        if (c.values.name == "vt" || c.values.name == "vn")
            continue; // noted above
    if (!b.material_libraries.empty())
        notes.add("material libraries (mtllib) not carried: PLY has no place for them");
    // A part of PLY is a name alone: `o Cube` comes back as `g Cube`, one
    // part with a `g Cube` beside it.
    if (std::find(b.part_statement.begin(), b.part_statement.end(), PartStatement::Object) !=
        b.part_statement.end())
        notes.add("OBJ 'o' statements not carried: PLY has no place for them");
    for (const std::string& line : b.obj_lines)
        if (!line.starts_with('#')) // comments go into the header
            notes.add("OBJ '" + line.substr(0, line.find(' ')) +
                      "' lines not carried: PLY has no place for them");
}

// One property of the written file and where its values come from.
struct Column {
    PlyProperty property;
    enum class From {
        X,
        Y,
        Z,
        Indices,
        Point,
        PointList,
        Polygon,
        Corner,
        Kind,
        Surface,
        Part
    } from;
    std::uint32_t components = 0; // of a corner map's values
    // In ASCII, whether property.text gives the form of each value (a
    // property of mixed forms, written as it was read), and how many of its
    // values were written.
    bool per_value = false;
    std::uint64_t written = 0;

    // The form of the column's next value.
    const NumberForm& next_form()
    {
        return per_value ? value_form(property.text, written++) : property.text.form;
    }
};

// The header's lines, each comment line in its place: after as many element
// lines, and property lines of the last, as stood before it in its file.
class HeaderWriter {
  public:
    HeaderWriter(Sink& sink, std::string_view eol, std::vector<std::string> lines,
                 std::vector<PlyLayout::Place> places)
        : sink_(sink), eol_(eol), lines_(std::move(lines)), places_(std::move(places))
    {
        order_.resize(lines_.size());
        for (std::size_t i = 0; i < order_.size(); ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return std::pair(places_[a].element, places_[a].property) <
                   std::pair(places_[b].element, places_[b].property);
        });
        sink_.put("ply");
        sink_.put(eol_);
    }
    void format(MeshFormat format)
    {
        comments_to(0, 0);
        sink_.put("format ");
        sink_.put(ply_encoding_word(format));
        sink_.put(" 1.0");
        sink_.put(eol_);
        property_ = 1;
    }
    void element(std::string_view name, std::uint64_t count)
    {
        // Those after properties no longer written stay before the next element.
        comments_to(element_, std::numeric_limits<std::uint32_t>::max());
        sink_.put("element ");
        sink_.put(name);
        sink_.put(' ');
        sink_.put_uint(count);
        sink_.put(eol_);
        ++element_;
        property_ = 0;
    }
    void property(const PlyProperty& p)
    {
        comments_to(element_, property_);
        sink_.put("property ");
        if (p.list) {
            sink_.put("list ");
            sink_.put(ply_type_name(p.count_type, p.spelling & 2));
            sink_.put(' ');
        }
        sink_.put(ply_type_name(p.type, p.spelling & 1));
        sink_.put(' ');
        sink_.put(p.name);
        sink_.put(eol_);
        ++property_;
    }
    void end()
    {
        comments_to(std::numeric_limits<std::uint32_t>::max(),
                    std::numeric_limits<std::uint32_t>::max());
        sink_.put("end_header");
        sink_.put(eol_);
    }

  private:
    // The comment lines that stood at or before this place and are not yet written.
    void comments_to(std::uint32_t element, std::uint32_t property)
    {
        for (; next_ < order_.size(); ++next_) {
            const PlyLayout::Place& at = places_[order_[next_]];
            if (std::pair(at.element, at.property) > std::pair(element, property))
                break;
            sink_.put(lines_[order_[next_]]);
            sink_.put(eol_);
        }
    }

    Sink& sink_;
    std::string_view eol_;
    std::vector<std::string> lines_;
    std::vector<PlyLayout::Place> places_;
    std::vector<std::size_t> order_; // of the lines, by place
    std::size_t next_ = 0;
    std::uint32_t element_ = 0, property_ = 0;
};

// A layer's values for a column, or null when it has none of that shape.
const ValueMap* point_value(const Attributes& a, const std::string& name)
{
    const ValueMap* m = a.find_point(name);
    return m && m->components == 1 && !m->varying ? m : nullptr;
}

const ValueMap* polygon_value(const Attributes& a, const std::string& name)
{
    const ValueMap* m = a.find_polygon(name);
    // OBJ's smoothing groups and state statements have no place in PLY.
    return m && !format_private(*m) && m->components == 1 && !m->varying &&
                   !a.find_polygon_texts(name) &&
                   !(name == "smoothing" && a.source == SourceFormat::Obj)
               ? m
               : nullptr;
}

const CornerMap* corner_values(const Attributes& a, const Column& c)
{
    const CornerMap* m = a.find_corner(c.property.name);
    return m && !m->from_points && m->values.components == c.components && !m->values.varying
               ? m
               : nullptr;
}

// The file as it will be written, found before a byte of it is: the layers in
// PLY's form, the vertex and face columns, the carried elements and the
// header's lines.
class PlyPlan {
  public:
    PlyPlan(const Scene& scene, Notes& notes)
        : layers_(scene.layers.size()), surfaces_(scene, true), parts_(scene, false), notes_(notes)
    {
        for (std::size_t i = 0; i < layers_.size(); ++i)
            to_ply_form(scene.layers[i], layers_[i], notes_);
        const Mesh plain;
        write_surfaces_ = surfaces_.names != plain.surfaces;
        write_parts_ = parts_.names != plain.parts;
        for (const PlyLayer& l : layers_) {
            const Mesh& mesh = *l.mesh;
            points_ += mesh.points.size();
            polygons_ += mesh.polygon_count();
            for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
                largest_ = std::max(largest_, mesh.polygon_size(p));
                write_kind_ = write_kind_ || mesh.poly_kind[p] != PolyKind::Face;
            }
        }
        plan_vertex_columns();
        plan_face_columns();
        note_losses();
        plan_carried();
        plan_header_lines();
    }

    void write(Sink& sink, MeshFormat format)
    {
        write_header(sink, format);
        write_rows(sink, format);
    }

  private:
    const PlyLayout& layout() const { return layers_[0].mesh->attrs.ply; }

    static bool named(const std::vector<Column>& columns, const std::string& name)
    {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const Column& c) { return c.property.name == name; });
    }

    // The type of a column all layers' maps fit: theirs when they agree, else
    // double, which holds every value of every type.
    template <class Find> ValueType common_type(ValueType t, Find find) const
    {
        for (const PlyLayer& l : layers_)
            if (const ValueMap* o = find(l.mesh->attrs); o && o->type != t)
                return ValueType::Float64;
        return t;
    }

    // A coordinate keeps its type when every value fits it (an ASCII file
    // may give a `float` more digits, or a value beyond its range): no value
    // changes on the way out.
    bool fits(int axis, ValueType t) const
    {
        const ValueTypeInfo& info = value_type_info(t);
        for (const PlyLayer& l : layers_)
            for (const Vec3& v : l.mesh->points) {
                const double c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
                if (t == ValueType::Float32 && !std::isnan(c) &&
                    static_cast<double>(static_cast<float>(c)) != c)
                    return false;
                if (info.integer &&
                    (std::isnan(c) || std::floor(c) != c || c < info.lowest || c > info.highest))
                    return false;
            }
        return true;
    }

    // The columns: the layers' own PLY layouts (the first layer's first), then
    // the value maps no layout names. A layer without a column's map writes
    // what stands for "no value" where PLY has it (an empty list), else 0,
    // and a note says so: one layer's values are never lost for another's
    // lack of them.
    void add_vertex(PlyProperty p)
    {
        if (named(vertex_, p.name))
            return;
        if (p.name == "x" || p.name == "y" || p.name == "z") {
            if (p.type != ValueType::Float64 && !fits(p.name[0] - 'x', p.type))
                p.type = ValueType::Float64;
            vertex_.push_back({p, p.name == "x"   ? Column::From::X
                                  : p.name == "y" ? Column::From::Y
                                                  : Column::From::Z});
            return;
        }
        const ValueMap* m = nullptr;
        for (const PlyLayer& l : layers_)
            if (!m)
                m = l.mesh->attrs.find_point(p.name);
        if (!m || ((m->components != 1 || m->varying) && !p.list))
            return;
        const auto find = [&](const Attributes& a) { return a.find_point(p.name); };
        // The layout's own property, in a type every layer's values fit.
        PlyProperty q = p;
        q.type = common_type(m->type, find);
        if (p.list) {
            std::uint32_t longest = 0;
            for (const PlyLayer& l : layers_)
                if (const ValueMap* o = find(l.mesh->attrs))
                    longest = std::max(longest, o->components);
            if (longest > integer_type_max(q.count_type))
                q.count_type = ValueType::UInt32;
            vertex_.push_back({q, Column::From::PointList});
            return;
        }
        vertex_.push_back({q, Column::From::Point});
    }

    void plan_vertex_columns()
    {
        if (layout().vertex.empty())
            for (const char* axis : {"x", "y", "z"})
                add_vertex({axis, ValueType::Float64, false, ValueType::UInt8});
        for (const PlyLayer& l : layers_)
            for (const PlyProperty& p : l.mesh->attrs.ply.vertex)
                add_vertex(p);
        for (const PlyLayer& l : layers_)
            for (const ValueMap& m : l.mesh->attrs.point)
                add_vertex({m.name, m.type, m.varying, m.length_type});
    }

    void add_face(const PlyProperty& p)
    {
        if (named(face_, p.name))
            return;
        if (p.list && is_ply_indices_name(p.name)) {
            if (std::any_of(face_.begin(), face_.end(),
                            [](const Column& c) { return c.from == Column::From::Indices; }))
                return;
            PlyProperty q = p;
            if (largest_ > integer_type_max(q.count_type))
                q.count_type = ValueType::UInt32;
            if (!is_integer_type(q.type) || points_ > integer_type_max(q.type) + 1.0)
                q.type = ValueType::UInt32;
            face_.push_back({q, Column::From::Indices});
            return;
        }
        if (p.list) {
            const CornerMap* c = nullptr;
            for (const PlyLayer& l : layers_)
                if (!c)
                    c = l.mesh->attrs.find_corner(p.name);
            if (!c || c->from_points || c->values.name == "vt" || c->values.name == "vn")
                return;
            const auto find = [&](const Attributes& a) {
                const CornerMap* o = a.find_corner(p.name);
                return o ? &o->values : nullptr;
            };
            PlyProperty q = p;
            q.type = common_type(c->values.type, find);
            if (double(largest_) * c->values.components > integer_type_max(q.count_type))
                q.count_type = ValueType::UInt32;
            face_.push_back({q, Column::From::Corner, c->values.components});
            return;
        }
        const ValueMap* m = nullptr;
        for (const PlyLayer& l : layers_)
            if (!m)
                m = polygon_value(l.mesh->attrs, p.name);
        if (!m)
            return;
        const auto find = [&](const Attributes& a) { return a.find_polygon(p.name); };
        PlyProperty q = p;
        q.type = common_type(m->type, find);
        face_.push_back({q, Column::From::Polygon});
    }

    void plan_face_columns()
    {
        if (layout().face.empty())
            add_face({"vertex_indices", ValueType::UInt32, true, ValueType::UInt8});
        for (const PlyLayer& l : layers_)
            for (const PlyProperty& p : l.mesh->attrs.ply.face)
                add_face(p);
        for (const PlyLayer& l : layers_)
            for (const ValueMap& m : l.mesh->attrs.polygon)
                add_face({m.name, m.type, false, ValueType::UInt8});
        for (const PlyLayer& l : layers_)
            for (const CornerMap& c : l.mesh->attrs.corner)
                add_face({c.values.name, c.values.type, true, ValueType::UInt8});
        if (write_kind_)
            face_.push_back(
                {{"kind", ValueType::UInt8, false, ValueType::UInt8}, Column::From::Kind});
        if (write_surfaces_)
            face_.push_back(
                {{"surface", ValueType::UInt32, false, ValueType::UInt8}, Column::From::Surface});
        if (write_parts_)
            face_.push_back(
                {{"part", ValueType::UInt32, false, ValueType::UInt8}, Column::From::Part});
    }

    // Which layers lack a column's values, and how many elements that leaves
    // without values of their own.
    template <class Lacks, class Count>
    void note_missing(const Column& c, const char* what, const char* elements, const char* written,
                      Lacks lacks, Count count)
    {
        std::string which;
        std::size_t layers_lacking = 0, elements_lacking = 0;
        for (std::size_t li = 0; li < layers_.size(); ++li)
            if (lacks(layers_[li].mesh->attrs) && count(*layers_[li].mesh) > 0) {
                which += (which.empty() ? "" : ", ") + std::to_string(li + 1);
                ++layers_lacking;
                elements_lacking += count(*layers_[li].mesh);
            }
        if (layers_lacking)
            notes_.add(std::string(what) + " '" + c.property.name + "' missing on layer" +
                       (layers_lacking > 1 ? "s " : " ") + which + ": " +
                       std::to_string(elements_lacking) + " " +
                       (elements_lacking == 1
                            ? std::string(elements).substr(0, std::strlen(elements) - 1)
                            : std::string(elements)) +
                       " written with " + written);
    }

    // A layer whose map has another shape than the column's cannot give it
    // its values: said, with the shapes.
    template <class Differs>
    void note_shape(const Column& c, const char* what, Differs differs, const std::string& shape)
    {
        for (std::size_t li = 0; li < layers_.size(); ++li)
            if (const std::string own = differs(layers_[li].mesh->attrs); !own.empty())
                notes_.add(std::string(what) + " '" + c.property.name + "' of layer " +
                           std::to_string(li + 1) + " not carried: " + own + ", where the file " +
                           "holds " + shape);
    }

    void note_losses()
    {
        for (const PlyLayer& l : layers_)
            for (const ValueMap& m : l.mesh->attrs.point)
                if (!named(vertex_, m.name))
                    notes_.add("per-point values '" + m.name +
                               "' not carried: PLY has no place for them");
        const auto point_count = [](const Mesh& m) { return m.points.size(); };
        const auto polygon_count = [](const Mesh& m) { return m.polygon_count(); };
        for (const Column& c : vertex_) {
            const std::string& name = c.property.name;
            if (c.from == Column::From::Point) {
                note_missing(
                    c, "per-point values", "points", "0",
                    [&](const Attributes& a) { return !a.find_point(name); }, point_count);
                note_shape(
                    c, "per-point values",
                    [&](const Attributes& a) {
                        return a.find_point(name) && !point_value(a, name) ? "a list per point"
                                                                           : "";
                    },
                    "one value per point");
            } else if (c.from == Column::From::PointList) {
                note_missing(
                    c, "per-point values", "points", "empty lists",
                    [&](const Attributes& a) { return !a.find_point(name); }, point_count);
            }
        }
        for (const Column& c : face_) {
            const std::string& name = c.property.name;
            if (c.from == Column::From::Polygon) {
                note_missing(
                    c, "per-polygon values", "polygons", "0",
                    [&](const Attributes& a) { return !a.find_polygon(name); }, polygon_count);
            } else if (c.from == Column::From::Corner) {
                note_missing(
                    c, "per-corner values", "polygons", "empty lists (no values)",
                    [&](const Attributes& a) { return !a.find_corner(name); }, polygon_count);
                note_shape(
                    c, "per-corner values",
                    [&](const Attributes& a) {
                        const CornerMap* m = a.find_corner(name);
                        return m && !corner_values(a, c)
                                   ? std::to_string(m->values.components) + " values per corner"
                                   : std::string();
                    },
                    std::to_string(c.components) + " per corner");
            }
        }
    }

    // Elements carried through, in their place beside the vertex and face
    // elements. A later layer's rows join the element of the same name and
    // properties, their point numbers moved past the points written before
    // theirs; an element unlike any before it follows as one of its own.
    void plan_carried()
    {
        if (layers_.size() > 1) {
            std::size_t base = 0;
            for (std::size_t li = 0; li < layers_.size(); ++li) {
                const Mesh& mesh = *layers_[li].mesh;
                for (const PlyElement& e : mesh.attrs.ply.elements) {
                    PlyElement x = e;
                    offset_point_references(x, static_cast<std::uint32_t>(base), mesh.points.size(),
                                            points_);
                    auto same =
                        std::find_if(combined_.begin(), combined_.end(), [&](const auto& o) {
                            return o.name == x.name && o.properties == x.properties;
                        });
                    if (same == combined_.end()) {
                        if (std::any_of(combined_.begin(), combined_.end(),
                                        [&](const auto& o) { return o.name == x.name; }))
                            notes_.add("element '" + x.name + "' of layer " +
                                       std::to_string(li + 1) +
                                       " written as an element of its own: its properties differ "
                                       "from those of the one before it");
                        combined_.push_back(std::move(x));
                        continue;
                    }
                    same->count += x.count;
                    same->data.insert(same->data.end(), x.data.begin(), x.data.end());
                }
                base += mesh.points.size();
            }
        }
        carried_ = layers_.size() > 1 ? &combined_ : &layout().elements;
        for (const PlyElement& e : *carried_) {
            carried_columns_.emplace_back();
            for (const PlyProperty& p : e.properties)
                carried_columns_.back().push_back({p, Column::From::Point});
        }
        // A property of mixed number forms gets each value's form back where
        // the values are those that were read: one layer, its element's rows
        // as many.
        auto forms_per_value = [&](std::vector<Column>& columns, std::uint64_t rows) {
            for (Column& c : columns)
                c.per_value = layers_.size() == 1 && !c.property.text.forms.empty() &&
                              c.property.text.rows == rows;
        };
        forms_per_value(vertex_, points_);
        forms_per_value(face_, polygons_);
        for (std::size_t i = 0; i < carried_->size(); ++i)
            forms_per_value(carried_columns_[i], (*carried_)[i].count);
    }

    // The header holds what the file had: no comment it did not have, each
    // comment line in its place.
    void plan_header_lines()
    {
        for (std::size_t li = 0; li < layers_.size(); ++li) {
            const Attributes& a = layers_[li].mesh->attrs;
            for (std::size_t i = 0; i < a.header_lines.size(); ++i) {
                const std::string& line = a.header_lines[i];
                if (li > 0 && std::find(lines_.begin(), lines_.end(), line) != lines_.end())
                    continue; // the same line of an earlier layer
                lines_.push_back(line);
                places_.push_back(li == 0 && a.ply.places.size() == a.header_lines.size()
                                      ? a.ply.places[i]
                                      : PlyLayout::Place{});
            }
        }
        // An OBJ file's comments before its first statement become comment lines.
        for (const PlyLayer& l : layers_)
            for (const std::string& obj : l.mesh->attrs.obj_lines)
                if (obj.starts_with('#')) {
                    std::string_view text(obj);
                    text.remove_prefix(std::min(text.find_first_not_of("# \t"), text.size()));
                    std::string line = "comment " + std::string(text);
                    // The reader refuses a header line of 64 KiB.
                    if (line.size() >= 60 * 1024) {
                        notes_.add("an OBJ comment too long for a PLY header line not carried");
                    } else if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) {
                        lines_.push_back(std::move(line));
                        places_.emplace_back();
                    }
                }
    }

    // A file that had its faces first gets them first again, so that its
    // bytes after the header stay the same.
    bool face_first() const { return layout().face_first && layers_.size() == 1; }

    // The elements in the file's order: the carried ones that stood before
    // the vertex and face elements, between them and after them.
    template <class Carried, class Vertex, class Face>
    void in_order(Carried carried, Vertex vertex, Face face) const
    {
        carried(0, 0);
        face_first() ? face() : vertex();
        carried(1, 1);
        face_first() ? vertex() : face();
        carried(2, std::numeric_limits<std::uint32_t>::max());
    }

    void write_header(Sink& sink, MeshFormat format)
    {
        // The header's lines end as the file's did.
        HeaderWriter header(sink, layout().header_crlf ? "\r\n" : "\n", lines_, places_);
        header.format(format);
        auto put_columns = [&](const std::vector<Column>& columns) {
            for (const Column& c : columns)
                header.property(c.property);
        };
        // No face element for a point cloud unless it has polygons now.
        in_order(
            [&](std::uint32_t from, std::uint32_t to) {
                for (std::size_t i = 0; i < carried_->size(); ++i) {
                    const PlyElement& e = (*carried_)[i];
                    if (e.after < from || e.after > to)
                        continue;
                    header.element(e.name, e.count);
                    put_columns(carried_columns_[i]);
                }
            },
            [&] {
                if (!layout().vertex_element && points_ == 0)
                    return;
                header.element("vertex", points_);
                put_columns(vertex_);
            },
            [&] {
                if (!layout().face_element && polygons_ == 0)
                    return;
                header.element("face", polygons_);
                put_columns(face_);
            });
        const PlyProperty name_list{"name", ValueType::UInt8, true, ValueType::UInt32};
        if (write_surfaces_) {
            header.element("surface", surfaces_.names.size());
            header.property(name_list);
        }
        if (write_parts_) {
            header.element("part", parts_.names.size());
            header.property(name_list);
        }
        header.end();
    }

    void write_carried_rows(PlyWriter& out, std::uint32_t from, std::uint32_t to)
    {
        for (std::size_t i = 0; i < carried_->size(); ++i) {
            const PlyElement& e = (*carried_)[i];
            if (e.after < from || e.after > to || e.properties.empty())
                continue;
            const std::uint8_t* q = e.data.data();
            for (std::uint64_t r = 0; r < e.count; ++r) {
                bool first_value = true;
                auto next = [&](ValueType t) {
                    if (!first_value)
                        out.space();
                    first_value = false;
                    const double v = load_value(t, q);
                    q += value_size(t);
                    return v;
                };
                for (Column& c : carried_columns_[i]) {
                    double n = 1;
                    if (c.property.list) {
                        n = next(c.property.count_type);
                        out.typed(c.property.count_type, n);
                    }
                    for (double k = 0; k < n; ++k)
                        number(out, c, next(c.property.type));
                }
                out.end_row();
            }
        }
    }

    // A float or double in its column's form; any other value as it is.
    [[gnu::always_inline]] static void number(PlyWriter& out, Column& c, double v)
    {
        out.typed(c.property.type, v, c.next_form(), &c.property.text);
    }

    // The row loops keep what they use in locals, which the bytes they put
    // cannot be taken to change.
    void write_vertex_rows(PlyWriter& out)
    {
        Column* const column = vertex_.data();
        const std::size_t columns = vertex_.size();
        std::vector<const ValueMap*> maps;
        for (const PlyLayer& l : layers_) {
            const Mesh& mesh = *l.mesh;
            maps.clear();
            for (const Column& c : vertex_)
                maps.push_back(
                    c.from == Column::From::Point       ? point_value(mesh.attrs, c.property.name)
                    : c.from == Column::From::PointList ? mesh.attrs.find_point(c.property.name)
                                                        : nullptr);
            for (std::size_t i = 0; i < mesh.points.size(); ++i) {
                const Vec3& v = mesh.points[i];
                for (std::size_t k = 0; k < columns; ++k) {
                    if (k > 0)
                        out.space();
                    Column& c = column[k];
                    switch (c.from) {
                    case Column::From::X: number(out, c, v.x); break;
                    case Column::From::Y: number(out, c, v.y); break;
                    case Column::From::Z: number(out, c, v.z); break;
                    case Column::From::PointList: {
                        // Each row with its own length; a layer without the map
                        // writes empty lists.
                        const ValueMap* m = maps[k];
                        const std::uint32_t n = m ? m->length(i) : 0;
                        out.typed(c.property.count_type, n);
                        for (std::uint32_t q = 0; q < n; ++q) {
                            out.space();
                            number(out, c, m->get(i, q));
                        }
                        break;
                    }
                    default: number(out, c, maps[k] ? maps[k]->get(i, 0) : 0.0); break;
                    }
                }
                out.end_row();
            }
        }
    }

    void write_face_rows(PlyWriter& out)
    {
        Column* const column = face_.data();
        const std::size_t columns = face_.size();
        std::vector<const ValueMap*> maps;
        std::vector<const CornerMap*> corner_maps;
        std::uint32_t base = 0;
        for (std::size_t li = 0; li < layers_.size(); ++li) {
            const Mesh& mesh = *layers_[li].mesh;
            const std::uint32_t* const surface_ids = surfaces_.of_layer[li].data();
            const std::uint32_t* const part_ids = parts_.of_layer[li].data();
            maps.clear();
            corner_maps.clear();
            for (const Column& c : face_) {
                maps.push_back(c.from == Column::From::Polygon
                                   ? polygon_value(mesh.attrs, c.property.name)
                                   : nullptr);
                corner_maps.push_back(c.from == Column::From::Corner ? corner_values(mesh.attrs, c)
                                                                     : nullptr);
            }
            for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
                const std::uint32_t n = mesh.polygon_size(p);
                const std::uint32_t* idx = mesh.polygon(p);
                const std::uint32_t begin = mesh.poly_start[p];
                for (std::size_t k = 0; k < columns; ++k) {
                    if (k > 0)
                        out.space();
                    Column& c = column[k];
                    switch (c.from) {
                    case Column::From::Indices:
                        out.typed(c.property.count_type, n);
                        for (std::uint32_t j = 0; j < n; ++j) {
                            out.space();
                            out.typed(c.property.type, base + idx[j]);
                        }
                        break;
                    case Column::From::Corner: {
                        // A face whose corners have no values (or a layer
                        // without the map) writes an empty list.
                        const CornerMap* cm = corner_maps[k];
                        bool all = cm != nullptr;
                        for (std::uint32_t j = 0; all && j < n; ++j)
                            all = cm->corner[begin + j] != no_value;
                        const std::uint32_t w = c.components;
                        out.typed(c.property.count_type, all ? double(n) * w : 0.0);
                        for (std::uint32_t j = 0; all && j < n; ++j)
                            for (std::uint32_t q = 0; q < w; ++q) {
                                out.space();
                                number(out, c, cm->values.get(cm->corner[begin + j], q));
                            }
                        break;
                    }
                    case Column::From::Polygon:
                        number(out, c, maps[k] ? maps[k]->get(p, 0) : 0.0);
                        break;
                    case Column::From::Kind:
                        out.typed(c.property.type, double(mesh.poly_kind[p]));
                        break;
                    case Column::From::Surface:
                        out.typed(c.property.type, surface_ids[mesh.poly_surface[p]]);
                        break;
                    case Column::From::Part:
                        out.typed(c.property.type, part_ids[mesh.poly_part[p]]);
                        break;
                    default: break;
                    }
                }
                out.end_row();
            }
            base += static_cast<std::uint32_t>(mesh.points.size());
        }
    }

    void write_rows(Sink& sink, MeshFormat format)
    {
        PlyWriter out(sink, format, layout().row_end);
        in_order([&](std::uint32_t from, std::uint32_t to) { write_carried_rows(out, from, to); },
                 [&] { write_vertex_rows(out); }, [&] { write_face_rows(out); });
        for (const std::string& s : write_surfaces_ ? surfaces_.names : std::vector<std::string>{})
            out.name_row(s);
        for (const std::string& s : write_parts_ ? parts_.names : std::vector<std::string>{})
            out.name_row(s);
    }

    std::vector<PlyLayer> layers_;
    NameTable surfaces_, parts_;
    Notes& notes_;
    bool write_surfaces_ = false, write_parts_ = false, write_kind_ = false;
    std::size_t points_ = 0, polygons_ = 0;
    std::uint32_t largest_ = 0; // the most points of a polygon
    std::vector<Column> vertex_, face_;
    std::vector<PlyElement> combined_; // the layers' carried elements, joined
    const std::vector<PlyElement>* carried_ = nullptr;
    std::vector<std::vector<Column>> carried_columns_;
    std::vector<std::string> lines_; // of the header, and where each stood
    std::vector<PlyLayout::Place> places_;
};

} // namespace

bool write_ply(Sink& sink, const Scene& scene, MeshFormat format, std::string* /*error*/,
               Notes& notes)
{
    PlyPlan plan(scene, notes);
    plan.write(sink, format);
    return true;
}

} // namespace modhost::io_detail
