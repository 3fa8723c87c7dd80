// `modhost batch --report DIR`: beside each file's own report page (run's,
// report/report.h) under DIR, index.html lists every file of the batch with
// its outcome and a link to its page. The page is self-contained (no script,
// its style inlined) and every text from a file or a module is escaped.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ledger.h"

namespace modhost::batch {

inline constexpr char index_page_name[] = "index.html";

// Where a file's report page goes, relative to DIR: its key and ".html"
// ("meshes/a.obj" gives "meshes/a.obj.html"), so pages of a.obj and a.ply
// stay apart and the folders mirror the output's.
std::string report_page_name(const std::string& key);

struct IndexEntry {
    LedgerLine line;
    std::string page; // relative to DIR (report_page_name); empty: the file has none
};

// The index page for the entries, in their order, with the batch's module
// and ledger named at its top.
void write_index_page(std::ostream& out, const std::vector<IndexEntry>& entries,
                      const std::string& module, const std::string& ledger);

} // namespace modhost::batch
