/* The "HVN: State Query 3" service record: questions about the modeler's state,
 * looked up by the module and called directly (no data word). */
#ifndef HALVANE_STATE_QUERY_H
#define HALVANE_STATE_QUERY_H

#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by the host; valid for the activation in which it was looked up.
 * Called only on the host's thread, inside an activation. */
typedef struct StateQueryIface {
    /* 0: the number of layers. */
    int (*layer_count)(void);
    /* 4: a 32-bit mask of layers; bit i stands for layer number i + 1. The
     * selector's meaning is the host's (1: layers holding geometry, 5: layers
     * that exist, in the reference host). */
    int (*layer_mask)(int selector);
    /* 8: never called by the module. */
    void* reserved_8;
    ModValue (*query_4)(ModValue a, ModValue b); /* 12: the host's */
    ModValue (*query_5)(ModValue a, ModValue b); /* 16: the host's */
    ModValue (*query_6)(void);                   /* 20: the host's */
    /* 24: the selection mode; asked with 0. 0 is point selection, anything else
     * polygon selection. */
    int (*mode)(int which);
} StateQueryIface;

#ifdef __cplusplus
}
#endif

#endif
