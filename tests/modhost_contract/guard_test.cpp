// The contract guard on its own, in front of a backend that records what it
// is passed: every session slot is checked before it is forwarded, a call the
// guard refuses never reaches the backend, a write into a host record is
// caught at the next call and at the end, and the first fault is the one kept.
#include "contract/guard.h"
#include "contract/session_slots.h"
#include "sandbox/safe_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modhost::contract::Command;
using modhost::contract::Finding;
using modhost::contract::Guard;

struct Recorder;
// The slots are plain static functions, so they reach their recorder through this pointer rather
// than through the state word, which a test may have made wrong on purpose. The constructor sets
// it, so the slots record into the Recorder built last.
Recorder* recording = nullptr; // the live one, whatever state word a slot is handed

// The backend: every call recorded, every session slot too.
struct Recorder : modhost::contract::Backend {
    // Fills the whole session table from the same slot list the first test walks, so a slot added
    // to that list is recorded and tested without a change here.
    Recorder()
    {
        recording = this;
        modhost::contract::for_each_session_slot([this](auto slot) {
            using S = decltype(slot);
            session.*S::member = &Slot<S>::call;
        });
        session.state = this;
    }

    // Answers null to every name. A null name is recorded as the word "null", which lets a test
    // see that the guard put null in the place of a name it could not read.
    void* lookup(const char* name, int) override
    {
        calls.push_back(std::string("lookup ") + (name ? name : "null"));
        return nullptr;
    }
    int find_command(const char* name) override
    {
        calls.push_back(std::string("find_command ") + (name ? name : "null"));
        // One fixed code for every name. The tests rely on the guard linking 5 to the name last
        // looked up, and on 9 being a code that was never given out.
        return 5;
    }
    int run_command(const Command& c) override
    {
        // Records what the guard made of the call: the name it found for the code, its rendering
        // of the arguments, and a mark when it could not read them.
        calls.push_back("run_command " + c.name + " " + c.shown +
                        (c.readable ? "" : " unreadable"));
        return 0;
    }
    MeshEditIface* begin_edit(int, int, int) override
    {
        calls.push_back("begin_edit");
        return &session;
    }
    int run_command_line(const char* line) override
    {
        calls.push_back(std::string("run_command_line ") + (line ? line : "null"));
        return 0;
    }

    // Declared but not defined, so a slot that does not return ModValue or does not take a void*
    // first fails to compile. The specialization below takes the argument types apart to build a
    // function of exactly the slot's signature.
    template <typename S, typename Function = typename S::Function> struct Slot;
    template <typename S, typename... Args> struct Slot<S, ModValue (*)(void*, Args...)> {
        static ModValue call(void*, Args...)
        {
            recording->calls.push_back(S::name);
            // Not zero, so that a forwarded answer can be told from the 0 the guard gives for a
            // refused session call.
            return 7;
        }
    };

    MeshEditIface session{};
    std::vector<std::string> calls;
};

// Deduces the argument types from the slot and passes a zero or null for each, so one call
// expression fits slots of different signatures. Only the state word is chosen by the caller.
template <typename R, typename... Args> R call_with_zeros(R (*slot)(void*, Args...), void* state)
{
    return slot(state, Args{}...);
}

// The backend is declared before the guard because the guard is built on it. Its address also
// serves as the data word that the command interface must be called with.
struct Guarded {
    Guarded() : guard(backend, &backend)
    {
        // With this reader a bad address, such as the 16 used below, becomes a fault to check
        // instead of a crash of the test.
        guard.set_memory(modhost::contract::MemoryReader(modhost::sandbox::read_memory));
        // Collects every fault in order, whereas the guard's own fault_text() keeps the first.
        guard.on_fault([this](const Finding& f) { faults.push_back(f.text()); });
    }
    Recorder backend;
    Guard guard;
    std::vector<std::string> faults;
};

// Takes each slot through three states: a wrong state word, the right one, and a session already
// done. Each slot gets a fresh Guarded because the faults add up and the session is closed on the
// way.
TEST(Guard, ChecksEverySessionSlotBeforeItForwardsIt)
{
    modhost::contract::for_each_session_slot([](auto slot) {
        using S = decltype(slot);
        SCOPED_TRACE(S::name);
        Guarded g;
        MeshEditIface* s = g.guard.iface()->begin_edit(0, 0, OPSEL_DIRECT);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s, &g.backend.session) << "the module is handed the guard's record";
        // Drops the record of begin_edit, so that what follows holds the slot's calls alone.
        g.backend.calls.clear();
        // A valid address that is not the session's, so the refusal rests on the word's identity
        // and not on whether it can be read.
        int stranger = 0;
        EXPECT_EQ(call_with_zeros(s->*S::member, &stranger), 0);
        EXPECT_EQ(g.faults, std::vector<std::string>{std::string(S::name) +
                                                     ": the state word is not the open session's"});
        EXPECT_EQ(g.backend.calls, std::vector<std::string>{}) << "a refused call was forwarded";

        // When S is the done slot, this call already closes the session, and the done below is one
        // call too many. That is why the later check looks at the last fault and not at the whole
        // list.
        EXPECT_EQ(call_with_zeros(s->*S::member, s->state), 7);
        EXPECT_EQ(g.backend.calls, std::vector<std::string>{S::name});
        s->done(s->state, 0, 0);
        EXPECT_FALSE(g.guard.session_open());
        g.backend.calls.clear();
        // The record is still read after done, so the guard has to keep it alive for the late call
        // to be refused.
        EXPECT_EQ(call_with_zeros(s->*S::member, s->state), 0);
        ASSERT_FALSE(g.faults.empty());
        EXPECT_EQ(g.faults.back(),
                  std::string(S::name) + ": called on a session that is already done");
        EXPECT_EQ(g.backend.calls, std::vector<std::string>{});
    });
}

TEST(Guard, RefusesACommandWithAStrangeDataWordAndKeepsTheFirstFault)
{
    Guarded g;
    ModCommandIface* i = g.guard.iface();
    EXPECT_EQ(i->data, &g.backend) << "the data word is the host's choice";
    int stranger = 0;
    DynValue result{};
    EXPECT_EQ(i->find_command(&stranger, "DELETE"), 0);
    // The calls that return a status are refused with refused_status, while find_command answers
    // 0, as for a command that was not found.
    EXPECT_EQ(i->run_command(&stranger, 5, 0, nullptr, OPSEL_USER, &result),
              modhost::contract::refused_status);
    EXPECT_EQ(i->run_command_line(&stranger, "DELETE"), modhost::contract::refused_status);
    EXPECT_EQ(g.backend.calls, std::vector<std::string>{});
    EXPECT_EQ(g.faults.size(), 3u);
    EXPECT_EQ(g.guard.fault_text(),
              "find_command: the data word is not the one the host handed over");
    // The activation's own ACTIVATE_OK does not outweigh a fault noted earlier.
    ASSERT_TRUE(g.guard.verdict(ACTIVATE_OK));
    EXPECT_STREQ(g.guard.verdict(ACTIVATE_OK)->id(), "wrong-data-word");
}

// Nothing of the command interface but begin_edit may be called while a
// session is open: each is noted, then passed on.
TEST(Guard, NotesEveryCommandSentInsideASession)
{
    Guarded g;
    ModCommandIface* i = g.guard.iface();
    // Looked up before the session opens, so this call adds no fault, and neither does the command
    // line sent after done.
    int code = i->find_command(i->data, "DELETE");
    MeshEditIface* s = i->begin_edit(0, 0, OPSEL_DIRECT);
    DynValue result{};
    i->find_command(i->data, "DELETE");
    i->run_command(i->data, code, 0, nullptr, OPSEL_USER, &result);
    i->run_command_line(i->data, "SEL_POINT SET");
    s->done(s->state, 0, 0);
    i->run_command_line(i->data, "SEL_POINT SET");
    EXPECT_EQ(g.faults, (std::vector<std::string>{
                            "find_command \"DELETE\" sent while a mesh-edit session is open",
                            "run_command DELETE sent while a mesh-edit session is open",
                            "run_command_line \"SEL_POINT SET\" sent while a mesh-edit session "
                            "is open"}));
    EXPECT_EQ(g.guard.commands_in_session(), 3);
    // Two find_command, begin_edit, run_command, two run_command_line and the session's done make
    // seven.
    EXPECT_EQ(g.backend.calls.size(), 7u) << "each was passed on";
}

TEST(Guard, ReadsAServiceNameItPassesOn)
{
    Guarded g;
    HostLookupFn lookup = g.guard.lookup();
    EXPECT_EQ(lookup(SVC_STATE_QUERY, 0), nullptr);
    EXPECT_EQ(lookup(nullptr, 0), nullptr);
    EXPECT_TRUE(g.faults.empty()) << "a null name asks for nothing";
    // Not null, yet no readable text: the guard notes a fault and passes null on, so the backend
    // never sees the bad pointer.
    EXPECT_EQ(lookup(reinterpret_cast<const char*>(16), 0), nullptr);
    EXPECT_EQ(g.backend.calls,
              (std::vector<std::string>{"lookup " SVC_STATE_QUERY, "lookup null", "lookup null"}));
    EXPECT_EQ(g.faults, std::vector<std::string>{"lookup name is not a readable NUL-terminated "
                                                 "text (at byte 0 (address 0x10))"});
}

// Bad arguments are handled otherwise than a wrong data word: the fault is noted, and the command
// still reaches the backend with what could be read.
TEST(Guard, PassesACommandOnWithItsArgumentsReadAndNamed)
{
    Guarded g;
    ModCommandIface* i = g.guard.iface();
    int code = i->find_command(i->data, "SEL_POLYGON");
    DynValue args[3] = {};
    args[0].type = DVT_STRING;
    args[0].text = "SET";
    args[1].type = DVT_FLOAT;
    args[1].float_value = 0.5;
    // An undefined type is shown as ?77 but leaves the command readable, since no text behind a
    // pointer had to be fetched.
    args[2].type = 77;
    DynValue result{};
    i->run_command(i->data, code, 3, args, OPSEL_USER, &result);
    i->run_command(i->data, code, 2, nullptr, OPSEL_USER, &result);
    args[0].text = nullptr;
    // The count is 1, so the type 77 in the third argument is not looked at again. Code 9 came
    // from no find_command and is shown by its number.
    i->run_command(i->data, 9, 1, args, OPSEL_USER, &result);
    EXPECT_EQ(g.backend.calls,
              (std::vector<std::string>{"find_command SEL_POLYGON",
                                        "run_command SEL_POLYGON [S\"SET\", F0.5, ?77]",
                                        "run_command SEL_POLYGON [bad count 2] unreadable",
                                        "run_command code 9 [S<unreadable>] unreadable"}));
    EXPECT_EQ(g.faults,
              (std::vector<std::string>{
                  "run_command argument 3 has a DynValue type code the contract does not define "
                  "(type 77)",
                  "run_command SEL_POLYGON: the argument count does not match the argument array "
                  "(count 2 with a null array)",
                  "run_command argument 1 text is not a readable NUL-terminated text (null)"}));
}

TEST(Guard, CatchesAWrittenRecordAtTheNextCallAndAtTheEnd)
{
    {
        Guarded g;
        ModCommandIface* i = g.guard.iface();
        i->reserved_4 = i;
        // The write itself goes unseen; this call makes the guard compare its record, and the
        // fault names the offset of the changed field.
        i->find_command(i->data, "DELETE");
        EXPECT_EQ(g.faults.size(), 1u);
        EXPECT_EQ(g.guard.fault_text(), "the command interface record was written by the module; "
                                        "the host owns it (byte " +
                                            std::to_string(offsetof(ModCommandIface, reserved_4)) +
                                            ")");
    }
    {
        Guarded g;
        MeshEditIface* s = g.guard.iface()->begin_edit(0, 0, OPSEL_DIRECT);
        s->done(s->state, 0, 0);
        // No call follows that could notice this write, so fault_text() is still empty and
        // verdict() has to make the last comparison.
        s->reserved_132 = s; // after the last call
        EXPECT_TRUE(g.guard.fault_text().empty());
        auto verdict = g.guard.verdict(ACTIVATE_OK);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->text(),
                  "the mesh-edit session record was written by the module; the host owns it "
                  "(byte " +
                      std::to_string(offsetof(MeshEditIface, reserved_132)) + ")");
    }
}

// The result code is judged together with what the activation did: a missing service is a fair
// answer only if no work was sent before it, and an open session spoils even ACTIVATE_OK.
TEST(Guard, JudgesWhatAnActivationLeavesAndAnswers)
{
    struct Case {
        bool leave_open;
        bool send_work;
        int result;
        const char* verdict; // empty: none
    };
    const Case cases[] = {
        {false, false, ACTIVATE_OK, ""},
        {false, false, ACTIVATE_BAD_VERSION, ""},
        {false, false, ACTIVATE_NO_SERVICE, ""},
        {false, true, ACTIVATE_OK, ""},
        {false, true, ACTIVATE_NO_SERVICE,
         "the activation returned 2 (a service missing) after it had sent work to the host (1 "
         "command or session)"},
        {false, false, 3, "the activation returned a result code the contract does not define (3)"},
        {true, false, ACTIVATE_OK, "a mesh-edit session was left open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        Guarded g;
        ModCommandIface* i = g.guard.iface();
        if (c.leave_open)
            i->begin_edit(0, 0, OPSEL_DIRECT);
        if (c.send_work)
            i->run_command_line(i->data, "DELETE");
        auto verdict = g.guard.verdict(c.result);
        // No verdict counts as the empty text, which is what the rows without a fault expect.
        EXPECT_EQ(verdict ? verdict->text() : "", c.verdict);
    }
}

// A backend whose monitor service makes one monitor.
struct Monitors final : Recorder {
    // Gives the factory for any name. The cast only fits the void* return type; the table stays
    // constant.
    void* lookup(const char*, int) override { return const_cast<MonitorFuncs*>(&funcs); }
    static MonitorInstance* create(ModValue, ModValue) { return &one; }
    static void destroy(MonitorInstance*) { ++destroyed; }
    static void start(void*, ModValue total) { started = total; }
    static int step(void*, ModValue) { return 0; }
    static void finish(void*) {}
    static constexpr MonitorFuncs funcs{create, destroy};
    static inline MonitorInstance one{nullptr, start, step, finish};
    // Static because the monitor functions are plain pointers that receive no Monitors object.
    static inline ModValue started = 0;
    static inline int destroyed = 0;
};

// The guard hands out its own factory and monitor, forwards calls while the monitor lives, and
// refuses them once it is destroyed.
TEST(Guard, WrapsTheMonitorsTheHostMakes)
{
    Monitors backend;
    Guard guard(backend, &backend);
    auto* funcs = static_cast<const MonitorFuncs*>(guard.lookup()(SVC_DYNAMIC_MONITOR, 0));
    ASSERT_NE(funcs, &Monitors::funcs) << "the module is handed the guard's factory";
    MonitorInstance* m = funcs->create(0, 0);
    ASSERT_NE(m, &Monitors::one);
    m->start(m->data, 12);
    EXPECT_EQ(Monitors::started, 12);
    funcs->destroy(m);
    EXPECT_EQ(Monitors::destroyed, 1);
    EXPECT_TRUE(guard.fault_text().empty()) << guard.fault_text();
    // The total 13 must not arrive: the guard knows the monitor is gone, and the backend keeps the
    // 12 from before.
    m->start(m->data, 13);
    EXPECT_EQ(guard.fault_text(), "monitor_start: not a monitor the host made");
    EXPECT_EQ(Monitors::started, 12);
    // A second destroy is held back too, so the host's count stays at 1.
    funcs->destroy(m);
    EXPECT_EQ(Monitors::destroyed, 1);
}

} // namespace
