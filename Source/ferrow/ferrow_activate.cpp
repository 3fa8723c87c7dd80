// The Ferrow command's activation: the version test, the two services it needs,
// the mode question, and the library around the clean-up sequence.
#include <modeler_library.h>

#include "ferrow.h"

extern "C" int ferrow_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    if (global == NULL)
        return ACTIVATE_NO_SERVICE;

    const StateQueryIface* query = static_cast<const StateQueryIface*>(global(SVC_STATE_QUERY, 0));
    if (query == NULL)
        return ACTIVATE_NO_SERVICE;
    if (global(SVC_INFO_MESSAGES, 0) == NULL)
        return ACTIVATE_NO_SERVICE;

    // Asked before the library starts; the sequence uses it only at its end.
    int mode_answer = query->mode(0);

    ModState* md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;

    md->opsel = OPSEL_USER;
    ferrow_cleanup(local, mode_answer);
    mod_end();
    return ACTIVATE_OK;
}
