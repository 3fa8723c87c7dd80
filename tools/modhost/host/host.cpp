/*
 * Gives a module the records and function slots it expects from its host, passes the real work to
 * the Engine, and traces the calls. The module starts from lookup and the command interface filled
 * in by the constructor; begin_edit then hands it a session record whose slots wrap the engine's
 * until done closes it. Slots are plain functions, so they reach their Host through `live`, and a
 * Host must exist for as long as the module can call. Misuse goes to note_fault, which records it
 * without stopping the module; the slot then carries on or answers with a neutral value.
 */
#include "host.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <sstream>

#include "contract/contract_faults.h"
#include "host_double.h" // testkit::describe, the shared DynValue decoding

namespace modhost {

using contract::Fault;

namespace {

// The Host that the slots serve. The newest one made takes over, so only one can serve a module at
// a time.
Host* live = nullptr;

// A null prints as null without quotes, which keeps it apart from the text "null" and avoids
// building a string from a null pointer.
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// Small values in decimal, anything that looks like an address in hex.
std::string value_text(ModValue v)
{
    // 65536 is shown as 65536, while 65537 becomes 0x10001.
    if (v >= -65536 && v <= 65536)
        return std::to_string(v);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, static_cast<std::uintptr_t>(v));
    return buffer;
}

// Pads to eight digits, so 31 reads 0x0000001F and masks line up in the trace.
std::string word_text(std::uint32_t w)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32, w);
    return buffer;
}

// Builds the text of a traced call: call("mode", 3) gives mode(3), and a slot without values gives
// empty brackets. The separator starts empty, so no comma comes before the first value.
template <typename... Values> std::string call(const char* slot, const Values&... values)
{
    std::ostringstream out;
    out << slot << "(";
    const char* sep = "";
    ((out << sep << values, sep = ", "), ...);
    (void)sep; // unused when there are no values
    out << ")";
    return out.str();
}

// Times one command and notes its counts and report around it.
class OutcomeRecorder {
  public:
    // Must be made just before the command runs: it takes the start time, the mesh totals and the
    // number of reports so far, against which finish compares.
    OutcomeRecorder(const Engine& engine, std::string command, bool line)
        : engine_(engine), reports_(engine.reports().size()), start_(clock::now())
    {
        outcome_.command = std::move(command);
        outcome_.line = line;
        count(&outcome_.points_before, &outcome_.polygons_before);
    }

    // Call once the command has returned. `result` may be null, as it is for command lines, and
    // `changed` then keeps its default.
    CommandOutcome finish(int status, const DynValue* result, const std::string& why)
    {
        // The time is taken before the layers are counted, so that counting is not charged to the
        // command.
        outcome_.seconds = std::chrono::duration<double>(clock::now() - start_).count();
        outcome_.status = status;
        count(&outcome_.points_after, &outcome_.polygons_after);
        const auto& reports = engine_.reports();
        if (status != STATUS_OK) {
            // Only a report added since the constructor belongs to this command. If there is none,
            // `action` stays empty and does not repeat an earlier command's report.
            outcome_.action = "failed: " + (why.empty() ? std::string("(no message)") : why);
        } else if (reports.size() > reports_) {
            const std::string& report = reports.back();
            // The command's name is already in the outcome, so it is cut from the front: for
            // UNIFYPOLS, "UNIFYPOLS removed 2" becomes "removed 2". A report that starts otherwise
            // is kept whole.
            std::string prefix = outcome_.command + " ";
            outcome_.action = report.rfind(prefix, 0) == 0 ? report.substr(prefix.size()) : report;
        }
        if (status == STATUS_OK && result && result->type == DVT_INTEGER)
            outcome_.changed = result->int_value;
        return outcome_;
    }

  private:
    using clock = std::chrono::steady_clock;
    void count(std::size_t* points, std::size_t* polygons) const
    {
        *points = *polygons = 0;
        for (const Mesh& m : engine_.scene().layers) {
            *points += m.point_count();
            *polygons += m.polygon_count();
        }
    }

    // A reference, so finish sees the scene as the command left it.
    const Engine& engine_;
    std::size_t reports_;
    clock::time_point start_;
    CommandOutcome outcome_;
};

// Some services are a plain 32-bit number carried in the pointer lookup returns. Going through
// uintptr_t widens it with zeros on a 64-bit build.
void* as_pointer(std::uint32_t word)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

// The three services the module requires but never calls. Each slot does
// nothing and answers 0; the call is traced so an unexpected use shows.
constexpr int placeholder_slots = 8;
struct PlaceholderRecord {
    ModValue (*slots[placeholder_slots])();
};
// The position here is the index into Slots::placeholders and the Service argument of placeholder,
// so the three must keep the same order.
constexpr const char* placeholder_names[] = {SVC_SURFACE_FUNCS, SVC_FONT_LIST, SVC_DISPLAY_INFO};

} // namespace

// One open mesh-edit session: the record the module is handed forwards every
// slot to the engine's record and traces it.
struct Host::Session {
    // The copy the module holds; its state word is the address of this Session. The Host makes one
    // Session and reuses it, so that address stays the same from one edit to the next.
    MeshEditIface record{};
    // The engine's own record, null while no session is open.
    MeshEditIface* inner = nullptr;
    bool open = false;
};

// One progress monitor made by "HVN: Dynamic Monitor".
struct Host::Monitor {
    // Handed to the module by address, so the Monitor must stay where it is until monitor_destroy.
    MonitorInstance record{};
    long long total = 0;
    long long done = 0;
    int drawn = -1; // the last percentage drawn

    // Unless forced, draws only when the percentage has changed, so many small steps do not flood
    // standard error.
    void draw(bool force)
    {
        // A total of zero or less shows 0 percent and avoids the division; the clamp covers steps
        // that overshoot. For 3 of 8, 300 / 8 gives 37 percent, and 37 * 30 / 100 fills 11 of the
        // 30 places.
        int percent = total > 0 ? static_cast<int>(std::clamp(done * 100 / total, 0LL, 100LL)) : 0;
        if (!force && percent == drawn)
            return;
        drawn = percent;
        constexpr int width = 30;
        int filled = percent * width / 100;
        // The carriage return redraws the same line. The precision takes the first `filled` marks
        // of the string and the field width pads the rest with blanks, so `width` must not exceed
        // the number of marks.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%% (%lld/%lld)", filled,
                     "##############################", width - filled, "", percent, done, total);
        std::fflush(stderr);
    }
};

// The functions behind the records. They are static because the module calls them through plain
// pointers, and nested in Host so that they can use its private members.
struct Host::Slots {
    static Host& host() { return *live; }

    // The data word must be the one the constructor put in the interface, the Host's own address.
    // It is only compared, so a wrong pointer is never followed.
    static bool check_data(void* data, const char* slot)
    {
        if (data == live)
            return true;
        host().note_fault(Fault::WrongDataWord, slot);
        return false;
    }

    // ---- lookup ------------------------------------------------------------
    static void* lookup(const char* name, int flags)
    {
        Host& h = host();
        void* found = find_service(name);
        // Three names answer with a number and not a record, so the trace shows its value for
        // them, even when it is zero.
        std::string shown = !found ? "null" : "record";
        if (name && (!std::strcmp(name, SVC_PRODUCT_INFO) || !std::strcmp(name, SVC_SYSTEM_ID) ||
                     !std::strcmp(name, SVC_LOCALE_INFO)))
            shown = word_text(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(found)));
        h.trace(call("lookup", quoted(name), flags) + " = " + shown);
        return found;
    }

    // Gives null for a null or unknown name. The records are constants shared by all Hosts; the
    // casts only fit them to lookup's return type.
    static void* find_service(const char* name)
    {
        if (!name)
            return nullptr;
        std::string_view s = name;
        if (s == SVC_PRODUCT_INFO)
            return as_pointer(product_info_word());
        if (s == SVC_SYSTEM_ID)
            return as_pointer(host_system_id);
        if (s == SVC_LOCALE_INFO)
            return as_pointer(host_locale);
        if (s == SVC_DYNAMIC_MONITOR)
            return const_cast<MonitorFuncs*>(&monitor_funcs);
        if (s == SVC_STATE_QUERY)
            return const_cast<StateQueryIface*>(&state_query);
        for (int i = 0; i < 3; ++i)
            if (s == placeholder_names[i])
                return const_cast<PlaceholderRecord*>(&placeholders[i]);
        // This service and the directory one are single functions, not records, so the function's
        // own address is the answer.
        if (s == SVC_FILE_REQUEST)
            return reinterpret_cast<void*>(&file_request);
        if (s == SVC_INFO_MESSAGES)
            return const_cast<MessageFuncs*>(&message_funcs);
        if (s == SVC_DIRECTORY_INFO)
            return reinterpret_cast<void*>(&dir_info);
        return nullptr;
    }

    // ---- command interface ---------------------------------------------------
    static int find_command(void* data, const char* name)
    {
        if (!check_data(data, "find_command"))
            return 0;
        Host& h = host();
        // Only notes a fault if a session is open; the lookup goes on.
        h.check_no_session("find_command", quoted(name));
        int code = name ? h.engine_.find_command(name) : 0;
        // Kept so that later calls, which carry only the code, can be shown by name. If two names
        // share a code, the first one looked up stays.
        if (code)
            h.command_names_.emplace(code, name);
        h.trace(call("find_command", quoted(name)) + " = " + std::to_string(code));
        // A library wrapper of a command this host lacks fails here only by
        // its status; the author needs the name and what the host does offer.
        if (!code && name && h.unknown_names_.insert(name).second)
            std::fprintf(stderr,
                         "modhost: the module looked up the command %s, which modhost does not "
                         "offer: find_command gave 0 and running it fails with status %d. modhost "
                         "offers %s\n",
                         quoted(name).c_str(), STATUS_UNKNOWN_COMMAND,
                         Engine::command_list().c_str());
        return code;
    }

    // Notes what is wrong with the call, then still runs the command if the arguments can be read.
    // An array given with a count of 0 is a fault but runs with no arguments; a negative count, or
    // a positive one without an array, never reaches the engine.
    static int run_command(void* data, int code, int argc, const DynValue* argv, int opsel,
                           DynValue* result)
    {
        if (!check_data(data, "run_command"))
            return STATUS_BAD_ARGUMENTS;
        Host& h = host();
        h.check_no_session("run_command", h.command_name(code));
        if ((argc == 0 && argv) || (argc > 0 && !argv) || argc < 0)
            h.note_fault(Fault::BadArgumentList, "run_command " + h.command_name(code),
                         "count " + std::to_string(argc) + (argv ? "" : ", no array"));
        // Also only noted: the null goes on to the engine and to finish, which tests for it.
        if (!result)
            h.note_fault(Fault::NoResultRecord, "run_command " + h.command_name(code));
        // These three describe the refusal and stand only if the engine is not called.
        int status = STATUS_BAD_ARGUMENTS;
        std::string args = "[bad count " + std::to_string(argc) + "]";
        std::string why = "an argument count of " + std::to_string(argc) +
                          (argc > 0 ? " without an argument list" : "");
        OutcomeRecorder outcome(h.engine_, h.command_name(code), false);
        if (argc == 0 || (argc > 0 && argv)) {
            args = testkit::describe(argc, argv);
            // The length comes from the count, so a stray array with a count of 0 gives an empty
            // list.
            std::span<const DynValue> list(argv, argv ? static_cast<std::size_t>(argc) : 0);
            status = h.engine_.run_command(code, list, opsel, result);
            why = h.engine_.last_error();
        }
        h.outcomes_.push_back(outcome.finish(status, result, why));
        h.trace(call("run_command", h.command_name(code), args, "opsel " + std::to_string(opsel)) +
                " = " + std::to_string(status));
        if (status != STATUS_OK)
            std::fprintf(stderr, "modhost: command %s failed: %s\n", h.command_name(code).c_str(),
                         why.empty() ? "(no message)" : why.c_str());
        return status;
    }

    // Like run_command, but for a whole line of text: the engine does the parsing and there is no
    // result record. A null line is refused here and still leaves an outcome and a trace line.
    static int run_command_line(void* data, const char* line)
    {
        if (!check_data(data, "run_command_line"))
            return STATUS_BAD_ARGUMENTS;
        Host& h = host();
        h.check_no_session("run_command_line", quoted(line));
        std::string error;
        std::string_view text = line ? line : "";
        // The command's name is the text up to the first space: "UNIFYPOLS 1" gives UNIFYPOLS.
        // Without a space it is the whole line, and for a null line it is empty.
        OutcomeRecorder outcome(h.engine_, std::string(text.substr(0, text.find(' '))), true);
        int status = line ? h.engine_.run_command_line(line, &error) : STATUS_BAD_ARGUMENTS;
        if (!line)
            error = "no command line";
        h.outcomes_.push_back(outcome.finish(status, nullptr, error));
        h.trace(call("run_command_line", quoted(line)) + " = " + std::to_string(status));
        if (status != STATUS_OK)
            std::fprintf(stderr, "modhost: command line %s failed: %s\n", quoted(line).c_str(),
                         error.empty() ? "(no message)" : error.c_str());
        return status;
    }

    // Wraps the engine's edit record in the host's own, so that the module's edit calls pass
    // through here. There is no data word to check, as the slot receives none.
    static MeshEditIface* begin_edit(int a, int b, int opsel)
    {
        Host& h = host();
        if (h.session_->open)
            h.note_fault(Fault::SecondSession, "begin_edit");
        // The engine decides even when a session is already open. If it answers null, the open
        // session stays as it was; otherwise the Session is pointed at the new record.
        MeshEditIface* inner = h.engine_.begin_edit(a, b, opsel);
        if (!inner) {
            h.trace(call("begin_edit", a, b, opsel) + " = null");
            return nullptr;
        }
        Session& s = *h.session_;
        s.inner = inner;
        s.open = true;
        // The copy must come first: the state word and the slots set below replace the engine's,
        // and copying later would undo them.
        s.record = *inner; // keeps the host's reserved words
        s.record.state = &s;
        install_session_slots(s.record);
        h.trace(call("begin_edit", a, b, opsel) + " = session");
        return &s.record;
    }

    // ---- mesh-edit session ---------------------------------------------------
    static Session* session(void* state, const char* slot)
    {
        Host& h = host();
        Session* s = h.session_.get();
        // Compared by address only, so a stale or foreign state word is noted and never followed.
        if (state != s) {
            h.note_fault(Fault::WrongStateWord, slot);
            return nullptr;
        }
        if (!s->open) {
            h.note_fault(Fault::SlotAfterDone, slot);
            return nullptr;
        }
        return s;
    }

    // Ends the session. The engine's own state word is passed on, not the module's, since the
    // engine knows nothing of the Session.
    static ModValue done(void* state, int outcome, int value)
    {
        Session* s = session(state, "done");
        if (!s)
            return 0;
        ModValue r = s->inner->done ? s->inner->done(s->inner->state, outcome, value) : 0;
        // From here on session() answers any slot call with SlotAfterDone, and commands are no
        // longer counted as inside a session.
        s->open = false;
        s->inner = nullptr;
        host().trace(call("done", outcome, value) + " = " + value_text(r));
        return r;
    }

// Defines one forwarding slot. The arguments after the parameter list serve twice, for the trace
// text and for the engine's call, so they must name all parameters but `state`, in order. A slot
// the engine's record leaves null is traced as not offered and answers 0.
#define MODHOST_SESSION_SLOT(slot, params, ...)                                                    \
    static ModValue slot params                                                                    \
    {                                                                                              \
        Session* s = session(state, #slot);                                                        \
        if (!s)                                                                                    \
            return 0;                                                                              \
        std::string shown = call(#slot, __VA_ARGS__);                                              \
        if (!s->inner->slot) {                                                                     \
            host().trace(shown + " = 0 (not offered)");                                            \
            return 0;                                                                              \
        }                                                                                          \
        ModValue r = s->inner->slot(s->inner->state, __VA_ARGS__);                                 \
        host().trace(shown + " = " + value_text(r));                                               \
        return r;                                                                                  \
    }
#define V ModValue
    // One line for each slot; the parameters must match the field of the same name in
    // MeshEditIface, or the assignment in install_session_slots does not compile. point_scan, for
    // example, passes on a, b and c behind the engine's state word.
    MODHOST_SESSION_SLOT(point_count, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(polygon_count, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(point_scan, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(polygon_scan, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_28, (void* state, V a), a)
    MODHOST_SESSION_SLOT(op_32, (void* state, V a), a)
    MODHOST_SESSION_SLOT(op_36, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(op_40, (void* state, V a), a)
    MODHOST_SESSION_SLOT(op_44, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_48, (void* state, V a, V b, V c, V d), a, b, c, d)
    MODHOST_SESSION_SLOT(op_52, (void* state, V a, V b, V c, V d), a, b, c, d)
    MODHOST_SESSION_SLOT(op_56, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_60, (void* state, V a, V b, V c, V d, V e, V f, V g, V i), a, b, c, d,
                         e, f, g, i)
    MODHOST_SESSION_SLOT(op_64, (void* state, V a), a)
    MODHOST_SESSION_SLOT(op_68, (void* state, V a), a)
    MODHOST_SESSION_SLOT(op_72, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(op_76, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(op_80, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_84, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_88, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_92, (void* state, V a, V b, V c, V d, V e), a, b, c, d, e)
    MODHOST_SESSION_SLOT(op_96, (void* state, V a, V b, V c, V d, V e), a, b, c, d, e)
    MODHOST_SESSION_SLOT(op_100, (void* state, V a, V b, V c, V d), a, b, c, d)
    MODHOST_SESSION_SLOT(op_104, (void* state, V a), a)
    MODHOST_SESSION_SLOT(op_108, (void* state, V a, V b, V c), a, b, c)
    MODHOST_SESSION_SLOT(op_112, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(op_116, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(point_select, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(polygon_select, (void* state, V a, V b), a, b)
    MODHOST_SESSION_SLOT(op_136, (void* state, V a, V b, V c, V d, V e, V f), a, b, c, d, e, f)
#undef V
#undef MODHOST_SESSION_SLOT

    static void install_session_slots(MeshEditIface& r)
    {
        // A slot left out here would keep the engine's function from the copy, which would then be
        // called with the Session as its state. A function added to the record needs a line here
        // as well as one in the list above.
        r.done = done;
        r.point_count = point_count;
        r.polygon_count = polygon_count;
        r.point_scan = point_scan;
        r.polygon_scan = polygon_scan;
        r.op_28 = op_28;
        r.op_32 = op_32;
        r.op_36 = op_36;
        r.op_40 = op_40;
        r.op_44 = op_44;
        r.op_48 = op_48;
        r.op_52 = op_52;
        r.op_56 = op_56;
        r.op_60 = op_60;
        r.op_64 = op_64;
        r.op_68 = op_68;
        r.op_72 = op_72;
        r.op_76 = op_76;
        r.op_80 = op_80;
        r.op_84 = op_84;
        r.op_88 = op_88;
        r.op_92 = op_92;
        r.op_96 = op_96;
        r.op_100 = op_100;
        r.op_104 = op_104;
        r.op_108 = op_108;
        r.op_112 = op_112;
        r.op_116 = op_116;
        r.point_select = point_select;
        r.polygon_select = polygon_select;
        r.op_136 = op_136;
    }

    // ---- "HVN: State Query 3" ------------------------------------------------
    static int layer_count()
    {
        int n = static_cast<int>(host().engine_.scene().layers.size());
        host().trace(call("layer_count") + " = " + std::to_string(n));
        return n;
    }

    // Sets bit i for layer i: selector 5 takes all layers, 1 only those that are not empty, and
    // other values give 0. With three layers and the middle one empty, selector 1 gives 0x00000005
    // and selector 5 gives 0x00000007.
    static int layer_mask(int selector)
    {
        const Scene& scene = host().engine_.scene();
        std::uint32_t mask = 0;
        // The mask has 32 bits, and a shift by 32 or more would be undefined, so later layers are
        // left out.
        std::size_t n = std::min<std::size_t>(scene.layers.size(), 32);
        for (std::size_t i = 0; i < n; ++i) {
            bool counts = selector == 5 || (selector == 1 && !scene.layers[i].empty());
            if (counts)
                mask |= 1u << i;
        }
        host().trace(call("layer_mask", selector) + " = " + word_text(mask));
        return static_cast<int>(mask);
    }

    // This and the next two queries have no answer to give: they leave a trace line and return 0.
    static ModValue query_4(ModValue a, ModValue b)
    {
        host().trace(call("query_4", value_text(a), value_text(b)) + " = 0");
        return 0;
    }
    static ModValue query_5(ModValue a, ModValue b)
    {
        host().trace(call("query_5", value_text(a), value_text(b)) + " = 0");
        return 0;
    }
    static ModValue query_6()
    {
        host().trace(call("query_6") + " = 0");
        return 0;
    }

    // `which` appears only in the trace; the answer is 0 in point mode and 1 otherwise.
    static int mode(int which)
    {
        int answer = host().engine_.mode() == SelectMode::Points ? 0 : 1;
        host().trace(call("mode", which) + " = " + std::to_string(answer));
        return answer;
    }

    // ---- "HVN: Dynamic Monitor" ----------------------------------------------
    static Monitor* monitor(void* data, const char* slot)
    {
        // Finds the monitor by comparing addresses, so a data word kept after monitor_destroy
        // leads to a fault and not to freed memory.
        Host& h = host();
        for (auto& m : h.monitors_)
            if (m.get() == data)
                return m.get();
        h.note_fault(Fault::UnknownMonitor, std::string("monitor ") + slot);
        return nullptr;
    }

    // Makes a monitor the Host owns and returns the record inside it. Title and info are only
    // traced, as values.
    static MonitorInstance* monitor_create(ModValue title, ModValue info)
    {
        Host& h = host();
        auto m = std::make_unique<Monitor>();
        // The word the module passes back to start, step and finish, and the one monitor()
        // searches for.
        m->record.data = m.get();
        m->record.start = monitor_start;
        m->record.step = monitor_step;
        m->record.finish = monitor_finish;
        // Taken before the move empties `m`. The move hands over ownership but leaves the Monitor
        // in place, so the address stays good even when the list grows.
        MonitorInstance* record = &m->record;
        h.monitors_.push_back(std::move(m));
        h.trace(call("monitor_create", value_text(title), value_text(info)) + " = monitor");
        return record;
    }

    // Unlike the other monitor slots this one receives the record and not the data word, so it
    // searches by the record's address.
    static void monitor_destroy(MonitorInstance* record)
    {
        Host& h = host();
        auto it = std::find_if(h.monitors_.begin(), h.monitors_.end(),
                               [&](const auto& m) { return &m->record == record; });
        h.trace(call("monitor_destroy", it == h.monitors_.end() ? "unknown" : "monitor"));
        if (it == h.monitors_.end()) {
            h.note_fault(Fault::UnknownMonitor, "monitor_destroy");
            return;
        }
        // Frees the Monitor and with it the record, so the module's pointer is dead from here on.
        h.monitors_.erase(it);
    }

    static void monitor_start(void* data, ModValue total)
    {
        Monitor* m = monitor(data, "start");
        if (!m)
            return;
        host().trace(call("monitor_start", value_text(total)));
        // Both counts are set anew, so one monitor can be started again for another task.
        m->total = total;
        m->done = 0;
        if (host().options_.progress_bar)
            m->draw(true);
    }

    static int monitor_step(void* data, ModValue increment)
    {
        Monitor* m = monitor(data, "step");
        if (!m)
            return 0;
        host().trace(call("monitor_step", value_text(increment)) + " = 0");
        // Counted with or without a bar and not limited to the total; draw clamps the percentage.
        m->done += increment;
        if (host().options_.progress_bar)
            m->draw(false);
        return 0;
    }

    static void monitor_finish(void* data)
    {
        Monitor* m = monitor(data, "finish");
        if (!m)
            return;
        host().trace(call("monitor_finish"));
        if (host().options_.progress_bar) {
            // Forced, because the counts may have moved since the last drawing without changing
            // the percentage. The newline then leaves the finished bar on its own line.
            m->draw(true);
            std::fputc('\n', stderr);
        }
    }

    // ---- "Info Messages 2" ---------------------------------------------------
    static void message(const char* slot, ModValue a, ModValue b)
    {
        Host& h = host();
        // The arguments arrive as numbers and are read as C strings; either may be null.
        const char* first = reinterpret_cast<const char*>(a);
        const char* second = reinterpret_cast<const char*>(b);
        h.trace(call(slot, quoted(first), quoted(second)));
        std::string text = first ? first : "";
        // "Saved" and "a.obj" become "Saved: a.obj". If the first is null or empty, the second
        // stands alone without the colon.
        if (second)
            text += (text.empty() ? "" : ": ") + std::string(second);
        h.messages_.push_back(text);
        std::fprintf(stderr, "modhost: message: %s\n", text.c_str());
    }
    static void message_1(ModValue a, ModValue b) { message("message_1", a, b); }
    static void message_2(ModValue a, ModValue b) { message("message_2", a, b); }
    static void message_3(ModValue a, ModValue b) { message("message_3", a, b); }

    // ---- "File Request" and "Directory Info" ----------------------------------
    static int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
    {
        // Answers for the user with the file name given in the options. Returns 1 with the name in
        // `buffer`, or 0 with the buffer untouched if there is no answer or no room. The trace
        // shows the buffer's text on entry, so a buffer that is not null must already hold a
        // terminated string.
        Host& h = host();
        std::string shown = call("file_request", value_text(a), quoted(buffer), value_text(c),
                                 value_text(d), length);
        if (!buffer || length <= 0 || !h.options_.file_answer) {
            h.trace(shown + " = 0");
            return 0;
        }
        const std::string& answer = *h.options_.file_answer;
        // One place is kept for the terminator: a length of 8 takes 7 characters of a longer
        // answer, and a length of 1 gives an empty string.
        std::size_t n = std::min(answer.size(), static_cast<std::size_t>(length) - 1);
        std::memcpy(buffer, answer.data(), n);
        buffer[n] = '\0';
        h.trace(shown + " = 1, " + quoted(buffer));
        return 1;
    }

    static ModValue dir_info(ModValue which)
    {
        Host& h = host();
        h.trace(call("dir_info", value_text(which)) + " = " +
                quoted(h.options_.dir_answer.c_str()));
        // Points into the Host's own options, so the module may use it only while the Host lives
        // and must not free it.
        return reinterpret_cast<ModValue>(h.options_.dir_answer.c_str());
    }

    // ---- placeholders ----------------------------------------------------------
    template <int Service, int Slot> static ModValue placeholder()
    {
        // The slot takes no arguments that could identify it. Each pair of template arguments
        // makes a function of its own, and that is how the trace can tell service and slot.
        host().trace(std::string(placeholder_names[Service]) + " slot " + std::to_string(Slot) +
                     "() = 0 (placeholder)");
        return 0;
    }
    template <int Service, int... Slot>
    static constexpr PlaceholderRecord placeholder_record(std::integer_sequence<int, Slot...>)
    {
        // Expands to one function for each number in the sequence, so slots 0 to 7 fill the record
        // in order.
        return {{&placeholder<Service, Slot>...}};
    }

    static const MonitorFuncs monitor_funcs;
    static const StateQueryIface state_query;
    static const MessageFuncs message_funcs;
    static const PlaceholderRecord placeholders[3];
};

const MonitorFuncs Host::Slots::monitor_funcs{monitor_create, monitor_destroy};
// The values follow the order of the record's fields. The third slot is null, so a module must not
// call it.
const StateQueryIface Host::Slots::state_query{layer_count, layer_mask, nullptr, query_4,
                                               query_5,     query_6,    mode};
const MessageFuncs Host::Slots::message_funcs{message_1, message_2, message_3};
// Entry i is built with Service i, which keeps the traced name equal to the one find_service
// matched.
const PlaceholderRecord Host::Slots::placeholders[3] = {
    placeholder_record<0>(std::make_integer_sequence<int, placeholder_slots>{}),
    placeholder_record<1>(std::make_integer_sequence<int, placeholder_slots>{}),
    placeholder_record<2>(std::make_integer_sequence<int, placeholder_slots>{}),
};

Host::Host(Engine& engine, HostOptions options)
    : engine_(engine), options_(std::move(options)), session_(std::make_unique<Session>())
{
    live = this;
    // The word check_data expects back as the first argument of the command slots.
    iface_.data = this;
    iface_.reserved_4 = nullptr;
    iface_.find_command = Slots::find_command;
    iface_.run_command = Slots::run_command;
    iface_.begin_edit = Slots::begin_edit;
    iface_.run_command_line = Slots::run_command_line;
}

Host::~Host()
{
    // Cleared only if it is still this Host, so destroying an older Host does not cut off a newer
    // one.
    if (live == this)
        live = nullptr;
}

HostLookupFn Host::lookup() const { return Slots::lookup; }

bool Host::session_open() const { return session_->open; }

void Host::trace(const std::string& line)
{
    if (trace_)
        trace_(line);
}

// Traces each fault but keeps only the first, with its kind. An empty fault_ means none so far, so
// the later ones show in the trace alone.
void Host::note_fault(contract::Fault fault, const std::string& where, const std::string& detail)
{
    std::string what = contract::describe(fault, where, detail);
    trace("fault: " + what);
    if (fault_.empty()) {
        fault_ = what;
        fault_kind_ = fault;
    }
}

// Commands are not expected between begin_edit and done. This only notes the fault; the calling
// slot still does its work.
void Host::check_no_session(const char* slot, const std::string& what)
{
    if (session_->open)
        note_fault(Fault::CommandInSession, std::string(slot) + " " + what);
}

// A code the module never got from find_command has no name here, so 17 would show as "code 17".
std::string Host::command_name(int code) const
{
    auto it = command_names_.find(code);
    return it != command_names_.end() ? it->second : "code " + std::to_string(code);
}

} // namespace modhost
