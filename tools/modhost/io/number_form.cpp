// The number forms of ASCII PLY properties: what the tokens' shapes allow, and
// writing a value in a form only where it reads back unchanged.
#include "number_form.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "io_detail.h"

namespace modhost::io_detail {

namespace {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// What a token looks like, in the terms printf's forms differ in.
struct Shape {
    bool plus = false;        // a leading '+' (no printf form writes one)
    bool point = false;       // a decimal point
    bool exponent = false;    // an exponent
    bool upper = false;       // 'E'
    bool exponent_ok = false; // a sign and two digits, more only when needed
    bool zero = false;        // every digit is 0
    bool lead_ok = false;     // digits before the point, no leading 0 unless alone
    bool lead_zero = false;   // the first digit is 0
    bool trailing_zero = false;
    bool fraction_is_zero = false; // the digits after the point are one "0"
    int whole = 0;                 // digits before the point
    int fraction = 0;              // digits after it
    int significant = 0;           // from the first digit that is not 0
    int exponent10 = 0;            // the power of ten of the first significant digit
};

// False when the token is no plain decimal number (nan, inf, ".5", "5.").
bool shape_of(std::string_view token, Shape* s)
{
    const char* p = token.data();
    const char* const e = p + token.size();
    if (p < e && (*p == '-' || *p == '+')) {
        s->plus = *p == '+';
        ++p;
    }
    const char* const whole = p;
    while (p < e && is_digit(*p))
        ++p;
    const char* const whole_end = p;
    const char* fraction = p;
    if (p < e && *p == '.') {
        s->point = true;
        fraction = ++p;
        while (p < e && is_digit(*p))
            ++p;
    }
    const char* const fraction_end = p;
    s->whole = static_cast<int>(whole_end - whole);
    s->fraction = static_cast<int>(fraction_end - fraction);
    if (s->whole == 0 || (s->point && s->fraction == 0))
        return false;
    int power = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        s->exponent = true;
        s->upper = *p == 'E';
        ++p;
        const bool sign = p < e && (*p == '-' || *p == '+');
        const bool negative = sign && *p == '-';
        p += sign;
        const char* const digits = p;
        while (p < e && is_digit(*p) && power < 100000)
            power = power * 10 + (*p++ - '0');
        const auto n = p - digits;
        if (n == 0)
            return false;
        s->exponent_ok = sign && (n == 2 || (n > 2 && *digits != '0'));
        if (negative)
            power = -power;
    }
    if (p != e)
        return false;
    s->lead_zero = *whole == '0';
    s->lead_ok = s->whole == 1 || !s->lead_zero;
    const char* last = s->fraction ? fraction_end - 1 : whole_end - 1;
    s->trailing_zero = *last == '0';
    s->fraction_is_zero = s->fraction == 1 && *fraction == '0';
    // The first significant digit: in the whole part, or after the point.
    const char* q = whole;
    while (q < whole_end && *q == '0')
        ++q;
    if (q < whole_end) {
        s->exponent10 = static_cast<int>(whole_end - q) - 1 + power;
        s->significant = static_cast<int>(whole_end - q) + s->fraction;
        return true;
    }
    q = fraction;
    while (q < fraction_end && *q == '0')
        ++q;
    if (q == fraction_end) {
        s->zero = true;
        return true;
    }
    s->exponent10 = -static_cast<int>(q - fraction) - 1 + power;
    s->significant = static_cast<int>(fraction_end - q);
    return true;
}

// The same for a token of a number the reader took (so it is digits, a point
// and an exponent in their order, or a word such as "inf") of at most 24
// bytes, with 24 bytes loadable: the point and the exponent are found in
// whole words, not byte by byte.
constexpr std::uint64_t ones = 0x0101010101010101u;

// One bit per byte of w equal to the byte c, in the byte's order.
inline unsigned bytes_equal(std::uint64_t w, char c)
{
    const std::uint64_t x = w ^ (ones * static_cast<unsigned char>(c));
    const std::uint64_t nonzero = ((x & (ones * 0x7f)) + ones * 0x7f) | x;
    const std::uint64_t high = ~nonzero & (ones * 0x80);
    return static_cast<unsigned>(((high >> 7) * 0x0102040810204080u) >> 56);
}

bool short_shape_of(std::string_view token, Shape* s)
{
    const char* const t = token.data();
    const int n = static_cast<int>(token.size());
    std::uint64_t w[3];
    std::memcpy(w, t, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint64_t& x : w)
            x = __builtin_bswap64(x);
    unsigned dots = 0, es = 0;
    for (int k = 0; k < 3; ++k) {
        dots |= bytes_equal(w[k], '.') << (8 * k);
        es |= bytes_equal(w[k] | ones * 0x20, 'e') << (8 * k);
    }
    const unsigned within = (1u << n) - 1;
    dots &= within;
    es &= within;
    const int sign = t[0] == '-' || t[0] == '+';
    s->plus = t[0] == '+';
    const int dot = dots ? std::countr_zero(dots) : -1;
    const int e = es ? std::countr_zero(es) : n;
    s->point = dot >= 0;
    s->whole = (dot >= 0 ? dot : e) - sign;
    s->fraction = dot >= 0 ? e - dot - 1 : 0;
    if (s->whole <= 0 || (s->point && s->fraction == 0) || !is_digit(t[sign]))
        return false; // ".5", "5.", "inf", "nan"
    int power = 0;
    if (e < n) {
        s->exponent = true;
        s->upper = t[e] == 'E';
        const bool has_sign = t[e + 1] == '-' || t[e + 1] == '+';
        const int first = e + 1 + has_sign, digits = n - first;
        if (digits <= 0 || digits > 5)
            return false;
        for (int i = first; i < n; ++i)
            power = power * 10 + (t[i] - '0');
        s->exponent_ok = has_sign && (digits == 2 || (digits > 2 && t[first] != '0'));
        if (t[e + 1] == '-')
            power = -power;
    }
    s->lead_zero = t[sign] == '0';
    s->lead_ok = s->whole == 1 || !s->lead_zero;
    s->trailing_zero = t[e - 1] == '0';
    s->fraction_is_zero = s->fraction == 1 && t[dot + 1] == '0';
    if (!s->lead_zero) {
        s->exponent10 = s->whole - 1 + power;
        s->significant = s->whole + s->fraction;
        return true;
    }
    if (s->whole > 1)
        return true; // "007": no form writes it
    int q = dot >= 0 ? dot + 1 : e;
    while (q < e && t[q] == '0')
        ++q;
    if (q == e) {
        s->zero = true;
        return true;
    }
    s->exponent10 = dot - q + power;
    s->significant = e - q;
    return true;
}

// A float's shortest digits are read through a double, which rounds them to
// the float beside it for two of the 2^32 floats, ±7.038531e-26 (every float
// was tried, in the shortest text and in the plain digits from 1e-4 to below
// 1e16; both texts are fixed by the standard, as is the double they read as,
// so the pair is too). Those two are written with the digits of their double.
bool float_digits_come_back(float f)
{
    return (std::bit_cast<std::uint32_t>(f) & 0x7fffffffu) != 0x15ae43fdu;
}

// The shortest text of the stored value.
std::size_t shortest(char* out, ValueType type, double v)
{
    if (type != ValueType::Float32)
        return static_cast<std::size_t>(std::to_chars(out, out + number_text_capacity, v).ptr -
                                        out);
    const auto f = static_cast<float>(v);
    const auto r = float_digits_come_back(f)
                       ? std::to_chars(out, out + number_text_capacity, f)
                       : std::to_chars(out, out + number_text_capacity, static_cast<double>(f));
    return static_cast<std::size_t>(r.ptr - out);
}

// The value text gives as the readers store a value of `type`.
bool reads_back(const char* text, std::size_t n, ValueType type, double v)
{
    double back;
    if (!parse_double(text, text + n, &back))
        return false;
    if (type == ValueType::Float32)
        return std::bit_cast<std::uint32_t>(static_cast<float>(back)) ==
               std::bit_cast<std::uint32_t>(static_cast<float>(v));
    return std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(v);
}

// Python's repr: the shortest digits, plain from 1e-4 up to below 1e16 with
// ".0" on a whole number, else with an exponent.
std::size_t point_form(char* out, double v, bool as_float)
{
    const double a = std::fabs(v);
    const bool plain = a == 0 || (a >= 1e-4 && a < 1e16);
    // std::to_chars's own choice is the shorter notation, mostly the same.
    auto r = as_float ? std::to_chars(out, out + number_text_capacity, static_cast<float>(v))
                      : std::to_chars(out, out + number_text_capacity, v);
    auto n = static_cast<std::size_t>(r.ptr - out);
    // Its exponent has two or three digits and a sign.
    const bool exponent = n >= 4 && (out[n - 4] == 'e' || (n >= 5 && out[n - 5] == 'e'));
    bool point = plain && !exponent && std::memchr(out, '.', n) != nullptr;
    if (exponent == plain) {
        const auto f = plain ? std::chars_format::fixed : std::chars_format::scientific;
        r = as_float ? std::to_chars(out, out + number_text_capacity, static_cast<float>(v), f)
                     : std::to_chars(out, out + number_text_capacity, v, f);
        n = static_cast<std::size_t>(r.ptr - out);
        point = std::memchr(out, '.', n) != nullptr;
    }
    if (plain && !point) {
        out[n++] = '.';
        out[n++] = '0';
    }
    return n;
}

} // namespace

// d[.ddd]e+dd, the first digit not 0.
std::uint32_t NumberFormDetector::exponent_key(const char* t, int n, int lead)
{
    auto digit = [&](int i) { return static_cast<unsigned char>(t[i] - '0') < 10; };
    if ((t[n - 3] != '+' && t[n - 3] != '-') || !digit(n - 2) || !digit(n - 1) || lead >= n - 4 ||
        !digit(lead) || t[lead] == '0')
        return 0;
    int fraction = 0;
    if (t[lead + 1] == '.') {
        fraction = n - 5 - (lead + 1);
        if (fraction < 1)
            return 0;
    } else if (n - 4 != lead + 1) {
        return 0;
    }
    const auto power = static_cast<std::uint32_t>((t[n - 2] - '0') * 10 + (t[n - 1] - '0'));
    return 0xc0000000u | std::uint32_t(lead) << 28 | static_cast<std::uint32_t>(fraction) << 16 |
           std::uint32_t{t[n - 3] == '-'} << 15 | power << 8 | std::uint32_t{t[n - 4] == 'E'} << 7 |
           std::uint32_t{t[n - 5] == '0'};
}

// 0.ddd from 1e-4 up to below 1, or zero: "0.0031", "-0.000".
std::uint32_t NumberFormDetector::small_key(const char* t, int n, int lead, double a)
{
    if (t[lead] != '0' || t[lead + 1] != '.')
        return 0;
    std::uint32_t zeros = 31; // after the point, before the first digit not 0
    if (a != 0) {
        if (a < 1e-4 || a >= 1)
            return 0;
        zeros = a >= 0.1 ? 0 : a >= 0.01 ? 1 : a >= 0.001 ? 2 : 3;
        const int first = lead + 2 + static_cast<int>(zeros);
        if (first >= n || static_cast<unsigned char>(t[first] - '1') > 8 ||
            (zeros > 0 && t[first - 1] != '0'))
            return 0;
    }
    return 0xa0000000u | std::uint32_t(lead) << 28 | std::uint32_t(n) << 13 | zeros << 8 |
           std::uint32_t{t[n - 1] == '0'};
}

void NumberFormDetector::look_at(std::string_view token, double value, std::size_t readable)
{
    Shape s;
    if (!(token.size() <= 24 && readable >= 24 ? short_shape_of(token, &s) : shape_of(token, &s))) {
        alive_ = 0;
        return;
    }
    if (!seen_) {
        seen_ = true;
        fixed_digits_ = static_cast<std::uint8_t>(std::min(s.fraction, 255));
        scientific_digits_ = fixed_digits_;
    }
    if (s.exponent && !exponent_seen_) {
        exponent_seen_ = true;
        upper_ = s.upper;
    }
    const bool upper_ok = !s.exponent || s.upper == upper_;
    std::uint8_t ok = 0;
    if (!s.plus && s.lead_ok && upper_ok) {
        if (!s.exponent && s.fraction == fixed_digits_ && s.fraction <= 99)
            ok |= fixed;
        // A one-digit whole part, 0 only for zero.
        const bool one_digit = s.whole == 1 && (s.zero || !s.lead_zero);
        if (s.exponent && s.exponent_ok && one_digit && s.fraction == scientific_digits_ &&
            s.fraction <= 99)
            ok |= scientific;
        const int x = s.exponent10;
        if (!(s.point && s.trailing_zero)) {
            // %g: a plain number from 1e-4 up to below 10^P, else an exponent.
            if (!s.exponent) {
                if (s.zero || x >= -4) {
                    general_low_ = std::max({general_low_, s.significant, x + 1});
                    ok |= general;
                }
            } else if (s.exponent_ok && one_digit && !s.zero && (x < -4 || x >= 0)) {
                general_low_ = std::max(general_low_, s.significant);
                if (x >= 0)
                    general_high_ = std::min(general_high_, x);
                ok |= general;
            }
            if (general_low_ > general_high_ || general_low_ > 99)
                ok &= ~general;
        }
        // The shortest digits with ".0": plain from 1e-4 up to below 1e16.
        if (!s.upper && (!s.trailing_zero || (s.fraction_is_zero && !s.exponent))) {
            if (!s.exponent ? s.point && (s.zero || (x >= -4 && x < 16))
                            : s.exponent_ok && one_digit && !s.zero && (x < -4 || x >= 16))
                ok |= point;
        }
    }
    alive_ &= ok;
    most_digits_ = std::max(most_digits_, s.significant);
    // Kept to choose between the forms left: a few of each count of digits.
    const auto digits = static_cast<std::size_t>(std::min(s.significant, 19));
    if (alive_ != 0 && kept_[digits] < 4 && token.size() <= sizeof(Witness::text)) {
        ++kept_[digits];
        Witness w{value, static_cast<std::uint8_t>(token.size()), {}};
        std::memcpy(w.text, token.data(), token.size());
        witnesses_.push_back(w);
    }
}

NumberForm NumberFormDetector::form(ValueType type) const
{
    if (!seen_ || alive_ == 0 || (type != ValueType::Float32 && type != ValueType::Float64))
        return {};
    const bool as_float = type == ValueType::Float32;
    NumberForm candidates[5];
    int n = 0;
    if (alive_ & fixed)
        candidates[n++] = {NumberStyle::Fixed, fixed_digits_, false, false};
    if (alive_ & scientific)
        candidates[n++] = {NumberStyle::Scientific, scientific_digits_, upper_, false};
    // The shortest digits of a float have at most 9; more are its double's.
    if (alive_ & point)
        candidates[n++] = {NumberStyle::Point, 0, false, as_float && most_digits_ > 9};
    if (alive_ & general)
        candidates[n++] = {NumberStyle::General,
                           static_cast<std::uint8_t>(std::clamp(6, general_low_, general_high_)),
                           upper_, false};
    candidates[n++] = {}; // std::to_chars's shortest text, as modhost writes
    // The form that gives back most of the kept tokens, the first on a tie.
    // One that gives back fewer than all is still the file's form: its
    // values are written in it where they read back the same ("%.10f" of a
    // float gives back the float, not always its ten decimals).
    char text[number_text_capacity];
    int best = 0;
    std::size_t best_count = 0;
    for (int i = 0; i < n; ++i) {
        std::size_t count = 0;
        for (const Witness& w : witnesses_) {
            const std::size_t length = write_number(text, type, w.value, candidates[i]);
            count += length == w.length && std::memcmp(text, w.text, length) == 0;
        }
        if (i == 0 || count > best_count) {
            best = i;
            best_count = count;
        }
    }
    return candidates[best];
}

std::size_t write_number(char* out, ValueType type, double v, const NumberForm& form)
{
    if (form.style == NumberStyle::Shortest || !std::isfinite(v) ||
        (type != ValueType::Float32 && type != ValueType::Float64))
        return shortest(out, type, v);
    if (type == ValueType::Float32)
        v = static_cast<float>(v);
    std::size_t n = 0;
    switch (form.style) {
    case NumberStyle::Point:
        // The shortest digits of a double read back as it, and those of a
        // float but two.
        if (type == ValueType::Float32 && !form.wide &&
            !float_digits_come_back(static_cast<float>(v)))
            return shortest(out, type, v);
        return point_form(out, v, type == ValueType::Float32 && !form.wide);
    case NumberStyle::Fixed:
    case NumberStyle::Scientific:
    case NumberStyle::General: {
        const auto f = form.style == NumberStyle::Fixed        ? std::chars_format::fixed
                       : form.style == NumberStyle::Scientific ? std::chars_format::scientific
                                                               : std::chars_format::general;
        auto r = std::to_chars(out, out + number_text_capacity, v, f, form.digits);
        n = static_cast<std::size_t>(r.ptr - out);
        if (form.upper)
            if (char* x = static_cast<char*>(std::memchr(out, 'e', n)))
                *x = 'E';
        break;
    }
    case NumberStyle::Shortest: break;
    }
    return reads_back(out, n, type, v) ? n : shortest(out, type, v);
}

} // namespace modhost::io_detail
