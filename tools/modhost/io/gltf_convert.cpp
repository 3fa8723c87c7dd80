/*
 * Moves per-point values between glTF attributes and the names the other formats share. Towards
 * glTF, gltf_form copies a layer, turns corner values into point values, joins one-component maps
 * into NORMAL, TEXCOORD_0 and COLOR_0, and then notes what is left over. Away from it,
 * scene_for_other_format splits those attributes into one-component maps again and cuts the
 * layer's tie to its glTF source. Both directions flip the second texture coordinate as 1 - x, so
 * a round trip restores it.
 */
#include "gltf_convert.h"

#include <algorithm>
#include <cmath>

#include "attribute_forms.h"
#include "gltf_detail.h"

namespace modhost::io_detail::gltf {

namespace {

ValueMap float_map(const std::string& name, std::uint32_t components, std::size_t rows)
{
    ValueMap m;
    m.name = name;
    m.type = ValueType::Float32;
    m.components = components;
    m.resize(rows);
    return m;
}

// The maps `names` (one component each) made one map of their components;
// null when not all are there.
bool join(Mesh& m, const std::vector<const char*>& names, ValueMap& out, bool flip_last)
{
    std::vector<const ValueMap*> parts;
    for (const char* n : names) {
        // The maps are checked before anything changes, so on false both the mesh and `out` are as
        // they were and the caller can try another set of names.
        const ValueMap* p = m.attrs.find_point(n);
        if (!p || p->components != 1 || p->varying)
            return false;
        parts.push_back(p);
    }
    // The name and type of `out` are the caller's; its component count and size are set here,
    // whatever they were.
    out.components = static_cast<std::uint32_t>(names.size());
    out.resize(m.point_count());
    for (std::size_t i = 0; i < m.point_count(); ++i)
        for (std::uint32_t c = 0; c < out.components; ++c) {
            // With flip_last just the last component turns over: s 0.2, t 0.25 becomes 0.2, 0.75.
            const double v = parts[c]->get(i, 0);
            out.set(i, c, flip_last && c + 1 == out.components ? 1.0 - v : v);
        }
    // The parts point into this vector, so they are removed after the copying. Once gone, they are
    // not noted later as values left behind.
    std::erase_if(m.attrs.point, [&](const ValueMap& v) {
        return std::find(names.begin(), names.end(), v.name) != names.end();
    });
    return true;
}

// Whether every row is of unit length, as glTF wants NORMAL's (within what
// the Khronos validator allows a float's rounding).
bool unit_rows(const ValueMap& m)
{
    for (std::size_t i = 0; i < m.rows(); ++i) {
        double sum = 0;
        for (std::uint32_t c = 0; c < m.components; ++c)
            sum += m.get(i, c) * m.get(i, c);
        // Written as a negated test so that a NaN length fails too. A length of 1.00004 passes;
        // 1.0001 and a zero normal do not.
        if (!(std::abs(std::sqrt(sum) - 1.0) <= 5e-5))
            return false;
    }
    return true;
}

} // namespace

GltfForm gltf_form(const Mesh& layer, Notes& notes)
{
    GltfForm f;
    // Folding comes first, so that per-point maps which had become corner maps are points' values
    // again and can be joined below by name.
    f.mesh = has_point_corner_values(layer) ? fold_point_corner_values(layer) : layer;
    Mesh& m = f.mesh;
    std::vector<CornerToPoints> split;
    for (const CornerMap& c : m.attrs.corner) {
        const bool vt = c.values.name == "vt", vn = c.values.name == "vn";
        // One corner without a value rules the whole map out, since split_points_by_corners needs
        // a value at every corner.
        const bool complete =
            std::find(c.corner.begin(), c.corner.end(), no_value) == c.corner.end();
        if ((vt || vn) && complete && c.values.components >= (vt ? 2u : 3u))
            split.push_back({&c,
                             vt ? std::vector<std::string>{"s", "t"}
                                : std::vector<std::string>{"nx", "ny", "nz"},
                             // t in double: 1 - t is then the float it was
                             vt ? ValueType::Float64 : ValueType::Float32});
        else
            notes.add("per-corner values '" + c.values.name +
                      "' not carried: glTF holds one value per vertex");
    }
    // `split` holds pointers into m's own corner maps, so they must stay in place until this call.
    // The new mesh is complete before it replaces m, and the pointers are not used after that.
    if (!split.empty())
        m = split_points_by_corners(m, split);
    m.attrs.corner.clear();
    ValueMap normal = float_map("NORMAL", 3, 0);
    if (join(m, {"nx", "ny", "nz"}, normal, false)) {
        // One row off unit length drops the normals as a whole. join has already removed nx, ny
        // and nz, so the leftover loop below does not name them a second time.
        if (unit_rows(normal)) {
            m.attrs.point.push_back(std::move(normal));
            f.attributes.push_back({"NORMAL", "NORMAL", {ValueType::Float32, 3, false, false}});
        } else {
            notes.add("normals (nx ny nz) not carried: some are not of unit length, and glTF "
                      "normals must be");
        }
    }
    // The first complete pair wins, and s t, the names given to a split vt, come first. A mesh
    // that also has u v keeps that pair unjoined, and it is noted as not carried.
    for (const auto& names : std::vector<std::vector<const char*>>{
             {"s", "t"}, {"u", "v"}, {"texture_u", "texture_v"}, {"texture_s", "texture_t"}}) {
        ValueMap uv = float_map("TEXCOORD_0", 2, 0);
        if (join(m, names, uv, true)) {
            m.attrs.point.push_back(std::move(uv));
            f.attributes.push_back(
                {"TEXCOORD_0", "TEXCOORD_0", {ValueType::Float32, 2, false, false}});
            break;
        }
    }
    // The set with alpha is tried first; the other way round, red, green and blue would be joined
    // and alpha left behind.
    for (const auto& names : std::vector<std::vector<const char*>>{
             {"red", "green", "blue", "alpha"}, {"red", "green", "blue"}}) {
        const ValueMap* red = m.attrs.find_point("red");
        const ValueType type = red ? red->type : ValueType::Float32;
        // The type of red decides for the joined map: bytes stay bytes and are marked normalized,
        // so that 255 stands for 1.0.
        const bool bytes = type == ValueType::UInt8;
        ValueMap colour;
        colour.name = "COLOR_0";
        colour.type = bytes ? ValueType::UInt8 : ValueType::Float32;
        if (join(m, names, colour, false)) {
            const std::uint32_t n = colour.components;
            m.attrs.point.push_back(std::move(colour));
            f.attributes.push_back(
                {"COLOR_0",
                 "COLOR_0",
                 {bytes ? ValueType::UInt8 : ValueType::Float32, n, bytes, false}});
            break;
        }
    }
    for (const char* rgb : {"rgb", "rgba"})
        if (const ValueMap* c = m.attrs.find_point(rgb); c && !m.attrs.find_point("COLOR_0")) {
            // `c` points into attrs.point, which the push_back may reallocate, so the new map is
            // filled completely first and `c` is not touched afterwards.
            ValueMap colour = float_map("COLOR_0", c->components, m.point_count());
            for (std::size_t i = 0; i < m.point_count(); ++i)
                for (std::uint32_t k = 0; k < c->components; ++k)
                    colour.set(i, k, c->get(i, k));
            const std::uint32_t n = colour.components;
            m.attrs.point.push_back(std::move(colour));
            f.attributes.push_back({"COLOR_0", "COLOR_0", {ValueType::Float32, n, false, false}});
        }
    for (const ValueMap& v : m.attrs.point) {
        const bool used =
            std::any_of(f.attributes.begin(), f.attributes.end(),
                        [&](const GltfForm::Attribute& a) { return a.map == v.name; });
        if (!used && v.name != "rgb" && v.name != "rgba")
            notes.add("per-point values '" + v.name +
                      "' not carried: glTF has no attribute for "
                      "them");
    }
    for (const ValueMap& v : m.attrs.polygon)
        if (!format_private(v))
            notes.add("per-polygon values '" + v.name +
                      "' not carried: glTF has no place for them");
    // A coordinate of 0.5 survives the cast to float and back, while 0.1 in double does not. The
    // points are left as they are here; one inexact coordinate is enough for the note.
    for (const Vec3& v : m.points)
        if (static_cast<float>(v.x) != v.x || static_cast<float>(v.y) != v.y ||
            static_cast<float>(v.z) != v.z) {
            notes.add("coordinates rounded to 32-bit floats: glTF holds no others");
            break;
        }
    // Zero is taken as having no surface, and likewise for parts below, so a mesh with zeros
    // throughout gets no note.
    if (std::any_of(m.poly_surface.begin(), m.poly_surface.end(), [](auto s) { return s != 0; }))
        notes.add("surfaces not carried: glTF materials are not made from them");
    if (std::any_of(m.poly_part.begin(), m.poly_part.end(), [](auto p) { return p != 0; }))
        notes.add("parts (groups) not carried: glTF has no place for them");
    if (!m.attrs.material_libraries.empty())
        notes.add("material libraries (mtllib) not carried: glTF has no place for them");
    if (!m.attrs.obj_lines.empty())
        notes.add("OBJ file-level lines not carried: glTF has no place for them");
    if (!m.attrs.header_lines.empty())
        notes.add("PLY comment and obj_info lines not carried: glTF has no place for them");
    for (const PlyElement& e : m.attrs.ply.elements)
        notes.add("PLY element '" + e.name + "' not carried: glTF has no place for it");
    if (!m.attrs.stl_header.empty())
        notes.add("the STL header not carried: glTF has no place for it");
    return f;
}

bool from_gltf(const Scene& scene)
{
    return std::any_of(scene.layers.begin(), scene.layers.end(),
                       [](const Mesh& m) { return m.attrs.gltf.source != nullptr; });
}

Scene scene_for_other_format(const Scene& scene, Notes& notes)
{
    Scene out = scene;
    for (Mesh& m : out.layers) {
        // Layers that did not come from glTF pass through unchanged, so a mixed scene keeps their
        // values.
        if (!m.attrs.gltf.source)
            continue;
        // The loop below looks at per-point maps alone, so values held at corners must be folded
        // back before it.
        if (has_point_corner_values(m))
            m = fold_point_corner_values(m);
        // After this from_gltf no longer counts the layer. A source of None matches no encoding in
        // the format table, so format_encoding falls back to the format's first.
        m.attrs.gltf.source.reset();
        m.attrs.source = SourceFormat::None;
        notes.add("glTF scenes, nodes, materials, textures, animations and the rest of the "
                  "file beside its meshes' geometry not carried");
        // Gathered apart because adding to attrs.point while looping over it could move the maps
        // being read.
        std::vector<ValueMap> kept;
        for (ValueMap& v : m.attrs.point) {
            const std::size_t rows = v.rows();
            auto spread = [&](const std::vector<const char*>& names, ValueType type, bool flip) {
                // Stops at the shorter of names and components: a three-component COLOR_0 gives
                // red, green and blue, and no alpha.
                for (std::uint32_t c = 0; c < names.size() && c < v.components; ++c) {
                    ValueMap one;
                    one.name = names[c];
                    one.type = type;
                    one.resize(rows);
                    for (std::size_t i = 0; i < rows; ++i) {
                        const double x = v.get(i, c);
                        one.set(i, 0, flip && c == 1 ? 1.0 - x : x);
                    }
                    kept.push_back(std::move(one));
                }
            };
            // Dropped without a note, as it holds each point's piece number and not an attribute.
            if (v.name == piece_map)
                continue;
            if (v.name == "NORMAL" && v.components == 3)
                spread({"nx", "ny", "nz"}, v.type, false);
            else if (v.name == "TEXCOORD_0" && v.components == 2 && !is_integer_type(v.type))
                // In double precision, where 1 - v of a float v in [0, 1]
                // is exact, so that the way back gives v again.
                spread({"s", "t"}, ValueType::Float64, true);
            else if (v.name == "COLOR_0" && v.type == ValueType::UInt8)
                spread({"red", "green", "blue", "alpha"}, ValueType::UInt8, false);
            else if (v.name == "COLOR_0" && !is_integer_type(v.type)) {
                // Floating-point colours stay together in one map. Integer colours other than
                // UInt8 fall through to the note, as do integer texture coordinates.
                ValueMap rgb = v;
                rgb.name = v.components == 4 ? "rgba" : "rgb";
                kept.push_back(std::move(rgb));
            } else
                notes.add("glTF attribute '" + v.name +
                          "' not carried: the format has no common name for it");
        }
        m.attrs.point = std::move(kept);
    }
    return out;
}

} // namespace modhost::io_detail::gltf
