// The end of a batch: its totals by outcome, the points and polygons the
// clean-up removed, the slowest files and where the ledger is, as the short
// text printed after the last file and as the object --json prints.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ledger.h"

namespace modhost::batch {

struct BatchTotals {
    std::map<std::string, std::uint64_t> outcomes; // lines per outcome
    // Files --resume found done before (no line of theirs in this run) and
    // failed ones it left as they were (no --retry-failed).
    std::uint64_t resumed_done = 0;
    std::uint64_t kept_failed = 0;
    // Before minus after over the files done: negative where a command adds
    // (TRIPLE's triangles).
    std::int64_t points_removed = 0;
    std::int64_t polygons_removed = 0;
    struct Slow {
        std::string input;
        double seconds = 0;
    };
    std::vector<Slow> slowest; // the slowest lines, slowest first
    std::uint64_t failed = 0;  // lines neither "done" nor "skipped", and kept_failed
    std::string ledger;        // the ledger's path
};

// The totals of one batch's lines (those it wrote, not the earlier ones of a
// resumed ledger), with what resume_action decided for the rest.
BatchTotals batch_totals(const std::vector<LedgerLine>& lines, std::uint64_t resumed_done,
                         std::uint64_t kept_failed, const std::string& ledger,
                         std::size_t slowest = 5);

std::string totals_text(const BatchTotals& totals);
nlohmann::json totals_json(const BatchTotals& totals);

} // namespace modhost::batch
