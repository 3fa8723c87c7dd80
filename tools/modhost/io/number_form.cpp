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
    bool plus = false;          // a leading '+' (printf's '+' flag)
    bool point = false;         // a decimal point
    bool bare = false;          // no digit before the point (".5")
    bool exponent = false;      // an exponent
    bool upper = false;         // 'E'
    bool exponent_sign = false; // a sign after the 'e'
    bool exponent_zero = false; // the exponent's first digit is 0
    int exponent_digits = 0;
    int power = 0;                 // the exponent's value
    bool zero = false;             // every digit is 0
    bool lead_ok = false;          // no leading 0 before the point unless alone
    bool lead_zero = false;        // the first digit is 0
    bool trailing_zero = false;    // the last digit (before the exponent) is 0
    bool fraction_is_zero = false; // the digits after the point are one "0"
    int whole = 0;                 // digits before the point
    int fraction = 0;              // digits after it
    int significant = 0;           // from the first digit that is not 0
    int exponent10 = 0;            // the power of ten of the first significant digit

    bool point_alone() const { return point && fraction == 0; } // "5."
};

// The digits of |power| with no leading zeros.
int natural_digits(int power)
{
    int a = power < 0 ? -power : power, n = 1;
    while (a >= 10) {
        a /= 10;
        ++n;
    }
    return n;
}

// False when the token is no plain decimal number (nan, inf, "e5").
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
    if (s->whole == 0 && s->fraction == 0)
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
        if (n == 0 || n > 5)
            return false; // as short_shape_of: no writer gives more digits
        s->exponent_sign = sign;
        s->exponent_digits = static_cast<int>(n);
        s->exponent_zero = *digits == '0';
        if (negative)
            power = -power;
    }
    if (p != e)
        return false;
    s->power = power;
    s->bare = s->whole == 0;
    s->lead_zero = !s->bare && *whole == '0';
    s->lead_ok = s->whole <= 1 || !s->lead_zero;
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

// The same for a token of a finite number the reader took (so it is digits,
// a point and an exponent in their order) of at most 24 bytes, with 24 bytes
// loadable: the point and the exponent are found in whole words, not byte by
// byte.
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
    if (s->whole < 0 || s->fraction < 0 || (s->whole == 0 && s->fraction == 0) ||
        (s->whole > 0 && !is_digit(t[sign])))
        return false;
    int power = 0;
    if (e < n) {
        s->exponent = true;
        s->upper = t[e] == 'E';
        const bool has_sign = e + 1 < n && (t[e + 1] == '-' || t[e + 1] == '+');
        const int first = e + 1 + has_sign, digits = n - first;
        if (digits <= 0 || digits > 5)
            return false;
        for (int i = first; i < n; ++i)
            power = power * 10 + (t[i] - '0');
        s->exponent_sign = has_sign;
        s->exponent_digits = digits;
        s->exponent_zero = t[first] == '0';
        if (t[e + 1] == '-')
            power = -power;
    }
    s->power = power;
    s->bare = s->whole == 0;
    s->lead_zero = !s->bare && t[sign] == '0';
    s->lead_ok = s->whole <= 1 || !s->lead_zero;
    s->trailing_zero = t[s->fraction > 0 ? e - 1 : sign + s->whole - 1] == '0';
    s->fraction_is_zero = s->fraction == 1 && t[dot + 1] == '0';
    if (!s->bare && !s->lead_zero) {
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

bool shape_for(std::string_view token, std::size_t readable, Shape* s)
{
    return token.size() <= 24 && readable >= 24 ? short_shape_of(token, s) : shape_of(token, s);
}

// The form that writes this one token as it is, where one does: a plain
// number in "%.Nf", one with an exponent in "%.Ne", with the flags and the
// exponent it shows; the shortest text for any other ("007.5", "12.5e3").
NumberForm own_form(const Shape& s)
{
    NumberForm f;
    if (!s.lead_ok || s.fraction > 99)
        return f;
    f.plus = s.plus;
    f.digits = static_cast<std::uint8_t>(s.fraction);
    f.point = s.point_alone();
    if (!s.exponent) {
        f.style = NumberStyle::Fixed;
        f.bare = s.bare;
        return f;
    }
    if (s.whole != 1 || (s.lead_zero && !s.zero) || (s.power < 0 && !s.exponent_sign))
        return {};
    f.style = NumberStyle::Scientific;
    f.upper = s.upper;
    f.exponent_plus = s.power < 0 || s.exponent_sign;
    // Leading zeros in the exponent tell its width; without them any width
    // up to its digits writes it, and C's 2 is taken where it does.
    const int natural = natural_digits(s.power);
    f.exponent_digits = static_cast<std::uint8_t>(
        s.exponent_digits > natural ? s.exponent_digits : std::min(s.exponent_digits, 2));
    return f;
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
std::size_t shortest(char* out, ValueType type, double v) { return write_shortest(out, type, v); }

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

// Which of the values that are no finite number v is: NaN, negative NaN,
// infinity, negative infinity.
int kind_of(double v) { return std::isnan(v) ? int{std::signbit(v)} : v > 0 ? 2 : 3; }

// A word of `text` for v, where the word reads as a value of v's kind.
std::size_t write_word(char* out, ValueType type, double v, const NumberForm& form,
                       const NumberText* text)
{
    auto word = [&](std::size_t i) -> std::size_t {
        if (i >= text->words.size())
            return 0;
        const std::string& w = text->words[i];
        double back;
        if (w.size() > number_text_capacity || !parse_double(w.data(), w.data() + w.size(), &back))
            return 0;
        if (type == ValueType::Float32)
            back = static_cast<float>(back);
        if (std::isfinite(back) || kind_of(back) != kind_of(v))
            return 0;
        std::memcpy(out, w.data(), w.size());
        return w.size();
    };
    if (text) {
        if (form.style == NumberStyle::Word)
            if (const std::size_t n = word(form.digits))
                return n;
        if (const int k = kind_of(v); text->word_of[k] != 0)
            if (const std::size_t n = word(text->word_of[k] - 1u))
                return n;
    }
    return shortest(out, type, v);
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

bool has_flags(const NumberForm& f)
{
    return f.plus || f.bare || f.point || f.exponent_digits != 2 || !f.exponent_plus;
}

// printf's flags and another exponent on std::to_chars's text of n bytes
// ("1.5e+07", "0.5", "5"), in place: the exponent's width and '+', a point
// with no digits after it, no 0 before the point, and a '+'. Returns the new
// length.
std::size_t dress(char* out, std::size_t n, const NumberForm& form)
{
    // The exponent is the last few bytes: 'e', a sign and two or three digits.
    std::size_t x = n;
    if (form.style != NumberStyle::Fixed)
        for (std::size_t i = n; i-- > 0 && n - i <= 5;)
            if (out[i] == 'e' || out[i] == 'E') {
                x = i;
                break;
            }
    if (x < n && (form.exponent_digits != 2 || !form.exponent_plus)) {
        char exponent[16]; // 'e', a sign and at most 5 digits (shape_of)
        std::size_t m = 0;
        exponent[m++] = out[x];
        if (out[x + 1] == '-' || form.exponent_plus)
            exponent[m++] = out[x + 1];
        std::size_t d = x + 2;
        while (n - d > 1 && out[d] == '0')
            ++d;
        for (std::size_t k = n - d; k < form.exponent_digits; ++k)
            exponent[m++] = '0';
        while (d < n)
            exponent[m++] = out[d++];
        std::memcpy(out + x, exponent, m);
        n = x + m;
    }
    if (form.point && !std::memchr(out, '.', x)) {
        std::memmove(out + x + 1, out + x, n - x);
        out[x] = '.';
        ++n;
    }
    const std::size_t negative = out[0] == '-';
    if (form.bare && n >= negative + 2 && out[negative] == '0' && out[negative + 1] == '.') {
        std::memmove(out + negative, out + negative + 1, n - negative - 1);
        --n;
    }
    if (form.plus && !negative) {
        std::memmove(out + 1, out, n);
        out[0] = '+';
        ++n;
    }
    return n;
}

} // namespace

// d[.ddd]e+dd (or e+ddd), the first digit not 0.
std::uint32_t NumberFormDetector::exponent_key(const char* t, int n, int lead, int digits)
{
    auto digit = [&](int i) { return static_cast<unsigned char>(t[i] - '0') < 10; };
    const int e = n - 2 - digits; // the 'e'
    if (lead >= e || (t[e + 1] != '+' && t[e + 1] != '-') || !digit(lead) || t[lead] == '0')
        return 0;
    std::uint32_t power = 0;
    for (int i = e + 2; i < n; ++i) {
        if (!digit(i))
            return 0;
        power = power * 10 + static_cast<std::uint32_t>(t[i] - '0');
    }
    int fraction = 0;
    if (t[lead + 1] == '.') {
        fraction = e - (lead + 2);
        if (fraction < 1)
            return 0;
    } else if (e != lead + 1) {
        return 0;
    }
    const auto f = static_cast<std::uint32_t>(fraction);
    const std::uint32_t negative = t[e + 1] == '-', upper = t[e] == 'E', zero = t[e - 1] == '0';
    if (digits == 2)
        return 0xc0000000u | std::uint32_t(lead) << 28 | f << 16 | negative << 15 | power << 8 |
               upper << 7 | zero;
    return 0xe0000000u | std::uint32_t(lead) << 28 | f << 14 | negative << 13 | upper << 12 |
           power << 2 | zero;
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

void NumberFormDetector::add_new(std::string_view token, double value, std::size_t readable)
{
    if (mixed_) {
        add_mixed(token, value, readable);
        return;
    }
    if (!finite(value)) {
        add_word(token, value);
        return;
    }
    const std::uint32_t key = shape_key(token, value);
    look_at(token, value, readable);
    if (key != 0 && !mixed_) { // else the table was emptied for the mixed forms
        std::uint32_t i = slot_of(key);
        while (seen_keys_[i] != 0)
            i = (i + 1) & 255;
        keep_key(key, i, 0);
    }
}

void NumberFormDetector::look_at(std::string_view token, double value, std::size_t readable)
{
    Shape s;
    if (!shape_for(token, readable, &s)) {
        become_mixed();
        add_mixed(token, value, readable);
        return;
    }
    State n = state_;
    if (!n.seen) {
        n.seen = true;
        n.fixed_digits = static_cast<std::uint8_t>(std::min(s.fraction, 255));
        n.scientific_digits = n.fixed_digits;
    }
    if (s.exponent && !n.exponent_seen) {
        n.exponent_seen = true;
        n.upper = s.upper;
    }
    const bool upper_ok = !s.exponent || s.upper == n.upper;
    // C's exponent: a sign and at least 2 digits (3 in Windows' C library),
    // the same least number for every exponent of the property; Python's
    // repr has C's.
    bool exponent_ok = false, repr_exponent_ok = false;
    if (s.exponent && s.exponent_sign) {
        const auto d = static_cast<std::uint8_t>(std::min(s.exponent_digits, 9));
        if (s.exponent_digits > natural_digits(s.power)) {
            n.exponent_low = std::max(n.exponent_low, d);
            n.exponent_high = std::min(n.exponent_high, d);
        } else {
            n.exponent_high = std::min(n.exponent_high, d);
        }
        exponent_ok = n.exponent_low <= n.exponent_high;
        repr_exponent_ok = s.exponent_digits == 2 || (s.exponent_digits > 2 && !s.exponent_zero);
    }
    std::uint8_t ok = 0;
    if (!s.plus && !s.bare && !s.point_alone() && s.lead_ok && upper_ok) {
        if (!s.exponent && s.fraction == n.fixed_digits && s.fraction <= 99)
            ok |= fixed;
        // A one-digit whole part, 0 only for zero.
        const bool one_digit = s.whole == 1 && (s.zero || !s.lead_zero);
        if (s.exponent && exponent_ok && one_digit && s.fraction == n.scientific_digits &&
            s.fraction <= 99)
            ok |= scientific;
        const int x = s.exponent10;
        if (!(s.point && s.trailing_zero)) {
            // %g: a plain number from 1e-4 up to below 10^P, else an exponent.
            if (!s.exponent) {
                if (s.zero || x >= -4) {
                    n.general_low = std::max({n.general_low, s.significant, x + 1});
                    ok |= general;
                }
            } else if (exponent_ok && one_digit && !s.zero && (x < -4 || x >= 0)) {
                n.general_low = std::max(n.general_low, s.significant);
                if (x >= 0)
                    n.general_high = std::min(n.general_high, x);
                ok |= general;
            }
            if (n.general_low > n.general_high || n.general_low > 99)
                ok &= ~general;
        }
        // The shortest digits with ".0": plain from 1e-4 up to below 1e16.
        if (!s.upper && (!s.trailing_zero || (s.fraction_is_zero && !s.exponent))) {
            if (!s.exponent ? s.point && (s.zero || (x >= -4 && x < 16))
                            : repr_exponent_ok && one_digit && !s.zero && (x < -4 || x >= 16))
                ok |= point;
        }
    }
    n.alive &= ok;
    if (n.alive == 0) {
        // No form fits this token beside the ones before: the property is
        // mixed from here on, and what the ones before share stays.
        become_mixed();
        add_mixed(token, value, readable);
        return;
    }
    n.most_digits = std::max(n.most_digits, s.significant);
    state_ = n;
    // Kept to choose between the forms left: a few of each count of digits.
    const auto digits = static_cast<std::size_t>(std::min(s.significant, 19));
    if (kept_[digits] < 4 && token.size() <= sizeof(Witness::text)) {
        ++kept_[digits];
        Witness w{value, static_cast<std::uint8_t>(token.size()), {}};
        std::memcpy(w.text, token.data(), token.size());
        witnesses_.push_back(w);
    }
}

std::uint8_t NumberFormDetector::word_index(std::string_view token)
{
    // Longer than any spelling of nan or inf, an overflowing number ("1e999")
    // is still kept; one longer than this is not.
    if (token.size() > 64)
        return 255;
    for (std::size_t i = 0; i < words_.size(); ++i)
        if (words_[i] == token)
            return static_cast<std::uint8_t>(i);
    if (words_.size() >= 255)
        return 255;
    words_.emplace_back(token);
    return static_cast<std::uint8_t>(words_.size() - 1);
}

// A value that is no finite number: its word, the same for every value of its
// kind unless the property is mixed.
void NumberFormDetector::add_word(std::string_view token, double value)
{
    const int kind = kind_of(value);
    const std::uint8_t w = word_index(token);
    if (w != 255 && word_of_[kind] == 0)
        word_of_[kind] = static_cast<std::uint8_t>(w + 1);
    if (w == 255 || word_of_[kind] != w + 1) {
        become_mixed();
        add_mixed(token, value, 0);
    }
}

void NumberFormDetector::become_mixed()
{
    mixed_ = true;
    first_ = count_ - 1; // this token is the first mixed one
    forms_.assign(1, NumberForm{});
    uses_.assign(1, first_);
    // The table now gives each shape's form.
    std::memset(seen_keys_, 0, sizeof seen_keys_);
    kept_keys_ = 0;
}

std::uint8_t NumberFormDetector::index_of(const NumberForm& form)
{
    for (std::size_t i = 1; i < forms_.size(); ++i)
        if (forms_[i] == form)
            return static_cast<std::uint8_t>(i);
    // The last place is the shortest text's, for every form past the others.
    const NumberForm& f = forms_.size() < 254 ? form : NumberForm{};
    if (forms_.size() == 255)
        return 254;
    forms_.push_back(f);
    uses_.push_back(0);
    return static_cast<std::uint8_t>(forms_.size() - 1);
}

void NumberFormDetector::add_mixed(std::string_view token, double value, std::size_t readable)
{
    std::uint8_t index;
    if (!finite(value)) {
        const std::uint8_t w = word_index(token);
        index = index_of(w == 255 ? NumberForm{} : NumberForm{NumberStyle::Word, w});
    } else if (const std::uint32_t key = shape_key(token, value); key != 0) {
        std::uint32_t i = slot_of(key);
        for (; seen_keys_[i] != 0; i = (i + 1) & 255)
            if (seen_keys_[i] == key)
                break;
        if (seen_keys_[i] == key) {
            index = key_form_[i];
        } else {
            bool shared_by_shape = true;
            index = index_of(token_form(token, value, readable, &shared_by_shape));
            if (shared_by_shape)
                keep_key(key, i, index);
        }
    } else {
        bool shared_by_shape = true;
        index = index_of(token_form(token, value, readable, &shared_by_shape));
    }
    of_value_.push_back(index);
    ++uses_[index];
}

// The form that writes a mixed token as it is: its own, where that gives
// back its text. A token of 16 digits or more may have more than its double
// holds ("16666666660.300000" is written "16666666660.299999" in its "%.6f"):
// such a one is written in the shortest text, which the file read back keeps,
// and is looked at on its own (its shape does not tell).
NumberForm NumberFormDetector::token_form(std::string_view token, double value,
                                          std::size_t readable, bool* shared_by_shape)
{
    Shape s;
    if (!shape_for(token, readable, &s))
        return {};
    const NumberForm f = own_form(s);
    if (s.significant < 16 || f.style == NumberStyle::Shortest)
        return f;
    *shared_by_shape = false;
    char text[number_text_capacity];
    return token == std::string_view(text, write_number(text, ValueType::Float64, value, f))
               ? f
               : NumberForm{};
}

NumberForm NumberFormDetector::shared_form(ValueType type) const
{
    const State& s = state_;
    if (!s.seen || s.alive == 0 || (type != ValueType::Float32 && type != ValueType::Float64))
        return {};
    const bool as_float = type == ValueType::Float32;
    NumberForm candidates[5];
    int n = 0;
    NumberForm f;
    if (s.alive & fixed) {
        f = {NumberStyle::Fixed, s.fixed_digits};
        candidates[n++] = f;
    }
    if (s.alive & scientific) {
        f = {NumberStyle::Scientific, s.scientific_digits, s.upper};
        f.exponent_digits = s.exponent_low;
        candidates[n++] = f;
    }
    // The shortest digits of a float have at most 9; more are its double's.
    if (s.alive & point)
        candidates[n++] = {NumberStyle::Point, 0, false, as_float && s.most_digits > 9};
    if (s.alive & general) {
        f = {NumberStyle::General,
             static_cast<std::uint8_t>(std::clamp(6, s.general_low, s.general_high)), s.upper};
        f.exponent_digits = s.exponent_low;
        candidates[n++] = f;
    }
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

NumberText NumberFormDetector::text(ValueType type, std::uint64_t rows)
{
    NumberText t;
    t.words = words_;
    std::memcpy(t.word_of, word_of_, sizeof word_of_);
    t.form = shared_form(type);
    if (!mixed_)
        return t;
    forms_[0] = t.form;
    // Every value in one form after all (a form outside the ones watched for,
    // such as "+1.5" on every number): that form, and no form per value.
    const NumberForm* only = nullptr;
    bool one = true;
    for (std::size_t i = 0; i < forms_.size(); ++i)
        if (uses_[i] > 0) {
            one = one && (!only || *only == forms_[i]);
            only = &forms_[i];
        }
    if (one && only && only->style != NumberStyle::Word) {
        t.form = *only;
        return t;
    }
    // Where the values change, they are written in the form most had.
    std::size_t most = 0;
    for (std::size_t i = 0; i < forms_.size(); ++i)
        if (forms_[i].style != NumberStyle::Word && uses_[i] > uses_[most])
            most = i;
    t.form = forms_[most];
    t.forms = std::move(forms_);
    t.of_value = std::move(of_value_);
    t.first = first_;
    t.rows = rows;
    return t;
}

std::size_t write_number(char* out, ValueType type, double v, const NumberForm& form,
                         const NumberText* text)
{
    if (!std::isfinite(v))
        return write_word(out, type, v, form, text);
    if (form.style == NumberStyle::Shortest || form.style == NumberStyle::Word ||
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
        // Past 17 digits a double's %g text is its binary expansion, whose
        // length (and so the shape: an exponent or not) the token did not set.
        if (form.style == NumberStyle::General && form.digits > 17)
            return shortest(out, type, v);
        const auto f = form.style == NumberStyle::Fixed        ? std::chars_format::fixed
                       : form.style == NumberStyle::Scientific ? std::chars_format::scientific
                                                               : std::chars_format::general;
        auto r = std::to_chars(out, out + number_text_capacity, v, f, form.digits);
        n = static_cast<std::size_t>(r.ptr - out);
        if (form.upper)
            if (char* x = static_cast<char*>(std::memchr(out, 'e', n)))
                *x = 'E';
        if (has_flags(form))
            n = dress(out, n, form);
        break;
    }
    case NumberStyle::Shortest:
    case NumberStyle::Word: break;
    }
    return reads_back(out, n, type, v) ? n : shortest(out, type, v);
}

std::size_t write_shortest(char* out, ValueType type, double v)
{
    char* const end = out + number_text_capacity;
    if (is_integer_type(type) && std::isfinite(v))
        return static_cast<std::size_t>(std::to_chars(out, end, static_cast<std::int64_t>(v)).ptr -
                                        out);
    const auto f = static_cast<float>(v);
    // A float32 value takes its own digits (at most 9), unless the two the
    // readers would narrow to a neighbour; a value that is no float32 keeps
    // every bit of its double.
    if (type == ValueType::Float32 && float_digits_come_back(f) &&
        (static_cast<double>(f) == v || std::isnan(v)))
        return static_cast<std::size_t>(std::to_chars(out, end, f).ptr - out);
    return static_cast<std::size_t>(std::to_chars(out, end, v).ptr - out);
}

std::array<ValueType, 3> point_types(const Attributes& attrs)
{
    std::array<ValueType, 3> t{ValueType::Float64, ValueType::Float64, ValueType::Float64};
    if (attrs.source == SourceFormat::StlBinary)
        t.fill(ValueType::Float32);
    for (const PlyProperty& p : attrs.ply.vertex)
        if (p.name.size() == 1 && p.name[0] >= 'x' && p.name[0] <= 'z' && !p.list)
            t[static_cast<std::size_t>(p.name[0] - 'x')] = p.type;
    return t;
}

} // namespace modhost::io_detail
