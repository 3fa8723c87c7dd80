/*
 * Answers the calls a module makes on its host and traces them one by one. The guard passes
 * lookups, commands, command lines and session openings to the Host overrides, which hand the work
 * to the engine and record what each command did. The service records found by a lookup lead
 * instead to static functions in Slots, which find their Host through one process-wide pointer. A
 * session is the engine's own record copied and rewired, so that its slots pass through here
 * first. After close(), commands, command lines and new sessions are refused and counted without
 * reaching the engine.
 */
#include "host.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "contract/call_text.h"
#include "contract/session_slots.h"
#include "sandbox/safe_read.h"

namespace modhost {

namespace {

using contract::call;
using contract::quoted;

// The constructor sets this and the destructor clears it. Slots::host() dereferences it without a
// check, so a service function may be called only while a Host exists.
Host* live = nullptr;

// Small values in decimal, anything that looks like an address in hex.
std::string value_text(ModValue v)
{
    // Both bounds count as small: 65536 is shown in decimal, 65537 as 0x10001.
    if (v >= -65536 && v <= 65536)
        return std::to_string(v);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, static_cast<std::uintptr_t>(v));
    return buffer;
}

// Eight digits with leading zeros, so words line up: 1033 gives 0x00000409.
std::string word_text(std::uint32_t w)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32, w);
    return buffer;
}

// Times one command and notes its counts and report around it.
class OutcomeRecorder {
  public:
    // Must be constructed before the command runs, since the report count and the mesh sizes taken
    // here are what finish() compares with.
    OutcomeRecorder(const Engine& engine, std::string command, bool line)
        : engine_(engine), reports_(engine.report_count()), start_(clock::now())
    {
        outcome_.command = std::move(command);
        outcome_.line = line;
        count(&outcome_.points_before, &outcome_.polygons_before);
    }

    // Called once the command has ended. The clock is read before the elements are counted again,
    // so the walk over the layers afterwards is not part of the time.
    CommandOutcome finish(int status, const DynValue* result, const std::string& why)
    {
        outcome_.seconds = std::chrono::duration<double>(clock::now() - start_).count();
        outcome_.status = status;
        count(&outcome_.points_after, &outcome_.polygons_after);
        if (status != STATUS_OK) {
            outcome_.action = "failed: " + (why.empty() ? std::string("(no message)") : why);
        } else if (engine_.report_count() > reports_) {
            // The engine's last action belongs to this command only if a report was added since
            // construction. With 3 reports before and 3 after, the text would be an earlier
            // command's, so the action stays empty.
            outcome_.action = engine_.last_action();
        }
        // Without an integer result, or after a failure, changed keeps its initial -1, which
        // differs from a command that changed 0 elements.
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

    const Engine& engine_;
    std::size_t reports_;
    clock::time_point start_;
    CommandOutcome outcome_;
};

// Some services answer with a number instead of a record, and it travels in the pointer lookup
// returns. Such a pointer is a value and must not be dereferenced. The step through uintptr_t
// widens the 32-bit word where pointers are larger.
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
// The position in this list is the service's index everywhere: find_service uses it to pick the
// record, and the slots use it to name themselves in the trace. The order must match
// Slots::placeholders, and a new name also needs the count of 3 raised in find_service and in that
// array.
constexpr const char* placeholder_names[] = {SVC_SURFACE_FUNCS, SVC_FONT_LIST, SVC_DISPLAY_INFO};

// A monitor's count as shown: the module's values may be anything, a
// negative one shows as none.
std::uint64_t shown_count(long long count)
{
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

} // namespace

// One progress monitor made by "HVN: Dynamic Monitor".
struct Host::Monitor {
    MonitorInstance record{};
    long long total = 0;
    long long done = 0;
    int drawn = -1; // the last percentage drawn

    void draw(bool force)
    {
        // A total of zero or less gives 0 percent and avoids the division. The clamp holds the bar
        // within its frame when the module steps past its total or backwards: 250 of 200 shows as
        // 100.
        int percent = total > 0 ? static_cast<int>(std::clamp(done * 100 / total, 0LL, 100LL)) : 0;
        // Many small steps within one percent cause no output. The done and total figures on
        // screen therefore wait for the next percent too, unless the caller forces a draw.
        if (!force && percent == drawn)
            return;
        drawn = percent;
        constexpr int width = 30;
        // Rounded down: 50 of 200 is 25 percent, and 25 * 30 / 100 fills 7 places and leaves 23
        // blank.
        int filled = percent * width / 100;
        // The carriage return makes each drawing cover the one before. The precision takes the
        // first `filled` marks of the literal, and the empty string padded to the remaining width
        // supplies the blanks, so the literal must be at least `width` characters long.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%% (%lld/%lld)", filled,
                     "##############################", width - filled, "", percent, done, total);
        std::fflush(stderr);
    }
};

// Static functions that fit the plain function pointers of the module's interface. The session
// slots get their Host from the state word and the monitor functions their Monitor from the data
// word; the rest have no such argument and use host().
struct Host::Slots {
    static Host& host() { return *live; }

    // Compares the name's text and answers null for a null or unknown name. The answer may be a
    // number, a record or a function, depending on the service.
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
        // The records are constant statics, and the cast is needed only because lookup returns a
        // plain void*.
        if (s == SVC_DYNAMIC_MONITOR)
            return const_cast<MonitorFuncs*>(&monitor_funcs);
        if (s == SVC_STATE_QUERY)
            return const_cast<StateQueryIface*>(&state_query);
        for (int i = 0; i < 3; ++i)
            if (s == placeholder_names[i])
                return const_cast<PlaceholderRecord*>(&placeholders[i]);
        // Here the service is the function itself, with no record around it; the same goes for the
        // directory service below.
        if (s == SVC_FILE_REQUEST)
            return reinterpret_cast<void*>(&file_request);
        if (s == SVC_INFO_MESSAGES)
            return const_cast<MessageFuncs*>(&message_funcs);
        if (s == SVC_DIRECTORY_INFO)
            return reinterpret_cast<void*>(&dir_info);
        return nullptr;
    }

    // ---- mesh-edit session: each slot traced and forwarded to the engine's ----
    template <typename S, typename Function = typename S::Function> struct Traced;
    // Taking the slot's function type apart into its result and arguments gives slot() exactly the
    // signature the record's field expects, so one template serves slots of different shapes.
    template <typename S, typename R, typename... Args> struct Traced<S, R (*)(void*, Args...)> {
        static R slot(void* state, Args... args)
        {
            // The state word the module passes is the Host, put there by begin_edit. The engine's
            // slot must get the engine's own state instead, which is why inner->state is forwarded
            // below.
            Host& h = *static_cast<Host*>(state);
            MeshEditIface* inner = h.session_inner_;
            std::string shown = call(S::name, args...);
            R (*forward)(void*, Args...) = inner->*S::member;
            // A slot the engine leaves null still gets a function in the module's record. The call
            // then answers zero and the trace says that it was not offered.
            if (!forward) {
                h.trace(shown + " = 0 (not offered)");
                return R{};
            }
            R r = forward(inner->state, args...);
            h.trace(shown + " = " + value_text(r));
            // done ends the engine's session, so the pointer to it is dropped, but only after the
            // call has been forwarded through it.
            if constexpr (std::is_same_v<S, contract::SessionSlotOf<contract::SessionSlot::done>>)
                h.session_inner_ = nullptr;
            return r;
        }
    };

    static void install_session_slots(MeshEditIface& r)
    {
        // Each slot is passed as an object whose type alone matters: it names the field to fill
        // and the Traced instance to fill it with. A slot added to the contract's list is wired up
        // here without further change.
        contract::for_each_session_slot([&r](auto slot) {
            using S = decltype(slot);
            r.*S::member = &Traced<S>::slot;
        });
    }

    // ---- "HVN: State Query 3" ------------------------------------------------
    static int layer_count()
    {
        int n = static_cast<int>(host().engine_.scene().layers.size());
        host().trace(call("layer_count") + " = " + std::to_string(n));
        return n;
    }

    static int layer_mask(int selector)
    {
        const Scene& scene = host().engine_.scene();
        std::uint32_t mask = 0;
        // The mask has 32 bits, and shifting by 32 or more would be undefined, so layers after the
        // 32nd are not reported.
        std::size_t n = std::min<std::size_t>(scene.layers.size(), 32);
        for (std::size_t i = 0; i < n; ++i) {
            // With three layers of which the second is empty, selector 5 gives 0x00000007 and
            // selector 1 gives 0x00000005.
            bool counts = selector == 5 || (selector == 1 && !scene.layers[i].empty());
            if (counts)
                mask |= 1u << i;
        }
        host().trace(call("layer_mask", selector) + " = " + word_text(mask));
        return static_cast<int>(mask);
    }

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

    static int mode(int which)
    {
        int answer = host().engine_.mode() == SelectMode::Points ? 0 : 1;
        host().trace(call("mode", which) + " = " + std::to_string(answer));
        return answer;
    }

    // ---- "HVN: Dynamic Monitor" ----------------------------------------------
    // The guard hands each monitor's own record to these, never a stranger's.
    static Monitor& monitor(void* data) { return *static_cast<Monitor*>(data); }

    static MonitorInstance* monitor_create(ModValue title, ModValue info)
    {
        Host& h = host();
        auto m = std::make_unique<Monitor>();
        // The record's data word points at the Monitor that contains it, so a Monitor must never
        // move in memory. Each is allocated on its own for that reason: growth of monitors_ moves
        // the owning pointers, not the objects.
        m->record.data = m.get();
        m->record.start = monitor_start;
        m->record.step = monitor_step;
        m->record.finish = monitor_finish;
        MonitorInstance* record = &m->record;
        h.monitors_.push_back(std::move(m));
        h.trace(call("monitor_create", value_text(title), value_text(info)) + " = monitor");
        return record;
    }

    static void monitor_destroy(MonitorInstance* record)
    {
        Host& h = host();
        h.trace(call("monitor_destroy", "monitor"));
        // Frees the monitor, after which its record and data word are no longer valid. A record
        // that is not in the list removes nothing. Monitors the module does not destroy live as
        // long as the Host.
        std::erase_if(h.monitors_, [&](const auto& m) { return &m->record == record; });
    }

    static void monitor_start(void* data, ModValue total)
    {
        Monitor& m = monitor(data);
        host().trace(call("monitor_start", value_text(total)));
        m.total = total;
        // A second start on the same monitor counts from zero again.
        m.done = 0;
        if (host().progress_)
            host().progress_->monitor(0, shown_count(m.total));
        else if (host().options_.progress_bar)
            m.draw(true);
    }

    static int monitor_step(void* data, ModValue increment)
    {
        Monitor& m = monitor(data);
        host().trace(call("monitor_step", value_text(increment)) + " = 0");
        // The module sends increments, not positions: after a start with 200, two steps of 50 make
        // done 100, which is 50 percent.
        m.done += increment;
        if (host().progress_)
            host().progress_->monitor(shown_count(m.done), shown_count(m.total));
        else if (host().options_.progress_bar)
            m.draw(false);
        return 0;
    }

    static void monitor_finish(void* data)
    {
        Monitor& m = monitor(data);
        host().trace(call("monitor_finish"));
        if (host().progress_) {
            host().progress_->monitor(0, 0);
        } else if (host().options_.progress_bar) {
            // Forced because the figures may have changed since the last drawing without a change
            // in percent. The newline then keeps later output off the bar's line.
            m.draw(true);
            std::fputc('\n', stderr);
        }
    }

    // ---- "Info Messages 2" ---------------------------------------------------
    static void message(int kind, ModValue a, ModValue b)
    {
        Host& h = host();
        const char* first = reinterpret_cast<const char*>(a);
        const char* second = reinterpret_cast<const char*>(b);
        // Each text as far as text_kept: a huge one is not copied whole.
        auto kept = [](const char* s) {
            if (!s)
                return std::string();
            // Looking one byte past the limit tells the two cases apart: a text of exactly
            // text_kept bytes stays whole, and a longer one is cut and marked.
            std::string t(s, strnlen(s, text_kept + 1));
            if (t.size() > text_kept) {
                t.resize(text_kept);
                t += "... (cut at " + std::to_string(text_kept) + " bytes)";
            }
            return t;
        };
        std::string shown_first = kept(first), shown_second = kept(second);
        // kept() turns null into an empty text, so the original pointers are tested again to pass
        // null on as null.
        std::string text = contract::message_text(first ? shown_first.c_str() : nullptr,
                                                  second ? shown_second.c_str() : nullptr);
        h.trace(call(("message_" + std::to_string(kind)).c_str(),
                     first ? "\"" + shown_first + "\"" : "null",
                     second ? "\"" + shown_second + "\"" : "null"));
        if (kind != 1 || h.options_.information_lines) { // message_1: an information line
            h.line_follows();
            std::fprintf(stderr, "modhost: message: %s\n", text.c_str());
        }
        // The text is moved into the record here, so it has to be printed before this point.
        h.keep(h.messages_, Message{kind, std::move(text)}, &h.messages_dropped_);
    }
    // The interface passes no slot number, so each slot has its own small function that adds it.
    static void message_1(ModValue a, ModValue b) { message(1, a, b); }
    static void message_2(ModValue a, ModValue b) { message(2, a, b); }
    static void message_3(ModValue a, ModValue b) { message(3, a, b); }

    // ---- "File Request" and "Directory Info" ----------------------------------
    static int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
    {
        Host& h = host();
        // The proposed name is read no further than the buffer's length.
        std::string proposed =
            buffer ? quoted(std::string(buffer, strnlen(buffer, length > 0 ? length : 0)).c_str())
                   : quoted(nullptr);
        std::string shown =
            call("file_request", value_text(a), proposed, value_text(c), value_text(d), length);
        // Must come before the copy: a length of 0 less 1 would not be a usable size there.
        if (!buffer || length <= 0 || !h.options_.file_answer) {
            h.trace(shown + " = 0");
            return 0;
        }
        const std::string& answer = *h.options_.file_answer;
        // One byte is held back for the NUL. With a length of 8 and an answer of 12 bytes, n is 7
        // and the NUL goes into buffer[7]. The trace quotes the buffer, so it shows the text as
        // cut.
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
        // Points into the Host's own options, so the module may read the text only while the Host
        // lives, and must not free it.
        return reinterpret_cast<ModValue>(h.options_.dir_answer.c_str());
    }

    // ---- placeholders ----------------------------------------------------------
    template <int Service, int Slot> static ModValue placeholder()
    {
        // Each pair of service and slot is a function of its own, which is how the trace can tell
        // which one was called although the call carries no arguments.
        host().trace(std::string(placeholder_names[Service]) + " slot " + std::to_string(Slot) +
                     "() = 0 (placeholder)");
        return 0;
    }
    template <int Service, int... Slot>
    static constexpr PlaceholderRecord placeholder_record(std::integer_sequence<int, Slot...>)
    {
        return {{&placeholder<Service, Slot>...}};
    }

    static const MonitorFuncs monitor_funcs;
    static const StateQueryIface state_query;
    static const MessageFuncs message_funcs;
    static const PlaceholderRecord placeholders[3];
};

const MonitorFuncs Host::Slots::monitor_funcs{monitor_create, monitor_destroy};
// The values are matched to the fields by position, so their order must follow StateQueryIface.
// The third field stays null.
const StateQueryIface Host::Slots::state_query{layer_count, layer_mask, nullptr, query_4,
                                               query_5,     query_6,    mode};
const MessageFuncs Host::Slots::message_funcs{message_1, message_2, message_3};
const PlaceholderRecord Host::Slots::placeholders[3] = {
    placeholder_record<0>(std::make_integer_sequence<int, placeholder_slots>{}),
    placeholder_record<1>(std::make_integer_sequence<int, placeholder_slots>{}),
    placeholder_record<2>(std::make_integer_sequence<int, placeholder_slots>{}),
};

Host::Host(Engine& engine, HostOptions options)
    : engine_(engine), options_(std::move(options)), guard_(*this, this)
{
    live = this;
    // What the module hands over is read through the kernel: a wild pointer
    // is a fault to report, not a crash of the host.
    guard_.set_memory(contract::MemoryReader(sandbox::read_memory));
    // Its messages' values are texts here, which the guard reads to their NUL.
    guard_.set_value_texts(true);
    // Faults go into the same trace as the calls, at the point where they are found.
    guard_.on_fault([this](const contract::Finding& f) { trace("fault: " + f.text()); });
}

Host::~Host()
{
    // Another Host may have taken the pointer over since; clearing it then would cut that one off.
    if (live == this)
        live = nullptr;
}

HostLookupFn Host::lookup() const { return guard_.lookup(); }

ModCommandIface* Host::iface() { return guard_.iface(); }

std::optional<contract::Fault> Host::fault_kind() const
{
    const auto& first = guard_.first_fault();
    return first ? std::optional(first->fault) : std::nullopt;
}

void Host::trace(const std::string& line)
{
    if (trace_)
        trace_(line);
}

// ---- What the guard passes on ---------------------------------------------------------

void* Host::lookup(const char* name, int flags)
{
    void* found = Slots::find_service(name);
    std::string shown = !found ? "null" : "record";
    // For these services the number is the answer, so it is shown, as in 0x00000409 for the
    // locale. Of the others only whether something was found is shown, as an address would say
    // nothing to a reader.
    if (name && (!std::strcmp(name, SVC_PRODUCT_INFO) || !std::strcmp(name, SVC_SYSTEM_ID) ||
                 !std::strcmp(name, SVC_LOCALE_INFO)))
        shown = word_text(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(found)));
    trace(call("lookup", quoted(name), flags) + " = " + shown);
    return found;
}

int Host::find_command(const char* name)
{
    // 0 stands for a command that was not found; a null name gives it without asking the engine.
    int code = name ? engine_.find_command(name) : 0;
    trace(call("find_command", quoted(name)) + " = " + std::to_string(code));
    // A library wrapper of a command this host lacks fails here only by its
    // status; the author needs the name and what the host does offer.
    if (!code && name && unknown_names_.insert(name).second)
        std::fprintf(stderr,
                     "modhost: the module looked up the command %s, which modhost does not "
                     "offer: find_command gave 0 and running it fails with status %d. modhost "
                     "offers %s\n",
                     quoted(name).c_str(), STATUS_UNKNOWN_COMMAND, Engine::command_list().c_str());
    return code;
}

void Host::line_follows() const
{
    if (progress_)
        progress_->text_follows();
}

void Host::command_done() const
{
    if (progress_)
        progress_->begin(between_, 0, Progress::Unit::Elements);
}

int Host::run_command(const contract::Command& c)
{
    // A refused command changes no mesh and gets no entry among the outcomes; only the counter and
    // the trace show it.
    if (closed_) {
        ++refused_after_close_;
        trace(call("run_command", quoted(c.name.c_str())) +
              " = refused: the activation has returned");
        return STATUS_FAILED;
    }
    // Status and reason start out as those of an unreadable command and are replaced if the engine
    // runs. A count of -1 reads "an argument count of -1", and a count of 3 with no list adds
    // "without an argument list". Any other case blames an argument.
    int status = STATUS_BAD_ARGUMENTS;
    std::string why = c.argc < 0 || (c.argc > 0 && !c.argv)
                          ? "an argument count of " + std::to_string(c.argc) +
                                (c.argc > 0 ? " without an argument list" : "")
                          : "an argument the host cannot read";
    OutcomeRecorder outcome(engine_, c.name, false);
    if (c.readable) {
        status = engine_.run_command(c.code, c.elements, c.opsel, c.result);
        why = engine_.last_error();
    }
    // Unreadable commands are recorded as well, with equal counts before and after.
    keep(outcomes_, outcome.finish(status, c.result, why), &commands_dropped_);
    trace(call("run_command", c.name, c.shown, "opsel " + std::to_string(c.opsel)) + " = " +
          std::to_string(status));
    command_done();
    if (status != STATUS_OK) {
        line_follows();
        std::fprintf(stderr, "modhost: command %s failed: %s\n", c.name.c_str(),
                     why.empty() ? "(no message)" : why.c_str());
    }
    return status;
}

MeshEditIface* Host::begin_edit(int a, int b, int opsel)
{
    if (closed_) {
        ++refused_after_close_;
        trace(call("begin_edit", a, b, opsel) + " = null: the activation has returned");
        return nullptr;
    }
    MeshEditIface* inner = engine_.begin_edit(a, b, opsel);
    if (!inner) {
        trace(call("begin_edit", a, b, opsel) + " = null");
        return nullptr;
    }
    // The forwarding slots need the engine's record, while the module gets the Host's copy. There
    // is one copy per Host, so each session is handed out at the same address.
    session_inner_ = inner;
    session_ = *inner; // keeps the host's reserved words
    // The state word and slots are replaced after the copy, which would otherwise overwrite them
    // with the engine's.
    session_.state = this;
    Slots::install_session_slots(session_);
    trace(call("begin_edit", a, b, opsel) + " = session");
    return &session_;
}

int Host::run_command_line(const char* line)
{
    if (closed_) {
        ++refused_after_close_;
        trace(call("run_command_line", quoted(line)) + " = refused: the activation has returned");
        return STATUS_FAILED;
    }
    std::string error;
    // A string_view must not be built from null, so a null line becomes an empty text here and is
    // refused below without reaching the engine.
    std::string_view text = line ? line : "";
    // The name is what stands before the first space: "DELETE 1" is recorded as "DELETE". With no
    // space the whole line is taken.
    OutcomeRecorder outcome(engine_, std::string(text.substr(0, text.find(' '))), true);
    int status = line ? engine_.run_command_line(line, &error) : STATUS_BAD_ARGUMENTS;
    if (!line)
        error = "no readable command line";
    // A command line has no result value to pass, so its count of changed elements stays -1.
    keep(outcomes_, outcome.finish(status, nullptr, error), &commands_dropped_);
    trace(call("run_command_line", quoted(line)) + " = " + std::to_string(status));
    command_done();
    if (status != STATUS_OK) {
        line_follows();
        std::fprintf(stderr, "modhost: command line %s failed: %s\n", quoted(line).c_str(),
                     error.empty() ? "(no message)" : error.c_str());
    }
    return status;
}

} // namespace modhost
