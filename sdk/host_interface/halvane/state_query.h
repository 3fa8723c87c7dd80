/** \file
 * "HVN: State Query 3": questions about the modeler's state, looked up by the
 * module and called directly (no data word). */
#ifndef HALVANE_STATE_QUERY_H
#define HALVANE_STATE_QUERY_H

#include "calling_convention.h"
#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The service name of the state query, a StateQueryIface record. */
#define SVC_STATE_QUERY "HVN: State Query 3"

/** The "HVN: State Query 3" record. Owned by the host; valid for the activation
 * in which it was looked up. Called only on the host's thread, inside an
 * activation. */
typedef struct StateQueryIface {
    /** Byte 0: the number of layers; the bound of the library's layer search. */
    int(HALVANE_CALL* layer_count)(void);
    /** Byte 4: a 32-bit mask of layers; bit i stands for layer number i + 1 as
     * "SETLAYER" takes it. The selector's meaning is the host's (reference host:
     * 1 layers holding geometry, 5 layers that exist). */
    int(HALVANE_CALL* layer_mask)(int selector);
    /** Byte 8: the host's; never called by the module. */
    void* reserved_8;
    /** Byte 12: the host's question with two values; result handed back unchanged. */
    ModValue(HALVANE_CALL* query_4)(ModValue a, ModValue b);
    /** Byte 16: the host's question with two values; result handed back unchanged. */
    ModValue(HALVANE_CALL* query_5)(ModValue a, ModValue b);
    /** Byte 20: the host's question without values; result handed back unchanged. */
    ModValue(HALVANE_CALL* query_6)(void);
    /** Byte 24: the selection mode, asked with 0 (the argument's meaning is the
     * host's). 0 is point selection, anything else polygon selection. */
    int(HALVANE_CALL* mode)(int which);
} StateQueryIface;

#ifdef __cplusplus
}
#endif

#endif
