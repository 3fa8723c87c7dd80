// A module that asks the host's services and shows what they answered in one
// message, so that a test can check the services through the real program.
// SaveAs saves the mesh under the name the file request gives; Tell shows a
// message of each kind around a command that works and one that fails;
// Signals shows how the signals a host handles are disposed in the module's
// process; the other servers break the contract on purpose.
#include "test_module.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every table used below is looked up first, and one missing service ends the command with
// ACTIVATE_NO_SERVICE before any of them is called. The font list and display info are only
// checked for presence, so their answers do not appear in the message.
int probe(int, HostLookupFn global, ModCommandIface*)
{
    // These services answer with a number carried in the pointer itself, so the pointer is
    // converted and must not be dereferenced. The cast to unsigned keeps the low 32 bits, which is
    // what the %08X fields print.
    auto word = [&](const char* name) {
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(global(name, 0)));
    };
    auto* query = static_cast<const StateQueryIface*>(global(SVC_STATE_QUERY, 0));
    auto* monitors = static_cast<const MonitorFuncs*>(global(SVC_DYNAMIC_MONITOR, 0));
    auto file_request = reinterpret_cast<FileRequestFn>(global(SVC_FILE_REQUEST, 0));
    auto dir_info = reinterpret_cast<DirInfoFn>(global(SVC_DIRECTORY_INFO, 0));
    // This service is an array of functions without arguments; only slot 0 is called, for the last
    // field of the message.
    auto* surfaces = static_cast<ModValue (*const*)()>(global(SVC_SURFACE_FUNCS, 0));
    if (!query || !monitors || !file_request || !dir_info || !surfaces ||
        !global(SVC_FONT_LIST, 0) || !global(SVC_DISPLAY_INFO, 0))
        return ACTIVATE_NO_SERVICE;

    // The instance is gone after destroy, so step's answer is kept in a local until the message is
    // built.
    MonitorInstance* monitor = monitors->create(0, 0);
    monitor->start(monitor->data, 10);
    int stop = monitor->step(monitor->data, 5);
    monitor->finish(monitor->data);
    monitors->destroy(monitor);

    // An 8-byte request buffer followed by bytes the host must not touch.
    char area[16];
    // The fill gives bytes 8 to 15 a known value, so a host write there shows. The strcpy then
    // changes only bytes 0 to 3, the three characters and their NUL.
    std::memset(area, '#', sizeof area);
    std::strcpy(area, "<in");
    // The host is told 8 although the array holds 16; the second half is the guard that memcmp
    // checks.
    int answered = file_request(0, area, 0, 0, 8);
    bool intact = std::memcmp(area + 8, "########", 8) == 0;

    char text[512];
    // The %.8s stops at the end of the request buffer, so an answer that fills all 8 bytes without
    // a NUL does not run on into the guard.
    std::snprintf(text, sizeof text,
                  "product 0x%08X system 0x%08X locale %u layers %d mask1 0x%X mask5 0x%X mode %d "
                  "q %d %d %d stop %d file %d \"%.8s\" %s dir \"%s\" surface %d",
                  word(SVC_PRODUCT_INFO), word(SVC_SYSTEM_ID), word(SVC_LOCALE_INFO),
                  query->layer_count(), static_cast<unsigned>(query->layer_mask(1)),
                  static_cast<unsigned>(query->layer_mask(5)), query->mode(0),
                  static_cast<int>(query->query_4(1, 2)), static_cast<int>(query->query_5(3, 4)),
                  static_cast<int>(query->query_6()), stop, answered, area,
                  intact ? "intact" : "overrun", reinterpret_cast<const char*>(dir_info(0)),
                  static_cast<int>(surfaces[0]()));
    test_module::say(global, "probe", text);
    return ACTIVATE_OK;
}

int save_as(int, HostLookupFn global, ModCommandIface* local)
{
    auto file_request = reinterpret_cast<FileRequestFn>(global(SVC_FILE_REQUEST, 0));
    // One buffer carries the request in and the file name out. An answer of 0 means there is no
    // name, and the command then ends normally without saving.
    char name[256] = ">";
    if (!file_request(0, name, 0, 0, sizeof name))
        return ACTIVATE_OK;
    // The argument only points at the name buffer, so that buffer has to outlive the run_command
    // call.
    DynValue arg{};
    arg.type = DVT_STRING;
    arg.text = name;
    DynValue result{};
    int status = local->run_command(local->data, local->find_command(local->data, "SAVE"), 1, &arg,
                                    OPSEL_USER, &result);
    // The status of SAVE goes into the message and not into the return value, so a failed save
    // still returns ACTIVATE_OK and a test must read the text.
    char text[64];
    std::snprintf(text, sizeof text, "status %d", status);
    test_module::say(global, "save", text);
    return ACTIVATE_OK;
}

int tell(int, HostLookupFn global, ModCommandIface* local)
{
    auto* messages = static_cast<const MessageFuncs*>(global(SVC_INFO_MESSAGES, 0));
    if (!messages)
        return ACTIVATE_NO_SERVICE;
    auto text = [](const char* t) { return reinterpret_cast<ModValue>(t); };
    messages->message_1(text("tell"), text("an information line"));
    DynValue result{};
    local->run_command(local->data, local->find_command(local->data, "UNIFYPOLS"), 0, nullptr,
                       OPSEL_USER, &result);
    local->run_command_line(local->data, "SEL_POINT NONSENSE");
    messages->message_2(text("tell"), text("the second kind"));
    messages->message_3(text("tell"), text("the third kind"));
    return ACTIVATE_OK;
}

int wrong_data(int, HostLookupFn, ModCommandIface* local)
{
    // The address of a local variable goes where the other servers pass local->data.
    int stranger = 0;
    local->find_command(&stranger, "DELETE");
    return ACTIVATE_OK;
}

int leave_open(int, HostLookupFn, ModCommandIface* local)
{
    // The returned interface is dropped, so nothing is left here that could call done and the
    // session is still open on return.
    local->begin_edit(0, 0, OPSEL_DIRECT);
    return ACTIVATE_OK;
}

// Sends a command between begin_edit and done.
int command_in_session(int, HostLookupFn, ModCommandIface* local)
{
    // The command is sent even if begin_edit answers null; only the call to done needs the
    // interface.
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    DynValue result{};
    local->run_command(local->data, local->find_command(local->data, "UNIFYPOLS"), 0, nullptr,
                       OPSEL_USER, &result);
    if (edit)
        edit->done(edit->state, 0, 0);
    return ACTIVATE_OK;
}

int second_done(int, HostLookupFn, ModCommandIface* local)
{
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    if (edit) {
        // The first call ends the session; the second passes the same state again.
        edit->done(edit->state, 0, 0);
        edit->done(edit->state, 0, 0);
    }
    return ACTIVATE_OK;
}

int signals(int, HostLookupFn global, ModCommandIface*)
{
    std::string shown;
    for (auto [sig, name] : {std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGINT, "SIGINT"},
                             std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGQUIT, "SIGQUIT"}}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        shown += std::string(shown.empty() ? "" : ", ") + name + " " +
                 (now.sa_handler == SIG_IGN   ? "ignored"
                  : now.sa_handler == SIG_DFL ? "default"
                                              : "handled");
    }
    test_module::say(global, "signals", shown.c_str());
    return ACTIVATE_OK;
}

constexpr ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Probe", probe},
    {MOD_CLASS_COMMAND_SEQUENCE, "SaveAs", save_as},
    {MOD_CLASS_COMMAND_SEQUENCE, "Tell", tell},
    {MOD_CLASS_COMMAND_SEQUENCE, "Signals", signals},
    {MOD_CLASS_COMMAND_SEQUENCE, "WrongData", wrong_data},
    {MOD_CLASS_COMMAND_SEQUENCE, "LeaveOpen", leave_open},
    {MOD_CLASS_COMMAND_SEQUENCE, "CommandInSession", command_in_session},
    {MOD_CLASS_COMMAND_SEQUENCE, "SecondDone", second_done},
    {nullptr, nullptr, nullptr},
};

} // namespace

// The extern "C" in the macro also gives this const object external linkage; a plain const at
// namespace scope would stay private to the library and could not be found by name.
TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       servers};
