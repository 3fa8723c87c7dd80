// The sample with one member of sample::Faults set, named by SAMPLE_FAULT when
// the file is built (CMakeLists.txt builds one module file per member).
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    sample::Faults faults;
    faults.SAMPLE_FAULT = true;
    return sample::activate(version, global, local, faults);
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "Sample", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
