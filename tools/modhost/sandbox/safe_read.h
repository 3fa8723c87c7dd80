// Reading a module's memory without trusting it: a word or a text at an address
// the module handed over is copied by the kernel, so a wild pointer gives an
// error instead of a crash, and sanitizers see no read of the module's objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace modhost::sandbox {

// Copies `size` bytes from `address` into `out`; false when any is unreadable.
bool read_memory(const void* address, void* out, std::size_t size);

// The word at `address`, or nothing when it is unreadable.
std::optional<std::uintptr_t> read_word(const void* address);

// A NUL-terminated text at `address`, read up to `bound` bytes. On failure
// returns nothing and says why in *why.
std::optional<std::string> read_text(const void* address, std::size_t bound, std::string* why);

} // namespace modhost::sandbox
