// `modhost batch` as a user runs it on a folder of meshes made by the
// generator: outputs that are `modhost run`'s byte for byte, one ledger line
// per file with its outcome, a module that fails on one file costing that
// file alone, a batch stopped by SIGTERM that --resume finishes, --in-place,
// and a disk that fills part-way. The hostile module's batches are held to a
// process count and a time limit.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "batch/ledger.h"
#include "cli_fixture.h"
#include "generated_meshes.h"

namespace modhost_test {
namespace {

using modhost::batch::Ledger;
using modhost::batch::LedgerLine;

// The first number is the time limit and the second the process count. The fixture's modhost()
// raises the count by what is already in use, so 96 is room on top of that.
const ProcessLimits confined{120, 96};

// Names given to the helpers are relative to dir_, which is also the child's working directory.
// That is why a name such as in/a.obj serves unchanged as the file to make, the argument to
// modhost and the input recorded in the ledger.
class Batch : public Modhost {
  protected:
    // A fatal assertion in a helper returns from the helper alone, so a generator that fails marks
    // the test as failed while make_dataset goes on to the next file.
    void make(const std::string& name, const std::string& options)
    {
        fs::create_directories((dir_ / name).parent_path());
        const std::string command = make_meshes_command((dir_ / name).string(), options);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A few dozen meshes of every format in nested folders, of sizes apart.
    std::vector<std::string> make_dataset()
    {
        const char* formats[] = {"obj", "ply", "ply-binary", "stl", "off", "glb"};
        const char* extensions[] = {"obj", "ply", "ply", "stl", "off", "glb"};
        const char* folders[] = {"in/", "in/scans/", "in/scans/tiles/", "in/parts/"};
        std::vector<std::string> names;
        // Folder and format cycle at different lengths, so the 24 files cover 12 pairings twice.
        // For i = 7 the folder is in/parts/ and the format ply, which gives in/parts/m7-ply.ply
        // with 60 + 37 * 7 = 319 polygons. Counts run from 60 to 911.
        for (int i = 0; i < 24; ++i) {
            const std::string name = std::string(folders[i % 4]) + "m" + std::to_string(i) + "-" +
                                     formats[i % 6] + "." + extensions[i % 6];
            make(name, std::string("--format ") + formats[i % 6] + " --polygons " +
                           std::to_string(60 + 37 * i) + " --seed " + std::to_string(i + 1));
            names.push_back(name);
        }
        return names;
    }
    // The time-out check is not fatal, so the caller still gets the result and can show the exit
    // code and the error text.
    ProcessResult batch(std::vector<std::string> args, ProcessLimits limits = confined)
    {
        args.insert(args.begin(), "batch");
        ProcessResult r = modhost(args, limits);
        EXPECT_FALSE(r.timed_out) << "the batch hung";
        return r;
    }
    // `modhost run` of one file, its output's bytes.
    std::string run_alone(const std::string& module_path, const std::string& input,
                          const std::vector<std::string>& extra = {})
    {
        // The output mirrors the input's path below alone/, so in/deep/b.obj becomes
        // alone/in/deep/b.obj. Files of one name in different folders stay apart, and neither the
        // inputs nor the batch's out folder is touched.
        std::vector<std::string> args{"run",       module_path, input, "-o", "alone/" + input,
                                      "--threads", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        fs::create_directories((dir_ / "alone" / input).parent_path());
        ProcessResult r = modhost(args, confined);
        EXPECT_EQ(r.exit_code, 0) << input << ": " << r.err;
        // slurp gives an empty string for a missing file, so a run that failed shows up here as
        // empty bytes after the exit code has already been reported.
        return slurp(dir_ / "alone" / input);
    }
    // Reading the ledger goes through the program's own reader, so a line it cannot parse fails
    // the test here. The check is not fatal: the caller then works on whatever was read.
    Ledger ledger(const std::string& name)
    {
        Ledger l;
        std::string error;
        EXPECT_TRUE(modhost::batch::read_ledger((dir_ / name).string(), &l, &error)) << error;
        return l;
    }
    // Each input's lines, in order.
    static std::map<std::string, std::vector<LedgerLine>> by_input(const Ledger& l)
    {
        // Looking up a name that has no line adds an empty entry, so a missing file fails a size
        // check instead of throwing. For the same reason the number of inputs must be compared
        // before the lookups by name.
        std::map<std::string, std::vector<LedgerLine>> all;
        for (const LedgerLine& line : l.lines)
            all[line.input].push_back(line);
        return all;
    }
    // Hidden temporary files (.modhost-XXXXXX) anywhere below the test directory.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> found;
        // The walk starts at the test directory itself, so it covers temporaries left beside the
        // inputs and below alone/ as well as those in the output folder.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.path().filename().string().rfind(".modhost-", 0) == 0)
                found.push_back(e.path().string());
        return found;
    }
};

// An OBJ of `points` points in one fan of triangles, padded with a comment
// to `padding` bytes more: the picky module's marker is the point count.
std::string fan(int points, std::size_t padding = 0)
{
    // The comment line is written even with no padding, and it changes the file's size without
    // changing the mesh. This lets a test choose the order of a largest-first batch apart from the
    // point count that steers the module.
    std::string text = "# " + std::string(padding, 'x') + "\n";
    for (int i = 0; i < points; ++i)
        text += "v " + std::to_string(i) + " " + std::to_string(i * i % 7) + " 0\n";
    // Triangles share point 1 and number points from 1: fan(4) writes four points, then f 1 2 3
    // and f 1 3 4. A fan of n points has n - 2 triangles.
    for (int i = 2; i < points; ++i)
        text += "f 1 " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    return text;
}

// Compares a batch of three jobs with single runs of the same files. The ledger must account for
// the whole dataset with nothing extra and nothing twice: the count of inputs is checked first,
// then one line for each expected name.
TEST_F(Batch, EveryFileComesOutAsRunWritesItWithOneDoneLine)
{
    const std::vector<std::string> names = make_dataset();
    ProcessResult r = batch({FERROW_MODULE, "in", "-o", "out", "--jobs", "3", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole of standard output is parsed, so with --json nothing but the one JSON document may
    // be printed there.
    const nlohmann::json totals = nlohmann::json::parse(r.out);
    EXPECT_EQ(totals["outcomes"]["done"], names.size()) << r.out;

    Ledger l = ledger("out/modhost-batch.jsonl");
    // A header is written for each start of a batch on the ledger, so a fresh batch has one; the
    // resumed batch further down has two.
    ASSERT_EQ(l.headers.size(), 1u);
    EXPECT_EQ(l.headers[0].planned, names.size());
    auto lines = by_input(l);
    EXPECT_EQ(lines.size(), names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(lines[name].size(), 1u);
        const LedgerLine& line = lines[name][0];
        EXPECT_EQ(line.outcome, "done") << line.message;
        // substr(3) drops the leading in/, so in/scans/m1-ply.ply is expected at
        // out/scans/m1-ply.ply, with its subfolders kept.
        EXPECT_EQ(line.output, "out/" + name.substr(3));
        EXPECT_EQ(line.size, fs::file_size(dir_ / name));
        ASSERT_TRUE(line.before && line.after);
        EXPECT_FALSE(line.commands.empty());
        // Comparing inside EXPECT_TRUE keeps the bytes of whole meshes, some of them binary, out
        // of the failure message.
        EXPECT_TRUE(slurp(dir_ / line.output) == run_alone(FERROW_MODULE, name))
            << "the batch's output differs from modhost run's";
    }
    EXPECT_TRUE(temporaries().empty());
}

// Mixes good files with several kinds of failure in one batch. Each bad file must get its own
// outcome and code and leave no output, while the good ones come out as if they had been run
// alone.
TEST_F(Batch, AModuleThatFailsOnOneFileCostsThatFileAlone)
{
    const std::string good[] = {"in/a.obj", "in/deep/b.obj", "in/deep/c.obj", "in/d.obj"};
    // The good fans have 10 to 13 points, clear of the counts 5 to 9 that make the picky module
    // misbehave.
    for (int i = 0; i < 4; ++i)
        put(good[i], fan(10 + i));
    struct Bad {
        std::string name, content, outcome;
        int code;
    };
    // Point counts 5 to 9 select the module's behaviour, and the padding sets the place in the
    // queue. The last two fail without a marker: broken.obj names point 9 of a mesh that has two,
    // and unreadable.obj has 12 points like a good file, so only its permissions can fail it.
    const Bad bad[] = {
        {"in/crash.obj", fan(5, 3000), "the module crashed", 5},
        {"in/deep/hang.obj", fan(6), "timed out", 7},
        {"in/exit.obj", fan(7, 2000), "the module ended its process", 6},
        {"in/linger.obj", fan(8, 1000), "run failed", 1},
        {"in/refuse.obj", fan(9), "run failed", 1},
        {"in/broken.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n", "bad input mesh", 3},
        {"in/unreadable.obj", fan(12), "bad input mesh", 3},
    };
    // The crash, the exit and the process left come first (largest first), so
    // that the good files need the workers that replace theirs.
    for (const Bad& b : bad)
        put(b.name, b.content);
    // Not even root's worker may read it: the module's process holds no capability.
    ::chmod((dir_ / "in/unreadable.obj").c_str(), 0);

    // With one job, a worker lost to a bad file must be replaced before any later file can run;
    // with three, failures happen while other files are in progress. The two-second timeout is
    // what ends hang.obj.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Clears the former round's ledger and outputs, which could otherwise pass for this
        // round's.
        fs::remove_all(dir_ / "out");
        ProcessResult r =
            batch({module("picky.p"), "in", "-o", "out", "--jobs", jobs, "--timeout", "2"});
        // 10 is the batch's own code for having finished with failed files; the cause of a failure
        // is the code on that file's ledger line.
        EXPECT_EQ(r.exit_code, 10) << r.err;
        auto lines = by_input(ledger("out/modhost-batch.jsonl"));
        EXPECT_EQ(lines.size(), std::size(good) + std::size(bad));
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.name);
            ASSERT_EQ(lines[b.name].size(), 1u);
            EXPECT_EQ(lines[b.name][0].outcome, b.outcome) << lines[b.name][0].message;
            EXPECT_EQ(lines[b.name][0].exit_code, b.code);
            EXPECT_FALSE(lines[b.name][0].message.empty());
            EXPECT_FALSE(fs::exists(dir_ / "out" / b.name.substr(3)));
        }
        // The good files are done, each as a run of its own writes it, by a
        // module that stayed loaded from one file to the next.
        bool stayed_loaded = false;
        for (const std::string& name : good) {
            SCOPED_TRACE(name);
            ASSERT_EQ(lines[name].size(), 1u);
            EXPECT_EQ(lines[name][0].outcome, "done") << lines[name][0].message;
            EXPECT_TRUE(slurp(dir_ / "out" / name.substr(3)) == run_alone(module("picky.p"), name));
            const std::vector<std::string>& said = lines[name][0].warnings;
            // The module reports which activation of its current load this is. Any number but 1
            // means it had already served another file in that process. One such file is enough,
            // because a replaced worker starts again at 1.
            for (const std::string& w : said)
                stayed_loaded =
                    stayed_loaded || (w.rfind("activation ", 0) == 0 && w != "activation 1");
            EXPECT_TRUE(std::find(said.begin(), said.end(), "writable files 0") != said.end())
                << ::testing::PrintToString(said)
                << ": the module could write into a file while its command ran";
        }
        EXPECT_TRUE(stayed_loaded) << "every file had a newly loaded module";
        EXPECT_TRUE(temporaries().empty());
    }
}

// Checks the pages of good files against those of single runs, the shorter pages of failed files,
// and the index that links them all.
TEST_F(Batch, TheReportFolderHoldsEachFilesPageAsRunWritesItAndAnIndexOfThemAll)
{
    put("in/a.obj", fan(10));
    put("in/deep/b.obj", fan(11));
    put("in/crash.obj", fan(5, 3000));
    put("in/broken.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n");
    ProcessResult r = batch(
        {module("picky.p"), "in", "-o", "out", "--report", "rep", "--jobs", "2", "--timeout", "5"});
    EXPECT_EQ(r.exit_code, 10) << r.err;
    // The page holds the run's timings, the output's name and what the module
    // said of its process (its activations in this load, the files it found
    // open: a worker's and a run's differ); the rest is the page
    // `modhost run --report` writes.
    auto untimed = [](const std::string& page) {
        // The replacements need only make two pages comparable as text: "seconds":0.0125 becomes
        // "seconds":T, which is no longer JSON. Both pages must go through the same replacements
        // before they are compared.
        std::string t =
            std::regex_replace(page, std::regex("\"seconds\":[-+.e0-9]+"), "\"seconds\":T");
        t = std::regex_replace(t, std::regex("\"output\":\"[^\"]*\""), "\"output\":\"\"");
        return std::regex_replace(t, std::regex("\"messages\":\\[[^\\]]*\\]"), "\"messages\":[]");
    };
    for (const std::string name : {"a.obj", "deep/b.obj"}) {
        SCOPED_TRACE(name);
        // Run for the page it writes; the returned mesh bytes are not needed here. The report path
        // leaves out in/, so the page is at alone/deep/b.obj.html while the mesh is at
        // alone/in/deep/b.obj.
        run_alone(module("picky.p"), "in/" + name, {"--report", "alone/" + name + ".html"});
        ASSERT_TRUE(fs::exists(dir_ / "rep" / (name + ".html")));
        const std::string batch_page = untimed(slurp(dir_ / "rep" / (name + ".html")));
        const std::string run_page = untimed(slurp(dir_ / "alone" / (name + ".html")));
        // Finds the first differing byte so that a failure prints 160 bytes around it instead of
        // two whole pages. For at = 200 the excerpt starts at byte 120; below 80 it starts at 0.
        // The index never passes the end of the shorter page, so substr stays in range.
        std::size_t at = 0;
        while (at < batch_page.size() && at < run_page.size() && batch_page[at] == run_page[at])
            ++at;
        EXPECT_TRUE(batch_page == run_page)
            << "the batch's page differs from modhost run's at byte " << at << ": "
            << batch_page.substr(at > 80 ? at - 80 : 0, 160) << "\n against "
            << run_page.substr(at > 80 ? at - 80 : 0, 160);
    }
    // A file that failed has its page too, of its summary alone, as run's.
    for (const char* failed : {"rep/crash.obj.html", "rep/broken.obj.html"}) {
        SCOPED_TRACE(failed);
        ASSERT_TRUE(fs::exists(dir_ / failed));
        EXPECT_NE(slurp(dir_ / failed).find("\"written\":false"), std::string::npos);
    }
    EXPECT_NE(slurp(dir_ / "rep/crash.obj.html").find("the module crashed"), std::string::npos);
    const std::string index = slurp(dir_ / "rep/index.html");
    // Links are relative to the index and keep the subfolder, and failed files are linked like the
    // good ones.
    for (const char* link :
         {"./a.obj.html", "./deep/b.obj.html", "./crash.obj.html", "./broken.obj.html"})
        EXPECT_NE(index.find(std::string("href=\"") + link + "\""), std::string::npos)
            << link << " in " << index;
    EXPECT_NE(index.find("the module crashed"), std::string::npos) << index;
    EXPECT_NE(index.find("bad input mesh"), std::string::npos) << index;
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(Batch, TheProgressLineShowsOnAPipeOnlyWhenAskedAndNeverWithQuiet)
{
    for (int i = 0; i < 3; ++i)
        put("in/f" + std::to_string(i) + ".obj", fan(10 + i));
    struct Case {
        std::vector<std::string> flags;
        bool line, summary;
    };
    // Progress is looked for on standard error and the summary on standard output. The last case
    // shows that --quiet wins over --progress and drops the summary too.
    const Case cases[] = {
        {{}, false, true},
        {{"--progress"}, true, true},
        {{"--progress", "--quiet"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        fs::remove_all(dir_ / "out");
        std::vector<std::string> args{module("picky.p"), "in", "-o", "out"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ProcessResult r = batch(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Comparing the search result with the flag checks absence as well as presence, so a line
        // that appears unasked fails too.
        EXPECT_EQ(r.err.find("of 3 files, 0 failed") != std::string::npos, c.line) << r.err;
        EXPECT_EQ(r.out.find("3 files: 3 done") != std::string::npos, c.summary) << r.out;
    }
}

// The ledger's line of a file is flushed only after its output was renamed
// into place: a batch killed in between redoes the file, never trusts a line
// without its output.
TEST_F(Batch, EachLineIsFlushedAfterItsOutputIsInPlace)
{
    for (int i = 0; i < 5; ++i)
        put("in/f" + std::to_string(i) + ".obj", fan(10 + i));
    const fs::path log = dir_ / "sync.log";
    // Setting LD_PRELOAD through env loads the logging library into modhost, not into the test.
    // One job is needed: with several, flushes and renames of different files could interleave and
    // the counts below would not hold.
    ProcessResult r = run_process("/usr/bin/env",
                                  {"LD_PRELOAD=" SYNC_LOG_SHIM, "SYNC_LOG=" + log.string(),
                                   MODHOST_EXE, "batch", module("picky.p"), "in", "-o", "out",
                                   "--jobs", "1", "--ledger", "ledger.jsonl"},
                                  dir_.string(), confined);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int ledger_flushes = 0, renames = 0;
    for (const std::string& line : lines_of(slurp(log))) {
        // Only flushes of the ledger and renames that end in an .obj name are counted; whatever
        // else was logged is passed over.
        if (line.rfind("fdatasync ", 0) == 0 && line.ends_with("/ledger.jsonl"))
            ++ledger_flushes;
        if (line.rfind("rename ", 0) == 0 && line.ends_with(".obj")) {
            ++renames;
            // The header and the lines of the files before this one.
            EXPECT_EQ(ledger_flushes, renames) << line;
        }
    }
    // The totals also catch an empty log, for which the loop would check nothing: five outputs
    // renamed, and six flushes for the header and five lines.
    EXPECT_EQ(renames, 5);
    EXPECT_EQ(ledger_flushes, 6);
}

TEST_F(Batch, AModuleThatCannotLoadStopsTheBatchBeforeAnyFile)
{
    put("in/a.obj", fan(10));
    // Pairs each module with a piece of text the error must contain: the module's file name, or
    // how its process ended.
    const std::pair<std::string, std::string> modules[] = {
        {module("bad_magic.p"), "bad_magic.p"},
        {module("faulty_exit_on_load.p"), "ended while it was loaded"},
        {module("startup_refuses.p"), "startup_refuses.p"},
        {(dir_ / "missing.p").string(), "missing.p"},
    };
    for (const auto& [path, said] : modules) {
        SCOPED_TRACE(path);
        fs::remove_all(dir_ / "out");
        ProcessResult r = batch({path, "in", "-o", "out"});
        EXPECT_EQ(r.exit_code, 4) << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        // The ledger must still be readable but name no file, since a module that cannot load is a
        // fault of the batch and not of any input.
        EXPECT_TRUE(ledger("out/modhost-batch.jsonl").lines.empty());
        EXPECT_FALSE(fs::exists(dir_ / "out/a.obj"));
    }
}

TEST_F(Batch, StoppedBySigtermAndResumedEveryFileIsDoneOnce)
{
    // Largest first, one worker: the files above the hanging one are done,
    // it hangs, the ones below wait.
    std::vector<std::string> names;
    // Padding grows by 100 bytes a file, so the sizes rise from f0 to f11 and the batch takes f11
    // first.
    for (int i = 0; i < 12; ++i) {
        names.push_back("in/f" + std::to_string(i) + ".obj");
        put(names.back(), fan(10 + i, 100 * static_cast<std::size_t>(i)));
    }
    // With 650 bytes of padding this file is 733 bytes long, between f4 at 624 and f5 at 743. So
    // f5 to f11 run before it and f0 to f4 after it.
    put("in/hang.obj", fan(6, 650));
    std::size_t larger = 0;
    for (const std::string& name : names)
        larger += fs::file_size(dir_ / name) > fs::file_size(dir_ / "in/hang.obj");
    // Both sides must hold files, or the test would no longer show finished work being kept and
    // waiting work being resumed. These checks guard that if fan or the padding changes.
    ASSERT_GT(larger, 0u);
    ASSERT_LT(larger, names.size());
    // Started without waiting, so that the signal can be sent while it runs. This bypasses
    // modhost(), so the processes already in use are added to the limit by hand.
    Running running =
        start_process(MODHOST_EXE, {"batch", module("picky.p"), "in", "-o", "out", "--jobs", "1"},
                      dir_.string(), {120, 96 + modhost::sandbox::nproc_in_use()});
    // Waits for the larger files' lines (and the header).
    auto lines_now = [&] { return lines_of(slurp(dir_ / "out/modhost-batch.jsonl")).size(); };
    // Waits at most 30 seconds, 3000 polls of 10 ms. Until the ledger exists slurp returns
    // nothing, which counts as no lines. With seven larger files it waits for eight lines, the
    // header included.
    for (int i = 0; i < 3000 && lines_now() < larger + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(lines_now(), larger + 1);
    ::kill(running.pid, SIGTERM);
    ProcessResult stopped = wait_process(running);
    EXPECT_EQ(stopped.exit_code, 128 + SIGTERM) << stopped.err;
    EXPECT_TRUE(temporaries().empty());
    EXPECT_FALSE(fs::exists(dir_ / "out/hang.obj")) << "a partial output";
    // The interrupted file gets no line at all, neither done nor failed; that is what makes the
    // resumed batch take it up.
    EXPECT_EQ(ledger("out/modhost-batch.jsonl").lines.size(), larger);
    EXPECT_FALSE(ledger("out/modhost-batch.jsonl").torn_end);

    // The file it hung on is a good one now (its size and time changed).
    put("in/hang.obj", fan(14));
    ProcessResult r = batch({module("picky.p"), "in", "-o", "out", "--resume",
                             "out/modhost-batch.jsonl", "--jobs", "2", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["resumed_done"], larger) << r.out;
    Ledger l = ledger("out/modhost-batch.jsonl");
    // Resuming appends to the same ledger, so the second start adds its own header below the first
    // batch's lines.
    EXPECT_EQ(l.headers.size(), 2u);
    names.push_back("in/hang.obj");
    auto lines = by_input(l);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Exactly one line over both batches: files done before the signal were not run again, and
        // the hanging and waiting ones were run once.
        ASSERT_EQ(lines[name].size(), 1u) << "not done exactly once";
        EXPECT_EQ(lines[name][0].outcome, "done");
        EXPECT_TRUE(slurp(dir_ / "out" / name.substr(3)) == run_alone(module("picky.p"), name));
    }
}

TEST_F(Batch, ResumeRunsAFileAgainOnlyWhenItChangedOrFailedAndAsked)
{
    put("in/same.obj", fan(10));
    put("in/touched.obj", fan(11));
    // A fan of nine points is the one the module refuses, so the first batch ends with a failed
    // file and code 10.
    put("in/failed.obj", fan(9));
    ASSERT_EQ(batch({module("picky.p"), "in", "-o", "out"}).exit_code, 10);
    // The same size, another modification time.
    const std::string same_size = slurp(dir_ / "in/touched.obj");
    put("in/touched.obj", same_size);
    // Leaves the access time alone and sets the modification time to a million seconds after the
    // epoch, in January 1970. A fixed, distant time differs from the recorded one however coarse
    // the file system's clock is.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ::utimensat(AT_FDCWD, (dir_ / "in/touched.obj").c_str(), times, 0);

    struct Case {
        std::vector<std::string> extra;
        std::set<std::string> ran;
        int code;
    };
    // The order matters, as both cases resume the same ledger. The first brings touched.obj up to
    // date, so the second runs failed.obj alone. The code stays 10 both times: first the old
    // failure still stands, then the module refuses the file again.
    const Case cases[] = {
        {{}, {"in/touched.obj"}, 10},
        {{"--retry-failed"}, {"in/failed.obj"}, 10},
    };
    for (const Case& c : cases) {
        // The ledger only grows, so the lines past this count are the ones this resume added:
        // three before the first case, four before the second.
        std::size_t before = ledger("out/modhost-batch.jsonl").lines.size();
        std::vector<std::string> args{module("picky.p"),        "in", "-o", "out", "--resume",
                                      "out/modhost-batch.jsonl"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(batch(args).exit_code, c.code);
        Ledger l = ledger("out/modhost-batch.jsonl");
        std::set<std::string> ran;
        for (std::size_t i = before; i < l.lines.size(); ++i)
            ran.insert(l.lines[i].input);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(Batch, InPlaceReplacesEachInputWithItsResult)
{
    const std::vector<std::string> names = make_dataset();
    // The single runs must come before the batch, which overwrites the inputs they read.
    std::map<std::string, std::string> expected;
    for (const std::string& name : names)
        expected[name] = run_alone(FERROW_MODULE, name);
    ProcessResult r = batch(
        {FERROW_MODULE, "in", "--in-place", "--ledger", "ledger.jsonl", "--jobs", "2", "--quiet"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    for (const std::string& name : names)
        EXPECT_TRUE(slurp(dir_ / name) == expected[name]) << name;
    EXPECT_EQ(ledger("ledger.jsonl").lines.size(), names.size());
    EXPECT_TRUE(temporaries().empty());
}

// A small tmpfs for the outputs (root only), filled part-way through.
TEST_F(Batch, AFullDiskFailsTheFilesThatDoNotFitAndKeepsTheLedgerWhole)
{
    fs::create_directories(dir_ / "small");
    // The user is tested first, so mount is attempted only as root. A refused mount, as in a
    // container without the right to it, skips the test as well.
    if (::geteuid() != 0 ||
        ::mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", 0, "size=160k") != 0)
        GTEST_SKIP() << "a small tmpfs needs root (CI runs as root)";
    // Created only once the mount has succeeded. Its destructor runs before TearDown deletes the
    // directory, also when an assertion leaves the test early, and MNT_DETACH lets the unmount go
    // through while the folder is still in use.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir_ / "small"};
    for (int i = 0; i < 10; ++i)
        make("in/m" + std::to_string(i) + ".obj",
             "--polygons " + std::to_string(300 + 40 * i) + " --seed " + std::to_string(i + 1));
    // Only the outputs go to the small disk. The ledger stays on the ordinary one, so it can
    // record the files that did not fit.
    ProcessResult r = batch({FERROW_MODULE, "in", "-o", "small/out", "--ledger", "ledger.jsonl"});
    EXPECT_EQ(r.exit_code, 10) << r.err;
    Ledger l = ledger("ledger.jsonl");
    EXPECT_EQ(l.lines.size(), 10u);
    int done = 0, full = 0;
    for (const LedgerLine& line : l.lines) {
        SCOPED_TRACE(line.input);
        if (line.outcome == "done") {
            ++done;
            // Files that did fit must be complete. The run compared against writes below alone/,
            // outside the small disk.
            EXPECT_TRUE(slurp(dir_ / line.output) == run_alone(FERROW_MODULE, line.input));
        } else {
            ++full;
            EXPECT_EQ(line.exit_code, 8) << line.message;
            EXPECT_FALSE(fs::exists(dir_ / line.output));
        }
    }
    // Both counts must be above zero, or the disk was too large or too small for the meshes and
    // the test showed only one side.
    EXPECT_GT(done, 0);
    EXPECT_GT(full, 0);
    EXPECT_TRUE(temporaries().empty());
}

} // namespace
} // namespace modhost_test
