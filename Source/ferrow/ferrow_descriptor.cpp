// The module's face to the host: the exported descriptor and its server table.
// Both are constant-initialised, so loading the module runs none of its code.
#include <stdint.h>

#include "ferrow.h"

namespace {

// The entry's three words, then seven zero words that end the table.
struct ServerTable {
    ServerEntry entry;
    uintptr_t end[7];
};

// The descriptor as stored: its six words, then a zero word.
struct DescriptorImage {
    ModDescriptor descriptor;
    uintptr_t end;
};

constexpr ServerTable servers = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Ferrow", ferrow_activate},
    {0, 0, 0, 0, 0, 0, 0},
};

static_assert(sizeof(ServerTable) == 10 * sizeof(void*), "the server table is ten words");

} // namespace

// The host reads this record by its name; nothing else is exported.
extern "C" HALVANE_EXPORT constinit const DescriptorImage _mod_descrip = {
    {MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, module_startup, module_shutdown,
     &servers.entry},
    0,
};

extern "C" void* module_startup(void) { return reinterpret_cast<void*>(static_cast<uintptr_t>(4)); }

extern "C" void module_shutdown(void) {}
