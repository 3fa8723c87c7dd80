// threads_left on whichever running_threads the platform has.
#include "threads.h"

#include <chrono>
#include <thread>

namespace modhost::sandbox {

std::size_t threads_left(std::size_t before)
{
    using namespace std::chrono_literals;
    std::size_t now = running_threads();
    for (int i = 0; i < 20 && now > before; ++i) {
        std::this_thread::sleep_for(5ms);
        now = running_threads();
    }
    return now > before ? now - before : 0;
}

} // namespace modhost::sandbox
