/*
 * Carries messages between a batch and its worker, each as a fixed header followed by the body.
 * The worker's side blocks: send_frame loops until the whole message is out and receive_frame
 * until it is in. The batch's side reads through FrameReader, which gathers whatever has arrived
 * in a buffer and cuts whole messages off its front. Both readers hold the length against
 * frame_limit before they take a body.
 */
#include "worker_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modhost::batch {

namespace {

constexpr std::size_t header_size = 9;

std::string header(Kind kind, std::uint64_t size)
{
    // A body of 300 bytes (0x12c) gives the kind, then 0x2c, 0x01 and six zero bytes.
    std::string h(header_size, '\0');
    h[0] = static_cast<char>(kind);
    for (int i = 0; i < 8; ++i)
        h[1 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return h;
}

std::uint64_t size_of(const std::string& h)
{
    // Each byte goes through unsigned char: a signed 0xff would widen to all ones and overwrite
    // the higher bytes.
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= std::uint64_t{static_cast<unsigned char>(h[1 + i])} << (8 * i);
    return size;
}

bool send_all(int socket, const char* at, std::size_t left)
{
    // One send may take only part of the bytes, so the rest is sent again from where it stopped;
    // an empty body makes no call. MSG_NOSIGNAL turns a closed peer into false instead of a
    // SIGPIPE.
    while (left > 0) {
        ssize_t n = ::send(socket, at, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Exactly `size` bytes into *into; the first read takes a descriptor along.
bool receive_all(int socket, std::size_t size, std::string* into, int* fd)
{
    into->assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        iovec io{into->data() + got, size - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = fd ? control : nullptr;
        m.msg_controllen = fd ? sizeof control : 0;
        ssize_t n = ::recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (fd)
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                    int received = -1;
                    std::memcpy(&received, CMSG_DATA(c), sizeof received);
                    if (*fd >= 0)
                        ::close(*fd);
                    *fd = received;
                }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool send_frame(int socket, Kind kind, const std::string& body, int fd)
{
    const std::string h = header(kind, body.size());
    if (fd < 0)
        return send_all(socket, h.data(), h.size()) && send_all(socket, body.data(), body.size());
    // The descriptor rides on the header, which is never empty, as a stream socket passes one only
    // along with at least a byte of data.
    iovec io{const_cast<char*>(h.data()), h.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t n;
    do
        n = ::sendmsg(socket, &m, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    // Whatever sendmsg left of the header goes without the descriptor, so that it arrives once.
    return send_all(socket, h.data() + n, h.size() - static_cast<std::size_t>(n)) &&
           send_all(socket, body.data(), body.size());
}

std::optional<Frame> receive_frame(int socket, int* fd)
{
    if (fd)
        *fd = -1;
    std::string h;
    if (!receive_all(socket, header_size, &h, fd))
        return std::nullopt;
    const std::uint64_t size = size_of(h);
    Frame frame{static_cast<Kind>(h[0]), {}};
    // The limit is tested first because receive_all allocates the whole size before it reads.
    if (size > frame_limit ||
        !receive_all(socket, static_cast<std::size_t>(size), &frame.body, nullptr))
        return std::nullopt;
    return frame;
}

bool FrameReader::take(Frame* frame)
{
    if (buffer_.size() < header_size)
        return false;
    const std::uint64_t size = size_of(buffer_);
    if (size > frame_limit) {
        too_long_ = true;
        return false;
    }
    // Subtracting cannot wrap after the first test. A 5-byte body needs 14 bytes in the buffer;
    // with 12 the message waits, untouched.
    if (buffer_.size() - header_size < size)
        return false;
    frame->kind = static_cast<Kind>(buffer_[0]);
    frame->body = buffer_.substr(header_size, static_cast<std::size_t>(size));
    buffer_.erase(0, header_size + static_cast<std::size_t>(size));
    return true;
}

FrameReader::Read FrameReader::next(int socket, Frame* frame)
{
    // One read may have brought several messages, and for those the socket no longer shows as
    // readable.
    if (take(frame))
        return Read::Frame;
    char chunk[65536];
    for (;;) {
        if (too_long_)
            return Read::TooLong;
        ssize_t n = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Read::Waiting;
        if (n <= 0)
            return Read::Closed;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        if (take(frame))
            return Read::Frame;
    }
}

} // namespace modhost::batch
