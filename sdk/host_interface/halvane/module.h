/** \file
 * Declaring a module file's face to the host: the export attribute, and the
 * descriptor and server table written so that neither can lose its fixed words
 * or its terminator. A plug-in names its hooks and its servers; the macros fill
 * in the rest. */
#ifndef HALVANE_MODULE_H
#define HALVANE_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "host.h"

/** Makes the one symbol it marks visible to the host's loader: a DLL export on
 * Windows, default visibility elsewhere (build the rest of the module with
 * hidden visibility, as `modeler_add_module` does). Marks `_mod_descrip` only. */
#if defined(_WIN32)
#define HALVANE_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define HALVANE_EXPORT __attribute__((visibility("default")))
#else
#define HALVANE_EXPORT
#endif

/** C linkage for a definition in a C++ translation unit; nothing in C. */
#ifdef __cplusplus
#define HALVANE_EXTERN_C extern "C"
#else
#define HALVANE_EXTERN_C
#endif

/** The all-null entry that ends a server table. */
#define HALVANE_SERVER_END                                                                         \
    {                                                                                              \
        NULL, NULL, NULL                                                                           \
    }

/** One server entry of class "CommandSequence": the name the user runs (a text
 * that lives as long as the module) and its activation function. */
#define HALVANE_COMMAND_SERVER(name, activate)                                                     \
    {                                                                                              \
        MOD_CLASS_COMMAND_SEQUENCE, (name), (activate)                                             \
    }

/** A non-null word for a start-up hook to return: the module may be used. A
 * null return tells the host to use none of the module, and the library must
 * then not be called. */
#define HALVANE_STARTUP_OK ((void*)(uintptr_t)1)

/** Defines `table`, a server table of file scope holding the given entries
 * (one or more HALVANE_COMMAND_SERVER or ServerEntry initialisers) and then the
 * terminator, which cannot be left out. */
#define HALVANE_SERVER_TABLE(table, ...)                                                           \
    static const ServerEntry table[] = {__VA_ARGS__, HALVANE_SERVER_END}

/** Defines and exports the descriptor `_mod_descrip`: the three fixed words of
 * the host's module format, the hooks `startup` and `shutdown` (neither may be
 * null) and the server table `table`. Use once per module file. */
#define HALVANE_DESCRIPTOR(startup, shutdown, table)                                               \
    HALVANE_EXTERN_C HALVANE_EXPORT const ModDescriptor _mod_descrip = {                           \
        MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, (startup), (shutdown), (table)}

/** The whole face of a module in one line: a terminated server table of the
 * given entries and the exported descriptor that points at it. */
#define HALVANE_MODULE(startup, shutdown, ...)                                                     \
    HALVANE_SERVER_TABLE(halvane_module_servers, __VA_ARGS__);                                     \
    HALVANE_DESCRIPTOR(startup, shutdown, halvane_module_servers)

#endif
