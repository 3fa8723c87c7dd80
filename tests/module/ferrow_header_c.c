/* The module's own header as a C translation unit sees it: it compiles as
 * strict C11 with every warning an error, and each declaration has the type the
 * host calls it through. A mismatch fails the build. */
#include "ferrow.h"

_Static_assert(_Generic(&ferrow_activate, ActivateFn : 1, default : 0),
               "ferrow_activate is an ActivateFn");
_Static_assert(_Generic(&module_startup, ModStartupFn : 1, default : 0),
               "module_startup is a ModStartupFn");
_Static_assert(_Generic(&module_shutdown, ModShutdownFn : 1, default : 0),
               "module_shutdown is a ModShutdownFn");
_Static_assert(_Generic(&ferrow_cleanup, void (*)(ModCommandIface*, int) : 1, default : 0),
               "ferrow_cleanup takes the interface and the mode answer");
