// Fault: the activation writes into the session record even when the host
// opened none, a null write that takes the host's process down.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local, {.use_unopened_session = true});
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "CrashNoSession", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
