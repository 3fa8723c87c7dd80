// The bytes a reader parses, taken in bounded chunks: from memory, from a
// regular file (up to the size it had when opened) or from a stream (a pipe, a
// device) up to a size limit. A reader sees a window of bytes and asks for more
// only when it must look past its end, so a bad byte is refused as soon as it
// is read and memory stays bounded by what was parsed.
//
// A regular file is read, not mapped: another program that truncates a mapped
// file stops the reader with SIGBUS, where a read just comes back short. A
// file that is shorter than when it was opened, or whose size or modification
// time differ when its end is reached, is the input's error (changed()).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/progress.h"

namespace modhost::io_detail {

class Input {
  public:
    // All of `bytes`, already in memory: the window is the whole of it.
    explicit Input(std::string_view bytes);
    // `bytes` handed over `piece` bytes at a time, the way a slow pipe hands
    // them: a test of every reader at every chunk boundary.
    Input(std::string_view bytes, std::size_t piece);
    // From an open descriptor (not taken over). `size` is a regular file's
    // size, read no further; a stream (`is_stream`) is read until its end, and
    // more than `limit` bytes of it is an error.
    Input(int fd, bool is_stream, std::uint64_t size, std::uint64_t limit);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    const char* data() const { return begin_; }
    const char* end() const { return end_; }

    // Reads more bytes after end(). The bytes from *keep on (keep lies in the
    // window, end() included) stay in the window and *keep follows them; the
    // ones before are dropped, so any other pointer into the window must be
    // taken again from *keep. False when nothing more came: at the end of the
    // input, at a NUL byte in text, on a read error or at the limit (failed()
    // and error() tell the last three apart from the end).
    bool more(const char** keep);
    // Reads until the window holds at least `count` bytes from `from` on (or
    // the input ends); true when it does. *from follows its byte.
    bool fill(const char** from, std::size_t count)
    {
        while (static_cast<std::size_t>(end_ - *from) < count)
            if (!more(from))
                return false;
        return true;
    }

    // In text, a NUL byte ends the window and is reported as the input's
    // error: no OBJ or PLY text holds one, and binary data nearly always does.
    // Text is checked from `from` on; binary PLY data turns the check off.
    void set_text(const char* from);
    void set_binary();

    // The offset in the whole input of a byte in the window.
    std::uint64_t offset(const char* p) const
    {
        return dropped_ + static_cast<std::uint64_t>(p - begin_);
    }
    // Bytes still to come after the window, when known (a regular file or
    // memory); a stream gives 0. Readers size arrays by it.
    std::uint64_t unread() const { return unread_; }
    // Whether unread() is the whole rest (not a stream).
    bool size_known() const { return !stream_; }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The stream limit was reached (the reason for failed()).
    bool over_limit() const { return over_limit_; }
    // The regular file shrank or was written to while it was read (the
    // reason for failed()).
    bool changed() const { return changed_; }

    // Told each piece of bytes read from here on.
    void set_progress(Progress* progress) { progress_ = progress; }

  private:
    void check_text(const char* from);
    bool more_read(const char** keep);
    bool unchanged() const;

    int fd_ = -1;
    bool stream_ = false;
    std::uint64_t limit_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;      // end of the window: the read bytes, or a NUL in text
    const char* read_end_ = nullptr; // end of the bytes read
    std::uint64_t dropped_ = 0;      // bytes before begin_
    std::uint64_t unread_ = 0;
    std::uint64_t total_ = 0; // bytes read so far
    bool text_ = false;
    bool at_eof_ = false;
    std::string_view feed_; // memory handed over in pieces
    std::size_t piece_ = 0;
    bool over_limit_ = false;
    struct stat opened_ {}; // a regular file as it was when reading began
    bool changed_ = false;
    std::string error_;
    Progress* progress_ = nullptr;
};

} // namespace modhost::io_detail
