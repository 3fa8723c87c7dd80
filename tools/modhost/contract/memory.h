// Reading what a module hands over (argument arrays, texts, its descriptor and
// server table) without trusting it. A host that contains the module reads
// through the sandbox's kernel copy (sandbox/safe_read.h), so that a wild
// pointer is a contract fault instead of a crash; a test that trusts its own
// memory reads directly. Standard library only: a host kit ships it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace modhost::contract {

// Copies `size` bytes at `address` into `out`; false when any is unreadable.
using ReadBytes = std::function<bool(const void* address, void* out, std::size_t size)>;

// How a text read ended.
enum class TextEnd {
    Read,         // a NUL within the bound
    Null,         // the address is null
    Unreadable,   // a byte before the NUL could not be read
    Unterminated, // no NUL within the bound
};

struct TextRead {
    TextEnd end = TextEnd::Read;
    std::string text;           // the bytes before the NUL; Unterminated: the bound's bytes
    std::size_t at = 0;         // Unreadable: the first byte not read; Unterminated: the bound
    std::uintptr_t address = 0; // Unreadable: that byte's address

    explicit operator bool() const { return end == TextEnd::Read; }
    // A failed read as a fault's detail: "null", "at byte 3 (address 0x10)",
    // "within 256 bytes".
    std::string detail() const;
};

class MemoryReader {
  public:
    // Reads directly: the module's memory is trusted.
    MemoryReader() = default;
    // Reads every byte through `through`.
    explicit MemoryReader(ReadBytes through) : through_(std::move(through)) {}

    // Copies `size` bytes at `address` into `out`; false when any is unreadable
    // (a direct reader reads any non-null address).
    bool read(const void* address, void* out, std::size_t size) const;
    // The NUL-terminated text at `address`, read up to `bound` bytes (the NUL
    // included).
    TextRead text(const void* address, std::size_t bound) const;

  private:
    ReadBytes through_;
};

} // namespace modhost::contract
