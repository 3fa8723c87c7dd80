/** \file
 * "Info Messages 2": messages the host shows the user. */
#ifndef HALVANE_MESSAGES_H
#define HALVANE_MESSAGES_H

#include "calling_convention.h"
#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The service name of the message record, a MessageFuncs record. */
#define SVC_INFO_MESSAGES "Info Messages 2"

/** The "Info Messages 2" record: three message slots. Each takes two values
 * whose meaning is the host's; the reference host takes them as two
 * NUL-terminated texts (either may be null), caller-owned for the call, and
 * shows "first: second". Owned by the host, valid for the activation in which
 * it was looked up; called only on the host's thread. The library's msg_show()
 * picks a slot by its selector: 0 message_1, 1 message_3, 2 message_2. */
typedef struct MessageFuncs {
    /** Byte 0: the first message kind (an information line in the reference host). */
    void(HALVANE_CALL* message_1)(ModValue a, ModValue b);
    /** Byte 4: the second message kind (the host's). */
    void(HALVANE_CALL* message_2)(ModValue a, ModValue b);
    /** Byte 8: the third message kind (the host's). */
    void(HALVANE_CALL* message_3)(ModValue a, ModValue b);
} MessageFuncs;

#ifdef __cplusplus
}
#endif

#endif
