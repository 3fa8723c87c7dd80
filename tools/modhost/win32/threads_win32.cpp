// sandbox/threads.h for the Windows child: the threads of this process in a
// snapshot of the system's, as Windows (and Wine) list them.
#include "sandbox/threads.h"

#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

namespace modhost::sandbox {

std::size_t running_threads()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD self = GetCurrentProcessId();
    std::size_t n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        n += entry.th32OwnerProcessID == self;
    CloseHandle(snapshot);
    return n;
}

} // namespace modhost::sandbox
