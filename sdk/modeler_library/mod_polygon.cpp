// Polygon and curve commands.
#include "mod_internal.h"

namespace {
// Handlers receive this text as the module of a report raised for a command here, so changing it
// changes what they see.
const char MODULE[] = "mod_polygon";
}

extern "C" {

int cmd_flip(void)
{
    static CommandSite site = {MODULE, "FLIP", OPSEL_ANY, 0};
    // Uses the overload without an array, because C++ has no zero-length array that the counting
    // template could take.
    return mod_run(&site);
}

int cmd_triple(void)
{
    static CommandSite site = {MODULE, "TRIPLE", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_freeze_curves(void)
{
    static CommandSite site = {MODULE, "FREEZECURVES", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_align_pols(void)
{
    static CommandSite site = {MODULE, "ALIGNPOLS", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_remove_pols(void)
{
    static CommandSite site = {MODULE, "REMOVEPOLS", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_unify_pols(void)
{
    static CommandSite site = {MODULE, "UNIFYPOLS", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_change_part(const char* part)
{
    static CommandSite site = {MODULE, "CHANGEPART", OPSEL_ANY, 0};
    DynValue argv[1];
    // There is no null test on this path: a null part would go out as a DVT_STRING element with a
    // null address, not as a left-out argument.
    dv_text(&argv[0], part);
    return mod_run(&site, argv);
}

int cmd_subdivide(const char* mode, double max_angle)
{
    static CommandSite site = {MODULE, "SUBDIVIDE", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_text(&argv[0], mode);
    // The comparison is strict: 45.0 is sent, while 0.0, a negative angle or NaN turns element 1
    // into DVT_NONE with the count still 2.
    dv_float_if_positive(&argv[1], max_angle);
    return mod_run(&site, argv);
}

int cmd_frac_subdivide(const char* mode, double fraction, double max_angle)
{
    static CommandSite site = {MODULE, "FRACSUBDIVIDE", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_text(&argv[0], mode);
    // Sent even when it is 0.0, unlike the angle after it, which follows the same rule as in
    // cmd_subdivide.
    dv_float(&argv[1], fraction);
    dv_float_if_positive(&argv[2], max_angle);
    return mod_run(&site, argv);
}

int cmd_morph_pols(int segments)
{
    // The checked contract compares the whole of opsel for equality, so a mode combined with
    // OPSEL_MODIFY is reported too.
    static CommandSite site = {MODULE, "MORPHPOLS", OPSEL_USER_OR_DIRECT, 0};
    DynValue argv[1];
    // A count of 0 is sent as an integer; it does not mean "left out" as the iterations of
    // cmd_smooth do.
    dv_int(&argv[0], segments);
    return mod_run(&site, argv);
}

int cmd_merge_pols(void)
{
    static CommandSite site = {MODULE, "MERGEPOLS", OPSEL_USER_OR_DIRECT, 0};
    return mod_run(&site);
}

int cmd_split_pols(void)
{
    static CommandSite site = {MODULE, "SPLITPOLS", OPSEL_USER_OR_DIRECT, 0};
    return mod_run(&site);
}

int cmd_skin_pols(void)
{
    static CommandSite site = {MODULE, "SKINPOLS", OPSEL_USER_OR_DIRECT, 0};
    return mod_run(&site);
}

int cmd_smooth_curves(void)
{
    static CommandSite site = {MODULE, "SMOOTHCURVES", OPSEL_USER_OR_DIRECT, 0};
    return mod_run(&site);
}

int cmd_toggle_cc_start(void)
{
    static CommandSite site = {MODULE, "TOGGLECCSTART", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_toggle_cc_end(void)
{
    // A site of its own, since a cached code belongs to one command name and cannot be shared with
    // TOGGLECCSTART.
    static CommandSite site = {MODULE, "TOGGLECCEND", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_toggle_patches(void)
{
    static CommandSite site = {MODULE, "TOGGLEPATCHES", OPSEL_ANY, 0};
    return mod_run(&site);
}

int cmd_make_4patch(double perpendicular, double parallel)
{
    static CommandSite site = {MODULE, "MAKE4PATCH", OPSEL_ANY, 0};
    DynValue argv[2];
    // Both numbers are required and keep this order; 0.0 is sent like any other value.
    dv_float(&argv[0], perpendicular);
    dv_float(&argv[1], parallel);
    return mod_run(&site, argv);
}

} // extern "C"
