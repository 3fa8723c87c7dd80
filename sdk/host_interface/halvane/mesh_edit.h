/** \file
 * The host's mesh-edit session record: functions over the current mesh that
 * the host returns from begin_edit (or from the opener it hands a mesh-edit
 * module), and the callback type of its scans. */
#ifndef HALVANE_MESH_EDIT_H
#define HALVANE_MESH_EDIT_H

#include "calling_convention.h"
#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/** An open mesh-edit session. Every slot takes the session's `state` first,
 * then its own values, each one machine word; the result is one word, of which
 * only the low 32 bits carry meaning (read it with mod_slot_word()). Only `done`
 * has a meaning the library relies on; the others' values and results are the
 * host's and pass through the library unchanged, and where the reference host
 * (modhost) gives one it is named here as such. The record and `state` are
 * owned by the host and valid until `done` returns; no slot may be called
 * after that. Called only on the host's thread, inside the activation that
 * opened the session; while it is open no command may be run. */
typedef struct MeshEditIface {
    /** Byte 0: the host's session word, first argument of every slot. */
    void* state;
    /** Byte 4: the host's; never read by the module. */
    void* reserved_4;
    /** Byte 8: closes the session. An `outcome` of 0 keeps its changes, any other
     * value is the host's (reference host: undoes them); `value` is the host's.
     * \post the record and `state` are invalid. */
    ModValue(HALVANE_CALL* done)(void* state, int outcome, int value);
    /** Byte 12: counts points. Reference host: `a` "which" (0 or 1 every point,
     * 2 the hidden, 3 the selected, 4 the visible ones), `b` "layers" (0 or 1
     * the foreground layer, 2 every layer); -1 for other values. */
    ModValue(HALVANE_CALL* point_count)(void* state, ModValue a, ModValue b);
    /** Byte 16: counts polygons; values as point_count's. Ferrow's
     * polygon_count(3, 1) is, in the reference host, the number of selected
     * polygons of the foreground layer. */
    ModValue(HALVANE_CALL* polygon_count)(void* state, ModValue a, ModValue b);
    /** Byte 20: scans points. Reference host: `a` a MeshScanFn, `b` its user
     * word, `c` "which" as in point_count; calls the callback once per such point
     * of the foreground layer in index order, and returns the first non-zero
     * callback result, or 0 when the scan ran through. */
    ModValue(HALVANE_CALL* point_scan)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 24: scans polygons; values as point_scan's. */
    ModValue(HALVANE_CALL* polygon_scan)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 28: the host's operation with 1 value; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_28 calls it in any open session. */
    ModValue(HALVANE_CALL* op_28)(void* state, ModValue a);
    /** Byte 32: the host's operation with 1 value; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_32 calls it in any open session. */
    ModValue(HALVANE_CALL* op_32)(void* state, ModValue a);
    /** Byte 36: the host's operation with 2 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_36 calls it in any open session. */
    ModValue(HALVANE_CALL* op_36)(void* state, ModValue a, ModValue b);
    /** Byte 40: the host's operation with 1 value; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_40 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_40)(void* state, ModValue a);
    /** Byte 44: the host's operation with 3 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_44 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_44)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 48: the host's operation with 4 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_48 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_48)(void* state, ModValue a, ModValue b, ModValue c, ModValue d);
    /** Byte 52: the host's operation with 4 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_52 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_52)(void* state, ModValue a, ModValue b, ModValue c, ModValue d);
    /** Byte 56: the host's operation with 3 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_56 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_56)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 60: the host's operation with 8 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_60 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_60)(void* state, ModValue a, ModValue b, ModValue c, ModValue d,
                                  ModValue e, ModValue f, ModValue g, ModValue h);
    /** Byte 64: the host's operation with 1 value; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_64 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_64)(void* state, ModValue a);
    /** Byte 68: the host's operation with 1 value; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_68 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_68)(void* state, ModValue a);
    /** Byte 72: the host's operation with 2 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_72 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_72)(void* state, ModValue a, ModValue b);
    /** Byte 76: the host's operation with 2 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_76 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_76)(void* state, ModValue a, ModValue b);
    /** Byte 80: the host's operation with 3 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_80 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_80)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 84: the host's operation with 3 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_84 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_84)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 88: the host's operation with 3 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_88 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_88)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 92: the host's operation with 5 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_92 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_92)(void* state, ModValue a, ModValue b, ModValue c, ModValue d,
                                  ModValue e);
    /** Byte 96: the host's operation with 5 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_96 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_96)(void* state, ModValue a, ModValue b, ModValue c, ModValue d,
                                  ModValue e);
    /** Byte 100: the host's operation with 4 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_100 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_100)(void* state, ModValue a, ModValue b, ModValue c, ModValue d);
    /** Byte 104: the host's operation with 1 value; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_104 calls it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_104)(void* state, ModValue a);
    /** Byte 108: the host's operation with 3 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_108 calls it in any open session. */
    ModValue(HALVANE_CALL* op_108)(void* state, ModValue a, ModValue b, ModValue c);
    /** Byte 112: the host's operation with 2 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_112 calls it in any open session. */
    ModValue(HALVANE_CALL* op_112)(void* state, ModValue a, ModValue b);
    /** Byte 116: the host's operation with 2 values; arguments and
     * result pass through unchanged (reference host: -1, changing nothing).
     * me_op_116 calls it in any open session. */
    ModValue(HALVANE_CALL* op_116)(void* state, ModValue a, ModValue b);
    /** Byte 120: selects or deselects one point. Reference host: `a` the index
     * from 0, `b` non-zero to select; 0 on success, -1 for an index out of range
     * or a hidden point. The library calls it only in a session opened with
     * OPSEL_MODIFY. */
    ModValue(HALVANE_CALL* point_select)(void* state, ModValue a, ModValue b);
    /** Byte 124: selects or deselects one polygon; values as point_select's. */
    ModValue(HALVANE_CALL* polygon_select)(void* state, ModValue a, ModValue b);
    /** Byte 128: the host's; never read by the module. */
    void* reserved_128;
    /** Byte 132: the host's; never read by the module. */
    void* reserved_132;
    /** Byte 136: the host's operation with 6 values; arguments and result pass
     * through unchanged (reference host: -1, changing nothing). me_op_136 calls
     * it in a session not opened for selection changes. */
    ModValue(HALVANE_CALL* op_136)(void* state, ModValue a, ModValue b, ModValue c, ModValue d,
                                   ModValue e, ModValue f);
} MeshEditIface;

/** The callback a scan takes as its first value. The host calls it once per
 * element, in index order, inside the scan, on the host's thread.
 * \param user the scan's second value, the module's, passed through
 * \param index the element's index, from 0
 * \param flags the element's flags word; its meaning is the host's (reference
 *        host: bit 0 selected, bit 1 hidden)
 * \return 0 to go on; a non-zero value stops the scan and becomes its result.
 * The callback may select through the same session (sel_edit_point(),
 * sel_edit_polygon()) and may call no command. */
typedef ModValue(HALVANE_CALL* MeshScanFn)(ModValue user, ModValue index, ModValue flags);

/** The session opener handed to a mesh-edit module in place of a command
 * interface, shaped like ModCommandIface.begin_edit: three 32-bit values in
 * (the host's, the third the opsel), the host-owned session record or null out. */
typedef MeshEditIface*(HALVANE_CALL* EditBeginFn)(int a, int b, int opsel);

#ifdef __cplusplus
}
#endif

#endif
