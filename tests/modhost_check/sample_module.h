// A small command module written straight against the host contract, without
// the modeler library: each module file of this directory is this sample with
// one deliberate fault, so the validator's tests see it catch exactly that one.
#pragma once

#include <halvane/halvane.h>

#include <unistd.h>

#include <cstdint>
#include <initializer_list>

namespace sample {

struct Faults {
    bool ignore_version = false;        // runs whatever the interface version
    bool use_unopened_session = false;  // writes into the session begin_edit refused
    bool retry_failed_commands = false; // waits for a failed command to succeed
};

inline void* startup() { return reinterpret_cast<void*>(std::uintptr_t{1}); }
inline void shutdown() {}

// The version test, the two services the command needs, the mode question, the
// rest of the services, then one selection command and one counting session.
inline int activate(int version, HostLookupFn global, ModCommandIface* local, Faults faults = {})
{
    if (version != MOD_INTERFACE_VERSION && !faults.ignore_version)
        return ACTIVATE_BAD_VERSION;
    auto* query = static_cast<const StateQueryIface*>(global(SVC_STATE_QUERY, 0));
    if (query == nullptr || global(SVC_INFO_MESSAGES, 0) == nullptr)
        return ACTIVATE_NO_SERVICE;
    int mode = query->mode(0);
    if (global(SVC_PRODUCT_INFO, 0) == nullptr)
        return ACTIVATE_OK;
    // "System ID" and "Locale Info" may be 0; the command does not use them.
    for (const char* name : {SVC_DYNAMIC_MONITOR, SVC_SURFACE_FUNCS, SVC_FONT_LIST,
                             SVC_DISPLAY_INFO, SVC_FILE_REQUEST, SVC_DIRECTORY_INFO})
        if (global(name, 0) == nullptr)
            return ACTIVATE_OK;

    DynValue argv[2] = {};
    argv[0].type = DVT_STRING;
    argv[0].text = mode == 0 ? "SET" : "CLEAR";
    argv[1].type = DVT_STRING;
    argv[1].text = "NONPLANAR";
    DynValue result{};
    int code = local->find_command(local->data, "SEL_POLYGON");
    while (local->run_command(local->data, code, 2, argv, OPSEL_USER, &result) != 0 &&
           faults.retry_failed_commands)
        usleep(1000);

    MeshEditIface* session = local->begin_edit(0, 0, OPSEL_DIRECT);
    if (session == nullptr && faults.use_unopened_session)
        session->reserved_4 = nullptr;
    if (session != nullptr) {
        session->polygon_count(session->state, 3, 1);
        session->done(session->state, 0, 0);
    }
    return ACTIVATE_OK;
}

// A server table: its entries, then the zero words that end it.
template <std::size_t N> struct Table {
    ServerEntry entries[N];
    ServerEntry end;
};

} // namespace sample

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

// Exports `_mod_descrip` with the given fixed first word over `table`.
#define SAMPLE_DESCRIPTOR(magic_word, table)                                                       \
    SAMPLE_EXPORT constinit const ModDescriptor _mod_descrip = {                                   \
        magic_word, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, sample::startup, sample::shutdown, table}
