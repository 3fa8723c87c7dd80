/* The core of the Halvane modeler's module contract: the lookup function through
 * which the host offers its services, the command interface it hands to each
 * activation, and the descriptor a module file exports. */
#ifndef HALVANE_HOST_H
#define HALVANE_HOST_H

#include <stdint.h>

#include "dyn_value.h"
#include "mesh_edit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's service lookup. Takes a service name (NUL-terminated text, owned by
 * the caller) and an integer that every call passes as 0. Returns the service's
 * record or function, or for "Product Info", "System ID" and "Locale Info" an
 * integer value in the returned word; null (or 0) means the host does not offer
 * the service. Records stay owned by the host and valid for the activation.
 * Called only on the host's thread, inside a hook or an activation. */
typedef void* (*HostLookupFn)(const char* name, int flags);

/* The host's command interface, the `local` argument of an activation. Owned by
 * the host and valid until the activation returns. */
typedef struct ModCommandIface {
    /* The host's opaque pointer; first argument of find_command, run_command and
     * run_command_line, never of begin_edit. */
    void* data;
    /* Never read by the module; its meaning is the host's. */
    void* reserved_4;
    /* Looks a command name up and returns its code; 0 when the host does not
     * know the name. The name is owned by the caller. */
    int (*find_command)(void* data, const char* name);
    /* Runs command `code` with `argc` arguments (`argv` null when argc is 0,
     * owned by the caller for the call) under the operation-selection mode
     * `opsel`, writing the command's result into `*result`. Returns the status,
     * 0 for success. */
    int (*run_command)(void* data, int code, int argc, const DynValue* argv, int opsel,
                       DynValue* result);
    /* Opens a mesh-edit session; takes no data word. The two leading values'
     * meaning is the host's (the module passes 0 and 0), the third is the opsel
     * of the session. Returns the host-owned session record, or null when no
     * session opened. */
    MeshEditIface* (*begin_edit)(int a, int b, int opsel);
    /* Runs one complete command line (NUL-terminated text, owned by the caller).
     * The module does not read the result; hosts return 0 for success. */
    int (*run_command_line)(void* data, const char* line);
} ModCommandIface;

/* Operation-selection modes, sent with every command and every session opening. */
enum {
    OPSEL_USER = 1,       /* act on what the user selected */
    OPSEL_DIRECT = 2,     /* act as the plug-in directs */
    OPSEL_MODIFY = 0x8000 /* flag: a mesh-edit session opened for selection changes */
};

/* Result codes of an activation. */
enum {
    ACTIVATE_OK = 0,          /* ran; also when the library could not start */
    ACTIVATE_BAD_VERSION = 1, /* the interface version is not the one supported */
    ACTIVATE_NO_SERVICE = 2   /* a service the activation needs is missing */
};

/* The interface version this contract describes. */
#define MOD_INTERFACE_VERSION 3

/* A server's activation: the interface version, the host's lookup function and
 * the host's command interface. Returns one of the ACTIVATE_ codes. */
typedef int (*ActivateFn)(int version, HostLookupFn global, ModCommandIface* local);

/* One entry of a module's server table. Zero words end the table. */
typedef struct ServerEntry {
    const char* class_name;  /* "CommandSequence" for a command module */
    const char* server_name; /* the name the user runs */
    ActivateFn activate;
} ServerEntry;

/* Start-up hook: returns a non-null word on success. */
typedef void* (*ModStartupFn)(void);
/* Shutdown hook, called once before the module is unloaded. */
typedef void (*ModShutdownFn)(void);

/* The record a module file exports under the name `_mod_descrip`. The first
 * three words are fixed by the host's module format. */
typedef struct ModDescriptor {
    uintptr_t magic;          /* MOD_MAGIC */
    uintptr_t format_version; /* MOD_FORMAT_VERSION */
    uintptr_t format_code;    /* MOD_FORMAT_CODE */
    ModStartupFn startup;
    ModShutdownFn shutdown;
    const ServerEntry* servers;
} ModDescriptor;

#define MOD_MAGIC 0x04121994u
#define MOD_FORMAT_VERSION 3u
#define MOD_FORMAT_CODE 0x300u

/* The exported name of the descriptor. */
#define MOD_DESCRIPTOR_SYMBOL "_mod_descrip"
/* The server class of a command module. */
#define MOD_CLASS_COMMAND_SEQUENCE "CommandSequence"

/* Service names, as the lookup function takes them. */
#define SVC_PRODUCT_INFO "Product Info"
#define SVC_SYSTEM_ID "System ID"
#define SVC_LOCALE_INFO "Locale Info"
#define SVC_DYNAMIC_MONITOR "HVN: Dynamic Monitor"
#define SVC_STATE_QUERY "HVN: State Query 3"
#define SVC_SURFACE_FUNCS "Surface Functions 2"
#define SVC_FONT_LIST "HVN: Font List"
#define SVC_DISPLAY_INFO "Host Display Info"
#define SVC_FILE_REQUEST "File Request"
#define SVC_INFO_MESSAGES "Info Messages 2"
#define SVC_DIRECTORY_INFO "Directory Info"

#ifdef __cplusplus
}
#endif

#endif
