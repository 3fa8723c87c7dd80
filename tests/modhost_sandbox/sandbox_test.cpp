// Work run in the sandbox ends as it ends, and nothing it started outlives it:
// whatever it does to its process group, its session or its descriptors, the
// caller carries on and no process is left behind.
#include "sandbox/contained_run.h"
#include "sandbox/pids_cgroup.h"
#include "sandbox/process_tree.h"
#include "sandbox/safe_read.h"
#include "sandbox/threads.h"

#include <process_limit.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using modhost::sandbox::End;
using modhost::sandbox::Limits;
using modhost::sandbox::Outcome;
using modhost::sandbox::run_contained;

// The test process itself runs under a process-count limit of its own, so
// that a regression of the sandbox cannot flood the machine.
// Each case runs with the namespaces this machine allows and without them.
class Sandbox : public testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite() { guard = std::make_unique<ProcessLimit>(256); }
    static void TearDownTestSuite() { guard.reset(); }
    static inline std::unique_ptr<ProcessLimit> guard;
    // gtest calls this after a failed ASSERT or a skip as well, so a case that ends early is still
    // checked for leftovers.
    void TearDown() override
    {
        EXPECT_TRUE(modhost::sandbox::descendants(getpid()).empty()) << "a process was left";
    }
    // Wraps work that returns nothing so that coming back from it hands over "done". Work that
    // exits or is killed first never reaches that return, which is what tells End::Finished from
    // the other ends below. GetParam needs a running parameterised case, so this cannot be called
    // from a plain TEST.
    static Outcome run(const std::function<void()>& work, double timeout = 5)
    {
        Limits limits;
        limits.namespaces = GetParam();
        limits.timeout_seconds = timeout;
        limits.max_processes = 8;
        return run_contained(
            [&] {
                work();
                return std::string("done");
            },
            limits);
    }
};

// Whether this process may make a PID namespace, inside a user namespace of
// its own if need be; tried in a child, which then ends.
bool pid_namespaces_allowed()
{
    pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 || unshare(CLONE_NEWPID) == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void sleep_forever()
{
    // pause returns once a signal handler has run, so a single call would not be enough.
    for (;;)
        pause();
}

TEST_P(Sandbox, HandsBackWhatTheWorkReturnedAndItsOutput)
{
    Outcome o = run_contained(
        [] {
            std::printf("to standard output\n");
            // The explicit length keeps the NUL and the b; built from the literal alone, the
            // string would stop at "a". The payload must therefore come back by length, not as a C
            // string.
            return std::string("a\0b", 3);
        },
        {.namespaces = GetParam()});
    ASSERT_EQ(o.end, End::Finished) << describe(o);
    EXPECT_EQ(o.payload, std::string("a\0b", 3));
    EXPECT_NE(o.output.find("to standard output"), std::string::npos) << o.output;
    EXPECT_EQ(o.left, 0);
    // A count of -1 is accepted only where the work had no PID namespace; with one, the count must
    // be exactly 0.
    EXPECT_TRUE(o.started == 0 || (!o.pid_namespace && o.started == -1)) << o.started;
}

// A child that runs on while its caller talks with it over a socket it keeps:
// every other descriptor of the caller's (here an open file) is closed in
// it, the caller reads what it says as it runs, and it ends when the caller
// closes its side; one that hangs is killed at the time-out the caller calls.
TEST_P(Sandbox, ARunningChildKeepsOnlyTheDescriptorsItIsGivenAndEndsWhenTold)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int kept = pair[1];
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    Limits limits;
    limits.namespaces = GetParam();
    limits.kept_descriptors = std::vector<int>{kept};
    {
        modhost::sandbox::ContainedChild child(
            [kept, other] {
                const char said[2] = {fcntl(kept, F_GETFD) >= 0 ? 'k' : '-',
                                      fcntl(other, F_GETFD) >= 0 ? 'o' : '-'};
                (void)!write(kept, said, 2);
                char byte = 0;
                while (read(kept, &byte, 1) > 0) {
                }
                return std::string("ended");
            },
            limits);
        ASSERT_TRUE(child.running());
        close(kept);
        char said[2] = {};
        ASSERT_EQ(read(pair[0], said, 2), 2);
        EXPECT_EQ(std::string(said, 2), "k-") << "k: the socket kept, o: the caller's file";
        close(pair[0]);
        const Outcome& o = child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        EXPECT_EQ(o.end, End::Finished) << describe(o);
        EXPECT_EQ(o.payload, "ended");
    }
    close(other);

    modhost::sandbox::ContainedChild hung([]() -> std::string { sleep_forever(); }, limits);
    ASSERT_TRUE(hung.running());
    EXPECT_EQ(hung.time_out(2).end, End::TimedOut);
    EXPECT_FALSE(hung.running());
}

// Work that closes the result's pipe and leaves a file under its number
// (here every pipe past standard error, whichever is the result's) gets
// nothing written into that file: the result goes into the pipe or nowhere.
TEST_P(Sandbox, WritesTheResultIntoItsPipeAloneNeverIntoAFileUnderItsNumber)
{
    char pattern[] = "/tmp/sandbox-result-XXXXXX";
    const int file = ::mkstemp(pattern);
    ASSERT_GE(file, 0);
    Outcome o = run_contained(
        [file] {
            int replaced = 0;
            for (int fd = 3; fd < 1024; ++fd) {
                char link[64], target[64] = {};
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                if (::readlink(link, target, sizeof target - 1) > 0 &&
                    std::string(target).starts_with("pipe:") && ::dup2(file, fd) == fd)
                    ++replaced;
            }
            return "the result, after " + std::to_string(replaced) + " pipes replaced";
        },
        {.namespaces = GetParam()});
    struct stat st {};
    ASSERT_EQ(::fstat(file, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the result went into the file under the pipe's number";
    EXPECT_NE(o.end, End::Finished) << describe(o);
    EXPECT_EQ(o.payload, "");
    ::close(file);
    ::unlink(pattern);
}

TEST_P(Sandbox, SaysHowTheWorkEnded)
{
    struct Case {
        const char* what;
        std::function<void()> work;
        End end;
        const char* described;
    };
    const Case cases[] = {
        // A signal no sanitizer catches first, so the test holds in every build.
        {"SIGUSR1", [] { raise(SIGUSR1); }, End::Signalled, "killed by signal 10 (SIGUSR1"},
        {"abort", [] { std::abort(); }, End::Signalled, "killed by signal 6 (SIGABRT"},
        {"kill(0, SIGTERM)",
         [] {
             kill(0, SIGTERM);
             sleep_forever();
         },
         End::Signalled, "killed by signal 15 (SIGTERM"},
        {"exit(3)", [] { std::exit(3); }, End::Exited, "exited with status 3"},
        {"exit(0)", [] { _exit(0); }, End::Lost, "without handing back its result"},
        {"closes every descriptor", [] { close_range(0, ~0u, 0); }, End::Lost,
         "without handing back its result"},
        // The caller's signals come through a pipe of its own, which the work
        // must not reach: a byte there would stop the caller as SIGTERM does.
        {"writes a signal's number into every descriptor",
         [] {
             // A pipe the test inherited (from a parallel ctest) whose
             // reader is gone must not end the work first.
             signal(SIGPIPE, SIG_IGN);
             const char sigterm = SIGTERM;
             for (int fd = 3; fd < 1024; ++fd)
                 (void)!write(fd, &sigterm, 1);
         },
         End::Lost, "without handing back its result"},
        {"hangs", [] { sleep_forever(); }, End::TimedOut, "still running after 0.5 s"},
    };
    for (const Case& c : cases) {
        // Only the hanging work meets its limit: the others have time to spare
        // on a loaded machine, where starting a child can take most of a second.
        Outcome o = run(c.work, c.end == End::TimedOut ? 0.5 : 30);
        EXPECT_EQ(o.end, c.end) << c.what << ": " << describe(o);
        EXPECT_NE(describe(o).find(c.described), std::string::npos)
            << c.what << ": " << describe(o);
    }
}

TEST_P(Sandbox, KillsAndCountsWhatTheWorkLeftRunning)
{
    struct Case {
        const char* what;
        std::function<void()> work;
        int left;
    };
    const Case cases[] = {
        {"a child",
         [] {
             if (fork() == 0)
                 sleep_forever();
         },
         1},
        {"a grandchild in a session of its own",
         [] {
             if (fork() == 0) {
                 if (fork() == 0) {
                     setsid();
                     sleep_forever();
                 }
                 // The middle process leaves at once, so the sleeper loses its parent and, after
                 // setsid, shares neither session nor process group with the work.
                 _exit(0);
             }
             // Waiting reaps the middle process, so only the grandchild is left and the count is
             // 1, not 2. It also ensures that the grandchild has been forked before the work
             // returns.
             wait(nullptr);
         },
         1},
        {"a child that is its own process group",
         [] {
             if (fork() == 0) {
                 setpgid(0, 0);
                 sleep_forever();
             }
         },
         1},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.work);
        ASSERT_EQ(o.end, End::Finished) << c.what << ": " << describe(o);
        EXPECT_EQ(o.left, c.left) << c.what;
        if (o.pid_namespace) {
            // Started also counts processes that have already ended: the grandchild case starts
            // two and leaves one, hence at least, not equal.
            EXPECT_GE(o.started, c.left) << c.what;
        }
    }
}

TEST_P(Sandbox, CountsAChildThatEndedOnItsOwnWhereItHasAPidNamespace)
{
    Outcome o = run([] {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
    });
    ASSERT_EQ(o.end, End::Finished) << describe(o);
    EXPECT_EQ(o.left, 0);
    if (!GetParam()) {
        EXPECT_FALSE(o.pid_namespace);
        EXPECT_EQ(o.started, -1) << "without a PID namespace it cannot be told";
        return;
    }
    if (!o.pid_namespace) {
        ASSERT_FALSE(pid_namespaces_allowed()) << "the machine gives one, the sandbox did not";
        GTEST_SKIP() << "no PID namespace here: one needs root, or a kernel that lets an ordinary "
                        "user make a user namespace (sysctl user.max_user_namespaces above 0)";
    }
    EXPECT_EQ(o.started, 1);
}

// The state field of /proc/PID/stat, read after the name's last ')'.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// A child that ended and was never reaped ran nothing at the end: it is not
// one left running, whether the namespace's reaper or the caller collects it.
TEST_P(Sandbox, DoesNotCountAChildThatEndedOnItsOwnAsLeftRunning)
{
    Outcome o = run([] {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT); // ended, not reaped
    });
    ASSERT_EQ(o.end, End::Finished) << describe(o);
    EXPECT_EQ(o.left, 0);
}

// The room is the work's own: processes its user runs elsewhere, here the
// test's own, do not use it up.
TEST_P(Sandbox, GivesTheWorkItsRoomWhateverElseItsUserRuns)
{
    std::vector<pid_t> others;
    for (int i = 0; i < 24; ++i) {
        pid_t other = fork();
        ASSERT_GE(other, 0) << "cannot start the other processes";
        if (other == 0)
            sleep_forever();
        others.push_back(other);
    }
    Outcome o = run([] {
        for (int i = 0; i < 6; ++i) {
            pid_t child = fork();
            if (child < 0)
                std::exit(10 + i); // the i-th fork failed
            if (child == 0)
                sleep_forever();
        }
    });
    for (pid_t other : others) {
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    }
    ASSERT_EQ(o.end, End::Finished) << describe(o);
    EXPECT_EQ(o.left, 6);
}

TEST_P(Sandbox, HoldsAForkBombToItsProcessLimit)
{
    Outcome o = run([] {
        for (int i = 0; i < 200; ++i)
            if (fork() == 0)
                sleep_forever();
    });
    ASSERT_EQ(o.end, End::Finished) << describe(o);
    if (!o.pids_cgroup && geteuid() == 0)
        GTEST_SKIP() << "no pids cgroup for root on this machine; left " << o.left;
    EXPECT_LE(o.left, 8) << "the limit is 8 besides the reaper and the worker";
}

// The lines of /proc/self/status that say what the process may do.
std::string privileges()
{
    std::ifstream status("/proc/self/status");
    std::string out;
    for (std::string line; std::getline(status, line);)
        for (const char* name :
             {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:", "NoNewPrivs:", "Uid:"})
            if (line.starts_with(name))
                out += line + "\n";
    return out;
}

// The work holds no capability and gets none back, and runs as a user of no
// privilege where the caller is root, so what the caller owns is out of its
// reach: the caller's memory, its cgroup files, its other processes.
TEST_P(Sandbox, GivesTheWorkNoPrivilegeOverTheCaller)
{
    const pid_t caller = getpid();
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
        sleep_forever();
    modhost::sandbox::PidsCgroup group(4);
    std::vector<std::string> cgroup_files;
    if (group.ok()) {
        std::string base = group.path().substr(0, group.path().rfind('/'));
        cgroup_files = {group.path() + "/pids.max", group.path() + "/cgroup.procs",
                        base + "/cgroup.procs"};
    }
    Limits limits;
    limits.namespaces = GetParam();
    limits.unprivileged_id = 65534;
    Outcome o = run_contained(
        [&] {
            std::string reached;
            auto try_open = [&](const std::string& path) {
                int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    reached += "opened " + path + " for writing; ";
                    close(fd);
                }
            };
            try_open("/proc/" + std::to_string(caller) + "/mem");
            for (const std::string& file : cgroup_files)
                try_open(file);
            for (pid_t target : {caller, other})
                if (kill(target, SIGCONT) == 0)
                    reached += "signalled " + std::to_string(target) + "; ";
            return privileges() + reached;
        },
        limits);
    limits.unprivileged_id = 0;
    Outcome as_caller = run_contained([] { return privileges(); }, limits);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    ASSERT_EQ(o.end, End::Finished) << describe(o) << o.output;
    const std::string& seen = o.payload;
    ASSERT_EQ(as_caller.end, End::Finished) << describe(as_caller) << as_caller.output;
    // No capability whether or not the user changes.
    const std::string* texts[] = {&seen, &as_caller.payload};
    for (const std::string* text : texts)
        for (const char* line :
             {"CapInh:\t0000000000000000", "CapPrm:\t0000000000000000", "CapEff:\t0000000000000000",
              "CapBnd:\t0000000000000000", "CapAmb:\t0000000000000000", "NoNewPrivs:\t1"})
            EXPECT_NE(text->find(line), std::string::npos) << line << " not in:\n" << *text;
    if (geteuid() == 0) {
        EXPECT_NE(seen.find("Uid:\t65534\t65534\t65534\t65534"), std::string::npos) << seen;
    }
    if (geteuid() != 0 && !o.pid_namespace) {
        // The same user without a PID namespace of its own: its own processes
        // are the user's to signal, the memory and cgroup files still not.
        EXPECT_EQ(seen.find("opened"), std::string::npos) << seen;
        return;
    }
    EXPECT_EQ(seen.find("opened"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("signalled"), std::string::npos) << seen;
}

// SIGKILL leaves the caller no time to clean up: without namespaces the
// death signal is what ends the reaper and then the worker.
TEST(Worker, EndsWhenItsCallerIsKilledWithoutNamespaces)
{
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        Limits limits;
        limits.namespaces = false;
        limits.timeout_seconds = 60;
        run_contained(
            [&] {
                pid_t self = getpid();
                (void)!write(told[1], &self, sizeof self);
                sleep_forever();
                return std::string();
            },
            limits);
        _exit(0);
    }
    close(told[1]);
    pid_t worker = 0;
    ASSERT_EQ(read(told[0], &worker, sizeof worker), static_cast<ssize_t>(sizeof worker));
    close(told[0]);
    int watch = static_cast<int>(syscall(SYS_pidfd_open, worker, 0));
    ASSERT_GE(watch, 0);
    kill(caller, SIGKILL);
    waitpid(caller, nullptr, 0);
    pollfd ended{watch, POLLIN, 0};
    // Not a measure of speed: a bound on the wait for an end that must come.
    EXPECT_EQ(poll(&ended, 1, 10000), 1) << "the worker outlived its caller";
    close(watch);
    kill(worker, SIGKILL);
    waitpid(worker, nullptr, 0);
}

// Where the caller names the descriptors the work keeps, the worker holds
// those and none of the others the caller had open (files it keeps for
// itself); unnamed, the work inherits them all.
TEST_P(Sandbox, KeepsOnlyTheDescriptorsTheCallerNames)
{
    const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 3);
    ASSERT_GE(b, 3);
    const struct {
        std::optional<std::vector<int>> kept;
        const char* held;
    } cases[] = {
        {std::nullopt, "a b"},
        {std::vector<int>{a}, "a -"},
        {std::vector<int>{b, 0, 2}, "- b"},
        {std::vector<int>{}, "- -"},
    };
    for (const auto& c : cases) {
        Limits limits;
        limits.namespaces = GetParam();
        limits.kept_descriptors = c.kept;
        Outcome o = run_contained(
            [a, b] {
                auto open = [](int fd) { return ::fcntl(fd, F_GETFD) >= 0; };
                return std::string(open(a) ? "a" : "-") + " " + (open(b) ? "b" : "-");
            },
            limits);
        ASSERT_EQ(o.end, End::Finished) << describe(o);
        EXPECT_EQ(o.payload, c.held);
    }
    ::close(a);
    ::close(b);
}

// A service the caller answers while the work waits for it; the work holds
// the worker's end (kept even where the caller names none) and not the
// caller's.
TEST_P(Sandbox, AnswersItsServiceWhileTheWorkRuns)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    int answered = 0;
    modhost::sandbox::Service service{pair[0], pair[1], [&answered](int fd) {
                                          char c = 0;
                                          if (::recv(fd, &c, 1, MSG_DONTWAIT) == 1) {
                                              ++answered;
                                              c = static_cast<char>(c + 1);
                                              ::send(fd, &c, 1, MSG_NOSIGNAL);
                                          }
                                      }};
    Limits limits;
    limits.namespaces = GetParam();
    limits.kept_descriptors = std::vector<int>{};
    Outcome o = run_contained(
        [&pair] {
            std::string got;
            for (char c : {'a', 'x'}) {
                char reply = 0;
                if (::send(pair[1], &c, 1, MSG_NOSIGNAL) != 1 || ::recv(pair[1], &reply, 1, 0) != 1)
                    return std::string("no answer");
                got += reply;
            }
            return got + (::fcntl(pair[0], F_GETFD) >= 0 ? " and the caller's end" : "");
        },
        limits, &service);
    ASSERT_EQ(o.end, End::Finished) << describe(o);
    EXPECT_EQ(o.payload, "by");
    EXPECT_EQ(answered, 2);
    ::close(pair[0]);
    ::close(pair[1]);
}

INSTANTIATE_TEST_SUITE_P(Namespaces, Sandbox, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WhereAllowed" : "None";
                         });

TEST(PidsCgroup, RemovesTheGroupsOfAProcessThatIsGone)
{
    modhost::sandbox::PidsCgroup probe(4);
    if (!probe.ok())
        GTEST_SKIP() << "no pids cgroup can be made here: one needs root, or a cgroup tree "
                        "delegated to this user whose group hands the pids controller down "
                        "(a user namespace does not give one)";
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::string base = probe.path().substr(0, probe.path().rfind('/'));
    std::string stale = base + "/modhost-sandbox-" + std::to_string(gone) + "-0";
    ASSERT_EQ(mkdir(stale.c_str(), 0755), 0) << stale;
    modhost::sandbox::PidsCgroup next(4);
    EXPECT_TRUE(next.ok());
    EXPECT_NE(access(stale.c_str(), F_OK), 0) << stale << " is still there";
    rmdir(stale.c_str());
}

// A command name may hold ") S 1", which read up to its first ')' would make
// the process look like init's child and so not below its parent.
TEST(ProcessTree, FindsAProcessWhoseNameHoldsAParenthesis)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "a) S 1 b");
        (void)!write(ready[1], "r", 1);
        sleep_forever();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    std::vector<pid_t> found = modhost::sandbox::descendants(getpid());
    EXPECT_EQ(found, std::vector<pid_t>{child});
    EXPECT_EQ(modhost::sandbox::kill_descendants(getpid()), 1);
    kill(child, SIGKILL); // whatever the reader found, the child goes
    waitpid(child, nullptr, 0);
}

// A zombie is not running: it is neither listed nor killed.
TEST(ProcessTree, PassesOverAChildThatEnded)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    while (process_state(child) != 'Z')
        usleep(1000);
    EXPECT_TRUE(modhost::sandbox::descendants(getpid()).empty());
    waitpid(child, nullptr, 0);
}

// A thread still running counts, whatever its name holds; one that ended and
// was joined does not, nor does one on its way out.
TEST(Threads, CountsThoseStillRunningWhateverTheirName)
{
    const std::size_t before = modhost::sandbox::running_threads();
    ASSERT_GE(before, 1u);
    std::atomic<bool> named{false}, stop{false};
    std::thread running([&] {
        pthread_setname_np(pthread_self(), "a) Z 1 b"); // a zombie, read to its first paren
        named = true;
        while (!stop)
            usleep(1000);
    });
    while (!named)
        usleep(1000);
    EXPECT_EQ(modhost::sandbox::threads_left(before), 1u);
    stop = true;
    running.join();
    EXPECT_EQ(modhost::sandbox::threads_left(before), 0u);
    std::thread([] {}).detach(); // ends at once, unjoined
    EXPECT_EQ(modhost::sandbox::threads_left(before), 0u);
}

TEST(SafeRead, ReadsWhatIsMappedAndRefusesWhatIsNot)
{
    const char text[] = "name";
    std::string why;
    EXPECT_EQ(modhost::sandbox::read_text(text, 16, &why), std::optional<std::string>("name"));
    EXPECT_FALSE(modhost::sandbox::read_text(reinterpret_cast<const char*>(0x10), 16, &why));
    EXPECT_NE(why.find("unreadable at byte 0"), std::string::npos) << why;
    // "name" has four characters before its NUL, so a limit of 3 runs out first, while the 16
    // above may exceed the array because reading ends at the NUL.
    EXPECT_FALSE(modhost::sandbox::read_text(text, 3, &why));
    EXPECT_NE(why.find("no terminating NUL within 3 bytes"), std::string::npos) << why;
    EXPECT_FALSE(modhost::sandbox::read_word(nullptr));
}

} // namespace
