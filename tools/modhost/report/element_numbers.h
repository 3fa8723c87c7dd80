// The numbers of the logged elements in the input mesh and in the output mesh.
// Each command logs elements by the numbers it saw; replaying the log's
// removals, merges and splits step by step carries those numbers back to the
// input and on to the output, so the report can name a change by the numbers
// a user finds in the files, and draw the output without the triangles made.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/change_log.h"

namespace modhost::report {

// Whether an element is a point (rather than a polygon) element.
bool is_point_kind(ChangeKind kind);

struct ElementNumbers {
    // Per element: its number in the input and in the output, ChangeLog::none
    // where it has none (made during the run; removed) or where it cannot be
    // told (a step put whole meshes back, as UNDO does).
    std::vector<std::uint32_t> input, output;
    // Per element: its `related` element's number in the input (a duplicate's
    // kept polygon, a triangle's face), or none.
    std::vector<std::uint32_t> related_input;
    // Per logged point (ChangeLog::point_index): its number in the output, or
    // none when it is gone. Left none for the points of polygon elements that
    // are in the output, whose points the output itself gives.
    std::vector<std::uint32_t> points_output;
    // Per logged point, for the same points: its number in the input, or none
    // (made during the run; a step put whole meshes back).
    std::vector<std::uint32_t> points_input;
};

// O(E * S * log E) for E elements over S steps.
ElementNumbers number_elements(const ChangeLog& log);

} // namespace modhost::report
