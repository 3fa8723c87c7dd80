// The text form of the numbers of one `float` or `double` property of an
// ASCII PLY file, or of one column of an OBJ statement kind: found while the file is read, from the
// shape of each token alone (no number is formatted per token), and used when the property is
// written as ASCII again, so that a file read and written back keeps its
// number text. A value never changes for it: a form is used for a value only
// when its text reads back as the same stored value.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/attributes.h"
#include "io_detail.h"

namespace modhost::io_detail {

// The widest text write_number gives ("%+#.99f" of the largest double, and
// the longest word kept).
constexpr std::size_t number_text_capacity = 416;

// Which forms every token of a property fits. Each token is looked at once,
// by its characters; a few tokens are kept to choose between forms the
// shapes cannot tell apart ("%.17g" and the shortest digits both give
// "0.5"), and those are the only ones formatted, at the end. From the first
// token that fits none of the forms the others fitted, the property is
// mixed: each token from there on is given the form of its own shape, kept
// as one byte per value, so that only a mixed property pays for it.
class NumberFormDetector {
  public:
    // A token the reader took as a number; `readable` bytes from its start
    // may be loaded (the token and what follows it in memory). Inlined into
    // the reader's loop, as the rest of what a number costs there.
    [[gnu::always_inline]] void add(std::string_view token, double value, std::size_t readable)
    {
        ++count_;
        // A shape seen before changes nothing: most tokens end here.
        if (!mixed_)
            if (const std::uint32_t key = shape_key(token, value); key != 0)
                for (std::uint32_t i = slot_of(key); seen_keys_[i] != 0; i = (i + 1) & 255)
                    if (seen_keys_[i] == key)
                        return;
        add_new(token, value, readable);
    }
    // The number text of the tokens, for values stored as `type`, in an
    // element of `rows` rows: the form that gives back every token kept (the
    // shortest text when they fit no single form), the words, and where the
    // property was mixed, each value's form.
    NumberText text(ValueType type, std::uint64_t rows);
    // How many tokens it saw.
    std::uint64_t count() const { return count_; }

  private:
    static bool finite(double v)
    {
        return (std::bit_cast<std::uint64_t>(v) & 0x7ff0000000000000u) != 0x7ff0000000000000u;
    }
    static std::uint32_t slot_of(std::uint32_t key) { return (key * 0x9e3779b1u) >> 24; }
    // The shapes are kept (never dropped, so two shapes cannot take turns in
    // a place), up to three quarters of the table.
    void keep_key(std::uint32_t key, std::uint32_t slot, std::uint8_t index)
    {
        if (kept_keys_ >= 192)
            return;
        seen_keys_[slot] = key;
        key_form_[slot] = index;
        ++kept_keys_;
    }

    // Packs what the forms look at of a token in the common shapes, told
    // from a few of its bytes and its value: a plain number from 1 up to
    // below 1e16 ("-12.250", "7"), one below 1 ("0.0031", "0.0"), or one with
    // a two- or three-digit exponent ("1.5e+07", "1.5e-007"). 0 for any other
    // (looked at in full).
    [[gnu::always_inline]] static std::uint32_t shape_key(std::string_view token, double value)
    {
        const char* const t = token.data();
        const auto n = static_cast<int>(token.size());
        if (static_cast<unsigned>(n - 5) > 55)
            return 0;
        const int lead = t[0] == '-';
        // An 'e' or 'E' among the bytes n-5 to n-2, one bit per byte.
        std::uint32_t tail;
        std::memcpy(&tail, t + n - 5, 4);
        if constexpr (std::endian::native == std::endian::big)
            tail = __builtin_bswap32(tail);
        const std::uint32_t x = (tail | 0x20202020u) ^ 0x65656565u;
        const std::uint32_t e = ~(((x & 0x7f7f7f7fu) + 0x7f7f7f7fu) | x) & 0x80808080u;
        if (e != 0)
            return e == 0x8000u ? exponent_key(t, n, lead, 2)
                   : e == 0x80u ? exponent_key(t, n, lead, 3)
                                : 0;
        const double a = value < 0 ? -value : value;
        if (!(a >= 1 && a < 1e16))
            return small_key(t, n, lead, a);
        // The digits before the point from the power of two, and one comparison.
        const int two = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
        const int ten = (two * 1233) >> 12;
        const int end = lead + ten + 1 + (a >= powers[ten + 1]); // of the whole part
        if (end > n || static_cast<unsigned char>(t[lead] - '1') > 8 ||
            (end < n && t[end] != '.') || end == n - 1)
            return 0;
        return 0x80000000u | std::uint32_t(lead) << 28 | std::uint32_t(end) << 21 |
               std::uint32_t(n) << 13 | std::uint32_t{t[n - 1] == '0'};
    }
    static std::uint32_t exponent_key(const char* t, int n, int lead, int digits);
    static std::uint32_t small_key(const char* t, int n, int lead, double a);
    static constexpr double powers[18] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                          1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

    // A token of a shape not seen before, a word, or any token of a mixed
    // property.
    [[gnu::noinline]] void add_new(std::string_view token, double value, std::size_t readable);
    void look_at(std::string_view token, double value, std::size_t readable);
    void add_word(std::string_view token, double value);
    void add_mixed(std::string_view token, double value, std::size_t readable);
    void become_mixed();
    static NumberForm token_form(std::string_view token, double value, std::size_t readable,
                                 bool* shared_by_shape);
    // The index of a form among the mixed ones, added when new.
    std::uint8_t index_of(const NumberForm& form);
    // The index of a word among the words; 255 when there is no room.
    std::uint8_t word_index(std::string_view token);
    // The form the tokens before the mixed ones share, for `type`.
    NumberForm shared_form(ValueType type) const;

    enum : std::uint8_t { fixed = 1, scientific = 2, general = 4, point = 8, all = 15 };
    struct Witness {
        double value;
        std::uint8_t length;
        char text[39];
    };
    // What the tokens so far allow; a token that fits no form left changes
    // none of it.
    struct State {
        std::uint8_t alive = all;
        bool seen = false;
        bool exponent_seen = false;
        bool upper = false;
        std::uint8_t fixed_digits = 0, scientific_digits = 0;
        // The exponent's least digits: 2 (C) or 3 (Windows' C library).
        std::uint8_t exponent_low = 2, exponent_high = 3;
        // %g's precision P: at least general_low (the significant digits
        // seen, and one more than a plain number's exponent), at most
        // general_high (the exponent of a number written with one).
        int general_low = 1, general_high = 99;
        int most_digits = 0;
    };

    State state_;
    bool mixed_ = false;
    std::uint64_t count_ = 0;           // tokens seen
    std::uint8_t kept_[20] = {};        // witnesses per count of significant digits
    std::uint32_t seen_keys_[256] = {}; // open addressing, 0 for none
    std::uint8_t key_form_[256] = {};   // mixed: the form of each shape kept
    int kept_keys_ = 0;
    std::vector<Witness> witnesses_;
    std::vector<std::string> words_;
    std::uint8_t word_of_[4] = {};
    // Mixed: forms_[0] stands for the shared form of the tokens before
    // first_; the others are the shapes' own forms, used uses_ times.
    std::uint64_t first_ = 0;
    std::vector<NumberForm> forms_;
    std::vector<std::uint64_t> uses_;
    std::vector<std::uint8_t> of_value_;
};

// Writes v, a value of `type` (Float32 or Float64), in `form` to out (at
// least number_text_capacity bytes); returns the length. A value that is no
// finite number is written as the word `text` has for its kind, if any.
// Where the form would not give back the stored value, writes the shortest
// text of the type that does (std::to_chars).
std::size_t write_number(char* out, ValueType type, double v, const NumberForm& form,
                         const NumberText* text = nullptr);

// Writes v, a value stored as `type`, in the shortest text that reads back
// as it in that type (out has at least number_text_capacity bytes); returns
// the length. An integer type gives the integer's digits, Float32 the
// float's own digits, Float64 (and a Float32 v that is no float32 value) the
// double's. Every text writer's numbers without a kept form come from here.
std::size_t write_shortest(char* out, ValueType type, double v);
inline void put_shortest(Sink& sink, ValueType type, double v)
{
    char out[number_text_capacity];
    sink.put(std::string_view(out, write_shortest(out, type, v)));
}

// The type a mesh's point coordinates were stored in by their file (x, y,
// z): a PLY property's own, binary STL's float32, else double. The points are held
// as doubles; this decides their digits in formats without a type.
std::array<ValueType, 3> point_types(const Attributes& attrs);

// The form of a property's k-th value in the order of its file, where its
// numbers mixed forms (t.forms not empty) and its values are still those
// that were read.
inline const NumberForm& value_form(const NumberText& t, std::uint64_t k)
{
    if (k < t.first)
        return t.forms[0];
    return k - t.first < t.of_value.size() ? t.forms[t.of_value[k - t.first]] : t.form;
}

// The numbers of one column (`v`'s x in OBJ, an OFF point's nx), written
// in the form its file had; each value in its own where the column mixed
// forms and its rows are those that were read. Without a file's form, the
// shortest text of the value's stored type.
class NumberColumn {
  public:
    NumberColumn() = default;
    NumberColumn(const NumberText* text, std::uint64_t rows)
        : text_(text), per_value_(text && !text->forms.empty() && text->rows == rows)
    {
    }
    void put(Sink& sink, ValueType type, double v)
    {
        if (!text_) {
            put_shortest(sink, type, v);
            return;
        }
        const NumberForm& form = per_value_ ? value_form(*text_, written_++) : text_->form;
        char out[number_text_capacity];
        sink.put(std::string_view(out, write_number(out, type, v, form, text_)));
    }

  private:
    const NumberText* text_ = nullptr;
    bool per_value_ = false;
    std::uint64_t written_ = 0;
};

// The names of the points' columns in ColumnNumbers.
inline constexpr std::string_view point_columns[3] = {"x", "y", "z"};

// The number text an OFF or ASCII STL file gave a column, or null.
inline const NumberText* column_text(const Attributes& attrs, std::string_view column, bool polygon)
{
    for (const ColumnNumbers& c : attrs.column_numbers)
        if (c.column == column && c.polygon == polygon)
            return &c.text;
    return nullptr;
}

} // namespace modhost::io_detail
