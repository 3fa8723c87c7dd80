/*
 * Copies raw bytes and bounded texts out of a module's memory, directly or, when through_ is set,
 * by way of that function. A text's outcome travels in a TextRead, whose detail() words a failure
 * for a fault. The bound counts the NUL, so with a bound of 256 the longest text that reads whole
 * has 255 bytes.
 */
#include "memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace modhost::contract {

std::string TextRead::detail() const
{
    switch (end) {
    case TextEnd::Read: return {};
    case TextEnd::Null: return "null";
    case TextEnd::Unterminated: return "within " + std::to_string(at) + " bytes";
    case TextEnd::Unreadable: break;
    }
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "at byte %zu (address 0x%" PRIxPTR ")", at, address);
    return buffer;
}

bool MemoryReader::read(const void* address, void* out, std::size_t size) const
{
    // Tested before null, so an empty array at a null address counts as read.
    if (size == 0)
        return true;
    if (address == nullptr)
        return false;
    if (through_)
        return through_(address, out, size);
    std::memcpy(out, address, size);
    return true;
}

TextRead MemoryReader::text(const void* address, std::size_t bound) const
{
    TextRead r;
    if (address == nullptr) {
        r.end = TextEnd::Null;
        return r;
    }
    const char* start = static_cast<const char*>(address);
    if (!through_) {
        std::size_t n = strnlen(start, bound);
        // strnlen stops at the bound, so equality means no NUL was found in those bytes.
        if (n == bound) {
            r.end = TextEnd::Unterminated;
            r.at = bound;
            r.text.assign(start, bound);
            return r;
        }
        r.text.assign(start, n);
        return r;
    }
    // In pieces that stay within a page, so that a text ending just before
    // unmapped memory reads whole, and a piece that fails fails at its first
    // byte.
    constexpr std::uintptr_t page = 4096;
    while (r.text.size() < bound) {
        const char* at = start + r.text.size();
        // For an address ending in 0xFF0 the first piece is 4096 - 4080 = 16 bytes; later pieces
        // start on a page boundary.
        std::size_t piece = page - reinterpret_cast<std::uintptr_t>(at) % page;
        if (piece > bound - r.text.size())
            piece = bound - r.text.size();
        char buffer[page];
        if (!through_(at, buffer, piece)) {
            r.end = TextEnd::Unreadable;
            r.at = r.text.size();
            r.address = reinterpret_cast<std::uintptr_t>(at);
            // The partial text is dropped; only its length survives, in r.at.
            r.text.clear();
            return r;
        }
        if (const void* nul = std::memchr(buffer, '\0', piece)) {
            r.text.append(buffer, static_cast<std::size_t>(static_cast<const char*>(nul) - buffer));
            return r;
        }
        r.text.append(buffer, piece);
    }
    r.end = TextEnd::Unterminated;
    r.at = bound;
    return r;
}

} // namespace modhost::contract
