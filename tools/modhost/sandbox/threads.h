// The threads of the calling process that still run: what a host counts
// before and after an activation, since a thread the module leaves behind
// runs the module's code beside the host's, on the host's data.
#pragma once

#include <cstddef>

namespace modhost::sandbox {

// The threads of this process, those that ended (zombies, or on their way out)
// not counted.
std::size_t running_threads();

// How many more threads than `before` run now. A thread the module joined may
// linger a moment in /proc after its join, so a count above `before` is read
// again for a short while before it counts.
std::size_t threads_left(std::size_t before);

} // namespace modhost::sandbox
