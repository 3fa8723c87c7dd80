// A server's activation called the way the 32-bit modeler calls it, __cdecl,
// with the stack pointer checked across the call.
//
// On 32-bit x86 a function of another convention (__stdcall, __fastcall)
// takes its arguments off the stack itself; the host, which does that after
// the call, would then run on a stack pointer 12 bytes off, and fail later at
// some unrelated place. The call is made through a few instructions that keep
// the stack pointer aside, so the host goes on as before and the fault is
// named where it is. Elsewhere there is only one convention: a plain call.
#pragma once

#include <halvane/halvane.h>

namespace modhost {

struct ActivationCall {
    int code = 0;
    // Bytes of its arguments the activation took off the stack itself: 0 for
    // __cdecl, 12 for __stdcall.
    int stack_bytes_taken = 0;
};

ActivationCall call_activation(ActivateFn activate, int version, HostLookupFn lookup,
                               ModCommandIface* iface);

} // namespace modhost
