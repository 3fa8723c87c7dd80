// The helpers over the host's auxiliary services: state queries, the first
// empty layer, messages, the progress monitor, the file requester and the
// directory lookup.
#include <cstdio>
#include <cstring>

#include "library_test.h"

namespace library_test {
namespace {

using Helpers = Library;

const Calls LAYER_QUERIES = {"layer_count()", "layer_mask(1)", "layer_mask(5)"};

TEST_F(Helpers, StateQueriesForwardArgumentsAndResults)
{
    start();
    host.layers(4, 3, -1).query_results(-1, 2, 3);
    EXPECT_EQ(state_layer_count(), 4);
    EXPECT_EQ(state_layer_mask(5), -1);
    EXPECT_EQ(state_layer_mask(1), 3);
    EXPECT_EQ(state_layer_mask(2), 0);
    EXPECT_EQ(state_query_4(7, -8), -1);
    EXPECT_EQ(state_query_5(9, 10), 2);
    EXPECT_EQ(state_query_6(), 3);
    EXPECT_EQ(host.calls(),
              (Calls{"layer_count()", "layer_mask(5)", "layer_mask(1)", "layer_mask(2)",
                     "query_4(7, -8)", "query_5(9, 10)", "query_6()"}));
}

// A layer is empty when it exists (mask 5) and holds nothing (mask 1); only the
// first `count` bits, and never more than 32, are examined. All three queries
// are made every time.
TEST_F(Helpers, FirstEmptyLayer)
{
    struct Case {
        const char* label;
        int count;
        std::uint32_t holding, existing;
        int expected;
    };
    const Case cases[] = {
        {"first layer full, next nine exist", 10, 0x1, 0x3FE, 2},
        {"no layer exists", 10, 0x0, 0x0, 0},
        {"no layer exists, count 0", 0, 0x0, 0x0, 0},
        {"count 0", 0, 0x0, 0xFFFFFFFF, 0},
        {"bit at the count is not examined", 3, 0x0, 0x8, 0},
        {"bit below the count is", 4, 0x0, 0x8, 4},
        {"every existing layer holds geometry", 10, 0x3FF, 0x3FF, 0},
        {"first layer empty", 1, 0x0, 0x1, 1},
        {"count above 32 stops at bit 31", 40, 0x7FFFFFFF, 0xFFFFFFFF, 32},
        {"count above 32, nothing empty", 40, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"negative count", -1, 0x0, 0xFF, 0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host.clear_calls();
        host.layers(c.count, static_cast<int>(c.holding), static_cast<int>(c.existing));
        EXPECT_EQ(layer_first_empty(), c.expected);
        EXPECT_EQ(host.calls(), LAYER_QUERIES);
    }
}

TEST_F(Helpers, SetFirstEmptyLayerRunsSetLayerWithItsNumber)
{
    ModState* md = start();
    host.layers(10, 0x1, 0x3FE);
    EXPECT_EQ(layer_set_first_empty(), 1);
    Calls expected = LAYER_QUERIES;
    expected.push_back(lookup_call("SETLAYER"));
    expected.push_back(run_call("SETLAYER", "[S\"2\"]", OPSEL_USER));
    EXPECT_EQ(host.calls(), expected);

    // The layer number goes out through cmd_set_layer, in its cache.
    host.clear_calls();
    host.layers(32, 0x7FFFFFFF, -1).command_status("SETLAYER", 8);
    EXPECT_EQ(layer_set_first_empty(), 0);
    expected = LAYER_QUERIES;
    expected.push_back(run_call("SETLAYER", "[S\"32\"]", OPSEL_USER));
    EXPECT_EQ(host.calls(), expected);
    EXPECT_EQ(md->status, 8);

    // No empty layer: no command, and the status keeps its value.
    host.clear_calls();
    host.layers(1, 1, 1);
    md->status = 13;
    EXPECT_EQ(layer_set_first_empty(), 0);
    EXPECT_EQ(host.calls(), LAYER_QUERIES);
    EXPECT_EQ(md->status, 13);
}

TEST_F(Helpers, MessageSelectorChoosesTheSlot)
{
    const std::pair<int, Calls> cases[] = {
        {0, {"message_1(5, 6)"}},
        {1, {"message_3(5, 6)"}},
        {2, {"message_2(5, 6)"}},
        {3, {}},
        {-1, {}},
    };
    start();
    for (const auto& [selector, expected] : cases) {
        SCOPED_TRACE("selector " + std::to_string(selector));
        host.clear_calls();
        msg_show(selector, 5, 6);
        EXPECT_EQ(host.calls(), expected);
    }
}

TEST_F(Helpers, MonitorIsCreatedOnceAndEndedOnce)
{
    ModState* md = start();
    host.monitor_step_result(9);

    EXPECT_EQ(monitor_step(1), 0); // before any begin: nothing to step
    EXPECT_EQ(host.calls(), Calls{});

    monitor_begin(1, 2, 3);
    monitor_begin(4, 5, 6); // already active: dropped
    EXPECT_EQ(host.calls(), (Calls{"monitor_create(1, 2)", "monitor_start(3)"}));
    EXPECT_NE(md->monitor, nullptr);

    host.clear_calls();
    EXPECT_EQ(monitor_step(4), 9);
    EXPECT_EQ(host.calls(), (Calls{"monitor_step(4)"}));

    host.clear_calls();
    monitor_done();
    EXPECT_EQ(host.calls(), (Calls{"monitor_finish()", "monitor_destroy()"}));
    EXPECT_EQ(md->monitor, nullptr);

    host.clear_calls();
    monitor_done();
    EXPECT_EQ(monitor_step(1), 0);
    EXPECT_EQ(host.calls(), Calls{});
}

TEST_F(Helpers, RefusedMonitorLeavesNoneActive)
{
    ModState* md = start();
    host.refuse_monitor();
    monitor_begin(1, 2, 3);
    EXPECT_EQ(host.calls(), (Calls{"monitor_create(1, 2)"}));
    EXPECT_EQ(md->monitor, nullptr);

    host.clear_calls();
    EXPECT_EQ(monitor_step(1), 0);
    monitor_done();
    EXPECT_EQ(host.calls(), Calls{});
}

// The monitor outlives the activation that began it.
TEST_F(Helpers, MonitorSurvivesARestart)
{
    ModState* md = start();
    monitor_begin(1, 2, 3);
    ASSERT_NE(md->monitor, nullptr);
    start();
    host.clear_calls();
    monitor_done();
    EXPECT_EQ(host.calls(), (Calls{"monitor_finish()", "monitor_destroy()"}));
}

// A restart that lacked the monitor service leaves md without a factory; the
// active monitor still goes back to the one that made it.
TEST_F(Helpers, MonitorMadeBeforeARestartWithoutTheServiceIsDestroyed)
{
    ModState* md = start();
    monitor_begin(1, 2, 3);
    ASSERT_NE(md->monitor, nullptr);
    host.withhold(SVC_DYNAMIC_MONITOR);
    EXPECT_EQ(mod_begin(host.lookup(), host.iface()), nullptr);
    ASSERT_EQ(md->monitor_funcs, nullptr);
    host.clear_calls();
    monitor_done();
    EXPECT_EQ(host.calls(), (Calls{"monitor_finish()", "monitor_destroy()"}));
    EXPECT_EQ(md->monitor, nullptr);

    // Done once: a second done, and a begin without a factory, call nothing.
    host.clear_calls();
    monitor_done();
    monitor_begin(1, 2, 3);
    EXPECT_EQ(host.calls(), Calls{});
}

TEST_F(Helpers, DirectoryLookup)
{
    ModState* md = start();
    host.dir_info_result(-77);
    EXPECT_EQ(dir_lookup(5), -77);
    EXPECT_EQ(host.calls(), (Calls{"dir_info(5)"}));

    host.clear_calls();
    md->dir_info = nullptr;
    EXPECT_EQ(dir_lookup(5), 0);
    EXPECT_EQ(host.calls(), Calls{});
}

// ---- File requests ---------------------------------------------------------------

// A caller's buffer inside guard bytes, so a write past `length` is seen.
struct GuardedBuffer {
    static constexpr int GUARD = 16;
    explicit GuardedBuffer(const char* text)
    {
        std::memset(bytes, '#', sizeof bytes);
        std::memcpy(bytes + GUARD, text, std::strlen(text) + 1);
    }
    char* text() { return bytes + GUARD; }
    // True when nothing outside [text, text + length) was written.
    bool guards_intact(int length) const
    {
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            bool inside = i >= GUARD && i < GUARD + static_cast<std::size_t>(length);
            if (!inside && bytes[i] != '#')
                return false;
        }
        return true;
    }
    char bytes[128];
};

struct Request {
    const char* name;
    int (*call)(ModValue, char*, ModValue, ModValue, int);
    char prefix;
};

const Request REQUESTS[] = {
    {"file_request_in", file_request_in, '<'},
    {"file_request_out", file_request_out, '>'},
};

std::string with_prefix(const Request& r, const std::string& text) { return r.prefix + text; }

TEST_F(Helpers, FileRequestHandsThePrefixedTextAndTheCallersLength)
{
    start();
    host.file_request_action([](char*, int) { return 42; });
    for (const Request& r : REQUESTS) {
        SCOPED_TRACE(r.name);
        host.clear_calls();
        GuardedBuffer buffer("abc");
        EXPECT_EQ(r.call(1, buffer.text(), 3, 4, 10), 42);
        EXPECT_EQ(host.calls(),
                  (Calls{"file_request(1, \"" + with_prefix(r, "abc") + "\", 3, 4, 10)"}));
        // The service left its buffer alone: the prefixed text comes back.
        EXPECT_STREQ(buffer.text(), with_prefix(r, "abc").c_str());
        EXPECT_TRUE(buffer.guards_intact(10));
    }
}

TEST_F(Helpers, FileRequestTakesTheServicesAnswer)
{
    start();
    host.file_request_action([](char* buffer, int length) {
        std::snprintf(buffer, static_cast<std::size_t>(length), "%s", "/tmp/m.obj");
        return 1;
    });
    for (const Request& r : REQUESTS) {
        SCOPED_TRACE(r.name);
        GuardedBuffer buffer("old name");
        EXPECT_EQ(r.call(0, buffer.text(), 0, 0, 32), 1);
        EXPECT_STREQ(buffer.text(), "/tmp/m.obj");
        EXPECT_TRUE(buffer.guards_intact(32));
    }
}

// A text as long as the buffer or longer is cut to length - 1 characters on
// the way in and on the way back, and the bytes past `length` stay untouched.
TEST_F(Helpers, FileRequestTruncatesLongTexts)
{
    start();
    for (const Request& r : REQUESTS) {
        SCOPED_TRACE(r.name);
        host.clear_calls();
        GuardedBuffer buffer("abcdefghij");
        EXPECT_EQ(r.call(0, buffer.text(), 0, 0, 5), 0);
        EXPECT_EQ(host.calls(),
                  (Calls{"file_request(0, \"" + with_prefix(r, "abcd") + "\", 0, 0, 5)"}));
        EXPECT_STREQ(buffer.text(), with_prefix(r, "abc").c_str());
        EXPECT_EQ(std::string(buffer.text() + 5, 5), "fghij"); // past length: as it was
        EXPECT_TRUE(buffer.guards_intact(11));
    }
}

// A service that fills all `length` bytes without a NUL gives the caller
// length - 1 of them and a NUL, never more.
TEST_F(Helpers, FileRequestServiceFillingTheBufferDoesNotOverflow)
{
    start();
    host.file_request_action([](char* buffer, int length) {
        std::memset(buffer, 'x', static_cast<std::size_t>(length));
        return 3;
    });
    for (const Request& r : REQUESTS) {
        SCOPED_TRACE(r.name);
        GuardedBuffer buffer("abc");
        EXPECT_EQ(r.call(0, buffer.text(), 0, 0, 8), 3);
        EXPECT_STREQ(buffer.text(), "xxxxxxx");
        EXPECT_TRUE(buffer.guards_intact(8));
    }
}

TEST_F(Helpers, FileRequestWithoutRoomDoesNothing)
{
    start();
    host.file_request_action([](char*, int) { return 1; });
    for (const Request& r : REQUESTS) {
        for (int length : {0, -1}) {
            SCOPED_TRACE(std::string(r.name) + " length " + std::to_string(length));
            GuardedBuffer buffer("abc");
            EXPECT_EQ(r.call(0, buffer.text(), 0, 0, length), 0);
            EXPECT_STREQ(buffer.text(), "abc");
            EXPECT_TRUE(buffer.guards_intact(4));
        }
    }
    EXPECT_EQ(host.calls(), Calls{});
}

// Length 1 holds only the NUL: the service sees the prefix alone, and the
// caller gets an empty text back.
TEST_F(Helpers, FileRequestOfLengthOne)
{
    start();
    for (const Request& r : REQUESTS) {
        SCOPED_TRACE(r.name);
        host.clear_calls();
        GuardedBuffer buffer("abc");
        r.call(0, buffer.text(), 0, 0, 1);
        EXPECT_EQ(host.calls(),
                  (Calls{"file_request(0, \"" + with_prefix(r, "") + "\", 0, 0, 1)"}));
        EXPECT_STREQ(buffer.text(), "");
        EXPECT_EQ(buffer.text()[1], 'b');
    }
}

} // namespace
} // namespace library_test
