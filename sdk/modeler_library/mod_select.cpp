// Selection commands, and selection changes through mesh-edit sessions opened
// for them.
#include "mod_internal.h"

namespace {
// Besides filling the sites, this names the module in the reports that the session functions
// further down make themselves.
const char MODULE[] = "mod_select";
}

extern "C" {

// ---- Command wrappers ---------------------------------------------------------

int cmd_sel_point_volume(const char* action, const double* lo, const double* hi)
{
    // The wrappers for SEL_POINT share a command name but not a site, so each makes its own lookup
    // on first use. What tells the uses apart for the host is the second element and the number of
    // elements.
    static CommandSite site = {MODULE, "SEL_POINT", OPSEL_ANY, 0};
    DynValue argv[4];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "VOLUME");
    // The corners go out as given, lo before hi; nothing here sorts or swaps their coordinates.
    dv_vector(&argv[2], lo);
    dv_vector(&argv[3], hi);
    return mod_run(&site, argv);
}

int cmd_sel_point_connect(const char* action)
{
    static CommandSite site = {MODULE, "SEL_POINT", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "CONNECT");
    return mod_run(&site, argv);
}

int cmd_sel_point_count(const char* action, const char* test, int count)
{
    static CommandSite site = {MODULE, "SEL_POINT", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_text(&argv[0], action);
    // The caller's test takes the position where the sibling wrappers put a fixed word such as
    // "CONNECT".
    dv_text(&argv[1], test);
    dv_int(&argv[2], count);
    return mod_run(&site, argv);
}

int cmd_sel_polygon_volume(const char* action, const char* volume, const double* lo,
                           const double* hi)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[4];
    dv_text(&argv[0], action);
    // Unlike the point version, which fixes this word as "VOLUME", the caller chooses it here.
    dv_text(&argv[1], volume);
    dv_vector(&argv[2], lo);
    dv_vector(&argv[3], hi);
    return mod_run(&site, argv);
}

int cmd_sel_polygon_connect(const char* action)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "CONNECT");
    return mod_run(&site, argv);
}

int cmd_sel_polygon_count(const char* action, const char* test, int count)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_text(&argv[0], action);
    dv_text(&argv[1], test);
    dv_int(&argv[2], count);
    return mod_run(&site, argv);
}

int cmd_sel_polygon_surface(const char* action, const char* surface)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "SURFACE");
    dv_text(&argv[2], surface);
    return mod_run(&site, argv);
}

int cmd_sel_polygon_face(const char* action)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "FACE");
    return mod_run(&site, argv);
}

int cmd_sel_polygon_curve(const char* action)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "CURVE");
    return mod_run(&site, argv);
}

int cmd_sel_polygon_nonplanar(const char* action, double limit)
{
    static CommandSite site = {MODULE, "SEL_POLYGON", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_text(&argv[0], action);
    dv_text(&argv[1], "NONPLANAR");
    // A limit of 0.0 is sent as a real limit; -1.0 or NaN leaves element 2 as DVT_NONE.
    dv_float_if_non_negative(&argv[2], limit);
    return mod_run(&site, argv);
}

int cmd_sel_invert(void)
{
    static CommandSite site = {MODULE, "SEL_INVERT", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_sel_hide(const char* what)
{
    static CommandSite site = {MODULE, "SEL_HIDE", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_text(&argv[0], what);
    return mod_run(&site, argv);
}

int cmd_sel_unhide(void)
{
    static CommandSite site = {MODULE, "SEL_UNHIDE", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_invert_hide(void)
{
    static CommandSite site = {MODULE, "INVERT_HIDE", OPSEL_ANY, 0};
    return mod_run(&site);
}

} // extern "C"

// ---- Selection changes through sessions ---------------------------------------

namespace {

// Hands one selection change to the open session, which must be marked for
// selection changes. Without a session there is nothing to call: 0.
ModValue edit_selection(bool polygons, ModValue a, ModValue b)
{
    // The mark is read from md's opsel at the time of the call, not from the session, so opsel
    // must keep OPSEL_MODIFY for as long as selection changes are made.
    ModState* md = mod_state();
    if (md->edit == NULL || !(md->opsel & OPSEL_MODIFY))
        mod_report(MOD_EXPR_EDIT_MODIFY, MODULE);
    // Tested again because the report returns: an open session without the mark is reported and
    // still called, and only a missing one stops here.
    if (md->edit == NULL)
        return 0;
    return polygons ? md->edit->polygon_select(md->edit->state, a, b)
                    : md->edit->point_select(md->edit->state, a, b);
}

// Opens a session marked for selection changes, runs one scan in it and closes
// it with the scan's outcome. OPSEL_MODIFY is on exactly for the session's life.
// The close and the return both read the scan's 32-bit word, so they agree.
int select_by_scan(ModValue (*scan)(ModValue, ModValue, ModValue), ModValue a, ModValue b,
                   ModValue c)
{
    // Starts non-zero so that a session that never opened gives 0 at the end, just like a failed
    // scan.
    int32_t result = -1;
    ModState* md = mod_state();
    if (md->edit != NULL)
        mod_report(MOD_EXPR_NO_EDIT, MODULE);
    // Has to come before the session opens: begin_edit is handed this value, and edit_selection
    // checks the bit when the scan's callback changes a selection.
    md->opsel |= OPSEL_MODIFY;
    // Gives 0 when the host refuses or md has no command interface; then neither the scan nor the
    // close runs.
    if (mod_edit_begin(0, 0, md->opsel)) {
        // The scan wrapper finds the session through md->edit, so it can only run after the open.
        // On a 64-bit build a result of 0x100000000 has the low word 0 and counts as success,
        // while 0xFFFFFFFF becomes -1 and is passed to the close as a failure.
        result = mod_slot_word(scan(a, b, c));
        mod_edit_done(result, 0);
    }
    // Runs on both paths, so a refused session does not leave the mark behind. The other opsel
    // bits stay, but a caller who had set OPSEL_MODIFY beforehand finds it off.
    md->opsel &= ~OPSEL_MODIFY;
    return result == 0 ? 1 : 0;
}

} // namespace

extern "C" {

// Meant to be called while a scan is running, for example from the callback given to
// sel_points_by_scan, when both the session and the mark are in place.
ModValue sel_edit_point(ModValue a, ModValue b) { return edit_selection(false, a, b); }

ModValue sel_edit_polygon(ModValue a, ModValue b) { return edit_selection(true, a, b); }

int sel_points_by_scan(ModValue a, ModValue b, ModValue c)
{
    // me_point_scan accepts any open session; the wrappers that need a plain one would report if
    // called during this scan, because OPSEL_MODIFY is set.
    return select_by_scan(me_point_scan, a, b, c);
}

int sel_polygons_by_scan(ModValue a, ModValue b, ModValue c)
{
    return select_by_scan(me_polygon_scan, a, b, c);
}

} // extern "C"
