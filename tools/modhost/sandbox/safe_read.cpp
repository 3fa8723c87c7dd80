/*
 * Copies memory of this same process through system calls, so a bad address comes back as an error
 * and not as a fault. The word and text readers both go through read_memory, which falls back to a
 * pipe when the direct call is refused. No state is kept between calls.
 */
#include "safe_read.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace modhost::sandbox {

namespace {

// Fallback where process_vm_readv is not allowed: the kernel copies the bytes
// into a pipe, failing with EFAULT on an unreadable address.
bool read_through_pipe(const void* address, void* out, std::size_t size)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    bool ok = true;
    auto* dst = static_cast<char*>(out);
    const auto* src = static_cast<const char*>(address);
    // Each chunk is drained before the next is written, and 4096 bytes fit an empty pipe, so the
    // write does not block. A size of 5000 goes as 4096, then 904.
    for (std::size_t done = 0; ok && done < size;) {
        std::size_t chunk = size - done < 4096 ? size - done : 4096;
        // The raw system call: no interceptor looks at the module's bytes.
        long wrote = syscall(SYS_write, fds[1], src + done, chunk);
        if (wrote <= 0 || read(fds[0], dst + done, static_cast<std::size_t>(wrote)) != wrote)
            ok = false;
        else
            done += static_cast<std::size_t>(wrote);
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

} // namespace

bool read_memory(const void* address, void* out, std::size_t size)
{
    if (size == 0)
        return true;
    if (address == nullptr)
        return false;
    iovec local{out, size};
    iovec remote{const_cast<void*>(address), size};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A short count means that only a leading part was readable; it counts as failure, though
    // `out` may already be partly overwritten.
    if (got == static_cast<ssize_t>(size))
        return true;
    if (got < 0 && (errno == ENOSYS || errno == EPERM))
        return read_through_pipe(address, out, size);
    return false;
}

std::optional<std::uintptr_t> read_word(const void* address)
{
    std::uintptr_t word = 0;
    if (!read_memory(address, &word, sizeof word))
        return std::nullopt;
    return word;
}

std::optional<std::string> read_text(const void* address, std::size_t bound, std::string* why)
{
    if (address == nullptr) {
        *why = "null";
        return std::nullopt;
    }
    std::string text;
    const auto* at = static_cast<const char*>(address);
    // One byte per call, so a text ending just before an unmapped page still reads. The NUL must
    // lie within `bound`: "abc" needs 4, and 3 fails.
    for (std::size_t i = 0; i < bound; ++i) {
        char c = 0;
        if (!read_memory(at + i, &c, 1)) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "unreadable at byte %zu (address %p)", i,
                          static_cast<const void*>(at + i));
            *why = buffer;
            return std::nullopt;
        }
        if (c == '\0')
            return text;
        text.push_back(c);
    }
    *why = "no terminating NUL within " + std::to_string(bound) + " bytes";
    return std::nullopt;
}

} // namespace modhost::sandbox
