/* The host interface's layout on the host's own platform, 32-bit Windows: the
 * header's word checks become byte offsets here, so this proves that the
 * 32-bit branch of layout_checks.h is the one compiled, and spells out the
 * sizes the host's loader and run_command read. Included from C and C++. */
#ifndef FERROW_TESTS_LAYOUT_I686_H
#define FERROW_TESTS_LAYOUT_I686_H

#include <halvane/halvane.h>

#include <stddef.h>
#include <stdint.h>

#if !defined(_WIN32) || defined(_WIN64) || UINTPTR_MAX != 0xFFFFFFFFu
#error "the Windows layout checks are for the 32-bit Windows build"
#endif

HALVANE_STATIC_ASSERT(sizeof(void*) == 4, "one data word is 4 bytes");
HALVANE_STATIC_ASSERT(sizeof(ActivateFn) == 4, "one function slot is 4 bytes");
HALVANE_STATIC_ASSERT(sizeof(ModValue) == 4, "ModValue is one 4-byte word");

HALVANE_STATIC_ASSERT(sizeof(DynValue) == 40, "DynValue is 40 bytes");
HALVANE_STATIC_ASSERT(HALVANE_ALIGNOF(DynValue) == 8, "DynValue is 8-aligned");
HALVANE_STATIC_ASSERT(offsetof(DynValue, text) == 4, "DynValue.text at 4");
HALVANE_STATIC_ASSERT(offsetof(DynValue, int_value) == 4, "DynValue.int_value at 4");
HALVANE_STATIC_ASSERT(offsetof(DynValue, text_aux) == 8, "DynValue.text_aux at 8");
HALVANE_STATIC_ASSERT(offsetof(DynValue, float_value) == 8, "DynValue.float_value at 8");
HALVANE_STATIC_ASSERT(offsetof(DynValue, vector) == 8, "DynValue.vector at 8");
HALVANE_STATIC_ASSERT(sizeof(((DynValue*)0)->vector) == 24, "DynValue.vector is 8 to 31");

HALVANE_STATIC_ASSERT(sizeof(MeshEditIface) == 140, "MeshEditIface is 140 bytes");
HALVANE_STATIC_ASSERT(offsetof(MeshEditIface, op_136) == 136, "MeshEditIface.op_136 at 136");

HALVANE_STATIC_ASSERT(sizeof(ModDescriptor) == 24, "ModDescriptor is 24 bytes");
HALVANE_STATIC_ASSERT(offsetof(ModDescriptor, servers) == 20, "ModDescriptor.servers at 20");
/* The server table: one 12-byte entry and seven zero words, 40 bytes. */
HALVANE_STATIC_ASSERT(sizeof(ServerEntry) == 12, "ServerEntry is 12 bytes");
HALVANE_STATIC_ASSERT(sizeof(ServerEntry) + 7 * sizeof(uintptr_t) == 40,
                      "server table is 40 bytes");

#endif
