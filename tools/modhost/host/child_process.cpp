/*
 * Forks a child, runs the caller's work in it and collects the string it returns over a pipe.
 * run_in_child loops until waitpid reports the end or the time limit passes; poll sleeps in
 * between, and drain empties the pipe so that a long payload cannot block the child. It then reads
 * what is left, has kill_everything clear the remaining descendants, and turns the wait status
 * into a ChildEnd. kill_everything reaps and kills any child of this process, so the caller must
 * have no other child running meanwhile.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "signal_cleanup.h"

namespace modhost {

namespace {

// A write to a pipe may take only part of the text, so the loop goes on from where it stopped. An
// error other than EINTR ends it without a report, since the child has no other channel to the
// parent.
void write_all(int fd, const std::string& text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Reads what is there; false at the end of the pipe.
bool drain(int fd, std::string* into)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means the non-blocking pipe is empty but still has a writer, so true keeps it
        // polled; end of file or another error gives false. Without O_NONBLOCK on fd the read
        // would wait here and the time limit would not be checked.
        return n < 0 && errno == EAGAIN;
    }
}

[[noreturn]] void child(int result_fd, const std::function<std::string()>& work,
                        const ChildOptions& options)
{
    ::setpgid(0, 0);
    restore_default_signals();
    // Ends with the parent, whatever ends the parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (options.stdout_to_stderr)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::string payload = work();
    // _exit below skips the usual flushing, so text still buffered by the work is pushed out here
    // or lost.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Reached only when the work has returned, which is why the parent takes an empty payload as a
    // sign that it did not.
    write_all(result_fd, payload);
    ::close(result_fd);
    // No exit handlers: the module's state is not ours to tear down.
    ::_exit(0);
}

// The processes whose parent is this one, as /proc lists them.
std::vector<pid_t> own_children()
{
    std::vector<pid_t> pids;
    std::string dir = "/proc/self/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (!tasks)
        return pids;
    // A thread's children file lists only the children of that thread, so the files of all threads
    // are read.
    while (dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + task->d_name + "/children");
        for (pid_t pid = 0; in >> pid;)
            pids.push_back(pid);
    }
    ::closedir(tasks);
    return pids;
}

// Kills and reaps every process below this one: the child's group, then each
// orphan the subreaper took in (and, as they die, theirs). Returns how many
// were still running.
int kill_everything(pid_t group)
{
    auto reap_ended = [] {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    };
    // Processes that have already ended are reaped first, so that the count holds only those still
    // running.
    reap_ended();
    int left = static_cast<int>(own_children().size());
    ::kill(-group, SIGKILL);
    // Killing a process hands its own children to this one, where the next round finds them. An
    // orphan outside the group with one child of its own counts as 1 in `left`: round 0 kills the
    // orphan, round 1 its child, and round 2 finds the list empty.
    for (int round = 0; round < 1000; ++round) {
        reap_ended();
        std::vector<pid_t> pids = own_children();
        if (pids.empty())
            break;
        for (pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
    return left;
}

// A pidfd turns readable when the process ends, so one poll can wait for the pipe and the exit
// together. With -1, run_in_child looks every 10 ms instead.
int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

ChildOutcome run_in_child(const std::function<std::string()>& work, const ChildOptions& options)
{
    ChildOutcome out;
    static const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs the child executes, which could otherwise hold its
    // write end open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        out.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return out;
    }
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    // Held until the child is in the cleanup's list, so an interruption
    // in between cannot miss it.
    sigset_t block, old;
    ::sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaddset(&block, sig);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        child(fds[1], work, options);
    }
    if (pid > 0) {
        ::setpgid(pid, pid); // as the child does: whichever runs first
        guard_process_group(pid);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        out.error = std::string("cannot fork: ") + std::strerror(errno);
        return out;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    int pidfd = open_pidfd(pid);

    using clock = std::chrono::steady_clock;
    bool limited = options.timeout_seconds > 0;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                       std::chrono::duration<double>(options.timeout_seconds));
    bool pipe_open = true;
    int status = 0;
    bool timed_out = false;
    for (;;) {
        // Asked before the deadline is checked, so a child that has already ended is reported by
        // its own status and not as timed out.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        int wait_ms = pidfd >= 0 ? -1 : 10;
        if (limited) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now())
                    .count();
            if (left <= 0) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                timed_out = true;
                break;
            }
            // The milliseconds were rounded down, so one is added to wake after the deadline. With
            // 250 ms left the wait is 251 with a pidfd and stays 10 without one; with 4 ms left it
            // is 5 either way.
            wait_ms = wait_ms < 0 || left < wait_ms ? static_cast<int>(left) + 1 : wait_ms;
        }
        pollfd polled[2];
        nfds_t count = 0;
        if (pipe_open)
            polled[count++] = {fds[0], POLLIN, 0};
        if (pidfd >= 0)
            polled[count++] = {pidfd, POLLIN, 0};
        // The child has closed the pipe but still runs, and there is no pidfd: poll without
        // descriptors is a plain sleep.
        if (count == 0) {
            ::poll(nullptr, 0, wait_ms < 0 ? 10 : wait_ms);
            continue;
        }
        // The pipe is added first, so polled[0] is the pipe whenever pipe_open holds.
        if (::poll(polled, count, wait_ms) > 0 && pipe_open &&
            (polled[0].revents & (POLLIN | POLLHUP | POLLERR)))
            pipe_open = drain(fds[0], &out.payload);
    }
    // What the child wrote before it ended; a process it left behind that
    // holds the pipe must not stall the parent, so only what is there is read.
    if (pipe_open)
        drain(fds[0], &out.payload);
    ::close(fds[0]);
    if (pidfd >= 0)
        ::close(pidfd);
    // Done before the group is released, so an interruption during the killing still finds the
    // group in the cleanup's list.
    out.left = kill_everything(pid);
    release_process_group(pid);

    // The time limit is tested first because its SIGKILL would otherwise read as Signalled. Status
    // 0 with an empty payload counts as Exited: the work called exit(0), or returned an empty
    // string.
    if (timed_out) {
        out.end = ChildEnd::TimedOut;
    } else if (WIFSIGNALED(status)) {
        out.end = ChildEnd::Signalled;
        out.signal = WTERMSIG(status);
    } else if (WIFEXITED(status) && (WEXITSTATUS(status) != 0 || out.payload.empty())) {
        out.end = ChildEnd::Exited;
        out.exit_code = WEXITSTATUS(status);
    } else {
        out.end = ChildEnd::Finished;
    }
    return out;
}

std::string describe_end(const ChildOutcome& o, double timeout_seconds)
{
    char buffer[160];
    switch (o.end) {
    case ChildEnd::Finished: return "finished";
    case ChildEnd::Exited:
        std::snprintf(buffer, sizeof buffer, "the process exited with status %d", o.exit_code);
        return buffer;
    case ChildEnd::Signalled: {
        // sigabbrev_np gives null for a number it does not know.
        const char* abbrev = ::sigabbrev_np(o.signal);
        std::snprintf(buffer, sizeof buffer, "the process was killed by signal %d (SIG%s: %s)",
                      o.signal, abbrev ? abbrev : "?", ::strsignal(o.signal));
        return buffer;
    }
    case ChildEnd::TimedOut:
        std::snprintf(buffer, sizeof buffer, "still running after %g s", timeout_seconds);
        return buffer;
    case ChildEnd::NotStarted: return "not started: " + o.error;
    }
    return "?";
}

} // namespace modhost
