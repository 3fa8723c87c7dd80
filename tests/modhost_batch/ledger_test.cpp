// The ledger: its lines as JSON, written whole and read back, a torn last
// line, bad lines by number, and what --resume and --retry-failed do.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "batch/ledger.h"
#include "batch_fixture.h"
#include "host/exit_codes.h"

namespace {

using namespace batch_test;
using modhost::batch::CommandCount;
using modhost::batch::Counts;
using modhost::batch::default_ledger_name;
using modhost::batch::header_json;
using modhost::batch::last_line_of;
using modhost::batch::last_lines;
using modhost::batch::Ledger;
using modhost::batch::LedgerHeader;
using modhost::batch::LedgerLine;
using modhost::batch::LedgerWriter;
using modhost::batch::line_json;
using modhost::batch::line_text;
using modhost::batch::outcome_of;
using modhost::batch::parse_ledger;
using modhost::batch::PlannedFile;
using modhost::batch::PlanningProblem;
using modhost::batch::problem_line;
using modhost::batch::ProblemKind;
using modhost::batch::read_ledger;
using modhost::batch::resume_action;
using modhost::batch::ResumeAction;
using modhost::batch::Shard;

// The values are picked to strain the JSON round trip. The size does not fit in 32 bits, and the
// time is beyond 2^53, so a reader that went through a double would lose its last digits. The
// message has quotes, a tab and a newline, which must be escaped for the line to stay one line.
LedgerLine full_line()
{
    LedgerLine l;
    l.input = "scans/tile 7.ply";
    l.output = "out/scans/tile 7.ply";
    l.size = 5'000'000'000;
    l.mtime_ns = 1'798'000'000'123'456'789;
    l.outcome = "done";
    l.exit_code = 0;
    l.message = "cleaned: \"3\" groups\tmerged\n";
    l.before = Counts{1200, 800};
    l.after = Counts{1100, 790};
    l.commands = {{"MERGEPOINTS", 100}, {"REMOVEPOLS", 10}};
    l.warnings = {"tile 7.ply:12: warning: a face of 2 points"};
    l.seconds = 0.25;
    l.shard = "2/4";
    return l;
}

// The time is a fixed text rather than the clock's, so that two calls give equal headers and a
// header read back can be compared whole.
LedgerHeader a_header() { return LedgerHeader{1, "ferrow.p", "2027-01-02T12:00:00Z", "2/4", 17}; }

TEST(LedgerLines, ALineAndAHeaderHaveTheAgreedFieldsAndReadBackTheSame)
{
    const LedgerLine line = full_line();
    const nlohmann::json j = line_json(line);
    EXPECT_EQ(j["input"], "scans/tile 7.ply");
    EXPECT_EQ(j["size"], 5'000'000'000ull);
    EXPECT_EQ(j["mtime_ns"], 1'798'000'000'123'456'789ll);
    EXPECT_EQ(j["outcome"], "done");
    EXPECT_EQ(j["before"]["points"], 1200);
    EXPECT_EQ(j["after"]["polygons"], 790);
    EXPECT_EQ(j["commands"][1]["command"], "REMOVEPOLS");
    EXPECT_EQ(j["commands"][1]["count"], 10);
    EXPECT_EQ(j["shard"], "2/4");
    const nlohmann::json h = header_json(a_header());
    EXPECT_EQ(h["modhost_batch"], 1);
    EXPECT_EQ(h["planned"], 17);

    // Fields left at their defaults: the optional ones must be absent from the JSON, and reading
    // the line back must give the same defaults again for the comparison at the end to hold.
    LedgerLine bare;
    bare.input = "a.obj";
    bare.outcome = outcome_of(modhost::EXIT_BAD_INPUT);
    bare.exit_code = modhost::EXIT_BAD_INPUT;
    const nlohmann::json b = line_json(bare);
    EXPECT_FALSE(b.contains("shard")) << "only when sharded";
    EXPECT_FALSE(b.contains("before")) << "never read";

    const std::string text = line_text(h) + line_text(j) + line_text(b);
    // Three newlines for three records, although the first one's message holds a newline itself:
    // that one has to appear as an escape.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line each: " << text;
    Ledger ledger;
    std::string error;
    ASSERT_TRUE(parse_ledger(text, "l.jsonl", &ledger, &error)) << error;
    ASSERT_EQ(ledger.headers.size(), 1u);
    EXPECT_EQ(ledger.headers[0], a_header());
    ASSERT_EQ(ledger.lines.size(), 2u);
    EXPECT_EQ(ledger.lines[0], line);
    EXPECT_EQ(ledger.lines[1], bare);
    EXPECT_FALSE(ledger.torn_end);
}

TEST(LedgerLines, ATornLastLineIsIgnoredAndABadLineIsNamedByItsNumber)
{
    const std::string head = line_text(header_json(a_header()));
    const std::string whole = line_text(line_json(full_line()));
    const std::string whole_no_newline = whole.substr(0, whole.size() - 1);
    const struct {
        std::string text;
        bool ok;
        std::size_t lines;
        bool torn;
        std::string error;
    } cases[] = {
        {head + whole, true, 1, false, ""},
        {head + whole + whole.substr(0, 30), true, 1, true, ""},
        // Whole JSON, but the newline never came: it may not be all that was meant.
        {head + whole + whole_no_newline, true, 1, true, ""},
        {head + whole + "\n\n" + whole, true, 2, false, ""},
        {head + "", true, 0, false, ""},
        {"", true, 0, false, ""},
        {head + whole.substr(0, 30) + "\n" + whole, false, 0, false,
         "l.jsonl:2: not a JSON object"},
        {head + whole + "[1, 2]\n", false, 0, false, "l.jsonl:3: not a JSON object"},
        {head + "{\"outcome\": \"done\", \"exit_code\": 0}\n", false, 0, false,
         "l.jsonl:2: a bad line: no \"input\""},
        {head + "{\"input\": \"a\", \"outcome\": 3, \"exit_code\": 3}\n", false, 0, false,
         "l.jsonl:2: a bad line: \"outcome\" is not a string"},
        {head + "{\"input\": \"a\", \"outcome\": \"done\", \"exit_code\": 0, \"size\": -4}\n",
         false, 0, false, "l.jsonl:2: a bad line: \"size\" is not a whole number of at least 0"},
        {head + "{\"input\": \"a\", \"outcome\": \"done\", \"exit_code\": 0, \"before\": "
                "{\"points\": 1}}\n",
         false, 0, false, "l.jsonl:2: a bad line: in \"before\": no \"polygons\""},
        {"{\"modhost_batch\": 1, \"shard\": \"1/1\"}\n" + whole, false, 0, false,
         "l.jsonl:1: a bad header line: no \"planned\""},
    };
    for (const auto& c : cases) {
        Ledger ledger;
        std::string error;
        // A wrong verdict ends the test here, since neither the ledger nor the error would then be
        // the one the case describes.
        ASSERT_EQ(parse_ledger(c.text, "l.jsonl", &ledger, &error), c.ok) << c.text << error;
        if (c.ok) {
            EXPECT_EQ(ledger.lines.size(), c.lines) << c.text;
            EXPECT_EQ(ledger.torn_end, c.torn) << c.text;
        } else {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(LedgerLines, OutcomesAndProblemLines)
{
    EXPECT_EQ(outcome_of(0), "done");
    EXPECT_EQ(outcome_of(modhost::EXIT_BAD_INPUT), "bad input mesh");
    EXPECT_EQ(outcome_of(modhost::EXIT_TIMED_OUT), "timed out");
    // A code without a wording of its own falls back to its number.
    EXPECT_EQ(outcome_of(77), "exit 77");
    // What could not be read or found counts as a failed input. A folder that was left out because
    // of a loop or an earlier walk is no failure, so its line has exit code 0.
    const struct {
        ProblemKind kind;
        const char* outcome;
        int exit_code;
    } cases[] = {
        {ProblemKind::Unreadable, "bad input mesh", modhost::EXIT_BAD_INPUT},
        {ProblemKind::Missing, "bad input mesh", modhost::EXIT_BAD_INPUT},
        {ProblemKind::SymlinkLoop, "skipped", 0},
        {ProblemKind::WalkedBefore, "skipped", 0},
    };
    for (const auto& c : cases) {
        // The third value, "x", is the problem's key. The ledger line must take its input from the
        // path, "in/x".
        const LedgerLine l = problem_line(PlanningProblem{c.kind, "in/x", "x", "why"});
        EXPECT_EQ(l.outcome, c.outcome);
        EXPECT_EQ(l.exit_code, c.exit_code);
        EXPECT_EQ(l.input, "in/x");
        EXPECT_EQ(l.message, "why");
    }
}

TEST(LedgerLines, DefaultNames)
{
    // The shard's index and count go into the name, so shards run in one folder write ledgers
    // apart from each other.
    EXPECT_EQ(default_ledger_name(std::nullopt), "modhost-batch.jsonl");
    EXPECT_EQ(default_ledger_name(Shard{3, 16}), "modhost-batch.3-of-16.jsonl");
}

// Adds to the test's folder a reader that expects success and a maker of small ledger lines, for
// the tests that go through LedgerWriter and real files.
class LedgerFile : public Folder {
  protected:
    // It uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failed read the test goes on with whatever the ledger holds.
    Ledger read(const fs::path& path)
    {
        Ledger ledger;
        std::string error;
        EXPECT_TRUE(read_ledger(path.string(), &ledger, &error)) << error;
        return ledger;
    }
    LedgerLine line(const std::string& input)
    {
        LedgerLine l;
        l.input = input;
        l.outcome = "done";
        return l;
    }
};

TEST_F(LedgerFile, LinesAreAppendedWholeAndATornEndIsCutBeforeTheNext)
{
    const fs::path path = dir_ / "l.jsonl";
    std::string error;
    {
        // Each writer lives in a block of its own, so that it is gone before the file is read or
        // opened again. A ledger still held by one writer is refused to the next.
        LedgerWriter writer;
        ASSERT_TRUE(writer.open(path.string(), &error)) << error;
        ASSERT_TRUE(writer.append(header_json(a_header()), &error)) << error;
        ASSERT_TRUE(writer.append(line_json(line("a.obj")), &error)) << error;
    }
    // A batch killed in the middle of its next line.
    const std::string next = line_text(line_json(line("b.obj")));
    {
        std::ofstream(path, std::ios::app | std::ios::binary) << next.substr(0, next.size() / 2);
    }
    // Reading alone copes with the half line: it is flagged and left out, and a.obj's line before
    // it still counts.
    Ledger torn = read(path);
    EXPECT_TRUE(torn.torn_end);
    EXPECT_EQ(torn.lines.size(), 1u);
    {
        LedgerWriter writer; // a resumed batch, appending
        ASSERT_TRUE(writer.open(path.string(), &error)) << error;
        ASSERT_TRUE(writer.append(header_json(a_header()), &error)) << error;
        ASSERT_TRUE(writer.append(line_json(line("c.obj")), &error)) << error;
    }
    // Had the half line stayed, the second header would have been glued to it, making a bad line
    // in the middle that no reader could take for a torn end. So b.obj is gone, and the lines are
    // a.obj and c.obj under two headers.
    Ledger after = read(path);
    EXPECT_FALSE(after.torn_end);
    EXPECT_EQ(after.headers.size(), 2u);
    ASSERT_EQ(after.lines.size(), 2u);
    EXPECT_EQ(after.lines[0].input, "a.obj");
    EXPECT_EQ(after.lines[1].input, "c.obj");

    // A ledger that is nothing but a torn line.
    const fs::path only = dir_ / "only.jsonl";
    // There is no newline anywhere in this file, so the cut has to go back to its first byte. The
    // comparison of the whole file below shows that nothing of the old text is left.
    std::ofstream(only, std::ios::binary) << "{\"modhost_bat";
    {
        LedgerWriter writer;
        ASSERT_TRUE(writer.open(only.string(), &error)) << error;
        ASSERT_TRUE(writer.append(line_json(line("d.obj")), &error)) << error;
    }
    EXPECT_EQ(slurp(only), line_text(line_json(line("d.obj"))));
}

TEST_F(LedgerFile, ASecondBatchCannotWriteALedgerInUse)
{
    const fs::path path = dir_ / "l.jsonl";
    std::string error;
    // The first writer stays open to the end of the test. Both are in one process, so the refusal
    // must hold there too, which POSIX fcntl record locks would not give.
    LedgerWriter first;
    ASSERT_TRUE(first.open(path.string(), &error)) << error;
    LedgerWriter second;
    EXPECT_FALSE(second.open(path.string(), &error));
    EXPECT_NE(error.find("another batch is writing it"), std::string::npos) << error;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
}

TEST_F(LedgerFile, ALineThatDoesNotFitIsTakenBackWhole)
{
    const fs::path path = dir_ / "l.jsonl";
    std::string error;
    {
        LedgerWriter writer;
        ASSERT_TRUE(writer.open(path.string(), &error)) << error;
        ASSERT_TRUE(writer.append(line_json(line("a.obj")), &error)) << error;
    }
    const std::string before = slurp(path);
    LedgerLine big = line("b.obj");
    // Far longer than the 100 bytes the limit below leaves, so the line is sure to be cut short.
    big.message = std::string(4000, 'm');
    // In a child, with a file size limit a little past the ledger's end: the
    // write stops short there, as it does on a full disk.
    const pid_t child = ::fork();
    // The limit is lowered for good, so it is set in a child and the other tests keep theirs.
    // SIGXFSZ is ignored there because its default action would kill the child, whereas now the
    // write past the limit fails with an error that append can handle.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        LedgerWriter writer;
        std::string why;
        if (!writer.open(path.string(), &why))
            ::_exit(2);
        // With a ledger of N bytes the file may grow to N + 100, so about the first 100 bytes of
        // the new line fit and the rest do not. It is set only after the open, so a failure to
        // open shows as exit code 2 and not as a short write.
        const rlim_t limit = rlim_t(before.size() + 100);
        const struct rlimit r {
            limit, limit
        };
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
            ::_exit(3);
        // The exit code carries the result to the parent: 0 if the append claimed success, 10 if
        // it reported a part of a line, 11 if it failed with other words. With _exit the child
        // skips the rest of the test program.
        const bool ok = writer.append(line_json(big), &why);
        ::_exit(ok ? 0 : why.find("only part of a line") != std::string::npos ? 10 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10) << "the short write is reported";
    // The append has to cut off its own partial write. Left in place, it would be a torn end after
    // a.obj's line.
    EXPECT_EQ(slurp(path), before) << "and nothing of it is left";
}

TEST(Resume, DoneFilesAreSkippedAndFailedOnesRetriedOnlyWhenAsked)
{
    // Size 100 and modification time 5000 are what the ledger lines below are held against.
    const PlannedFile file{"in/a.obj", "out/a.obj", 100, 5000, "a.obj"};
    auto line = [](std::string outcome, std::uint64_t size, std::int64_t mtime) {
        LedgerLine l;
        l.input = "in/a.obj";
        l.outcome = std::move(outcome);
        l.size = size;
        l.mtime_ns = mtime;
        return l;
    };
    // A line counts only while both size and time still match the file: 101 bytes or time 5001
    // makes it run again, even if it was done. For an unchanged file, done is skipped with or
    // without the retry flag, and a failure is kept unless a retry is asked for. A skipped line
    // settles nothing, so that file runs.
    const struct {
        std::optional<LedgerLine> last;
        bool retry_failed;
        ResumeAction action;
    } cases[] = {
        {std::nullopt, false, ResumeAction::Run},
        {line("done", 100, 5000), false, ResumeAction::SkipDone},
        {line("done", 100, 5000), true, ResumeAction::SkipDone},
        {line("done", 101, 5000), false, ResumeAction::Run},
        {line("done", 100, 5001), false, ResumeAction::Run},
        {line("bad input mesh", 100, 5000), false, ResumeAction::KeepFailed},
        {line("timed out", 100, 5000), true, ResumeAction::Run},
        {line("timed out", 100, 4000), false, ResumeAction::Run}, // changed since it failed
        {line("skipped", 100, 5000), false, ResumeAction::Run},
    };
    // A null pointer stands for an input the ledger has no line for.
    for (const auto& c : cases)
        EXPECT_EQ(resume_action(file, c.last ? &*c.last : nullptr, c.retry_failed), c.action)
            << (c.last ? c.last->outcome + " " + std::to_string(c.last->size) + " " +
                             std::to_string(c.last->mtime_ns)
                       : "no line")
            << " retry " << c.retry_failed;
}

TEST(Resume, TheLastLineOfAnInputWinsAndIsFoundByItsNameAsTheLedgerHoldsIt)
{
    // By default nlohmann::json refuses to dump a string that is not UTF-8, so the ledger's line
    // cannot simply carry this byte. The lookup is given the raw name and must still arrive at the
    // line.
    const std::string odd = "in/caf\xe9.obj"; // Latin-1, not UTF-8
    std::string text;
    // The order is the point here. One input fails and is then done, the other is done and then
    // fails, so a rule such as "done wins" would give b.obj the wrong outcome.
    for (auto [input, outcome] :
         {std::pair{std::string("in/a.obj"), "timed out"}, std::pair{odd, "done"},
          std::pair{std::string("in/a.obj"), "done"}, std::pair{std::string("in/b.obj"), "done"},
          std::pair{std::string("in/b.obj"), "bad input mesh"}}) {
        LedgerLine l;
        l.input = input;
        l.outcome = outcome;
        text += line_text(line_json(l));
    }
    Ledger ledger;
    std::string error;
    ASSERT_TRUE(parse_ledger(text, "l.jsonl", &ledger, &error)) << error;
    const auto last = last_lines(ledger.lines);
    ASSERT_NE(last_line_of(last, "in/a.obj"), nullptr);
    EXPECT_EQ(last_line_of(last, "in/a.obj")->outcome, "done");
    EXPECT_EQ(last_line_of(last, "in/b.obj")->outcome, "bad input mesh");
    EXPECT_EQ(last_line_of(last, "in/c.obj"), nullptr);
    ASSERT_NE(last_line_of(last, odd), nullptr) << "a name that is not UTF-8 is found again";
    EXPECT_EQ(last_line_of(last, odd)->outcome, "done");
}

} // namespace
