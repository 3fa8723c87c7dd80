#include "stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace modhost::sandbox {

namespace {

// Made once, never closed: a handler may write to it at any moment.
int stop_pipe[2] = {-1, -1};
std::atomic<bool> window_open{false};
// Handlers between their test of window_open and their write: the window
// closes only when none is left, so that no signal falls between the two.
std::atomic<int> handing_over{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

} // namespace

bool stop_contained_run(int sig)
{
    handing_over.fetch_add(1);
    const bool taken = window_open.load() && stop_pipe[1] >= 0;
    if (taken) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        (void)!::write(stop_pipe[1], &byte, 1);
    }
    handing_over.fetch_sub(1);
    return taken;
}

void close_stop_requests()
{
    for (int& fd : stop_pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

StopWindow::StopWindow()
{
    if (stop_pipe[0] < 0 && ::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    unsigned char stale;
    while (::read(stop_pipe[0], &stale, 1) == 1) {
    }
    open_ = true;
    window_open.store(true);
}

int StopWindow::fd() const { return open_ ? stop_pipe[0] : -1; }

int StopWindow::taken()
{
    unsigned char byte;
    while (open_ && taken_ == 0 && ::read(stop_pipe[0], &byte, 1) == 1)
        taken_ = byte;
    return taken_;
}

int StopWindow::close()
{
    if (!open_)
        return taken_;
    window_open.store(false);
    while (handing_over.load() != 0) {
    }
    const int sig = taken();
    open_ = false;
    return sig;
}

} // namespace modhost::sandbox
