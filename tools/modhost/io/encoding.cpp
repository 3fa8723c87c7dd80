// Which text encoding a mesh file uses, from its first bytes: OBJ and PLY
// headers are ASCII (names may be UTF-8), and a file saved as UTF-16 or UTF-32
// would otherwise be refused for a garbled first statement.
#include <cstring>

#include "io_detail.h"

namespace modhost::io_detail {

namespace {

// The bytes looked at: enough characters to see the pattern of NULs that
// ASCII text takes in UTF-16 (every other byte) and UTF-32 (three of four).
constexpr std::size_t sample_size = 64;

const char* encoding_of(const unsigned char* b, std::size_t n)
{
    auto starts = [&](const char* bom, std::size_t size) {
        return n >= size && std::memcmp(b, bom, size) == 0;
    };
    if (starts("\x00\x00\xFE\xFF", 4) || starts("\xFF\xFE\x00\x00", 4))
        return "UTF-32";
    if (starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2))
        return "UTF-16";
    // No mark: count the NULs at each position in four. ASCII characters put
    // theirs in fixed places; a few other characters may break the pattern.
    std::size_t whole = n - n % 4;
    if (whole == 0 && n >= 2)
        whole = 2; // a two-byte file: one UTF-16 character
    if (whole == 0 || std::memchr(b, 0, whole) == nullptr)
        return nullptr;
    std::size_t nul[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < whole; ++i) {
        ++count[i % 4];
        nul[i % 4] += b[i] == 0;
    }
    auto mostly_nul = [&](int k) { return count[k] && nul[k] * 4 >= count[k] * 3; };
    auto rarely_nul = [&](int k) { return !count[k] || nul[k] * 4 <= count[k]; };
    if ((rarely_nul(0) && mostly_nul(1) && mostly_nul(2) && mostly_nul(3)) ||
        (mostly_nul(0) && mostly_nul(1) && mostly_nul(2) && rarely_nul(3)))
        return "UTF-32";
    if ((rarely_nul(0) && mostly_nul(1) && rarely_nul(2) && (!count[3] || mostly_nul(3))) ||
        (mostly_nul(0) && rarely_nul(1) && (!count[2] || mostly_nul(2)) && rarely_nul(3)))
        return "UTF-16";
    return nullptr; // NULs, but in no text's pattern: the readers say "binary data"
}

} // namespace

bool check_encoding(Input& in, const char** p, const std::string& name, std::string* error)
{
    in.fill(p, sample_size);
    auto size = static_cast<std::size_t>(in.end() - *p);
    if (size > sample_size)
        size = sample_size;
    if (const char* encoding = encoding_of(reinterpret_cast<const unsigned char*>(*p), size)) {
        *error = name + ": this file is " + encoding + " text; save it as UTF-8 or ASCII";
        return false;
    }
    // Some editors start a text file with a UTF-8 byte order mark.
    if (size >= 3 && std::memcmp(*p, "\xEF\xBB\xBF", 3) == 0)
        *p += 3;
    return true;
}

} // namespace modhost::io_detail
