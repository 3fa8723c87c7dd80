// The messages between a batch and one of its workers, over a Unix stream
// socket: each a kind byte, its length (8 bytes, little-endian) and its body;
// the output's and the report page's descriptors ride on their messages by
// SCM_RIGHTS. The batch's
// side never blocks on a worker (FrameReader takes what has arrived), so a
// worker that sends half a message only runs into its file's time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace modhost::batch {

enum class Kind : char {
    Ready = 'R',      // worker: the module is loaded and started
    Refused = 'B',    // worker: the module cannot be loaded or started (the body says why)
    Job = 'J',        // batch: a file's job (job.h)
    WantOutput = 'W', // worker: the activation was right, hand over the output
    Output = 'F',     // batch: the output's temporary file (its descriptor)
    Report = 'P',     // batch, after Output where the job has a page: the page's temporary file
    Summary = 'S',    // worker: the file's summary (encode_summary), its last message
};

struct Frame {
    Kind kind{};
    std::string body;
};

// The most a worker may send in one message: a summary keeps 10,000 records
// of each kind (engine.h), far below it.
inline constexpr std::uint64_t frame_limit = std::uint64_t{512} << 20;

// Sends a whole message, with `fd` attached where it is not -1; false with
// errno where the socket failed.
bool send_frame(int socket, Kind kind, const std::string& body, int fd = -1);

// Blocking, in the worker: the next message, and into *fd a descriptor that
// came with it (else -1). Nothing at the end of the stream or on an error.
std::optional<Frame> receive_frame(int socket, int* fd = nullptr);

// In the batch: the messages of one worker as far as they have arrived.
class FrameReader {
  public:
    enum class Read { Frame, Waiting, Closed, TooLong };
    // Reads what the socket holds now (it is non-blocking) and hands over a
    // message when a whole one is there.
    Read next(int socket, Frame* frame);
    // A message already whole in what was read, without reading more.
    bool take(Frame* frame);

  private:
    std::string buffer_;
    bool too_long_ = false;
};

} // namespace modhost::batch
