// The fuzz input as a stream of answers and choices. Each read takes the next
// bytes; once the input is used up every read gives zero, so the all-zero
// answers are the ordinary ones (a service present, a command that succeeds).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }

    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return (u8() & 1) != 0; }
    // A choice among n (n > 0).
    unsigned pick(unsigned n) { return u8() % n; }

    template <typename T> T raw()
    {
        // Past the end the missing bytes read as zero.
        unsigned char bytes[sizeof(T)] = {};
        std::size_t n = at_ < size_ ? std::min(sizeof bytes, size_ - at_) : 0;
        if (n)
            std::memcpy(bytes, data_ + at_, n);
        at_ += n;
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    std::int32_t i32() { return raw<std::int32_t>(); }
    std::uint32_t u32() { return raw<std::uint32_t>(); }
    std::intptr_t word() { return raw<std::intptr_t>(); }
    double real() { return raw<double>(); }

    // Up to `max` bytes of any value, NUL bytes included.
    std::string bytes(std::size_t max)
    {
        std::size_t n = u8() % (max + 1);
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(static_cast<char>(u8()));
        return out;
    }
    // A text without NUL bytes, up to `max` characters.
    std::string text(std::size_t max)
    {
        std::string out = bytes(max);
        for (char& c : out)
            if (c == '\0')
                c = ' ';
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzz
