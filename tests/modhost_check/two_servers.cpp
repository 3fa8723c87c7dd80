// The sample without a fault under two server names: each server gets its
// own activation checks, named after it.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
constexpr sample::Table<2> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "First", activate},
                                     {MOD_CLASS_COMMAND_SEQUENCE, "Second", activate}},
                                    {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
