// The handover of the output's descriptors to the module's process: the
// first request gets them, any later one a refusal the parent remembers.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>

#include "host/output_handover.h"

namespace {

bool same_file(int a, int b)
{
    struct stat x {
    }, y{};
    // Descriptor numbers say nothing about the file behind them; device and inode together
    // identify it.
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The descriptors in fds are open in this same process, so the test that took them must close
// them.
struct Taken {
    bool ok = false;
    modhost::OutputDescriptors fds;
    std::string error;
};

// One request from the child's side, answered on the parent's as the
// sandbox's wait would.
Taken take(modhost::OutputHandover& handover)
{
    // The request waits for its reply, so it runs on a second thread while this one plays the
    // parent; on a single thread it would wait for itself.
    auto child = std::async(std::launch::async, [&handover] {
        Taken t;
        t.ok = modhost::take_output_descriptors(handover.child_end(), &t.fds, &t.error);
        return t;
    });
    // The poll lets answer() run only once a request is there, and gives up after five seconds.
    pollfd wait{handover.parent_end(), POLLIN, 0};
    EXPECT_EQ(::poll(&wait, 1, 5000), 1);
    handover.answer();
    return child.get();
}

TEST(OutputHandover, GivesTheDescriptorsOnceAndRemembersASecondRequest)
{
    const int output = ::memfd_create("output", MFD_CLOEXEC);
    const int report = ::memfd_create("report", MFD_CLOEXEC);
    // Without a report the handover is given -1, and the taker must get -1 back, not some other
    // descriptor.
    for (int with_report : {0, 1}) {
        SCOPED_TRACE(with_report);
        modhost::OutputHandover handover(output, with_report ? report : -1);
        ASSERT_TRUE(handover.ok());
        EXPECT_FALSE(handover.handed_over());

        Taken first = take(handover);
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_TRUE(same_file(first.fds.output, output));
        EXPECT_TRUE(with_report ? same_file(first.fds.report, report) : first.fds.report == -1);
        EXPECT_TRUE(handover.handed_over());
        EXPECT_FALSE(handover.asked_again());

        // The same handover is asked again, so only its memory of the first request can make the
        // difference.
        Taken second = take(handover);
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(second.error, "the output's descriptor had already been handed out, before the "
                                "activation returned");
        EXPECT_EQ(second.fds.output, -1);
        EXPECT_TRUE(handover.asked_again());
        // Each round closes what it took, skipping the -1 of a missing report; output and report
        // themselves stay open for the next round.
        for (int fd : {first.fds.output, first.fds.report})
            if (fd >= 0)
                ::close(fd);
    }
    ::close(output);
    ::close(report);
}

// Bytes that are not the request get a refusal and no descriptor.
TEST(OutputHandover, RefusesAnythingButTheRequest)
{
    const int output = ::memfd_create("output", MFD_CLOEXEC);
    modhost::OutputHandover handover(output, -1);
    // The byte is queued on the parent's end before answer() is called, so no second thread is
    // needed here.
    ASSERT_EQ(::send(handover.child_end(), "x", 1, 0), 1);
    handover.answer();
    char reply = 0;
    EXPECT_EQ(::recv(handover.child_end(), &reply, 1, 0), 1);
    EXPECT_EQ(reply, 'R');
    EXPECT_FALSE(handover.handed_over());
    // A refused message does not use up the handover: handed_over() is still false, and a proper
    // request afterwards gets the descriptor.
    Taken t = take(handover);
    EXPECT_TRUE(t.ok) << t.error;
    ::close(t.fds.output);
    ::close(output);
}

} // namespace
