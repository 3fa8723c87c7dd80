// The values a mesh carries beside its positions: per-point, per-corner and
// per-polygon value maps and the file-level lines that belong with the mesh.
// Each map is one flat array of rows in the value's stored type (a PLY `uchar`
// stays one byte, a `float` four), so an attribute costs nothing when absent
// and nothing is widened on the way through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gltf_source.h"
#include "number_text.h"
#include "obj_layout.h"
#include "value_types.h"

namespace modhost {

// One value of `type` at p, in the machine's byte order.
double load_value(ValueType type, const std::uint8_t* p);
void store_value(ValueType type, std::uint8_t* p, double v);

// A named channel: `components` values of `type` per row, rows packed in `data`.
// A list whose length differs from row to row (a PLY vertex list) is `varying`:
// each row holds `components` values (the longest list's length), its own
// list first and zeros after it, then the list's length in `length_type`. Two
// rows are then the same bytes exactly when their lists are equal, so every
// rule that moves, drops or compares whole rows holds for it unchanged.
struct ValueMap {
    std::string name;
    ValueType type = ValueType::Float64;
    std::uint32_t components = 1;
    std::vector<std::uint8_t> data;
    bool varying = false;
    ValueType length_type = ValueType::UInt8;

    std::size_t row_bytes() const
    {
        return value_size(type) * components + (varying ? value_size(length_type) : 0);
    }
    // How many of a row's values are its own: its list's length when varying.
    std::uint32_t length(std::size_t r) const
    {
        return varying ? static_cast<std::uint32_t>(
                             load_value(length_type, row(r) + value_size(type) * components))
                       : components;
    }
    std::size_t rows() const { return row_bytes() ? data.size() / row_bytes() : 0; }
    const std::uint8_t* row(std::size_t r) const { return data.data() + r * row_bytes(); }
    std::uint8_t* row(std::size_t r) { return data.data() + r * row_bytes(); }
    void resize(std::size_t rows) { data.resize(rows * row_bytes()); }
    // Component c of row r, read as a double (every stored type fits one exactly).
    double get(std::size_t r, std::uint32_t c) const;
    // Stores v converted to the map's type (the caller keeps it in range).
    void set(std::size_t r, std::uint32_t c, double v);
    void push_row(const double* values);
    bool same_rows(std::size_t a, std::size_t b) const
    {
        return std::memcmp(row(a), row(b), row_bytes()) == 0;
    }
    friend bool operator==(const ValueMap&, const ValueMap&) = default;
};

// A per-point map of this name (one UInt32 per point) splits a mesh into
// pieces that share no point: MERGEPOINTS never merges points whose pieces
// differ, however close they lie. A glTF primitive is such a piece, since
// primitives hold vertex buffers of their own. Writers of formats without
// pieces leave the map out (the points simply stay apart).
inline constexpr const char* piece_map = "piece";

// The row a corner without a value of a corner map uses (OBJ `f 1 2 3` in a
// file whose other faces give texture coordinates).
constexpr std::uint32_t no_value = 0xffffffffu;

// Per-corner values: a table of values and, for each corner (each entry of the
// mesh's poly_points), the row it uses or no_value. Corners share rows as OBJ's
// `vt` and `vn` references do.
struct CornerMap {
    ValueMap values;
    std::vector<std::uint32_t> corner;
    // Made by MERGEPOINTS from the per-point map of the same name, whose values
    // differed across a merged group: for the corners it overrides that map,
    // and a writer that holds only per-point values splits the points again.
    bool from_points = false;
    friend bool operator==(const CornerMap&, const CornerMap&) = default;
};

// Which statement made a part: OBJ `g` or `o`.
enum class PartStatement : std::uint8_t { Group = 0, Object = 1 };

// The file a mesh was read from, so that writing gives back its own form.
enum class SourceFormat : std::uint8_t {
    None,
    Obj,
    PlyAscii,
    PlyBinaryLittle,
    PlyBinaryBig,
    StlBinary,
    StlAscii,
    Off,
    Gltf,
    Glb
};

// A PLY file's own layout: its vertex and face properties in their order and
// types, so that writing PLY again gives them back as they were.
struct PlyProperty {
    std::string name;
    ValueType type = ValueType::Float32; // the item type of a list
    bool list = false;
    ValueType count_type = ValueType::UInt8;
    NumberText text{}; // of the values (the items of a list), from an ASCII file
    // How the file named the types: bit 0 the item type, bit 1 the count
    // type, set for the names with a size (`float32`, `uint8`).
    std::uint8_t spelling = 0;
    friend bool operator==(const PlyProperty&, const PlyProperty&) = default;
};
// A PLY element the mesh does not interpret (`edge`, `material`, any user
// element), carried through as it was: its rows in one flat buffer, each
// scalar in its stored type, each list as its count in the count type and then
// its items, in the machine's byte order.
struct PlyElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
    // How many of the vertex and face elements came before it, so that it is
    // written back in its place.
    std::uint32_t after = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const PlyElement&, const PlyElement&) = default;
};
struct PlyLayout {
    std::vector<PlyProperty> vertex, face;
    std::vector<PlyElement> elements;
    // How an ASCII file ended its rows: "\n" or "\r\n", after a blank when
    // every row had one.
    std::string row_end = "\n";
    bool header_crlf = false; // every header line ended in "\r\n"; so they are written
    // The face element came before the vertex element (some scanners write
    // it so); they are written back in that order.
    bool face_first = false;
    // Whether the file had a vertex and a face element (a point cloud has no
    // face element); one is written where the file had it or the mesh needs it.
    bool vertex_element = true, face_element = true;
    // Where each header line (Attributes::header_lines, in order) stood: after
    // `element` element lines and that element's first `property` property
    // lines (before the first element, the format line counts as one).
    struct Place {
        std::uint32_t element = 0, property = 1;
        friend bool operator==(const Place&, const Place&) = default;
    };
    std::vector<Place> places;
    friend bool operator==(const PlyLayout&, const PlyLayout&) = default;
};

// A comment line of an OFF file among its points or faces: before point (or,
// `faces`, face) number `before`, a count of them standing after the last.
struct OffComment {
    std::string line;
    bool faces = false;
    std::uint64_t before = 0;
    friend bool operator==(const OffComment&, const OffComment&) = default;
};
// An OFF file's own lines, so that writing OFF again gives them back where
// they stood: the lines up to its counts (comments, blank lines, the keyword
// and the counts, the same line or two), and its comment lines among the
// points and faces, each whole.
struct OffLayout {
    std::vector<std::string> header;
    std::uint32_t keyword = 0, counts = 0; // their lines in `header`
    std::vector<OffComment> comments;
    friend bool operator==(const OffLayout&, const OffLayout&) = default;
};

// The texts a per-polygon map's rows number: OBJ statements that set a state
// for the polygons after them (`usemap`, `lod`, `bevel`, ...) keep each
// polygon's state as a row value k, standing for texts[k]; texts[0] is the
// state a file starts in (`off`, `0`).
struct PolygonTexts {
    std::string map;
    std::vector<std::string> texts;
    friend bool operator==(const PolygonTexts&, const PolygonTexts&) = default;
};

struct Attributes {
    std::vector<ValueMap> point;               // one row per point
    std::vector<CornerMap> corner;             // one entry per corner
    std::vector<ValueMap> polygon;             // one row per polygon
    std::vector<PartStatement> part_statement; // empty, or one per entry of Mesh::parts

    // File level: `mtllib` lines in order (the text after the word), and PLY
    // header lines `comment ...` / `obj_info ...`, whole, in order.
    std::vector<std::string> material_libraries;
    std::vector<std::string> header_lines;
    // OBJ file-level lines besides `mtllib`, whole and in order: the
    // comments, `maplib`, `shadow_obj`, `trace_obj`, `call` and `csh` (kept as
    // text: the file is not read, the command never run) and the free-form
    // statements (carried as text).
    std::vector<std::string> obj_lines;
    std::vector<PolygonTexts> polygon_texts;
    PlyLayout ply;
    // STL's own file-level text: a binary file's 80-byte header as it was, or
    // the name after an ASCII file's `solid`.
    std::string stl_header;
    // How an OFF or ASCII STL file wrote the numbers of each column.
    std::vector<ColumnNumbers> column_numbers;
    OffLayout off;
    // A glTF file's JSON and buffers (null for any other format).
    GltfFile gltf;
    ObjLayout obj;
    SourceFormat source = SourceFormat::None;

    // True when no element carries any value (file-level lines aside).
    bool no_element_values() const { return point.empty() && corner.empty() && polygon.empty(); }
    const ValueMap* find_point(const std::string& name) const;
    const CornerMap* find_corner(const std::string& name) const;
    const ValueMap* find_polygon(const std::string& name) const;
    const PolygonTexts* find_polygon_texts(const std::string& map) const;
    std::size_t memory_bytes() const;
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

// ---- Keeping the maps in step with the elements ----------------------------
// Each takes `from`, one entry per element after the change giving the element
// before it that the new one is (or copies). The maps are rebuilt and swapped
// in, so an allocation failure leaves them as they were.

void remap_point_values(Attributes& attrs, const std::vector<std::uint32_t>& from);
void remap_corner_values(Attributes& attrs, const std::vector<std::uint32_t>& from);
void remap_polygon_values(Attributes& attrs, const std::vector<std::uint32_t>& from);

// Keeps the values of the polygons p with keep[p] != 0 and of their corners
// (given by the old offsets), in place: nothing is allocated.
void keep_polygon_values(Attributes& attrs, const std::vector<std::uint8_t>& keep,
                         const std::vector<std::uint32_t>& old_start);
// The same for the per-polygon maps alone (an operation that keeps the corner
// maps in step itself).
void keep_polygon_rows(Attributes& attrs, const std::vector<std::uint8_t>& keep);
// Keeps the per-point rows `from` (increasing, from[i] >= i) in place.
void keep_point_values(Attributes& attrs, const std::vector<std::uint32_t>& from);

// The well-known `edge` element: integer scalars `vertex1` and `vertex2` (and
// no lists) that name points.
bool is_edge_element(const PlyElement& e);
// Whether a carried element names points: an integer property (scalar or
// list) called `vertex_indices`, `vertex_index`, `vertex1` or `vertex2`.
bool names_points(const PlyElement& e);
bool has_point_references(const Attributes& attrs);
// After the points are renumbered (`to[old]` the new index, or no_value for a
// removed point), the carried elements' point numbers follow:
// - an edge of a removed point, or of two points that became one, is dropped;
// - in any other element, a row whose scalar reference names a removed point
//   is dropped;
// - a list of triangle strips (a signed list in an element whose name has
//   "strip" in it, or one holding negative numbers, -1 separating strips) is
//   broken where a removed point was: its triangles go with it, the rest of
//   the strip stays, starting with its first point twice where that keeps
//   the winding of the triangles after the break;
// - from any other list, a removed point's entry is taken out.
// A number that names no point (negative, or past the points) stays as it is.
void renumber_point_references(Attributes& attrs, const std::vector<std::uint32_t>& to);
// Adds `base` to every number of the element that names one of its layer's
// `points` (the points of a layer written after others), widening a reference
// type that cannot hold `all_points` - 1 to a 32-bit one.
void offset_point_references(PlyElement& e, std::uint32_t base, std::size_t points,
                             std::size_t all_points);

// What commands that change only polygons change of the maps: the corner
// maps' row lists and the per-polygon maps (never the value tables, nor which
// maps there are). Copied into `to` (reusing its memory), or swapped.
void copy_polygon_values(const Attributes& from, Attributes& to);
void swap_polygon_values(Attributes& a, Attributes& b);

// The consistency check of mesh_is_valid for the maps: rows per element and
// corner rows in range. False with the first problem in *why.
bool attributes_are_valid(const Attributes& attrs, std::size_t points, std::size_t corners,
                          std::size_t polygons, std::size_t parts, std::string* why);

} // namespace modhost
