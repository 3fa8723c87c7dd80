#include "contained_run.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "file_rules.h"
#include "memory_cgroup.h"
#include "nproc_count.h"
#include "pids_cgroup.h"
#include "process_tree.h"
#include "stop_request.h"

namespace modhost::sandbox {

namespace {

// The worker is the second process of its PID namespace.
constexpr long worker_in_namespace = 2;

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
    bool open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

bool write_all(int fd, const char* at, std::size_t left)
{
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_file(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, text.data(), text.size());
    close(fd);
    return ok;
}

enum class Read { Got, Nothing, End };

// One read of what is there, keeping at most `limit` bytes in all; *overflow
// is set when bytes past the limit were dropped.
Read drain(int fd, std::string* into, std::size_t limit, bool* overflow = nullptr)
{
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return Read::Nothing;
    if (n <= 0)
        return Read::End;
    std::size_t room = limit > into->size() ? limit - into->size() : 0;
    std::size_t got = static_cast<std::size_t>(n);
    if (got > room && overflow)
        *overflow = true;
    into->append(buffer, got < room ? got : room);
    return Read::Got;
}

struct Channels {
    Pipe payload;            // worker -> caller: the work's result, "<size>\n<bytes>"
    Pipe output;             // worker -> caller: its standard output and error
    Pipe status;             // reaper -> caller: "<wait status> <started> <left>\n" or "E <why>\n"
    Fd go_caller, go_reaper; // caller -> reaper: go, with the cgroups the child is in
};

// The go byte: '@' and a bit for each cgroup the caller moved the child into.
constexpr char go_plain = '@';
constexpr char in_pids_cgroup = 1;
constexpr char in_memory_cgroup = 2;

// Sanitizers reserve terabytes of address space for their shadow memory, so
// a sanitized build cannot live under RLIMIT_AS.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool address_space_limit_works = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool address_space_limit_works = false;
#else
constexpr bool address_space_limit_works = true;
#endif
#else
constexpr bool address_space_limit_works = true;
#endif

// Without a memory cgroup each process of the work is held to the limit by
// its address space, which counts what it reserved as well as what it uses.
void hold_memory(const Limits& limits, bool in_cgroup)
{
    if (limits.memory_bytes == 0 || in_cgroup || !address_space_limit_works)
        return;
    rlimit as{};
    getrlimit(RLIMIT_AS, &as);
    const auto wanted = static_cast<rlim_t>(limits.memory_bytes);
    if (as.rlim_max == RLIM_INFINITY || wanted < as.rlim_max)
        as.rlim_max = wanted;
    as.rlim_cur = as.rlim_max;
    setrlimit(RLIMIT_AS, &as);
}

// Holds the work to `max_processes` processes and threads besides the reaper
// and the worker, by a count of the child's own where there is one: its pids
// cgroup (which binds root too), else RLIMIT_NPROC in its own user namespace.
// Elsewhere RLIMIT_NPROC counts every process of the user, so the room is set
// above what the user runs now; it then shrinks as the user's other work grows
// and widens as that work ends, but the user's processes in all stay within
// their number now plus the room.
void hold_process_count(const Limits& limits, bool user_ns, bool in_cgroup)
{
    if (in_cgroup)
        return;
    const bool own_count = user_ns && nproc_per_user_namespace();
    rlim_t cap = static_cast<rlim_t>(limits.max_processes) +
                 static_cast<rlim_t>(own_count ? 2 : nproc_in_use());
    rlimit nproc{};
    getrlimit(RLIMIT_NPROC, &nproc);
    // Never above the hard limit the user already has, which cannot be raised.
    if (nproc.rlim_max == RLIM_INFINITY || cap < nproc.rlim_max)
        nproc.rlim_max = cap;
    nproc.rlim_cur = nproc.rlim_max;
    setrlimit(RLIMIT_NPROC, &nproc);
}

// The module's process gets no privilege to reach past the child: no
// capability in any set (the bounding set too, so none comes back through an
// exec), no new privileges through a set-user-ID file, and, where the caller
// is root, the spare user and group `unprivileged_id` instead, so that the
// caller's memory (/proc/PID/mem), cgroup files and other users' processes
// are out of its reach. False, with errno, where a step failed: the work
// must then not run.
bool drop_privileges(const Limits& limits)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // The bounding set first, while CAP_SETPCAP is still held.
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
            return false;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (geteuid() == 0 && limits.unprivileged_id > 0) {
        const auto id = static_cast<uid_t>(limits.unprivileged_id);
        if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
            return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, none) != 0)
        return false;
    // A change of user clears the death signal, so it is set after it.
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

// Closes every descriptor above the standard streams but those in `kept` and
// `more` (-1 in `more` is none; at most 64 in all). Plain system calls alone,
// as the reaper may make no others.
void close_all_but(std::span<const int> kept, std::initializer_list<int> more)
{
    constexpr std::size_t most = 64;
    int keep[most];
    std::size_t n = 0;
    for (int fd : more)
        if (fd >= 0)
            keep[n++] = fd;
    for (int fd : kept)
        if (n < most)
            keep[n++] = fd;
    std::sort(keep, keep + n);
    unsigned from = 3;
    auto close_below = [&from](unsigned end) {
        if (from < end && ::close_range(from, end - 1, 0) != 0)
            for (unsigned fd = from; fd < end; ++fd)
                ::close(static_cast<int>(fd));
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i] < static_cast<int>(from))
            continue;
        close_below(static_cast<unsigned>(keep[i]));
        from = static_cast<unsigned>(keep[i]) + 1;
    }
    if (::close_range(from, ~0U, 0) != 0) {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        close_below(files.rlim_cur == RLIM_INFINITY ? 1U << 20
                                                    : static_cast<unsigned>(files.rlim_cur));
    }
}

[[noreturn]] void run_worker(const Work& work, const Limits& limits, Channels& c, bool user_ns,
                             char cgroups, const Service* service)
{
    c.status.write.reset();
    // A process group of its own inside the reaper's session: a signal the
    // module sends to its group or to 0 ends the worker, not the reaper.
    setpgid(0, 0);
    dup2(c.output.write.get(), STDOUT_FILENO);
    dup2(c.output.write.get(), STDERR_FILENO);
    c.output.write.reset();
    hold_process_count(limits, user_ns, cgroups & in_pids_cgroup);
    hold_memory(limits, cgroups & in_memory_cgroup);
    if (!drop_privileges(limits)) {
        std::fprintf(stderr, "cannot drop the privileges: %s\n", std::strerror(errno));
        _exit(71);
    }
    // After no_new_privs, which Landlock needs of a process without
    // CAP_SYS_ADMIN. Where the kernel has none, the caller was told so.
    std::string why;
    if (!limits.writable_dir.empty() && landlock_abi() > 0 &&
        !restrict_writes_to(limits.writable_dir, &why)) {
        std::fprintf(stderr, "cannot hold the file system: %s\n", why.c_str());
        _exit(71);
    }

    const int fd = c.payload.write.get();
    if (limits.kept_descriptors)
        close_all_but(*limits.kept_descriptors, {fd, service ? service->worker_end : -1});
    struct stat before {};
    fstat(fd, &before);
    std::string payload;
    try {
        payload = work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the work stopped: %s\n", e.what());
        std::fflush(stderr);
        _exit(70);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // A module that closed the pipe and opened something else under its number
    // must not get the payload written into that.
    struct stat after {};
    if (fstat(fd, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino) {
        std::string frame = std::to_string(payload.size()) + "\n" + payload;
        write_all(fd, frame.data(), frame.size());
    }
    // No exit handlers: the module's state is not ours to tear down.
    _exit(0);
}

[[noreturn]] void reaper_fail(int status_fd, const char* what)
{
    std::string line = std::string("E ") + what + ": " + std::strerror(errno) + "\n";
    write_all(status_fd, line.data(), line.size());
    _exit(1);
}

// The reaper: made by a raw clone, so glibc's thread descriptor still holds
// the caller's thread id here. It makes only plain system calls and fork(),
// which gives the worker a correct descriptor of its own.
[[noreturn]] void run_reaper(const Work& work, const Limits& limits, Channels& c, bool pid_ns,
                             bool user_ns, uid_t uid, gid_t gid, const Service* service)
{
    const int status_fd = c.status.write.get();
    c.payload.read.reset();
    c.output.read.reset();
    c.status.read.reset();
    c.go_caller.reset();
    close_stop_requests();
    if (service && service->caller_end >= 0)
        close(service->caller_end);
    // Here, so that the worker, forked from the reaper, inherits no more.
    if (limits.kept_descriptors)
        close_all_but(*limits.kept_descriptors,
                      {status_fd, c.go_reaper.get(), c.payload.write.get(), c.output.write.get(),
                       service ? service->worker_end : -1});
    prctl(PR_SET_PDEATHSIG, SIGKILL); // the caller gone, so is the child
    signal(SIGCHLD, SIG_DFL);         // else the worker could be reaped unseen
    // The caller's handlers are not the child's to run: a module that signals
    // its reaper must not make it remove the caller's files.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
            action.sa_handler != SIG_IGN)
            signal(sig, SIG_DFL);
    }
    if (user_ns) {
        // The same user and group inside as outside, so files look the same.
        if (!write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/uid_map",
                        std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map",
                        std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            reaper_fail(status_fd, "cannot map the user namespace");
    }
    if (setsid() < 0)
        reaper_fail(status_fd, "cannot start a session");
    if (!pid_ns)
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    char go = 0;
    if (::read(c.go_reaper.get(), &go, 1) != 1)
        _exit(1);
    c.go_reaper.reset();

    pid_t worker = fork();
    if (worker < 0)
        reaper_fail(status_fd, "cannot fork the worker");
    if (worker == 0)
        run_worker(work, limits, c, user_ns, static_cast<char>(go - go_plain), service);
    c.payload.write.reset();
    c.output.write.reset();

    int status = 0;
    rusage usage{};
    while (wait4(worker, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    int left = 0;
    if (pid_ns) {
        // The namespace's first process: whatever else runs in it is the
        // module's. Zombies that ended on their own go first, then the rest is
        // killed at one stroke and each is counted as it is reaped.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        for (;;) {
            kill(-1, SIGKILL);
            pid_t gone = waitpid(-1, nullptr, 0);
            if (gone < 0 && errno == EINTR)
                continue;
            if (gone < 0)
                break;
            ++left;
        }
    } else {
        left = kill_descendants(getpid());
    }
    long started = -1;
    if (pid_ns && worker == worker_in_namespace) {
        // The namespace's pid counter: every process and thread the work made
        // took the next number, also those that ended on their own.
        char text[32] = {};
        int fd = open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::read(fd, text, sizeof text - 1) > 0)
            started = std::atol(text) - worker_in_namespace;
        if (fd >= 0)
            close(fd);
    }
    std::string line = std::to_string(status) + " " + std::to_string(started) + " " +
                       std::to_string(left) + " " + std::to_string(usage.ru_maxrss) + "\n";
    write_all(status_fd, line.data(), line.size());
    _exit(0);
}

// Fork semantics with namespace flags: the child goes on from here.
pid_t clone_child(int flags)
{
    return static_cast<pid_t>(
        syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

std::string seconds(double s)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", s);
    return buffer;
}

// "512 MiB", "1.5 GiB", "4096 bytes".
std::string bytes_text(std::uint64_t n)
{
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (n < 1024)
        return std::to_string(n) + " bytes";
    double v = static_cast<double>(n) / 1024;
    int unit = 0;
    while (v >= 1024 && unit < 3) {
        v /= 1024;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g %s", v, units[unit]);
    return buffer;
}

// Where no cgroup counts the kills at the limit, a process that ended before
// its work returned and had come within a half of the limit in resident
// memory is taken to have run into it: an allocation past RLIMIT_AS fails
// rather than kills, and the module then crashes or gives up.
bool near_address_space_limit(const Outcome& out, const Limits& limits)
{
    return address_space_limit_works &&
           static_cast<std::uint64_t>(out.peak_kib) * 1024 * 2 >= limits.memory_bytes;
}

bool namespaces_turned_off()
{
    const char* setting = std::getenv("MODHOST_SANDBOX_NAMESPACES");
    return setting && std::strcmp(setting, "off") == 0;
}

} // namespace

struct ContainedChild::State {
    Limits limits;
    Channels c;
    std::unique_ptr<PidsCgroup> cgroup;
    std::unique_ptr<MemoryCgroup> memory;
    pid_t reaper = -1;
    Fd reaper_fd;
    std::string payload, status;
    bool payload_overflow = false;
    bool open[3] = {true, true, true};
    int reaper_status = 0;
    bool running = false;
    Outcome out;
    // The channel answered while the child runs; serving while its peer is open.
    Service service;
    bool serving = false;

    int fd(int i) const
    {
        return i == 0 ? c.payload.read.get() : i == 1 ? c.output.read.get() : c.status.read.get();
    }
    std::string* into(int i) { return i == 0 ? &payload : i == 1 ? &out.output : &status; }
    std::size_t limit(int i) const
    {
        return i == 0 ? limits.payload_kept + 32 : i == 1 ? limits.output_kept : 4096;
    }
    void drain_one(int i)
    {
        open[i] =
            drain(fd(i), into(i), limit(i), i == 0 ? &payload_overflow : nullptr) != Read::End;
    }
    void settle();
};

ContainedChild::ContainedChild(const Work& work, const Limits& limits, const Service* service)
    : s_(std::make_unique<State>())
{
    // Orphans of the child come to us, not to init, so none escapes the count.
    static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    State& s = *s_;
    s.limits = limits;
    if (service) {
        s.service = *service;
        s.serving = service->caller_end >= 0 && service->answer;
    }
    Outcome& out = s.out;
    Channels& c = s.c;
    int go[2];
    if (!c.payload.open() || !c.output.open() || !c.status.open() ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) {
        out.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    c.go_caller.reset(go[0]);
    c.go_reaper.reset(go[1]);
    s.cgroup = std::make_unique<PidsCgroup>(limits.max_processes + 2);
    s.memory = std::make_unique<MemoryCgroup>(limits.memory_bytes, *s.cgroup);

    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    // What this machine allows, found at the first run and kept.
    static int namespaces = -1;
    const bool use_namespaces = limits.namespaces && !namespaces_turned_off();
    const int candidates[] = {CLONE_NEWPID, CLONE_NEWUSER | CLONE_NEWPID, 0};
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    pid_t reaper = -1;
    int flags = 0;
    for (int candidate : candidates) {
        if ((namespaces >= 0 && candidate != namespaces && candidate != 0) ||
            (!use_namespaces && candidate != 0))
            continue;
        reaper = clone_child(candidate);
        if (reaper == 0)
            run_reaper(work, limits, c, candidate & CLONE_NEWPID, candidate & CLONE_NEWUSER, uid,
                       gid, service);
        if (reaper > 0) {
            flags = candidate;
            if (use_namespaces)
                namespaces = candidate;
            break;
        }
    }
    if (reaper < 0) {
        out.error = std::string("cannot fork: ") + std::strerror(errno);
        return;
    }
    s.reaper = reaper;
    s.running = true;
    out.pid_namespace = flags & CLONE_NEWPID;
    c.payload.write.reset();
    c.output.write.reset();
    c.status.write.reset();
    c.go_reaper.reset();
    out.pids_cgroup = s.cgroup->ok() && s.cgroup->add(reaper);
    out.memory_cgroup = s.memory->ok() && s.memory->add(reaper);
    out.files_contained = !limits.writable_dir.empty() && landlock_abi() > 0;
    const char byte = static_cast<char>(go_plain + (out.pids_cgroup ? in_pids_cgroup : 0) +
                                        (out.memory_cgroup ? in_memory_cgroup : 0));
    send(c.go_caller.get(), &byte, 1, MSG_NOSIGNAL);
    // The reaper's end wakes the wait at once where the kernel gives it a
    // descriptor; elsewhere the wait looks again every 20 ms.
    s.reaper_fd.reset(static_cast<int>(syscall(SYS_pidfd_open, reaper, 0)));
}

ContainedChild::~ContainedChild()
{
    if (s_->running)
        kill_now();
}

bool ContainedChild::running() const { return s_->running; }

int ContainedChild::output_fd() const { return s_->open[1] ? s_->c.output.read.get() : -1; }

void ContainedChild::read_output()
{
    if (!s_->open[1])
        return;
    int fd = s_->c.output.read.get();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    pollfd polled{fd, POLLIN, 0};
    while (s_->open[1] && poll(&polled, 1, 0) > 0)
        s_->drain_one(1);
}

std::string ContainedChild::take_output()
{
    read_output();
    return std::exchange(s_->out.output, {});
}

const Outcome& ContainedChild::wait(std::chrono::steady_clock::time_point deadline,
                                    StopWindow* stop)
{
    State& s = *s_;
    using clock = std::chrono::steady_clock;
    while (s.running) {
        pid_t done = waitpid(s.reaper, &s.reaper_status, WNOHANG);
        if (done == s.reaper)
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if ((stop && stop->taken() != 0) || left.count() <= 0)
            return time_out(s.limits.timeout_seconds);
        pollfd polled[6];
        nfds_t count = 0;
        for (int i = 0; i < 3; ++i)
            if (s.open[i])
                polled[count++] = {s.fd(i), POLLIN, 0};
        const long tick = s.reaper_fd.get() >= 0 ? 1000 : 20;
        int wait_ms = static_cast<int>(left.count() < tick ? left.count() : tick);
        if (s.reaper_fd.get() >= 0)
            polled[count++] = {s.reaper_fd.get(), POLLIN, 0};
        if (stop && stop->fd() >= 0)
            polled[count++] = {stop->fd(), POLLIN, 0};
        if (s.serving)
            polled[count++] = {s.service.caller_end, POLLIN, 0};
        if (count == 0) {
            usleep(static_cast<useconds_t>(wait_ms) * 1000);
            continue;
        }
        poll(polled, count, wait_ms);
        for (nfds_t k = 0; k < count; ++k) {
            if (s.serving && polled[k].fd == s.service.caller_end) {
                // Its peer gone (every process of the child ended), the
                // service has nothing more to answer.
                if (polled[k].revents & POLLIN)
                    s.service.answer(s.service.caller_end);
                else if (polled[k].revents & (POLLHUP | POLLERR))
                    s.serving = false;
                continue;
            }
            if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR)) ||
                polled[k].fd == s.reaper_fd.get() || (stop && polled[k].fd == stop->fd()))
                continue;
            s.drain_one(polled[k].fd == s.fd(0) ? 0 : polled[k].fd == s.fd(1) ? 1 : 2);
        }
    }
    if (s.running) {
        s.running = false;
        s.settle();
    }
    return s.out;
}

const Outcome& ContainedChild::time_out(double limit)
{
    State& s = *s_;
    if (!s.running)
        return s.out;
    s.running = false;
    int killed = kill_descendants(s.reaper);
    kill(s.reaper, SIGKILL);
    while (waitpid(s.reaper, &s.reaper_status, 0) < 0 && errno == EINTR) {
    }
    // Whatever the child wrote before it was killed.
    for (int i = 0; i < 3; ++i) {
        fcntl(s.fd(i), F_SETFL, fcntl(s.fd(i), F_GETFL) | O_NONBLOCK);
        while (s.open[i] && drain(s.fd(i), s.into(i), s.limit(i)) == Read::Got) {
        }
    }
    s.out.left = killed > 0 ? killed - 1 : 0; // the worker is not one the work started
    s.out.end = End::TimedOut;
    s.out.time_limit = limit;
    return s.out;
}

void ContainedChild::kill_now() { time_out(s_->limits.timeout_seconds); }

// How the child ended, from what its reaper said and what the worker handed back.
void ContainedChild::State::settle()
{
    // Whatever is still in the pipes; nobody holds them open any more, but a
    // read must not wait all the same.
    for (int i = 0; i < 3; ++i) {
        fcntl(fd(i), F_SETFL, fcntl(fd(i), F_GETFL) | O_NONBLOCK);
        while (open[i] &&
               drain(fd(i), into(i), limit(i), i == 0 ? &payload_overflow : nullptr) == Read::Got) {
        }
    }
    if (status.rfind("E ", 0) == 0 || status.empty()) {
        out.end = End::NotStarted;
        out.error = status.empty() ? "the child's reaper ended early" : status.substr(2);
        if (!out.error.empty() && out.error.back() == '\n')
            out.error.pop_back();
        return;
    }
    int worker_status = 0;
    long started = -1;
    int left = 0;
    if (std::sscanf(status.c_str(), "%d %ld %d %ld", &worker_status, &started, &left,
                    &out.peak_kib) != 4) {
        out.error = "the child's reaper gave no status";
        return;
    }
    out.started = static_cast<int>(started);
    out.left = left;
    const bool returned = WIFEXITED(worker_status) && WEXITSTATUS(worker_status) == 0;
    if (!returned && limits.memory_bytes > 0 &&
        (out.memory_cgroup ? memory->overrun() : near_address_space_limit(out, limits))) {
        out.end = End::OutOfMemory;
        out.memory_limit = limits.memory_bytes;
        return;
    }
    if (WIFSIGNALED(worker_status)) {
        out.end = End::Signalled;
        out.signal = WTERMSIG(worker_status);
        return;
    }
    out.exit_code = WIFEXITED(worker_status) ? WEXITSTATUS(worker_status) : 0;
    if (out.exit_code != 0) {
        out.end = End::Exited;
        return;
    }
    auto newline = payload.find('\n');
    std::size_t size = 0;
    if (newline == std::string::npos || payload_overflow ||
        std::from_chars(payload.data(), payload.data() + newline, size).ec != std::errc{} ||
        payload.size() - newline - 1 != size) {
        out.end = End::Lost;
        return;
    }
    out.end = End::Finished;
    out.payload = payload.substr(newline + 1);
}

Outcome run_contained(const Work& work, const Limits& limits, const Service* service)
{
    // Open before the child is made: a signal from then on ends it.
    StopWindow stop;
    ContainedChild child(work, limits, service);
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(limits.timeout_seconds));
    Outcome out = child.running() ? child.wait(deadline, &stop) : child.wait({});
    // A signal that came as the child ended stops the caller all the same.
    if (int stopped = stop.close()) {
        out.end = End::Stopped;
        out.signal = stopped;
    }
    return out;
}

std::string describe(const Outcome& o)
{
    switch (o.end) {
    case End::Finished: return "finished";
    case End::Exited: return "the process exited with status " + std::to_string(o.exit_code);
    case End::Signalled: {
        const char* abbrev = sigabbrev_np(o.signal);
        return "killed by signal " + std::to_string(o.signal) + " (SIG" + (abbrev ? abbrev : "?") +
               ": " + strsignal(o.signal) + ")";
    }
    case End::TimedOut: return "still running after " + seconds(o.time_limit) + " s";
    case End::OutOfMemory: return "ran past its memory limit of " + bytes_text(o.memory_limit);
    case End::Lost:
        return "the process ended without handing back its result (its result pipe was closed or "
               "replaced)";
    case End::NotStarted: return "the check's process could not be started: " + o.error;
    case End::Stopped: {
        const char* abbrev = sigabbrev_np(o.signal);
        return "stopped as the caller got signal " + std::to_string(o.signal) + " (SIG" +
               (abbrev ? abbrev : "?") + ")";
    }
    }
    return "?";
}

std::string excerpt(const std::string& output)
{
    if (output.empty())
        return {};
    for (const char* marker :
         {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
        auto at = output.find(marker);
        if (at != std::string::npos) {
            auto begin = output.rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            auto end = output.find('\n', at);
            return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
    }
    std::string lines;
    std::size_t begin = 0;
    for (int i = 0; i < 3 && begin < output.size(); ++i) {
        auto end = output.find('\n', begin);
        if (end == std::string::npos)
            end = output.size();
        if (!lines.empty())
            lines += " | ";
        lines += output.substr(begin, end - begin);
        begin = end + 1;
    }
    return lines.size() > 300 ? lines.substr(0, 300) + "..." : lines;
}

} // namespace modhost::sandbox
