// The process's malloc family, replaced so that a test can count the heap
// allocations made in a stretch of code: its own, the C++ runtime's and those of
// every loaded module, all of which end up here.
#pragma once

#include <cstddef>

namespace allocation_test {

// Starts counting from zero.
void start_counting();
// Stops counting and returns how many allocations (malloc, calloc, realloc and
// the aligned kinds) were made since start_counting().
std::size_t stop_counting();

} // namespace allocation_test
