// What the selection operations share: applying an action to the visible
// elements that pass a test, and counting the changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations.h"

namespace modhost::detail {

// Applies `action` to every visible element i for which pass(i) holds and
// returns how many changed. `pass` is asked only about elements the action
// would change.
template <class Pass>
std::size_t apply_selection(std::vector<std::uint8_t>& flags, SelectAction action, Pass&& pass)
{
    std::size_t changed = 0;
    const std::size_t n = flags.size();
    std::uint8_t* f = flags.data();
    if (action == SelectAction::Set) {
        for (std::size_t i = 0; i < n; ++i)
            if ((f[i] & (FLAG_HIDDEN | FLAG_SELECTED)) == 0 && pass(i)) {
                f[i] |= FLAG_SELECTED;
                ++changed;
            }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            if ((f[i] & (FLAG_HIDDEN | FLAG_SELECTED)) == FLAG_SELECTED && pass(i)) {
                f[i] &= static_cast<std::uint8_t>(~FLAG_SELECTED);
                ++changed;
            }
    }
    return changed;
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
