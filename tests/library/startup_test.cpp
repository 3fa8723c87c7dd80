// Library start-up (mod_begin, mod_begin_mesh_edit and the service fetch behind
// them), mod_state, mod_end and the assertion report handler.
#include <cctype>

#include "library_test.h"

namespace library_test {
namespace {

using Startup = Library;

// A service value the double gives, as mod_read_globals stores it.
const void* marker(int i)
{
    static char markers[16];
    return &markers[i];
}

// Puts recognisable values in every field after `global`, so a test can tell
// which fields start-up wrote.
void fill_state(ModState* md, ModCommandIface* local)
{
    md->local = local;
    md->status = 7;
    md->opsel = 3;
    md->version = 9.5f;
    md->build = 11;
    md->product = 12;
    md->system_id = 13;
    md->locale = 14;
    md->monitor_funcs = static_cast<const MonitorFuncs*>(marker(1));
    md->query = static_cast<const StateQueryIface*>(marker(2));
    md->surface_funcs = marker(3);
    md->font_list = marker(4);
    md->display_info = marker(5);
    md->messages = static_cast<const MessageFuncs*>(marker(6));
}

// Every byte of md after its first field.
std::vector<unsigned char> after_global(const ModState* md)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(md);
    return {bytes + sizeof md->global, bytes + sizeof *md};
}

TEST_F(Startup, FetchesElevenServicesInOrderAndTakesTheInterface)
{
    ModState* md = mod_begin(host.lookup(), host.iface());

    ASSERT_EQ(md, mod_state());
    EXPECT_EQ(host.calls(), startup_lookups());
    EXPECT_EQ(md->global, host.lookup());
    EXPECT_EQ(md->local, host.iface());
    EXPECT_EQ(md->status, 0);
    EXPECT_EQ(md->opsel, 0);
    EXPECT_EQ(md->system_id, 0x02345678);
    EXPECT_EQ(md->locale, 1033);
    EXPECT_NE(md->monitor_funcs, nullptr);
    EXPECT_NE(md->query, nullptr);
    EXPECT_NE(md->surface_funcs, nullptr);
    EXPECT_NE(md->font_list, nullptr);
    EXPECT_NE(md->display_info, nullptr);
    EXPECT_NE(md->file_request, nullptr);
    EXPECT_NE(md->messages, nullptr);
    EXPECT_NE(md->dir_info, nullptr);
    EXPECT_EQ(md->edit, nullptr);
    EXPECT_EQ(md->monitor, nullptr);
}

TEST_F(Startup, DecodesProductInfo)
{
    struct Case {
        std::uint32_t word;
        int product, build;
        float version;
    };
    const Case cases[] = {
        {0x00320A51, 1, 165, 3.2f}, // major 3, minor 2, build 165, product 1
        {0xFF320A51, 1, 165, 3.2f}, // bits 24 to 31 are not read
        {0x5A320A51, 1, 165, 3.2f},    {0x001C0000, 0, 0, 2.2f}, // minor 12 is not special: 1 + 1.2
        {0x00000001, 1, 0, 0.0f},                                // only word 0 stops start-up
        {0x00FFFFFF, 15, 4095, 16.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << c.word);
        host.product_info(c.word);
        ModState* md = mod_begin(host.lookup(), host.iface());
        ASSERT_NE(md, nullptr);
        EXPECT_EQ(md->product, c.product);
        EXPECT_EQ(md->build, c.build);
        EXPECT_EQ(md->version, c.version);
    }
}

TEST_F(Startup, ProductInfoZeroStopsAfterOneLookupChangingOnlyGlobal)
{
    ModState* md = mod_state();
    fill_state(md, host.iface());
    std::vector<unsigned char> before = after_global(md);
    host.product_info(0);

    EXPECT_EQ(mod_begin(host.lookup(), host.iface()), nullptr);
    EXPECT_EQ(host.calls(), (Calls{"lookup(\"Product Info\", 0)"}));
    EXPECT_EQ(md->global, host.lookup());
    EXPECT_EQ(after_global(md), before);

    host.clear_calls();
    EXPECT_EQ(mod_begin_mesh_edit(host.lookup(), host.edit_opener(), 0, 0, 0), nullptr);
    EXPECT_EQ(host.calls(), (Calls{"lookup(\"Product Info\", 0)"}));
    EXPECT_EQ(after_global(md), before);
}

TEST_F(Startup, KeepsTheLowSystemIdBitsAndAcceptsZeroes)
{
    host.system_id(0xFFFFFFFF);
    ModState* md = mod_begin(host.lookup(), host.iface());
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->system_id, 0x0FFFFFFF);

    host.system_id(0).locale_info(0);
    ASSERT_EQ(mod_begin(host.lookup(), host.iface()), md);
    EXPECT_EQ(md->system_id, 0);
    EXPECT_EQ(md->locale, 0);
}

// Each required service, withheld on its own: start-up fails, yet every lookup
// is made and stored, and local, status and opsel keep their values.
class MissingService : public Library, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingService, FailsStartupAfterFetchingEverything)
{
    const std::string missing = GetParam();
    ModState* md = mod_state();
    ModCommandIface earlier{};
    md->local = &earlier;
    md->status = 5;
    md->opsel = OPSEL_DIRECT;
    host.withhold(missing);

    EXPECT_EQ(mod_begin(host.lookup(), host.iface()), nullptr);
    EXPECT_EQ(host.calls(), startup_lookups());
    EXPECT_EQ(md->local, &earlier);
    EXPECT_EQ(md->status, 5);
    EXPECT_EQ(md->opsel, OPSEL_DIRECT);
    EXPECT_EQ(md->build, 165);
    EXPECT_EQ(md->locale, 1033);

    const std::pair<const char*, const void*> fields[] = {
        {SVC_DYNAMIC_MONITOR, md->monitor_funcs},
        {SVC_STATE_QUERY, md->query},
        {SVC_SURFACE_FUNCS, md->surface_funcs},
        {SVC_FONT_LIST, md->font_list},
        {SVC_DISPLAY_INFO, md->display_info},
        {SVC_FILE_REQUEST, reinterpret_cast<const void*>(md->file_request)},
        {SVC_INFO_MESSAGES, md->messages},
        {SVC_DIRECTORY_INFO, reinterpret_cast<const void*>(md->dir_info)},
    };
    for (const auto& [service, value] : fields) {
        SCOPED_TRACE(service);
        EXPECT_EQ(value == nullptr, missing == service);
    }

    // The mesh-edit start fails the same way and opens no session.
    host.clear_calls();
    EXPECT_EQ(mod_begin_mesh_edit(host.lookup(), host.edit_opener(), 0, 0, 0), nullptr);
    EXPECT_EQ(host.calls(), startup_lookups());
    EXPECT_EQ(md->edit, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Library, MissingService,
                         ::testing::Values(SVC_DYNAMIC_MONITOR, SVC_STATE_QUERY, SVC_SURFACE_FUNCS,
                                           SVC_FONT_LIST, SVC_DISPLAY_INFO, SVC_FILE_REQUEST,
                                           SVC_INFO_MESSAGES, SVC_DIRECTORY_INFO),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A second activation replaces the interface and resets status and opsel, but
// leaves the monitor and the last result as the first activation left them.
TEST_F(Startup, SecondBeginResetsStatusAndOpselOnly)
{
    ModState* md = start(OPSEL_USER | OPSEL_MODIFY);
    monitor_begin(1, 2, 3);
    MonitorInstance* monitor = md->monitor;
    ASSERT_NE(monitor, nullptr);
    DynValue answer{};
    answer.type = DVT_INTEGER;
    answer.int_value = 55;
    host.command_result(answer).command_status(4);
    EXPECT_EQ(cmd_undo(), 0);
    ASSERT_EQ(md->status, 4);

    ModCommandIface next = *host.iface();
    EXPECT_EQ(mod_begin(host.lookup(), &next), md);
    EXPECT_EQ(md->local, &next);
    EXPECT_EQ(md->status, 0);
    EXPECT_EQ(md->opsel, 0);
    EXPECT_EQ(md->monitor, monitor);
    EXPECT_EQ(md->result.type, DVT_INTEGER);
    EXPECT_EQ(md->result.int_value, 55);
}

TEST_F(Startup, StateIsAlwaysTheSameRecord)
{
    ModState* first = mod_state();
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(mod_begin(host.lookup(), host.iface()), first);
    std::vector<unsigned char> before = after_global(first);
    mod_end();
    EXPECT_EQ(mod_state(), first);
    EXPECT_EQ(after_global(first), before); // mod_end changes nothing

    host.withhold(SVC_FILE_REQUEST);
    EXPECT_EQ(mod_begin(host.lookup(), host.iface()), nullptr);
    EXPECT_EQ(mod_state(), first);
}

// ---- mod_begin_mesh_edit ------------------------------------------------------

TEST_F(Startup, MeshEditStartOpensASessionWithTheThreeValues)
{
    ModState* md = mod_state();
    md->status = 9;
    md->opsel = OPSEL_DIRECT | OPSEL_MODIFY;

    EXPECT_EQ(mod_begin_mesh_edit(host.lookup(), host.edit_opener(), 4, -5, 6), md);
    Calls expected = startup_lookups();
    expected.push_back("begin_edit(4, -5, 6)");
    EXPECT_EQ(host.calls(), expected);
    EXPECT_EQ(md->edit, host.last_session());
    EXPECT_EQ(md->local, nullptr); // mod_begin never ran in this process
    EXPECT_EQ(md->status, 9);
    EXPECT_EQ(md->opsel, OPSEL_DIRECT | OPSEL_MODIFY);
    EXPECT_EQ(reports(), Calls{});

    host.clear_calls();
    mod_end_mesh_edit(0, 0);
    EXPECT_EQ(host.calls(), (Calls{"done(0, 0)"}));
    EXPECT_EQ(md->edit, nullptr);
}

// A session still recorded is reported and overwritten without being closed.
TEST_F(Startup, MeshEditStartReportsASessionAlreadyRecorded)
{
    ModState* md = mod_state();
    MeshEditIface stale{}; // a null done: closing it would crash
    md->edit = &stale;

    EXPECT_EQ(mod_begin_mesh_edit(host.lookup(), host.edit_opener(), 0, 0, 2), md);
    EXPECT_EQ(reports(), (Calls{"mod_init: md.edit == NULL"}));
    EXPECT_EQ(host.calls().back(), "begin_edit(0, 0, 2)");
    EXPECT_EQ(md->edit, host.last_session());
}

TEST_F(Startup, MeshEditStartWithoutASessionReturnsNull)
{
    ModState* md = mod_state();
    host.refuse_sessions();
    EXPECT_EQ(mod_begin_mesh_edit(host.lookup(), host.edit_opener(), 0, 0, 1), nullptr);
    EXPECT_EQ(host.calls().back(), "begin_edit(0, 0, 1)");
    EXPECT_EQ(md->edit, nullptr);
    EXPECT_NE(md->query, nullptr); // the services stay fetched
    EXPECT_NE(md->dir_info, nullptr);

    // No opener at all is no session either.
    host.clear_calls();
    EXPECT_EQ(mod_begin_mesh_edit(host.lookup(), nullptr, 0, 0, 1), nullptr);
    EXPECT_EQ(host.calls(), startup_lookups());
    EXPECT_EQ(md->edit, nullptr);
}

// ---- A library that never started ----------------------------------------------

// With md as loaded (no lookup function, no command interface, no services and
// no session) every entry answers 0 or does nothing rather than call through a
// null record; the contract reports are made all the same.
TEST_F(Startup, NeverStartedLibraryCallsThroughNoNullRecord)
{
    ModState* md = mod_state();
    EXPECT_EQ(mod_begin(nullptr, host.iface()), nullptr);
    EXPECT_EQ(mod_begin_mesh_edit(nullptr, host.edit_opener(), 0, 0, 2), nullptr);
    EXPECT_EQ(md->local, nullptr);
    EXPECT_EQ(md->edit, nullptr);

    EXPECT_EQ(cmd_delete(), 0);
    EXPECT_EQ(cmd_sel_polygon_count("SET", "NVLT", 3), 0);
    EXPECT_EQ(cmd_weld_points(), 0); // opsel is still 0: reported
    EXPECT_EQ(md->status, 0);        // no command ran

    EXPECT_EQ(mod_edit_begin(0, 0, OPSEL_DIRECT), 0);
    mod_edit_done(0, 0);
    md->opsel = OPSEL_USER;
    EXPECT_EQ(sel_points_by_scan(1, 2, 3), 0);
    EXPECT_EQ(md->opsel, OPSEL_USER);
    EXPECT_EQ(me_polygon_count(3, 1), 0);
    EXPECT_EQ(me_op_40(1), 0);
    EXPECT_EQ(sel_edit_point(1, 2), 0);

    EXPECT_EQ(dir_lookup(5), 0);
    EXPECT_EQ(state_layer_count(), 0);
    EXPECT_EQ(state_layer_mask(1), 0);
    EXPECT_EQ(state_query_4(1, 2), 0);
    EXPECT_EQ(state_query_5(1, 2), 0);
    EXPECT_EQ(state_query_6(), 0);
    EXPECT_EQ(layer_first_empty(), 0);
    EXPECT_EQ(layer_set_first_empty(), 0);
    msg_show(0, 1, 2);
    monitor_begin(1, 2, 3);
    EXPECT_EQ(md->monitor, nullptr);
    EXPECT_EQ(monitor_step(1), 0);
    monitor_done();
    char buffer[8] = "abc";
    EXPECT_EQ(file_request_in(0, buffer, 0, 0, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abc");

    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(reports(),
              (Calls{"mod_point: md->opsel == OPSEL_USER || md->opsel == OPSEL_DIRECT",
                     "mod_me: md->edit != NULL",
                     "mod_me: ( md->edit != NULL ) && !( md->opsel & OPSEL_MODIFY )",
                     "mod_select: ( md->edit != NULL ) && ( md->opsel & OPSEL_MODIFY )"}));
}

// ---- Assertion reports ----------------------------------------------------------

extern "C" void first_handler(const char*, const char*) {}
extern "C" void second_handler(const char*, const char*) {}

TEST(AssertHandler, ReturnsThePreviousHandler)
{
    EXPECT_EQ(mod_set_assert_handler(first_handler), nullptr); // the default was in place
    EXPECT_EQ(mod_set_assert_handler(second_handler), first_handler);
    EXPECT_EQ(mod_set_assert_handler(nullptr), second_handler);
    EXPECT_EQ(mod_set_assert_handler(nullptr), nullptr);
}

TEST(AssertHandler, DefaultWritesModuleAndExpressionToStandardError)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sel_edit_point(1, 2), 0); // no session: a report, and nothing to call
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mod_select: assertion failed: ( md->edit != NULL ) && ( md->opsel & OPSEL_MODIFY "
              ")\n");
}

} // namespace
} // namespace library_test
