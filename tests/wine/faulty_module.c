/* A module with one fault, the same source built as a native module and as a
 * Windows DLL, so that each is judged against its twin. FAULT is one of:
 *   FAULT_CRASH          the command writes through a null pointer
 *   FAULT_HANG           the command never returns
 *   FAULT_EXIT           the command ends the process with status 3
 *   FAULT_LEAVE_CHILD    the command starts a process that outlives it
 *   FAULT_LEAVE_THREAD   the command starts a thread that outlives it
 *   FAULT_WRONG_EXPORT   the descriptor is exported under another name
 *   FAULT_WRONG_CALLING_CONVENTION
 *                        the activation is __stdcall, so it takes its
 *                        arguments off the stack itself; only the 32-bit
 *                        build has the fault: elsewhere there is one
 *                        convention, and the native twin passes */
#include <halvane/halvane.h>
#include <modeler_library.h>

#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#define FAULT_CRASH 1
#define FAULT_HANG 2
#define FAULT_EXIT 3
#define FAULT_WRONG_EXPORT 4
#define FAULT_LEAVE_CHILD 5
#define FAULT_LEAVE_THREAD 6
#define FAULT_WRONG_CALLING_CONVENTION 7

#if FAULT == FAULT_LEAVE_CHILD
static void start_lasting_process(void)
{
#if defined(_WIN32)
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    char line[] = "C:\\windows\\system32\\ping.exe -n 60 127.0.0.1";
    CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
#else
    if (fork() == 0) {
        sleep(60);
        _exit(0);
    }
#endif
}
#endif

#if FAULT == FAULT_LEAVE_THREAD
#if defined(_WIN32)
static DWORD WINAPI lasting(void* unused)
{
    (void)unused;
    Sleep(60000);
    return 0;
}
#else
static void* lasting(void* unused)
{
    (void)unused;
    sleep(60);
    return NULL;
}
#endif

static void start_lasting_thread(void)
{
#if defined(_WIN32)
    CreateThread(NULL, 0, lasting, NULL, 0, NULL);
#else
    pthread_t thread;
    pthread_create(&thread, NULL, lasting, NULL);
#endif
}
#endif

static void faulty_run(void)
{
#if FAULT == FAULT_CRASH
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
#elif FAULT == FAULT_HANG
    volatile int forever = 1;
    while (forever) {
    }
#elif FAULT == FAULT_EXIT
    exit(3);
#elif FAULT == FAULT_LEAVE_CHILD
    start_lasting_process();
#elif FAULT == FAULT_LEAVE_THREAD
    start_lasting_thread();
#endif
    cmd_merge_points(0.0);
}

#if FAULT == FAULT_WRONG_CALLING_CONVENTION && defined(_WIN32) && defined(__i386__)
#define ACTIVATION_CONVENTION __stdcall
#else
#define ACTIVATION_CONVENTION HALVANE_CALL
#endif

static int ACTIVATION_CONVENTION faulty_activate(int version, HostLookupFn global,
                                                 ModCommandIface* local)
{
    ModState* md;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    faulty_run();
    mod_end();
    return ACTIVATE_OK;
}

static void* faulty_startup(void) { return HALVANE_STARTUP_OK; }
static void faulty_shutdown(void) {}

#if FAULT == FAULT_WRONG_EXPORT
/* The export's name, not its content, is the fault: a host finds no
 * `_mod_descrip` and loads nothing. */
#define _mod_descrip mod_descriptor
#endif
/* The cast is what a compiler would otherwise refuse: a function of another
 * convention handed to the host. */
HALVANE_MODULE(faulty_startup, faulty_shutdown,
               HALVANE_COMMAND_SERVER("Faulty", (ActivateFn)faulty_activate));
