// `--merge`: shard ledgers taken as one, with the files done twice, the
// shards short of their plan and the shards missing.
#include "batch/ledger.h"
#include "batch_fixture.h"

namespace {

using modhost::batch::header_json;
using modhost::batch::Ledger;
using modhost::batch::LedgerHeader;
using modhost::batch::LedgerLine;
using modhost::batch::line_json;
using modhost::batch::line_text;
using modhost::batch::merge_json;
using modhost::batch::merge_ledgers;
using modhost::batch::merge_text;
using modhost::batch::MergeResult;
using modhost::batch::parse_ledger;

struct Row {
    std::string input;
    std::string outcome;
    std::int64_t mtime_ns = 1;
};

// A shard's ledger as its batch writes it: a header, then its lines; a
// second header where it was resumed.
Ledger ledger(const std::string& path, const std::string& shard, std::uint64_t planned,
              const std::vector<Row>& rows, const std::vector<Row>& resumed = {})
{
    std::string text;
    auto add = [&](const std::vector<Row>& part) {
        text +=
            line_text(header_json(LedgerHeader{1, "m.p", "2027-01-02T12:00:00Z", shard, planned}));
        for (const Row& r : part) {
            LedgerLine l;
            l.input = r.input;
            l.outcome = r.outcome;
            l.mtime_ns = r.mtime_ns;
            l.exit_code = r.outcome == "done" ? 0 : 3;
            l.shard = shard;
            text += line_text(line_json(l));
        }
    };
    add(rows);
    if (!resumed.empty())
        add(resumed);
    Ledger l;
    std::string error;
    EXPECT_TRUE(parse_ledger(text, path, &l, &error)) << error;
    return l;
}

TEST(Merge, ShardsDoneExactlyOnceAreComplete)
{
    const MergeResult m = merge_ledgers({
        ledger("s1.jsonl", "1/3", 2, {{"a", "done"}, {"b", "done"}}),
        // Resumed after a node failed: b failed first, then was done.
        ledger("s2.jsonl", "2/3", 2, {{"c", "done"}, {"d", "timed out"}}, {{"d", "done"}}),
        ledger("s3.jsonl", "3/3", 1, {{"e", "done"}, {"in/loop", "skipped"}}),
    });
    EXPECT_EQ(m.outcomes, (std::map<std::string, std::uint64_t>{{"done", 5}, {"skipped", 1}}));
    EXPECT_TRUE(m.done_twice.empty());
    EXPECT_TRUE(m.short_shards.empty());
    EXPECT_TRUE(m.missing_shards.empty());
    EXPECT_TRUE(m.conflicts.empty());
    EXPECT_TRUE(m.complete());
    EXPECT_NE(merge_text(m).find("every file done exactly once"), std::string::npos)
        << merge_text(m);
    EXPECT_EQ(merge_json(m)["complete"], true);
}

TEST(Merge, AFileDoneTwiceAShortShardAMissingShardAndAFailureAreEachNamed)
{
    const MergeResult m = merge_ledgers({
        ledger("s1.jsonl", "1/4", 2, {{"a", "done"}, {"b", "done"}}),
        // b cleaned again by a rerun that did not resume; f was planned but never reached.
        ledger("s2.jsonl", "2/4", 3, {{"b", "done"}, {"c", "done"}}),
        ledger("s4.jsonl", "4/4", 1, {{"d", "bad input mesh"}}),
    });
    ASSERT_EQ(m.done_twice.size(), 1u);
    EXPECT_EQ(m.done_twice[0].input, "b");
    EXPECT_EQ(m.done_twice[0].ledgers, (std::vector<std::string>{"s1.jsonl", "s2.jsonl"}));
    EXPECT_EQ(m.missing_shards, (std::vector<std::string>{"3/4"}));
    ASSERT_EQ(m.short_shards.size(), 2u);
    EXPECT_EQ(m.short_shards[0].shard, "2/4");
    EXPECT_EQ(m.short_shards[0].done, 2u);
    EXPECT_EQ(m.short_shards[0].planned, 3u);
    EXPECT_EQ(m.short_shards[1].shard, "4/4");
    EXPECT_EQ(m.short_shards[1].done, 0u);
    EXPECT_EQ(m.outcomes,
              (std::map<std::string, std::uint64_t>{{"done", 3}, {"bad input mesh", 1}}));
    EXPECT_FALSE(m.complete());
    const std::string text = merge_text(m);
    for (const char* says : {"done twice: b (in s1.jsonl, s2.jsonl)", "shard 3/4: no ledger",
                             "shard 2/4: 2 of its 3 planned files done", "bad input mesh: 1"})
        EXPECT_NE(text.find(says), std::string::npos) << text << "\nlacks: " << says;
    const nlohmann::json j = merge_json(m);
    EXPECT_EQ(j["complete"], false);
    EXPECT_EQ(j["missing_shards"][0], "3/4");
    EXPECT_EQ(j["done_twice"][0]["input"], "b");
}

TEST(Merge, OnlyTheSameFileCleanedTwiceIsADouble)
{
    const struct {
        std::vector<Ledger> ledgers;
        std::size_t doubles;
    } cases[] = {
        // The file changed between the two: each cleaning was of another file.
        {{ledger("s1.jsonl", "1/1", 1, {{"a", "done", 1}}, {{"a", "done", 2}})}, 0},
        // One ledger given twice on the command line.
        {{ledger("s1.jsonl", "1/1", 1, {{"a", "done"}}),
          ledger("s1.jsonl", "1/1", 1, {{"a", "done"}})},
         0},
        // Twice in one ledger: a batch run again over it without --resume.
        {{ledger("s1.jsonl", "1/1", 1, {{"a", "done"}}, {{"a", "done"}})}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_ledgers(c.ledgers).done_twice.size(), c.doubles);
}

TEST(Merge, LedgersOfDifferentShardCountsOrWithoutAHeaderAreNotMerged)
{
    Ledger empty;
    empty.path = "empty.jsonl";
    const MergeResult m = merge_ledgers({
        ledger("a.jsonl", "1/2", 1, {{"a", "done"}}),
        ledger("b.jsonl", "2/3", 1, {{"b", "done"}}),
        empty,
    });
    ASSERT_EQ(m.conflicts.size(), 2u);
    EXPECT_NE(m.conflicts[0].find("b.jsonl is shard 2/3"), std::string::npos) << m.conflicts[0];
    EXPECT_NE(m.conflicts[1].find("empty.jsonl has no header line"), std::string::npos);
    EXPECT_EQ(m.missing_shards, (std::vector<std::string>{"2/2"}));
    EXPECT_FALSE(m.complete());
}

} // namespace
