/** \file
 * Three services the library looks up and requires at start-up but never
 * calls: their records are the host's, opaque here. */
#ifndef HALVANE_OTHER_SERVICES_H
#define HALVANE_OTHER_SERVICES_H

/** The host's surface functions; required, never called. */
#define SVC_SURFACE_FUNCS "Surface Functions 2"
/** The host's font list; required, never called. */
#define SVC_FONT_LIST "HVN: Font List"
/** The host's display information; required, never called. */
#define SVC_DISPLAY_INFO "Host Display Info"

#endif
