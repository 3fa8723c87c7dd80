// What the validator sees of the process an activation ran in: a picture
// before, one after, and the first difference worded as a contract fault,
// whichever part of the process changed, every bit of the umask included.
#include "check/process_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using modhost::check::capture_process_state;
using modhost::check::process_state_change;

// Runs one change between two captures and returns the wording of the difference, or an empty
// string when none was found, so a caller's comparison with the expected text then fails. The undo
// must restore exactly what the first capture saw: a third capture is compared with it, and
// leftovers would also leak into later cases.
std::string change_of(const std::function<void()>& change, const std::function<void()>& undo)
{
    modhost::check::ProcessState before = capture_process_state();
    change();
    // The comparison is taken before the undo runs, while the changed state is still in place.
    auto found = process_state_change(before, capture_process_state());
    undo();
    EXPECT_FALSE(process_state_change(before, capture_process_state())) << "not undone";
    return found ? found->text() : std::string();
}

// Pads to at least three digits, so a mask of 022 gives "022" and 0 gives "000", as the expected
// messages need.
std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode));
    return text;
}

TEST(ProcessState, AnUnchangedProcessShowsNoChange)
{
    modhost::check::ProcessState before = capture_process_state();
    EXPECT_FALSE(process_state_change(before, capture_process_state()));
}

TEST(ProcessState, EveryBitOfTheUmaskIsCompared)
{
    // The umask can only be read by setting it, so the second call puts back the value the first
    // one replaced.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Walks the nine permission bits from 01 to 0400; the next shift gives 01000 and ends the
    // loop. Flipping with XOR makes the mask differ whatever it was at the start: from 022, bit 01
    // gives 023 and bit 020 gives 002.
    for (mode_t bit = 1; bit <= 0777; bit <<= 1) {
        SCOPED_TRACE(octal(bit));
        EXPECT_EQ(change_of([&] { ::umask(mask ^ bit); }, [&] { ::umask(mask); }),
                  "the umask is not as the activation found it: a module leaves the host's process "
                  "alone (was " +
                      octal(mask) + ", now " + octal(mask ^ bit) + ")");
    }
}

TEST(ProcessState, EachPartOfTheProcessIsNamedWhenItChanged)
{
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The negation before the void cast uses the result, since GCC warns about an ignored chdir
    // result even through a plain cast. The test has to start somewhere other than the root
    // directory, or there would be no change to find.
    EXPECT_EQ(change_of([] { (void)!::chdir("/"); }, [&] { (void)!::chdir(cwd); }),
              "the working directory is not as the activation found it: a module leaves the host's "
              "process alone (was " +
                  std::string(cwd) + ", now /)");

    // A null new action only reads the current disposition, which the undo then reinstates. The
    // expected wording relies on SIGUSR2 starting out as default.
    struct sigaction old {};
    ::sigaction(SIGUSR2, nullptr, &old);
    EXPECT_EQ(
        change_of([] { ::signal(SIGUSR2, SIG_IGN); }, [&] { ::sigaction(SIGUSR2, &old, nullptr); }),
        "the disposition of SIGUSR2 is not as the activation found it: a module leaves the host's "
        "process alone (was default, now "
        "ignored)");

    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    std::string blocked = change_of([&] { ::sigprocmask(SIG_BLOCK, &usr1, nullptr); },
                                    [&] { ::sigprocmask(SIG_UNBLOCK, &usr1, nullptr); });
    // Only the start of the message and the signal's place before a closing bracket are checked,
    // so signals already blocked in the test process don't matter.
    EXPECT_EQ(blocked.rfind("the set of blocked signals is not as the activation found it", 0), 0u)
        << blocked;
    EXPECT_NE(blocked.find("SIGUSR1]"), std::string::npos) << blocked;

    int fd = -1;
    // Kept as a statement of its own because the expected text uses fd: inside one call, the
    // arguments could be evaluated before the descriptor was assigned.
    std::string opened =
        change_of([&] { fd = ::open("/dev/null", O_RDONLY); }, [&] { ::close(fd); });
    EXPECT_EQ(opened, "the set of open descriptors is not as the activation found it: a module "
                      "leaves the host's process alone (descriptor " +
                          std::to_string(fd) + " /dev/null was left open)");

    EXPECT_EQ(change_of([] { ::setenv("PROCESS_STATE_TEST", "1", 1); },
                        [] { ::unsetenv("PROCESS_STATE_TEST"); }),
              "the environment is not as the activation found it: a module leaves the host's "
              "process alone (PROCESS_STATE_TEST was set)");
    ::setenv("PROCESS_STATE_TEST", "1", 1);
    // The variable already exists here, so this covers a changed value rather than a new name. The
    // undo writes "1" back instead of unsetting it, to match the first capture.
    EXPECT_EQ(change_of([] { ::setenv("PROCESS_STATE_TEST", "2", 1); },
                        [] { ::setenv("PROCESS_STATE_TEST", "1", 1); }),
              "the environment is not as the activation found it: a module leaves the host's "
              "process alone (PROCESS_STATE_TEST was changed "
              "or removed)");
    ::unsetenv("PROCESS_STATE_TEST");
}

// What a host's own work meets besides: its limits, the CPUs it may run on,
// how its arithmetic rounds and traps, and its timers. Each change is named,
// and each is a part of its own that the others do not see.
TEST(ProcessState, LimitsAffinityArithmeticAndTimersAreCompared)
{
    const std::string alone = ": a module leaves the host's process alone (";
    struct rlimit files {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GT(files.rlim_cur, 1u);
    const std::string soft = std::to_string(files.rlim_cur);
    const std::string hard =
        files.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(files.rlim_max);
    EXPECT_EQ(change_of(
                  [&] {
                      // Only the soft limit drops, for example from 1024 to 1023. An unprivileged
                      // process may raise it again up to the hard limit, but could not undo a
                      // lowered hard limit.
                      struct rlimit lower = files;
                      --lower.rlim_cur;
                      ::setrlimit(RLIMIT_NOFILE, &lower);
                  },
                  [&] { ::setrlimit(RLIMIT_NOFILE, &files); }),
              "the set of resource limits is not as the activation found it" + alone +
                  "was RLIMIT_NOFILE " + soft + " " + hard + ", now RLIMIT_NOFILE " +
                  std::to_string(files.rlim_cur - 1) + " " + hard + ")");

    std::string rounding =
        change_of([] { std::fesetround(FE_TOWARDZERO); }, [] { std::fesetround(FE_TONEAREST); });
    EXPECT_EQ(rounding.rfind("the floating-point environment is not as the activation found it" +
                                 alone + "was rounding to nearest, traps on none",
                             0),
              0u)
        << rounding;
    EXPECT_NE(rounding.find(", now rounding toward zero, traps on none"), std::string::npos)
        << rounding;
    // Enabling the trap raises nothing by itself; the undo clears it before any test arithmetic
    // could divide by zero.
    std::string traps =
        change_of([] { feenableexcept(FE_DIVBYZERO); }, [] { fedisableexcept(FE_DIVBYZERO); });
    EXPECT_NE(traps.find("now rounding to nearest, traps on divide-by-zero"), std::string::npos)
        << traps;

    EXPECT_EQ(change_of(
                  [] {
                      struct itimerval t {};
                      // This timer counts CPU time, so 100 seconds leaves ample room to disarm it
                      // before SIGPROF would be sent. A zeroed value disarms it.
                      t.it_value.tv_sec = 100;
                      ::setitimer(ITIMER_PROF, &t, nullptr);
                  },
                  [] {
                      struct itimerval off {};
                      ::setitimer(ITIMER_PROF, &off, nullptr);
                  }),
              "the set of timers is not as the activation found it" + alone +
                  "was ITIMER_PROF disarmed, now ITIMER_PROF armed)");

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
    // With a single permitted CPU the set cannot be narrowed, so the case is skipped. Otherwise
    // the process is pinned to the lowest-numbered CPU it may use, and the full set is restored
    // afterwards.
    if (CPU_COUNT(&cpus) > 1) {
        std::string affinity = change_of(
            [&] {
                cpu_set_t one;
                CPU_ZERO(&one);
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                    if (CPU_ISSET(cpu, &cpus)) {
                        CPU_SET(cpu, &one);
                        break;
                    }
                ::sched_setaffinity(0, sizeof one, &one);
            },
            [&] { ::sched_setaffinity(0, sizeof cpus, &cpus); });
        EXPECT_EQ(affinity.rfind("the CPU affinity is not as the activation found it", 0), 0u)
            << affinity;
    }

    // One part's change is not another's.
    modhost::check::ProcessState before = capture_process_state();
    std::fesetround(FE_UPWARD);
    modhost::check::ProcessState after = capture_process_state();
    // Rounding is restored once both captures are held, so the checks below run under normal
    // arithmetic.
    std::fesetround(FE_TONEAREST);
    for (const auto& part : modhost::check::process_parts()) {
        SCOPED_TRACE(part.id);
        // Works in both directions: the floating-point part must report a change, and every other
        // listed part must report none.
        EXPECT_EQ(modhost::check::part_change(part.part, before, after).has_value(),
                  part.part == modhost::check::Part::FloatingPoint);
    }
}

} // namespace
