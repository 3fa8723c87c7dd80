// A contained run stopped from a signal handler. modhost's handler for
// SIGINT, SIGTERM, SIGHUP and SIGQUIT hands the signal to the run in
// progress, which kills its whole child (the reaper, the worker and every
// process the module started, with a PID namespace or without) as at a
// time-out and returns End::Stopped; the caller then removes its files and
// ends with the signal, outside the handler, where it may do so safely.
#pragma once

namespace modhost::sandbox {

// Async-signal-safe. True when a run_contained was in progress and takes the
// signal over (it returns End::Stopped with it); false when none was, and the
// caller must end by itself.
bool stop_contained_run(int sig);

// In the contained child, before any work runs: closes the pipe the caller's
// signals come through, so that nothing there can stop the caller's run.
void close_stop_requests();

// For run_contained: while a StopWindow is open, stop_contained_run hands its
// signal through fd(), which is then readable.
class StopWindow {
  public:
    StopWindow();
    ~StopWindow() { close(); }
    StopWindow(const StopWindow&) = delete;
    StopWindow& operator=(const StopWindow&) = delete;

    int fd() const;
    // The signal handed over since the window opened, or 0.
    int taken();
    // Closes the window (stop_contained_run then gives false) and returns
    // taken(): a signal that came while the run was ending is not lost.
    int close();

  private:
    bool open_ = false;
    int taken_ = 0;
};

} // namespace modhost::sandbox
