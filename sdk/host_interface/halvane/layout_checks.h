/** \file
 * The byte layout the host relies on, proved at compile time. Every slot is one
 * pointer-sized word; on the 32-bit platform every offset of the contract
 * holds. Included by halvane.h, so every plug-in build checks it. */
#ifndef HALVANE_LAYOUT_CHECKS_H
#define HALVANE_LAYOUT_CHECKS_H

#include <stddef.h>
#include <stdint.h>

#include "dyn_value.h"
#include "host.h"
#include "mesh_edit.h"
#include "services.h"
#include "state_query.h"

/** The name of a C99 layout check's array type, made of its line number. */
#define HALVANE_CHECK_NAME_(line) halvane_layout_check_##line
/** The name of a C99 layout check's array type (expands `line` first). */
#define HALVANE_CHECK_NAME(line) HALVANE_CHECK_NAME_(line)
/** \def HALVANE_STATIC_ASSERT(c, m)
 * Stops the build when the constant `c` is false, with the message `m` where
 * the language has one: static_assert in C++, _Static_assert in C11, and in
 * C99 an array type of negative size, named after its line.
 * \def HALVANE_ALIGNOF(t)
 * The alignment of type `t`, in every language mode. */
#ifdef __cplusplus
#define HALVANE_STATIC_ASSERT(c, m) static_assert(c, m)
#define HALVANE_ALIGNOF(t) alignof(t)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define HALVANE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#define HALVANE_ALIGNOF(t) _Alignof(t)
#else
#define HALVANE_STATIC_ASSERT(c, m) typedef char HALVANE_CHECK_NAME(__LINE__)[(c) ? 1 : -1]
#define HALVANE_ALIGNOF(t) __alignof__(t)
#endif

/** Checks that `field` of `type` is word `w` of the record: at w pointer widths. */
#define HALVANE_AT_WORD(type, field, w)                                                            \
    HALVANE_STATIC_ASSERT(offsetof(type, field) == (w) * sizeof(void*), #type "." #field)

HALVANE_STATIC_ASSERT(sizeof(DynValue) == 40, "DynValue is 40 bytes");
HALVANE_STATIC_ASSERT(HALVANE_ALIGNOF(DynValue) == 8, "DynValue is 8-aligned");
HALVANE_STATIC_ASSERT(offsetof(DynValue, type) == 0, "DynValue.type");
HALVANE_STATIC_ASSERT(offsetof(DynValue, int_value) == 4, "DynValue.int_value");
HALVANE_STATIC_ASSERT(offsetof(DynValue, float_value) == 8, "DynValue.float_value");
HALVANE_STATIC_ASSERT(offsetof(DynValue, vector) == 8, "DynValue.vector");

HALVANE_AT_WORD(ModDescriptor, magic, 0);
HALVANE_AT_WORD(ModDescriptor, format_version, 1);
HALVANE_AT_WORD(ModDescriptor, format_code, 2);
HALVANE_AT_WORD(ModDescriptor, startup, 3);
HALVANE_AT_WORD(ModDescriptor, shutdown, 4);
HALVANE_AT_WORD(ModDescriptor, servers, 5);
HALVANE_STATIC_ASSERT(sizeof(ModDescriptor) == 6 * sizeof(void*), "ModDescriptor");

HALVANE_AT_WORD(ServerEntry, class_name, 0);
HALVANE_AT_WORD(ServerEntry, server_name, 1);
HALVANE_AT_WORD(ServerEntry, activate, 2);
HALVANE_STATIC_ASSERT(sizeof(ServerEntry) == 3 * sizeof(void*), "ServerEntry");

HALVANE_AT_WORD(ModCommandIface, data, 0);
HALVANE_AT_WORD(ModCommandIface, find_command, 2);
HALVANE_AT_WORD(ModCommandIface, run_command, 3);
HALVANE_AT_WORD(ModCommandIface, begin_edit, 4);
HALVANE_AT_WORD(ModCommandIface, run_command_line, 5);

HALVANE_AT_WORD(StateQueryIface, layer_count, 0);
HALVANE_AT_WORD(StateQueryIface, layer_mask, 1);
HALVANE_AT_WORD(StateQueryIface, query_4, 3);
HALVANE_AT_WORD(StateQueryIface, query_5, 4);
HALVANE_AT_WORD(StateQueryIface, query_6, 5);
HALVANE_AT_WORD(StateQueryIface, mode, 6);

HALVANE_AT_WORD(MeshEditIface, state, 0);
HALVANE_AT_WORD(MeshEditIface, done, 2);
HALVANE_AT_WORD(MeshEditIface, point_count, 3);
HALVANE_AT_WORD(MeshEditIface, polygon_count, 4);
HALVANE_AT_WORD(MeshEditIface, point_scan, 5);
HALVANE_AT_WORD(MeshEditIface, polygon_scan, 6);
HALVANE_AT_WORD(MeshEditIface, op_28, 7);
HALVANE_AT_WORD(MeshEditIface, op_32, 8);
HALVANE_AT_WORD(MeshEditIface, op_36, 9);
HALVANE_AT_WORD(MeshEditIface, op_40, 10);
HALVANE_AT_WORD(MeshEditIface, op_44, 11);
HALVANE_AT_WORD(MeshEditIface, op_48, 12);
HALVANE_AT_WORD(MeshEditIface, op_52, 13);
HALVANE_AT_WORD(MeshEditIface, op_56, 14);
HALVANE_AT_WORD(MeshEditIface, op_60, 15);
HALVANE_AT_WORD(MeshEditIface, op_64, 16);
HALVANE_AT_WORD(MeshEditIface, op_68, 17);
HALVANE_AT_WORD(MeshEditIface, op_72, 18);
HALVANE_AT_WORD(MeshEditIface, op_76, 19);
HALVANE_AT_WORD(MeshEditIface, op_80, 20);
HALVANE_AT_WORD(MeshEditIface, op_84, 21);
HALVANE_AT_WORD(MeshEditIface, op_88, 22);
HALVANE_AT_WORD(MeshEditIface, op_92, 23);
HALVANE_AT_WORD(MeshEditIface, op_96, 24);
HALVANE_AT_WORD(MeshEditIface, op_100, 25);
HALVANE_AT_WORD(MeshEditIface, op_104, 26);
HALVANE_AT_WORD(MeshEditIface, op_108, 27);
HALVANE_AT_WORD(MeshEditIface, op_112, 28);
HALVANE_AT_WORD(MeshEditIface, op_116, 29);
HALVANE_AT_WORD(MeshEditIface, point_select, 30);
HALVANE_AT_WORD(MeshEditIface, polygon_select, 31);
HALVANE_AT_WORD(MeshEditIface, op_136, 34);
HALVANE_STATIC_ASSERT(sizeof(MeshEditIface) == 35 * sizeof(void*), "MeshEditIface");

HALVANE_AT_WORD(MonitorFuncs, create, 0);
HALVANE_AT_WORD(MonitorFuncs, destroy, 1);
HALVANE_AT_WORD(MonitorInstance, data, 0);
HALVANE_AT_WORD(MonitorInstance, start, 1);
HALVANE_AT_WORD(MonitorInstance, step, 2);
HALVANE_AT_WORD(MonitorInstance, finish, 3);
HALVANE_AT_WORD(MessageFuncs, message_1, 0);
HALVANE_AT_WORD(MessageFuncs, message_2, 1);
HALVANE_AT_WORD(MessageFuncs, message_3, 2);

/* On the 32-bit platform the word positions above are the contract's byte
 * offsets; these spell out the ones the contract gives by number. */
#if UINTPTR_MAX == 0xFFFFFFFFu
HALVANE_STATIC_ASSERT(offsetof(DynValue, text) == 4, "DynValue.text at 4");
HALVANE_STATIC_ASSERT(offsetof(DynValue, text_aux) == 8, "DynValue.text_aux at 8");
HALVANE_STATIC_ASSERT(sizeof(ModDescriptor) == 24, "ModDescriptor is six 4-byte words");
HALVANE_STATIC_ASSERT(offsetof(StateQueryIface, mode) == 24, "StateQueryIface.mode at 24");
HALVANE_STATIC_ASSERT(offsetof(ModCommandIface, run_command_line) == 20,
                      "ModCommandIface.run_command_line at 20");
HALVANE_STATIC_ASSERT(offsetof(MeshEditIface, point_select) == 120, "point_select at 120");
HALVANE_STATIC_ASSERT(offsetof(MeshEditIface, op_136) == 136, "op_136 at 136");
HALVANE_STATIC_ASSERT(sizeof(MeshEditIface) == 140, "MeshEditIface ends at 139");
HALVANE_STATIC_ASSERT(offsetof(MonitorInstance, finish) == 12, "MonitorInstance.finish at 12");
HALVANE_STATIC_ASSERT(offsetof(MessageFuncs, message_3) == 8, "MessageFuncs.message_3 at 8");
#else
HALVANE_STATIC_ASSERT(offsetof(DynValue, text) == 8, "DynValue.text at 8 on 64-bit");
HALVANE_STATIC_ASSERT(offsetof(DynValue, text_aux) == 16, "DynValue.text_aux at 16 on 64-bit");
#endif

#endif
