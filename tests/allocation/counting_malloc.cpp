/*
 * Replaces the C allocation functions for the whole process, so calls made inside shared libraries
 * are counted too, and forwards each to glibc. Requests count only between start_counting and
 * stop_counting, from whichever thread they come.
 */
#include "counting_malloc.h"

#include <atomic>
#include <cstddef>

// glibc's own entry points, which the replacements forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
// Constant-initialized, so an allocation made before this file's dynamic initialization finds
// valid values.
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

// Must not allocate: it would re-enter malloc and recurse.
void note()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    note();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc(count, size);
}

// Counts one per call, even when the block shrinks or stays in place.
void* realloc(void* p, std::size_t size)
{
    note();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    // Failure is the return value, and *out stays untouched.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void* p) { __libc_free(p); }

} // extern "C"

namespace allocation_test {

void start_counting()
{
    // Zeroed before counting starts, so no counted request is wiped.
    allocations.store(0);
    counting.store(true);
}

std::size_t stop_counting()
{
    counting.store(false);
    return allocations.load();
}

} // namespace allocation_test
