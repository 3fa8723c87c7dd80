// Lines of a text mesh file over a chunked input, for the readers whose
// statements are single lines (ASCII STL, OFF): each line without its line
// end, numbered from 1, and its words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "io_detail.h"

namespace modhost::io_detail {

class TextLines {
  public:
    TextLines(Input& in, const char* p) : in_(in), p_(p) { in_.set_text(p_); }

    // The next line, valid until the next call; false at the end of the input
    // or when it could not be read (failed() tells).
    bool next(std::string_view* line)
    {
        for (;;) {
            const char* end = in_.end();
            const char* nl =
                static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end - p_)));
            if (nl) {
                take(nl, nl + 1, line);
                return true;
            }
            if (in_.more(&p_))
                continue;
            if (in_.failed() || p_ == in_.end())
                return false;
            take(in_.end(), in_.end(), line); // the last line, without a line end
            return true;
        }
    }
    // The number of the line next() gave last; after a failure, of the line
    // the bad byte is on.
    std::uint64_t line() const { return failed() ? line_ + 1 : line_; }
    bool failed() const { return in_.failed(); }
    const std::string& error() const { return in_.error(); }

  private:
    void take(const char* last, const char* next, std::string_view* line)
    {
        const char* e = last;
        if (e > p_ && e[-1] == '\r')
            --e;
        *line = std::string_view(p_, static_cast<std::size_t>(e - p_));
        p_ = next;
        ++line_;
    }

    Input& in_;
    const char* p_;
    std::uint64_t line_ = 0;
};

// Splits off the first blank-separated word of *rest; empty when none is left.
inline std::string_view next_word(std::string_view* rest)
{
    std::size_t b = 0;
    while (b < rest->size() && is_blank((*rest)[b]))
        ++b;
    std::size_t e = b;
    while (e < rest->size() && !is_blank((*rest)[e]))
        ++e;
    std::string_view word = rest->substr(b, e - b);
    *rest = rest->substr(e);
    return word;
}

inline bool same_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

} // namespace modhost::io_detail
