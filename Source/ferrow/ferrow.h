// The Ferrow module's own functions: its hooks, its activation and the clean-up
// sequence the activation runs.
#pragma once

#include <halvane/halvane.h>

#ifdef __cplusplus
extern "C" {
#endif

// Start-up hook: returns the non-null word 4.
void* module_startup(void);
// Shutdown hook: nothing to release.
void module_shutdown(void);
// The Ferrow command's activation; returns an ACTIVATE_ code.
int ferrow_activate(int version, HostLookupFn global, ModCommandIface* local);
// The clean-up the command performs, with the state query's mode answer.
void ferrow_cleanup(ModCommandIface* local, int mode_answer);

#ifdef __cplusplus
}
#endif
