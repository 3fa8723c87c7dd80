// The summary at the end of a batch, as text and as --json's object.
#include "batch/totals.h"
#include "batch_fixture.h"

namespace {

using modhost::batch::batch_totals;
using modhost::batch::BatchTotals;
using modhost::batch::Counts;
using modhost::batch::LedgerLine;
using modhost::batch::totals_json;
using modhost::batch::totals_text;

// Both counts are optional: a line that lacks one, such as that of a file that timed out, has no
// difference to add to the totals.
LedgerLine line(std::string input, std::string outcome, double seconds,
                std::optional<Counts> before = {}, std::optional<Counts> after = {})
{
    LedgerLine l;
    l.input = std::move(input);
    l.outcome = std::move(outcome);
    l.seconds = seconds;
    l.before = before;
    l.after = after;
    return l;
}

TEST(Totals, OutcomesRemovedCountsAndTheSlowestFiles)
{
    // Points: 100 - 90 = 10 from a.obj and 0 from b.obj and e.obj. Polygons: 50 - 40 = 10, then 5
    // - 9 = -4, then 0. c.obj has counts from before but none from after, so it adds nothing.
    const std::vector<LedgerLine> lines = {
        line("a.obj", "done", 0.5, Counts{100, 50}, Counts{90, 40}),
        // TRIPLE adds polygons.
        line("b.obj", "done", 2.0, Counts{10, 5}, Counts{10, 9}),
        line("c.obj", "timed out", 9.0, Counts{10, 5}),
        line("d.obj", "bad input mesh", 0.0),
        line("in/loop", "skipped", 0.0),
        line("e.obj", "done", 2.0, Counts{7, 7}, Counts{7, 7}),
    };
    // The 4 and the 1 are files an earlier run settled, done and failed, which have no line here.
    // The last argument caps the list of slowest files.
    const BatchTotals t = batch_totals(lines, 4, 1, "out/modhost-batch.jsonl", 3);
    EXPECT_EQ(t.outcomes,
              (std::map<std::string, std::uint64_t>{
                  {"done", 3}, {"timed out", 1}, {"bad input mesh", 1}, {"skipped", 1}}));
    EXPECT_EQ(t.points_removed, 10);
    EXPECT_EQ(t.polygons_removed, 6) << "10 removed from a.obj less 4 added to b.obj";
    // Timed out and bad input mesh count as failures; skipped does not.
    EXPECT_EQ(t.failed, 3u) << "two lines and one not retried";
    ASSERT_EQ(t.slowest.size(), 3u);
    EXPECT_EQ(t.slowest[0].input, "c.obj");
    EXPECT_EQ(t.slowest[1].input, "b.obj") << "equal times by input";
    EXPECT_EQ(t.slowest[2].input, "e.obj");

    const std::string text = totals_text(t);
    // 6 lines, 4 done before and 1 failed before make the 11 files. The outcomes are listed in
    // alphabetical order.
    for (const char* says :
         {"11 files: 1 bad input mesh, 3 done, 1 skipped, 1 timed out, 4 done before (resumed), "
          "1 failed before (not retried without --retry-failed)",
          "10 points removed, 6 polygons removed", "slowest:", "9.000 s  c.obj",
          "3 files failed; ledger: out/modhost-batch.jsonl"})
        EXPECT_NE(text.find(says), std::string::npos) << text << "\nlacks: " << says;

    const nlohmann::json j = totals_json(t);
    EXPECT_EQ(j["outcomes"]["done"], 3);
    EXPECT_EQ(j["resumed_done"], 4);
    EXPECT_EQ(j["kept_failed"], 1);
    EXPECT_EQ(j["failed"], 3);
    EXPECT_EQ(j["polygons_removed"], 6);
    EXPECT_EQ(j["slowest"][0]["input"], "c.obj");
    EXPECT_EQ(j["ledger"], "out/modhost-batch.jsonl");
}

TEST(Totals, ABatchThatAddsSaysSoAndOneWithNoFailureSaysNone)
{
    // The counts grow from 4 to 6 and from 2 to 4, so the text must give 2 as added and not -2 as
    // removed.
    const BatchTotals t =
        batch_totals({line("a.obj", "done", 0.1, Counts{4, 2}, Counts{6, 4})}, 0, 0, "l.jsonl");
    const std::string text = totals_text(t);
    EXPECT_NE(text.find("1 file: 1 done\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2 points added, 2 polygons added"), std::string::npos) << text;
    // The word must be absent from the whole text, so the parts about earlier failures and the
    // closing count have to be left out when they are zero.
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    EXPECT_EQ(t.failed, 0u);
}

} // namespace
