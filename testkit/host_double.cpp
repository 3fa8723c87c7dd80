#include "host_double.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace testkit {

namespace {

HostDouble* live = nullptr;

std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

std::string number(double value)
{
    if (std::isnan(value))
        return "NaN";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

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
    default: return "?" + std::to_string(v.type);
    }
}

std::string describe(int argc, const DynValue* argv)
{
    std::string out = "[";
    for (int i = 0; i < argc && argv; ++i)
        out += (i ? ", " : "") + describe(argv[i]);
    return out + "]";
}

// The C entry points the module calls; each reaches the live double.
struct HostDouble::Slots {
    static HostDouble& host() { return *live; }

    static void* lookup(const char* name, int flags)
    {
        HostDouble& h = host();
        h.record(call("lookup", quoted(name), flags));
        std::string service = name ? name : "";
        if (h.withheld_.count(service))
            return nullptr;
        auto word = [](std::uint32_t w) {
            return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
        };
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
        return nullptr;
    }

    // ---- Command interface -------------------------------------------------
    static int find_command(void* data, const char* name)
    {
        HostDouble& h = host();
        h.check_data(data, "find_command");
        h.record(call("find_command", quoted(name)));
        if (h.session_open_)
            ++h.commands_in_session_;
        if (h.unknown_commands_ || !name)
            return 0;
        auto it = h.codes_.find(name);
        if (it == h.codes_.end())
            it = h.codes_.emplace(name, h.next_code_++).first;
        return it->second;
    }

    static int run_command(void* data, int code, int argc, const DynValue* argv, int opsel,
                           DynValue* result)
    {
        HostDouble& h = host();
        h.check_data(data, "run_command");
        if (argc == 0 && argv != nullptr && !h.fault_.size())
            h.fault_ = "run_command: count 0 with a non-null argument array";
        if (argc > 0 && argv == nullptr && !h.fault_.size())
            h.fault_ = "run_command: count " + std::to_string(argc) + " with a null array";
        if (result == nullptr && !h.fault_.size())
            h.fault_ = "run_command: null result record";
        if (h.session_open_)
            ++h.commands_in_session_;
        std::string name = h.command_name(code);
        h.last_arguments_.assign(argv, argv + (argv && argc > 0 ? argc : 0));
        h.record("run_command(" + name + ", " + describe(argc, argv) + ", opsel " +
                 std::to_string(opsel) + ")");
        h.result_addresses_.insert(result);
        if (result && h.write_result_)
            *result = h.result_value_;
        auto it = h.status_for_.find(name);
        return it != h.status_for_.end() ? it->second : h.status_;
    }

    static MeshEditIface* begin_edit(int a, int b, int opsel)
    {
        HostDouble& h = host();
        h.record(call("begin_edit", a, b, opsel));
        if (h.refuse_sessions_)
            return nullptr;
        if (h.session_open_ && !h.fault_.size())
            h.fault_ = "begin_edit: a session is already open";
        h.session_open_ = true;
        return &h.session_;
    }

    static int run_command_line(void* data, const char* line)
    {
        HostDouble& h = host();
        h.check_data(data, "run_command_line");
        h.record(call("command_line", quoted(line)));
        return h.status_;
    }

    // ---- Session -----------------------------------------------------------
    static HostDouble& session(void* state, const char* slot)
    {
        HostDouble& h = host();
        h.check_data(state, slot);
        if (!h.session_open_ && !h.fault_.size())
            h.fault_ = std::string(slot) + ": called without an open session";
        return h;
    }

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
        if (h.polygon_counts_.empty())
            return 0;
        ModValue n = h.polygon_counts_.front();
        h.polygon_counts_.pop_front();
        return n;
    }

#define HD_OP(slot, params, ...)                                                                   \
    static ModValue slot params                                                                    \
    {                                                                                              \
        HostDouble& h = session(state, #slot);                                                     \
        h.record(call(#slot, __VA_ARGS__));                                                        \
        return h.session_result_;                                                                  \
    }
    HD_OP(point_count, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(point_scan, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
    HD_OP(polygon_scan, (void* state, ModValue a, ModValue b, ModValue c), a, b, c)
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
    HD_OP(point_select, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(polygon_select, (void* state, ModValue a, ModValue b), a, b)
    HD_OP(op_136,
          (void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f), a,
          b, c, d, e, f)
#undef HD_OP

    // ---- State query -------------------------------------------------------
    static int layer_count()
    {
        host().record("layer_count()");
        return host().layer_count_;
    }
    static int layer_mask(int selector)
    {
        HostDouble& h = host();
        h.record(call("layer_mask", selector));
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
        host().record(call("mode", which));
        return host().mode_answer_;
    }

    // ---- Monitor, messages, file request, directory -------------------------
    static MonitorInstance* monitor_create(ModValue a, ModValue b)
    {
        HostDouble& h = host();
        h.record(call("monitor_create", a, b));
        return h.refuse_monitor_ ? nullptr : &h.monitor_;
    }
    static void monitor_destroy(MonitorInstance* m)
    {
        HostDouble& h = host();
        if (m != &h.monitor_ && !h.fault_.size())
            h.fault_ = "monitor_destroy: not the monitor create gave";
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
        return host().monitor_step_result_;
    }
    static void monitor_finish(void* data)
    {
        host().check_data(data, "monitor_finish");
        host().record("monitor_finish()");
    }
    static void message_1(ModValue a, ModValue b) { host().record(call("message_1", a, b)); }
    static void message_2(ModValue a, ModValue b) { host().record(call("message_2", a, b)); }
    static void message_3(ModValue a, ModValue b) { host().record(call("message_3", a, b)); }
    static int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
    {
        HostDouble& h = host();
        h.record(call("file_request", a, quoted(buffer), c, d, length));
        return h.file_request_action_ ? h.file_request_action_(buffer, length) : 0;
    }
    static ModValue dir_info(ModValue which)
    {
        host().record(call("dir_info", which));
        return host().dir_info_result_;
    }

    static constexpr StateQueryIface state_query = {layer_count, layer_mask, nullptr, query_4,
                                                    query_5,     query_6,    mode};
    static constexpr MonitorFuncs monitor_funcs = {monitor_create, monitor_destroy};
    static constexpr MessageFuncs messages = {message_1, message_2, message_3};
};

HostDouble::HostDouble()
{
    if (live && live != this)
        std::fprintf(stderr, "host_double: a second double replaces the live one\n");
    live = this;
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
}

HostDouble::~HostDouble()
{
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

HostLookupFn HostDouble::lookup() const { return Slots::lookup; }
EditBeginFn HostDouble::edit_opener() const { return Slots::begin_edit; }

void HostDouble::record(std::string c)
{
    calls_.push_back(std::move(c));
    if (on_call_) {
        std::string recorded = calls_.back(); // the hook may record calls of its own
        on_call_(recorded);
    }
}

void HostDouble::check_data(const void* data, const char* slot)
{
    if (data != &sentinel_ && fault_.empty())
        fault_ = std::string(slot) + ": wrong data word";
}

std::string HostDouble::command_name(int code) const
{
    for (const auto& [name, c] : codes_)
        if (c == code && code != 0)
            return name;
    return "#" + std::to_string(code);
}

} // namespace testkit
