// Where the commands changed the mesh: an optional record the engine's commands
// append to (Engine::set_change_log), so that a report can draw each change
// where it happened. Without a log the commands pay one null test each.
//
// A plain record of flat arrays and strings, so that it can be copied, moved
// and sent between processes as it is. Every element keeps its points'
// coordinates as they were when it was logged: the report draws it without
// having to know the mesh of that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh.h"

namespace modhost {

enum class ChangeKind : std::uint8_t {
    ShortPolygonDeleted,       // a polygon of fewer than three points removed
    PolygonDeleted,            // any other polygon removed (DELETE, REMOVEPOLS)
    PointDeleted,              // a point removed (point-mode DELETE)
    PointsMerged,              // a group of points merged; its first point is the one kept
    DuplicateRemoved,          // a polygon removed as a repeat; `related` is the one kept
    NonPlanarFace,             // a face the NONPLANAR test selected
    FaceSplit,                 // a face TRIPLE replaced by triangles
    TriangleMade,              // a triangle TRIPLE made; `related` is its face's index
    SelectedBeyondVolume,      // a polygon a volume selection left selected, though it reaches
                               // beyond the box
    PointSelectedBeyondVolume, // a point a volume selection left selected outside the box
    FellBelowThree,            // a polygon MERGEPOINTS left too short (a face with fewer than
                               // three distinct points, a line with one), removed; its points
                               // as they were before the merge
};
constexpr int change_kind_count = 11;
const char* change_kind_name(ChangeKind kind); // "short polygon deleted", ...

// One host command that succeeded, in the order they ran.
struct ChangeStep {
    std::string command;     // its name ("DELETE")
    std::string report;      // what it did, as the run summary says it
    std::uint64_t count = 0; // its result value
    double seconds = 0;
    int layer = 0; // the foreground layer it worked on (index)
    // NEW, LOAD, UNDO and REDO put back or replace whole meshes: element
    // numbers of the steps before it no longer follow from the log.
    bool replaced_scene = false;
};

struct ChangeLog {
    static constexpr std::uint32_t none = 0xffffffffu;

    // The first records_kept commands that succeeded (engine.h), with what
    // they changed; the ones after are counted only, so that neither the log
    // nor the page grows with what a module does.
    std::vector<ChangeStep> steps;
    std::uint64_t steps_not_logged = 0;

    // The elements, one entry per element in each of these arrays.
    std::vector<ChangeKind> kind;
    std::vector<std::uint32_t> step;    // index into steps (the command that logged it)
    std::vector<std::uint32_t> index;   // the polygon or point number as that command saw it
                                        // before its change (TriangleMade: after it)
    std::vector<std::uint32_t> related; // see ChangeKind; none otherwise
    // Element e's points: point_index and position [start[e], start[e + 1]).
    std::vector<std::uint32_t> start{0};
    std::vector<std::uint32_t> point_index;
    std::vector<Vec3> position;

    std::size_t size() const { return kind.size(); }
    void clear() { *this = ChangeLog{}; }

    // Appends polygon p of `mesh` as it is now.
    void add_polygon(ChangeKind k, const Mesh& mesh, std::size_t p, std::uint32_t rel = none);
    // Appends point i of `mesh` as it is now.
    void add_point(ChangeKind k, const Mesh& mesh, std::size_t i);
    // Appends one element over the points pts[0..n) of `mesh`.
    void add(ChangeKind k, std::uint32_t idx, std::uint32_t rel, const Mesh& mesh,
             const std::uint32_t* pts, std::size_t n);
    // Appends each polygon p with keep[p] == 0 as ShortPolygonDeleted or PolygonDeleted.
    void add_removed_polygons(const Mesh& mesh, const std::vector<std::uint8_t>& keep);
    // Appends one PointsMerged element per group of `rep` (rep[i] is the point
    // i merges into, rep[i] <= i; rep[i] == i for a point that stays).
    void add_merge_groups(const Mesh& mesh, const std::vector<std::uint32_t>& rep);
    // Room for `elements` more elements over `points` more points, in one step:
    // a command that knows what it will log asks first, so that the arrays are
    // not copied again and again as they double (at a million polygons those
    // fresh copies cost more than the logging).
    void reserve_more(std::size_t elements, std::size_t points);
    // Drops the elements logged after the first `elements` (a command that failed).
    void truncate(std::size_t elements);
};

} // namespace modhost
