/* The host's auxiliary services as the module uses them: the progress monitor
 * ("HVN: Dynamic Monitor"), user messages ("Info Messages 2"), the file
 * requester ("File Request") and directory lookups ("Directory Info"). */
#ifndef HALVANE_SERVICES_H
#define HALVANE_SERVICES_H

#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One progress monitor, made by MonitorFuncs.create. Owned by the host until it
 * is handed to MonitorFuncs.destroy. */
typedef struct MonitorInstance {
    void* data;                                  /* 0: first argument of the slots */
    void (*start)(void* data, ModValue total);   /* 4 */
    int (*step)(void* data, ModValue increment); /* 8: non-zero asks to stop */
    void (*finish)(void* data);                  /* 12 */
} MonitorInstance;

/* "HVN: Dynamic Monitor": the monitor factory. Values are the host's. */
typedef struct MonitorFuncs {
    MonitorInstance* (*create)(ModValue title, ModValue info); /* 0: null on failure */
    void (*destroy)(MonitorInstance* monitor);                 /* 4 */
} MonitorFuncs;

/* "Info Messages 2": three message slots, each with two values (the reference
 * host takes them as two texts). */
typedef struct MessageFuncs {
    void (*message_1)(ModValue a, ModValue b); /* 0 */
    void (*message_2)(ModValue a, ModValue b); /* 4 */
    void (*message_3)(ModValue a, ModValue b); /* 8 */
} MessageFuncs;

/* "File Request": the service is itself a function. `buffer` is a writable
 * NUL-terminated text of `length` bytes (NUL included); the host may write up
 * to `length` bytes into it. Returns the host's integer result. */
typedef int (*FileRequestFn)(ModValue a, char* buffer, ModValue c, ModValue d, int length);

/* "Directory Info": the service is itself a function; one value in, one out. */
typedef ModValue (*DirInfoFn)(ModValue which);

#ifdef __cplusplus
}
#endif

#endif
