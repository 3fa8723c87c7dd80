// Fault: the shutdown hook writes through a null pointer.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
void shutdown() { *static_cast<volatile int*>(nullptr) = 1; }
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "CrashShutdown", activate}}, {}};
} // namespace

SAMPLE_EXPORT constinit const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, sample::startup, shutdown, table.entries};
