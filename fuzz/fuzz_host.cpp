/*
 * Plays a plug-in host whose answers are drawn from the fuzz input, and holds the module to the
 * calling contract while it does so. A harness calls host_begin, activates the module with
 * host_lookup and host_iface, then reads host_log. The lookup hands out records whose functions
 * lead back here; these count the call, check what they were passed and draw their answer. One
 * global state ties them together, so there is one run and one open session at a time. A broken
 * rule goes to finding, which ends the process.
 */
#include "fuzz_host.h"

#include "contract/session_slots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

struct State {
    Input* input = nullptr;
    // Adds the rules on order and opsel: no command while a session is open, no session slot
    // without one, and only the two known opsel values. Data words and null arguments are checked
    // either way.
    bool strict = false;
    HostLog log;
};

State state;
Input no_input(nullptr, 0);

// Only the addresses of these words matter. Each interface has its own, so passing the monitor's
// word to a session slot shows up as a mismatch.
int data_word;     // the command interface's data
int session_word;  // the session's state
int monitor_word;  // the monitor's data
int unused_record; // offered for the services no module calls

// Falls back to an empty input, so a call made before the first host_begin does not follow a null
// pointer.
Input& in() { return state.input ? *state.input : no_input; }

void check_word(const void* got, const void* want, const char* slot)
{
    if (got != want)
        finding(std::string(slot) + ": wrong data word");
}

void call() { ++state.log.host_calls; }

// Finding a command code and opening a session through the command interface count as commands
// too, so a harness that expects zero commands rules these out as well.
void command(const char* slot)
{
    call();
    ++state.log.commands;
    if (state.strict && state.log.session_open)
        finding(std::string(slot) + " while a mesh-edit session is open");
}

// ---- Lookup -----------------------------------------------------------------------

void* word_of(std::uint32_t value)
{
    // The pointer is a number in disguise and must not be followed. A value of 0 becomes a null
    // answer, which reads as a service that is absent.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

extern const StateQueryIface query_record;
extern const MonitorFuncs monitor_record;
extern const MessageFuncs message_record;
int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length);
ModValue dir_info(ModValue which);

void* lookup(const char* name, int flags)
{
    call();
    if (name == nullptr)
        finding("lookup: null service name");
    if (flags != 0)
        finding("lookup: second argument is not 0");
    std::string service = name;
    state.log.lookups.push_back(service);
    // Drawn for every lookup, known name or not; further bytes are taken only for services that
    // answer with a number.
    bool withheld = in().flag();
    void* answer = nullptr;
    if (!withheld) {
        if (service == SVC_PRODUCT_INFO) {
            // An input word of 0 gives the constant itself, while a word equal to the constant
            // gives 0, a null answer although the service was not withheld.
            std::uint32_t word = in().u32() ^ 0x00320A51u;
            state.log.last_product_info = word;
            answer = word_of(word);
        } else if (service == SVC_SYSTEM_ID || service == SVC_LOCALE_INFO) {
            answer = word_of(in().u32());
        } else if (service == SVC_DYNAMIC_MONITOR) {
            answer = const_cast<MonitorFuncs*>(&monitor_record);
        } else if (service == SVC_STATE_QUERY) {
            answer = const_cast<StateQueryIface*>(&query_record);
        } else if (service == SVC_SURFACE_FUNCS || service == SVC_FONT_LIST ||
                   service == SVC_DISPLAY_INFO) {
            answer = &unused_record;
        } else if (service == SVC_FILE_REQUEST) {
            answer = reinterpret_cast<void*>(&file_request);
        } else if (service == SVC_INFO_MESSAGES) {
            answer = const_cast<MessageFuncs*>(&message_record);
        } else if (service == SVC_DIRECTORY_INFO) {
            answer = reinterpret_cast<void*>(&dir_info);
        }
    } else if (service == SVC_PRODUCT_INFO) {
        // Clears the word of an earlier lookup in the same run, so the log reflects the latest
        // answer.
        state.log.last_product_info = 0;
    }
    // Withheld and unknown names get an entry too, with false; a repeated lookup overwrites the
    // earlier one.
    state.log.last_present[service] = answer != nullptr;
    return answer;
}

// ---- Command interface ------------------------------------------------------------

int find_command(void* data, const char* name)
{
    command("find_command");
    check_word(data, &data_word, "find_command");
    if (name == nullptr)
        finding("find_command: null name");
    return in().i32() ^ 101;
}

int run_command(void* data, int code, int argc, const DynValue* argv, int opsel, DynValue* result)
{
    (void)code;
    command("run_command");
    check_word(data, &data_word, "run_command");
    // The count and the array must agree both ways: 0 goes with a null array, and 2 with a
    // non-null one.
    if (argc < 0 || (argc == 0) != (argv == nullptr))
        finding("run_command: argument count " + std::to_string(argc) +
                " does not match its array");
    if (result == nullptr)
        finding("run_command: null result record");
    if (state.strict && opsel != OPSEL_USER && opsel != OPSEL_DIRECT)
        finding("run_command: opsel " + std::to_string(opsel));
    // Read every element the way a host does; texts must be NUL-terminated.
    for (int i = 0; i < argc; ++i) {
        const DynValue& v = argv[i];
        switch (v.type) {
        case DVT_NONE: break;
        case DVT_STRING:
            if (v.text == nullptr)
                finding("run_command: a text argument with a null text");
            (void)std::strlen(v.text);
            break;
        case DVT_INTEGER: (void)v.int_value; break;
        case DVT_FLOAT: (void)v.float_value; break;
        case DVT_FVECTOR: (void)(v.vector[0] + v.vector[1] + v.vector[2]); break;
        default: finding("run_command: argument type " + std::to_string(v.type));
        }
    }
    // The record may come back with any bit pattern, its type tag and pointer included, or
    // untouched. The status is drawn separately, so a failing status can accompany a filled
    // record.
    if (in().flag()) {
        DynValue answer;
        for (auto& b : reinterpret_cast<unsigned char(&)[sizeof answer]>(answer))
            b = in().u8();
        std::memcpy(static_cast<void*>(result), &answer, sizeof answer);
    }
    return in().i32();
}

extern MeshEditIface session_record;

MeshEditIface* begin_edit(int a, int b, int opsel)
{
    (void)a;
    (void)b;
    (void)opsel;
    command("begin_edit");
    if (in().flag())
        return nullptr;
    if (state.strict && state.log.session_open)
        finding("begin_edit: a session is already open");
    state.log.session_open = true;
    return &session_record;
}

MeshEditIface* open_session(int a, int b, int opsel)
{
    (void)a;
    (void)b;
    (void)opsel;
    // Counted as a plain host call and not as a command, unlike begin_edit, though both hand out
    // the same session record.
    call();
    if (in().flag())
        return nullptr;
    state.log.session_open = true;
    return &session_record;
}

int run_command_line(void* data, const char* line)
{
    command("run_command_line");
    check_word(data, &data_word, "run_command_line");
    if (line == nullptr)
        finding("run_command_line: null line");
    // Kept in order, because the activation harness compares the two opening lines and the closing
    // one by position.
    state.log.command_lines.emplace_back(line);
    return in().i32();
}

ModCommandIface iface_record = {&data_word,  nullptr,    find_command,
                                run_command, begin_edit, run_command_line};

// ---- Session ----------------------------------------------------------------------

void session_call(void* s, const char* slot)
{
    call();
    check_word(s, &session_word, slot);
    if (state.strict && !state.log.session_open)
        finding(std::string(slot) + " without an open session");
}

ModValue done(void* s, int outcome, int value)
{
    (void)outcome;
    (void)value;
    // Must come before the flag is cleared: the check needs the session still open, and a second
    // done in a strict run is then reported.
    session_call(s, "done");
    state.log.session_open = false;
    return in().word();
}

// One body serves slots of differing argument lists: assigning it to a slot deduces Args from the
// slot's type, so a slot taking the state and an int gets op<int>.
template <typename... Args> ModValue op(void* s, Args...)
{
    session_call(s, "session slot");
    return in().word();
}

MeshEditIface make_session()
{
    MeshEditIface m{};
    m.state = &session_word;
#define FUZZ_FILL(slot) m.slot = op;
    // Slots outside the list stay null from the zeroed record. The assignment of done follows the
    // list, so its own handler stands even if the list names it.
    MODHOST_SESSION_SLOTS(FUZZ_FILL)
#undef FUZZ_FILL
    m.done = done;
    return m;
}

// ---- State query, monitor, messages, file request, directory --------------------------

int layer_count()
{
    call();
    return in().i32();
}
int layer_mask(int selector)
{
    (void)selector;
    call();
    return in().i32();
}
ModValue query_4(ModValue, ModValue)
{
    call();
    return in().word();
}
ModValue query_5(ModValue, ModValue)
{
    call();
    return in().word();
}
ModValue query_6()
{
    call();
    return in().word();
}
int mode(int which)
{
    call();
    if (which != 0)
        finding("mode: asked with " + std::to_string(which));
    ++state.log.mode_calls;
    // Remembered because the closing command line depends on it: 0 calls for the point line, any
    // other value for the polygon line.
    state.log.mode_answer = in().i32();
    return state.log.mode_answer;
}

MonitorInstance monitor_instance;

MonitorInstance* monitor_create(ModValue, ModValue)
{
    call();
    // A refused monitor is null, and monitor_destroy accepts only the instance given here, so a
    // module must not destroy a refused one.
    return in().flag() ? nullptr : &monitor_instance;
}
void monitor_destroy(MonitorInstance* m)
{
    call();
    if (m != &monitor_instance)
        finding("monitor destroy: not the monitor create gave");
}
void monitor_start(void* data, ModValue)
{
    call();
    check_word(data, &monitor_word, "monitor start");
}
int monitor_step(void* data, ModValue)
{
    call();
    check_word(data, &monitor_word, "monitor step");
    return in().i32();
}
void monitor_finish(void* data)
{
    call();
    check_word(data, &monitor_word, "monitor finish");
}

void message(ModValue, ModValue) { call(); }

int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
{
    (void)a;
    (void)c;
    (void)d;
    call();
    if (buffer == nullptr || length < 1)
        finding("file request: no buffer (length " + std::to_string(length) + ")");
    // The cast cannot wrap, since lengths below 1 were rejected above. With length 256, a NUL at
    // index 256 still passes; none in the first 257 bytes is a finding.
    std::size_t size = static_cast<std::size_t>(length);
    // The helpers hand over a work copy of length + 1 bytes: the prefix, up to
    // length - 1 characters and the NUL, which may sit just past `length`.
    if (strnlen(buffer, size + 1) > size)
        finding("file request: the text is not NUL-terminated within its work copy");
    // The service may write up to `length` bytes, terminated or not.
    std::size_t n = (static_cast<std::size_t>(in().u8()) << 8 | in().u8()) % (size + 1);
    // Here n lies between 0 and length. With length 256, a drawn 260 gives 260 % 257 = 3 bytes,
    // and 256 overwrites the first 256 bytes but leaves index 256 alone.
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<char>(in().u8());
    return in().i32();
}

ModValue dir_info(ModValue)
{
    call();
    return in().word();
}

const StateQueryIface query_record = {layer_count, layer_mask, nullptr, query_4,
                                      query_5,     query_6,    mode};
const MonitorFuncs monitor_record = {monitor_create, monitor_destroy};
const MessageFuncs message_record = {message, message, message};

MeshEditIface session_record = make_session();

} // namespace

void host_begin(Input& input, bool strict)
{
    // Kept by address, so the input must outlive the host calls of the run.
    state.input = &input;
    state.strict = strict;
    state.log = HostLog{};
    // Modules receive this instance through a non-const pointer, so it is refilled for each run in
    // case the last one wrote to it.
    monitor_instance = {&monitor_word, monitor_start, monitor_step, monitor_finish};
}

const HostLog& host_log() { return state.log; }
HostLookupFn host_lookup() { return lookup; }
ModCommandIface* host_iface() { return &iface_record; }
EditBeginFn host_opener() { return open_session; }

void finding(const std::string& what)
{
    // Callers rely on this not returning: lookup, for one, builds a string from the name right
    // after its null check. The abort also makes the fuzzer report the input as a crash.
    std::fprintf(stderr, "contract finding: %s\n", what.c_str());
    std::abort();
}

} // namespace fuzz
