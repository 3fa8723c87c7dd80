// The summary a batch ends with.
#include "totals.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace modhost::batch {

BatchTotals batch_totals(const std::vector<LedgerLine>& lines, std::uint64_t resumed_done,
                         std::uint64_t kept_failed, const std::string& ledger, std::size_t slowest)
{
    BatchTotals t;
    t.resumed_done = resumed_done;
    t.kept_failed = kept_failed;
    // Failures left from earlier runs have no line here, so the count starts from them and the
    // loop adds this run's.
    t.failed = kept_failed;
    t.ledger = ledger;
    // Pointers into `lines`, which stays unchanged throughout; only the few slowest inputs are
    // copied out at the end.
    std::vector<const LedgerLine*> timed;
    for (const LedgerLine& l : lines) {
        ++t.outcomes[l.outcome];
        if (l.outcome == outcome_done) {
            // A done line lacking either count still adds to the outcomes but not to the removals.
            // Each count is made signed before subtracting, so 100 points before and 120 after
            // give -20 rather than a huge unsigned number.
            if (l.before && l.after) {
                t.points_removed += std::int64_t(l.before->points) - std::int64_t(l.after->points);
                t.polygons_removed +=
                    std::int64_t(l.before->polygons) - std::int64_t(l.after->polygons);
            }
        } else if (l.outcome != outcome_skipped) {
            ++t.failed;
        }
        // Skipped files are left out of the ranking, while failed ones compete in it by their
        // time.
        if (l.outcome != outcome_skipped)
            timed.push_back(&l);
    }
    // Clamped because partial_sort's middle must not lie past the end when there are fewer lines
    // than `slowest`.
    const std::size_t n = std::min(slowest, timed.size());
    // Slowest first; equal times by input, so the list does not depend on
    // the order the workers finished in.
    std::partial_sort(timed.begin(), timed.begin() + std::ptrdiff_t(n), timed.end(),
                      [](const LedgerLine* a, const LedgerLine* b) {
                          return a->seconds != b->seconds ? a->seconds > b->seconds
                                                          : a->input < b->input;
                      });
    for (std::size_t i = 0; i < n; ++i)
        t.slowest.push_back(BatchTotals::Slow{timed[i]->input, timed[i]->seconds});
    return t;
}

std::string totals_text(const BatchTotals& t)
{
    std::ostringstream out;
    // t.failed is not added, since its files are already in kept_failed or the outcomes. With 3
    // done, 1 failed, 2 resumed and 1 kept, the total is 7.
    std::uint64_t files = t.resumed_done + t.kept_failed;
    for (const auto& [outcome, n] : t.outcomes)
        files += n;
    out << files << (files == 1 ? " file" : " files") << ": ";
    // Empty until a first part is written, so whichever part comes first has no comma before it,
    // even when this run has no outcomes.
    const char* sep = "";
    for (const auto& [outcome, n] : t.outcomes) {
        out << sep << n << " " << outcome;
        sep = ", ";
    }
    if (t.resumed_done) {
        out << sep << t.resumed_done << " done before (resumed)";
        sep = ", ";
    }
    if (t.kept_failed)
        out << sep << t.kept_failed << " failed before (not retried without --retry-failed)";
    out << "\n";
    // The sign picks the word, so -12 polygons reads "12 polygons added" and zero reads "0
    // polygons removed".
    auto change = [](std::int64_t n, const char* what) {
        return n >= 0 ? std::to_string(n) + " " + what + " removed"
                      : std::to_string(-n) + " " + what + " added";
    };
    out << change(t.points_removed, "points") << ", " << change(t.polygons_removed, "polygons")
        << "\n";
    if (!t.slowest.empty()) {
        out << "slowest:\n";
        for (const BatchTotals::Slow& s : t.slowest) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%9.3f s", s.seconds);
            out << "  " << seconds << "  " << s.input << "\n";
        }
    }
    if (t.failed)
        out << t.failed << (t.failed == 1 ? " file" : " files") << " failed; ";
    out << "ledger: " << t.ledger << "\n";
    return out.str();
}

nlohmann::json totals_json(const BatchTotals& t)
{
    // Made an array explicitly so that an empty list prints as [] and not null. The removed counts
    // below keep their sign, unlike in the text.
    nlohmann::json slowest = nlohmann::json::array();
    for (const BatchTotals::Slow& s : t.slowest)
        slowest.push_back({{"input", s.input}, {"seconds", s.seconds}});
    return {{"outcomes", t.outcomes},
            {"resumed_done", t.resumed_done},
            {"kept_failed", t.kept_failed},
            {"failed", t.failed},
            {"points_removed", t.points_removed},
            {"polygons_removed", t.polygons_removed},
            {"slowest", slowest},
            {"ledger", t.ledger}};
}

} // namespace modhost::batch
