#include "signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "sandbox/stop_request.h"

namespace modhost {

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
constexpr std::size_t slots = 8;

// The handler reads these and nothing else; atomics that are lock-free are
// safe to read in a handler.
std::atomic<const char*> files[slots];
std::atomic<const char*> folders[2];
std::atomic<const char*> folder_locks[2]; // each folder's lock file, removed after it
static_assert(std::atomic<const char*>::is_always_lock_free);

struct sigaction previous[signal_count];
std::atomic<bool> installed{false};

void remove_files()
{
    for (auto& f : files) {
        const char* path = f.load();
        if (path)
            ::unlink(path);
    }
    for (std::size_t i = 0; i < std::size(folders); ++i) {
        const char* path = folders[i].load();
        const char* lock = folder_locks[i].load();
        // A folder left whole keeps its lock file, by which a later run
        // knows it for stale.
        if (path && (::rmdir(path) == 0 || errno == ENOENT) && lock)
            ::unlink(lock);
    }
}

// Ends the process the way the signal would have.
[[noreturn]] void end_by(int sig)
{
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    sigset_t unblock;
    ::sigemptyset(&unblock);
    ::sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    ::_exit(128 + sig); // a blocked or ignored default: end all the same
}

void on_signal(int sig)
{
    // The module's processes run: the run ends them and then calls end_with_signal.
    const int saved = errno;
    if (sandbox::stop_contained_run(sig)) {
        errno = saved;
        return;
    }
    remove_files();
    end_by(sig);
}

} // namespace

void install_signal_cleanup()
{
    if (installed.exchange(true))
        return;
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    // While one signal is cleaned up, the others wait.
    for (int sig : cleanup_signals)
        ::sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < signal_count; ++i) {
        ::sigaction(cleanup_signals[i], nullptr, &previous[i]);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(cleanup_signals[i], &action, nullptr);
    }
}

void restore_default_signals()
{
    if (!installed.exchange(false))
        return;
    for (auto& f : files)
        f.store(nullptr);
    for (auto& f : folders)
        f.store(nullptr);
    for (std::size_t i = 0; i < signal_count; ++i)
        ::sigaction(cleanup_signals[i], &previous[i], nullptr);
}

namespace {
sigset_t cleanup_set()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : cleanup_signals)
        ::sigaddset(&set, sig);
    return set;
}
} // namespace

void hold_cleanup_signals()
{
    sigset_t set = cleanup_set();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void release_cleanup_signals()
{
    sigset_t set = cleanup_set();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool guard_file(const char* path)
{
    for (auto& f : files) {
        const char* empty = nullptr;
        if (f.compare_exchange_strong(empty, path))
            return true;
    }
    return false;
}

void release_file(const char* path)
{
    for (auto& f : files) {
        const char* held = path;
        f.compare_exchange_strong(held, nullptr);
    }
}

GuardedFolder::GuardedFolder(const char* path, const char* lock) : path_(path)
{
    for (std::size_t i = 0; i < std::size(folders); ++i) {
        const char* empty = nullptr;
        folder_locks[i].store(lock);
        if (folders[i].compare_exchange_strong(empty, path))
            return;
    }
    path_ = nullptr;
}

GuardedFolder::GuardedFolder(const std::filesystem::path& path, const std::string& lock)
    : GuardedFolder(path.c_str(), lock.c_str())
{
}

GuardedFolder::~GuardedFolder()
{
    for (std::size_t i = 0; i < std::size(folders); ++i) {
        const char* held = path_;
        if (path_ && folders[i].compare_exchange_strong(held, nullptr))
            folder_locks[i].store(nullptr);
    }
}

void end_with_signal(int sig)
{
    hold_cleanup_signals();
    for (auto& f : folders) {
        const char* path = f.load();
        std::error_code ec;
        if (path)
            std::filesystem::remove_all(path, ec);
    }
    remove_files();
    end_by(sig);
}

} // namespace modhost
