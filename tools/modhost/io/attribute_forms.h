// What the writers share about values: folding corner values that stand for
// per-point values back into points, the common OBJ <-> PLY names, and the
// notes about what a format cannot hold.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/mesh.h"

namespace modhost::io_detail {

// One line per kind of value a writer could not carry ("... not carried"),
// each once, in the order first met.
struct Notes {
    std::vector<std::string> lines;
    void add(const std::string& line);

  private:
    // As many as a file's elements or properties: found by hash, not by a
    // search of the lines, so that many take linear time.
    std::unordered_set<std::string> seen_;
};

// A fingerprint of each STL facet's corners as read (their order and every
// bit of their coordinates), so that the STL writer can tell the facets a
// command moved or made, whose stored normal no longer holds, from the rest.
inline constexpr const char* stl_corners_map = "stl:corners";
// 1 for each face of an OFF file given without the colour its other faces
// have (its colour is zeros), so that the OFF writer writes it bare again.
inline constexpr const char* off_uncoloured_map = "off:uncoloured";

// Maps a reader keeps for its own format's writer alone: every writer passes
// over them, carrying nothing and naming nothing, and the format's own writer
// finds them by name. The list of them is this one.
inline bool format_private(const ValueMap& m)
{
    return m.name == stl_corners_map || m.name == off_uncoloured_map;
}

// True when the mesh has corner maps made from per-point maps (MERGEPOINTS
// over a seam).
bool has_point_corner_values(const Mesh& mesh);

// A copy of the mesh with those corner maps folded back into their per-point
// maps: every point whose corners carry different values becomes one point
// per distinct combination, in the order of the points and then of their
// first corner; a point no corner uses stays with its own values.
Mesh fold_point_corner_values(const Mesh& mesh);

// The same for any corner maps, each component becoming the per-point map
// `names[c]` of `type` (OBJ's `vt` and `vn` written to PLY). Every corner must
// have a value in each map.
struct CornerToPoints {
    const CornerMap* map;
    std::vector<std::string> names;
    ValueType type;
};
Mesh split_points_by_corners(const Mesh& mesh, const std::vector<CornerToPoints>& maps);

// The corner maps a PLY writer turns into per-point maps: OBJ's texture
// coordinates (vt) and normals (vn), where every corner has one.
std::vector<const CornerMap*> ply_point_maps_of_corners(const Mesh& mesh);

// How many points a writer writes for the mesh: its points, each split as
// fold_point_corner_values splits it, and with per_point_only (PLY) also as
// split_points_by_corners splits it by ply_point_maps_of_corners. Splitting by
// one set of maps and then by another gives a point per distinct combination
// of both, so one count over all the maps is the count of both splits.
std::size_t written_point_count(const Mesh& mesh, bool per_point_only);

// The per-point maps of PLY's common names, when all are present: normals
// (nx, ny, nz), texture coordinates (u v, s t, texture_u texture_v, texture_s
// texture_t) and colours (red, green, blue); empty otherwise.
std::vector<const ValueMap*> point_maps_named(const Mesh& mesh,
                                              const std::vector<std::vector<const char*>>& names);

} // namespace modhost::io_detail
