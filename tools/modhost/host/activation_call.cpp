#include "activation_call.h"

namespace modhost {

#if defined(__i386__)

namespace {

struct Frame {
    int version;
    HostLookupFn lookup;
    ModCommandIface* iface;
    ActivateFn activate;
    unsigned long stack_at_call; // filled in by the call
};

} // namespace

ActivationCall call_activation(ActivateFn activate, int version, HostLookupFn lookup,
                               ModCommandIface* iface)
{
    Frame frame{version, lookup, iface, activate, 0};
    int code;
    int moved;
    // %esi and %edi are kept by every convention: %esi holds the stack pointer
    // before the call, %edi the frame. The stack is aligned to 16 bytes at the
    // call, as the module's compiler may assume.
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "andl $-16, %%esp\n\t"
                     "subl $4, %%esp\n\t"
                     "pushl 8(%%edi)\n\t"
                     "pushl 4(%%edi)\n\t"
                     "pushl 0(%%edi)\n\t"
                     "movl %%esp, 16(%%edi)\n\t"
                     "call *12(%%edi)\n\t"
                     "movl %%esp, %%edx\n\t"
                     "subl 16(%%edi), %%edx\n\t"
                     "movl %%esi, %%esp"
                     : "=a"(code), "=d"(moved)
                     : "D"(&frame)
                     : "ecx", "esi", "memory", "cc");
    return {code, moved};
}

#else

ActivationCall call_activation(ActivateFn activate, int version, HostLookupFn lookup,
                               ModCommandIface* iface)
{
    return {activate(version, lookup, iface), 0};
}

#endif

} // namespace modhost
