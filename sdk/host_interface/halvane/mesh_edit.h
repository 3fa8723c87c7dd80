/* The host's mesh-edit session record: functions over the current mesh that the
 * host returns from begin_edit (or from the opener it hands a mesh-edit module). */
#ifndef HALVANE_MESH_EDIT_H
#define HALVANE_MESH_EDIT_H

#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every slot takes the session's `state` first, then its own arguments, each one
 * machine word; the result is one word. Only `done` has a meaning the module
 * relies on; the others' arguments and results are the host's and pass through
 * unchanged. The record and `state` are owned by the host and valid until `done`
 * returns. Called only on the host's thread, inside an activation. */

typedef struct MeshEditIface {
    void* state;      /* 0: the host's session pointer */
    void* reserved_4; /* 4: the host's */
    /* 8: closes the session; an outcome of 0 keeps its changes. */
    ModValue (*done)(void* state, int outcome, int value);
    ModValue (*point_count)(void* state, ModValue a, ModValue b);              /* 12 */
    ModValue (*polygon_count)(void* state, ModValue a, ModValue b);            /* 16 */
    ModValue (*point_scan)(void* state, ModValue a, ModValue b, ModValue c);   /* 20 */
    ModValue (*polygon_scan)(void* state, ModValue a, ModValue b, ModValue c); /* 24 */
    ModValue (*op_28)(void* state, ModValue a);
    ModValue (*op_32)(void* state, ModValue a);
    ModValue (*op_36)(void* state, ModValue a, ModValue b);
    ModValue (*op_40)(void* state, ModValue a);
    ModValue (*op_44)(void* state, ModValue a, ModValue b, ModValue c);
    ModValue (*op_48)(void* state, ModValue a, ModValue b, ModValue c, ModValue d);
    ModValue (*op_52)(void* state, ModValue a, ModValue b, ModValue c, ModValue d);
    ModValue (*op_56)(void* state, ModValue a, ModValue b, ModValue c);
    ModValue (*op_60)(void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e,
                      ModValue f, ModValue g, ModValue h);
    ModValue (*op_64)(void* state, ModValue a);
    ModValue (*op_68)(void* state, ModValue a);
    ModValue (*op_72)(void* state, ModValue a, ModValue b);
    ModValue (*op_76)(void* state, ModValue a, ModValue b);
    ModValue (*op_80)(void* state, ModValue a, ModValue b, ModValue c);
    ModValue (*op_84)(void* state, ModValue a, ModValue b, ModValue c);
    ModValue (*op_88)(void* state, ModValue a, ModValue b, ModValue c);
    ModValue (*op_92)(void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e);
    ModValue (*op_96)(void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e);
    ModValue (*op_100)(void* state, ModValue a, ModValue b, ModValue c, ModValue d);
    ModValue (*op_104)(void* state, ModValue a);
    ModValue (*op_108)(void* state, ModValue a, ModValue b, ModValue c);
    ModValue (*op_112)(void* state, ModValue a, ModValue b);
    ModValue (*op_116)(void* state, ModValue a, ModValue b);
    ModValue (*point_select)(void* state, ModValue a, ModValue b);   /* 120 */
    ModValue (*polygon_select)(void* state, ModValue a, ModValue b); /* 124 */
    void* reserved_128;                                              /* the host's */
    void* reserved_132;                                              /* the host's */
    ModValue (*op_136)(void* state, ModValue a, ModValue b, ModValue c, ModValue d, ModValue e,
                       ModValue f);
} MeshEditIface;

/* The callback a scan takes as its first value: the host calls it once per
 * element, in index order, inside the scan, with the scan's second value
 * (`user`, the module's, passed through), the element's index from 0 and its
 * flags word; a non-zero return stops the scan and becomes the scan's result.
 * The flags' meaning is the host's (reference host: bit 0 selected, bit 1
 * hidden). The callback may select through the same session. */
typedef ModValue (*MeshScanFn)(ModValue user, ModValue index, ModValue flags);

/* The session opener handed to a mesh-edit module in place of a command
 * interface, shaped like ModCommandIface's begin_edit: three 32-bit values in,
 * the host-owned session record or null out. */
typedef MeshEditIface* (*EditBeginFn)(int a, int b, int opsel);

#ifdef __cplusplus
}
#endif

#endif
