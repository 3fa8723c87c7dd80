/* The host interface and the library header as a C11 program sees them: both
 * compile as strict C with every warning an error, and the library's functions
 * link and run from C. Exits non-zero on the first broken expectation. */
#include <halvane/halvane.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "modeler_library.h"

static int failures;

static void check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "c_api: %s\n", what);
        ++failures;
    }
}

static int reports;
static char last_module[32];

static void catch_report(const char* expr, const char* module)
{
    (void)expr;
    ++reports;
    snprintf(last_module, sizeof last_module, "%s", module);
}

/* A host that offers nothing: "Product Info" 0 stops start-up at once. */
static int lookups;
static void* no_services(const char* name, int flags)
{
    (void)name;
    (void)flags;
    ++lookups;
    return NULL;
}

int main(void)
{
    ModState* md = mod_state();
    DynValue value;
    check(md != NULL, "mod_state gives the state record");
    check(mod_set_assert_handler(catch_report) == NULL, "the default handler was in place");

    check(mod_begin(no_services, NULL) == NULL, "start-up fails without Product Info");
    check(lookups == 1, "start-up stops after the one lookup");
    check(md->global == no_services, "the lookup function is kept");
    check(mod_state() == md, "mod_state is always the same record");

    /* A selection change with no session is reported and calls nothing. */
    check(sel_edit_point(1, 2) == 0, "no session: sel_edit_point gives 0");
    check(reports == 1 && strcmp(last_module, "mod_select") == 0, "reported by mod_select");
    check(me_polygon_count(3, 1) == 0, "no session: me_polygon_count gives 0");
    check(reports == 2 && strcmp(last_module, "mod_me") == 0, "reported by mod_me");
    mod_edit_done(0, 0);
    mod_end();

    memset(&value, 0, sizeof value);
    value.type = DVT_FLOAT;
    value.float_value = 0.5;
    check(sizeof(DynValue) == 40 && offsetof(DynValue, float_value) == 8, "DynValue layout");
    check(value.vector[0] == 0.5, "float_value and vector[0] share their bytes");
    check(OPSEL_USER == 1 && OPSEL_DIRECT == 2 && OPSEL_MODIFY == 0x8000, "opsel values");

    check(mod_set_assert_handler(NULL) == catch_report, "the handler comes back");
    if (failures == 0)
        printf("c_api: the headers compile and the library links as C\n");
    return failures ? 1 : 0;
}
