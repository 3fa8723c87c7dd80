// Work split over threads for the host commands that parallelise: a few
// std::jthreads per call, each taking the next chunk of a range until none is
// left. Callers make the result independent of which thread did which chunk.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace modhost {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned available_cores();

namespace detail {

// When non-zero, the size of every chunk parallel_chunks makes, in place of
// the one it picks: tests set it small so that every chunk boundary is
// crossed.
inline std::atomic<std::size_t> forced_chunk_size{0};

} // namespace detail

// Whether work over n elements goes to threads: with more than one thread
// and at least min_n elements, or always when tests force small chunks.
inline bool worth_parallel(unsigned threads, std::size_t n, std::size_t min_n)
{
    return threads > 1 && (n >= min_n || detail::forced_chunk_size.load() != 0);
}

// Calls fn(t) for every t in [0, parts), on up to `threads` threads (this one
// among them). The first exception thrown is rethrown here once all stopped.
template <class F> void parallel_parts(unsigned threads, std::size_t parts, F&& fn)
{
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), parts);
    if (workers <= 1) {
        for (std::size_t t = 0; t < parts; ++t)
            fn(t);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        try {
            for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < parts;)
                fn(t);
        } catch (...) {
            const std::lock_guard lock(failure_lock);
            if (!failure)
                failure = std::current_exception();
            next.store(parts, std::memory_order_relaxed);
        }
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        for (std::size_t w = 1; w < workers; ++w)
            pool.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// How [0, n) is cut: `count` chunks of `size` elements, the last one shorter.
struct Chunks {
    std::size_t n, size, count;
    std::size_t begin(std::size_t c) const { return c * size; }
    std::size_t end(std::size_t c) const { return std::min(n, (c + 1) * size); }
};

// About four chunks a thread, none under min_size (unless forced smaller).
inline Chunks make_chunks(unsigned threads, std::size_t n, std::size_t min_size)
{
    std::size_t size = detail::forced_chunk_size.load(std::memory_order_relaxed);
    if (size == 0)
        size = std::max(min_size, n / (4 * std::max<std::size_t>(threads, 1)) + 1);
    return {n, size, n == 0 ? 0 : (n + size - 1) / size};
}

// Calls fn(chunk, begin, end) for every chunk of `chunks` on up to `threads`
// threads.
template <class F> void parallel_chunks(unsigned threads, const Chunks& chunks, F&& fn)
{
    parallel_parts(threads, chunks.count,
                   [&](std::size_t c) { fn(c, chunks.begin(c), chunks.end(c)); });
}

} // namespace modhost
