// The library's state record and start-up, and the opening and closing of
// mesh-edit sessions.
#include <stdint.h>

#include "mod_internal.h"

namespace {

const char MODULE[] = "mod_init";

// The one state record: all-zero at load, never freed, reset by nobody.
ModState md;

// Service values ("Product Info", "System ID", "Locale Info") come back in the
// lookup's word itself; the contract's numbers are 32 bits wide.
uint32_t lookup_word(HostLookupFn global, const char* name)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(global(name, 0)));
}

template <typename T> T lookup_as(HostLookupFn global, const char* name)
{
    return reinterpret_cast<T>(global(name, 0));
}

// Fetches every global service into md; 1 when each required one is there.
int mod_read_globals(HostLookupFn global)
{
    md.global = global;
    if (global == NULL)
        return 0;

    uint32_t product_info = lookup_word(global, SVC_PRODUCT_INFO);
    if (product_info == 0)
        return 0;
    md.build = static_cast<int>((product_info & 0xFFF0u) >> 4);
    md.product = static_cast<int>(product_info & 0xFu);
    double major = static_cast<double>((product_info & 0xF00000u) >> 20);
    double minor = static_cast<double>((product_info & 0xF0000u) >> 16);
    md.version = static_cast<float>(major + minor / 10.0);

    md.system_id = static_cast<int>(lookup_word(global, SVC_SYSTEM_ID) & 0x0FFFFFFFu);
    md.locale = static_cast<int>(lookup_word(global, SVC_LOCALE_INFO));

    // Every lookup is made, in this order, whatever the earlier ones gave.
    md.monitor_funcs = lookup_as<const MonitorFuncs*>(global, SVC_DYNAMIC_MONITOR);
    md.query = lookup_as<const StateQueryIface*>(global, SVC_STATE_QUERY);
    md.surface_funcs = lookup_as<const void*>(global, SVC_SURFACE_FUNCS);
    md.font_list = lookup_as<const void*>(global, SVC_FONT_LIST);
    md.display_info = lookup_as<const void*>(global, SVC_DISPLAY_INFO);
    md.file_request = lookup_as<FileRequestFn>(global, SVC_FILE_REQUEST);
    md.messages = lookup_as<const MessageFuncs*>(global, SVC_INFO_MESSAGES);
    md.dir_info = lookup_as<DirInfoFn>(global, SVC_DIRECTORY_INFO);

    return md.monitor_funcs && md.query && md.surface_funcs && md.font_list && md.display_info &&
                   md.file_request && md.messages && md.dir_info
               ? 1
               : 0;
}

void close_session(int outcome, int value)
{
    if (md.edit == NULL)
        return;
    md.edit->done(md.edit->state, outcome, value);
    md.edit = NULL;
}

} // namespace

extern "C" {

ModState* mod_state(void) { return &md; }

ModState* mod_begin(HostLookupFn global, ModCommandIface* local)
{
    if (!mod_read_globals(global))
        return NULL;
    md.local = local;
    md.status = 0;
    md.opsel = 0;
    return &md;
}

ModState* mod_begin_mesh_edit(HostLookupFn global, EditBeginFn begin, int a, int b, int c)
{
    if (!mod_read_globals(global))
        return NULL;
    if (md.edit != NULL)
        mod_report(MOD_EXPR_INIT_NO_EDIT, MODULE);
    md.edit = begin ? begin(a, b, c) : NULL;
    return md.edit ? &md : NULL;
}

void mod_end(void) {}

int mod_edit_begin(int a, int b, int opsel)
{
    if (md.edit != NULL)
        mod_report(MOD_EXPR_INIT_NO_EDIT, MODULE);
    // A library started without a command interface has no begin_edit to call.
    if (md.local == NULL)
        return 0;
    md.edit = md.local->begin_edit(a, b, opsel);
    return md.edit ? 1 : 0;
}

void mod_edit_done(int outcome, int value) { close_session(outcome, value); }

void mod_end_mesh_edit(int outcome, int value) { close_session(outcome, value); }

} // extern "C"
