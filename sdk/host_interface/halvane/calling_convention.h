/** \file
 * The calling convention of every function the host and a module hand each
 * other, stated once: HALVANE_CALL marks each function-pointer type of the
 * contract. */
#ifndef HALVANE_CALLING_CONVENTION_H
#define HALVANE_CALLING_CONVENTION_H

/** The convention of the host's 32-bit Windows build, whose compilers know
 * several: the host calls a module's functions, and a module the host's,
 * __cdecl. Empty where the platform has one convention. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define HALVANE_CALL __cdecl
#else
#define HALVANE_CALL
#endif

#endif
