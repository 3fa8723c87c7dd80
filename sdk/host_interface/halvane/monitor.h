/** \file
 * "HVN: Dynamic Monitor": the host's progress monitors. The module looks the
 * factory up, makes one monitor, starts it with a total, steps it and
 * finishes it, then hands it back to the factory. */
#ifndef HALVANE_MONITOR_H
#define HALVANE_MONITOR_H

#include "calling_convention.h"
#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The service name of the monitor factory, a MonitorFuncs record. */
#define SVC_DYNAMIC_MONITOR "HVN: Dynamic Monitor"

/** One progress monitor, made by MonitorFuncs.create. The record is owned by
 * the host from create until it is handed to MonitorFuncs.destroy of the same
 * factory; the module neither frees nor copies it. Every slot takes `data`
 * first and is called only on the host's thread. */
typedef struct MonitorInstance {
    /** Byte 0: the host's word, first argument of every slot below. */
    void* data;
    /** Byte 4: starts the monitor; `total` is the number of steps to come (its
     * meaning beyond that is the host's). Called once, before any step. */
    void(HALVANE_CALL* start)(void* data, ModValue total);
    /** Byte 8: advances by `increment` steps. Returns non-zero when the user
     * asks to stop; the module should then finish soon. After start, before
     * finish. */
    int(HALVANE_CALL* step)(void* data, ModValue increment);
    /** Byte 12: ends the monitor's display. Called once, before destroy. */
    void(HALVANE_CALL* finish)(void* data);
} MonitorInstance;

/** The "HVN: Dynamic Monitor" record: the monitor factory. Owned by the host,
 * valid for the activation in which it was looked up; its functions may be
 * called only on the host's thread. */
typedef struct MonitorFuncs {
    /** Byte 0: makes a monitor. `title` and `info` are the host's values (the
     * reference host takes them as two NUL-terminated texts, caller-owned for
     * the call). Returns the new host-owned monitor, or null when the host
     * makes none. */
    MonitorInstance*(HALVANE_CALL* create)(ModValue title, ModValue info);
    /** Byte 4: takes back a monitor this factory made; the record is invalid
     * afterwards. Not null allowed. */
    void(HALVANE_CALL* destroy)(MonitorInstance* monitor);
} MonitorFuncs;

#ifdef __cplusplus
}
#endif

#endif
