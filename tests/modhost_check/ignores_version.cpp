// Fault: the activation never checks the interface version.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local, {.ignore_version = true});
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "IgnoresVersion", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
