// The command-invocation pattern, written once for all command wrappers.
#include "mod_internal.h"

int mod_run_elements(CommandSite* site, const DynValue* argv, int argc)
{
    ModState* md = mod_state();
    if (md->edit != NULL)
        mod_report(MOD_EXPR_NO_EDIT, site->module);
    if (site->opsel_check == OPSEL_USER_OR_DIRECT && md->opsel != OPSEL_USER &&
        md->opsel != OPSEL_DIRECT)
        mod_report(MOD_EXPR_OPSEL, site->module);

    // Without a command interface (the library never started with one) there is
    // no host to run the command: a failure, never a call through null.
    ModCommandIface* local = md->local;
    if (local == NULL)
        return 0;

    if (site->code == 0)
        site->code = local->find_command(local->data, site->name);
    md->status = local->run_command(local->data, site->code, argc, argc ? argv : NULL, md->opsel,
                                    &md->result);
    return md->status == 0 ? 1 : 0;
}
