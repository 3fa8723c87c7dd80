/** \file
 * The core of the Halvane modeler's module contract: the lookup function
 * through which the host offers its services, the command interface it hands to
 * each activation, and the descriptor a module file exports. The service names
 * sit beside their records, one header per service; this header includes them
 * all, so every SVC_ name is here too. */
#ifndef HALVANE_HOST_H
#define HALVANE_HOST_H

#include <stdint.h>

#include "calling_convention.h"
#include "dyn_value.h"
#include "mesh_edit.h"
#include "other_services.h"
#include "product_info.h"
#include "services.h"
#include "state_query.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The host's service lookup, the `global` argument of an activation.
 * \param name a service name, one of the SVC_ texts (NUL-terminated, owned by
 *        the caller, read during the call only)
 * \param flags the host's; every call passes 0
 * \return the service's record or function, or for SVC_PRODUCT_INFO,
 *         SVC_SYSTEM_ID and SVC_LOCALE_INFO an integer in the returned word's
 *         low 32 bits; null (or 0) when the host does not offer the service.
 *         Records stay owned by the host and valid for the activation in which
 *         they were looked up; look them up afresh in every activation.
 * Called only on the host's thread, inside an activation (the lookup is not
 * handed to the hooks). */
typedef void*(HALVANE_CALL* HostLookupFn)(const char* name, int flags);

/** The host's command interface, the `local` argument of an activation. Owned
 * by the host and valid until the activation returns; its slots are called
 * only on the host's thread, during that activation, and never while a
 * mesh-edit session is open (but begin_edit, which opens one). */
typedef struct ModCommandIface {
    /** Byte 0: the host's opaque word; first argument of find_command,
     * run_command and run_command_line, never of begin_edit. */
    void* data;
    /** Byte 4: the host's; never read by the module. */
    void* reserved_4;
    /** Byte 8: looks a command name up. `name` is NUL-terminated and owned by
     * the caller. Returns the command's code, 0 when the host does not know the
     * name; codes stay the same for the whole load of the module, so the
     * library caches them. */
    int(HALVANE_CALL* find_command)(void* data, const char* name);
    /** Byte 12: runs command `code` with `argc` argument records under the
     * operation-selection mode `opsel`. `argv` holds `argc` packed DynValue
     * records, owned by the caller for the call, and is null when `argc` is 0.
     * The host writes the command's result into `*result` (the caller's, not
     * null). Returns the status: 0 for success, any other value is the host's
     * failure code. */
    int(HALVANE_CALL* run_command)(void* data, int code, int argc, const DynValue* argv, int opsel,
                                   DynValue* result);
    /** Byte 16: opens a mesh-edit session; takes no data word. `a` and `b` are
     * the host's (the library passes 0 and 0), `opsel` is the session's
     * operation-selection mode (OPSEL_MODIFY set for selection changes).
     * Returns the host-owned session record, valid until its `done` returns,
     * or null when no session opened. At most one session is open at a time. */
    MeshEditIface*(HALVANE_CALL* begin_edit)(int a, int b, int opsel);
    /** Byte 20: runs one complete command line. `line` is NUL-terminated and
     * owned by the caller for the call. The result is the host's; hosts return
     * 0 for success and the module does not read it. */
    int(HALVANE_CALL* run_command_line)(void* data, const char* line);
} ModCommandIface;

/** Operation-selection modes, sent with every command and every session opening. */
enum {
    OPSEL_USER = 1,       /**< act on what the user selected */
    OPSEL_DIRECT = 2,     /**< act as the plug-in directs */
    OPSEL_MODIFY = 0x8000 /**< flag: a mesh-edit session opened for selection changes */
};

/** Result codes of an activation. */
enum {
    ACTIVATE_OK = 0,          /**< ran; also when the library could not start */
    ACTIVATE_BAD_VERSION = 1, /**< the interface version is not the one supported */
    ACTIVATE_NO_SERVICE = 2   /**< a service the activation needs is missing */
};

/** The interface version this contract describes. */
#define MOD_INTERFACE_VERSION 3

/** A server's activation, called by the host each time the user runs the
 * server, on the host's thread, after the start-up hook returned non-null.
 * \param version the host's interface version; anything but
 *        MOD_INTERFACE_VERSION should give ACTIVATE_BAD_VERSION at once
 * \param global the host's service lookup (may be null from a broken host)
 * \param local the host's command interface, valid until the activation
 *        returns (may be null from a broken host)
 * \return one of the ACTIVATE_ codes */
typedef int(HALVANE_CALL* ActivateFn)(int version, HostLookupFn global, ModCommandIface* local);

/** One entry of a module's server table. An entry of null words ends the
 * table (HALVANE_SERVER_TABLE writes it). The texts live as long as the module. */
typedef struct ServerEntry {
    const char* class_name;  /**< MOD_CLASS_COMMAND_SEQUENCE for a command module */
    const char* server_name; /**< the name the user runs */
    ActivateFn activate;     /**< the server's activation; not null */
} ServerEntry;

/** Start-up hook, called once after the host has read the descriptor, before
 * any activation. Returns a non-null word when the module may be used; after a
 * null return the host uses none of the module (and the library must not be
 * called). HALVANE_STARTUP_OK is such a word. */
typedef void*(HALVANE_CALL* ModStartupFn)(void);
/** Shutdown hook, called once before the module is unloaded, after the last
 * activation; nothing of the host may be called from it. */
typedef void(HALVANE_CALL* ModShutdownFn)(void);

/** The record a module file exports under the name `_mod_descrip`
 * (MOD_DESCRIPTOR_SYMBOL); HALVANE_DESCRIPTOR defines it. The first three
 * words are fixed by the host's module format. It must be constant-initialised:
 * loading the module runs none of its code. */
typedef struct ModDescriptor {
    uintptr_t magic;            /**< MOD_MAGIC */
    uintptr_t format_version;   /**< MOD_FORMAT_VERSION */
    uintptr_t format_code;      /**< MOD_FORMAT_CODE */
    ModStartupFn startup;       /**< the start-up hook; not null */
    ModShutdownFn shutdown;     /**< the shutdown hook; not null */
    const ServerEntry* servers; /**< the server table; not null, terminated */
} ModDescriptor;

/** The descriptor's first word. */
#define MOD_MAGIC 0x04121994u
/** The descriptor's second word. */
#define MOD_FORMAT_VERSION 3u
/** The descriptor's third word. */
#define MOD_FORMAT_CODE 0x300u

/** The exported name of the descriptor. */
#define MOD_DESCRIPTOR_SYMBOL "_mod_descrip"
/** The server class of a command module. */
#define MOD_CLASS_COMMAND_SEQUENCE "CommandSequence"

#ifdef __cplusplus
}
#endif

#endif
