// What the program must not leave behind when the user interrupts it: on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT the temporary files and folders it named
// are removed, and then the program ends with that signal, as it would have
// without the handler (status 128 + N for the shell, a core for SIGQUIT where
// cores are on). While a module's process runs, the handler hands the signal
// to the sandbox (sandbox/stop_request.h), which kills the module's processes,
// all of them, with a PID namespace or without; the caller then removes its
// files and calls end_with_signal.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace modhost {

// The four signals; installed once, idempotent.
void install_signal_cleanup();

// Puts the signals back to what they were when install_signal_cleanup() was
// first called: for a child process that must not clean up the parent's files.
void restore_default_signals();

// A file name removed on a signal until released. At most a few at a time;
// false when every slot is taken (the caller then goes on unguarded).
// The text must stay valid until released.
bool guard_file(const char* path);
void release_file(const char* path);

// A folder removed with all it holds while guarded (a run's scratch folder),
// and then its lock file, when it has one. The handler itself can remove the
// folder only when it is empty; end_with_signal removes it whole.
class GuardedFolder {
  public:
    explicit GuardedFolder(const char* path, const char* lock = nullptr);
    // The same for a folder whose path and lock file's name outlive this.
    GuardedFolder(const std::filesystem::path& path, const std::string& lock);
    ~GuardedFolder();
    GuardedFolder(const GuardedFolder&) = delete;
    GuardedFolder& operator=(const GuardedFolder&) = delete;

  private:
    const char* path_;
};

// Removes the guarded files and folders and ends the program with `sig` as
// the handler does: for a caller whose contained run the signal stopped.
[[noreturn]] void end_with_signal(int sig);

// Blocks the four signals (the run's result is settled) and lets them through
// again; a signal that came meanwhile then takes effect.
void hold_cleanup_signals();
void release_cleanup_signals();

} // namespace modhost
