// The reference host's mesh, kept as the modeler keeps it: points and polygons
// as ordered point lists of any length, per-element flags, surfaces and parts,
// in flat arrays sized for millions of elements (no per-polygon allocation),
// and the values a file carries beside them (attributes.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "attributes.h"

namespace modhost {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Per-element flag bits.
enum : std::uint8_t {
    FLAG_SELECTED = 1u << 0,
    FLAG_HIDDEN = 1u << 1,
};

// What a polygon is; OBJ's `f`, `l` and `p` elements keep their kind on a round trip.
enum class PolyKind : std::uint8_t { Face = 0, Line = 1, Points = 2 };

// One layer's geometry. Polygon p uses poly_points[poly_start[p] .. poly_start[p+1]).
struct Mesh {
    std::vector<Vec3> points;
    std::vector<std::uint8_t> point_flags; // one per point

    std::vector<std::uint32_t> poly_start{0}; // polygon count + 1 offsets
    std::vector<std::uint32_t> poly_points;   // point indices, in polygon order
    std::vector<std::uint8_t> poly_flags;     // one per polygon
    std::vector<PolyKind> poly_kind;          // one per polygon
    std::vector<std::uint32_t> poly_surface;  // index into surfaces
    std::vector<std::uint32_t> poly_part;     // index into parts (OBJ groups)

    std::vector<std::string> surfaces{"Default"}; // surfaces[0] is the default
    std::vector<std::string> parts{""};           // parts[0] is "no group"

    // Texture coordinates, normals, colours and the rest; corner k of the
    // corner maps is poly_points[k].
    Attributes attrs;

    std::size_t point_count() const { return points.size(); }
    std::size_t polygon_count() const { return poly_start.size() - 1; }
    std::uint32_t polygon_size(std::size_t p) const { return poly_start[p + 1] - poly_start[p]; }
    const std::uint32_t* polygon(std::size_t p) const { return poly_points.data() + poly_start[p]; }

    std::uint32_t add_point(Vec3 v, std::uint8_t flags = 0)
    {
        points.push_back(v);
        point_flags.push_back(flags);
        for (ValueMap& m : attrs.point) // zeros: the caller sets the values it has
            m.resize(points.size());
        return static_cast<std::uint32_t>(points.size() - 1);
    }
    // Appends a polygon over existing points; returns its index.
    std::uint32_t add_polygon(const std::uint32_t* idx, std::size_t n,
                              PolyKind kind = PolyKind::Face, std::uint32_t surface = 0,
                              std::uint32_t part = 0, std::uint8_t flags = 0)
    {
        poly_points.insert(poly_points.end(), idx, idx + n);
        poly_start.push_back(static_cast<std::uint32_t>(poly_points.size()));
        poly_flags.push_back(flags);
        poly_kind.push_back(kind);
        poly_surface.push_back(surface);
        poly_part.push_back(part);
        for (CornerMap& m : attrs.corner)
            m.corner.resize(poly_points.size(), no_value);
        for (ValueMap& m : attrs.polygon)
            m.resize(polygon_count());
        return static_cast<std::uint32_t>(polygon_count() - 1);
    }
    // Index of a surface name, added when new.
    std::uint32_t surface_index(const std::string& name);
    std::uint32_t part_index(const std::string& name);

    bool empty() const { return points.empty() && polygon_count() == 0; }
    // The bytes the arrays hold (for memory figures).
    std::size_t memory_bytes() const;
};

// A hidden element is never selected, whatever its FLAG_SELECTED bit says, and no
// command acts on it.
inline bool is_hidden(std::uint8_t flags) { return (flags & FLAG_HIDDEN) != 0; }
inline bool is_selected(std::uint8_t flags)
{
    return (flags & (FLAG_SELECTED | FLAG_HIDDEN)) == FLAG_SELECTED;
}

// True when the arrays agree in length, poly_start runs from 0 up to the index
// count without going down, and every point index is in range. Otherwise false
// with the first problem in *why (which may be null).
bool mesh_is_valid(const Mesh& mesh, std::string* why);

// Keeps the polygons p with keep[p] != 0, in their order; keep has one entry per
// polygon. Returns how many were removed. O(polygons + indices).
std::size_t compact_polygons(Mesh& mesh, const std::vector<std::uint8_t>& keep);

// The same, building the kept polygons in `into`'s polygon arrays (reusing
// their memory) and swapping them with the mesh's: `into` then holds the old
// polygon arrays. Its other arrays are not touched.
std::size_t compact_polygons_into(Mesh& mesh, const std::vector<std::uint8_t>& keep, Mesh& into);

// Keeps the points i with keep[i] != 0, in their order, and renumbers the
// polygons; no polygon may use a removed point. Returns how many were removed.
// O(points + indices).
std::size_t compact_points(Mesh& mesh, const std::vector<std::uint8_t>& keep);

// The layers of the scene. The commands act on the foreground layer.
struct Scene {
    static constexpr int max_layers = 32;
    std::vector<Mesh> layers = std::vector<Mesh>(1); // layer number i + 1 is layers[i]
    int foreground = 0;                              // index into layers
    // The background layers SETBLAYER named, bit i for layers[i]. No command
    // reads or changes them for it: they are a choice the host keeps.
    std::uint32_t background = 0;
    Mesh& current() { return layers[static_cast<std::size_t>(foreground)]; }
    const Mesh& current() const { return layers[static_cast<std::size_t>(foreground)]; }
};

} // namespace modhost
