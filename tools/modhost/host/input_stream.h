// An input that is no regular file (a FIFO, a pipe, a character device) is
// opened by modhost's own process and waited on, up to the run's time limit,
// before the module's process starts; that process then reads the descriptor
// it is handed. So a FIFO that nobody writes is the input's fault (exit 3,
// "IN gave no data within N s"), not a module whose command did not return,
// and what a writer put into the FIFO is kept even when it closes its end
// before the module's process reads.
#pragma once

#include <string>

namespace modhost {

class InputStream {
  public:
    InputStream() = default;
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Opens `path` when it is no regular file and waits up to `timeout_seconds`
    // (0: for ever) for its first byte or its end. Returns an ExitCode:
    // EXIT_DONE (fd() is then the open stream, or -1 for a regular file or a
    // directory, which the reader opens and judges itself) or EXIT_BAD_INPUT
    // with *error.
    int open(const std::string& path, double timeout_seconds, std::string* error);

    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

} // namespace modhost
