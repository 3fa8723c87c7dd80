// A module whose descriptor has one wrong fixed word, chosen when it is built:
// BAD_MAGIC, BAD_FORMAT_VERSION or BAD_FORMAT_CODE.
#include "test_module.h"

namespace {

int activate(int, HostLookupFn, ModCommandIface*) { return ACTIVATE_OK; }

#if defined(BAD_MAGIC)
constexpr uintptr_t magic = 0x19940412, format_version = MOD_FORMAT_VERSION,
                    format_code = MOD_FORMAT_CODE;
#elif defined(BAD_FORMAT_VERSION)
constexpr uintptr_t magic = MOD_MAGIC, format_version = 2, format_code = MOD_FORMAT_CODE;
#elif defined(BAD_FORMAT_CODE)
constexpr uintptr_t magic = MOD_MAGIC, format_version = MOD_FORMAT_VERSION, format_code = 0x200;
#else
#error "say which word is bad"
#endif

constexpr ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Bad", activate},
    {nullptr, nullptr, nullptr},
};

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {
    magic,  format_version, format_code, test_module::startup_ok, test_module::shutdown_quiet,
    servers};
