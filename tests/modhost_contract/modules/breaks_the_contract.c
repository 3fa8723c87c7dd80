/* A module whose servers each break one rule of the host contract, in the
 * plainest way, and otherwise behave. */
#include <halvane/halvane.h>

#include <stddef.h>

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

static void* startup(void) { return HALVANE_STARTUP_OK; }
static void shutdown(void) {}

HALVANE_MODULE(startup, shutdown, HALVANE_COMMAND_SERVER("WrongStateWord", wrong_state_word),
               HALVANE_COMMAND_SERVER("LineInSession", line_in_session),
               HALVANE_COMMAND_SERVER("SecondSession", second_session),
               HALVANE_COMMAND_SERVER("NullArguments", null_arguments),
               HALVANE_COMMAND_SERVER("NoResultRecord", no_result_record),
               HALVANE_COMMAND_SERVER("StrangeMonitor", strange_monitor),
               HALVANE_COMMAND_SERVER("NullCommandLine", null_command_line),
               HALVANE_COMMAND_SERVER("WritesSessionRecord", writes_session_record));
