// A module whose servers each do one thing a host must survive: end the
// process, crash, spin, signal its own process group, leave a process running,
// change the working directory or the umask, take every thread it may start, leave a thread
// running its code. Every server first
// takes a shared lock on "alive.lock" in the working directory and keeps it open, so that every
// process it makes holds the lock too: a test that can lock the file exclusively afterwards knows
// that none of them is left.
//
// Built with EXIT_IN_CONSTRUCTOR it exits as it is loaded; with
// HANG_ESCAPED_ONLY it has the one server that hangs (for `modhost check`); with WILD_TABLE its
// descriptor points at unmapped memory for the server table, with
// WILD_CLASS_NAME its one entry does so for the class name.
#include "test_module.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

void hold_alive_lock()
{
    // Read-only: the module's process may write in its scratch folder alone.
    int fd = ::open("alive.lock", O_RDONLY);
    if (fd >= 0)
        ::flock(fd, LOCK_SH);
}

// Runs the clean-up's plainest step, so that the output differs from the input.
int unify(ModCommandIface* local)
{
    DynValue result{};
    return local->run_command(local->data, local->find_command(local->data, "UNIFYPOLS"), 0,
                              nullptr, OPSEL_USER, &result);
}

int exit_zero(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    unify(local);
    std::exit(0);
}

int exit_three(int, HostLookupFn, ModCommandIface*)
{
    hold_alive_lock();
    std::exit(3);
}

int crash(int, HostLookupFn, ModCommandIface*)
{
    hold_alive_lock();
    ::raise(SIGSEGV);
    return ACTIVATE_OK;
}

int spin(int, HostLookupFn, ModCommandIface*)
{
    hold_alive_lock();
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

int kill_group(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    unify(local);
    ::kill(0, SIGTERM);
    ::pause();
    return ACTIVATE_OK;
}

// A child that sleeps on; with `escape`, one that leaves the process group and
// session first and whose parent is gone (double fork).
int linger(ModCommandIface* local, bool escape)
{
    hold_alive_lock();
    unify(local);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (escape) {
            ::setsid();
            if (::fork() != 0)
                ::_exit(0);
        }
        for (;;)
            ::pause();
    }
    // Wait for the middle process, so exactly one process is left to find.
    if (escape)
        ::waitpid(pid, nullptr, 0);
    return ACTIVATE_OK;
}
int linger_in_group(int, HostLookupFn, ModCommandIface* local) { return linger(local, false); }
int linger_escaped(int, HostLookupFn, ModCommandIface* local) { return linger(local, true); }

// Leaves a process behind in a session of its own, then waits for ever: what
// runs when modhost itself is interrupted.
int hang_escaped(int, HostLookupFn, ModCommandIface* local)
{
    linger(local, true);
    for (;;)
        ::pause();
}

int change_directory(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    if (::chdir("moved") != 0)
        return 7;
    return unify(local) == 0 ? ACTIVATE_OK : 7;
}

int open_umask(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    ::umask(0);
    return unify(local) == 0 ? ACTIVATE_OK : 7;
}

void* wait_forever(void*)
{
    for (;;)
        ::pause();
}

// Starts threads that wait forever until the process may start no more, and
// says in a message "threads: limit" when it got there, or "threads: cap" when
// it stopped at its own cap first (no limit holds here).
int take_every_thread(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    const char* end = "cap";
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, 64 * 1024);
    for (int i = 0; i < 256; ++i) {
        pthread_t t;
        if (::pthread_create(&t, &attr, wait_forever, nullptr) != 0) {
            end = "limit";
            break;
        }
    }
    ::pthread_attr_destroy(&attr);
    test_module::say(global, "threads", end);
    return unify(local) == 0 ? ACTIVATE_OK : 7;
}

#if defined(WILD_CLASS_NAME)
const char* const first_class = reinterpret_cast<const char*>(16);
#else
const char* const first_class = MOD_CLASS_COMMAND_SEQUENCE;
#endif

// Unused where WILD_TABLE puts a wild table in its place.
std::atomic<bool> spinning{false};

void* spin_forever(void*)
{
    spinning = true;
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

// An unload with that thread still running takes its code from under it,
// which may or may not crash it before the process ends; it always runs this.
__attribute__((destructor)) void say_unloaded()
{
    if (spinning)
        (void)!::write(STDERR_FILENO, "the module was unloaded\n", 24);
}

// Returns with a thread of its own running the module's code, once it runs.
int spin_on_a_thread(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, spin_forever, nullptr) != 0)
        return 7;
    while (!spinning)
        ::sched_yield();
    return unify(local) == 0 ? ACTIVATE_OK : 7;
}

[[maybe_unused]] const ServerEntry servers[] = {
    {first_class, "ExitZero", exit_zero},
    {MOD_CLASS_COMMAND_SEQUENCE, "ExitThree", exit_three},
    {MOD_CLASS_COMMAND_SEQUENCE, "Crash", crash},
    {MOD_CLASS_COMMAND_SEQUENCE, "Spin", spin},
    {MOD_CLASS_COMMAND_SEQUENCE, "KillGroup", kill_group},
    {MOD_CLASS_COMMAND_SEQUENCE, "LingerInGroup", linger_in_group},
    {MOD_CLASS_COMMAND_SEQUENCE, "LingerEscaped", linger_escaped},
    {MOD_CLASS_COMMAND_SEQUENCE, "ChangeDirectory", change_directory},
    {MOD_CLASS_COMMAND_SEQUENCE, "OpenUmask", open_umask},
    {MOD_CLASS_COMMAND_SEQUENCE, "TakeEveryThread", take_every_thread},
    {MOD_CLASS_COMMAND_SEQUENCE, "SpinOnAThread", spin_on_a_thread},
    {MOD_CLASS_COMMAND_SEQUENCE, "HangEscaped", hang_escaped},
    {nullptr, nullptr, nullptr},
};
[[maybe_unused]] const ServerEntry hang_escaped_only[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "HangEscaped", hang_escaped},
    {nullptr, nullptr, nullptr},
};

#if defined(EXIT_IN_CONSTRUCTOR)
__attribute__((constructor)) void exit_on_load()
{
    hold_alive_lock();
    std::exit(0);
}
#endif

} // namespace

#if defined(WILD_TABLE)
TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       reinterpret_cast<const ServerEntry*>(16)};
#elif defined(HANG_ESCAPED_ONLY)
TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       hang_escaped_only};
#else
TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       servers};
#endif
