// The sample without a fault: it passes every check.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "Sample", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
