// What the validator sees of the process an activation ran in: a picture
// before, one after, and the first difference worded as a contract fault,
// whichever part of the process changed, every bit of the umask included.
#include "check/process_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using modhost::check::capture_process_state;
using modhost::check::process_state_change;

std::string change_of(const std::function<void()>& change, const std::function<void()>& undo)
{
    modhost::check::ProcessState before = capture_process_state();
    change();
    auto found = process_state_change(before, capture_process_state());
    undo();
    EXPECT_FALSE(process_state_change(before, capture_process_state())) << "not undone";
    return found ? found->text() : std::string();
}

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
    const mode_t mask = ::umask(0);
    ::umask(mask);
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
    EXPECT_EQ(change_of([] { (void)!::chdir("/"); }, [&] { (void)!::chdir(cwd); }),
              "the working directory is not as the activation found it: a module leaves the host's "
              "process alone (was " +
                  std::string(cwd) + ", now /)");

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
    EXPECT_EQ(blocked.rfind("the set of blocked signals is not as the activation found it", 0), 0u)
        << blocked;
    EXPECT_NE(blocked.find("SIGUSR1]"), std::string::npos) << blocked;

    int fd = -1;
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
    EXPECT_EQ(change_of([] { ::setenv("PROCESS_STATE_TEST", "2", 1); },
                        [] { ::setenv("PROCESS_STATE_TEST", "1", 1); }),
              "the environment is not as the activation found it: a module leaves the host's "
              "process alone (PROCESS_STATE_TEST was changed "
              "or removed)");
    ::unsetenv("PROCESS_STATE_TEST");
}

} // namespace
