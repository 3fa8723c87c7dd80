// The engine's mesh operations: free functions over one Mesh, one per source
// file, each returning how much it changed. The command table maps the host's
// commands onto them; tests and tools may call them directly.
//
// Common rules:
// - Those given a ChangeLog append to it what they changed, where (change_log.h).
// - Hidden elements are never selected, deselected, changed or removed.
// - `Targets` says which elements of the operation's kind it acts on: every
//   visible element, or only the selected ones (the command table chooses, see
//   README.md).
// - Results are deterministic: they depend on the mesh, never on hash-table
//   order or addresses. Elements keep their relative order; removed ones leave
//   no gap.
// - The operations that change geometry in place take `before_change`, called
//   once just before their first change and not at all when they change
//   nothing (the engine copies the scene for UNDO there, and only then). Those
//   that rebuild the polygon arrays take `rebuild_into` instead, called at the
//   same moment: it may give a Mesh whose polygon arrays the new ones are built
//   in (reusing their memory); they are then swapped with the mesh's, so that
//   Mesh ends up holding the old arrays, which is all UNDO needs of them.
// - Complexities are in P points, N polygons and I point indices (the sum of the
//   polygon sizes).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mesh.h"

namespace modhost {

enum class Targets { Visible, Selected };
enum class SelectAction { Set, Clear }; // Set selects the passing elements, Clear deselects them
enum class BoxTest { AllInside, AnyInside };
enum class CountTest { Less, Equal, Greater };
enum class ElementKind { Points, Polygons };
struct ChangeLog; // change_log.h: where each change happened, when the engine keeps one
using BeforeChange = std::function<void()>;
using RebuildInto = std::function<Mesh*()>; // null: build in fresh arrays or in place

// Whether an element is acted on under `targets`.
inline bool acts_on(std::uint8_t flags, Targets targets)
{
    return targets == Targets::Visible ? !is_hidden(flags) : is_selected(flags);
}

// ---- Selection (select_volume.cpp, select_count.cpp, select_connect.cpp,
// select_nonplanar.cpp, select_misc.cpp) --------------------------------------
// Each applies `action` to the visible elements that pass its test and returns
// how many changed state (an element already in the wanted state does not count).

// Points inside the box spanned by corners a and b, in either order, boundary
// included. A NaN corner makes a box that holds nothing, and a point with a
// NaN or infinite coordinate is inside no box. O(P).
// Logs the selected points outside the box as PointSelectedBeyondVolume.
std::size_t select_points_in_box(Mesh& mesh, Vec3 a, Vec3 b, SelectAction action,
                                 ChangeLog* log = nullptr);

// Polygons with every point (AllInside) or at least one point (AnyInside) in the
// box as above. A polygon without points is all inside and not any inside. O(P + I).
// Logs the selected polygons with a point outside the box as SelectedBeyondVolume.
std::size_t select_polygons_in_box(Mesh& mesh, Vec3 a, Vec3 b, BoxTest test, SelectAction action,
                                   ChangeLog* log = nullptr);

// Polygons whose number of points compares with `count` as `test` says. O(N).
std::size_t select_polygons_by_size(Mesh& mesh, CountTest test, long long count,
                                    SelectAction action);

// Points whose number of polygons (a polygon that repeats a point counts once)
// compares with `count` as `test` says. O(P + I).
std::size_t select_points_by_use(Mesh& mesh, CountTest test, long long count, SelectAction action);

// Elements connected, through shared points of polygons (hidden ones included),
// to an element that is selected now: the whole connected pieces that hold a
// selection. O(P + I) with a union-find.
std::size_t select_connected(Mesh& mesh, ElementKind kind, SelectAction action);

// Polygons whose surface name is `name` (exact, case-sensitive). O(N).
std::size_t select_polygons_by_surface(Mesh& mesh, const std::string& name, SelectAction action);

// Polygons of `kind` (FACE: PolyKind::Face; CURVE: PolyKind::Line, the open
// polylines that are this mesh's curves). O(N).
std::size_t select_polygons_by_kind(Mesh& mesh, PolyKind kind, SelectAction action);

// NONPLANAR without a limit: a face is non-planar when a point lies farther
// from its plane than the larger of
// - nonplanar_relative_tolerance times its bounding-box diagonal: 1e-4 is about
//   a square folded by 0.05 degrees along its diagonal, well below what a person
//   sees as bent (figures in README.md);
// - nonplanar_rounding_floor(m), m the largest absolute coordinate of its
//   corners: a multiple of how far storing a coordinate of that size as text
//   with 6 decimals (5e-7) or as a 32-bit float (2^-24 m) can move it, so that
//   the rounding of the common storages never makes a planar face bent.
constexpr double nonplanar_relative_tolerance = 1e-4;
constexpr double nonplanar_rounding_multiple = 8.0;
constexpr double nonplanar_rounding_floor(double magnitude)
{
    return nonplanar_rounding_multiple * (5e-7 + magnitude / 16777216.0);
}

// How far the points of polygon p lie from its plane at most: the plane through
// the points' centroid, normal to the Newell normal. When that normal vanishes
// (a polygon folded onto itself) the plane through its first point, the point
// farthest from it and the point farthest from the line of those two is used;
// collinear or coincident points give 0. A polygon with a non-finite
// coordinate gives NaN. O(size of p).
double polygon_nonplanarity(const Mesh& mesh, std::size_t p);

// The length of polygon p's bounding-box diagonal (infinity when a coordinate is
// not finite). O(size of p).
double polygon_extent(const Mesh& mesh, std::size_t p);

// The limit NONPLANAR without a limit applies to polygon p (above); NaN when a
// coordinate of it is not finite. O(size of p).
double nonplanar_default_limit(const Mesh& mesh, std::size_t p);

// Faces (PolyKind::Face) of more than three points whose nonplanarity exceeds
// `limit`, or without a limit nonplanar_default_limit. A face with a
// non-finite coordinate has no plane to be off and is never selected. O(P + I),
// on up to `threads` threads for a large mesh (the same selection for every
// count); `done` is told each piece of polygons tested, when set.
std::size_t select_nonplanar_polygons(Mesh& mesh, std::optional<double> limit, SelectAction action,
                                      unsigned threads = 1,
                                      const std::function<void(std::size_t)>& done = {});

// Inverts the selection of every visible element of `kind`. Returns their count.
std::size_t invert_selection(Mesh& mesh, ElementKind kind);

// Hides the selected (or, with hide_selected false, the unselected) visible
// elements of `kind` and deselects them. Returns how many it hid.
std::size_t hide_elements(Mesh& mesh, ElementKind kind, bool hide_selected);

struct UnhideResult {
    std::size_t points = 0, polygons = 0;
};
// Shows every hidden point and polygon; they stay unselected.
UnhideResult unhide_all(Mesh& mesh);

struct InvertHideResult {
    std::size_t hidden = 0, shown = 0;
};
// Swaps hidden and visible for every element of `kind`; newly hidden elements
// are deselected, newly shown ones come back unselected.
InvertHideResult invert_hidden(Mesh& mesh, ElementKind kind);

// ---- Removal (delete_selected.cpp, remove_polygons.cpp) -----------------------

struct DeleteResult {
    std::size_t points = 0, polygons = 0; // how many were removed
};
// Removes the targeted polygons; their points stay. O(N + I). The removal
// operations log each polygon as ShortPolygonDeleted (fewer than three points)
// or PolygonDeleted, and each point as PointDeleted.
DeleteResult delete_polygons(Mesh& mesh, Targets targets, const RebuildInto& rebuild_into = {},
                             ChangeLog* log = nullptr);
// Removes the targeted points and every polygon that uses one of them (a hidden
// polygon too: it cannot outlive its points). O(P + N + I).
DeleteResult delete_points(Mesh& mesh, Targets targets, const BeforeChange& before_change = {},
                           ChangeLog* log = nullptr);
// Removes every polygon that uses a targeted point; all points stay. O(P + N + I).
DeleteResult remove_polygons_of_points(Mesh& mesh, Targets targets,
                                       const RebuildInto& rebuild_into = {},
                                       ChangeLog* log = nullptr);

// ---- Point merging (merge_points.cpp) -----------------------------------------

struct MergeResult {
    std::size_t points_merged = 0;    // points removed by merging into another
    std::size_t polygons_changed = 0; // polygons kept and renumbered or shortened
    std::size_t corners_dropped = 0;  // repeated points removed from the polygons kept
    std::size_t polygons_removed = 0; // polygons left too short for their kind, removed
};

// The distance MERGEPOINTS uses when it is given none: 1e-6 times the bounding-box
// diagonal of the targeted points with finite coordinates (0 for fewer than two).
double merge_auto_distance(const Mesh& mesh, Targets targets);

// Merges targeted points. distance 0: points at exactly the same position,
// compared in double precision (-0.0 equals 0.0; a point with a NaN or infinite
// coordinate equals nothing), found with a hash of the coordinates in O(P).
// distance > 0: points within `distance` (Euclidean, inclusive) of each other,
// chained: the groups are the connected pieces of the "within distance"
// relation, so a-b and b-c within it merge a, b and c even when a and c are
// farther apart. Found with a hash grid of cell size
// `distance` that searches the 27 cells around each point: O(P) for spread-out
// points, O(P^2) when all fall into a few cells. Points with a non-finite
// coordinate never merge at any distance.
// Each group keeps its lowest-numbered point, placed at the group's smallest
// position in (x, y, z) order and selected when any member was, so the result
// does not depend on the order of the points. Polygons are renumbered, and every
// polygon then loses its repeated points, whether the repeat came from merging
// or was there before: a face its consecutive ones, the pair of its last and
// first point included; a line its consecutive ones (a closed line stays
// closed); a point set every repeat, keeping the first of each point.
// A face left with fewer than three distinct points, or a line with one, is
// removed with its corner and polygon values (hidden or not), unless it had no
// more corners than that and keeps them apart: a one- or two-point polygon as
// the file gave it stays. Non-adjacent repeats stay (a b c a d keeps its five
// corners). Point sets are never removed.
// rebuild_into's Mesh receives the old points, point flags, poly_start and
// poly_points arrays (the ones merging changes), and when polygons were removed
// their old flags, kinds, surfaces and parts too. Logs each group as
// PointsMerged and each polygon removed, with its points before the merge, as
// FellBelowThree. Up to `threads` threads find the groups of a large mesh; the
// result is the same for every count.
MergeResult merge_points(Mesh& mesh, Targets targets, double distance,
                         const RebuildInto& rebuild_into = {}, ChangeLog* log = nullptr,
                         unsigned threads = 1);

// ---- Duplicate polygons (unify_polygons.cpp) ------------------------------------

// Of targeted polygons that use the same points in the same cyclic order, in
// either direction, only the first (lowest-numbered) is kept; kind, surface and
// flags play no part. Returns how many were removed. Hashes each polygon's
// canonical rotation: O(N + I) expected. Logs each as DuplicateRemoved.
std::size_t unify_polygons(Mesh& mesh, Targets targets, const RebuildInto& rebuild_into = {},
                           ChangeLog* log = nullptr);

// ---- Triangulation (triangulate.cpp) -------------------------------------------

// Work space for ear_clip, reused from polygon to polygon.
struct EarClipScratch {
    std::vector<double> u, v, cross;
    std::vector<std::uint32_t> prev, next, key, slot, order, sorted_key, jump;
    std::vector<std::uint8_t> ear;
};

// Splits the polygon with corners c[0..n) (n >= 3) into exactly n - 2 triangles,
// appended to `out` as corner positions 0..n-1, three per triangle, each in the
// polygon's own winding. The corners are projected onto the plane normal to the
// Newell normal and ear-clipped; a corner is an ear when it is strictly convex
// and no corner that is not strictly convex lies in or on its triangle (in a
// simple polygon that is no corner at all), found through an index of those
// corners in Morton order, searched as a quadtree. After each cut the search
// goes on two corners further. When no ear is left (self-intersecting, folded, collinear or
// coincident corners), the most convex corner is cut off instead, so the work
// always ends with n - 2 triangles. Corners with a non-finite coordinate lie
// inside nothing and are never ears. Quads have their own unrolled path with
// the same rule. About O(n log n) for simple polygons; more for faces of long
// thin spikes (about n^1.6) and O(n^2) at worst, for polygons that have no
// ears left to find.
void ear_clip(const Vec3* corners, std::size_t n, std::vector<std::uint32_t>& out,
              EarClipScratch& scratch);

struct TriangulateResult {
    std::size_t polygons = 0;  // polygons split
    std::size_t triangles = 0; // triangles made from them
};
// Replaces each targeted face of more than three points by its n - 2 triangles,
// in its place and order, over its own points, with its surface, part and
// flags. A face that passes through a point more than once is cut there into
// its loops first, each loop of three or more corners ear-clipped on its own,
// so that no triangle holds a point twice (a loop of two gives none, and a
// face without a loop of three stays whole). Lines and point sets stay as they
// are, and so do faces with a NaN or infinite coordinate (they have no plane
// to be split in). O(N + I + sum of n log n).
// Logs each face as FaceSplit and each of its triangles as TriangleMade. Throws
// std::length_error, changing nothing, when the result would need more than
// 2^32 point indices.
TriangulateResult triangulate_polygons(Mesh& mesh, Targets targets,
                                       const RebuildInto& rebuild_into = {},
                                       ChangeLog* log = nullptr);

// ---- Orientation (flip.cpp) -----------------------------------------------------

// Reverses the winding of each targeted polygon, keeping its first point first:
// [p0 p1 ... pn-1] becomes [p0 pn-1 ... p1]. Returns how many changed (those of
// more than two points). O(N + I).
std::size_t flip_polygons(Mesh& mesh, Targets targets, const BeforeChange& before_change = {});

// ---- The points a point command acts on (acted_points.cpp) ----------------------

// Which points a point command moves: the targeted points (point mode), or the
// points of the selected polygons (polygon mode with a polygon selection).
// Hidden points are never among them.
enum class PointSource { Points, SelectedPolygonPoints };
struct PointChoice {
    PointSource source = PointSource::Points;
    Targets targets = Targets::Visible; // of the points, for PointSource::Points
};
// The chosen points' numbers, ascending, each once. O(P) or O(P + I).
std::vector<std::uint32_t> acted_points(const Mesh& mesh, PointChoice choice);

// ---- Point transforms (transform_points.cpp, smooth_points.cpp) -----------------

enum class Axis { X, Y, Z };
double axis_value(Vec3 v, Axis a);

// The box around the finite ones of the given points; lo > hi when there is none.
struct Bounds {
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    bool empty() const { return lo.x > hi.x; }
};
Bounds point_bounds(const Mesh& mesh, const std::vector<std::uint32_t>& which);

// A point transform: the new place of a point from its number and place.
using PointFunction = std::function<Vec3(std::uint32_t index, Vec3 position)>;

// The one pattern every point transform follows: the new places of the points
// `which` are all worked out from the old ones first (so a transform may read
// any point of the mesh as it was), then written, calling before_change once
// before the first change and not at all when no point moves. Returns how many
// points moved (a place that keeps its bits does not count). O(size of which).
std::size_t transform_points(Mesh& mesh, const std::vector<std::uint32_t>& which,
                             const PointFunction& f, const BeforeChange& before_change = {});

// The transforms, as README.md describes them. Angles are in degrees; a
// quarter turn is exact (sine and cosine 0 and +-1). `bounds` is the box of the
// points acted on.
PointFunction move_function(Vec3 offset);
PointFunction shear_function(Vec3 offset, const Bounds& bounds);
PointFunction magnet_function(Vec3 offset, const Bounds& bounds);
PointFunction rotate_function(double degrees, Axis axis, Vec3 center);
PointFunction twist_function(double degrees, Axis axis, Vec3 center, const Bounds& bounds);
PointFunction vortex_function(double degrees, Axis axis, Vec3 center, double radius);
PointFunction scale_function(Vec3 factor, Vec3 center);
PointFunction taper_function(Vec3 factor, Vec3 center, const Bounds& bounds);
PointFunction pole_function(Vec3 factor, Vec3 center, double radius);
PointFunction bend_function(double degrees, double direction_degrees, Vec3 center,
                            const Bounds& bounds);
enum class JitterKind { Uniform, Gaussian };
PointFunction jitter_function(Vec3 radius, JitterKind kind, const Vec3* center);
PointFunction quantize_function(Vec3 step);
// The largest distance of the finite ones of the points from `center` (VORTEX:
// from the axis through it).
double largest_distance(const Mesh& mesh, const std::vector<std::uint32_t>& which, Vec3 center);
double largest_axis_distance(const Mesh& mesh, const std::vector<std::uint32_t>& which, Axis axis,
                             Vec3 center);

// SMOOTH: `iterations` passes, each moving every point of `which` by
// `strength` of the way to the mean of its neighbours (the points next to it
// in a face's loop or along a line, hidden ones included, each once) as they
// were before the pass. A point without neighbours stays. Returns how many
// points moved. O(iterations * (size of which + I)).
std::size_t smooth_points(Mesh& mesh, const std::vector<std::uint32_t>& which, int iterations,
                          double strength, const BeforeChange& before_change = {});

// ---- Welding (weld_points.cpp) ----------------------------------------------------

// Merges the points `which` into their lowest-numbered one, placed at that
// point's position (WeldPlace::First) or at their mean (WeldPlace::Mean); the
// polygons are renumbered and shortened as merge_points does, with the same
// rebuild_into and log. Nothing changes for fewer than two points.
enum class WeldPlace { First, Mean };
MergeResult weld_points(Mesh& mesh, const std::vector<std::uint32_t>& which, WeldPlace place,
                        const RebuildInto& rebuild_into = {}, ChangeLog* log = nullptr);

// The merge of merge_points for groups already found: rep[i] is the point i
// merges into (rep[i] <= i, rep[rep[i]] == rep[i]). With `place`, every group
// of more than one point is put there instead of at its smallest position.
MergeResult merge_point_groups(Mesh& mesh, const std::vector<std::uint32_t>& rep,
                               const RebuildInto& rebuild_into, ChangeLog* log,
                               const Vec3* place = nullptr);

// ---- The clipboard (clipboard.cpp) ------------------------------------------------

// COPY: the elements acted on as a mesh of their own. Polygon kind: the
// targeted polygons and every point they use; point kind: the targeted points
// and the visible polygons of at least one point whose points are all
// targeted. Points and polygons keep their order, their selection (never
// their hiding), surfaces, parts and the values of every map (a corner map's
// table only the rows the copied corners use). O(P + N + I).
Mesh copy_elements(const Mesh& mesh, ElementKind kind, Targets targets);

struct PasteResult {
    std::size_t points = 0, polygons = 0; // how many were added
};
// PASTE: appends `clip`'s points and polygons after the mesh's own, surfaces
// and parts by name. A map of the mesh takes the pasted elements' values from
// the clipboard's map of the same name and layout, zeros (no value for a
// corner map) when the clipboard has none; a map only the clipboard has is
// added, with zeros (no values) for the mesh's own elements. before_change is
// called once when there is anything to paste. O(P + N + I of both).
PasteResult paste_elements(Mesh& mesh, const Mesh& clip, const BeforeChange& before_change = {});

// ---- Parts (change_part.cpp) -------------------------------------------------------

// CHANGEPART: puts the targeted polygons in the part `name` ("" is no part),
// adding it to the part table when new. Returns how many changed part. O(N).
std::size_t change_part(Mesh& mesh, Targets targets, const std::string& name,
                        const BeforeChange& before_change = {});

// ---- Polygon edits (polygons_edit.cpp) --------------------------------------------
// Each works on faces (PolyKind::Face) of three or more corners; lines, point
// sets and hidden polygons stay as they are. Corner values go with their
// corners, a polygon's values with each polygon made from it.

// ALIGNPOLS: in each piece of targeted faces joined by shared edges, flips
// the faces whose winding disagrees with the piece's lowest-numbered face
// (as FLIP does, the first corner staying first), found breadth first from
// it. Returns how many were flipped. O(N + I log I).
std::size_t align_polygons(Mesh& mesh, Targets targets, const BeforeChange& before_change = {});

struct MergePolsResult {
    std::size_t polygons = 0; // the polygons others joined
    std::size_t merged = 0;   // the polygons that joined one and went
};
// MERGEPOLS: in polygon order, a targeted face takes in, one at a time, each
// later targeted neighbour (one that has not joined another) across an edge
// that only the two use, in opposite directions, as long as the neighbour
// brings no point the face has already: the neighbour's other corners go in
// between the edge's two. The face keeps its place, flags, surface, part and
// values; the ones it took in go. A face through a point twice takes no part.
// O(N + I log I + the merged faces' sizes squared).
MergePolsResult merge_polygons(Mesh& mesh, Targets targets, const BeforeChange& before_change = {});

// SPLITPOLS with points: each visible face of four or more corners with
// exactly two corners on targeted points, not next to each other and not on
// one point, is cut in two along the line between them. With polygons: each
// targeted face of four or more corners is cut between its first corner and
// corner n / 2 (rounded down). Cut between corners i < j, the corners k <= i
// and k >= j take the face's place and the run from i to j follows it.
// Returns how many faces were cut. O(P + N + I).
std::size_t split_polygons(Mesh& mesh, ElementKind kind, Targets targets,
                           const BeforeChange& before_change = {});

// ---- Subdivision (subdivide.cpp) ---------------------------------------------------

struct SubdivideResult {
    std::size_t polygons = 0; // faces subdivided
    std::size_t made = 0;     // the faces made from them
    std::size_t points = 0;   // points added
};
// SUBDIVIDE's faceted form: each targeted visible face of three or more
// corners with finite coordinates is cut on its own plane, without moving a
// point: a triangle into four triangles over its corners and the midpoints of
// its edges, a face of n > 3 corners into n quads over a corner, the
// midpoints of its two edges and the mean of its corners. Faces subdivided
// together share the midpoints of their shared edges. The new points follow
// the mesh's, unselected; the pieces take their face's place, flags, surface,
// part and polygon values. A new point's per-point values, and a new
// corner's corner values, are the means of the ones it lies between (an
// integer type rounded to the nearest, a varying list the first one's; a
// corner without a value where one of them has none). O(P + N + I).
SubdivideResult subdivide_faceted(Mesh& mesh, Targets targets,
                                  const BeforeChange& before_change = {});

} // namespace modhost
