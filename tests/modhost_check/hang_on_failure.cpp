// Fault: the activation retries a failed command until it succeeds, so a host
// that refuses the command never gets control back.
#include "sample_module.h"

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local, {.retry_failed_commands = true});
}
constexpr sample::Table<1> table = {{{MOD_CLASS_COMMAND_SEQUENCE, "HangOnFailure", activate}}, {}};
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.entries);
