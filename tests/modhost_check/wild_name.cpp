// Fault: the server name points at memory that is not mapped. The validator
// must say so, not crash reading it.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
// Set at load: an address from a number is no constant.
const sample::Table<1> table = {
    {{MOD_CLASS_COMMAND_SEQUENCE, reinterpret_cast<const char*>(std::uintptr_t{0x10}), activate}},
    {}};
} // namespace

SAMPLE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,        MOD_FORMAT_VERSION,
                                                  MOD_FORMAT_CODE,  sample::startup,
                                                  sample::shutdown, table.entries};
