// A module whose server table never ends: more entries than any host reads,
// none of them zero.
#include "test_module.h"

namespace {

int activate(int, HostLookupFn, ModCommandIface*) { return ACTIVATE_OK; }

constexpr int entries = 2 * 64;

struct Table {
    ServerEntry entry[entries];
};

constexpr Table make_table()
{
    Table t{};
    for (ServerEntry& e : t.entry)
        e = {MOD_CLASS_COMMAND_SEQUENCE, "Endless", activate};
    return t;
}

constexpr Table table = make_table();

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       table.entry};
