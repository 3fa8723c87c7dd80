// What a plug-in told the user, as both hosts of the kit record it: the slot
// it used and its texts, read as the call came.
#include <geometry_host.h>
#include <host_double.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <vector>

#include "sandbox/safe_read.h"

namespace {

using testkit::Message;

ModValue text(const char* s) { return reinterpret_cast<ModValue>(s); }

// Each kind, a null on either side and both, and a text the module changes
// after the call (the host keeps what it was shown).
std::vector<Message> show_each_kind(HostLookupFn lookup)
{
    auto* m = static_cast<const MessageFuncs*>(lookup(SVC_INFO_MESSAGES, 0));
    char buffer[] = "3 points merged";
    m->message_1(text("Tidy"), text(buffer));
    std::strcpy(buffer, "overwritten");
    m->message_2(text("Tidy"), 0);
    m->message_3(0, text("nothing to do"));
    m->message_1(0, 0);
    return {{1, "Tidy: 3 points merged"}, {2, "Tidy"}, {3, "nothing to do"}, {1, ""}};
}

TEST(Messages, BothHostsKeepEachKindAndItsText)
{
    {
        SCOPED_TRACE("the recording double");
        testkit::HostDouble host;
        std::vector<Message> expected = show_each_kind(host.lookup());
        EXPECT_EQ(host.messages(), expected);
        // The call record keeps the raw values, as before.
        EXPECT_EQ(host.calls().back(), "message_1(0, 0)");
    }
    {
        SCOPED_TRACE("the geometry host");
        testkit::GeometryHost host;
        testing::internal::CaptureStderr();
        std::vector<Message> expected = show_each_kind(host.lookup());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(host.messages(), expected);
    }
}

// A value that is no text is named, not read: a small number by any reader
// (the double's default reads directly), a wild address when the double reads
// through the kernel.
TEST(Messages, TheDoubleNamesAValueThatIsNoText)
{
    {
        testkit::HostDouble host;
        auto* m = static_cast<const MessageFuncs*>(host.lookup()(SVC_INFO_MESSAGES, 0));
        m->message_3(5, text("detail"));
        EXPECT_EQ(host.messages(), (std::vector<Message>{{3, "<not a text: 5>: detail"}}));
        const std::vector<std::string>& calls = host.calls();
        ASSERT_EQ(calls.size(), 2u); // the lookup and the message
        EXPECT_EQ(calls[1].rfind("message_3(5, ", 0), 0u) << calls[1];
    }

    long page = sysconf(_SC_PAGESIZE);
    void* gone = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gone, MAP_FAILED);
    munmap(gone, static_cast<std::size_t>(page));
    ModValue wild = reinterpret_cast<ModValue>(gone);

    testkit::HostDouble host;
    host.memory_reader(modhost::sandbox::read_memory);
    auto* m = static_cast<const MessageFuncs*>(host.lookup()(SVC_INFO_MESSAGES, 0));
    m->message_2(text("Survey"), wild);
    EXPECT_EQ(host.messages(),
              (std::vector<Message>{{2, "Survey: <not a text: " + std::to_string(wild) + ">"}}));
}

} // namespace
