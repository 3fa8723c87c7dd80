// sandbox/safe_read.h for the Windows child: a page is read only when the
// memory manager says it is committed and readable, so a wild pointer from
// the module is an error, not an access violation. The query is answered
// inside the process (under Wine too), with no round trip to a server.
#include "sandbox/safe_read.h"

#include <windows.h>

#include <cstring>

namespace modhost::sandbox {

namespace {

bool readable(DWORD protect)
{
    if (protect & (PAGE_GUARD | PAGE_NOACCESS))
        return false;
    return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

} // namespace

bool read_memory(const void* address, void* out, std::size_t size)
{
    if (size == 0)
        return true;
    if (address == nullptr)
        return false;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = at + size;
    if (end < at)
        return false;
    // Region by region: one query covers every page of the same state.
    for (std::uintptr_t p = at; p < end;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(p), &info, sizeof info) == 0 ||
            info.State != MEM_COMMIT || !readable(info.Protect))
            return false;
        p = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    std::memcpy(out, address, size);
    return true;
}

} // namespace modhost::sandbox
