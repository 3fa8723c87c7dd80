// How a text file wrote its numbers: per ASCII PLY property, per column
// of an OBJ statement kind (`v`'s x, `vt`'s second number) and per column of
// an OFF or ASCII STL file. Found while reading and used when writing by
// tools/modhost/io/number_form.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// How a text file wrote the numbers of one `float` or `double` property or
// OBJ column, so that writing it again gives the same text: C's "%.Nf", "%.Ne" and
// "%.Ng", or the shortest digits with ".0" on whole numbers (Python's repr).
// Shortest is std::to_chars's own form, for everything else. Word is the
// text of a value that is no finite number, as the file spelled it.
enum class NumberStyle : std::uint8_t { Shortest, Fixed, Scientific, General, Point, Word };
struct NumberForm {
    NumberStyle style = NumberStyle::Shortest;
    // Fixed and Scientific: the digits after the point; General: the
    // significant digits; Word: the index of the word (NumberText::words).
    std::uint8_t digits = 0;
    bool upper = false; // 'E' before the exponent
    // Point for a `float`: the shortest digits of the value as a double
    // (what Python prints of a float it was given), not as a float.
    bool wide = false;
    // What else printf's flags and other writers change: a '+' before a
    // number that is not negative ("+1.5"), no 0 before the point ("-.5"), a
    // point with no digits after it ("5.", "%#.0f"), and the exponent's
    // least digits (3 from Windows' C library: "1e-005") and its '+'.
    bool plus = false;
    bool bare = false;
    bool point = false;
    std::uint8_t exponent_digits = 2;
    bool exponent_plus = true;
    friend bool operator==(const NumberForm&, const NumberForm&) = default;
};

// The number text of one property of an ASCII file or one OBJ column: the form of its numbers,
// the words of its values that are no finite number, and, where its numbers
// mixed forms, the form of each.
struct NumberText {
    NumberForm form{};
    // Each spelling of a value that is no finite number ("nan", "NaN",
    // "-inf", "1e999"), and for each kind of such value (NaN, negative NaN,
    // infinity, negative infinity) 1 + the index of the word every value of
    // that kind had, or 0.
    std::vector<std::string> words;
    std::uint8_t word_of[4] = {};
    // Mixed forms: the property's k-th value in the order of the file (a
    // list's items one after another) is in forms[0] for k < first, else in
    // forms[of_value[k - first]]; for its element (its OBJ statement kind) as
    // read, of `rows` rows.
    // Empty when one form fits.
    std::vector<NumberForm> forms;
    std::vector<std::uint8_t> of_value;
    std::uint64_t first = 0, rows = 0;
    friend bool operator==(const NumberText&, const NumberText&) = default;
};

// The number text of one column of a format whose numbers have no type of
// their own in the file (OFF, ASCII STL): the points' "x", "y" and "z", or the
// name of the value map the column's numbers went into, per point or per
// polygon.
struct ColumnNumbers {
    std::string column;
    bool polygon = false; // a per-polygon map's column
    NumberText text;
    friend bool operator==(const ColumnNumbers&, const ColumnNumbers&) = default;
};

} // namespace modhost
