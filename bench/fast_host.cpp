/*
 * Supplies a complete host made of constant answers, so a timed call costs little beyond the
 * indirect jump. The lookup hands out service records by name, while the command interface opens
 * one shared static session. Nothing is allocated or released, and the only state that changes an
 * answer is the polygon count.
 */
#include "fast_host.h"

#include <cstring>

namespace bench {

namespace {

// Read through both count slots of the session; a new value holds until the next set. Zero makes
// the clean-up skip its delete and triple commands.
ModValue polygon_count_answer = 1;

// The unsigned cast keeps codes within 1 to 256, so none is zero: "delete" gives 1 + 100 = 101.
// Names sharing a first byte share a code, harmless because run_command ignores it.
int find_command(void*, const char* name) { return 1 + static_cast<unsigned char>(name[0]); }
int run_command(void*, int, int, const DynValue*, int, DynValue*) { return 0; }
int run_command_line(void*, const char*) { return 0; }

ModValue done(void*, int, int) { return 0; }
ModValue polygon_count(void*, ModValue, ModValue) { return polygon_count_answer; }

MeshEditIface make_session()
{
    // Static, so the pointer kept in the returned record stays valid after this function ends.
    static int state_word;
    MeshEditIface s{};
    s.state = &state_word; // the library passes it back unread
    s.done = done;
    s.point_count = polygon_count;
    s.polygon_count = polygon_count;
    return s;
}
MeshEditIface session = make_session();

MeshEditIface* begin_edit(int, int, int) { return &session; }

ModCommandIface iface = {&iface, nullptr, find_command, run_command, begin_edit, run_command_line};

int layer_count() { return 1; }
int layer_mask(int) { return 1; }
ModValue query_ab(ModValue, ModValue) { return 0; }
ModValue query_6() { return 0; }
// Non-zero, so the clean-up ends with the polygon line, as activation_floor does.
int mode(int) { return 1; }
const StateQueryIface state_query = {layer_count, layer_mask, nullptr, query_ab,
                                     query_ab,    query_6,    mode};

MonitorInstance* monitor_create(ModValue, ModValue) { return nullptr; }
void monitor_destroy(MonitorInstance*) {}
const MonitorFuncs monitor_funcs = {monitor_create, monitor_destroy};

void message(ModValue, ModValue) {}
const MessageFuncs message_funcs = {message, message, message};

int file_request(ModValue, char*, ModValue, ModValue, int) { return 0; }
ModValue dir_info(ModValue) { return 0; }

// Stands for the records the library requires but never calls.
const int placeholder = 0;

struct Service {
    const char* name;
    void* value;
};

// Carries a plain number in a pointer; it must not be dereferenced.
void* word(unsigned w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

const Service services[] = {
    {SVC_PRODUCT_INFO, word(0x00100012u)}, // version 1.0, build 1, product 2
    {SVC_SYSTEM_ID, word(1u)},
    {SVC_LOCALE_INFO, word(1033u)},
    {SVC_DYNAMIC_MONITOR, const_cast<MonitorFuncs*>(&monitor_funcs)},
    {SVC_STATE_QUERY, const_cast<StateQueryIface*>(&state_query)},
    {SVC_SURFACE_FUNCS, const_cast<int*>(&placeholder)},
    {SVC_FONT_LIST, const_cast<int*>(&placeholder)},
    {SVC_DISPLAY_INFO, const_cast<int*>(&placeholder)},
    {SVC_FILE_REQUEST, reinterpret_cast<void*>(&file_request)},
    {SVC_INFO_MESSAGES, const_cast<MessageFuncs*>(&message_funcs)},
    {SVC_DIRECTORY_INFO, reinterpret_cast<void*>(&dir_info)},
};

void* lookup(const char* name, int)
{
    // A linear scan, so cost grows with table position: the state query, fifth, takes five
    // compares.
    for (const Service& s : services)
        if (std::strcmp(s.name, name) == 0)
            return s.value;
    return nullptr;
}

} // namespace

ModCommandIface* fast_iface() { return &iface; }
HostLookupFn fast_lookup() { return lookup; }
MeshEditIface* fast_session() { return &session; }
void set_fast_polygon_count(ModValue count) { polygon_count_answer = count; }

} // namespace bench
