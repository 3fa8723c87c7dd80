#include "input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "exit_codes.h"

namespace modhost {

namespace {

std::string seconds_text(double s)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", s);
    return buffer;
}

} // namespace

InputStream::~InputStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int InputStream::open(const std::string& path, double timeout_seconds, std::string* error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return EXIT_DONE;
    // Not blocking: the open of a FIFO with no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return EXIT_BAD_INPUT;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                           timeout_seconds > 0 ? timeout_seconds : 0));
    for (;;) {
        int wait_ms = -1;
        if (timeout_seconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        // A FIFO that no writer has opened yet gives neither data nor its end.
        pollfd ready{fd, POLLIN, 0};
        const int got = ::poll(&ready, 1, wait_ms);
        if (got > 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        ::close(fd);
        *error = got == 0 ? path + " gave no data within " + seconds_text(timeout_seconds) +
                                " s (--timeout): nothing writes into it"
                          : path + ": cannot read: " + std::strerror(errno);
        return EXIT_BAD_INPUT;
    }
    // The reader waits for the rest as any reader of a stream does.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return EXIT_DONE;
}

} // namespace modhost
