// Fault: the descriptor has no shutdown hook.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "NullShutdown", activate}}, {}};
} // namespace

// The descriptor is written out by hand because SAMPLE_DESCRIPTOR puts sample::shutdown in the
// slot that holds the null here, just before the table.
SAMPLE_EXPORT constinit const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, sample::startup, nullptr, table.entries};
