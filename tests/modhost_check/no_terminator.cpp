// Fault: the server table never ends; entry after entry, no zero words.
#include "sample_module.h"

#include <array>

namespace {
int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return sample::activate(version, global, local);
}
constexpr std::array<ServerEntry, 100> endless()
{
    std::array<ServerEntry, 100> entries{};
    for (auto& e : entries)
        e = {MOD_CLASS_COMMAND_SEQUENCE, "NoTerminator", activate};
    return entries;
}
constexpr std::array<ServerEntry, 100> table = endless();
} // namespace

SAMPLE_DESCRIPTOR(MOD_MAGIC, table.data());
