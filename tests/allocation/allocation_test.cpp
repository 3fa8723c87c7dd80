// An activation of the built ferrow.p makes no heap allocation, and no command
// wrapper looks its command up again once it has a code. The host here keeps
// its records in static storage and counts in fixed arrays, so that it
// allocates nothing itself while the module runs.
#include <gtest/gtest.h>

#include <ferrow_module.h>
#include <halvane/halvane.h>
#include <module_file.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "counting_malloc.h"

namespace {

// ---- A host that allocates nothing ---------------------------------------------

constexpr int max_names = 32;
struct Lookups {
    char name[max_names][32];
    int calls[max_names];
    int names;
};
Lookups lookups;
ModValue polygon_count_answer = 1;
int sessions_open = 0;

int find_command(void*, const char* name)
{
    for (int i = 0; i < lookups.names; ++i)
        if (std::strcmp(lookups.name[i], name) == 0)
            return ++lookups.calls[i], i + 1;
    if (lookups.names == max_names || std::strlen(name) >= sizeof lookups.name[0])
        return 0;
    std::strcpy(lookups.name[lookups.names], name);
    lookups.calls[lookups.names] = 1;
    return ++lookups.names;
}

int run_command(void*, int, int, const DynValue*, int, DynValue*) { return 0; }
int run_command_line(void*, const char*) { return 0; }

int session_state;
ModValue done(void*, int, int) { return --sessions_open, 0; }
ModValue polygon_count(void*, ModValue, ModValue) { return polygon_count_answer; }
MeshEditIface session = [] {
    MeshEditIface s{};
    s.state = &session_state;
    s.done = done;
    s.polygon_count = polygon_count;
    return s;
}();
MeshEditIface* begin_edit(int, int, int) { return ++sessions_open, &session; }

ModCommandIface iface = {&iface, nullptr, find_command, run_command, begin_edit, run_command_line};

int mode(int) { return 1; }
int layer_count() { return 1; }
int layer_mask(int) { return 1; }
ModValue query_ab(ModValue, ModValue) { return 0; }
ModValue query_6() { return 0; }
const StateQueryIface state_query = {layer_count, layer_mask, nullptr, query_ab,
                                     query_ab,    query_6,    mode};
MonitorInstance* monitor_create(ModValue, ModValue) { return nullptr; }
void monitor_destroy(MonitorInstance*) {}
const MonitorFuncs monitor_funcs = {monitor_create, monitor_destroy};
void message(ModValue, ModValue) {}
const MessageFuncs message_funcs = {message, message, message};
int file_request(ModValue, char*, ModValue, ModValue, int) { return 0; }
ModValue dir_info(ModValue) { return 0; }
const int placeholder = 0;

void* lookup(const char* name, int)
{
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (is(SVC_PRODUCT_INFO))
        return reinterpret_cast<void*>(static_cast<uintptr_t>(0x00100012u));
    if (is(SVC_SYSTEM_ID) || is(SVC_LOCALE_INFO))
        return reinterpret_cast<void*>(static_cast<uintptr_t>(1u));
    if (is(SVC_DYNAMIC_MONITOR))
        return const_cast<MonitorFuncs*>(&monitor_funcs);
    if (is(SVC_STATE_QUERY))
        return const_cast<StateQueryIface*>(&state_query);
    if (is(SVC_SURFACE_FUNCS) || is(SVC_FONT_LIST) || is(SVC_DISPLAY_INFO))
        return const_cast<int*>(&placeholder);
    if (is(SVC_FILE_REQUEST))
        return reinterpret_cast<void*>(&file_request);
    if (is(SVC_INFO_MESSAGES))
        return const_cast<MessageFuncs*>(&message_funcs);
    if (is(SVC_DIRECTORY_INFO))
        return reinterpret_cast<void*>(&dir_info);
    return nullptr;
}

// How often each command name has been looked up so far.
std::map<std::string, int> lookups_so_far()
{
    std::map<std::string, int> m;
    for (int i = 0; i < lookups.names; ++i)
        m[lookups.name[i]] = lookups.calls[i];
    return m;
}

// ---- The module ---------------------------------------------------------------------

class Activation : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lookups = {};
        file_ = std::make_unique<testkit::ModuleFile>(testkit::ferrow_module_path());
        ASSERT_TRUE(file_->ok()) << file_->error();
        const ModDescriptor* d = file_->descriptor();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->startup(), nullptr);
        activate_ = d->servers[0].activate;
        ASSERT_NE(activate_, nullptr);
    }

    int activate() { return activate_(MOD_INTERFACE_VERSION, lookup, &iface); }

  private:
    std::unique_ptr<testkit::ModuleFile> file_;
    ActivateFn activate_ = nullptr;
};

// The counter sees what a shared library allocates, not only this file's own
// calls: strdup allocates inside the C library.
TEST(CountingMalloc, SeesAllocationsMadeInsideASharedLibrary)
{
    char* (*volatile copy)(const char*) = strdup;
    allocation_test::start_counting();
    char* text = copy("counted");
    std::size_t n = allocation_test::stop_counting();
    std::free(text);
    EXPECT_EQ(n, 1u);
}

// Both counts answered and not: the first activation (which also looks the
// commands up) and a later one allocate nothing.
TEST_F(Activation, AllocatesNothingOnTheHeap)
{
    for (ModValue count : {ModValue{1}, ModValue{0}}) {
        polygon_count_answer = count;
        for (int round = 1; round <= 2; ++round) {
            allocation_test::start_counting();
            int code = activate();
            std::size_t n = allocation_test::stop_counting();
            EXPECT_EQ(code, ACTIVATE_OK);
            EXPECT_EQ(n, 0u) << "activation " << round << " with counts answered " << count;
            EXPECT_EQ(sessions_open, 0);
        }
    }
}

// Each wrapper looks its own command up once: "SEL_POLYGON" once for each of
// the two selection wrappers, "DELETE" and "TRIPLE" only from the first
// activation that runs them, and nothing at all once every code is known.
TEST_F(Activation, LooksEachCommandUpOncePerWrapper)
{
    const std::map<std::string, int> cleanup_without_counts = {
        {"SEL_POLYGON", 2}, {"MERGEPOINTS", 1}, {"UNIFYPOLS", 1}};
    std::map<std::string, int> every = cleanup_without_counts;
    every["DELETE"] = 1;
    every["TRIPLE"] = 1;

    struct Round {
        ModValue count;
        std::map<std::string, int> lookups_after;
    };
    const Round rounds[] = {
        {0, cleanup_without_counts}, // no DELETE or TRIPLE sent yet
        {0, cleanup_without_counts},
        {1, every}, // their first run looks them up
        {1, every},
        {0, every},
    };
    int i = 0;
    for (const Round& r : rounds) {
        polygon_count_answer = r.count;
        EXPECT_EQ(activate(), ACTIVATE_OK);
        EXPECT_EQ(lookups_so_far(), r.lookups_after) << "after activation " << ++i;
    }
}

} // namespace
