// `modhost run --report FILE.html`: one self-contained page that shows the mesh
// after the run and before it, with every logged change drawn where it
// happened, and the run's summary. The page is three.js and the page's script,
// inlined at build time (web/), followed by the run's data: a JSON record and
// the geometry as base64 of little-endian typed arrays. README.md beside this
// file describes the page and its data.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <ostream>

#include "engine/change_log.h"
#include "engine/mesh.h"

namespace modhost::report {

struct ReportInput {
    const Scene* after = nullptr; // the scene after the run
    const ChangeLog* log = nullptr;
    // Above this many polygons the unchanged part of the mesh is drawn without
    // its edges and picked by changed elements only; the page says so.
    std::size_t full_detail_polygons = 2'000'000;
};

// The page in two parts, which may be written by different processes one
// after the other: first the page's own code and the geometry (write_page_start,
// which ends with page_start_end), then the run's summary, as `modhost run
// --json` prints it, and the rest of the page (write_page_end). The before
// view is the output with the logged changes undone: the triangles made taken
// out, the faces they came from and everything removed put back.
inline constexpr char page_start_end[] = "<!-- modhost report: the summary follows -->\n";
void write_page_start(std::ostream& out, const ReportInput& input);
void write_page_end(std::ostream& out, const nlohmann::json& summary);
// Both at once.
void write_page(std::ostream& out, const ReportInput& input, const nlohmann::json& summary);

} // namespace modhost::report
