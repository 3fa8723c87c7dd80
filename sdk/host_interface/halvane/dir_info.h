/** \file
 * "Directory Info": the host's answer to "where is ...", one value in, one
 * out. */
#ifndef HALVANE_DIR_INFO_H
#define HALVANE_DIR_INFO_H

#include "calling_convention.h"
#include "value.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The service name of the directory lookup; the service is itself a
 * DirInfoFn. */
#define SVC_DIRECTORY_INFO "Directory Info"

/** The directory lookup: `which` and the result are the host's values. The
 * reference host returns a NUL-terminated directory text that it owns and
 * keeps unchanged for the whole run; a module that keeps it past the
 * activation copies it. Called only on the host's thread, inside an
 * activation. */
typedef ModValue(HALVANE_CALL* DirInfoFn)(ModValue which);

#ifdef __cplusplus
}
#endif

#endif
