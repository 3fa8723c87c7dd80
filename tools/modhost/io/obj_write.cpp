// The OBJ writer. A layer read from OBJ is written in its file's own layout:
// its lines of text where they stood among the elements, its statements in
// their order, its line ends and corner forms, so that a file written back
// unchanged has the same bytes. A layer from elsewhere is written in
// modhost's order: points, texture coordinates, normals, then the polygons,
// each after the statements it needs. See README.md.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "attribute_forms.h"
#include "io_detail.h"
#include "mesh_io.h"
#include "number_form.h"
#include "obj_detail.h"

namespace modhost {

namespace {

using io_detail::format_private;
using io_detail::is_blank;
using io_detail::NumberColumn;
using io_detail::quoted;
using io_detail::state_count;
using io_detail::state_statements;

// A name that reads back as itself: not empty, no line break, no blank at
// either end (the reader trims those), no final backslash (a continuation).
bool name_survives_obj(const std::string& name, bool may_be_empty)
{
    if (name.empty())
        return may_be_empty;
    if (name.find_first_of("\r\n") != std::string::npos)
        return false;
    return !is_blank(name.front()) && !is_blank(name.back()) && name.back() != '\\';
}

// The text of a file-level line or a state: the reader takes the rest of the
// line without the blanks around it, so it must have no line end and no
// blank at either end.
bool line_survives_obj(std::string_view text)
{
    return text.find('\n') == std::string_view::npos &&
           (text.empty() || (!is_blank(text.front()) && !is_blank(text.back())));
}

// A point as a free-form statement names it (x, y, z and the numbers after
// them, as bits), for finding it among the points.
using PointBits = std::array<std::uint64_t, 8>;
PointBits bits_of(const ObjReference& r)
{
    PointBits b{};
    std::copy(r.point, r.point + 7, b.begin());
    b[7] = r.extras;
    return b;
}
struct PointBitsHash {
    std::size_t operator()(const PointBits& b) const
    {
        std::uint64_t h = 0;
        for (std::uint64_t v : b)
            h = (h ^ v) * 0x100000001b3ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// The rows of a `vt` or `vn` table that a layer writes: each row a corner or
// a free-form number names, and each that none named when the file was read
// (so a convert writes every row). A row a command took the last user of is
// left out, and the numbers of the rows after it close up; the runs of the
// layout still count the table's rows, so a line among them stays beside
// the rows it stood by.
struct TableRows {
    std::size_t written = 0;
    // The number each row is written as, from 0, or no_value for a row left
    // out; empty when every row is written as its own.
    std::vector<std::uint32_t> number;
    bool is_written(std::size_t r) const { return number.empty() || number[r] != no_value; }
    // no_value (a corner without a value) stays no_value.
    std::uint32_t number_of(std::uint32_t r) const { return r < number.size() ? number[r] : r; }
};

TableRows table_rows(const CornerMap& map, const ObjLayout* layout, std::uint8_t kind)
{
    const std::size_t rows = map.values.rows();
    std::vector<std::uint8_t> keep =
        io_detail::rows_named(map, layout ? layout->references : std::vector<ObjReference>{}, kind);
    // The unused rows a file had are its own only in the table it was read into.
    if (layout && map.values.name == (kind == 1 ? "vt" : "vn"))
        for (std::uint32_t r : kind == 1 ? layout->unused_texture_rows : layout->unused_normal_rows)
            if (r < rows)
                keep[r] = 1;
    TableRows t;
    t.written = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1));
    if (t.written == rows)
        return t;
    t.number.assign(rows, no_value);
    std::uint32_t next = 0;
    for (std::size_t r = 0; r < rows; ++r)
        if (keep[r])
            t.number[r] = next++;
    return t;
}

// What one layer writes: its mesh (folded into per-point form when MERGEPOINTS
// left corner values for per-point ones), where each OBJ value comes from and,
// for a layer read from OBJ, its file's layout.
struct ObjLayer {
    const Mesh* mesh = nullptr;
    Mesh folded;
    const ValueMap* extras = nullptr;      // OBJ's own numbers after `v`
    const ValueMap* extra_count = nullptr; // how many of them each point has
    std::vector<const ValueMap*> colour;   // PLY red, green, blue
    double colour_scale = 1.0;             // 1/255 for uchar colours
    ValueType point_type[3] = {ValueType::Float64, ValueType::Float64, ValueType::Float64};
    const CornerMap* vt = nullptr;         // per corner: OBJ's vt, a PLY texcoord list
    std::vector<const ValueMap*> vt_point; // per point: PLY u, v and the like
    const CornerMap* vn = nullptr;
    std::vector<const ValueMap*> vn_point; // PLY nx, ny, nz
    io_detail::StateMaps maps;
    std::size_t vt_rows = 0, vn_rows = 0; // the tables' rows, or the points'
    TableRows vt_table, vn_table;         // those of them written
    std::size_t empty_polygons = 0;       // no element of OBJ holds them
    const ObjLayout* layout = nullptr;
    // What a corner without values, and one with a texture coordinate only,
    // has after its point number: nothing, "/" or "//"; nothing or "/".
    std::string_view bare_end, textured_end;
    // For each reference of the layout to a point, the point it names now;
    // those of points no longer in the mesh follow the mesh's points.
    std::vector<std::uint32_t> reference_point;
    std::vector<PointBits> revived;
    std::size_t points() const { return mesh->points.size() + revived.size(); }
};

const std::vector<std::vector<const char*>> texture_names = {
    {"u", "v"}, {"s", "t"}, {"texture_u", "texture_v"}, {"texture_s", "texture_t"}};
const std::vector<std::vector<const char*>> normal_names = {{"nx", "ny", "nz"}};
const std::vector<std::vector<const char*>> colour_names = {{"red", "green", "blue"}};

bool in(const std::vector<const ValueMap*>& list, const ValueMap* m)
{
    return std::find(list.begin(), list.end(), m) != list.end();
}

// The text of a PLY `comment` line, which becomes an OBJ comment; nothing
// for another kind of line (`obj_info`).
std::optional<std::string_view> ply_comment(std::string_view line)
{
    constexpr std::string_view word = "comment";
    if (!line.starts_with(word) || (line.size() > word.size() && !is_blank(line[word.size()])))
        return std::nullopt;
    line.remove_prefix(word.size());
    while (!line.empty() && is_blank(line.front()))
        line.remove_prefix(1);
    return line;
}

// The points a layout's free-form statements name: the same number when that
// point is still the one it was, else the first point that is (MERGEPOINTS
// keeps one of coincident points), else one written again after the mesh's
// points, so that a curve never names another point.
void place_references(ObjLayer& l, io_detail::Notes& notes)
{
    const Mesh& mesh = *l.mesh;
    const std::vector<ObjReference>& references = l.layout->references;
    l.reference_point.assign(references.size(), 0);
    const ValueMap* counts;
    const ValueMap* extras = io_detail::point_extras(mesh.attrs, &counts);
    std::unordered_map<PointBits, std::uint32_t, PointBitsHash> where;
    for (std::size_t i = 0; i < references.size(); ++i) {
        const ObjReference& r = references[i];
        if (r.kind != 0)
            continue;
        const PointBits want = bits_of(r);
        if (r.index < mesh.points.size()) {
            ObjReference here;
            io_detail::point_key(mesh, extras, counts, r.index, &here);
            if (bits_of(here) == want) {
                l.reference_point[i] = r.index;
                continue;
            }
        }
        if (where.empty())
            for (std::size_t p = mesh.points.size(); p-- > 0;) {
                ObjReference here;
                io_detail::point_key(mesh, extras, counts, p, &here);
                where[bits_of(here)] = static_cast<std::uint32_t>(p);
            }
        auto it = where.find(want);
        if (it == where.end()) {
            it = where
                     .emplace(want,
                              static_cast<std::uint32_t>(mesh.points.size() + l.revived.size()))
                     .first;
            l.revived.push_back(want);
        }
        l.reference_point[i] = it->second;
    }
    if (!l.revived.empty())
        notes.add(std::to_string(l.revived.size()) +
                  " points no longer in the mesh that free-form statements name are written "
                  "after its points, so that the curves keep them");
}

void plan_layer(const Mesh& source, ObjLayer& l, io_detail::Notes& notes)
{
    if (io_detail::has_point_corner_values(source)) {
        l.folded = io_detail::fold_point_corner_values(source);
        l.mesh = &l.folded;
    } else {
        l.mesh = &source;
    }
    const Mesh& mesh = *l.mesh;
    const Attributes& a = mesh.attrs;
    const auto types = io_detail::point_types(a);
    std::copy(types.begin(), types.end(), l.point_type);
    l.extras = io_detail::point_extras(a, &l.extra_count);
    if (!l.extras)
        if (auto c = io_detail::point_maps_named(mesh, colour_names); !c.empty()) {
            l.colour = c;
            if (c[0]->type == ValueType::UInt8)
                l.colour_scale = 1.0 / 255.0;
            else if (c[0]->type == ValueType::UInt16)
                l.colour_scale = 1.0 / 65535.0;
        }
    // A `vt` holds one to three numbers and a `vn` three: a PLY face list of
    // those names with another count has no place in OBJ (it would not read).
    for (const CornerMap& c : a.corner) {
        const std::uint32_t n = c.values.components;
        if ((c.values.name == "vt" || (c.values.name == "texcoord" && !l.vt)) && n >= 1 && n <= 3)
            l.vt = &c;
        else if (c.values.name == "vn" && n == 3)
            l.vn = &c;
    }
    if (!l.vt)
        l.vt_point = io_detail::point_maps_named(mesh, texture_names);
    if (!l.vn)
        l.vn_point = io_detail::point_maps_named(mesh, normal_names);
    l.maps = io_detail::StateMaps(a);
    for (std::size_t p = 0; p < mesh.polygon_count(); ++p)
        l.empty_polygons += mesh.polygon_size(p) == 0;
    if (a.source == SourceFormat::Obj) {
        l.layout = &a.obj;
        l.bare_end = l.layout->bare == ObjCornerForm::Slash        ? "/"
                     : l.layout->bare == ObjCornerForm::TwoSlashes ? "//"
                                                                   : "";
        l.textured_end = l.layout->textured == ObjCornerForm::Slash ? "/" : "";
        if (!l.layout->references.empty())
            place_references(l, notes);
    }
    l.vt_rows = l.vt ? l.vt->values.rows() : l.vt_point.empty() ? 0 : mesh.point_count();
    l.vn_rows = l.vn ? l.vn->values.rows() : l.vn_point.empty() ? 0 : mesh.point_count();
    l.vt_table = l.vt ? table_rows(*l.vt, l.layout, 1) : TableRows{l.vt_rows, {}};
    l.vn_table = l.vn ? table_rows(*l.vn, l.layout, 2) : TableRows{l.vn_rows, {}};

    // Everything else has no place in OBJ.
    for (const ValueMap& m : a.point)
        if (&m != l.extras && &m != l.extra_count && !in(l.colour, &m) && !in(l.vt_point, &m) &&
            !in(l.vn_point, &m))
            notes.add("per-point values '" + m.name + "' not carried: OBJ has no place for them");
    for (const CornerMap& c : a.corner)
        if (&c != l.vt && &c != l.vn)
            notes.add("per-corner values '" + c.values.name +
                      "' not carried: OBJ has no place for them");
    for (const ValueMap& m : a.polygon)
        if (!format_private(m) && &m != l.maps.smoothing && &m != l.maps.object &&
            std::find(l.maps.state, l.maps.state + state_count, &m) == l.maps.state + state_count)
            notes.add("per-polygon values '" + m.name + "' not carried: OBJ has no place for them");
    for (const std::string& line : a.header_lines)
        if (!ply_comment(line))
            notes.add("PLY obj_info lines not carried: OBJ has no place for them");
    for (const PlyElement& e : a.ply.elements)
        notes.add("PLY element '" + e.name + "' not carried: OBJ has no place for it");
}

// The statements in force at a place of the file, as its reader has them.
struct InForce {
    std::string_view surface = "Default"; // the reader starts in the default surface
    std::uint64_t part = 0;               // layer << 32 | part number; 0 is "no part"
    std::uint32_t group = 0;              // smoothing off
    std::string_view state[state_count];
    std::string_view object; // of the groups: none
    bool states_set = false; // a state statement was written
    // An `o` came after the last polygon and `g`: a `g` now makes the object
    // of its group that `o`'s name.
    bool object_open = false;
    std::string_view open_object;
    InForce()
    {
        for (std::size_t k = 0; k < state_count; ++k)
            state[k] = state_statements[k].initial;
    }
};

// What polygon p of a layer needs in force.
struct Wanted {
    const std::string* surface;
    std::uint64_t part;
    bool object_part; // its part is an `o`
    std::uint32_t group;
    std::string_view object;
};

class ObjWriter {
  public:
    ObjWriter(io_detail::Sink& sink, std::vector<ObjLayer>& layers, io_detail::Notes& notes)
        : sink_(sink), layers_(layers), notes_(notes)
    {
    }

    void write(const Scene& scene)
    {
        std::size_t points = 0, polygons = 0, empty = 0;
        for (const ObjLayer& l : layers_) {
            points += l.points();
            polygons += l.mesh->polygon_count() - l.empty_polygons;
            empty += l.empty_polygons;
        }
        // The file's own form is that of its first layer read from OBJ.
        const ObjLayout* form = nullptr;
        for (const ObjLayer& l : layers_)
            if (l.layout && !form)
                form = l.layout;
        crlf_ = form && form->crlf;
        if (form && form->byte_order_mark)
            sink_.put("\xEF\xBB\xBF");
        if (!form || form->counts_line) {
            sink_.put(io_detail::own_comment);
            sink_.put_uint(points);
            sink_.put(" points, ");
            sink_.put_uint(polygons);
            sink_.put(" polygons");
            end_line();
        }
        put_file_lines(scene);
        for (std::size_t li = 0; li < layers_.size(); ++li) {
            layer_ = li;
            put_layer(layers_[li]);
            base_ += layers_[li].points();
            vt_base_ += layers_[li].vt_table.written;
            vn_base_ += layers_[li].vn_table.written;
            seen_.insert(layer_lines_.begin(), layer_lines_.end());
            layer_lines_.clear();
        }
        if (form && !form->last_line_end && lines_ > 0)
            sink_.take_back(crlf_ ? 2 : 1);
        if (empty > 0)
            notes_.add(std::to_string(empty) +
                       " polygons without points not written: OBJ has no element without points");
    }

  private:
    void end_line()
    {
        if (crlf_)
            sink_.put(std::string_view("\r\n"));
        else
            sink_.put('\n');
        ++lines_;
    }

    // A line whose text may end in a backslash: a blank after it keeps the
    // next line from being read as its continuation (the reader drops it).
    // So does one after a CR (a line that ended in CR CR LF), which an LF
    // would make a line end of its own.
    void put_text_line(std::string_view text)
    {
        sink_.put(text);
        if (text.ends_with('\\') || (!crlf_ && text.ends_with('\r')))
            sink_.put(' ');
        end_line();
    }

    // The file-level lines of the layers not read from OBJ: a PLY file's
    // comments, then the material libraries. Each layer's lines in order,
    // those of a later layer only where no earlier one had them (layers
    // copied from one file share them).
    void put_file_lines(const Scene& scene)
    {
        std::vector<std::string> lines, layer_lines;
        auto put_lines = [&](auto&& each_line) {
            for (std::size_t li = 0; li < scene.layers.size(); ++li) {
                if (layers_[li].layout)
                    continue;
                layer_lines.clear();
                each_line(scene.layers[li].attrs, [&](std::string text) {
                    if (std::find(lines.begin(), lines.end(), text) != lines.end())
                        return;
                    put_text_line(text);
                    layer_lines.push_back(std::move(text));
                });
                lines.insert(lines.end(), layer_lines.begin(), layer_lines.end());
            }
        };
        put_lines([](const Attributes& a, auto&& put) {
            for (const std::string& s : a.header_lines)
                if (auto text = ply_comment(s))
                    put(text->empty() ? "#" : "# " + std::string(*text));
            for (const std::string& s : a.obj_lines)
                put(s);
        });
        put_lines([](const Attributes& a, auto&& put) {
            for (const std::string& s : a.material_libraries)
                put("mtllib " + s);
        });
    }

    // ---- Elements -------------------------------------------------------

    void put_point(const ObjLayer& l, std::size_t i)
    {
        const Vec3& v = l.mesh->points[i];
        sink_.put("v ");
        point_columns_[0].put(sink_, l.point_type[0], v.x);
        sink_.put(' ');
        point_columns_[1].put(sink_, l.point_type[1], v.y);
        sink_.put(' ');
        point_columns_[2].put(sink_, l.point_type[2], v.z);
        if (l.extras) {
            std::uint32_t n = l.extras->components;
            if (l.extra_count)
                n = std::min<std::uint32_t>(n,
                                            static_cast<std::uint32_t>(l.extra_count->get(i, 0)));
            for (std::uint32_t c = 0; c < n; ++c) {
                sink_.put(' ');
                point_columns_[std::min<std::uint32_t>(3 + c, 6)].put(sink_, l.extras->type,
                                                                      l.extras->get(i, c));
            }
        } else {
            for (const ValueMap* m : l.colour) {
                sink_.put(' ');
                // Integer colours scaled to 0-1 are doubles; others keep their type.
                io_detail::put_shortest(sink_, l.colour_scale == 1.0 ? m->type : ValueType::Float64,
                                        m->get(i, 0) * l.colour_scale);
            }
        }
        end_line();
    }

    // A point a free-form statement names that is no longer in the mesh.
    void put_revived(const PointBits& b)
    {
        sink_.put('v');
        for (std::size_t c = 0; c < 3 + b[7]; ++c) {
            sink_.put(' ');
            point_columns_[c].put(sink_, ValueType::Float64, std::bit_cast<double>(b[c]));
        }
        end_line();
    }

    void put_row(const char* word, const ValueMap& m, std::size_t r, NumberColumn* columns)
    {
        sink_.put(word);
        for (std::uint32_t c = 0; c < m.components; ++c) {
            sink_.put(' ');
            columns[std::min<std::uint32_t>(c, 2)].put(sink_, m.type, m.get(r, c));
        }
        end_line();
    }

    void put_values(const char* word, const std::vector<const ValueMap*>& maps, std::size_t r)
    {
        sink_.put(word);
        for (const ValueMap* m : maps) {
            sink_.put(' ');
            io_detail::put_shortest(sink_, m->type, m->get(r, 0));
        }
        end_line();
    }

    // The next n elements of a kind (fewer when the layer has no more).
    void put_elements(const ObjLayer& l, ObjStep kind, std::size_t n)
    {
        switch (kind) {
        case ObjStep::Points:
            for (const std::size_t end = std::min(l.mesh->points.size(), at_.points + n);
                 at_.points < end; ++at_.points)
                put_point(l, at_.points);
            break;
        case ObjStep::TexCoords:
            for (const std::size_t end = std::min(l.vt_rows, at_.vt + n); at_.vt < end; ++at_.vt)
                if (l.vt_table.is_written(at_.vt)) {
                    l.vt ? put_row("vt", l.vt->values, at_.vt, texture_columns_)
                         : put_values("vt", l.vt_point, at_.vt);
                    ++at_.vt_written;
                }
            break;
        case ObjStep::Normals:
            for (const std::size_t end = std::min(l.vn_rows, at_.vn + n); at_.vn < end; ++at_.vn)
                if (l.vn_table.is_written(at_.vn)) {
                    l.vn ? put_row("vn", l.vn->values, at_.vn, normal_columns_)
                         : put_values("vn", l.vn_point, at_.vn);
                    ++at_.vn_written;
                }
            break;
        case ObjStep::Polygons:
            for (const std::size_t end = std::min(l.mesh->polygon_count(), at_.polygons + n);
                 at_.polygons < end; ++at_.polygons)
                put_polygon(l, at_.polygons);
            break;
        default: break;
        }
    }

    // The rest of a kind, where the layout met it last; the points that only
    // free-form statements still name follow the points.
    void put_rest(const ObjLayer& l, ObjStep kind)
    {
        put_elements(l, kind, ~std::size_t{0} >> 1);
        if (kind == ObjStep::Points)
            for (const PointBits& b : l.revived)
                put_revived(b);
    }

    // ---- Polygons and the statements they need ----------------------------

    Wanted wanted(const ObjLayer& l, std::size_t p) const
    {
        const Mesh& mesh = *l.mesh;
        const std::uint32_t g = mesh.poly_part[p];
        const auto& statement = mesh.attrs.part_statement;
        return Wanted{
            &mesh.surfaces[mesh.poly_surface[p]],
            g == 0 ? 0 : (std::uint64_t{layer_} << 32 | g),
            !statement.empty() && statement[g] == PartStatement::Object,
            l.maps.smoothing ? static_cast<std::uint32_t>(l.maps.smoothing->get(p, 0)) : 0,
            l.maps.object
                ? std::string_view(l.maps.object_texts
                                       ->texts[static_cast<std::size_t>(l.maps.object->get(p, 0))])
                : std::string_view{},
        };
    }

    std::string_view wanted_state(const ObjLayer& l, std::size_t p, std::size_t k) const
    {
        return l.maps.state[k]
                   ? std::string_view(
                         l.maps.state_texts[k]
                             ->texts[static_cast<std::size_t>(l.maps.state[k]->get(p, 0))])
                   : state_statements[k].initial;
    }

    // Whether what is in force is what polygon p needs.
    bool suits(const InForce& f, const ObjLayer& l, std::size_t p) const
    {
        const Wanted w = wanted(l, p);
        // The surface in force is most often the very name: no text compared.
        const bool same_surface =
            (w.surface->data() == f.surface.data() && w.surface->size() == f.surface.size()) ||
            *w.surface == f.surface;
        if (!same_surface || w.part != f.part || w.group != f.group ||
            w.object.size() != f.object.size() || (!w.object.empty() && w.object != f.object))
            return false;
        if (l.maps.any_state || f.states_set)
            for (std::size_t k = 0; k < state_count; ++k)
                if (wanted_state(l, p, k) != f.state[k])
                    return false;
        return true;
    }

    // The statements polygon p needs before it: the part (after the `o` of
    // its object where that changes), the surface, the smoothing group and
    // the states, each where it is not in force.
    [[gnu::noinline]] void put_statements(const ObjLayer& l, std::size_t p)
    {
        const Mesh& mesh = *l.mesh;
        const Wanted w = wanted(l, p);
        InForce& f = in_force_;
        // A `g` now makes the open `o`'s name the object of its group.
        const std::string_view object_after_g = f.object_open ? f.open_object : f.object;
        if (w.part != f.part || w.object != f.object ||
            (!w.object_part && f.object_open && object_after_g != w.object)) {
            const std::string& name = mesh.parts[mesh.poly_part[p]];
            if (!w.object_part && object_after_g != w.object) {
                sink_.put('o');
                if (!w.object.empty())
                    sink_.put(' ');
                put_text_line(w.object);
            }
            sink_.put(w.object_part ? 'o' : 'g');
            if (!name.empty())
                sink_.put(' ');
            sink_.put(name);
            end_line();
            f.part = w.part;
            f.object = w.object_part ? std::string_view{} : w.object;
            f.object_open = false;
        }
        if (*w.surface != f.surface) {
            sink_.put("usemtl ");
            sink_.put(*w.surface);
            end_line();
            f.surface = *w.surface;
        }
        if (w.group != f.group) {
            sink_.put("s ");
            if (w.group == 0)
                sink_.put("off");
            else
                sink_.put_uint(w.group);
            end_line();
            f.group = w.group;
        }
        for (std::size_t k = 0; k < state_count; ++k)
            if (const std::string_view text = wanted_state(l, p, k); text != f.state[k]) {
                sink_.put(state_statements[k].word);
                if (!text.empty())
                    sink_.put(' ');
                put_text_line(text);
                f.state[k] = text;
                f.states_set = true;
            }
    }

    void put_polygon(const ObjLayer& l, std::size_t p)
    {
        const Mesh& mesh = *l.mesh;
        const std::uint32_t n = mesh.polygon_size(p);
        if (n == 0)
            return; // counted and named in a note
        if (!suits(in_force_, l, p))
            put_statements(l, p);
        in_force_.object_open = false;
        // OBJ has no face of fewer than three corners: those are its `l` and `p`.
        const PolyKind kind = mesh.poly_kind[p];
        sink_.put(kind == PolyKind::Line     ? 'l'
                  : kind == PolyKind::Points ? 'p'
                  : n >= 3                   ? 'f'
                  : n == 2                   ? 'l'
                                             : 'p');
        const std::uint32_t* idx = mesh.polygon(p);
        const std::uint32_t first = mesh.poly_start[p];
        for (std::uint32_t k = 0; k < n; ++k) {
            sink_.put(' ');
            sink_.put_uint(base_ + 1 + idx[k]);
            // A corner keeps the references it was read with, whatever its
            // element; values per point (from a PLY) go where OBJ takes
            // them: `vt` on faces and lines, `vn` on faces.
            const std::uint32_t t =
                l.vt ? l.vt_table.number_of(l.vt->corner[first + k])
                     : (l.vt_point.empty() || kind == PolyKind::Points ? no_value : idx[k]);
            const std::uint32_t nr =
                l.vn ? l.vn_table.number_of(l.vn->corner[first + k])
                     : (l.vn_point.empty() || kind != PolyKind::Face ? no_value : idx[k]);
            if (t == no_value && nr == no_value) {
                if (!l.bare_end.empty()) [[unlikely]]
                    sink_.put(l.bare_end);
                continue;
            }
            sink_.put('/');
            if (t != no_value)
                sink_.put_uint(vt_base_ + 1 + t);
            if (nr != no_value) {
                sink_.put('/');
                sink_.put_uint(vn_base_ + 1 + nr);
            } else if (!l.textured_end.empty()) [[unlikely]] {
                sink_.put(l.textured_end);
            }
        }
        end_line();
    }

    // ---- A layer in its file's layout -----------------------------------

    // What a statement line sets, as the file's reader has it. False for a
    // line whose surface or part the mesh no longer has.
    bool apply(InForce& f, const ObjLayer& l, const ObjItem& item) const
    {
        const Mesh& mesh = *l.mesh;
        switch (item.line) {
        case ObjLine::Surface:
            if (item.count >= mesh.surfaces.size())
                return false;
            f.surface = mesh.surfaces[item.count];
            return true;
        case ObjLine::Group:
            if (item.count >= mesh.parts.size())
                return false;
            if (f.object_open)
                f.object = f.open_object;
            f.object_open = false;
            f.part = item.count == 0 ? 0 : (std::uint64_t{layer_} << 32 | item.count);
            return true;
        case ObjLine::Object:
            if (item.count >= mesh.parts.size())
                return false;
            f.part = std::uint64_t{layer_} << 32 | item.count;
            f.object = {};
            f.object_open = true;
            f.open_object = mesh.parts[item.count];
            return true;
        case ObjLine::Smoothing: f.group = item.count; return true;
        case ObjLine::State:
            f.state[item.extra] = l.layout->values[item.count];
            f.states_set = true;
            return true;
        default: return true;
        }
    }

    static bool is_statement(ObjLine line)
    {
        return line == ObjLine::Surface || line == ObjLine::Group || line == ObjLine::Object ||
               line == ObjLine::Smoothing || line == ObjLine::State;
    }

    // How many polygons the run of polygons r of the layout (its item
    // `runs[r]`) takes, from the next one to write on: as many as it had when
    // it was read, or more while the polygons are in its state and the next
    // run's state is another (a face TRIPLE split into triangles), or fewer
    // where a polygon in another run's state comes (the rest were removed). A
    // polygon in the state of no run near (a command changed it) goes where it
    // stands. The last run takes all that are left. A layer with as many
    // polygons as its file had (none removed or added: convert, FLIP) has
    // each run take as many as it had, and no state is looked at.
    std::size_t run_length(const ObjLayer& l, std::size_t r)
    {
        const Mesh& mesh = *l.mesh;
        const std::vector<ObjItem>& items = l.layout->items;
        const std::size_t total = mesh.polygon_count();
        if (r + 1 == runs_.size())
            return total - at_.polygons;
        if (total == runs_polygons_)
            return items[runs_[r]].count;
        const ObjRunState& run = l.layout->states[items[runs_[r]].extra];
        const ObjRunState& next = l.layout->states[items[runs_[r + 1]].extra];
        std::size_t k = 0, in_state = 0;
        for (std::size_t p = at_.polygons; p < total; ++p, ++k) {
            const ObjRunState s = l.maps.of(mesh, p);
            if (s == run) {
                if (in_state >= items[runs_[r]].count && next == run)
                    break;
                ++in_state;
            } else if (belongs_later(l, r, s)) {
                break;
            }
        }
        return k;
    }

    // Whether a state is that of one of the next runs (a few dozen looked at).
    bool belongs_later(const ObjLayer& l, std::size_t r, const ObjRunState& s)
    {
        if (later_.known && later_.run == r && later_.state == s)
            return later_.answer;
        bool found = false;
        for (std::size_t q = r + 1; q < runs_.size() && q <= r + 64 && !found; ++q)
            found = l.layout->states[l.layout->items[runs_[q]].extra] == s;
        later_ = {true, r, s, found};
        return found;
    }

    void put_line(const ObjLayer& l, const ObjItem& item, std::string_view text,
                  std::uint64_t text_at)
    {
        if (item.line == ObjLine::FreeForm && item.count > 0) {
            put_free_form(l, item, text, text_at);
            return;
        }
        if (layers_.size() > 1 &&
            (item.line == ObjLine::Comment || item.line == ObjLine::FileLevel)) {
            // Layers copied from one file share these: a later one adds only new ones.
            if (seen_.contains(text))
                return;
            layer_lines_.push_back(text);
        }
        put_text_line(text);
    }

    // A free-form statement with its numbers of points, texture coordinates
    // and normals: each names what it named when read, in the form it had (a
    // negative number while the same count back still names it).
    void put_free_form(const ObjLayer& l, const ObjItem& item, std::string_view text,
                       std::uint64_t text_at)
    {
        std::size_t from = 0;
        for (std::uint32_t i = item.extra; i < item.extra + item.count; ++i) {
            const ObjReference& r = l.layout->references[i];
            const std::size_t at = static_cast<std::size_t>(r.at - text_at);
            sink_.put(text.substr(from, at - from));
            const std::uint64_t number = r.kind == 0 ? base_ + l.reference_point[i] + 1
                                         : r.kind == 1
                                             ? vt_base_ + l.vt_table.number_of(r.index) + 1
                                             : vn_base_ + l.vn_table.number_of(r.index) + 1;
            const std::uint64_t before = r.kind == 0   ? base_ + at_.points
                                         : r.kind == 1 ? vt_base_ + at_.vt_written
                                                       : vn_base_ + at_.vn_written;
            if (r.relative && number <= before) {
                sink_.put('-');
                sink_.put_uint(before + 1 - number);
            } else {
                sink_.put_uint(number);
            }
            from = at + r.length;
        }
        put_text_line(text.substr(from));
    }

    // The number forms of a layer read from OBJ; shortest text for another.
    void start_columns(const ObjLayer& l)
    {
        std::fill(std::begin(point_columns_), std::end(point_columns_), NumberColumn{});
        std::fill(std::begin(texture_columns_), std::end(texture_columns_), NumberColumn{});
        std::fill(std::begin(normal_columns_), std::end(normal_columns_), NumberColumn{});
        if (!l.layout)
            return;
        for (std::size_t c = 0; c < std::size(point_columns_); ++c)
            point_columns_[c] = NumberColumn(&l.layout->point_numbers[c], l.mesh->points.size());
        for (std::size_t c = 0; c < 3; ++c) {
            if (l.vt)
                texture_columns_[c] =
                    NumberColumn(&l.layout->texture_numbers[c], l.vt_table.written);
            if (l.vn)
                normal_columns_[c] = NumberColumn(&l.layout->normal_numbers[c], l.vn_table.written);
        }
    }

    void put_layer(const ObjLayer& l)
    {
        at_ = {};
        start_columns(l);
        if (!l.layout) {
            put_rest(l, ObjStep::Points);
            put_rest(l, ObjStep::TexCoords);
            put_rest(l, ObjStep::Normals);
            put_rest(l, ObjStep::Polygons);
            return;
        }
        const std::vector<ObjItem>& items = l.layout->items;
        // Where each kind is met last, so that the rest of it follows there;
        // a kind the file had none of (points a module added) goes first.
        constexpr std::size_t none = ~std::size_t{0};
        std::size_t last[4] = {none, none, none, none};
        runs_.clear();
        runs_polygons_ = 0;
        later_ = {};
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ObjItem& item = items[i];
            if (item.step == ObjStep::Turns) {
                for (std::uint32_t k = 0; k < (item.extra & 3); ++k)
                    last[(item.extra >> (2 + 2 * k)) & 3] = i;
            } else if (item.step != ObjStep::Line) {
                last[static_cast<std::size_t>(item.step)] = i;
                if (item.step == ObjStep::Polygons) {
                    runs_.push_back(i);
                    runs_polygons_ += item.count;
                }
            }
        }
        for (ObjStep kind : {ObjStep::Points, ObjStep::TexCoords, ObjStep::Normals})
            if (last[static_cast<std::size_t>(kind)] == none)
                put_rest(l, kind);

        std::uint64_t text_at = 0;
        std::size_t i = 0;
        for (std::size_t r = 0; r <= runs_.size(); ++r) {
            // The lines and elements up to run r, and the run.
            const std::size_t run = r < runs_.size() ? runs_[r] : items.size();
            const std::size_t take = r < runs_.size() ? run_length(l, r) : 0;
            // The statements before the run are written as they were when they
            // give its first polygon what it needs; else that polygon gets its
            // own (the run's polygons went, or a command changed them).
            bool statements = r == runs_.size();
            if (take > 0) {
                InForce f = in_force_;
                statements = true;
                for (std::size_t k = i; k < run && statements; ++k)
                    if (items[k].step == ObjStep::Line && is_statement(items[k].line))
                        statements = apply(f, l, items[k]);
                statements = statements && suits(f, l, at_.polygons);
            }
            for (; i < run; ++i) {
                const ObjItem& item = items[i];
                switch (item.step) {
                case ObjStep::Line: {
                    std::string_view text(l.layout->text.data() + text_at,
                                          static_cast<std::size_t>(item.end - text_at));
                    // A backslash that ends the file (a CR after it aside)
                    // continues nothing: the reader drops it, and so does this.
                    if (i + 1 == items.size() && !l.layout->last_line_end) {
                        if (text.ends_with("\\\r"))
                            text.remove_suffix(2);
                        else if (text.ends_with('\\'))
                            text.remove_suffix(1);
                    }
                    if (!is_statement(item.line))
                        put_line(l, item, text, text_at);
                    else if (statements) {
                        put_text_line(text);
                        apply(in_force_, l, item);
                    }
                    text_at = item.end;
                    break;
                }
                case ObjStep::Turns:
                    for (std::uint32_t e = 0; e < item.count; ++e)
                        put_elements(l,
                                     static_cast<ObjStep>(
                                         (item.extra >> (2 + 2 * (e % (item.extra & 3)))) & 3),
                                     1);
                    for (std::uint32_t k = 0; k < (item.extra & 3); ++k)
                        if (const auto kind = static_cast<ObjStep>((item.extra >> (2 + 2 * k)) & 3);
                            last[static_cast<std::size_t>(kind)] == i)
                            put_rest(l, kind);
                    break;
                default:
                    put_elements(l, item.step, item.count);
                    if (last[static_cast<std::size_t>(item.step)] == i)
                        put_rest(l, item.step);
                }
            }
            if (r < runs_.size()) {
                put_elements(l, ObjStep::Polygons, take);
                i = run + 1;
            }
        }
        if (runs_.empty())
            put_rest(l, ObjStep::Polygons);
    }

    io_detail::Sink& sink_;
    std::vector<ObjLayer>& layers_;
    io_detail::Notes& notes_;
    bool crlf_ = false;
    std::uint64_t lines_ = 0;
    InForce in_force_;
    std::size_t layer_ = 0;
    // The numbers of the layer's first point, texture coordinate and normal, less one.
    std::uint64_t base_ = 0, vt_base_ = 0, vn_base_ = 0;
    NumberColumn point_columns_[7], texture_columns_[3], normal_columns_[3];
    // The layer's next point, texture coordinate, normal and polygon to write,
    // and how many texture coordinates and normals are written.
    struct At {
        std::size_t points = 0, vt = 0, vn = 0, polygons = 0;
        std::size_t vt_written = 0, vn_written = 0;
    } at_;
    // The layout's runs of polygons (their items), and the last answer of
    // belongs_later.
    std::vector<std::size_t> runs_;
    std::size_t runs_polygons_ = 0; // the file's polygons
    struct Later {
        bool known = false;
        std::size_t run = 0;
        ObjRunState state;
        bool answer = false;
    } later_;
    // Comments and file-level lines written by earlier layers, and this one's.
    std::unordered_set<std::string_view> seen_;
    std::vector<std::string_view> layer_lines_;
};

} // namespace

namespace io_detail {

std::size_t obj_revived_points(const Mesh& mesh)
{
    if (mesh.attrs.source != SourceFormat::Obj || mesh.attrs.obj.references.empty())
        return 0;
    ObjLayer l;
    Notes notes;
    plan_layer(mesh, l, notes);
    return l.revived.size();
}

bool write_obj(Sink& sink, const Scene& scene, std::string* error, Notes& notes)
{
    for (const Mesh& mesh : scene.layers) {
        for (const std::string& s : mesh.surfaces)
            if (!name_survives_obj(s, false)) {
                *error = "surface name " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const std::string& s : mesh.parts)
            if (!name_survives_obj(s, true)) {
                *error = "part name " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const std::string& s : mesh.attrs.material_libraries)
            if (!line_survives_obj(s)) {
                *error = "material library " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const std::string& s : mesh.attrs.obj_lines)
            if (!line_survives_obj(s)) {
                *error = "file-level line " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const PolygonTexts& t : mesh.attrs.polygon_texts)
            for (const std::string& s : t.texts)
                if (!line_survives_obj(s)) {
                    *error = quoted(t.map) + " value " + quoted(s) + " cannot be written to OBJ";
                    return false;
                }
    }
    std::vector<ObjLayer> layers(scene.layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        plan_layer(scene.layers[i], layers[i], notes);
    ObjWriter(sink, layers, notes).write(scene);
    return true;
}

} // namespace io_detail

} // namespace modhost
