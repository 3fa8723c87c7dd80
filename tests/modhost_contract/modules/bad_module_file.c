/* A module file that breaks one rule of the module format, chosen when it is
 * built: NO_STARTUP_HOOK, NO_SERVER_TABLE, INCOMPLETE_ENTRY, EMPTY_NAME or
 * UNTERMINATED_NAME. */
#include <halvane/halvane.h>

#include <stddef.h>

#if defined(INCOMPLETE_ENTRY) || defined(NO_SERVER_TABLE)
#define ACTIVATE NULL
#else
#define ACTIVATE activate
static int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    (void)version;
    (void)global;
    (void)local;
    return ACTIVATE_OK;
}
#endif

#if defined(NO_STARTUP_HOOK)
#define STARTUP NULL
#else
#define STARTUP startup
static void* startup(void) { return HALVANE_STARTUP_OK; }
#endif
static void shutdown(void) {}

#if defined(UNTERMINATED_NAME)
/* Runs on past any bound a host reads a name to: no NUL in its 300 bytes. */
static const char unending[300] = {[0 ... 299] = 'x'};
#define NAME unending
#elif defined(EMPTY_NAME)
#define NAME ""
#else
#define NAME "Plain"
#endif

#if defined(NO_SERVER_TABLE)
#define TABLE NULL
#else
#define TABLE servers
static const ServerEntry servers[] = {HALVANE_COMMAND_SERVER(NAME, ACTIVATE), HALVANE_SERVER_END};
#endif

HALVANE_EXTERN_C HALVANE_EXPORT const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, STARTUP, shutdown, TABLE};
