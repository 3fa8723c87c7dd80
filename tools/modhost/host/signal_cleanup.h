// What the program must not leave behind when the user interrupts it: on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT the temporary files it named are
// removed, and then the program ends with that signal, as it would have
// without the handler (status 128 + N for the shell, a core for SIGQUIT where
// cores are on). A module's processes end with modhost by themselves: the
// sandbox's reaper dies with its parent, and its PID namespace with it.
#pragma once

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

// Blocks the four signals (the run's result is settled) and lets them through
// again; a signal that came meanwhile then takes effect.
void hold_cleanup_signals();
void release_cleanup_signals();

} // namespace modhost
