// Assertion reports: a broken calling contract is told, never fatal, because the
// library runs inside the host's process.
#include <stdio.h>

#include "mod_internal.h"

namespace {

ModAssertFn assert_handler = nullptr; // null: the default report

void default_report(const char* expr, const char* module)
{
    fprintf(stderr, "%s: assertion failed: %s\n", module, expr);
}

} // namespace

extern "C" ModAssertFn mod_set_assert_handler(ModAssertFn fn)
{
    ModAssertFn previous = assert_handler;
    assert_handler = fn;
    return previous;
}

void mod_report(const char* expr, const char* module)
{
    (assert_handler ? assert_handler : default_report)(expr, module);
}
