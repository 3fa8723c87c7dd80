/*
 * Plays the host side of a C plug-in interface, so that a test can drive a module and see what it
 * asked for. The constructor fills records of function pointers with the static functions of Slots
 * and makes the object the live one, through which the slots find their state. A module starts
 * from the lookup function, obtains services and an edit session from there, and each of those
 * calls is checked, recorded as text and answered from fields that the chained setters prepared.
 * Broken contract rules do not stop a call: the first is kept as a fault text for the test to
 * read. Setters belong before the module's calls, and the double must outlive them.
 */
#include "host_double.h"

#include <contract/contract_faults.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace testkit {

namespace {

using modhost::contract::Fault;

// The slots are plain C functions, some without any context argument, so they reach their double
// through this pointer. The constructor sets it and the destructor clears it; only one double is
// served at a time.
HostDouble* live = nullptr;

// How far a text the module hands over is read before it counts as unterminated.
constexpr std::size_t text_bound = 4096;

// The type decides which field of a value may be read, so run_command asks this before it touches
// a text pointer.
bool legal_type(std::int32_t type)
{
    return type == DVT_NONE || type == DVT_STRING || type == DVT_INTEGER || type == DVT_FLOAT ||
           type == DVT_FVECTOR;
}

std::string describe_fault(Fault fault, std::string_view where, std::string_view detail = {})
{
    return modhost::contract::describe(fault, where, detail);
}

// The scan and count slots' `which`: 0 or 1 every element, 2 the hidden ones,
// 3 the selected ones (never hidden), 4 the visible ones.
bool matches(ModValue which, int flags)
{
    bool hidden = flags & HostDouble::element_hidden;
    // An element that is both hidden and selected matches 2 but neither 3 nor 4. Values outside 2
    // to 4, negative ones included, match everything.
    switch (which) {
    case 2: return hidden;
    case 3: return !hidden && (flags & HostDouble::element_selected);
    case 4: return !hidden;
    default: return true;
    }
}

// Null prints without quotation marks, so a record tells a null pointer from a text that reads
// null. The text must end in a NUL, as it is read without a bound.
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

std::string number(double value)
{
    // The C library may print NaN with a sign or in another case, so one spelling is fixed here to
    // keep records comparable as text.
    if (std::isnan(value))
        return "NaN";
    char buffer[64];
    // %g keeps six significant digits, so 0.1 prints as 0.1 and 1234567 as 1.23457e+06; values
    // that differ only beyond that look alike in a record.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Builds the text form of a call for the record. The separator is empty before the first value and
// a comma after it, so call("done", 1, 0) gives done(1, 0).
template <typename... Values> std::string call(const char* slot, Values... values)
{
    std::ostringstream out;
    out << slot << "(";
    const char* sep = "";
    ((out << sep << values, sep = ", "), ...);
    out << ")";
    return out.str();
}

} // namespace

// A letter for the type comes first, then the value: integer 7 gives I7, a vector V<1 2 3>. Text
// is read straight from its pointer, so a value whose text may be wild has to go through
// HostDouble::text instead, as run_command does.
std::string describe(const DynValue& v)
{
    switch (v.type) {
    case DVT_NONE: return "N";
    case DVT_STRING: return "S" + quoted(v.text) + (v.text_aux ? "+aux" : "");
    case DVT_INTEGER: return "I" + std::to_string(v.int_value);
    case DVT_FLOAT: return "F" + number(v.float_value);
    case DVT_FVECTOR:
        return "V<" + number(v.vector[0]) + " " + number(v.vector[1]) + " " + number(v.vector[2]) +
               ">";
    // No other field is read here, since an unknown type says nothing about which one holds a
    // value.
    default: return "?" + std::to_string(v.type);
    }
}

std::string describe(int argc, const DynValue* argv)
{
    std::string out = "[";
    // The array pointer is tested in the loop condition, so a null array gives [] whatever the
    // count says.
    for (int i = 0; i < argc && argv; ++i)
        out += (i ? ", " : "") + describe(argv[i]);
    return out + "]";
}

// The C entry points the module calls; each reaches the live double.
struct HostDouble::Slots {
    // Needs a live double: a module must not call a slot before one is constructed or after it is
    // gone.
    static HostDouble& host() { return *live; }

    // Answers a service name with a pointer that is, depending on the service, a table of
    // functions, a single function or a number carried in the pointer itself. The call is recorded
    // before the withheld check, so a refused service still shows in the record.
    static void* lookup(const char* name, int flags)
    {
        HostDouble& h = host();
        h.record(call("lookup", quoted(name), flags));
        // A std::string cannot be built from a null pointer, so a null name is turned into an
        // empty one first.
        std::string service = name ? name : "";
        if (h.withheld_.count(service))
            return nullptr;
        // Widening to uintptr_t first gives the integer the size of a pointer, so the 32-bit word
        // arrives in the pointer value unchanged. A word of 0 becomes a null pointer, which reads
        // the same as a missing service.
        auto word = [](std::uint32_t w) {
            return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
        };
        // All three words are drawn anew at each lookup that is not withheld, whichever service is
        // asked for. The number of draws is thus the same for every name, which keeps a seeded run
        // repeatable.
        if (h.vary_) {
            // Any version and build, never 0 ("not offered"); other systems
            // and languages.
            static constexpr std::uint32_t locales[] = {1033, 1031, 1036, 1041, 2052};
            // The remainder is at most 0xFFFFFE and the OR sets the lowest bit, so the results run
            // from 1 to 0xFFFFFF and are odd: a draw of 0 becomes 1.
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
        if (service == SVC_DYNAMIC_MONITOR)
            return const_cast<MonitorFuncs*>(&monitor_funcs);
        if (service == SVC_STATE_QUERY)
            return const_cast<StateQueryIface*>(&state_query);
        if (service == SVC_SURFACE_FUNCS || service == SVC_FONT_LIST || service == SVC_DISPLAY_INFO)
            return &h.sentinel_; // offered, never called
        if (service == SVC_FILE_REQUEST)
            return reinterpret_cast<void*>(&file_request);
        if (service == SVC_INFO_MESSAGES)
            return const_cast<MessageFuncs*>(&messages);
        if (service == SVC_DIRECTORY_INFO)
            return reinterpret_cast<void*>(&dir_info);
        // An unknown name gets the same null as a withheld one, so the module cannot tell them
        // apart.
        return nullptr;
    }

    // ---- Command interface -------------------------------------------------
    static int find_command(void* data, const char* name)
    {
        HostDouble& h = host();
        h.check_data(data, "find_command");
        // The name is copied with the bounded reader; null or unreadable text leaves a fault and
        // an empty optional, and the call goes on to be recorded.
        std::optional<std::string> text = h.text(name, "find_command name");
        h.record(call("find_command", text ? quoted(text->c_str()) : std::string("<unreadable>")));
        // Looking up a name counts as command activity in an open session, just as running a
        // command does.
        if (h.session_open_)
            ++h.commands_in_session_;
        // Code 0 means that the command is not known; command_name relies on this and never maps 0
        // back to a name.
        if (h.unknown_commands_ || !text)
            return 0;
        // A name keeps the code it got first, so asking twice gives the same answer. Codes set
        // with command_code are found here and are not replaced; other names take the next number
        // in turn.
        auto it = h.codes_.find(*text);
        if (it == h.codes_.end())
            it = h.codes_.emplace(*text, h.next_code_++).first;
        return it->second;
    }

    // Checks the shape of the call, copies and describes the arguments, records the call, then
    // picks a status and fills in the result. Faults do not end the call early, so the record
    // shows bad calls too.
    static int run_command(void* data, int code, int argc, const DynValue* argv, int opsel,
                           DynValue* result)
    {
        HostDouble& h = host();
        h.check_data(data, "run_command");
        ++h.work_sent_;
        // An empty argument list has one legal form, count 0 with a null array; the checks below
        // cover the other mismatches between count and pointer.
        if (argc == 0 && argv != nullptr)
            h.note_fault(describe_fault(Fault::BadArgumentList, "run_command",
                                        "count 0 with a non-null array"));
        if (argc > 0 && argv == nullptr)
            h.note_fault(describe_fault(Fault::BadArgumentList, "run_command",
                                        "count " + std::to_string(argc) + " with a null array"));
        if (argc < 0)
            h.note_fault(describe_fault(Fault::BadArgumentList, "run_command",
                                        "count " + std::to_string(argc)));
        if (result == nullptr)
            h.note_fault(describe_fault(Fault::NoResultRecord, "run_command"));
        if (h.session_open_)
            ++h.commands_in_session_;
        // Codes are turned back into names so that records and per-command statuses do not depend
        // on the order in which codes were given out.
        std::string name = h.command_name(code);
        // The arguments, copied as received; a wild array or text is a fault,
        // not a crash, when the reader copies through the kernel.
        h.last_arguments_.clear();
        std::string shown = "[";
        // The sign test must precede the conversion to size_t, which would turn a count of -1 into
        // a huge size.
        if (argv && argc > 0) {
            h.last_arguments_.resize(static_cast<std::size_t>(argc));
            if (!h.read_memory_(argv, h.last_arguments_.data(),
                                sizeof(DynValue) * static_cast<std::size_t>(argc))) {
                // The vector was already resized, so without this the loop below would describe
                // blank values that the module never sent.
                h.last_arguments_.clear();
                h.note_fault(describe_fault(Fault::BadArgumentList, "run_command",
                                            "the argument array is not readable"));
                shown += "<unreadable>";
            }
        }
        for (std::size_t i = 0; i < h.last_arguments_.size(); ++i) {
            const DynValue& v = h.last_arguments_[i];
            std::string where = "run_command argument " + std::to_string(i + 1);
            shown += i ? ", " : "";
            // Checked first because describe prints an unknown type as its number alone and
            // follows no pointer.
            if (!legal_type(v.type)) {
                h.note_fault(describe_fault(Fault::UnknownValueType, where,
                                            "type " + std::to_string(v.type)));
                shown += describe(v);
            } else if (v.type == DVT_STRING) {
                // Strings go through the bounded reader rather than describe, so with a memory
                // reader installed a bad pointer becomes a fault and a marker in the record.
                std::optional<std::string> t = h.text(v.text, where + " text");
                shown += t ? "S" + quoted(t->c_str()) + (v.text_aux ? "+aux" : "")
                           : std::string("S<unreadable>");
            } else {
                shown += describe(v);
            }
        }
        // The opening bracket is already in the shown text and is closed here. An integer 7 and a
        // text a, sent to a command named move, give run_command(move, [I7, S"a"], opsel 0).
        h.record("run_command(" + name + ", " + shown + "], opsel " + std::to_string(opsel) + ")");
        // Null is kept as well; the address is noted before anything is written through it.
        h.result_addresses_.insert(result);
        // The status is settled in layers: the general one, then one set for this name, then the
        // forced values below. With real results an unknown code gives 1 and takes precedence over
        // the random 3.
        int status = h.status_;
        auto it = h.status_for_.find(name);
        if (it != h.status_for_.end())
            status = it->second;
        if (h.real_results_ && (code == 0 || name.front() == '#'))
            status = 1; // a code the host never gave
        else if (h.chance(6))
            status = 3;
        // A value set by command_result is written whatever the status is and takes precedence
        // over real results. With neither in force the caller's record stays untouched.
        if (result && h.write_result_)
            *result = h.result_value_;
        else if (result && h.real_results_) {
            DynValue r{};
            // A failed command yields a value of type none, so a caller that skips the status
            // finds no integer to use.
            r.type = status == 0 ? DVT_INTEGER : DVT_NONE;
            if (status == 0) {
                static constexpr std::int32_t counts[] = {0, 1, 2, 7, 1000, INT_MAX};
                // Varied answers range from 0 to INT_MAX, so arithmetic on a returned count meets
                // both ends of the range; otherwise the answer is a plain 1.
                r.int_value = h.vary_ ? counts[h.random_() % 6] : 1;
            }
            *result = r;
        }
        return status;
    }

    // Hands out the one session record this double owns. The call is recorded and counted as work
    // even if it is then refused.
    static MeshEditIface* begin_edit(int a, int b, int opsel)
    {
        HostDouble& h = host();
        h.record(call("begin_edit", a, b, opsel));
        ++h.work_sent_;
        // A refusal returns before the open flag changes, so a null answer needs no closing call.
        if (h.refuse_sessions_ || h.chance(4))
            return nullptr;
        // Sessions do not nest. A second opening is noted as a fault but still gets the same
        // record, and a single done then closes it.
        if (h.session_open_)
            h.note_fault(describe_fault(Fault::SecondSession, "begin_edit"));
        h.session_open_ = true;
        return &h.session_;
    }

    static int run_command_line(void* data, const char* line)
    {
        HostDouble& h = host();
        h.check_data(data, "run_command_line");
        ++h.work_sent_;
        std::optional<std::string> text = h.text(line, "run_command_line text");
        h.record(call("command_line", text ? quoted(text->c_str()) : std::string("<unreadable>")));
        if (h.session_open_)
            ++h.commands_in_session_;
        // Unreadable text fails the command only when real results are on; otherwise the fault is
        // noted and the usual status is returned.
        if (!text && h.real_results_)
            return 1;
        return h.chance(6) ? 3 : h.status_;
    }

    // ---- Session -----------------------------------------------------------
    static HostDouble& session(void* state, const char* slot)
    {
        HostDouble& h = host();
        if (state != &h.sentinel_)
            h.note_fault(describe_fault(Fault::WrongStateWord, slot));
        if (!h.session_open_)
            h.note_fault(describe_fault(Fault::SlotAfterDone, slot));
        return h;
    }

    // How many elements of a session match `which`.
    static ModValue count(const HostDouble& h, bool polygons, ModValue which)
    {
        ModValue n = 0;
        for (int f : polygons ? h.polygon_flags_ : h.point_flags_)
            n += matches(which, f);
        return n;
    }

    // Calls the module back for each matching element in index order, passing its own user word,
    // the index and the current flags. A nonzero answer from the callback ends the scan and
    // becomes its result.
    static ModValue scan(void* state, const char* slot, bool polygons, ModValue fn, ModValue user,
                         ModValue which)
    {
        HostDouble& h = session(state, slot);
        h.record(call(slot, fn, user, which));
        // Without scan_elements there are no elements to walk, so the slot gives the fixed session
        // result and never calls back.
        if (!h.scans_)
            return h.session_result_;
        // The open flag is tested here as well because session has only noted the fault; -1 tells
        // the module that nothing was scanned.
        if (fn == 0 || !h.session_open_)
            return -1;
        // The callback arrives as an integer word and has to be turned back into a function
        // pointer of the agreed signature.
        auto callback = reinterpret_cast<MeshScanFn>(fn);
        // A reference, not a copy: a selection that the callback makes on a later element is seen
        // when the scan reaches it.
        const std::vector<int>& flags = polygons ? h.polygon_flags_ : h.point_flags_;
        // The callback may change selections and even close the session; the
        // scan stops then.
        for (std::size_t i = 0; h.session_open_ && i < flags.size(); ++i)
            if (matches(which, flags[i]))
                if (ModValue r = callback(user, static_cast<ModValue>(i), flags[i]))
                    return r;
        // Reached when the elements run out and also when the callback closed the session midway,
        // so 0 does not prove that every element was visited.
        return 0;
    }

    // Sets or clears the selected bit of one element. Hidden elements are refused, which upholds
    // the rule that a hidden element is never selected.
    static ModValue select(void* state, const char* slot, bool polygons, ModValue index,
                           ModValue on)
    {
        HostDouble& h = session(state, slot);
        h.record(call(slot, index, on));
        if (!h.scans_)
            return h.session_result_;
        std::vector<int>& flags = polygons ? h.polygon_flags_ : h.point_flags_;
        // The negative test comes before the conversion to an unsigned size, and the range test
        // before the flags are read; each one guards the step after it.
        if (!h.session_open_ || index < 0 || static_cast<std::size_t>(index) >= flags.size() ||
            (flags[static_cast<std::size_t>(index)] & element_hidden))
            return -1;
        int& f = flags[static_cast<std::size_t>(index)];
        // Only the selected bit changes and any other bits stay. Selecting an element twice has no
        // further effect.
        f = on ? (f | element_selected) : (f & ~element_selected);
        return 0;
    }

    // The entry check runs while the flag is still set, so a first done passes and a repeated one
    // is noted as a slot used after closing. A hook on this call still finds the session open.
    static ModValue done(void* state, int outcome, int value)
    {
        HostDouble& h = session(state, "done");
        h.record(call("done", outcome, value));
        h.session_open_ = false;
        return 0;
    }

    static ModValue polygon_count(void* state, ModValue a, ModValue b)
    {
        HostDouble& h = session(state, "polygon_count");
        h.record(call("polygon_count", a, b));
        // Queued answers come before counted elements and are used up one per call: with 5 and 3
        // queued the module sees 5, then 3, then the real count, or 0 without elements.
        if (h.polygon_counts_.empty())
            return h.scans_ ? count(h, true, a) : 0;
        ModValue n = h.polygon_counts_.front();
        h.polygon_counts_.pop_front();
        return n;
    }

    static ModValue point_count(void* state, ModValue a, ModValue b)
    {
        HostDouble& h = session(state, "point_count");
        h.record(call("point_count", a, b));
        // Only the first word selects what is counted; the second is recorded and otherwise
        // ignored.
        return h.scans_ ? count(h, false, a) : h.session_result_;
    }
    static ModValue point_scan(void* state, ModValue a, ModValue b, ModValue c)
    {
        return scan(state, "point_scan", false, a, b, c);
    }
    static ModValue polygon_scan(void* state, ModValue a, ModValue b, ModValue c)
    {
        return scan(state, "polygon_scan", true, a, b, c);
    }
    static ModValue point_select(void* state, ModValue a, ModValue b)
    {
        return select(state, "point_select", false, a, b);
    }
    static ModValue polygon_select(void* state, ModValue a, ModValue b)
    {
        return select(state, "polygon_select", true, a, b);
    }

// Defines a slot that checks the session, records its arguments and returns the fixed session
// result. The parameter list is passed in parentheses so that its commas stay together, and the
// bare names follow again for the record; #slot makes the recorded name match the function.
#define HD_OP(slot, params, ...)                                                                   \
    static ModValue slot params                                                                    \
    {                                                                                              \
        HostDouble& h = session(state, #slot);                                                     \
        h.record(call(#slot, __VA_ARGS__));                                                        \
        return h.session_result_;                                                                  \
    }
    // The last parameter of op_60 is called i because the macro body already declares a local h,
    // which would clash with a parameter of that name.
    HD_OP(op_28, (void* state, ModValue a), a)
    HD_OP(op_32, (void* state, ModValue a), a)
    HD_OP(op_36, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(op_40, (void* state, ModValue a), a)
    HD_OP(op_44, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(op_48, (void* state, ModValue a, ModValue b, ModValue c, ModValue d), a, b, c, d)
    HD_OP(op_52, (void* state, ModValue a, ModValue b, ModValue c, ModValue d), a, b, c, d)
    HD_OP(op_56, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(op_60,
          (void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f,
           ModValue g, ModValue i),
          a, b, c, d, e, f, g, i)
    HD_OP(op_64, (void* state, ModValue a), a)
    HD_OP(op_68, (void* state, ModValue a), a)
    HD_OP(op_72, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(op_76, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(op_80, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(op_84, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(op_88, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(op_92, (void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e), a, b, c,
          d, e)
    HD_OP(op_96, (void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e), a, b, c,
          d, e)
    HD_OP(op_100, (void* state, ModValue a, ModValue b, ModValue c, ModValue d), a, b, c, d)
    HD_OP(op_104, (void* state, ModValue a), a)
    HD_OP(op_108, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(op_112, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(op_116, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(op_136,
          (void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f), a,
          b, c, d, e, f)
#undef HD_OP

    // ---- State query -------------------------------------------------------
    static int layer_count()
    {
        HostDouble& h = host();
        h.record("layer_count()");
        // Varied counts lie between 1 and 32, so a module is never told that there are no layers;
        // the drawn value replaces the one set by layers.
        if (h.vary_)
            h.layer_count_ = 1 + static_cast<int>(h.random_() % 32);
        return h.layer_count_;
    }
    static int layer_mask(int selector)
    {
        HostDouble& h = host();
        h.record(call("layer_mask", selector));
        // Both masks are redrawn at each call, whichever is asked for. The AND makes the first a
        // subset of the second within a draw: 12 and a draw of 10 give 8.
        if (h.vary_) {
            h.mask_5_ = static_cast<int>(h.random_());
            h.mask_1_ = h.mask_5_ & static_cast<int>(h.random_());
        }
        // Selectors other than 1 and 5 get an empty mask.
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
        // Varied answers are 0 or 1 and overwrite the value given to mode_answer.
        if (h.vary_)
            h.mode_answer_ = static_cast<int>(h.random_() % 2);
        return h.mode_answer_;
    }

    // ---- Monitor, messages, file request, directory -------------------------
    static MonitorInstance* monitor_create(ModValue a, ModValue b)
    {
        HostDouble& h = host();
        h.record(call("monitor_create", a, b));
        // A fixed refusal is tested first, so it costs no random draw. There is a single monitor
        // record, and repeated calls return the same address.
        return h.refuse_monitor_ || h.chance(4) ? nullptr : &h.monitor_;
    }
    static void monitor_destroy(MonitorInstance* m)
    {
        HostDouble& h = host();
        // The only legal argument is the address monitor_create returns. Nothing is freed, because
        // the record is a member of the double.
        if (m != &h.monitor_)
            h.note_fault(describe_fault(Fault::UnknownMonitor, "monitor_destroy"));
        h.record("monitor_destroy()");
    }
    static void monitor_start(void* data, ModValue total)
    {
        host().check_data(data, "monitor_start");
        host().record(call("monitor_start", total));
    }
    static int monitor_step(void* data, ModValue increment)
    {
        host().check_data(data, "monitor_step");
        host().record(call("monitor_step", increment));
        // With varied answers about one step in three asks to stop; the rest return the value set
        // beforehand.
        return host().chance(3) ? 1 : host().monitor_step_result_; // 1: the user asks to stop
    }
    static void monitor_finish(void* data)
    {
        host().check_data(data, "monitor_finish");
        host().record("monitor_finish()");
    }
    static void message_1(ModValue a, ModValue b) { host().record(call("message_1", a, b)); }
    static void message_2(ModValue a, ModValue b) { host().record(call("message_2", a, b)); }
    static void message_3(ModValue a, ModValue b) { host().record(call("message_3", a, b)); }
    // Stands for a file dialog: the caller's buffer is both the starting text and the place for
    // the answer, and 1 means that a file was chosen, 0 that none was.
    static int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
    {
        HostDouble& h = host();
        // The buffer is recorded before any answer is written, so the record shows what the caller
        // put in; it must be null or hold NUL-terminated text.
        h.record(call("file_request", a, quoted(buffer), c, d, length));
        if (h.file_request_action_)
            return h.file_request_action_(buffer, length);
        // The length is checked before it is used below, where a length of 0 would wrap to a huge
        // size once 1 is taken off.
        if (h.vary_ && buffer && length > 0 && h.chance(2)) {
            // A chosen file, cut to the buffer as a modeler does.
            const char name[] = "/models/chosen file.obj";
            // One byte is kept for the NUL. A length of 8 copies 7 characters and leaves /models
            // in the buffer; a length of 1 leaves an empty text.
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

    // The entries are positional and must follow the order of the interface's members. The third
    // is null, so that slot cannot be called.
    static constexpr StateQueryIface state_query = {layer_count, layer_mask, nullptr, query_4,
                                                    query_5,     query_6,    mode};
    static constexpr MonitorFuncs monitor_funcs = {monitor_create, monitor_destroy};
    static constexpr MessageFuncs messages = {message_1, message_2, message_3};
};

// Fills in the records, then keeps copies of them for written_record. Taking over from an earlier
// live double is allowed but reported on stderr, since the module's calls no longer reach the
// earlier one.
HostDouble::HostDouble()
{
    if (live && live != this)
        std::fprintf(stderr, "host_double: a second double replaces the live one\n");
    live = this;
    // The address of the sentinel serves as the data word here and as the session and monitor
    // words below. It belongs to this object alone, so a word mixed up with another pointer shows
    // up in the checks.
    iface_.data = &sentinel_;
    iface_.find_command = Slots::find_command;
    iface_.run_command = Slots::run_command;
    iface_.begin_edit = Slots::begin_edit;
    iface_.run_command_line = Slots::run_command_line;

    session_.state = &sentinel_;
    session_.done = Slots::done;
    session_.point_count = Slots::point_count;
    session_.polygon_count = Slots::polygon_count;
    session_.point_scan = Slots::point_scan;
    session_.polygon_scan = Slots::polygon_scan;
    session_.op_28 = Slots::op_28;
    session_.op_32 = Slots::op_32;
    session_.op_36 = Slots::op_36;
    session_.op_40 = Slots::op_40;
    session_.op_44 = Slots::op_44;
    session_.op_48 = Slots::op_48;
    session_.op_52 = Slots::op_52;
    session_.op_56 = Slots::op_56;
    session_.op_60 = Slots::op_60;
    session_.op_64 = Slots::op_64;
    session_.op_68 = Slots::op_68;
    session_.op_72 = Slots::op_72;
    session_.op_76 = Slots::op_76;
    session_.op_80 = Slots::op_80;
    session_.op_84 = Slots::op_84;
    session_.op_88 = Slots::op_88;
    session_.op_92 = Slots::op_92;
    session_.op_96 = Slots::op_96;
    session_.op_100 = Slots::op_100;
    session_.op_104 = Slots::op_104;
    session_.op_108 = Slots::op_108;
    session_.op_112 = Slots::op_112;
    session_.op_116 = Slots::op_116;
    session_.point_select = Slots::point_select;
    session_.polygon_select = Slots::polygon_select;
    session_.op_136 = Slots::op_136;

    monitor_.data = &sentinel_;
    monitor_.start = Slots::monitor_start;
    monitor_.step = Slots::monitor_step;
    monitor_.finish = Slots::monitor_finish;

    // The copies must come after the last slot is filled in, or written_record would report the
    // constructor's own assignments as changes.
    iface_handed_ = iface_;
    session_handed_ = session_;
    // The default reader copies directly and always reports success, so a wild pointer crashes the
    // test here; memory_reader replaces it with one that can fail.
    read_memory_ = [](const void* address, void* out, std::size_t size) {
        std::memcpy(out, address, size);
        return true;
    };
}

HostDouble::~HostDouble()
{
    // An older double that ends after a newer one took over must leave the pointer alone, or the
    // newer one would be cut off.
    if (live == this)
        live = nullptr;
}

// Names add up over repeated calls, and there is no way to offer a withheld service again.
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
// Fixes the code before the module asks for it. Later calls for the same name replace the code,
// and 0 makes that one command unknown.
HostDouble& HostDouble::command_code(const std::string& name, int code)
{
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
// Overrides the general status for one command in run_command; command lines are not matched by
// name and keep the general one.
HostDouble& HostDouble::command_status(const std::string& name, int status)
{
    status_for_[name] = status;
    return *this;
}
HostDouble& HostDouble::command_result(const DynValue& value)
{
    write_result_ = true;
    result_value_ = value;
    return *this;
}
HostDouble& HostDouble::refuse_sessions()
{
    refuse_sessions_ = true;
    return *this;
}
// Replaces answers still waiting from an earlier call instead of adding to them.
HostDouble& HostDouble::polygon_counts(std::vector<ModValue> answers)
{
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
HostDouble& HostDouble::dir_info_result(ModValue value)
{
    dir_info_result_ = value;
    return *this;
}
// Once set, the action answers every file request, random ones included; it gets the raw buffer
// and length and has to respect that length itself.
HostDouble& HostDouble::file_request_action(std::function<int(char*, int)> action)
{
    file_request_action_ = std::move(action);
    return *this;
}

// The hook runs inside the module's call, after it is recorded and usually before the slot has
// acted. A single hook is held, and a second call replaces the first.
HostDouble& HostDouble::on_call(std::function<void(const std::string&)> hook)
{
    on_call_ = std::move(hook);
    return *this;
}

// Turns the scan, count and select slots from fixed answers into real work on these elements. A
// later call builds both lists anew and drops the selections made so far.
HostDouble& HostDouble::scan_elements(int points, int polygons)
{
    scans_ = true;
    // Some selected, some hidden, the rest plain; a hidden one is never selected.
    auto flags = [](int n) {
        // A negative count gives an empty list instead of wrapping to a huge size.
        std::vector<int> out(static_cast<std::size_t>(n > 0 ? n : 0));
        // The pattern repeats every three elements: five elements become plain, selected, hidden,
        // plain, selected.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = i % 3 == 1 ? element_selected : i % 3 == 2 ? element_hidden : 0;
        return out;
    };
    point_flags_ = flags(points);
    polygon_flags_ = flags(polygons);
    return *this;
}

// Makes commands answer as a host would, with unknown codes failing and a result value written
// when none was set by command_result.
HostDouble& HostDouble::real_results()
{
    real_results_ = true;
    return *this;
}

// Replaces many fixed answers with random ones. The same seed and the same sequence of calls give
// the same answers. Call scan_elements first: elements are varied only if they exist by now, and a
// later scan_elements would put the regular pattern back.
HostDouble& HostDouble::vary_answers(std::uint64_t seed)
{
    vary_ = true;
    random_.seed(seed);
    if (scans_) {
        // From none to many elements, flags at random.
        static constexpr std::size_t sizes[] = {0, 1, 3, 17, 200};
        for (std::vector<int>* flags : {&point_flags_, &polygon_flags_}) {
            // Points and polygons get their sizes separately, so one list can be empty while the
            // other holds 200.
            flags->assign(sizes[random_() % 5], 0);
            // About a third become hidden. The second draw is made only for the others and gives 0
            // or 1, so a hidden element carries no second flag.
            for (int& f : *flags)
                f = static_cast<int>(random_() % 3) == 0 ? element_hidden
                                                         : static_cast<int>(random_() % 2);
        }
    }
    return *this;
}

// The reader must return false for memory it cannot copy. Setting the flag also switches text from
// a direct read to the piecewise one.
HostDouble& HostDouble::memory_reader(MemoryReader reader)
{
    read_memory_ = std::move(reader);
    read_through_reader_ = true;
    return *this;
}

// Tells whether the module wrote into a record it was only meant to read, by comparing it with the
// copy kept at construction. An empty text means no change; otherwise the first changed byte is
// named, and the interface record is reported ahead of the session.
std::string HostDouble::written_record() const
{
    // Comparing bytes rather than members gives an offset to report and needs no list of slots.
    // Index 0 is a valid finding, so -1 stands for no difference.
    auto first_change = [](const void* now, const void* then, std::size_t size) {
        const auto* a = static_cast<const unsigned char*>(now);
        const auto* b = static_cast<const unsigned char*>(then);
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i])
                return static_cast<long>(i);
        return -1L;
    };
    long at = first_change(&iface_, &iface_handed_, sizeof iface_);
    if (at >= 0)
        return describe_fault(Fault::RecordWritten, "the command interface record",
                              "byte " + std::to_string(at));
    at = first_change(&session_, &session_handed_, sizeof session_);
    if (at >= 0)
        return describe_fault(Fault::RecordWritten, "the mesh-edit session record",
                              "byte " + std::to_string(at));
    return {};
}

// True about once in the given number of calls, and never unless answers vary. The flag is tested
// first, so fixed runs draw nothing from the generator. The argument must be positive, as it is
// used as a divisor.
bool HostDouble::chance(int one_in)
{
    return vary_ && random_() % static_cast<std::uint64_t>(one_in) == 0;
}

// Copies a text that the module handed over; an empty optional means that a fault has been noted.
// Without a memory reader the text is read directly and cut at the bound, with no fault for a
// missing NUL.
std::optional<std::string> HostDouble::text(const char* address, const std::string& where)
{
    if (address == nullptr) {
        note_fault(describe_fault(Fault::UnreadableText, where, "null"));
        return std::nullopt;
    }
    // Read in pieces that stay within a page, so that a text ending just
    // before unmapped memory reads whole.
    if (!read_through_reader_)
        return std::string(address, strnlen(address, text_bound));
    std::string out;
    constexpr std::uintptr_t page = 4096;
    // The bound is tested between pieces, not within one, so the last piece may carry the text
    // somewhat beyond it.
    while (out.size() < text_bound) {
        const char* at = address + out.size();
        // The piece reaches to the end of the current page. An address 4090 bytes into a page
        // gives a first piece of 6 bytes, and the following ones start on a page boundary with
        // 4096.
        std::size_t piece = page - (reinterpret_cast<std::uintptr_t>(at) % page);
        char buffer[page];
        if (!read_memory_(at, buffer, piece)) {
            note_fault(describe_fault(Fault::UnreadableText, where,
                                      "unreadable at byte " + std::to_string(out.size())));
            return std::nullopt;
        }
        // Bytes after the NUL were copied along with the piece but are not part of the text, so
        // only those before it are kept.
        const void* end = std::memchr(buffer, '\0', piece);
        if (end) {
            out.append(buffer, static_cast<std::size_t>(static_cast<const char*>(end) - buffer));
            return out;
        }
        out.append(buffer, piece);
    }
    note_fault(describe_fault(Fault::UnreadableText, where,
                              "no NUL within " + std::to_string(text_bound) + " bytes"));
    return std::nullopt;
}

// Only the first fault is kept; later ones may merely follow from it and are dropped.
void HostDouble::note_fault(std::string fault)
{
    if (fault_.empty())
        fault_ = std::move(fault);
}

HostLookupFn HostDouble::lookup() const { return Slots::lookup; }
EditBeginFn HostDouble::edit_opener() const { return Slots::begin_edit; }

// The call is stored before the hook runs, so the hook finds it in the list. It is passed a copy,
// because a reference into the list might not survive the calls it adds.
void HostDouble::record(std::string c)
{
    calls_.push_back(std::move(c));
    if (on_call_) {
        std::string recorded = calls_.back(); // the hook may record calls of its own
        on_call_(recorded);
    }
}

// A wrong word is noted without stopping the slot, which works on the live double and never uses
// the word itself.
void HostDouble::check_data(const void* data, const char* slot)
{
    if (data != &sentinel_)
        note_fault(describe_fault(Fault::WrongDataWord, slot));
}

// Searches the name table backwards. Code 0 and codes never given out come back as a number sign
// and the code, such as #12, which run_command reads as unknown. If two names share a code, the
// first in the table's order is returned.
std::string HostDouble::command_name(int code) const
{
    for (const auto& [name, c] : codes_)
        if (c == code && code != 0)
            return name;
    return "#" + std::to_string(code);
}

} // namespace testkit
