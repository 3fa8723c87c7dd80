// What the selection operations share: applying an action to the visible
// elements that pass a test, and counting the changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "operations.h"
#include "parallel.h"

namespace modhost::detail {

// Applies `action` to every visible element i for which pass(i) holds and
// returns how many changed. `pass` is asked only about elements the action
// would change.
// The same over the elements [begin, end) alone.
template <class Pass>
std::size_t apply_selection(std::vector<std::uint8_t>& flags, SelectAction action,
                            std::size_t begin, std::size_t end, Pass&& pass)
{
    std::size_t changed = 0;
    std::uint8_t* f = flags.data();
    if (action == SelectAction::Set) {
        for (std::size_t i = begin; i < end; ++i)
            if ((f[i] & (FLAG_HIDDEN | FLAG_SELECTED)) == 0 && pass(i)) {
                f[i] |= FLAG_SELECTED;
                ++changed;
            }
    } else {
        for (std::size_t i = begin; i < end; ++i)
            if ((f[i] & (FLAG_HIDDEN | FLAG_SELECTED)) == FLAG_SELECTED && pass(i)) {
                f[i] &= static_cast<std::uint8_t>(~FLAG_SELECTED);
                ++changed;
            }
    }
    return changed;
}

template <class Pass>
std::size_t apply_selection(std::vector<std::uint8_t>& flags, SelectAction action, Pass&& pass)
{
    return apply_selection(flags, action, 0, flags.size(), std::forward<Pass>(pass));
}

// apply_selection on up to `threads` threads, each chunk of the elements on
// one, with the flags and the count one thread gives: an element's answer is
// its own and the chunks' counts add up in any order. make_pass() makes a
// chunk's test (so that each has its own scratch space); `done` is told each
// chunk's element count as it ends.
template <class MakePass, class Done>
std::size_t apply_selection_parallel(unsigned threads, std::size_t min_chunk,
                                     std::vector<std::uint8_t>& flags, SelectAction action,
                                     MakePass&& make_pass, Done&& done)
{
    const std::size_t n = flags.size();
    if (!worth_parallel(threads, n, 2 * min_chunk)) {
        std::size_t changed = apply_selection(flags, action, 0, n, make_pass());
        done(n);
        return changed;
    }
    const Chunks chunks = make_chunks(threads, n, min_chunk);
    std::vector<std::size_t> changed(chunks.count, 0);
    parallel_chunks(threads, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        changed[c] = apply_selection(flags, action, begin, end, make_pass());
        done(end - begin);
    });
    std::size_t total = 0;
    for (std::size_t c : changed)
        total += c;
    return total;
}

inline bool compare_count(CountTest test, long long value, long long count)
{
    switch (test) {
    case CountTest::Less: return value < count;
    case CountTest::Equal: return value == count;
    case CountTest::Greater: return value > count;
    }
    return false;
}

inline std::vector<std::uint8_t>& flags_of(Mesh& m, ElementKind kind)
{
    return kind == ElementKind::Points ? m.point_flags : m.poly_flags;
}

} // namespace modhost::detail
