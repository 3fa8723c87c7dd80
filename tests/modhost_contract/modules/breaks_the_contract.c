/* A module whose servers each break one rule of the host contract, in the
 * plainest way, and otherwise behave. */
#include <halvane/halvane.h>

#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static int unify(ModCommandIface* local, int argc, const DynValue* argv, DynValue* result)
{
    int code = local->find_command(local->data, "UNIFYPOLS");
    return local->run_command(local->data, code, argc, argv, OPSEL_USER, result);
}

/* Calls a session slot with the command interface's data word for its state. */
static int wrong_state_word(int version, HostLookupFn global, ModCommandIface* local)
{
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    (void)version;
    (void)global;
    if (edit) {
        edit->polygon_count(local->data, 0, 0);
        edit->done(edit->state, 0, 0);
    }
    return ACTIVATE_OK;
}

/* Sends a command line while a session is open. */
static int line_in_session(int version, HostLookupFn global, ModCommandIface* local)
{
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    (void)version;
    (void)global;
    local->run_command_line(local->data, "SEL_POINT SET");
    if (edit)
        edit->done(edit->state, 0, 0);
    return ACTIVATE_OK;
}

/* Opens a second session while the first is open. */
static int second_session(int version, HostLookupFn global, ModCommandIface* local)
{
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    MeshEditIface* again = local->begin_edit(0, 0, OPSEL_DIRECT);
    (void)version;
    (void)global;
    if (again)
        again->done(again->state, 0, 0);
    else if (edit)
        edit->done(edit->state, 0, 0);
    return ACTIVATE_OK;
}

/* Sends a count of two arguments and no array. */
static int null_arguments(int version, HostLookupFn global, ModCommandIface* local)
{
    DynValue result = {0};
    (void)version;
    (void)global;
    unify(local, 2, NULL, &result);
    return ACTIVATE_OK;
}

/* Sends a command without a result record. */
static int no_result_record(int version, HostLookupFn global, ModCommandIface* local)
{
    (void)version;
    (void)global;
    unify(local, 0, NULL, NULL);
    return ACTIVATE_OK;
}

/* Hands the monitor service a monitor record of its own. */
static int strange_monitor(int version, HostLookupFn global, ModCommandIface* local)
{
    const MonitorFuncs* monitors = (const MonitorFuncs*)global(SVC_DYNAMIC_MONITOR, 0);
    MonitorInstance mine = {NULL, NULL, NULL, NULL};
    (void)version;
    (void)local;
    if (monitors)
        monitors->destroy(&mine);
    return ACTIVATE_OK;
}

/* Sends a null command line. */
static int null_command_line(int version, HostLookupFn global, ModCommandIface* local)
{
    (void)version;
    (void)global;
    local->run_command_line(local->data, NULL);
    return ACTIVATE_OK;
}

/* Writes into the session record, then closes the session. */
static int writes_session_record(int version, HostLookupFn global, ModCommandIface* local)
{
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    (void)version;
    (void)global;
    if (edit) {
        edit->reserved_4 = edit;
        edit->done(edit->state, 0, 0);
    }
    return ACTIVATE_OK;
}

/* Three bytes with no NUL after them, at a fixed address (so that the fault's
 * detail is the same every run): the last of a page whose next page is
 * unmapped. The address is one AddressSanitizer leaves to the program (its
 * shadow memory takes 0x7fff8000 to 0x10007fff8000, its heap starts at
 * 0x600000000000). */
static char* unterminated_text(void)
{
    static char* text = NULL;
    char* const at = (char*)0x500000000000;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (text)
        return text;
    if (mmap(at, 2 * page, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != (void*)at)
        return NULL;
    munmap(at + page, page);
    memcpy(at + page - 3, "abc", 3);
    text = at + page - 3;
    return text;
}

/* Shows a message whose first text runs into unmapped memory. */
static int unterminated_message(int version, HostLookupFn global, ModCommandIface* local)
{
    const MessageFuncs* messages = (const MessageFuncs*)global(SVC_INFO_MESSAGES, 0);
    (void)version;
    (void)local;
    if (messages)
        messages->message_2((ModValue)unterminated_text(), 0);
    return ACTIVATE_OK;
}

/* Proposes a file name that runs into unmapped memory within the length it gives. */
static int unterminated_file_name(int version, HostLookupFn global, ModCommandIface* local)
{
    FileRequestFn request = (FileRequestFn)global(SVC_FILE_REQUEST, 0);
    (void)version;
    (void)local;
    if (request)
        request(0, unterminated_text(), 0, 0, 16);
    return ACTIVATE_OK;
}

static void* sleep_forever(void* unused)
{
    (void)unused;
    for (;;)
        pause();
    return NULL;
}

/* Starts a thread and returns while it runs. */
static int leaves_a_thread(int version, HostLookupFn global, ModCommandIface* local)
{
    pthread_t thread;
    (void)version;
    (void)global;
    (void)local;
    if (pthread_create(&thread, NULL, sleep_forever, NULL) == 0)
        pthread_detach(thread);
    return ACTIVATE_OK;
}

static void* startup(void) { return HALVANE_STARTUP_OK; }
static void shutdown(void) {}

HALVANE_MODULE(startup, shutdown, HALVANE_COMMAND_SERVER("WrongStateWord", wrong_state_word),
               HALVANE_COMMAND_SERVER("LineInSession", line_in_session),
               HALVANE_COMMAND_SERVER("SecondSession", second_session),
               HALVANE_COMMAND_SERVER("NullArguments", null_arguments),
               HALVANE_COMMAND_SERVER("NoResultRecord", no_result_record),
               HALVANE_COMMAND_SERVER("StrangeMonitor", strange_monitor),
               HALVANE_COMMAND_SERVER("NullCommandLine", null_command_line),
               HALVANE_COMMAND_SERVER("WritesSessionRecord", writes_session_record),
               HALVANE_COMMAND_SERVER("UnterminatedMessage", unterminated_message),
               HALVANE_COMMAND_SERVER("UnterminatedFileName", unterminated_file_name),
               HALVANE_COMMAND_SERVER("LeavesAThread", leaves_a_thread));
