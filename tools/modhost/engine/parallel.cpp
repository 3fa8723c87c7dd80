// The cores parallel_parts may use.
#include "parallel.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace modhost {

unsigned available_cores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
#endif
    // hardware_concurrency may answer 0 when it cannot tell, hence the floor of 1; Linux also
    // comes here when the affinity call fails.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace modhost
