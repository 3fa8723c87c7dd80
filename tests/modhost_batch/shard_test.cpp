// Shards: K/N as given or from a job array's environment, and the cut by the
// stable hash of each output's key.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "batch/plan.h"
#include "batch_fixture.h"
#include "host/exit_codes.h"

namespace modhost::batch {
// "3/4" in a failure's message.
inline void PrintTo(const Shard& shard, std::ostream* out) { *out << shard_text(shard); }
} // namespace modhost::batch

namespace {

using namespace batch_test;
using modhost::batch::cut_shard;
using modhost::batch::Environment;
using modhost::batch::fnv1a64;
using modhost::batch::in_shard;
using modhost::batch::make_plan;
using modhost::batch::parse_shard;
using modhost::batch::Plan;
using modhost::batch::PlannedFile;
using modhost::batch::PlanOptions;
using modhost::batch::Shard;
using modhost::batch::shard_from_environment;
using modhost::batch::shard_hash;

TEST(Shard, KOfNIsParsedAndEverythingElseRefused)
{
    // K runs from 1 to N, so 0/4 and 5/4 lie just outside the range and 4/4 is the last one inside
    // it. The N in the last row is far too large for a 32-bit unsigned. The word auto is refused
    // by this parser as well.
    const struct {
        const char* text;
        bool ok;
        Shard shard;
    } cases[] = {
        {"1/1", true, {1, 1}}, {"3/4", true, {3, 4}},
        {"4/4", true, {4, 4}}, {"0/4", false, {}},
        {"5/4", false, {}},    {"1/0", false, {}},
        {"a/b", false, {}},    {"1/", false, {}},
        {"/4", false, {}},     {"1/4x", false, {}},
        {" 1/4", false, {}},   {"-1/4", false, {}},
        {"1-4", false, {}},    {"auto", false, {}},
        {"1/2/3", false, {}},  {"1/99999999999999999999", false, {}},
    };
    for (const auto& c : cases) {
        Shard shard;
        std::string error;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // text tells which row it was.
        EXPECT_EQ(parse_shard(c.text, &shard, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(shard, c.shard) << c.text;
        } else {
            // A refusal has to quote the refused text in full, and the shard is not looked at
            // then.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

TEST(Shard, AutoReadsASlurmArrayOrAKubernetesIndexedJob)
{
    // A Slurm shard is K = ID - MIN + 1 of COUNT: the first row gives 7 - 5 + 1 = 3, so 3/4. An
    // indexed job counts from 0 and takes N from the count argument: index 2 with 5 is 3/5. The
    // stepped row would come to 12 - 0 + 1 = 13 of 4, so it is refused.
    const struct {
        Environment environment;
        std::optional<unsigned> count;
        std::optional<Shard> shard; // none: refused
        std::vector<std::string> says;
    } cases[] = {
        {{{"SLURM_ARRAY_TASK_ID", "7"},
          {"SLURM_ARRAY_TASK_MIN", "5"},
          {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {},
         Shard{3, 4},
         {}},
        {{{"SLURM_ARRAY_TASK_ID", "0"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_COUNT", "1"}},
         {},
         Shard{1, 1},
         {}},
        // Slurm's wins over an index left in the environment.
        {{{"SLURM_ARRAY_TASK_ID", "2"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "2"},
          {"JOB_COMPLETION_INDEX", "0"}},
         5,
         Shard{2, 2},
         {}},
        {{{"JOB_COMPLETION_INDEX", "2"}}, 5, Shard{3, 5}, {}},
        {{{"JOB_COMPLETION_INDEX", "0"}}, 1, Shard{1, 1}, {}},
        // A stepped array numbers its tasks 0, 4, 8, 12.
        {{{"SLURM_ARRAY_TASK_ID", "12"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {},
         {},
         {"--array=1-4"}},
        {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
         {},
         {},
         {"SLURM_ARRAY_TASK_COUNT=(not set)"}},
        {{{"SLURM_ARRAY_TASK_ID", "x"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {},
         {},
         {"SLURM_ARRAY_TASK_ID=x"}},
        {{{"JOB_COMPLETION_INDEX", "2"}}, {}, {}, {"--shard-count"}},
        {{{"JOB_COMPLETION_INDEX", "5"}}, 5, {}, {"JOB_COMPLETION_INDEX=5", "--shard-count 5"}},
        {{},
         4,
         {},
         {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT",
          "JOB_COMPLETION_INDEX"}},
    };
    for (const auto& c : cases) {
        Shard shard;
        std::string error;
        // In the row where both kinds are set, index 0 with a count of 5 would have given 1/5, so
        // the expected 2/2 shows that the Slurm variables were used.
        const bool ok = shard_from_environment(c.environment, c.count, &shard, &error);
        // This has to be an ASSERT: the branch below dereferences c.shard on the strength of ok,
        // which holds only while ok equals has_value().
        ASSERT_EQ(ok, c.shard.has_value()) << error;
        if (ok) {
            EXPECT_EQ(shard, *c.shard);
        }
        // Accepted rows leave says empty, so this loop has work for refusals only. It asks for the
        // telling words and not the whole message, which leaves the wording free to change.
        for (const std::string& word : c.says)
            EXPECT_NE(error.find(word), std::string::npos) << error << "\nlacks: " << word;
    }
}

TEST(Shard, TheHashIsFnv1a64OfTheKeysBytesMixed)
{
    // FNV-1a's published test values, and the mixed ones, so that another
    // tool can cut the same shards.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    // The mixed values are pinned as well: if the mixing step changed, keys would land in other
    // shards, and machines cutting one plan with different builds could skip or repeat files.
    EXPECT_EQ(shard_hash(""), 0xefd01f60ba992926ull);
    EXPECT_EQ(shard_hash("a"), 0x82a2a958a9bece5bull);
    EXPECT_EQ(shard_hash("foobar"), 0x2c22194922d1672bull);
    // The rule is hash % N == K - 1. A remainder matches one K from 1 to N, so a key has one
    // shard; with N = 1 the remainder is 0 and 1/1 takes everything. The keys include a space and
    // bytes outside ASCII.
    for (const std::string key : {"a.obj", "scans/tile 17.ply", "modèles/é.stl"})
        for (unsigned n : {1u, 2u, 3u, 4u, 7u})
            for (unsigned k = 1; k <= n; ++k)
                EXPECT_EQ(in_shard(key, Shard{k, n}), shard_hash(key) % n == k - 1) << key;
}

TEST(Shard, NamesThatDifferInAByteHighBitsFallInShardsApart)
{
    // `a` and `e` differ above the low two bits: FNV-1a alone puts such names
    // in the same shard of 4 every time; a fair cut does so about one time in four.
    int together = 0;
    // The two letters are 0x61 and 0x65, which differ in bit 2 alone. The low two bits of a
    // product depend only on the low two bits of its factors, so FNV-1a's multiplications cannot
    // carry that difference down to them.
    for (int i = 0; i < 64; ++i) {
        const std::string a = "mesh-" + std::to_string(i) + "-a.obj";
        const std::string e = "mesh-" + std::to_string(i) + "-e.obj";
        together += shard_hash(a) % 4 == shard_hash(e) % 4;
    }
    // A fair cut puts about 64 / 4 = 16 pairs together and the unmixed hash all 64, so 32 lies
    // well between. The names are fixed, so the count does not vary from run to run.
    EXPECT_LT(together, 32);
}

TEST(Shard, TheCutReadsTheKeyNotTheInput)
{
    // The plan is built by hand so that input, output and key differ: i = 4 gives the input
    // /data/run-1/m4.obj, the output out/4 and the key part/4.obj. A cut that hashed another field
    // would show wrong remainders below.
    Plan plan;
    for (int i = 0; i < 40; ++i)
        plan.files.push_back(
            PlannedFile{"/data/run-" + std::to_string(i % 3) + "/m" + std::to_string(i) + ".obj",
                        "out/" + std::to_string(i), 1, 0, "part/" + std::to_string(i) + ".obj"});
    // This looks at what each cut holds, not at what might be missing from all of them;
    // ShardPlan::shards counts the files for that.
    for (unsigned k = 1; k <= 3; ++k)
        for (const PlannedFile& f : cut_shard(plan, Shard{k, 3}).files)
            EXPECT_EQ(shard_hash(f.key) % 3, k - 1) << f.key;
}

// Makes a real plan from files on disk and cuts it into all n shards, so that tests can compare
// where keys land in two plans. The checks that must hold for every cut sit in the helper and run
// with each call.
class ShardPlan : public Folder {
  protected:
    // Which shard of n each key falls in, planned from a manifest listing
    // the names in that order under `root`.
    std::map<std::string, unsigned> shards(const std::string& root,
                                           const std::vector<std::string>& names, unsigned n)
    {
        // Only the first column names the root. For the maps of two roots to compare equal, the
        // key must not depend on that column.
        std::string list;
        for (const std::string& name : names)
            list += (dir_ / root / name).string() + "\t" + name + "\n";
        const fs::path manifest = put_text(root + ".list", list);
        PlanOptions options;
        options.manifest = manifest.string();
        options.outdir = at("out");
        Plan plan;
        std::string error;
        // A listed file that does not exist must not make planning fail; it is expected among
        // plan.problems, with a key of its own.
        EXPECT_EQ(make_plan(options, &plan, &error), modhost::EXIT_DONE) << error;
        std::map<std::string, unsigned> where;
        for (unsigned k = 1; k <= n; ++k) {
            const Plan cut = cut_shard(plan, Shard{k, n});
            // Sizes must not rise along a shard, so the largest file comes first. The comparison
            // is strict, which lets files of equal size stand in either order.
            EXPECT_TRUE(std::is_sorted(
                cut.files.begin(), cut.files.end(),
                [](const PlannedFile& a, const PlannedFile& b) { return a.size > b.size; }))
                << "a shard keeps the plan's order";
            // emplace leaves an existing entry alone and returns false in second, which is how a
            // key met in two shards shows.
            for (const PlannedFile& f : cut.files)
                EXPECT_TRUE(where.emplace(f.key, k).second) << f.key << " is in two shards";
            for (const auto& p : cut.problems)
                EXPECT_TRUE(where.emplace(p.key, k).second) << p.key << " is in two shards";
        }
        // With no key met twice, equal counts mean that nothing was lost: the shards together make
        // up the whole plan.
        EXPECT_EQ(where.size(), plan.files.size() + plan.problems.size())
            << "every file is in a shard";
        return where;
    }
};

TEST_F(ShardPlan, AFileStaysInItsShardWhateverTheListingOrderWhereverTheTreeAndWhatIsAdded)
{
    std::vector<std::string> names;
    // Sizes run from 10 to 16 over 60 files, so many of them tie and size alone does not settle
    // the plan's order.
    for (int i = 0; i < 60; ++i) {
        names.push_back("set" + std::to_string(i % 4) + "/mesh" + std::to_string(i) + ".obj");
        put("a/" + names.back(), std::size_t(10 + i % 7));
        put("b/" + names.back(), std::size_t(10 + i % 7)); // the same tree elsewhere
    }
    names.push_back("set0/not-there.obj"); // a problem is cut as its file would be
    for (unsigned n : {1u, 2u, 3u, 7u}) {
        const std::map<std::string, unsigned> first = shards("a", names, n);
        std::set<unsigned> used;
        // The set holds the shards that got at least one key; an even share is not asked for.
        for (const auto& [key, k] : first)
            used.insert(k);
        EXPECT_EQ(used.size(), n) << "60 files fill every one of " << n << " shards";

        std::vector<std::string> shuffled = names;
        // A fixed seed for each n makes a failure repeatable.
        std::mt19937 random(n);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(shards("a", shuffled, n), first) << "listed in another order";
        EXPECT_EQ(shards("b", names, n), first) << "the same files under another folder";

        std::vector<std::string> more = shuffled;
        // The name carries n so that each round adds files the earlier rounds did not. Those still
        // lie under a/ but are not in this round's manifest.
        for (int i = 0; i < 15; ++i) {
            more.push_back("new/added" + std::to_string(i) + "-" + std::to_string(n) + ".obj");
            put("a/" + more.back());
        }
        std::map<std::string, unsigned> after = shards("a", more, n);
        // operator[] would add a lost key with the value 0. Shards count from 1, so that shows as
        // a mismatch too; it is also why the map is not const.
        for (const auto& [key, k] : first)
            EXPECT_EQ(after[key], k) << key << " moved when files were added";
    }
}

} // namespace
