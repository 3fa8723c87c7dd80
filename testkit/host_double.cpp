/*
 * Plays a modeler for a plug-in under test, answering lookups, commands, edit sessions and
 * services with what the test set beforehand, and writes the calls down as text in order. Calls
 * come in through the contract guard, which forwards them to the functions of Slots; these find
 * the test's settings through the `live` pointer. The setters return the double so that they
 * chain. Three of them change the style of the answers: scan_elements gives sessions elements with
 * flags, real_results makes commands write results and reject unknown codes, and vary_answers
 * mixes in seeded random values and refusals.
 */
#include "host_double.h"

#include "contract/call_text.h"
#include "contract/guard.h"
#include "contract/session_slots.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace testkit {

namespace {

using modhost::contract::call;
using modhost::contract::quoted;

// Set by the constructor and cleared by the destructor. The slots dereference it without a check,
// so none may be called before a double exists or after the live one is gone.
HostDouble* live = nullptr;

// The scan and count slots' `which`: 0 or 1 every element, 2 the hidden ones,
// 3 the selected ones (never hidden), 4 the visible ones.
bool matches(ModValue which, int flags)
{
    // Flags of 3, selected and hidden at once, match 2 but neither 3 nor 4. A `which` not listed
    // in the switch matches every element.
    bool hidden = flags & HostDouble::element_hidden;
    switch (which) {
    case 2: return hidden;
    case 3: return !hidden && (flags & HostDouble::element_selected);
    case 4: return !hidden;
    default: return true;
    }
}

// "LOAD" or "SAVE" for a name that is one of them in any case, else empty.
std::string file_command(const std::string& name)
{
    // Only the letters a to z change, by plain arithmetic, so the locale plays no part and other
    // bytes pass through as they are.
    std::string upper = name;
    for (char& ch : upper)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return upper == "LOAD" || upper == "SAVE" ? upper : std::string();
}

} // namespace

std::string describe(const DynValue& v) { return modhost::contract::describe_value(v); }

std::string describe(int argc, const DynValue* argv)
{
    // A null argv gives "[]" whatever argc says, and so does an argc of 0 or less.
    std::string out = "[";
    for (int i = 0; i < argc && argv; ++i)
        out += (i ? ", " : "") + describe(argv[i]);
    return out + "]";
}

// What the double answers, behind the guard that checks every call first: the
// backend of the command interface, the session and service slots, each
// reaching the live double.
struct HostDouble::Slots final : modhost::contract::Backend {
    static HostDouble& host() { return *live; }

    void* lookup(const char* name, int flags) override
    {
        // The call is recorded before anything is decided, so a withheld or unknown service still
        // shows up in the calls.
        HostDouble& h = host();
        h.record(call("lookup", quoted(name), flags));
        // A std::string cannot be built from a null pointer, so a null name is replaced before the
        // comparisons.
        std::string service = name ? name : "";
        if (h.withheld_.count(service))
            return nullptr;
        // Some services answer with a number carried in the pointer itself, not with an address.
        // The step through uintptr_t widens the 32 bits without sign extension, and a word of 0
        // arrives as null.
        auto word = [](std::uint32_t w) {
            return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
        };
        if (h.vary_) {
            // Any version and build, never 0 ("not offered"); other systems
            // and languages.
            static constexpr std::uint32_t locales[] = {1033, 1031, 1036, 1041, 2052};
            // The remainder is at most 0xFFFFFE, and setting the lowest bit makes it odd: 0
            // becomes 1, 6 becomes 7. These three words are drawn afresh on every lookup, whatever
            // its name, so two lookups of one service may differ, and each lookup moves the random
            // sequence on.
            h.product_info_ = static_cast<std::uint32_t>(h.random_() % 0xFFFFFF) | 1;
            h.system_id_ = static_cast<std::uint32_t>(h.random_());
            h.locale_info_ = locales[h.random_() % 5];
        }
        if (service == SVC_PRODUCT_INFO)
            return word(h.product_info_);
        if (service == SVC_SYSTEM_ID)
            return word(h.system_id_);
        if (service == SVC_LOCALE_INFO)
            return word(h.locale_info_);
        // The tables are constexpr and lookup returns a plain void*, hence the cast. Nobody may
        // write through the result.
        if (service == SVC_DYNAMIC_MONITOR)
            return const_cast<MonitorFuncs*>(&monitor_funcs);
        if (service == SVC_STATE_QUERY)
            return const_cast<StateQueryIface*>(&state_query);
        if (service == SVC_SURFACE_FUNCS || service == SVC_FONT_LIST || service == SVC_DISPLAY_INFO)
            return &h.sentinel_; // offered, never called
        // This service is a bare function, not a table of them, and a function pointer needs
        // reinterpret_cast to become a void*.
        if (service == SVC_FILE_REQUEST)
            return reinterpret_cast<void*>(&file_request);
        if (service == SVC_INFO_MESSAGES)
            return const_cast<MessageFuncs*>(&messages);
        if (service == SVC_DIRECTORY_INFO)
            return reinterpret_cast<void*>(&dir_info);
        return nullptr;
    }

    // ---- Command interface -------------------------------------------------
    int find_command(const char* name) override
    {
        HostDouble& h = host();
        h.record(call("find_command", name ? quoted(name) : std::string("<unreadable>")));
        // 0 is the code for a command the host does not know.
        if (h.unknown_commands_ || !name)
            return 0;
        // The first request for a name assigns the next free number and later ones repeat it. A
        // code set through command_code is already in the map and is given as it stands.
        auto it = h.codes_.find(name);
        if (it == h.codes_.end())
            it = h.codes_.emplace(name, h.next_code_++).first;
        return it->second;
    }

    int run_command(const modhost::contract::Command& c) override
    {
        HostDouble& h = host();
        // A code that no name has comes back as "#" and its number, which the check for real
        // results below relies on.
        std::string name = h.command_name(c.code);
        h.last_arguments_ = c.elements;
        h.record("run_command(" + name + ", " + c.shown + ", opsel " + std::to_string(c.opsel) +
                 ")");
        h.result_addresses_.insert(c.result);
        // The status is settled in steps, later ones replacing earlier ones: the general status,
        // the one set for this name, the rejection of an unknown code or a random failure, and
        // last the answer of the test's file action.
        int status = h.status_;
        auto it = h.status_for_.find(name);
        if (it != h.status_for_.end())
            status = it->second;
        if (h.real_results_ && (c.code == 0 || name.front() == '#'))
            status = 1; // a code the host never gave
        else if (h.chance(6))
            status = 3;
        // The file action runs only for LOAD or SAVE with readable arguments whose first element
        // is a string that is not null. Further arguments are not looked at.
        if (std::string command = file_command(name);
            !command.empty() && h.file_commands_ && c.readable && !c.elements.empty() &&
            c.elements[0].type == DVT_STRING && c.elements[0].text)
            // The guard read the text to its NUL, which it found within this.
            status = h.file_commands_(
                command, std::string(c.elements[0].text, strnlen(c.elements[0].text, 1 << 16)));
        // A value set by the test is written whatever the status, so a failing command can carry a
        // result too.
        if (c.result && h.write_result_)
            *c.result = h.result_value_;
        else if (c.result && h.real_results_) {
            // With real results a success writes an integer, 1 unless the answers vary, and a
            // failure writes DVT_NONE. With neither setting the caller's value is left untouched.
            DynValue r{};
            r.type = status == 0 ? DVT_INTEGER : DVT_NONE;
            if (status == 0) {
                static constexpr std::int32_t counts[] = {0, 1, 2, 7, 1000, INT_MAX};
                r.int_value = h.vary_ ? counts[h.random_() % 6] : 1;
            }
            *c.result = r;
        }
        return status;
    }

    MeshEditIface* begin_edit(int a, int b, int opsel) override
    {
        HostDouble& h = host();
        h.record(call("begin_edit", a, b, opsel));
        // The random refusal, one in four, occurs only after vary_answers. Every session granted
        // shares the one record session_.
        if (h.refuse_sessions_ || h.chance(4))
            return nullptr;
        return &h.session_;
    }

    int run_command_line(const char* line) override
    {
        HostDouble& h = host();
        h.record(call("command_line", line ? quoted(line) : std::string("<unreadable>")));
        // An unreadable line fails by itself only with real results on; otherwise it gets the
        // usual answer at the end.
        if (!line && h.real_results_)
            return 1;
        if (h.file_commands_ && line) {
            const std::string text = line;
            // The line is split at its first space, so later spaces belong to the file name: load
            // "my part.obj" gives LOAD and my part.obj. Without a space the file name is empty and
            // the line gets the usual answer.
            const std::size_t space = text.find(' ');
            std::string command = file_command(text.substr(0, space));
            std::string file = space == std::string::npos ? std::string() : text.substr(space + 1);
            // Asking for two characters keeps a lone quote from counting as both the opening and
            // the closing one.
            if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
                file = file.substr(1, file.size() - 2);
            if (!command.empty() && !file.empty())
                return h.file_commands_(command, file);
        }
        return h.chance(6) ? 3 : h.status_;
    }

    // ---- Session -----------------------------------------------------------
    // How many elements of a session match `which`.
    static ModValue count(const HostDouble& h, bool polygons, ModValue which)
    {
        // Each match adds 1. Flags 0, 1 and 2 give 3 for a `which` of 0, 1 for 2 (hidden), 1 for 3
        // (selected) and 2 for 4 (visible).
        ModValue n = 0;
        for (int f : polygons ? h.polygon_flags_ : h.point_flags_)
            n += matches(which, f);
        return n;
    }

    static ModValue scan(const char* slot, bool polygons, ModValue fn, ModValue user,
                         ModValue which)
    {
        HostDouble& h = host();
        h.record(call(slot, fn, user, which));
        // Without scan_elements there are no elements to walk: the callback is not called and the
        // fixed answer is returned.
        if (!h.scans_)
            return h.session_result_;
        if (fn == 0)
            return -1;
        // The callback arrives as an integer argument, so it is turned back into a function
        // pointer, after the test for 0 above.
        auto callback = reinterpret_cast<MeshScanFn>(fn);
        // A reference, not a copy: when the callback selects an element further on, the scan sees
        // the new flags once it gets there.
        const std::vector<int>& flags = polygons ? h.polygon_flags_ : h.point_flags_;
        // The callback may change selections and even close the session; the
        // scan stops then.
        for (std::size_t i = 0; h.session_open() && i < flags.size(); ++i)
            if (matches(which, flags[i]))
                if (ModValue r = callback(user, static_cast<ModValue>(i), flags[i]))
                    return r;
        // Reached when the elements ran out or the session closed. A non-zero answer from the
        // callback has already ended the scan and become its result.
        return 0;
    }

    static ModValue select(const char* slot, bool polygons, ModValue index, ModValue on)
    {
        HostDouble& h = host();
        h.record(call(slot, index, on));
        if (!h.scans_)
            return h.session_result_;
        std::vector<int>& flags = polygons ? h.polygon_flags_ : h.point_flags_;
        // The sign is tested before the cast, which would turn -1 into a huge index. A hidden
        // element is refused like one that does not exist, so selecting never yields flags of 3.
        if (index < 0 || static_cast<std::size_t>(index) >= flags.size() ||
            (flags[static_cast<std::size_t>(index)] & element_hidden))
            return -1;
        int& f = flags[static_cast<std::size_t>(index)];
        // Only the selected bit changes, and any non-zero `on` sets it.
        f = on ? (f | element_selected) : (f & ~element_selected);
        return 0;
    }

    static ModValue done(void*, int outcome, int value)
    {
        // Nothing is closed here; whether a session is open is asked of the guard, through
        // session_open().
        host().record(call("done", outcome, value));
        return 0;
    }

    static ModValue polygon_count(void*, ModValue a, ModValue b)
    {
        HostDouble& h = host();
        h.record(call("polygon_count", a, b));
        // Answers queued by polygon_counts go first, one for each call. With 5 and 7 queued, the
        // third call counts the elements, or gives 0 when there are none to scan.
        if (h.polygon_counts_.empty())
            return h.scans_ ? count(h, true, a) : 0;
        ModValue n = h.polygon_counts_.front();
        h.polygon_counts_.pop_front();
        return n;
    }

    static ModValue point_count(void*, ModValue a, ModValue b)
    {
        HostDouble& h = host();
        h.record(call("point_count", a, b));
        // Without elements this falls back on session_result_, where polygon_count gives 0.
        return h.scans_ ? count(h, false, a) : h.session_result_;
    }
    static ModValue point_scan(void*, ModValue a, ModValue b, ModValue c)
    {
        return scan("point_scan", false, a, b, c);
    }
    static ModValue polygon_scan(void*, ModValue a, ModValue b, ModValue c)
    {
        return scan("polygon_scan", true, a, b, c);
    }
    static ModValue point_select(void*, ModValue a, ModValue b)
    {
        return select("point_select", false, a, b);
    }
    static ModValue polygon_select(void*, ModValue a, ModValue b)
    {
        return select("polygon_select", true, a, b);
    }

    // Every other slot: recorded, answering session_result.
    template <typename S, typename Function = typename S::Function> struct Operation;
    // Takes the slot's function type apart to recover its argument types, so one template yields a
    // recorder with each slot's exact signature. The general template has no body, so a slot of
    // another shape fails to compile.
    template <typename S, typename... Args> struct Operation<S, ModValue (*)(void*, Args...)> {
        static ModValue slot(void*, Args... args)
        {
            HostDouble& h = host();
            h.record(call(S::name, args...));
            return h.session_result_;
        }
    };

    // ---- State query -------------------------------------------------------
    static int layer_count()
    {
        HostDouble& h = host();
        h.record("layer_count()");
        // Gives 1 to 32 layers, drawn anew on each call.
        if (h.vary_)
            h.layer_count_ = 1 + static_cast<int>(h.random_() % 32);
        return h.layer_count_;
    }
    static int layer_mask(int selector)
    {
        HostDouble& h = host();
        h.record(call("layer_mask", selector));
        // The second mask is cut down by the first, so its layers are among those of mask_5_: 13
        // and a draw of 6 leave 4. Both are redrawn on every call, so answers to separate calls
        // need not fit together.
        if (h.vary_) {
            h.mask_5_ = static_cast<int>(h.random_());
            h.mask_1_ = h.mask_5_ & static_cast<int>(h.random_());
        }
        return selector == 1 ? h.mask_1_ : selector == 5 ? h.mask_5_ : 0;
    }
    static ModValue query_4(ModValue a, ModValue b)
    {
        host().record(call("query_4", a, b));
        return host().q4_;
    }
    static ModValue query_5(ModValue a, ModValue b)
    {
        host().record(call("query_5", a, b));
        return host().q5_;
    }
    static ModValue query_6()
    {
        host().record("query_6()");
        return host().q6_;
    }
    static int mode(int which)
    {
        HostDouble& h = host();
        h.record(call("mode", which));
        if (h.vary_)
            h.mode_answer_ = static_cast<int>(h.random_() % 2);
        return h.mode_answer_;
    }

    // ---- Monitor, messages, file request, directory -------------------------
    static MonitorInstance* monitor_create(ModValue a, ModValue b)
    {
        HostDouble& h = host();
        h.record(call("monitor_create", a, b));
        // The setting is tested first, so with it on no random number is used up.
        return h.refuse_monitor_ || h.chance(4) ? nullptr : &h.monitor_;
    }
    static void monitor_destroy(MonitorInstance*) { host().record("monitor_destroy()"); }
    static void monitor_start(void*, ModValue total)
    {
        host().record(call("monitor_start", total));
    }
    static int monitor_step(void*, ModValue increment)
    {
        host().record(call("monitor_step", increment));
        return host().chance(3) ? 1 : host().monitor_step_result_; // 1: the user asks to stop
    }
    static void monitor_finish(void*) { host().record("monitor_finish()"); }
    // A message's value as text: null stays null (left out of the message), a
    // value that cannot be an address or whose text does not read is named.
    static std::optional<std::string> message_part(const HostDouble& h, ModValue value)
    {
        // Null is kept apart from an unreadable value, so that a message with one part is not
        // shown as having a broken second one.
        if (value == 0)
            return std::nullopt;
        // The first 64 KiB are never mapped, on Linux as on Windows: a small
        // number is a module's mistake, not a text.
        if (value < 0 || value >= 0x10000) {
            // The guard's memory reader fetches the text up to a bound and can report failure,
            // where a direct dereference might crash. Negative values are tried too, since an
            // address with its top bit set looks negative as a signed number.
            auto read = h.guard_->memory().text(reinterpret_cast<const void*>(value),
                                                modhost::contract::text_bound);
            if (read)
                return read.text;
        }
        // Both an implausible value and a failed read end here: 5 becomes "<not a text: 5>".
        return "<not a text: " + std::to_string(value) + ">";
    }
    static void message(int kind, ModValue a, ModValue b)
    {
        HostDouble& h = host();
        h.record(call(("message_" + std::to_string(kind)).c_str(), a, b));
        // Both optionals stay alive until message_text has used the pointers into them.
        auto first = message_part(h, a), second = message_part(h, b);
        h.messages_.push_back(
            {kind, modhost::contract::message_text(first ? first->c_str() : nullptr,
                                                   second ? second->c_str() : nullptr)});
    }
    // The three slots take no kind argument, so each has its own function to supply it.
    static void message_1(ModValue a, ModValue b) { message(1, a, b); }
    static void message_2(ModValue a, ModValue b) { message(2, a, b); }
    static void message_3(ModValue a, ModValue b) { message(3, a, b); }
    static int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
    {
        HostDouble& h = host();
        // Recorded before anything is written, so the call shows what the plug-in had in the
        // buffer.
        h.record(call("file_request", a, quoted(buffer), c, d, length));
        // An action set by the test decides alone. Otherwise varied answers choose a file about
        // half the time, and the rest return 0 with the buffer untouched.
        if (h.file_request_action_)
            return h.file_request_action_(buffer, length);
        if (h.vary_ && buffer && length > 0 && h.chance(2)) {
            // A chosen file, cut to the buffer as a modeler does.
            const char name[] = "/models/chosen file.obj";
            // The length is known to be positive here, so subtracting 1 for the closing NUL cannot
            // wrap. A buffer of 10 receives the 9 characters "/models/c" and the NUL.
            std::size_t n = std::min(sizeof name - 1, static_cast<std::size_t>(length) - 1);
            std::memcpy(buffer, name, n);
            buffer[n] = '\0';
            return 1;
        }
        return 0;
    }
    static ModValue dir_info(ModValue which)
    {
        host().record(call("dir_info", which));
        return host().dir_info_result_;
    }

    // Filled by position, so the order must follow the declaration of StateQueryIface. The third
    // slot is left null.
    static constexpr StateQueryIface state_query = {layer_count, layer_mask, nullptr, query_4,
                                                    query_5,     query_6,    mode};
    static constexpr MonitorFuncs monitor_funcs = {monitor_create, monitor_destroy};
    static constexpr MessageFuncs messages = {message_1, message_2, message_3};
};

HostDouble::HostDouble()
    : slots_(std::make_unique<Slots>()),
      guard_(std::make_unique<modhost::contract::Guard>(*slots_, &sentinel_))
{
    // This only warns: the new double takes over, and calls made through the older one's
    // interfaces are then answered and recorded by the new one.
    if (live && live != this)
        std::fprintf(stderr, "host_double: a second double replaces the live one\n");
    live = this;

    // The session the guard forwards to: every slot recorded, those that play
    // a modeler answering as it would.
    session_.state = &sentinel_;
    // Visits the slots by type: S::member names the field to fill, and Operation<S> supplies a
    // function that fits it.
    modhost::contract::for_each_session_slot([this](auto slot) {
        using S = decltype(slot);
        session_.*S::member = &Slots::Operation<S>::slot;
    });
    // These must follow the loop, which would otherwise replace them with plain recorders.
    session_.done = Slots::done;
    session_.point_count = Slots::point_count;
    session_.polygon_count = Slots::polygon_count;
    session_.point_scan = Slots::point_scan;
    session_.polygon_scan = Slots::polygon_scan;
    session_.point_select = Slots::point_select;
    session_.polygon_select = Slots::polygon_select;

    monitor_.data = &sentinel_;
    monitor_.start = Slots::monitor_start;
    monitor_.step = Slots::monitor_step;
    monitor_.finish = Slots::monitor_finish;
}

HostDouble::~HostDouble()
{
    // If a later double has taken over, the pointer is no longer this one's to clear.
    if (live == this)
        live = nullptr;
}

HostDouble& HostDouble::withhold(const std::string& service)
{
    withheld_.insert(service);
    return *this;
}
HostDouble& HostDouble::product_info(std::uint32_t word)
{
    product_info_ = word;
    return *this;
}
HostDouble& HostDouble::system_id(std::uint32_t word)
{
    system_id_ = word;
    return *this;
}
HostDouble& HostDouble::locale_info(std::uint32_t word)
{
    locale_info_ = word;
    return *this;
}
HostDouble& HostDouble::mode_answer(int answer)
{
    mode_answer_ = answer;
    return *this;
}
HostDouble& HostDouble::command_code(const std::string& name, int code)
{
    // command_name turns a code back into the first name that has it, so a code given here should
    // differ from those of other commands, including the ones find_command hands out.
    codes_[name] = code;
    return *this;
}
HostDouble& HostDouble::unknown_commands()
{
    unknown_commands_ = true;
    return *this;
}
HostDouble& HostDouble::command_status(int status)
{
    status_ = status;
    return *this;
}
HostDouble& HostDouble::command_status(const std::string& name, int status)
{
    // Looked up by the exact name the plug-in asked for, and preferred to the general status.
    // run_command uses it, while run_command_line does not.
    status_for_[name] = status;
    return *this;
}
HostDouble& HostDouble::command_result(const DynValue& value)
{
    // A flag of its own marks the value as set, so that any value can be given, one of type
    // DVT_NONE included.
    write_result_ = true;
    result_value_ = value;
    return *this;
}
HostDouble& HostDouble::refuse_sessions()
{
    refuse_sessions_ = true;
    return *this;
}
HostDouble& HostDouble::polygon_counts(std::vector<ModValue> answers)
{
    // Replaces whatever was left of an earlier queue.
    polygon_counts_.assign(answers.begin(), answers.end());
    return *this;
}
HostDouble& HostDouble::session_result(ModValue value)
{
    session_result_ = value;
    return *this;
}
HostDouble& HostDouble::layers(int count, int mask_1, int mask_5)
{
    layer_count_ = count;
    mask_1_ = mask_1;
    mask_5_ = mask_5;
    return *this;
}
HostDouble& HostDouble::query_results(ModValue q4, ModValue q5, ModValue q6)
{
    q4_ = q4;
    q5_ = q5;
    q6_ = q6;
    return *this;
}
HostDouble& HostDouble::refuse_monitor()
{
    refuse_monitor_ = true;
    return *this;
}
HostDouble& HostDouble::monitor_step_result(int value)
{
    monitor_step_result_ = value;
    return *this;
}
HostDouble& HostDouble::file_commands(FileCommandFn action)
{
    file_commands_ = std::move(action);
    return *this;
}
HostDouble& HostDouble::dir_info_result(ModValue value)
{
    dir_info_result_ = value;
    return *this;
}
HostDouble& HostDouble::file_request_action(std::function<int(char*, int)> action)
{
    file_request_action_ = std::move(action);
    return *this;
}

HostDouble& HostDouble::on_call(std::function<void(const std::string&)> hook)
{
    on_call_ = std::move(hook);
    return *this;
}

HostDouble& HostDouble::scan_elements(int points, int polygons)
{
    // From here on sessions count, scan and select by these flags, where they answered with fixed
    // values before.
    scans_ = true;
    // Some selected, some hidden, the rest plain; a hidden one is never selected.
    auto flags = [](int n) {
        // A negative count is treated as 0, since the cast would make it enormous.
        std::vector<int> out(static_cast<std::size_t>(n > 0 ? n : 0));
        // The pattern repeats every three elements: a count of 5 gives plain, selected, hidden,
        // plain, selected.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = i % 3 == 1 ? element_selected : i % 3 == 2 ? element_hidden : 0;
        return out;
    };
    point_flags_ = flags(points);
    polygon_flags_ = flags(polygons);
    return *this;
}

HostDouble& HostDouble::real_results()
{
    real_results_ = true;
    return *this;
}

HostDouble& HostDouble::vary_answers(std::uint64_t seed)
{
    vary_ = true;
    // The same seed and the same sequence of calls give the same answers, so a failing run can be
    // repeated.
    random_.seed(seed);
    // Needs scan_elements to have been called before; called afterwards, that would put its fixed
    // pattern back. Points and polygons draw their sizes separately.
    if (scans_) {
        // From none to many elements, flags at random.
        static constexpr std::size_t sizes[] = {0, 1, 3, 17, 200};
        for (std::vector<int>* flags : {&point_flags_, &polygon_flags_}) {
            flags->assign(sizes[random_() % 5], 0);
            // One element in three is hidden. The rest draw 0 or 1, plain or selected, so none is
            // both selected and hidden.
            for (int& f : *flags)
                f = static_cast<int>(random_() % 3) == 0 ? element_hidden
                                                         : static_cast<int>(random_() % 2);
        }
    }
    return *this;
}

HostDouble& HostDouble::memory_reader(MemoryReader reader)
{
    guard_->set_memory(modhost::contract::MemoryReader(std::move(reader)));
    return *this;
}

HostDouble& HostDouble::value_texts()
{
    guard_->set_value_texts(true);
    return *this;
}

// What the plug-in receives is the guard's, not the slots', so its calls are checked before the
// double answers.
HostLookupFn HostDouble::lookup() const { return guard_->lookup(); }
ModCommandIface* HostDouble::iface() { return guard_->iface(); }
EditBeginFn HostDouble::edit_opener() const { return guard_->edit_opener(); }
MeshEditIface* HostDouble::last_session() { return guard_->session_record(); }

const std::string& HostDouble::fault() const { return guard_->fault_text(); }

std::string HostDouble::written_record() const
{
    auto written = guard_->written_record();
    return written ? written->text() : std::string();
}

ContractFault HostDouble::activation_fault(int result) const
{
    auto verdict = guard_->verdict(result);
    return verdict ? ContractFault{verdict->id(), verdict->text()} : ContractFault{};
}

int HostDouble::work_sent() const { return guard_->work_sent(); }
bool HostDouble::session_open() const { return guard_->session_open(); }
int HostDouble::commands_run_while_session_open() const { return guard_->commands_in_session(); }

bool HostDouble::chance(int one_in)
{
    // Without vary_answers the result is false and no random number is drawn. chance(4) is true
    // about once in four; one_in must not be 0, as it is the divisor.
    return vary_ && random_() % static_cast<std::uint64_t>(one_in) == 0;
}

void HostDouble::record(std::string c)
{
    calls_.push_back(std::move(c));
    if (on_call_) {
        // A nested record() may grow calls_ and move its strings, so the hook gets a copy, not a
        // reference into the list.
        std::string recorded = calls_.back(); // the hook may record calls of its own
        on_call_(recorded);
    }
}

std::string HostDouble::command_name(int code) const
{
    // Searches by value, as the map is keyed by name. Code 0 never matches a name, even one
    // registered with 0, and comes out as "#0".
    for (const auto& [name, c] : codes_)
        if (c == code && code != 0)
            return name;
    return "#" + std::to_string(code);
}

} // namespace testkit
