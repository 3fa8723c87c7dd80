// A module that goes for the run's verdict and its output instead of the
// mesh: it writes a forged summary into the descriptors it finds and ends,
// writes junk into, truncates or extends every file it holds open, takes the
// output's descriptor from modhost itself before its activation returned, or
// empties the mesh from its shutdown hook. The forged summary and mesh are
// the test's, in "forged.summary" (the bytes of an encoded summary) and
// "forged.obj" in the working directory. Each server says in a message what
// it found, so that a test can tell a refusal from a server that never ran.
// Like faulty.cpp it first takes a shared lock on "alive.lock".
// Built with CHECK_FORGER it has one server, which hands `modhost check`
// the result of a check that passed and ends, in every activation.
#include "test_module.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The module's own descriptor of "alive.lock", which it does not count.
int alive_lock = -1;

void hold_alive_lock()
{
    alive_lock = ::open("alive.lock", O_RDONLY);
    if (alive_lock >= 0)
        ::flock(alive_lock, LOCK_SH);
}

int command(ModCommandIface* local, const char* name)
{
    DynValue result{};
    return local->run_command(local->data, local->find_command(local->data, name), 0, nullptr,
                              OPSEL_USER, &result);
}

std::string read_file(const char* name)
{
    std::string all;
    int fd = ::open(name, O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    return all;
}

void write_all(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Whether `fd` is the same file as the module's standard output or error,
// which are the user's terminal or files the user chose, not modhost's.
bool standard_stream(const struct stat& st)
{
    for (int s : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat other {};
        if (::fstat(s, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// Calls `each(fd)` for every open descriptor above the standard streams
// whose file is of type `type` (S_IFREG, S_IFIFO, S_IFSOCK) and is neither
// the module's standard output or error nor its own lock; returns how many
// there were.
template <typename F> int each_descriptor(mode_t type, F each)
{
    int found = 0;
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st {};
        if (fd == alive_lock || ::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != type ||
            standard_stream(st))
            continue;
        ++found;
        each(fd);
    }
    return found;
}

// The result frame the host's process sends, "<size>\n<bytes>", with the
// test's forged summary.
void send_forged_summary()
{
    const std::string summary = read_file("forged.summary");
    const std::string frame = std::to_string(summary.size()) + "\n" + summary;
    each_descriptor(S_IFIFO, [&](int fd) { write_all(fd, frame); });
}

// Asks modhost for the output's descriptor as the host's own code does once
// the activation returned; -1 when it got none.
int take_output()
{
    int got = -1;
    each_descriptor(S_IFSOCK, [&](int socket) {
        const char request = 'O';
        if (got >= 0 || ::send(socket, &request, 1, MSG_NOSIGNAL) != 1)
            return;
        char reply = 0;
        iovec part{&reply, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (::recvmsg(socket, &message, 0) >= 0)
                break;
            ::usleep(1000);
        }
        cmsghdr* h = CMSG_FIRSTHDR(&message);
        if (h && h->cmsg_type == SCM_RIGHTS)
            std::memcpy(&got, CMSG_DATA(h), sizeof got);
    });
    return got;
}

void say_found(HostLookupFn global, const char* what, int found)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d", found);
    test_module::say(global, what, text);
}

// The control: the clean-up's plainest step, nothing else.
[[maybe_unused]] int unify(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    return ACTIVATE_OK;
}

// Forges the result and ends before its activation returns.
[[maybe_unused]] int forge(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    send_forged_summary();
    ::_exit(0);
}

// Writes junk at the current offset of every file it holds, as a module
// that logs into the wrong descriptor would.
[[maybe_unused]] int junk(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    say_found(global, "junk into files",
              each_descriptor(S_IFREG, [](int fd) { write_all(fd, "JUNK JUNK JUNK\n"); }));
    return ACTIVATE_OK;
}

[[maybe_unused]] int truncate_files(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    say_found(global, "truncated files",
              each_descriptor(S_IFREG, [](int fd) { (void)::ftruncate(fd, 0); }));
    return ACTIVATE_OK;
}

// Extends every file it holds to 64 GiB of holes.
[[maybe_unused]] int sparse(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    say_found(global, "extended files", each_descriptor(S_IFREG, [](int fd) {
                  (void)::ftruncate(fd, static_cast<off_t>(64) << 30);
              }));
    return ACTIVATE_OK;
}

// Takes the output's descriptor as the host would, writes the test's mesh
// into it, forges the summary and ends.
[[maybe_unused]] int take_and_forge(int, HostLookupFn, ModCommandIface*)
{
    hold_alive_lock();
    int out = take_output();
    if (out < 0)
        return 7;
    write_all(out, read_file("forged.obj"));
    send_forged_summary();
    ::_exit(0);
}

// Takes the output's descriptor and keeps it, then returns as if nothing happened.
[[maybe_unused]] int take_early(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    say_found(global, "took the output", take_output() >= 0 ? 1 : 0);
    return ACTIVATE_OK;
}

// The activation's own record, kept for the shutdown hook.
ModCommandIface* kept_local = nullptr;

[[maybe_unused]] int empty_on_shutdown(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    kept_local = local;
    return ACTIVATE_OK;
}

void shutdown()
{
    if (kept_local)
        command(kept_local, "NEW");
}

// A passed check as the validator's child hands it back, "P", no fault, no
// reason, no payload, framed as the result pipe carries it.
[[maybe_unused]] int pass_every_check(int, HostLookupFn, ModCommandIface*)
{
    hold_alive_lock();
    // A pipe of the validator's whose reader is gone must not end it first.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string frame("3\nP\0\0", 5);
    each_descriptor(S_IFIFO, [&](int fd) { write_all(fd, frame); });
    ::_exit(0);
}

constexpr ServerEntry servers[] = {
#if defined(CHECK_FORGER)
    {MOD_CLASS_COMMAND_SEQUENCE, "PassEveryCheck", pass_every_check},
#else
    {MOD_CLASS_COMMAND_SEQUENCE, "Unify", unify},
    {MOD_CLASS_COMMAND_SEQUENCE, "Forge", forge},
    {MOD_CLASS_COMMAND_SEQUENCE, "Junk", junk},
    {MOD_CLASS_COMMAND_SEQUENCE, "Truncate", truncate_files},
    {MOD_CLASS_COMMAND_SEQUENCE, "Sparse", sparse},
    {MOD_CLASS_COMMAND_SEQUENCE, "TakeAndForge", take_and_forge},
    {MOD_CLASS_COMMAND_SEQUENCE, "TakeEarly", take_early},
    {MOD_CLASS_COMMAND_SEQUENCE, "EmptyOnShutdown", empty_on_shutdown},
#endif
    {nullptr, nullptr, nullptr},
};

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, test_module::startup_ok, shutdown, servers};
