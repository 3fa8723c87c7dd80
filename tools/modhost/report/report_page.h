// The page around the run's data: three.js, the page's script and its style,
// put together at build time from web/ (build_page.mjs).
#pragma once

namespace modhost::report {

extern const char report_page_head[]; // up to the run's data
extern const char report_page_tail[]; // after it

} // namespace modhost::report
