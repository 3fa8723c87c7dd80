// Tidy: a chain of commands with arguments, written in C++ on the C library,
// with two commands in one module. It selects the visible points by a scan
// over the points, merges those that sit together, removes the polygons that
// merging made into copies of others, and tells the user what it did. A step
// the host refuses is named with its status, and the steps after it are left
// out: they would act on a mesh the user did not expect. "Tidy" merges only
// points at the same position, "TidyNear" also those within 0.01.
#include <halvane/halvane.h>
#include <modeler_library.h>

#include <stdio.h>

namespace {

// A box larger than any mesh: deselecting the points inside it clears them all.
const double FAR_LOW[3] = {-1e30, -1e30, -1e30};
const double FAR_HIGH[3] = {1e30, 1e30, 1e30};

// The reference host's flag bit of a hidden element (halvane/mesh_edit.h).
const int FLAG_HIDDEN = 2;

// Texts handed to the host must outlive the call.
char message[128];

void tell(const char* text)
{
    msg_show(1, reinterpret_cast<ModValue>("Tidy"), reinterpret_cast<ModValue>(text));
}

// What the step changed: the host's result record, when it gave a count.
long changed()
{
    const DynValue& result = mod_state()->result;
    return result.type == DVT_INTEGER ? static_cast<long>(result.int_value) : 0;
}

// A refused step: its name and the host's status, for the user.
void failed(const char* step)
{
    snprintf(message, sizeof message, "%s failed (status %d); nothing after it ran", step,
             mod_state()->status);
    tell(message);
}

// Selects one visible point; the user word counts them.
ModValue select_visible(ModValue user, ModValue index, ModValue flags)
{
    long* selected = reinterpret_cast<long*>(user);
    if ((mod_slot_word(flags) & FLAG_HIDDEN) == 0 && mod_slot_word(sel_edit_point(index, 1)) == 0)
        ++*selected;
    return 0;
}

void tidy(double distance)
{
    long selected = 0;
    MeshScanFn visit = select_visible;

    // Start from no selected point; SEL_POINT also puts the host in point
    // mode, so MERGEPOINTS under OPSEL_USER acts on the points selected next.
    if (!cmd_sel_point_volume("CLEAR", FAR_LOW, FAR_HIGH))
        return failed("SEL_POINT CLEAR");
    if (!sel_points_by_scan(reinterpret_cast<ModValue>(visit),
                            reinterpret_cast<ModValue>(&selected), 0))
        return tell("the host opened no session for the point scan; nothing after it ran");
    if (selected == 0)
        return tell("no visible point to tidy");

    if (!cmd_merge_points(distance))
        return failed("MERGEPOINTS");
    const long merged = changed();
    // UNIFYPOLS is a polygon command: in point mode it acts on every visible polygon.
    if (!cmd_unify_pols())
        return failed("UNIFYPOLS");
    snprintf(message, sizeof message, "points merged: %ld, polygons removed: %ld", merged,
             changed());
    tell(message);
}

int activate(int version, HostLookupFn global, ModCommandIface* local, double distance)
{
    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    ModState* md = mod_begin(global, local);
    if (md == nullptr)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    tidy(distance);
    mod_end();
    return ACTIVATE_OK;
}

int tidy_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return activate(version, global, local, 0.0);
}

int tidy_near_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    return activate(version, global, local, 0.01);
}

void* startup() { return HALVANE_STARTUP_OK; }
void shutdown() {}

} // namespace

// In C++ the macros give `_mod_descrip` C linkage; the hooks and activations
// may stay in an unnamed namespace.
HALVANE_MODULE(startup, shutdown, HALVANE_COMMAND_SERVER("Tidy", tidy_activate),
               HALVANE_COMMAND_SERVER("TidyNear", tidy_near_activate));
