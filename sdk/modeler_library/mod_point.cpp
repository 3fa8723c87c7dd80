// Point and deformation commands.
#include "mod_internal.h"

namespace {
// The sites below keep this pointer, not a copy, so the text has to last as long as they do, which
// a namespace-scope array does. Being const it has internal linkage, so each source module can
// define its own MODULE without a clash.
const char MODULE[] = "mod_point";
}

extern "C" {

int cmd_fixed_flex(const char* axis, double start, double end, const char* ease)
{
    // Static so that the code found by the first lookup survives between calls; as an automatic
    // variable the cache would start at 0 and force a lookup on every run.
    static CommandSite site = {MODULE, "FIXEDFLEX", OPSEL_ANY, 0};
    // Starts uninitialised, and mod_run sends all four elements by the array's size, so every
    // index must be filled by one of the dv_ helpers before the call.
    DynValue argv[4];
    dv_text(&argv[0], axis);
    dv_float(&argv[1], start);
    dv_float(&argv[2], end);
    // cmd_fixed_flex("Y", 0.0, 1.0, NULL) sends string, float, float, none: the count stays 4
    // whether or not an ease is given.
    dv_text_if_given(&argv[3], ease);
    return mod_run(&site, argv);
}

int cmd_auto_flex(const char* axis, const char* direction, const char* ease)
{
    static CommandSite site = {MODULE, "AUTOFLEX", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_text(&argv[0], axis);
    dv_text(&argv[1], direction);
    dv_text_if_given(&argv[2], ease);
    return mod_run(&site, argv);
}

int cmd_deform_region(const double* radius, const double* center, const char* axis)
{
    static CommandSite site = {MODULE, "DEFORMREGION", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_vector(&argv[0], radius);
    // The two optional arguments are independent. With a null center and an axis given, element 1
    // is DVT_NONE and the axis stays at index 2, so positions never shift.
    dv_vector_if_given(&argv[1], center);
    dv_text_if_given(&argv[2], axis);
    return mod_run(&site, argv);
}

int cmd_move(const double* offset)
{
    static CommandSite site = {MODULE, "MOVE", OPSEL_ANY, 0};
    DynValue argv[1];
    // Reads offset[0] to offset[2] without a null test; the element holds its own copy of the
    // three numbers.
    dv_vector(&argv[0], offset);
    return mod_run(&site, argv);
}

int cmd_shear(const double* offset)
{
    static CommandSite site = {MODULE, "SHEAR", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_vector(&argv[0], offset);
    return mod_run(&site, argv);
}

int cmd_magnet(const double* offset)
{
    static CommandSite site = {MODULE, "MAGNET", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_vector(&argv[0], offset);
    return mod_run(&site, argv);
}

int cmd_rotate(double angle, const char* axis, const double* center)
{
    static CommandSite site = {MODULE, "ROTATE", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_float(&argv[0], angle);
    dv_text(&argv[1], axis);
    // A null center is not the same as a center of (0, 0, 0): the first sends DVT_NONE, the second
    // a vector of zeros.
    dv_vector_if_given(&argv[2], center);
    return mod_run(&site, argv);
}

int cmd_twist(double angle, const char* axis, const double* center)
{
    static CommandSite site = {MODULE, "TWIST", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_float(&argv[0], angle);
    dv_text(&argv[1], axis);
    dv_vector_if_given(&argv[2], center);
    return mod_run(&site, argv);
}

int cmd_vortex(double angle, const char* axis, const double* center)
{
    static CommandSite site = {MODULE, "VORTEX", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_float(&argv[0], angle);
    dv_text(&argv[1], axis);
    dv_vector_if_given(&argv[2], center);
    return mod_run(&site, argv);
}

int cmd_scale(const double* factor, const double* center)
{
    static CommandSite site = {MODULE, "SCALE", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_vector(&argv[0], factor);
    dv_vector_if_given(&argv[1], center);
    return mod_run(&site, argv);
}

int cmd_taper(const double* factor, const double* center)
{
    static CommandSite site = {MODULE, "TAPER", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_vector(&argv[0], factor);
    dv_vector_if_given(&argv[1], center);
    return mod_run(&site, argv);
}

int cmd_pole(const double* factor, const double* center)
{
    static CommandSite site = {MODULE, "POLE", OPSEL_ANY, 0};
    DynValue argv[2];
    dv_vector(&argv[0], factor);
    dv_vector_if_given(&argv[1], center);
    return mod_run(&site, argv);
}

int cmd_bend(double angle, double direction, const double* center)
{
    static CommandSite site = {MODULE, "BEND", OPSEL_ANY, 0};
    DynValue argv[3];
    // Angle and direction are sent whatever their value, 0.0 included; only the center can be left
    // out.
    dv_float(&argv[0], angle);
    dv_float(&argv[1], direction);
    dv_vector_if_given(&argv[2], center);
    return mod_run(&site, argv);
}

int cmd_jitter(const double* radius, const char* type, const double* center)
{
    static CommandSite site = {MODULE, "JITTER", OPSEL_ANY, 0};
    DynValue argv[3];
    dv_vector(&argv[0], radius);
    dv_text_if_given(&argv[1], type);
    dv_vector_if_given(&argv[2], center);
    return mod_run(&site, argv);
}

int cmd_smooth(int iterations, double strength)
{
    static CommandSite site = {MODULE, "SMOOTH", OPSEL_ANY, 0};
    DynValue argv[2];
    // 0 stands for "not given" here, while a negative count is sent as it is. cmd_smooth(0, 0.5)
    // sends none and 0.5; cmd_smooth(3, 0.0) sends 3 and none.
    dv_int_if_nonzero(&argv[0], iterations);
    dv_float_if_nonzero(&argv[1], strength);
    return mod_run(&site, argv);
}

int cmd_quantize(const double* step)
{
    static CommandSite site = {MODULE, "QUANTIZE", OPSEL_ANY, 0};
    DynValue argv[1];
    dv_vector(&argv[0], step);
    return mod_run(&site, argv);
}

int cmd_merge_points(double distance)
{
    static CommandSite site = {MODULE, "MERGEPOINTS", OPSEL_ANY, 0};
    DynValue argv[1];
    // 0.0 is a real distance and is sent, so a caller who wants the argument left out passes a
    // negative number such as -1.0.
    dv_float_if_non_negative(&argv[0], distance);
    return mod_run(&site, argv);
}

int cmd_weld_points(void)
{
    // The opsel check reports and does not block: in another mode the handler is called and the
    // command still runs.
    static CommandSite site = {MODULE, "WELDPOINTS", OPSEL_USER_OR_DIRECT, 0};
    return mod_run(&site);
}

int cmd_weld_average(void)
{
    static CommandSite site = {MODULE, "WELDAVERAGE", OPSEL_USER_OR_DIRECT, 0};
    return mod_run(&site);
}

} // extern "C"
