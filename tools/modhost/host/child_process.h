// The process a module runs in during `modhost run`: a forked child in a
// process group of its own, whose only way to tell the parent anything is the
// payload it returns through a pipe. However the child ends (returning,
// crashing, calling exit, being killed, running out of time), the parent learns
// how, and everything the child started is killed and reaped before
// run_in_child returns, a process that left the group included (the parent is
// a child subreaper).
//
// The child's standard output and error stay the parent's (a module's messages
// and a live trace reach the user as they happen); the caller may send the
// child's standard output to its standard error instead, so that nothing but
// the parent's own report reaches standard output.
#pragma once

#include <functional>
#include <string>

namespace modhost {

enum class ChildEnd {
    Finished,   // the work returned and its payload arrived
    Exited,     // the process exited before the work returned
    Signalled,  // a signal ended the process
    TimedOut,   // still running at the time limit, then killed
    NotStarted, // no child could be made
};

struct ChildOutcome {
    ChildEnd end = ChildEnd::NotStarted;
    int exit_code = 0;   // ChildEnd::Exited
    int signal = 0;      // ChildEnd::Signalled
    std::string payload; // ChildEnd::Finished
    int left = 0;        // processes still running when the child ended, killed since
    std::string error;   // ChildEnd::NotStarted
};

struct ChildOptions {
    double timeout_seconds = 0; // 0: no limit
    bool stdout_to_stderr = false;
};

// Runs `work` in the child and says how it ended. The caller's standard
// streams are flushed first. The signal cleanup (signal_cleanup.h) kills the
// child's process group if the parent is interrupted meanwhile.
ChildOutcome run_in_child(const std::function<std::string()>& work, const ChildOptions& options);

// "killed by signal 11 (SIGSEGV: Segmentation fault)", "exited with status 3",
// "still running after 2 s", ...
std::string describe_end(const ChildOutcome& outcome, double timeout_seconds);

} // namespace modhost
