// Runs a piece of work, such as a module's hook or activation, in a child
// process contained so that nothing the module does there reaches the caller.
//
// The child is made in a PID namespace of its own where the machine allows
// (directly as root, else inside a user namespace of its own), in a session
// of its own, with the work in a process group of its own, under a
// process-count limit counted apart from the user's other processes where the
// machine allows (a pids cgroup where one can be made, else RLIMIT_NPROC in
// the user namespace; elsewhere RLIMIT_NPROC above what the user runs), with
// a time limit. The caller becomes a child subreaper, so a process the module
// starts cannot slip out from under it. Two processes are made: a small
// reaper, the namespace's first process, and below it the worker that runs the
// work. So the module never runs as a namespace's init, whose signals the
// kernel treats differently (kill(0, SIGTERM) ends the worker as it would a
// host).
//
// Where the caller asks, the child's memory is limited (a memory cgroup,
// else RLIMIT_AS) and its writes are held to one folder (Landlock).
//
// When the work ends, by returning, crashing or running out of time,
// everything the module started is killed and reaped before run_contained
// returns: the machine's process count is what it was before. Signals the
// module sends to its process group or to 0, setsid, closing or replacing
// descriptors stay inside the child; at worst they end the worker, which is
// then the outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace modhost::sandbox {

class StopWindow;

// Processes and threads the work may start by default.
inline constexpr int default_max_processes = 16;

struct Limits {
    double timeout_seconds = 10;
    // Processes and threads the work may start; a fork past it fails.
    int max_processes = default_max_processes;
    // Bytes of the child's standard output and error kept (both go to one pipe).
    std::size_t output_kept = 8192;
    // Bytes of the payload kept; a longer payload counts as lost.
    std::size_t payload_kept = 1 << 20;
    // Off: no PID or user namespace even where the machine allows one (the
    // session, subreaper and limits still hold). MODHOST_SANDBOX_NAMESPACES=off
    // in the environment turns them off for every run, so that a test can
    // hold modhost itself to the fallback.
    bool namespaces = true;
    // The user and group the work runs as when the caller is root, e.g. 65534
    // (nobody); 0 keeps root's, with no capability all the same. The work then
    // reads only what that user may: files it needs it must be handed open.
    int unprivileged_id = 0;
    // Bytes the work may use: its processes together where a memory cgroup
    // can hold them (memory_cgroup.h), else each process's address space
    // (RLIMIT_AS). 0: no limit.
    std::uint64_t memory_bytes = 0;
    // The one folder the work may create, change or remove files in; every
    // other file is read-only to it where the kernel has Landlock
    // (file_rules.h). Empty: the file system as its user has it.
    std::string writable_dir = {};
    // Where set, the descriptors above the standard streams that the work
    // keeps (besides its result pipe and the service's end); every other
    // descriptor the caller had open is closed in the reaper, before the work
    // runs, so that files the caller holds open for itself, and its other
    // children's channels, are out of its reach. Unset: the work inherits
    // every descriptor of the caller's.
    std::optional<std::vector<int>> kept_descriptors = {};
};

// A channel the caller answers while the work runs, e.g. to hand it
// descriptors once it asks for them: the worker holds `worker_end` (kept even
// where kept_descriptors is set); whenever `caller_end` has something to read,
// `answer(caller_end)` runs in the caller, between its waits for the child.
// `answer` must not block.
struct Service {
    int caller_end = -1;
    int worker_end = -1;
    std::function<void(int caller_end)> answer;
};

enum class End {
    Finished,    // the work returned and its payload arrived whole
    Exited,      // the process exited before the work returned
    Signalled,   // a signal ended the process
    TimedOut,    // still running at the time limit, then killed
    Lost,        // the work returned, but its result pipe had been closed or replaced
    OutOfMemory, // the process ended at its memory limit (memory_bytes)
    NotStarted,  // the child could not be made
    Stopped,     // the caller got a signal meanwhile (stop_request.h) and killed the child
};

struct Outcome {
    End end = End::NotStarted;
    int exit_code = 0;              // End::Exited
    int signal = 0;                 // End::Signalled, End::Stopped
    double time_limit = 0;          // End::TimedOut: the limit it ran into
    std::uint64_t memory_limit = 0; // End::OutOfMemory: the limit it ran into
    std::string payload;            // End::Finished: what the work returned
    std::string output;             // the child's standard output and error, as far as kept
    // Processes and threads the work started in all, those that ended on their
    // own included; -1 where it cannot be told (no PID namespace).
    int started = -1;
    // Processes still running when the work ended, all of them killed since.
    int left = 0;
    bool pid_namespace = false;   // the child had a PID namespace of its own
    bool pids_cgroup = false;     // its process count was held by a pids cgroup
    bool memory_cgroup = false;   // its memory was held by a cgroup (else by RLIMIT_AS)
    bool files_contained = false; // Landlock held its writes to writable_dir
    long peak_kib = 0;            // the worker's peak resident size, KiB
    std::string error;            // End::NotStarted: why
};

using Work = std::function<std::string()>;

// A contained child that runs on while its caller goes on: for work that
// talks with the caller as it runs (over a descriptor kept in kept_descriptors), such
// as a worker that takes job after job. The time limit is the caller's to
// keep (wait's deadline, time_out); destroyed while it runs, the child is
// killed with everything it started.
class ContainedChild {
  public:
    // Starts the child; running() is false, and wait() says why, where it
    // could not be started.
    ContainedChild(const Work& work, const Limits& limits, const Service* service = nullptr);
    ~ContainedChild();
    ContainedChild(const ContainedChild&) = delete;
    ContainedChild& operator=(const ContainedChild&) = delete;

    bool running() const;
    // The pipe of its standard output and error while it is open (for a
    // caller's poll), else -1; read_output takes what is there without
    // waiting, take_output hands over what was kept and starts afresh.
    int output_fd() const;
    void read_output();
    std::string take_output();

    // Waits for the child to end, at most until `deadline`, at which it is
    // killed (End::TimedOut, with the limit's timeout_seconds).
    // With `stop`, a signal handed through it (stop_request.h) kills it too.
    const Outcome& wait(std::chrono::steady_clock::time_point deadline, StopWindow* stop = nullptr);
    // Kills it now, with everything it started: End::TimedOut at `limit`
    // seconds. An ended child keeps its outcome.
    const Outcome& time_out(double limit);
    void kill_now();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// Runs `work` in a contained child and says how it ended. An exception
// thrown by `work` ends the worker with status 70 and the message on its
// standard error. The caller's standard streams are flushed first. The
// caller's end of `service`, where given, is closed in the child.
Outcome run_contained(const Work& work, const Limits& limits, const Service* service = nullptr);

// How a child that did not finish ended, in words: "killed by signal 11
// (SIGSEGV: Segmentation fault)", "still running after 3 s", "ran past its
// memory limit of 512 MiB", ...
std::string describe(const Outcome& outcome);

// The lines of a child's output worth showing: a sanitizer's summary line
// when there is one, else the first three lines, shortened.
std::string excerpt(const std::string& output);

} // namespace modhost::sandbox
