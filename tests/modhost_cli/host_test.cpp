// The reference host's side of the contract, in process: what each service
// answers and how the command interface and sessions guard their words. (The
// module-file rules are tested with the contract, in tests/modhost_contract.)
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/host.h"
#include "host/module.h"

namespace {

using modhost::Engine;
using modhost::Host;
using modhost::HostOptions;
using modhost::Scene;

// Turns the address that lookup answers into the record or function type the caller names. Nothing
// checks that T fits the service, so a wrong T compiles and misreads the record, and a null answer
// comes back as a null T that the caller must not use.
template <typename T> T service(Host& host, const char* name)
{
    return reinterpret_cast<T>(host.lookup()(name, 0));
}

// Some services answer with a number carried in the pointer itself instead of an address. The cast
// goes through uintptr_t because a 64-bit pointer cannot be cast straight to 32 bits; the upper
// half is dropped.
std::uint32_t word(Host& host, const char* name)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(host.lookup()(name, 0)));
}

// The three layers differ on purpose: one holds a loose point, one is empty, one holds a polygon.
// That lets the layer masks tell "exists" (0b111) from "holds geometry" (0b101).
Scene three_layers()
{
    Scene scene;
    scene.layers.resize(3);
    scene.layers[0].add_point({1, 2, 3}); // layer 1: a point
    // add_point returns the index that add_polygon takes. A braced list is evaluated left to
    // right, so the corners are added in the order written.
    std::uint32_t p[] = {scene.layers[2].add_point({0, 0, 0}), scene.layers[2].add_point({1, 0, 0}),
                         scene.layers[2].add_point({0, 1, 0})};
    scene.layers[2].add_polygon(p, 3); // layer 3: a triangle; layer 2 stays empty
    return scene;
}

// A scene, an engine on it and a host on that engine, with the trace lines the host reports.
// Members are built in the order they are declared, whatever the initializer list says, so scene
// must stay above engine and engine above host. Moving them would pass an object to a constructor
// before it exists.
struct Fixture {
    explicit Fixture(HostOptions options = {}) : engine(scene), host(engine, options)
    {
        // The hook holds the address of this Fixture, so the object has to stay where it was
        // built: a copy's host would still write into the first one's trace. It is set in the
        // constructor body, when trace has already been built.
        host.set_trace([this](const std::string& line) { trace.push_back(line); });
    }
    Scene scene = three_layers();
    Engine engine;
    Host host;
    std::vector<std::string> trace;
};

// The product word packs four fields: bits 0-3 product, 4-15 build, 16-19 minor, 20-23 major, with
// the top byte zero. For a word of 0x00100012 the shifts below give product 2, build 1, minor 0
// and major 1.
TEST(HostServices, ProductInfoDescribesThisHost)
{
    Fixture f;
    std::uint32_t w = word(f.host, SVC_PRODUCT_INFO);
    EXPECT_EQ(w, modhost::product_info_word());
    EXPECT_EQ(w & 0xF, modhost::host_product);
    EXPECT_EQ((w >> 4) & 0xFFF, modhost::host_build);
    EXPECT_EQ((w >> 16) & 0xF, modhost::host_minor);
    EXPECT_EQ((w >> 20) & 0xF, modhost::host_major);
    EXPECT_EQ(w >> 24, 0u);
    EXPECT_EQ(word(f.host, SVC_SYSTEM_ID), modhost::host_system_id);
    EXPECT_EQ(word(f.host, SVC_LOCALE_INFO), 1033u);
    // Product Info was the first lookup after the hook was set, so its line is at the front
    // although two more lookups followed. The expected text has the word as eight upper-case hex
    // digits with leading zeros.
    EXPECT_EQ(
        f.trace.front(), "lookup(\"Product Info\", 0) = " + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "0x%08X", w);
            return std::string(b);
        }());
}

// Names are matched whole, with their trailing digit: "HVN: State Query 3" is offered, while the
// same name ending in 2 gets null. A null name is answered with null and still traced.
TEST(HostServices, OffersAllElevenAndNothingElse)
{
    Fixture f;
    for (const char* name : {SVC_PRODUCT_INFO, SVC_SYSTEM_ID, SVC_LOCALE_INFO, SVC_DYNAMIC_MONITOR,
                             SVC_STATE_QUERY, SVC_SURFACE_FUNCS, SVC_FONT_LIST, SVC_DISPLAY_INFO,
                             SVC_FILE_REQUEST, SVC_INFO_MESSAGES, SVC_DIRECTORY_INFO})
        EXPECT_NE(f.host.lookup()(name, 0), nullptr) << name;
    EXPECT_EQ(f.host.lookup()("HVN: State Query 2", 0), nullptr);
    EXPECT_EQ(f.host.lookup()(nullptr, 0), nullptr);
    EXPECT_EQ(f.trace.back(), "lookup(null, 0) = null");
}

// In a mask, layer n is bit n-1, so layers 1 and 3 give 0b101. The argument picks the question: 1
// asks for geometry, 5 for existence, and 2 is answered with 0.
TEST(HostServices, StateQueryAnswersFromTheSceneAndTheEngine)
{
    Fixture f;
    auto* q = service<const StateQueryIface*>(f.host, SVC_STATE_QUERY);
    EXPECT_EQ(q->layer_count(), 3);
    EXPECT_EQ(q->layer_mask(1), 0b101); // layers that hold geometry
    EXPECT_EQ(q->layer_mask(5), 0b111); // layers that exist
    EXPECT_EQ(q->layer_mask(2), 0);
    EXPECT_EQ(q->query_4(1, 2), 0);
    EXPECT_EQ(q->query_5(3, 4), 0);
    EXPECT_EQ(q->query_6(), 0);
    EXPECT_EQ(q->mode(0), 1);
    // The record was fetched before this change and is not fetched again, so mode must read the
    // engine at the time of the call and not a value kept from the lookup.
    f.engine.set_mode(modhost::SelectMode::Points);
    EXPECT_EQ(q->mode(0), 0);
    EXPECT_EQ(f.trace.back(), "mode(0) = 0");
}

// Runs the request on a 16-byte area that starts as "<in", a NUL and twelve '#', then compares all
// 16 bytes. A write beyond the stated length would show as a lost '#'. The result is 1 when an
// answer was stored and 0 when the area was left alone.
TEST(HostServices, FileRequestNeverWritesPastTheLength)
{
    struct Case {
        // No value means the user cancelled, which differs from an empty answer.
        std::optional<std::string> answer;
        int length;
        int result;
        const char* buffer; // the first 16 bytes after the call, '#' untouched
    };
    const Case cases[] = {
        {std::nullopt, 8, 0, "<in\0############"}, // no answer: cancelled, untouched
        {"abc", 8, 1, "abc\0############"},
        {"/0123456789", 4, 1, "/01\0############"}, // truncated to length - 1 and a NUL
        {"/0123456789", 1, 1, "\0in\0############"},
        {"/0123456789", 0, 0, "<in\0############"}, // no room even for the NUL
        {"/0123456789", -3, 0, "<in\0############"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        HostOptions o;
        o.file_answer = c.answer;
        Fixture f(o);
        char area[16];
        std::memset(area, '#', sizeof area);
        // Four bytes, so that the NUL after "<in" is copied too.
        std::memcpy(area, "<in", 4);
        auto request = service<FileRequestFn>(f.host, SVC_FILE_REQUEST);
        EXPECT_EQ(request(0, area, 0, 0, c.length), c.result);
        // Both sides are built with an explicit size because the data has NULs inside; comparing C
        // strings would stop at the first one and miss an overrun behind it.
        EXPECT_EQ(std::string(area, 16), std::string(c.buffer, 16));
    }
    // A null buffer gives 0 even though an answer is set and the length of 8 has room for it.
    Fixture f(HostOptions{"answer", "", false});
    EXPECT_EQ(service<FileRequestFn>(f.host, SVC_FILE_REQUEST)(0, nullptr, 0, 0, 8), 0);
}

// The argument has no influence on the answer: 0 and 7 give the same text.
TEST(HostServices, DirectoryInfoGivesTheAnswerText)
{
    Fixture f(HostOptions{std::nullopt, "/some/where", false});
    auto dir = service<DirInfoFn>(f.host, SVC_DIRECTORY_INFO);
    EXPECT_STREQ(reinterpret_cast<const char*>(dir(0)), "/some/where");
    EXPECT_STREQ(reinterpret_cast<const char*>(dir(7)), "/some/where");
}

// The three functions differ only in the kind they record, 1 to 3. Two texts are joined with ": ",
// one text stands alone whichever place it came in, and two nulls still record a message, with
// empty text.
TEST(HostServices, MessagesTakeTwoTextsAndSkipNulls)
{
    Fixture f;
    auto* m = service<const MessageFuncs*>(f.host, SVC_INFO_MESSAGES);
    auto text = [](const char* s) { return reinterpret_cast<ModValue>(s); };
    testing::internal::CaptureStderr();
    m->message_1(text("one"), text("detail"));
    m->message_2(text("two"), 0);
    m->message_3(0, text("three"));
    m->message_1(0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::pair<int, std::string>> shown;
    for (const modhost::Message& message : f.host.messages())
        shown.emplace_back(message.kind, message.text);
    EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{
                         {1, "one: detail"}, {2, "two"}, {3, "three"}, {1, ""}}));
    EXPECT_EQ(err, "modhost: message: one: detail\nmodhost: message: two\n"
                   "modhost: message: three\nmodhost: message: \n");
    // The lookup and four messages make five lines, so the third from the end is message_2. Its
    // null second text is traced as null, apart from an empty string.
    EXPECT_EQ(f.trace[f.trace.size() - 3], "message_2(\"two\", null)");
}

// Walks a monitor through its whole life: create, start, step, finish, destroy. The silent run
// must leave no fault, so that the fault read at the end can only come from the second destroy.
TEST(HostServices, MonitorDrawsNothingWithoutATerminal)
{
    Fixture f; // progress_bar off, as when standard error is not a terminal
    auto* funcs = service<const MonitorFuncs*>(f.host, SVC_DYNAMIC_MONITOR);
    testing::internal::CaptureStderr();
    MonitorInstance* m = funcs->create(0, 0);
    ASSERT_NE(m, nullptr);
    m->start(m->data, 10);
    EXPECT_EQ(m->step(m->data, 4), 0);
    m->finish(m->data);
    funcs->destroy(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(f.host.fault().empty()) << f.host.fault();
    funcs->destroy(m); // already destroyed
    EXPECT_EQ(f.host.fault(), "monitor_destroy: not a monitor the host made");
}

TEST(HostServices, MonitorDrawsABarOnATerminal)
{
    Fixture f(HostOptions{std::nullopt, "", true});
    auto* funcs = service<const MonitorFuncs*>(f.host, SVC_DYNAMIC_MONITOR);
    testing::internal::CaptureStderr();
    MonitorInstance* m = funcs->create(0, 0);
    m->start(m->data, 4);
    // One step of four is the 25% looked for below. The bar's line must also be ended, or the next
    // text on standard error would land behind it.
    m->step(m->data, 1);
    m->finish(m->data);
    funcs->destroy(m);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("  25% (1/4)"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

// What the host tells a progress sink, one entry per call.
struct ToldProgress final : modhost::Progress {
    std::vector<std::string> told;
    void begin(std::string_view phase, std::uint64_t total, Unit) override
    {
        told.push_back("begin " + std::string(phase) + " " + std::to_string(total));
    }
    void set_total(std::uint64_t total, Unit) override
    {
        told.push_back("total " + std::to_string(total));
    }
    // Amounts added within a phase are left out of the list, so the exact comparison below does
    // not depend on how finely a command reports its work.
    void add(std::uint64_t) override {}
    void monitor(std::uint64_t done, std::uint64_t total) override
    {
        told.push_back("monitor " + std::to_string(done) + "/" + std::to_string(total));
    }
    void text_follows() override { told.push_back("text follows"); }
};

// The expected list is exact, so extra or reordered calls fail too. The monitor's four calls come
// first, with 0/0 once it has ended. MERGEPOINTS begins a phase under its own name, after which
// the phase is "Clean" again. The unknown command begins none of its own, and the sink hears "text
// follows" for the line it puts on standard error.
TEST(HostServices, WithAProgressSinkTheMonitorAndEachCommandGoThereNotToStandardError)
{
    // The bar is switched on here on purpose: with it off, finding no '[' on standard error would
    // not show that the sink took its place.
    Fixture f(HostOptions{std::nullopt, "", true});
    ToldProgress progress;
    f.engine.set_progress(&progress);
    f.host.set_progress(&progress, "Clean");
    auto* funcs = service<const MonitorFuncs*>(f.host, SVC_DYNAMIC_MONITOR);
    testing::internal::CaptureStderr();
    MonitorInstance* m = funcs->create(0, 0);
    m->start(m->data, 4);
    m->step(m->data, 3);
    m->step(m->data, -9); // a module's count below zero shows as none done
    m->finish(m->data);
    funcs->destroy(m);
    ModCommandIface* i = f.host.iface();
    i->run_command_line(i->data, "MERGEPOINTS");
    i->run_command_line(i->data, "NO_SUCH_COMMAND");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(progress.told,
              (std::vector<std::string>{"monitor 0/4", "monitor 3/4", "monitor 0/4", "monitor 0/0",
                                        "begin MERGEPOINTS 0", "begin Clean 0", "begin Clean 0",
                                        "text follows"}));
    // No bar of the monitor's own; the failed command's line after the sink was told.
    EXPECT_EQ(err.find('['), std::string::npos) << err;
    EXPECT_NE(err.find("NO_SUCH_COMMAND"), std::string::npos) << err;
}

TEST(HostServices, PlaceholderRecordsAnswerZero)
{
    Fixture f;
    for (const char* name : {SVC_SURFACE_FUNCS, SVC_FONT_LIST, SVC_DISPLAY_INFO}) {
        // These services answer with a table of function pointers. Slots 0 and 7 are called, and
        // the trace names the service as well as the slot, so a module that uses one can be
        // spotted.
        auto slots = service<ModValue (*const*)()>(f.host, name);
        EXPECT_EQ(slots[0](), 0);
        EXPECT_EQ(slots[7](), 0);
        EXPECT_EQ(f.trace.back(), std::string(name) + " slot 7() = 0 (placeholder)");
    }
}

TEST(HostCommands, DataWordIsChecked)
{
    Fixture f;
    ModCommandIface* i = f.host.iface();
    EXPECT_EQ(i->data, &f.host);
    EXPECT_NE(i->find_command(i->data, "DELETE"), 0);
    EXPECT_EQ(i->find_command(i->data, "NO_SUCH_COMMAND"), 0);
    EXPECT_TRUE(f.host.fault().empty());

    // An address that is certainly not the host's. Each of the three calls must refuse it with its
    // own failure value: 0 from find_command, non-zero from the two run functions.
    int stranger = 0;
    DynValue result{};
    EXPECT_EQ(i->find_command(&stranger, "DELETE"), 0);
    EXPECT_NE(i->run_command(&stranger, 1, 0, nullptr, OPSEL_USER, &result), 0);
    EXPECT_NE(i->run_command_line(&stranger, "DELETE"), 0);
    // Three calls broke the rule, but the fault names find_command: the first fault is kept and
    // later ones do not replace it.
    EXPECT_EQ(f.host.fault(), "find_command: the data word is not the one the host handed over");
}

// A wrapper of a command this host lacks only fails by its status; the author
// is told the name once and what the host offers instead.
TEST(HostCommands, UnknownNameIsToldOnceWithTheCommandsOffered)
{
    Fixture f;
    ModCommandIface* i = f.host.iface();
    testing::internal::CaptureStderr();
    EXPECT_NE(i->find_command(i->data, "DELETE"), 0);
    EXPECT_EQ(i->find_command(i->data, "FIXEDFLEX"), 0);
    EXPECT_EQ(i->find_command(i->data, "FIXEDFLEX"), 0);
    EXPECT_EQ(i->find_command(i->data, "MORPHPOLS"), 0);
    const std::string told = testing::internal::GetCapturedStderr();

    const std::string flex = "the command \"FIXEDFLEX\", which modhost does not offer";
    // This has to stop the test on failure, since the next search starts one past the position
    // found here. With npos that sum wraps to 0 and the check would say nothing useful.
    ASSERT_NE(told.find(flex), std::string::npos) << told;
    EXPECT_EQ(told.find(flex, told.find(flex) + 1), std::string::npos) << "told twice: " << told;
    EXPECT_NE(told.find("the command \"MORPHPOLS\""), std::string::npos) << told;
    EXPECT_EQ(told.find("\"DELETE\""), std::string::npos) << "a known name was reported: " << told;
    // The newline at the end makes sure the offered list is complete and nothing follows it on its
    // line.
    EXPECT_NE(told.find("modhost offers " + modhost::Engine::command_list() + "\n"),
              std::string::npos)
        << told;
    EXPECT_TRUE(f.host.fault().empty()) << "an unknown name is no contract fault";
}

// A negative count, and a positive count with a null list, are refused with 2, and the trace
// prints "[bad count 2]" in place of arguments. Code 0, which find_command gives for an unknown
// name, is refused with 1, so a module that passes on a failed lookup runs nothing.
TEST(HostCommands, RunCommandGuardsItsArgumentList)
{
    Fixture f;
    ModCommandIface* i = f.host.iface();
    DynValue result{};
    int code = i->find_command(i->data, "DELETE");
    EXPECT_NE(i->run_command(i->data, code, -1, nullptr, OPSEL_USER, &result), 0);
    EXPECT_NE(i->run_command(i->data, code, 2, nullptr, OPSEL_USER, &result), 0);
    EXPECT_EQ(f.trace.back(), "run_command(DELETE, [bad count 2], opsel 1) = 2");
    EXPECT_NE(i->run_command(i->data, 0, 0, nullptr, OPSEL_USER, &result), 0);
    EXPECT_EQ(f.trace.back(), "run_command(code 0, [], opsel 1) = 1");
    EXPECT_EQ(f.scene.layers[2].polygon_count(), 1u) << "a refused command changed the mesh";
}

TEST(HostSessions, SlotsForwardUntilDone)
{
    Fixture f;
    f.scene.foreground = 2;
    ModCommandIface* i = f.host.iface();
    MeshEditIface* s = i->begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(f.host.session_open());
    EXPECT_EQ(f.trace.back(), "begin_edit(0, 0, 2) = session");
    s->polygon_count(s->state, 3, 1);
    // Only the start of the line is compared, as rfind with position 0 finds a match at the front
    // or not at all. The count itself is not what is tested here.
    EXPECT_EQ(f.trace.back().rfind("polygon_count(3, 1) = ", 0), 0u);
    s->done(s->state, 0, 0);
    EXPECT_FALSE(f.host.session_open());
    EXPECT_TRUE(f.host.fault().empty()) << f.host.fault();

    // The session record must stay callable after done, so that a late call becomes a recorded
    // fault naming the slot and not a crash.
    s->point_count(s->state, 0, 0);
    EXPECT_EQ(f.host.fault(), "point_count: called on a session that is already done");
}

TEST(HostSessions, StateWordIsChecked)
{
    Fixture f;
    MeshEditIface* s = f.host.iface()->begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(s, nullptr);
    int stranger = 0;
    EXPECT_EQ(s->polygon_count(&stranger, 3, 1), 0);
    EXPECT_EQ(f.host.fault(), "polygon_count: the state word is not the open session's");
    // The refused call did not end the session; it is closed here with its proper state word.
    s->done(s->state, 0, 0);
}

// ---- The contract-fault list --------------------------------------------------------

TEST(ContractFaults, EachFaultHasItsOwnIdAndOneWording)
{
    std::set<std::string> ids, wordings;
    for (const auto& f : modhost::contract::all_faults()) {
        // Compares addresses, not contents: looking a fault up by its enumerator must lead to the
        // very entry listed, which catches a table that is out of step with the enumeration.
        EXPECT_EQ(&modhost::contract::info(f.fault), &f);
        // insert reports false in second when the id is already in the set, so a duplicate fails
        // here with its name.
        EXPECT_TRUE(ids.insert(f.id).second) << f.id;
        EXPECT_FALSE(std::string(f.wording).empty()) << f.id;
    }
    using modhost::contract::describe;
    using modhost::contract::Fault;
    EXPECT_EQ(describe(Fault::SessionLeftOpen), "a mesh-edit session was left open");
    // The second argument says where the fault happened. It is a prefix before a colon for some
    // faults and the subject of the sentence for others, as with EmptyName. The third is a detail
    // put in parentheses, and an empty second argument leaves no gap.
    EXPECT_EQ(describe(Fault::WrongDataWord, "find_command"),
              "find_command: the data word is not the one the host handed over");
    EXPECT_EQ(describe(Fault::EmptyName, "server table entry 2 class name"),
              "server table entry 2 class name is empty");
    EXPECT_EQ(describe(Fault::UnknownResultCode, {}, "7"),
              "the activation returned a result code the contract does not define (7)");
}

// A code outside the contract keeps its number in the text, sign included, so a report can still
// show what the module returned.
TEST(ModuleChecks, ActivationCodesHaveNames)
{
    EXPECT_EQ(modhost::activation_code_name(0), "ACTIVATE_OK");
    EXPECT_EQ(modhost::activation_code_name(1), "ACTIVATE_BAD_VERSION");
    EXPECT_EQ(modhost::activation_code_name(2), "ACTIVATE_NO_SERVICE");
    EXPECT_EQ(modhost::activation_code_name(-5), "unknown -5");
}

} // namespace
