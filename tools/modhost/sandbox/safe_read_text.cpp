// The words and texts of safe_read.h, on whichever read_memory the platform has.
#include "safe_read.h"

#include <cstdio>

namespace modhost::sandbox {

// An address of zero gets no test here, as the result is empty for whatever read_memory refuses.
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
    for (std::size_t i = 0; i < bound; ++i) {
        char c = 0;
        // One byte a call: a text that ends just before an unreadable page still succeeds, since
        // nothing past its NUL is asked for.
        if (!read_memory(at + i, &c, 1)) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "unreadable at byte %zu (address %p)", i,
                          static_cast<const void*>(at + i));
            *why = buffer;
            return std::nullopt;
        }
        // The NUL counts towards `bound`: "ab" needs a bound of 3, and with 2 the loop ends before
        // reaching it.
        if (c == '\0')
            return text;
        text.push_back(c);
    }
    *why = "no terminating NUL within " + std::to_string(bound) + " bytes";
    return std::nullopt;
}

} // namespace modhost::sandbox
