// General commands, and the helpers over the host's auxiliary services.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mod_internal.h"

namespace {
const char MODULE[] = "mod_general";
}

extern "C" {

// ---- General commands ---------------------------------------------------------

int cmd_new(int mode)
{
    static CommandSite site = {MODULE, "NEW", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_int(&argv[0], mode);
    return mod_run(&site, argv);
}

int cmd_undo(void)
{
    static CommandSite site = {MODULE, "UNDO", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_redo(void)
{
    static CommandSite site = {MODULE, "REDO", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_delete(void)
{
    static CommandSite site = {MODULE, "DELETE", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_cut(void)
{
    static CommandSite site = {MODULE, "CUT", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_copy(void)
{
    static CommandSite site = {MODULE, "COPY", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_paste(void)
{
    static CommandSite site = {MODULE, "PASTE", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_load(const char* file)
{
    static CommandSite site = {MODULE, "LOAD", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_text(&argv[0], file);
    return mod_run(&site, argv);
}

int cmd_save(const char* file)
{
    static CommandSite site = {MODULE, "SAVE", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_text(&argv[0], file);
    return mod_run(&site, argv);
}

int cmd_set_layer(const char* layers)
{
    static CommandSite site = {MODULE, "SETLAYER", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_text(&argv[0], layers);
    return mod_run(&site, argv);
}

int cmd_set_layer_alias(const char* layers) { return cmd_set_layer(layers); }

int cmd_set_blayer(const char* layers)
{
    static CommandSite site = {MODULE, "SETBLAYER", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_text(&argv[0], layers);
    return mod_run(&site, argv);
}

int cmd_cmdseq(const char* name, const char* args)
{
    static CommandSite site = {MODULE, "CMDSEQ", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_text(&argv[0], name);
    dv_text_if_given(&argv[1], args);
    return mod_run(&site, argv);
}

int cmd_plugin(const char* name, const char* a, const char* b, const char* c)
{
    static CommandSite site = {MODULE, "PLUGIN", OPSEL_ANY, 0};
    DynValue argv[4];
    dv_text(&argv[0], name);
    dv_text_if_given(&argv[1], a);
    dv_text_if_given(&argv[2], b);
    dv_text_if_given(&argv[3], c);
    return mod_run(&site, argv);
}

// ---- Host-service helpers -----------------------------------------------------
// A library that never started has no services; the helpers then answer 0 and
// call nothing rather than call through a null record.

ModValue dir_lookup(ModValue which)
{
    ModState* md = mod_state();
    return md->dir_info ? md->dir_info(which) : 0;
}

} // extern "C"

namespace {

// The file requester on a work copy of the caller's text behind a one-character
// prefix. The copy in and out are bounded by `length`, the caller's buffer size
// with its NUL, which the service is told and may fill.
int file_request(char prefix, ModValue a, char* buffer, ModValue c, ModValue d, int length)
{
    ModState* md = mod_state();
    // A length below 1 leaves no room for a terminator: nothing to do safely.
    if (length < 1 || buffer == NULL || md->file_request == NULL)
        return 0;
    size_t size = static_cast<size_t>(length);
    char* work = static_cast<char*>(malloc(size + 1));
    if (work == NULL)
        return 0;

    work[0] = prefix;
    size_t text = strnlen(buffer, size - 1);
    memcpy(work + 1, buffer, text);
    work[1 + text] = '\0';
    work[size] = '\0'; // the service may fill all `length` bytes; keep the copy back bounded

    int result = md->file_request(a, work, c, d, length);

    size_t back = strnlen(work, size - 1);
    memcpy(buffer, work, back);
    buffer[back] = '\0';
    free(work);
    return result;
}

} // namespace

extern "C" {

int file_request_in(ModValue a, char* buffer, ModValue c, ModValue d, int length)
{
    return file_request('<', a, buffer, c, d, length);
}

int file_request_out(ModValue a, char* buffer, ModValue c, ModValue d, int length)
{
    return file_request('>', a, buffer, c, d, length);
}

int state_layer_count(void)
{
    const StateQueryIface* query = mod_state()->query;
    return query ? query->layer_count() : 0;
}

int state_layer_mask(int selector)
{
    const StateQueryIface* query = mod_state()->query;
    return query ? query->layer_mask(selector) : 0;
}

ModValue state_query_4(ModValue a, ModValue b)
{
    const StateQueryIface* query = mod_state()->query;
    return query ? query->query_4(a, b) : 0;
}

ModValue state_query_5(ModValue a, ModValue b)
{
    const StateQueryIface* query = mod_state()->query;
    return query ? query->query_5(a, b) : 0;
}

ModValue state_query_6(void)
{
    const StateQueryIface* query = mod_state()->query;
    return query ? query->query_6() : 0;
}

int layer_first_empty(void)
{
    const StateQueryIface* query = mod_state()->query;
    if (query == NULL)
        return 0;
    int count = query->layer_count();
    unsigned holding = static_cast<unsigned>(query->layer_mask(1));
    unsigned existing = static_cast<unsigned>(query->layer_mask(5));
    if (existing == 0)
        return 0;
    for (int i = 0; i < count && i < 32; ++i) {
        unsigned bit = 1u << i;
        if (!(holding & bit) && (existing & bit))
            return i + 1;
    }
    return 0;
}

int layer_set_first_empty(void)
{
    char EMPTY[128];
    int layer = layer_first_empty();
    if (layer == 0)
        return 0;
    snprintf(EMPTY, sizeof EMPTY, "%d", layer);
    return cmd_set_layer(EMPTY);
}

void msg_show(int selector, ModValue a, ModValue b)
{
    const MessageFuncs* messages = mod_state()->messages;
    if (messages == NULL)
        return;
    switch (selector) {
    case 0: messages->message_1(a, b); break;
    case 1: messages->message_3(a, b); break;
    case 2: messages->message_2(a, b); break;
    default: break;
    }
}

} // extern "C"

namespace {
// The destroy slot of the factory that made the active monitor. md's factory is
// fetched anew by every start-up, and may be gone (a restart without the
// service) or another one by the time the monitor is done; the instance is
// handed back to the one that made it. Constant-initialised, set with md->monitor.
void (*monitor_destroy)(MonitorInstance*) = NULL;
} // namespace

extern "C" {

void monitor_begin(ModValue title, ModValue info, ModValue total)
{
    ModState* md = mod_state();
    if (md->monitor != NULL || md->monitor_funcs == NULL)
        return;
    md->monitor = md->monitor_funcs->create(title, info);
    monitor_destroy = md->monitor ? md->monitor_funcs->destroy : NULL;
    if (md->monitor != NULL)
        md->monitor->start(md->monitor->data, total);
}

int monitor_step(ModValue increment)
{
    MonitorInstance* monitor = mod_state()->monitor;
    return monitor ? monitor->step(monitor->data, increment) : 0;
}

void monitor_done(void)
{
    ModState* md = mod_state();
    if (md->monitor == NULL)
        return;
    md->monitor->finish(md->monitor->data);
    if (monitor_destroy != NULL)
        monitor_destroy(md->monitor);
    md->monitor = NULL;
    monitor_destroy = NULL;
}

} // extern "C"
