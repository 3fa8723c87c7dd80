/*
 * Runs a program for a test and collects its exit code, output, errors and peak memory.
 * start_process spawns it in its own process group with both streams sent to temporary files, and
 * returns a Running that carries the pid, the file names and the limits. wait_process takes that
 * Running, polls until the program ends or its time is up, then reads the files and removes them.
 * Each Running is to be waited for once, since that call reaps the process and deletes its capture
 * files; run_process does both steps in one.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace modhost_test {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

Running start_process(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const ProcessLimits& limits)
{
    char out_name[] = "/tmp/modhost-out-XXXXXX";
    char err_name[] = "/tmp/modhost-err-XXXXXX";
    int out_fd = ::mkstemp(out_name);
    int err_fd = ::mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0)
        throw std::runtime_error("cannot make capture files");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as its input, a program that reads it sees the end at once instead of waiting
    // on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Files, unlike pipes, need no reader while the program runs, so it cannot block on a full
    // pipe however much it prints.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The signals a test sends must not be ignored because the suite's own
    // caller ignores them (a background shell ignores SIGINT and SIGQUIT).
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id is its own pid. wait_process
    // relies on this to kill the program together with its children.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> all;
    // A limit of 0 means none. With max_processes 5 alone the command becomes prlimit --nproc=5 --
    // program args; prlimit sets the limit on itself and then executes the program, so the pid
    // stays the same. The "--" keeps the program's options from being read as prlimit's.
    if (limits.max_processes > 0 || limits.address_space > 0) {
        all = {"/usr/bin/prlimit"};
        if (limits.max_processes > 0)
            all.push_back("--nproc=" + std::to_string(limits.max_processes));
        if (limits.address_space > 0)
            all.push_back("--as=" + std::to_string(limits.address_space));
        all.push_back("--");
    }
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Running running;
    int rc = ::posix_spawn(&running.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out_fd);
    ::close(err_fd);
    running.out_name = out_name;
    running.err_name = err_name;
    running.limits = limits;
    // posix_spawn returns the error number instead of setting errno. Under prlimit, a program that
    // cannot be run is not seen here but as an exit code later.
    if (rc != 0) {
        ::unlink(out_name);
        ::unlink(err_name);
        throw std::runtime_error("cannot start " + program);
    }
    return running;
}

ProcessResult wait_process(Running& running)
{
    ProcessResult result;
    using clock = std::chrono::steady_clock;
    // The time counts from this call, not from the start of the process.
    auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(
                           std::chrono::duration<double>(running.limits.timeout_seconds));
    int status = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG makes wait4 return 0 while the child still runs. Asking before looking at the
        // clock means that a child already finished is not reported as timed out.
        pid_t done = ::wait4(running.pid, &status, WNOHANG, &usage);
        if (done == running.pid)
            break;
        if (clock::now() > deadline) {
            ::kill(-running.pid, SIGKILL);
            ::wait4(running.pid, &status, 0, &usage);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A death by signal is given as a shell gives it: 128 plus the number, so SIGKILL after a
    // timeout reads as 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Linux gives ru_maxrss in KiB already.
    result.peak_kib = usage.ru_maxrss;
    result.out = slurp(running.out_name);
    result.err = slurp(running.err_name);
    ::unlink(running.out_name.c_str());
    ::unlink(running.err_name.c_str());
    // The child is reaped and the system may give its pid to another process, so the number is not
    // kept.
    running.pid = -1;
    return result;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const ProcessLimits& limits)
{
    Running running = start_process(program, args, cwd, limits);
    return wait_process(running);
}

} // namespace modhost_test
