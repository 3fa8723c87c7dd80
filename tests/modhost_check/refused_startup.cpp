// Fault: the start-up hook returns null, the word that says the module did not start.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
void* startup() { return nullptr; }
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "RefusedStartup", activate}}, {}};
} // namespace

SAMPLE_EXPORT constinit const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, startup, sample::shutdown, table.entries};
