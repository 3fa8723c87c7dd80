/* The modeler command library: the state record `md`, one wrapper per use of a
 * host command, mesh-edit sessions and their operations, and helpers over the
 * host's auxiliary services. Usable from C and C++.
 *
 * Everything runs on the host's thread, inside an activation. Command wrappers
 * return 1 when the host reports status 0 and 0 otherwise, leaving the raw
 * status and the command's result in mod_state()->status and ->result. Texts and
 * vectors are the caller's: texts travel by address and must stay valid for the
 * call; vectors (three doubles x, y, z) are copied at the call. */
#ifndef MODELER_LIBRARY_H
#define MODELER_LIBRARY_H

#include <halvane/halvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's one state record. Plug-ins read `status` and `result` through
 * mod_state(); the field order and widths are part of the interface. */
typedef struct ModState {
    HostLookupFn global;    /* lookup of the last start-up call */
    ModCommandIface* local; /* command interface of the last successful mod_begin */
    MeshEditIface* edit;    /* the open mesh-edit session, or null */
    DynValue result;        /* the last command's result, written by the host */
    int status;             /* the last command's raw status; 0 is success */
    int opsel;              /* OPSEL_USER or OPSEL_DIRECT, maybe with OPSEL_MODIFY */
    float version;          /* host version, major + minor / 10 */
    int build;              /* host build, 0 to 4095 */
    int product;            /* host product code, 0 to 15 */
    int system_id;          /* "System ID" with its top four bits cleared */
    int locale;             /* "Locale Info" as returned */
    const MonitorFuncs* monitor_funcs;
    MonitorInstance* monitor; /* the one active progress monitor, or null */
    const StateQueryIface* query;
    const void* surface_funcs; /* fetched and required, never used */
    const void* font_list;     /* fetched and required, never used */
    const void* display_info;  /* fetched and required, never used */
    const MessageFuncs* messages;
    FileRequestFn file_request;
    DirInfoFn dir_info;
} ModState;

/* ---- Assertion reports ------------------------------------------------------
 * A broken calling contract is reported with its expression text and the
 * library source module it was found in; the function then goes on. The default
 * handler writes "<module>: assertion failed: <expr>" to standard error. */
typedef void (*ModAssertFn)(const char* expr, const char* module);
/* Installs `fn` (null restores the default) and returns the previous handler
 * (null when the default was in place). */
ModAssertFn mod_set_assert_handler(ModAssertFn fn);

/* ---- Start-up and sessions (mod_init) -------------------------------------- */
/* Fetches the host's services and takes the command interface. Returns md, or
 * null when a required service is missing or "Product Info" is 0. */
ModState* mod_begin(HostLookupFn global, ModCommandIface* local);
/* Start-up for a plug-in handed a session opener: fetches the services and opens
 * a session with the three values. Returns md, or null. */
ModState* mod_begin_mesh_edit(HostLookupFn global, EditBeginFn begin, int a, int b, int c);
/* Ends the library's use for the activation; releases nothing. */
void mod_end(void);
/* The address of md; valid at any time. */
ModState* mod_state(void);
/* Opens a session through the command interface's begin_edit. 1 when opened. */
int mod_edit_begin(int a, int b, int opsel);
/* Closes the open session with the outcome (0 keeps its changes); no-op without one. */
void mod_edit_done(int outcome, int value);
/* The same, as the closing twin of mod_begin_mesh_edit. */
void mod_end_mesh_edit(int outcome, int value);

/* ---- General commands (mod_general) ---------------------------------------- */
int cmd_new(int mode);
int cmd_undo(void);
int cmd_redo(void);
int cmd_delete(void);
int cmd_cut(void);
int cmd_copy(void);
int cmd_paste(void);
int cmd_load(const char* file);
int cmd_save(const char* file);
int cmd_set_layer(const char* layers);
int cmd_set_layer_alias(const char* layers);
int cmd_set_blayer(const char* layers);
int cmd_cmdseq(const char* name, const char* args); /* args may be null */
int cmd_plugin(const char* name, const char* a, const char* b,
               const char* c); /* a, b, c may each be null */

/* ---- Host-service helpers (mod_general) ------------------------------------ */
ModValue dir_lookup(ModValue which); /* 0 without "Directory Info" */
/* The file requester on a copy of `buffer` prefixed with '<' (in) or '>' (out);
 * the answer comes back into `buffer`, which is `length` bytes (NUL included). */
int file_request_in(ModValue a, char* buffer, ModValue c, ModValue d, int length);
int file_request_out(ModValue a, char* buffer, ModValue c, ModValue d, int length);
int state_layer_count(void);
int state_layer_mask(int selector);
ModValue state_query_4(ModValue a, ModValue b);
ModValue state_query_5(ModValue a, ModValue b);
ModValue state_query_6(void);
int layer_first_empty(void);     /* 1-based number of the first empty layer, or 0 */
int layer_set_first_empty(void); /* makes it current with "SETLAYER"; 1 on success */
void msg_show(int selector, ModValue a, ModValue b); /* 0, 1, 2: message_1, _3, _2 */
void monitor_begin(ModValue title, ModValue info, ModValue total);
int monitor_step(ModValue increment); /* 0 when no monitor is active */
void monitor_done(void);

/* ---- Polygon commands (mod_polygon) ---------------------------------------- */
int cmd_flip(void);
int cmd_triple(void);
int cmd_freeze_curves(void);
int cmd_align_pols(void);
int cmd_remove_pols(void);
int cmd_unify_pols(void);
int cmd_change_part(const char* part);
int cmd_subdivide(const char* mode, double max_angle); /* sent when > 0 */
int cmd_frac_subdivide(const char* mode, double fraction,
                       double max_angle); /* max_angle sent when > 0 */
int cmd_morph_pols(int segments);         /* checks opsel */
int cmd_merge_pols(void);                 /* checks opsel */
int cmd_split_pols(void);                 /* checks opsel */
int cmd_skin_pols(void);                  /* checks opsel */
int cmd_smooth_curves(void);              /* checks opsel */
int cmd_toggle_cc_start(void);
int cmd_toggle_cc_end(void);
int cmd_toggle_patches(void);
int cmd_make_4patch(double perpendicular, double parallel);

/* ---- Selection commands and sessions (mod_select) -------------------------- */
int cmd_sel_point_volume(const char* action, const double* lo, const double* hi);
int cmd_sel_point_connect(const char* action);
int cmd_sel_point_count(const char* action, const char* test, int count);
int cmd_sel_polygon_volume(const char* action, const char* volume, const double* lo,
                           const double* hi);
int cmd_sel_polygon_connect(const char* action);
int cmd_sel_polygon_count(const char* action, const char* test, int count);
int cmd_sel_polygon_surface(const char* action, const char* surface);
int cmd_sel_polygon_face(const char* action);
int cmd_sel_polygon_curve(const char* action);
int cmd_sel_polygon_nonplanar(const char* action, double limit); /* sent when >= 0 */
int cmd_sel_invert(void);
int cmd_sel_hide(const char* what);
int cmd_sel_unhide(void);
int cmd_invert_hide(void);
/* Selection changes inside a session opened for them (OPSEL_MODIFY). */
ModValue sel_edit_point(ModValue a, ModValue b);
ModValue sel_edit_polygon(ModValue a, ModValue b);
/* Open a selection-change session, scan, close. 1 when the scan returned 0. */
int sel_points_by_scan(ModValue a, ModValue b, ModValue c);
int sel_polygons_by_scan(ModValue a, ModValue b, ModValue c);

/* ---- Point and deformation commands (mod_point) ---------------------------- */
int cmd_fixed_flex(const char* axis, double start, double end, const char* ease);
int cmd_auto_flex(const char* axis, const char* direction, const char* ease);
int cmd_deform_region(const double* radius, const double* center, const char* axis);
int cmd_move(const double* offset);
int cmd_shear(const double* offset);
int cmd_magnet(const double* offset);
int cmd_rotate(double angle, const char* axis, const double* center);
int cmd_twist(double angle, const char* axis, const double* center);
int cmd_vortex(double angle, const char* axis, const double* center);
int cmd_scale(const double* factor, const double* center);
int cmd_taper(const double* factor, const double* center);
int cmd_pole(const double* factor, const double* center);
int cmd_bend(double angle, double direction, const double* center);
int cmd_jitter(const double* radius, const char* type, const double* center);
int cmd_smooth(int iterations, double strength); /* each sent when not 0 */
int cmd_quantize(const double* step);
int cmd_merge_points(double distance); /* sent when >= 0 */
int cmd_weld_points(void);             /* checks opsel */
int cmd_weld_average(void);            /* checks opsel */

/* ---- Mesh-edit operations (mod_me) ------------------------------------------
 * Each forwards to one slot of the open session and returns its result
 * unchanged. Class A needs an open session; class B one not opened for
 * selection changes. Without a session they report and return 0. */
ModValue me_point_count(ModValue a, ModValue b);                   /* A */
ModValue me_polygon_count(ModValue a, ModValue b);                 /* A */
ModValue me_point_scan(ModValue a, ModValue b, ModValue c);        /* A */
ModValue me_polygon_scan(ModValue a, ModValue b, ModValue c);      /* A */
ModValue me_op_28(ModValue a);                                     /* A */
ModValue me_op_32(ModValue a);                                     /* A */
ModValue me_op_36(ModValue a, ModValue b);                         /* A */
ModValue me_op_40(ModValue a);                                     /* B */
ModValue me_op_44(ModValue a, ModValue b, ModValue c);             /* B */
ModValue me_op_48(ModValue a, ModValue b, ModValue c, ModValue d); /* B */
ModValue me_op_52(ModValue a, ModValue b, ModValue c, ModValue d); /* B */
ModValue me_op_56(ModValue a, ModValue b, ModValue c);             /* B */
ModValue me_op_60(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f,
                  ModValue g, ModValue h);                                                  /* B */
ModValue me_op_64(ModValue a);                                                              /* B */
ModValue me_op_68(ModValue a);                                                              /* B */
ModValue me_op_72(ModValue a, ModValue b);                                                  /* B */
ModValue me_op_76(ModValue a, ModValue b);                                                  /* B */
ModValue me_op_80(ModValue a, ModValue b, ModValue c);                                      /* B */
ModValue me_op_84(ModValue a, ModValue b, ModValue c);                                      /* B */
ModValue me_op_88(ModValue a, ModValue b, ModValue c);                                      /* B */
ModValue me_op_92(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e);              /* B */
ModValue me_op_96(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e);              /* B */
ModValue me_op_100(ModValue a, ModValue b, ModValue c, ModValue d);                         /* B */
ModValue me_op_104(ModValue a);                                                             /* B */
ModValue me_op_108(ModValue a, ModValue b, ModValue c);                                     /* A */
ModValue me_op_112(ModValue a, ModValue b);                                                 /* A */
ModValue me_op_116(ModValue a, ModValue b);                                                 /* A */
ModValue me_op_136(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f); /* B */

/* ---- Slot results (mod_me) -------------------------------------------------
 * The host gives every slot result as one 32-bit word; ModValue is pointer-wide
 * only so that the word passes through unchanged. On a 64-bit build the upper
 * half carries no meaning, so a result is tested, compared or handed on as an
 * int through this one function, never as the whole ModValue. */
int32_t mod_slot_word(ModValue result);

#ifdef __cplusplus
}
#endif

#endif
