// Fault: the descriptor's first word is not the module format's magic number.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "BadMagic", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(0x04121995u, table.entries);
