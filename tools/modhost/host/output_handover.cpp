/*
 * Passes the descriptors of the result from modhost's process to the module's over a socket pair,
 * with a one-byte request and a one-byte answer. The child calls take_output_descriptors on its
 * end and waits there; the parent runs answer(), which replies to whatever is waiting and attaches
 * the descriptors to the first valid request. handed_ decides between giving and refusing, and the
 * parent's copy of it is the one that counts.
 */
#include "output_handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modhost {

namespace {

constexpr char request_byte = 'O';
constexpr char given_byte = 'G';
constexpr char refused_byte = 'R';

} // namespace

OutputHandover::OutputHandover(int output, int report) : fds_{output, report}
{
    int pair[2];
    // Datagrams in order: one request, one answer, never run together.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return;
    parent_ = pair[0];
    child_ = pair[1];
}

OutputHandover::~OutputHandover()
{
    // Closes the socket ends only: the descriptors in fds_ are borrowed and stay open for whoever
    // opened them.
    for (int fd : {parent_, child_})
        if (fd >= 0)
            ::close(fd);
}

void OutputHandover::answer()
{
    char request = 0;
    ssize_t n = ::recv(parent_, &request, 1, MSG_DONTWAIT);
    // Nothing waiting, a failed read and a closed other end all leave the state as it was and send
    // no answer.
    if (n <= 0)
        return;
    char reply = refused_byte;
    msghdr message{};
    // The vector points at reply, so the later change to given_byte is what goes out.
    iovec part{&reply, 1};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (request == request_byte && !handed_) {
        const int given[2] = {fds_.output, fds_.report};
        const std::size_t count = fds_.report >= 0 ? 2 : 1;
        reply = given_byte;
        message.msg_control = control;
        // Set before CMSG_FIRSTHDR, which yields null for a control buffer shorter than one
        // header.
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), given, count * sizeof(int));
    } else if (handed_) {
        asked_again_ = true;
    }
    // Sent before it counts: a child that took them may have written.
    if (::sendmsg(parent_, &message, MSG_DONTWAIT | MSG_NOSIGNAL) == 1 && reply == given_byte)
        handed_ = true;
}

bool take_output_descriptors(int socket, OutputDescriptors* fds, std::string* error)
{
    const char request = request_byte;
    if (::send(socket, &request, 1, MSG_NOSIGNAL) != 1) {
        *error = std::string("cannot ask for the output: ") + std::strerror(errno);
        return false;
    }
    char reply = 0;
    msghdr message{};
    iovec part{&reply, 1};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The socket does not block (the parent's end must not); the answer is
    // waited for here.
    ssize_t n = -1;
    for (;;) {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
        pollfd wait{socket, POLLIN, 0};
        ::poll(&wait, 1, -1);
    }
    // Zero bytes mean the parent's end was closed, which sets no errno and so gets a message of
    // its own.
    if (n != 1) {
        *error = n < 0 ? std::string("cannot take the output: ") + std::strerror(errno)
                       : std::string("modhost ended the run before it handed over the output");
        return false;
    }
    int got[2] = {-1, -1};
    std::size_t count = 0;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h))
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
            // The length tells how many came: two 4-byte descriptors leave 8 bytes past the
            // header, so count is 2.
            count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            std::memcpy(got, CMSG_DATA(h), (count < 2 ? count : 2) * sizeof(int));
        }
    if (reply != given_byte || count == 0) {
        // Any descriptor that came along with a refusal would otherwise stay open in this process.
        for (int fd : got)
            if (fd >= 0)
                ::close(fd);
        *error = "the output's descriptor had already been handed out, before the activation "
                 "returned";
        return false;
    }
    fds->output = got[0];
    fds->report = count > 1 ? got[1] : -1;
    return true;
}

} // namespace modhost
