// Fault: the table's one server is of another class, so there is no command to run.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
constexpr sample::Table<1> table = {{{"MeshDataEdit", "NoCommandServer", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
