// Mesh-edit operations: each checks its precondition and forwards to one slot of
// the open session, passing arguments and result through unchanged.
#include <stdint.h>

#include "mod_internal.h"

namespace {

const char MODULE[] = "mod_me";

// A: any open session. B: an open session not marked for selection changes.
enum Precondition { ANY_SESSION, PLAIN_SESSION };

// The open session when the precondition lets the slot be called; the report is
// made either way. Without a session there is nothing to call: null.
const MeshEditIface* session(Precondition pre)
{
    ModState* md = mod_state();
    if (pre == ANY_SESSION) {
        if (md->edit == NULL)
            mod_report(MOD_EXPR_EDIT, MODULE);
    } else if (md->edit == NULL || (md->opsel & OPSEL_MODIFY)) {
        mod_report(MOD_EXPR_EDIT_PLAIN, MODULE);
    }
    return md->edit;
}

} // namespace

// One wrapper per slot: its name, precondition, and the slot's arguments.
#define ME_OP(name, pre, slot, params, args)                                                       \
    ModValue name params                                                                           \
    {                                                                                              \
        const MeshEditIface* e = session(pre);                                                     \
        return e ? e->slot args : 0;                                                               \
    }

#define P1 (ModValue a)
#define P2 (ModValue a, ModValue b)
#define P3 (ModValue a, ModValue b, ModValue c)
#define P4 (ModValue a, ModValue b, ModValue c, ModValue d)
#define P5 (ModValue a, ModValue b, ModValue c, ModValue d, ModValue e_)
#define P6 (ModValue a, ModValue b, ModValue c, ModValue d, ModValue e_, ModValue f)
#define P8                                                                                         \
    (ModValue a, ModValue b, ModValue c, ModValue d, ModValue e_, ModValue f, ModValue g,          \
     ModValue h)
#define A1 (e->state, a)
#define A2 (e->state, a, b)
#define A3 (e->state, a, b, c)
#define A4 (e->state, a, b, c, d)
#define A5 (e->state, a, b, c, d, e_)
#define A6 (e->state, a, b, c, d, e_, f)
#define A8 (e->state, a, b, c, d, e_, f, g, h)

extern "C" {

ME_OP(me_point_count, ANY_SESSION, point_count, P2, A2)
ME_OP(me_polygon_count, ANY_SESSION, polygon_count, P2, A2)
ME_OP(me_point_scan, ANY_SESSION, point_scan, P3, A3)
ME_OP(me_polygon_scan, ANY_SESSION, polygon_scan, P3, A3)
ME_OP(me_op_28, ANY_SESSION, op_28, P1, A1)
ME_OP(me_op_32, ANY_SESSION, op_32, P1, A1)
ME_OP(me_op_36, ANY_SESSION, op_36, P2, A2)
ME_OP(me_op_40, PLAIN_SESSION, op_40, P1, A1)
ME_OP(me_op_44, PLAIN_SESSION, op_44, P3, A3)
ME_OP(me_op_48, PLAIN_SESSION, op_48, P4, A4)
ME_OP(me_op_52, PLAIN_SESSION, op_52, P4, A4)
ME_OP(me_op_56, PLAIN_SESSION, op_56, P3, A3)
ME_OP(me_op_60, PLAIN_SESSION, op_60, P8, A8)
ME_OP(me_op_64, PLAIN_SESSION, op_64, P1, A1)
ME_OP(me_op_68, PLAIN_SESSION, op_68, P1, A1)
ME_OP(me_op_72, PLAIN_SESSION, op_72, P2, A2)
ME_OP(me_op_76, PLAIN_SESSION, op_76, P2, A2)
ME_OP(me_op_80, PLAIN_SESSION, op_80, P3, A3)
ME_OP(me_op_84, PLAIN_SESSION, op_84, P3, A3)
ME_OP(me_op_88, PLAIN_SESSION, op_88, P3, A3)
ME_OP(me_op_92, PLAIN_SESSION, op_92, P5, A5)
ME_OP(me_op_96, PLAIN_SESSION, op_96, P5, A5)
ME_OP(me_op_100, PLAIN_SESSION, op_100, P4, A4)
ME_OP(me_op_104, PLAIN_SESSION, op_104, P1, A1)
ME_OP(me_op_108, ANY_SESSION, op_108, P3, A3)
ME_OP(me_op_112, ANY_SESSION, op_112, P2, A2)
ME_OP(me_op_116, ANY_SESSION, op_116, P2, A2)
ME_OP(me_op_136, PLAIN_SESSION, op_136, P6, A6)

// The low 32 bits, read as the host's signed word (two's complement).
int32_t mod_slot_word(ModValue result)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(result)));
}

} // extern "C"
