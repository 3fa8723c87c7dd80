#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace modhost::io_detail {

namespace {
// Large enough that a read costs little beside the parse, small enough to
// stay in the cache. A longer line grows the buffer to hold it.
constexpr std::size_t chunk_size = std::size_t{1} << 20;

// Memory handed over in pieces starts small, so that tests see the buffer grow.
constexpr std::size_t small_buffer = 16;

constexpr const char* changed_text = "the input changed while it was read";

std::string size_text(std::uint64_t bytes)
{
    if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}
} // namespace

Input::Input(std::string_view bytes)
    : begin_(bytes.data()), end_(bytes.data() + bytes.size()),
      read_end_(bytes.data() + bytes.size()), total_(bytes.size()), at_eof_(true)
{
}

Input::Input(std::string_view bytes, std::size_t piece)
    : stream_(true), limit_(std::numeric_limits<std::uint64_t>::max()),
      buffer_(new char[small_buffer]), capacity_(small_buffer), begin_(buffer_.get()),
      end_(buffer_.get()), read_end_(buffer_.get()), feed_(bytes), piece_(piece ? piece : 1)
{
}

Input::Input(int fd, bool is_stream, std::uint64_t size, std::uint64_t limit)
    : fd_(fd), stream_(is_stream), limit_(limit), buffer_(new char[chunk_size]),
      capacity_(chunk_size), begin_(buffer_.get()), end_(buffer_.get()), read_end_(buffer_.get()),
      unread_(is_stream ? 0 : size)
{
    struct stat info {};
    if (!is_stream && ::fstat(fd, &info) == 0)
        opened_ = info;
}

Input::~Input() = default;

bool Input::more(const char** keep)
{
    if (end_ != read_end_ || failed())
        return false; // stopped at a NUL, or failed before
    if (!buffer_)
        return false; // memory: all of it is in the window already
    return more_read(keep);
}

bool Input::more_read(const char** keep)
{
    if (read_end_ == buffer_.get() + capacity_) {
        // No room left after the window: move what is kept to the front, in
        // a wider buffer when it fills half of this one (a long line), so
        // that a line is moved a bounded number of times whatever its length.
        auto kept = static_cast<std::size_t>(read_end_ - *keep);
        if (kept > capacity_ / 2) {
            std::unique_ptr<char[]> wider(new char[capacity_ * 2]);
            std::memcpy(wider.get(), *keep, kept);
            buffer_ = std::move(wider);
            capacity_ *= 2;
        } else if (kept > 0) {
            std::memmove(buffer_.get(), *keep, kept);
        }
        dropped_ += static_cast<std::uint64_t>(*keep - begin_);
        begin_ = buffer_.get();
        *keep = begin_;
        end_ = read_end_ = begin_ + kept;
    }
    if (at_eof_)
        return false;

    auto room = static_cast<std::size_t>(buffer_.get() + capacity_ - read_end_);
    if (stream_) {
        // One byte past the limit tells an overrun from a stream that ends there.
        if (limit_ - total_ < room)
            room = static_cast<std::size_t>(limit_ - total_ + 1);
    } else {
        room = static_cast<std::size_t>(std::min<std::uint64_t>(room, unread_));
    }
    if (room == 0) {
        at_eof_ = true; // a regular file read to the size it had when opened
        if (fd_ >= 0 && !stream_ && !unchanged()) {
            changed_ = true;
            error_ = changed_text;
        }
        return false;
    }
    char* into = const_cast<char*>(read_end_);
    ssize_t n;
    if (fd_ < 0) {
        // Memory handed over in pieces.
        n = static_cast<ssize_t>(std::min({room, piece_, feed_.size()}));
        std::memcpy(into, feed_.data(), static_cast<std::size_t>(n));
        feed_.remove_prefix(static_cast<std::size_t>(n));
    } else {
        do
            n = ::read(fd_, into, room);
        while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
        error_ = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    if (n == 0) {
        at_eof_ = true;
        if (!stream_ && fd_ >= 0) { // shorter than when it was opened
            changed_ = true;
            error_ = changed_text;
        }
        return false;
    }
    total_ += static_cast<std::uint64_t>(n);
    if (progress_)
        progress_->add(static_cast<std::uint64_t>(n));
    if (stream_ && total_ > limit_) {
        over_limit_ = true;
        error_ = "more than " + size_text(limit_) +
                 " from a stream (a pipe or a device), the most it is read to; "
                 "raise the limit with --input-limit";
        return false;
    }
    if (!stream_)
        unread_ -= static_cast<std::uint64_t>(n);
    const char* fresh = read_end_;
    end_ = read_end_ = read_end_ + n;
    if (text_)
        check_text(fresh);
    return true;
}

// Another program wrote to the file while it was read: the bytes read may
// be of neither version, so none of them is taken.
bool Input::unchanged() const
{
    struct stat now {};
#ifdef _WIN32
    // Windows' C runtime keeps whole seconds alone.
    return ::fstat(fd_, &now) == 0 && now.st_size == opened_.st_size &&
           now.st_mtime == opened_.st_mtime;
#else
    return ::fstat(fd_, &now) == 0 && now.st_size == opened_.st_size &&
           now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
#endif
}

void Input::check_text(const char* from)
{
    const char* nul = static_cast<const char*>(std::memchr(from, '\0', read_end_ - from));
    if (nul) {
        end_ = nul;
        error_ = "a NUL byte: this is binary data, not text";
    }
}

void Input::set_text(const char* from)
{
    text_ = true;
    check_text(from);
}

void Input::set_binary()
{
    text_ = false;
    if (end_ != read_end_) {
        end_ = read_end_;
        error_.clear();
    }
}

} // namespace modhost::io_detail
