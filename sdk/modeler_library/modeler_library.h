/** \file
 * The modeler command library: the state record `md`, one wrapper per use of a
 * host command, mesh-edit sessions and their operations, and helpers over the
 * host's auxiliary services. Usable from C and C++.
 *
 * Everything runs on the host's thread, inside an activation, between a
 * successful mod_begin() (or mod_begin_mesh_edit()) and mod_end(); after a
 * start-up that returned null no function here may be called but mod_state().
 * Command wrappers (cmd_) return 1 when the host reports status 0 and 0
 * otherwise, leaving the raw status and the command's result in
 * mod_state()->status and ->result; they run under md's `opsel`, which
 * mod_begin() leaves at 0, so set it first. Each looks its command's name up
 * on first use and caches the code for the load of the module. No command may
 * run while a mesh-edit session is open. Texts and vectors are the caller's:
 * texts travel by address and must stay valid for the call (a null text is
 * allowed only where a parameter says "left out when null"); vectors (three
 * doubles x, y, z) are copied at the call and must not be null unless so
 * said. A broken calling contract is reported (mod_set_assert_handler()) and
 * the function goes on. */
#ifndef MODELER_LIBRARY_H
#define MODELER_LIBRARY_H

#include <halvane/halvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The library's one state record `md`, process-wide, all zero at load and
 * never reset. Plug-ins read `status` and `result` and set `opsel` through
 * mod_state(); the rest is the library's. The field order and widths are part
 * of the interface. Host records held here are valid only for the activation
 * that fetched them. */
typedef struct ModState {
    HostLookupFn global;    /**< lookup of the last start-up call */
    ModCommandIface* local; /**< command interface of the last successful mod_begin */
    MeshEditIface* edit;    /**< the open mesh-edit session, or null */
    DynValue result;        /**< the last command's result, written by the host */
    int status;             /**< the last command's raw status; 0 is success */
    int opsel;     /**< OPSEL_USER or OPSEL_DIRECT, maybe with OPSEL_MODIFY; 0 after mod_begin */
    float version; /**< host version, major + minor / 10 */
    int build;     /**< host build, 0 to 4095 */
    int product;   /**< host product code, 0 to 15 */
    int system_id; /**< "System ID" with its top four bits cleared */
    int locale;    /**< "Locale Info" as returned */
    const MonitorFuncs* monitor_funcs; /**< "HVN: Dynamic Monitor", or null */
    MonitorInstance* monitor;          /**< the one active progress monitor, or null */
    const StateQueryIface* query;      /**< "HVN: State Query 3", or null */
    const void* surface_funcs;         /**< fetched and required, never used */
    const void* font_list;             /**< fetched and required, never used */
    const void* display_info;          /**< fetched and required, never used */
    const MessageFuncs* messages;      /**< "Info Messages 2", or null */
    FileRequestFn file_request;        /**< "File Request", or null */
    DirInfoFn dir_info;                /**< "Directory Info", or null */
} ModState;

/* ---- Assertion reports ------------------------------------------------------
 * A broken calling contract is reported with its expression text and the
 * library source module it was found in; the function then goes on. The default
 * handler writes "<module>: assertion failed: <expr>" to standard error. */
/** An assertion handler: `expr` is the broken contract's expression text (such
 * as "md->edit == NULL"), `module` the library source module that found it
 * ("mod_select"); both are static texts. Called on the host's thread. */
typedef void (*ModAssertFn)(const char* expr, const char* module);
/** Installs `fn` (null restores the default) and returns the previous handler
 * (null when the default was in place). May be called at any time, also
 * before start-up. */
ModAssertFn mod_set_assert_handler(ModAssertFn fn);

/* ---- Start-up and sessions (mod_init) -------------------------------------- */
/** Starts the library for an activation: makes the eleven service lookups in
 * their fixed order, decodes "Product Info", takes the command interface and
 * resets `status` and `opsel` (to 0: set it before the first command).
 * \param global the activation's lookup; null makes start-up fail
 * \param local the activation's command interface, kept in md
 * \return md, or null when a required service is missing or "Product Info" is
 *         0; after null, call nothing else of the library in this activation
 *         and return ACTIVATE_OK. */
ModState* mod_begin(HostLookupFn global, ModCommandIface* local);
/** Start-up for a plug-in handed a session opener: fetches the services as
 * mod_begin() does and opens a session with `begin(a, b, c)`. Reports
 * "md.edit == NULL" when a session is already open. Returns md, or null when
 * start-up failed or no session opened. Close with mod_end_mesh_edit(). */
ModState* mod_begin_mesh_edit(HostLookupFn global, EditBeginFn begin, int a, int b, int c);
/** Ends the library's use for the activation; releases nothing. Call it
 * before the activation returns; md and the code caches stay. */
void mod_end(void);
/** The address of md; valid at any time, never null. */
ModState* mod_state(void);
/** Opens a session through the command interface's begin_edit(a, b, opsel).
 * \pre no session is open (else reports "md.edit == NULL")
 * \return 1 when the host opened one, 0 when it refused or there is no
 *         command interface. */
int mod_edit_begin(int a, int b, int opsel);
/** Closes the open session through its `done` with the outcome (0 keeps its
 * changes) and the value; does nothing without one.
 * \post md->edit is null. */
void mod_edit_done(int outcome, int value);
/** The same as mod_edit_done(), as the closing twin of mod_begin_mesh_edit(). */
void mod_end_mesh_edit(int outcome, int value);

/* ---- General commands (mod_general) ---------------------------------------- */
/** Runs "NEW" with (mode). */
int cmd_new(int mode);
/** Runs "UNDO" without arguments. */
int cmd_undo(void);
/** Runs "REDO" without arguments. */
int cmd_redo(void);
/** Runs "DELETE" without arguments. */
int cmd_delete(void);
/** Runs "CUT" without arguments. */
int cmd_cut(void);
/** Runs "COPY" without arguments. */
int cmd_copy(void);
/** Runs "PASTE" without arguments. */
int cmd_paste(void);
/** Runs "LOAD" with (file). */
int cmd_load(const char* file);
/** Runs "SAVE" with (file). */
int cmd_save(const char* file);
/** Runs "SETLAYER" with (layers). */
int cmd_set_layer(const char* layers);
/** The same as cmd_set_layer(). */
int cmd_set_layer_alias(const char* layers);
/** Runs "SETBLAYER" with (layers). */
int cmd_set_blayer(const char* layers);
/** Runs "CMDSEQ" with (name, args (left out when null)). */
int cmd_cmdseq(const char* name, const char* args);
/** Runs "PLUGIN" with (name, a (left out when null), b (left out when null), c (left out when
 * null)). */
int cmd_plugin(const char* name, const char* a, const char* b, const char* c);

/* ---- Host-service helpers (mod_general) ------------------------------------
 * Without the service (a library that never started, or a host that lacks it)
 * each answers 0 and calls nothing. */
/** The "Directory Info" answer for `which`, unchanged; the host owns what it
 * returns (see DirInfoFn). 0 without the service. */
ModValue dir_lookup(ModValue which);
/** The file requester for a file to read: the host sees a work copy of
 * `buffer` behind the prefix '<' and may write its answer into it, which comes
 * back into `buffer`, cut to `length` bytes with its NUL. `buffer` is the
 * caller's, `length` bytes (NUL included) and not null; `a`, `c` and `d` pass
 * through. Returns the host's result; 0 without the service, for a null
 * buffer, a `length` below 1 or no memory for the copy. */
int file_request_in(ModValue a, char* buffer, ModValue c, ModValue d, int length);
/** The same for a file to write: the prefix is '>'. */
int file_request_out(ModValue a, char* buffer, ModValue c, ModValue d, int length);
/** The state query's layer_count(), unchanged. */
int state_layer_count(void);
/** The state query's layer_mask(selector), unchanged. */
int state_layer_mask(int selector);
/** The state query's query_4(a, b), unchanged. */
ModValue state_query_4(ModValue a, ModValue b);
/** The state query's query_5(a, b), unchanged. */
ModValue state_query_5(ModValue a, ModValue b);
/** The state query's query_6(), unchanged. */
ModValue state_query_6(void);
/** The 1-based number of the first layer that exists (mask 5) and holds no
 * geometry (mask 1), among the first layer_count() layers and at most 32; 0
 * when there is none. */
int layer_first_empty(void);
/** Makes layer_first_empty() the current layer with "SETLAYER"; 1 on success,
 * 0 when there is no empty layer or the command failed. */
int layer_set_first_empty(void);
/** Shows a message: selector 0 calls message_1, 1 message_3, 2 message_2 (see
 * MessageFuncs); any other selector shows nothing. `a` and `b` pass through
 * (texts in the reference host, the caller's for the call). */
void msg_show(int selector, ModValue a, ModValue b);
/** Makes and starts the one progress monitor: create(title, info), then
 * start(total). Does nothing while a monitor is active or without the
 * service; when the host makes none, no monitor is active. */
void monitor_begin(ModValue title, ModValue info, ModValue total);
/** Steps the active monitor by `increment`; returns the host's answer
 * (non-zero asks to stop), 0 when no monitor is active. */
int monitor_step(ModValue increment);
/** Finishes the active monitor and hands it back to the factory that made it,
 * even when a later start-up found no monitor service. Does nothing without
 * an active monitor. \post md->monitor is null. */
void monitor_done(void);

/* ---- Polygon commands (mod_polygon) ---------------------------------------- */
/** Runs "FLIP" without arguments. */
int cmd_flip(void);
/** Runs "TRIPLE" without arguments. */
int cmd_triple(void);
/** Runs "FREEZECURVES" without arguments. */
int cmd_freeze_curves(void);
/** Runs "ALIGNPOLS" without arguments. */
int cmd_align_pols(void);
/** Runs "REMOVEPOLS" without arguments. */
int cmd_remove_pols(void);
/** Runs "UNIFYPOLS" without arguments. */
int cmd_unify_pols(void);
/** Runs "CHANGEPART" with (part). */
int cmd_change_part(const char* part);
/** Runs "SUBDIVIDE" with (mode, max_angle (left out unless > 0)). */
int cmd_subdivide(const char* mode, double max_angle);
/** Runs "FRACSUBDIVIDE" with (mode, fraction, max_angle (left out unless > 0)). */
int cmd_frac_subdivide(const char* mode, double fraction, double max_angle);
/** Runs "MORPHPOLS" with (segments). Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_morph_pols(int segments);
/** Runs "MERGEPOLS" without arguments. Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_merge_pols(void);
/** Runs "SPLITPOLS" without arguments. Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_split_pols(void);
/** Runs "SKINPOLS" without arguments. Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_skin_pols(void);
/** Runs "SMOOTHCURVES" without arguments. Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_smooth_curves(void);
/** Runs "TOGGLECCSTART" without arguments. */
int cmd_toggle_cc_start(void);
/** Runs "TOGGLECCEND" without arguments. */
int cmd_toggle_cc_end(void);
/** Runs "TOGGLEPATCHES" without arguments. */
int cmd_toggle_patches(void);
/** Runs "MAKE4PATCH" with (perpendicular, parallel). */
int cmd_make_4patch(double perpendicular, double parallel);

/* ---- Selection commands and sessions (mod_select) --------------------------
 * `action` is "SET" (select what passes) or "CLEAR" (deselect it) in the
 * reference host. */
/** Runs "SEL_POINT" with (action, "VOLUME", lo, hi). */
int cmd_sel_point_volume(const char* action, const double* lo, const double* hi);
/** Runs "SEL_POINT" with (action, "CONNECT"). */
int cmd_sel_point_connect(const char* action);
/** Runs "SEL_POINT" with (action, test, count). */
int cmd_sel_point_count(const char* action, const char* test, int count);
/** Runs "SEL_POLYGON" with (action, volume, lo, hi). */
int cmd_sel_polygon_volume(const char* action, const char* volume, const double* lo,
                           const double* hi);
/** Runs "SEL_POLYGON" with (action, "CONNECT"). */
int cmd_sel_polygon_connect(const char* action);
/** Runs "SEL_POLYGON" with (action, test, count). */
int cmd_sel_polygon_count(const char* action, const char* test, int count);
/** Runs "SEL_POLYGON" with (action, "SURFACE", surface). */
int cmd_sel_polygon_surface(const char* action, const char* surface);
/** Runs "SEL_POLYGON" with (action, "FACE"). */
int cmd_sel_polygon_face(const char* action);
/** Runs "SEL_POLYGON" with (action, "CURVE"). */
int cmd_sel_polygon_curve(const char* action);
/** Runs "SEL_POLYGON" with (action, "NONPLANAR", limit (left out when negative or NaN)). */
int cmd_sel_polygon_nonplanar(const char* action, double limit);
/** Runs "SEL_INVERT" without arguments. */
int cmd_sel_invert(void);
/** Runs "SEL_HIDE" with (what). */
int cmd_sel_hide(const char* what);
/** Runs "SEL_UNHIDE" without arguments. */
int cmd_sel_unhide(void);
/** Runs "INVERT_HIDE" without arguments. */
int cmd_invert_hide(void);
/** A selection change in the open session: its point_select(a, b), result
 * unchanged (reference host: `a` the index, `b` non-zero to select).
 * \pre a session opened with OPSEL_MODIFY (else reports
 *      "( md->edit != NULL ) && ( md->opsel & OPSEL_MODIFY )"); 0 without a
 *      session. Typically called from a scan's MeshScanFn. */
ModValue sel_edit_point(ModValue a, ModValue b);
/** The same through polygon_select(a, b). */
ModValue sel_edit_polygon(ModValue a, ModValue b);
/** Opens a session marked for selection changes (md's opsel with
 * OPSEL_MODIFY), runs its point_scan(a, b, c) (reference host: `a` a
 * MeshScanFn, `b` its user word, `c` "which"), closes the session with the
 * scan's 32-bit word as the outcome, and clears OPSEL_MODIFY again.
 * \pre no session is open (else reports "md->edit == NULL")
 * \return 1 when the scan's word was 0, 0 when it was not or no session
 *         opened. */
int sel_points_by_scan(ModValue a, ModValue b, ModValue c);
/** The same through polygon_scan. */
int sel_polygons_by_scan(ModValue a, ModValue b, ModValue c);

/* ---- Point and deformation commands (mod_point) ---------------------------- */
/** Runs "FIXEDFLEX" with (axis, start, end, ease (left out when null)). */
int cmd_fixed_flex(const char* axis, double start, double end, const char* ease);
/** Runs "AUTOFLEX" with (axis, direction, ease (left out when null)). */
int cmd_auto_flex(const char* axis, const char* direction, const char* ease);
/** Runs "DEFORMREGION" with (radius, center (left out when null), axis (left out when null)). */
int cmd_deform_region(const double* radius, const double* center, const char* axis);
/** Runs "MOVE" with (offset). */
int cmd_move(const double* offset);
/** Runs "SHEAR" with (offset). */
int cmd_shear(const double* offset);
/** Runs "MAGNET" with (offset). */
int cmd_magnet(const double* offset);
/** Runs "ROTATE" with (angle, axis, center (left out when null)). */
int cmd_rotate(double angle, const char* axis, const double* center);
/** Runs "TWIST" with (angle, axis, center (left out when null)). */
int cmd_twist(double angle, const char* axis, const double* center);
/** Runs "VORTEX" with (angle, axis, center (left out when null)). */
int cmd_vortex(double angle, const char* axis, const double* center);
/** Runs "SCALE" with (factor, center (left out when null)). */
int cmd_scale(const double* factor, const double* center);
/** Runs "TAPER" with (factor, center (left out when null)). */
int cmd_taper(const double* factor, const double* center);
/** Runs "POLE" with (factor, center (left out when null)). */
int cmd_pole(const double* factor, const double* center);
/** Runs "BEND" with (angle, direction, center (left out when null)). */
int cmd_bend(double angle, double direction, const double* center);
/** Runs "JITTER" with (radius, type (left out when null), center (left out when null)). */
int cmd_jitter(const double* radius, const char* type, const double* center);
/** Runs "SMOOTH" with (iterations (left out when 0), strength (left out when 0)). */
int cmd_smooth(int iterations, double strength);
/** Runs "QUANTIZE" with (step). */
int cmd_quantize(const double* step);
/** Runs "MERGEPOINTS" with (distance (left out when negative or NaN)). */
int cmd_merge_points(double distance);
/** Runs "WELDPOINTS" without arguments. Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_weld_points(void);
/** Runs "WELDAVERAGE" without arguments. Reports unless opsel is OPSEL_USER or OPSEL_DIRECT. */
int cmd_weld_average(void);

/* ---- Mesh-edit operations (mod_me) ------------------------------------------
 * Each forwards to one slot of the open session (MeshEditIface: the slot's
 * name is the wrapper's without me_) and returns its result unchanged. Class
 * A needs an open session (else reports "md->edit != NULL"); class B one not
 * opened for selection changes (else reports
 * "( md->edit != NULL ) && !( md->opsel & OPSEL_MODIFY )"). Without a session
 * they return 0 and call nothing. */
/** Forwards to the session's point_count (class A). */
ModValue me_point_count(ModValue a, ModValue b);
/** Forwards to the session's polygon_count (class A). */
ModValue me_polygon_count(ModValue a, ModValue b);
/** Forwards to the session's point_scan (class A). */
ModValue me_point_scan(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's polygon_scan (class A). */
ModValue me_polygon_scan(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_28 (class A). */
ModValue me_op_28(ModValue a);
/** Forwards to the session's op_32 (class A). */
ModValue me_op_32(ModValue a);
/** Forwards to the session's op_36 (class A). */
ModValue me_op_36(ModValue a, ModValue b);
/** Forwards to the session's op_40 (class B). */
ModValue me_op_40(ModValue a);
/** Forwards to the session's op_44 (class B). */
ModValue me_op_44(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_48 (class B). */
ModValue me_op_48(ModValue a, ModValue b, ModValue c, ModValue d);
/** Forwards to the session's op_52 (class B). */
ModValue me_op_52(ModValue a, ModValue b, ModValue c, ModValue d);
/** Forwards to the session's op_56 (class B). */
ModValue me_op_56(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_60 (class B). */
ModValue me_op_60(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f,
                  ModValue g, ModValue h);
/** Forwards to the session's op_64 (class B). */
ModValue me_op_64(ModValue a);
/** Forwards to the session's op_68 (class B). */
ModValue me_op_68(ModValue a);
/** Forwards to the session's op_72 (class B). */
ModValue me_op_72(ModValue a, ModValue b);
/** Forwards to the session's op_76 (class B). */
ModValue me_op_76(ModValue a, ModValue b);
/** Forwards to the session's op_80 (class B). */
ModValue me_op_80(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_84 (class B). */
ModValue me_op_84(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_88 (class B). */
ModValue me_op_88(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_92 (class B). */
ModValue me_op_92(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e);
/** Forwards to the session's op_96 (class B). */
ModValue me_op_96(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e);
/** Forwards to the session's op_100 (class B). */
ModValue me_op_100(ModValue a, ModValue b, ModValue c, ModValue d);
/** Forwards to the session's op_104 (class B). */
ModValue me_op_104(ModValue a);
/** Forwards to the session's op_108 (class A). */
ModValue me_op_108(ModValue a, ModValue b, ModValue c);
/** Forwards to the session's op_112 (class A). */
ModValue me_op_112(ModValue a, ModValue b);
/** Forwards to the session's op_116 (class A). */
ModValue me_op_116(ModValue a, ModValue b);
/** Forwards to the session's op_136 (class B). */
ModValue me_op_136(ModValue a, ModValue b, ModValue c, ModValue d, ModValue e, ModValue f);

/* ---- Slot results (mod_me) -------------------------------------------------
 * The host gives every slot result as one 32-bit word; ModValue is pointer-wide
 * only so that the word passes through unchanged. On a 64-bit build the upper
 * half carries no meaning, so a result is tested, compared or handed on as an
 * int through this one function, never as the whole ModValue. */
/** The 32-bit word of a slot result: its low 32 bits as a signed int. */
int32_t mod_slot_word(ModValue result);

#ifdef __cplusplus
}
#endif

#endif
