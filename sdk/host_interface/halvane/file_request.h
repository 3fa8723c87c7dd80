/** \file
 * "File Request": the host's file requester, which asks the user for a file
 * name. */
#ifndef HALVANE_FILE_REQUEST_H
#define HALVANE_FILE_REQUEST_H

#include "calling_convention.h"
#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The service name of the file requester; the service is itself a
 * FileRequestFn. */
#define SVC_FILE_REQUEST "File Request"

/** The file requester. `a`, `c` and `d` are the host's values (the reference
 * host shows `a` as a title text). `buffer` is a writable NUL-terminated text of
 * `length` bytes, NUL included, owned by the caller: the host reads the
 * proposed name from it and may write up to `length` bytes of the answer back,
 * so it must hold `length` bytes. Returns the host's integer result (the
 * reference host: 1 with the chosen name in `buffer`, 0 when none was chosen).
 * Called only on the host's thread, inside an activation; the library's
 * file_request_in() and file_request_out() add the '<' or '>' prefix. */
typedef int(HALVANE_CALL* FileRequestFn)(ModValue a, char* buffer, ModValue c, ModValue d,
                                         int length);

#ifdef __cplusplus
}
#endif

#endif
