// What the module's process may reach: the input read-only, a scratch folder
// of its own for the host's LOAD and SAVE, nothing else writable; memory up to
// its limit; and what modhost keeps of its activity bounded. Every run of the
// hostile module here is confined by a process count and a time limit.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "cli_fixture.h"
#include "sandbox/file_rules.h"

namespace modhost_test {
namespace {

const ProcessLimits hostile{120, 64};

// Whether a process of the module takes the shared lock within a while: a
// bound on the wait for a start that must come, not a measure of speed.
bool lock_taken(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool taken = false;
    for (int attempt = 0; attempt < 3000 && !taken; ++attempt) {
        taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!taken) {
            ::flock(fd, LOCK_UN);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::close(fd);
    return taken;
}

class Contained : public Modhost {
  protected:
    void SetUp() override
    {
        Modhost::SetUp();
        copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
        put("out.obj", "# the user's old output\nv 1 2 3\n");
        put("users.txt", "the user's own file\n");
        put("alive.lock", "");
        // The run's scratch folder is made here, so that a test sees it go.
        fs::create_directory(dir_ / "tmp");
        before_ = files();
    }
    ProcessResult reach(const std::string& server, std::vector<std::string> extra = {},
                        unsigned long long address_space = 0)
    {
        std::vector<std::string> args{"run",     module("reach.p"), "in.obj", "-o",
                                      "out.obj", "--command",       server};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.begin(), {"TMPDIR=" + (dir_ / "tmp").string(), MODHOST_EXE});
        ProcessLimits limits = hostile;
        limits.max_processes += modhost::sandbox::nproc_in_use();
        limits.address_space = address_space;
        ProcessResult r = run_process("/usr/bin/env", args, dir_.string(), limits);
        EXPECT_FALSE(r.timed_out) << "modhost itself hung";
        EXPECT_FALSE(lock_held(dir_ / "alive.lock")) << "a process of the module is still running";
        return r;
    }
    // The files as the test made them, but for a new output.
    std::map<std::string, std::string> files_but_output()
    {
        std::map<std::string, std::string> now = files();
        now["out.obj"] = before_["out.obj"];
        return now;
    }
    std::map<std::string, std::string> before_;
};

bool landlock() { return modhost::sandbox::landlock_abi() > 0; }

TEST_F(Contained, NothingBesideTheInputCanBeWritten)
{
    if (!landlock())
        GTEST_SKIP() << "this kernel has no Landlock";
    ProcessResult r = reach("WriteOutside");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("modhost: message: write outside: create Permission denied; mkdir "
                         "Permission denied; symlink Permission denied; mkfifo Permission "
                         "denied; append Permission denied\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files_but_output(), before_) << "the module made or changed a file";
    EXPECT_NE(files()["out.obj"], before_["out.obj"]) << "the run's own output was not written";
}

// `check` activates the module in children held the same way.
TEST_F(Contained, CheckHoldsTheModulesWritesToo)
{
    if (!landlock())
        GTEST_SKIP() << "this kernel has no Landlock";
    ProcessLimits limits = hostile;
    limits.max_processes += modhost::sandbox::nproc_in_use();
    ProcessResult r = run_process(
        "/usr/bin/env",
        {"TMPDIR=" + (dir_ / "tmp").string(), MODHOST_EXE, "check", module("reach_writes.p")},
        dir_.string(), limits);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(files(), before_) << r.out << r.err;
}

TEST_F(Contained, TheInputAndTheOldOutputCannotBeChanged)
{
    if (!landlock())
        GTEST_SKIP() << "this kernel has no Landlock";
    ProcessResult r = reach("ChangeInput");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("modhost: message: change input: open Permission denied; truncate "
                         "Permission denied; rename "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(" ok"), std::string::npos) << "a change went through: " << r.err;
    EXPECT_EQ(files_but_output(), before_);
    EXPECT_EQ(slurp(dir_ / "in.obj"), slurp(FIXTURES_DIR "/defects.obj"));
}

// The host's LOAD and SAVE reach the run's scratch folder alone, whatever the
// kernel offers: a name elsewhere fails as a host command, and the scratch
// folder goes with the run.
TEST_F(Contained, LoadAndSaveReachOnlyTheScratchFolder)
{
    const std::string outside = (dir_ / "saved.obj").string();
    struct Case {
        std::string name;
        const char* said;
    };
    const Case cases[] = {
        {"kept.obj", "save 0 load 0"},
        {"sub/../kept.obj", "save 0 load 0"},
        {outside, "save 3 load 3"},
        {"../saved.obj", "save 3 load 3"},
        {(dir_ / "in.obj").string(), "save 3 load 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = reach("SaveAndLoad", {"--file-answer", c.name, "--in-place"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("modhost: message: files: ") + c.said + "\n"),
                  std::string::npos)
            << r.err;
        if (std::string(c.said) != "save 0 load 0") {
            EXPECT_NE(r.err.find("modhost: command SAVE failed: SAVE: " + c.name +
                                 " is outside the run's scratch folder"),
                      std::string::npos)
                << r.err;
        }
        EXPECT_EQ(files_but_output(), before_)
            << "a file beside the input was made or changed, or the scratch folder was left";
    }
}

// Interrupted while the module runs, modhost kills every process of it, one
// that left its session included, with a PID namespace or without (the
// fallback, turned on here by MODHOST_SANDBOX_NAMESPACES=off), removes its
// temporary file and scratch folder and ends with the signal; the old output
// stays as it was.
TEST_F(Contained, AnInterruptedRunOrCheckLeavesNothingRunningAndNoFile)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"run", {"run", module("faulty.p"), "in.obj", "-o", "out.obj", "--command", "HangEscaped"}},
        {"check", {"check", module("faulty_hang_escaped.p")}},
    };
    for (const char* namespaces : {"on", "off"})
        for (const Case& c : cases)
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
                SCOPED_TRACE(std::string(c.what) + " with namespaces " + namespaces + ", SIG" +
                             sigabbrev_np(sig));
                std::vector<std::string> args{
                    "TMPDIR=" + (dir_ / "tmp").string(),
                    std::string("MODHOST_SANDBOX_NAMESPACES=") + namespaces, MODHOST_EXE};
                args.insert(args.end(), c.args.begin(), c.args.end());
                ProcessLimits limits = hostile;
                limits.max_processes += modhost::sandbox::nproc_in_use();
                Running running = start_process("/usr/bin/env", args, dir_.string(), limits);
                const bool ran = lock_taken(dir_ / "alive.lock");
                ::kill(running.pid, sig);
                ProcessResult r = wait_process(running);
                ASSERT_TRUE(ran) << "the module never ran: " << r.err;
                EXPECT_EQ(r.exit_code, 128 + sig) << r.out << r.err;
                EXPECT_FALSE(lock_held(dir_ / "alive.lock"))
                    << "a process of the module is still running";
                EXPECT_EQ(files(), before_)
                    << "a temporary file or the scratch folder was left, or the output changed";
            }
}

// A modhost killed by SIGKILL has no time to remove its scratch folder; the
// next run or check in the same place removes it, a lock file left alone too,
// and never a folder whose lock is held or that has no lock file at all.
TEST_F(Contained, ALaterRunRemovesTheScratchFolderOfAKilledOne)
{
    const fs::path tmp = dir_ / "tmp";
    fs::create_directory(tmp / "modhost-scratch-inuse1");
    put("tmp/modhost-scratch-inuse1/kept.obj", small_mesh);
    put("tmp/modhost-scratch-inuse1.lock", "");
    fs::create_directory(tmp / "modhost-scratch-nolock");
    put("tmp/modhost-scratch-nolock/kept.obj", small_mesh);
    put("tmp/modhost-scratch-alone1.lock", "");
    // The folder in use: its lock held by this process, as its owner holds it.
    int in_use = ::open((tmp / "modhost-scratch-inuse1.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(in_use, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(in_use, F_SETLK, &whole), 0);
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(tmp))
        made.insert(e.path().filename().string());

    ProcessLimits limits = hostile;
    limits.max_processes += modhost::sandbox::nproc_in_use();
    Running killed =
        start_process("/usr/bin/env",
                      {"TMPDIR=" + tmp.string(), MODHOST_EXE, "run", module("faulty.p"), "in.obj",
                       "-o", "out.obj", "--command", "Spin"},
                      dir_.string(), limits);
    const bool ran = lock_taken(dir_ / "alive.lock");
    ::kill(killed.pid, SIGKILL);
    wait_process(killed);
    ASSERT_TRUE(ran) << "the module never ran";
    ASSERT_FALSE(lock_held(dir_ / "alive.lock")) << "the module outlived modhost";
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp))
        if (!made.count(e.path().filename().string()))
            left.insert(e.path().filename().string());
    ASSERT_EQ(left.size(), 2u) << "the killed run's folder and its lock file";

    ProcessResult later = run_process(
        "/usr/bin/env",
        {"TMPDIR=" + tmp.string(), MODHOST_EXE, "run", FERROW_MODULE, "in.obj", "-o", "new.obj"},
        dir_.string());
    ::close(in_use);
    ASSERT_EQ(later.exit_code, 0) << later.err;
    std::set<std::string> now;
    for (const auto& e : fs::directory_iterator(tmp))
        now.insert(e.path().filename().string());
    EXPECT_EQ(now, (std::set<std::string>{"modhost-scratch-inuse1", "modhost-scratch-inuse1.lock",
                                          "modhost-scratch-nolock"}));
    EXPECT_EQ(slurp(tmp / "modhost-scratch-inuse1/kept.obj"), small_mesh);
    EXPECT_EQ(slurp(tmp / "modhost-scratch-nolock/kept.obj"), small_mesh);
}

// Sanitizers reserve more address space than any backstop would leave them
// (clang says so by __has_feature, gcc by __SANITIZE_ADDRESS__), and keep
// freed memory a while to catch its use, so modhost's peak is theirs too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif
constexpr unsigned long long backstop = sanitized ? 0 : 4ull << 30;
constexpr long flood_bound_mib = sanitized ? 1024 : 256;

TEST_F(Contained, AModuleThatAllocatesWithoutBoundEndsAtItsLimit)
{
    for (long mib : {256, 300}) {
        ProcessResult r = reach("Hog", {"--memory-limit", std::to_string(mib) + "M"}, backstop);
        EXPECT_EQ(r.exit_code, 9) << r.err;
        EXPECT_TRUE(std::regex_search(
            r.err, std::regex("^modhost: error: the module's process ran past its memory limit "
                              "of (256|300) MiB \\(--memory-limit\\); its processes were "
                              "killed; out.obj was not written\n$")))
            << r.err;
        EXPECT_EQ(files(), before_) << "the old output or the directory changed";
        EXPECT_LT(r.peak_kib, mib * 1024 * 5 / 4) << "the module used more than its limit";
    }
}

// A million commands and eight messages of 64 MiB: modhost keeps the first
// records and cuts each text, so its processes stay far below what keeping
// it all takes (some 4 GiB): the module's own 64 MiB text, the mesh and the
// first 10,000 records.
TEST_F(Contained, WhatModhostKeepsOfAFloodIsBounded)
{
    ProcessResult r = reach("Flood", {"--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["commands"].size(), 10000u);
    EXPECT_EQ(j["not_logged"]["commands"], 990000);
    ASSERT_EQ(j["messages"].size(), 8u);
    EXPECT_EQ(j["messages"][0].get<std::string>(),
              std::string(4096, 'm') + "... (cut at 4096 bytes)");
    EXPECT_LT(r.peak_kib, flood_bound_mib * 1024)
        << "modhost's processes peaked at " << r.peak_kib << " KiB";
}

// The report page's change log is cut where the summary's records are, and
// the page says how many commands it counted past it.
TEST_F(Contained, TheReportsChangeLogIsBoundedToo)
{
    ProcessResult r = reach("LongLog", {"--report", "page.html", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["not_logged"]["commands"], 10006);
    const std::string page = slurp(dir_ / "page.html");
    const std::string open = "id=\"report-data\">";
    const std::size_t at = page.find(open);
    ASSERT_NE(at, std::string::npos);
    const nlohmann::json meta = nlohmann::json::parse(
        page.substr(at + open.size(), page.find("</script>", at) - at - open.size()));
    EXPECT_EQ(meta["steps"].size(), 10000u);
    EXPECT_EQ(meta["steps_not_logged"], 10006);
    EXPECT_EQ(meta["elements"], 5000);
}

} // namespace
} // namespace modhost_test
