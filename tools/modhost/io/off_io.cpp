/*
 * Reads and writes meshes as OFF text: a keyword, a line of counts, then one line for each point
 * and each face. Reading runs header, points, faces in that order, because the header settles how
 * wide a point's line is and a face's numbers are checked against the point count. The numbers
 * gather in flat arrays that become named maps at the end, and the header lines, comments and
 * number forms go into the mesh's attributes so that writing can use them again. Writing first
 * plans every layer, then merges the plans into one set of columns for the file, and only then
 * puts out all points and after them all faces.
 */
#include "off_io.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "attribute_forms.h"
#include "formats.h"
#include "number_form.h"
#include "text_lines.h"

namespace modhost::io_detail {

namespace {

// What a file's keyword says its points carry, in the order of a point's line:
// x y z [w] [nx ny nz] [colour] [s t].
struct Variant {
    // The defaults are plain `OFF`. `parse_keyword` may set flags for a word it ends up refusing,
    // so they count only once it has returned true.
    bool st = false, colour = false, normal = false, four = false;
};

// The variant a keyword names; false for a word that is no OFF keyword.
// Case matters: `NOFF` has normals, `nOFF` a dimension line.
bool parse_keyword(std::string_view w, Variant* v)
{
    if (!w.ends_with("OFF"))
        return false;
    w.remove_suffix(3);
    // Each prefix is taken at most once, and the order of the calls below is the grammar: `CNOFF`
    // leaves `CN`, which C and N use up, while `NCOFF` has a `C` left over and is refused.
    auto take = [&](std::string_view prefix) {
        if (!w.starts_with(prefix))
            return false;
        w.remove_prefix(prefix.size());
        return true;
    };
    v->st = take("ST");
    v->colour = take("C");
    v->normal = take("N");
    v->four = take("4");
    return w.empty();
}

// [ST][C][N][4]nOFF: points of any dimension, given on a line of its own.
bool is_n_dimensional(std::string_view w)
{
    Variant v;
    // The `n` is cut out and the rest checked as an ordinary keyword: `CnOFF` loses its last four
    // characters and becomes `C` + `OFF`.
    return w.ends_with("nOFF") && parse_keyword(std::string(w.substr(0, w.size() - 4)) + "OFF", &v);
}

// The line without its comment ('#' to the end) and its outer blanks.
std::string_view content(std::string_view line)
{
    // `0 0 1 # top` gives `0 0 1`. A line of only a comment gives an empty view, which
    // `Reader::next` skips. The result is a view into the caller's line, not a copy.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    while (!line.empty() && is_blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back()))
        line.remove_suffix(1);
    return line;
}

// Judges the spelling, not the value: an optional sign, then at least one digit and nothing else.
// `255` and `+7` pass, `1.0` and a lone `-` do not, so the colours `1 0 0` and `1.0 0 0` can be
// told apart.
bool integer_text(std::string_view w)
{
    if (!w.empty() && (w[0] == '-' || w[0] == '+'))
        w.remove_prefix(1);
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Colour numbers as read, with whether every one was an integer of 0-255:
// then they are integer colours, else float ones.
struct Colours {
    // Numbers per colour, and so the stride of `values`. The first point sets it for points; for
    // faces it stays 0 until `Reader::finish` copies `face_colour_` into it.
    std::uint32_t components = 0;
    std::vector<double> values;
    // Starts true and can only fall: a single `0.5` or `256` makes the whole set float colours,
    // those already added included.
    bool integers = true;
    NumberFormDetector forms[4]; // of each component, for float colours
    // `component` indexes `forms` unchecked and must be below 4. Zeros put straight into `values`
    // for faces without a colour do not pass through here, so they affect neither `integers` nor
    // the forms.
    void add(std::string_view text, double v, std::uint32_t component)
    {
        values.push_back(v);
        integers = integers && integer_text(text) && v >= 0 && v <= 255;
        forms[component].add(text, v, text.size());
    }
};

const char* const colour_names[4] = {"red", "green", "blue", "alpha"};

// Takes one column out of an array that holds its rows one after another. With the values 10 20 30
// 40 50 60, stride 3 and component 1, the map gets the rows 20 and 50. A stride of 0 gives no
// rows, which keeps it out of the division.
ValueMap map_of(const char* name, ValueType type, const std::vector<double>& values,
                std::size_t stride, std::size_t component)
{
    ValueMap m;
    m.name = name;
    m.type = type;
    m.resize(stride ? values.size() / stride : 0);
    for (std::size_t r = 0; r < m.rows(); ++r)
        m.set(r, 0, values[r * stride + component]);
    return m;
}

void add_colour_maps(std::vector<ValueMap>& maps, const Colours& c)
{
    const ValueType type = c.integers ? ValueType::UInt8 : ValueType::Float64;
    for (std::uint32_t k = 0; k < c.components; ++k)
        maps.push_back(map_of(colour_names[k], type, c.values, c.components, k));
}

// Holds the state of one pass over a file. It refers to the caller's name, mesh, error and
// warnings, so these must outlive it, and nothing resets its arrays, so one Reader reads one file.
class Reader {
  public:
    Reader(Input& in, const char* p, const std::string& name, Mesh& mesh, std::string* error,
           Warnings& warnings)
        : lines_(in, p), name_(name), m_(mesh), error_(error), warnings_(warnings)
    {
    }

    bool read()
    {
        m_.attrs.source = SourceFormat::Off;
        if (!header())
            return false;
        // The count is only what the file claims, so the reservation stops at 1048576 points. A
        // short file with a huge count then fails in `point` without first asking for all that
        // memory.
        m_.points.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(points_, 1u << 20)));
        for (std::uint64_t i = 0; i < points_; ++i)
            if (!point(i))
                return false;
        // Set before the first face is fetched, because `next` looks at it on meeting a comment:
        // one between the last point and the first face is kept as standing before face 0.
        in_faces_ = true;
        for (std::uint64_t f = 0; f < faces_; ++f)
            if (!face(f))
                return false;
        std::string_view line;
        // This call also collects the comments after the last face. Reading stops at the first
        // extra text, so comments behind that are not kept.
        if (next(&line))
            warnings_.add([&] { return where(); },
                          "text after the last face the counts line gives, not read");
        // `next` returns false at the end of the file and on a failed read alike; this test tells
        // the two apart.
        if (lines_.failed())
            return fail(lines_.error());
        finish();
        return true;
    }

  private:
    // The next line with content, its comment cut off. Comment lines are
    // kept with the mesh: those before the counts line as the file's
    // comments, those after it whole, in their places among the points and
    // faces.
    bool next(std::string_view* out)
    {
        std::string_view line;
        while (lines_.next(&line)) {
            std::string_view l = line;
            while (!l.empty() && is_blank(l.front()))
                l.remove_prefix(1);
            if (!in_header_ && !l.empty() && l.front() == '#') {
                // The number of elements finished so far is the index of the one the comment
                // stands before, so after two points it is 2. Comments are appended as they are
                // met, so the list runs through the points and then the faces, each in rising
                // order, which `put_comments` relies on.
                const std::uint64_t before = in_faces_ ? m_.polygon_count() : m_.points.size();
                m_.attrs.off.comments.push_back({std::string(line), in_faces_, before});
                continue;
            }
            if (in_header_) {
                // Every header line goes in, blank ones as well as the keyword and counts lines,
                // so the line just returned is the last entry. `header` finds its two indices that
                // way.
                m_.attrs.off.header.emplace_back(line);
                if (!l.empty() && l.front() == '#') {
                    l.remove_prefix(1);
                    while (!l.empty() && is_blank(l.back()))
                        l.remove_suffix(1);
                    // The text is stored in the shape of a PLY comment line: `# cube` and `#cube`
                    // both become `comment cube`, and a bare `#` becomes `comment`.
                    const bool blank = !l.empty() && is_blank(l.front());
                    m_.attrs.header_lines.push_back(
                        std::string(blank || l.empty() ? "comment" : "comment ") + std::string(l));
                    continue;
                }
            }
            *out = content(line);
            if (!out->empty())
                return true;
        }
        return false;
    }

    bool header()
    {
        std::string_view line;
        if (!next(&line))
            return fail(lines_.failed() ? lines_.error()
                                        : "the file ends before the OFF keyword and its counts");
        std::string_view rest = line;
        const std::string_view word = next_word(&rest);
        // Tested ahead of `parse_keyword`, which refuses these words too, but with the message for
        // a file that is not OFF.
        if (is_n_dimensional(word))
            return fail(quoted(word) +
                        ": OFF with a dimension line (nOFF) is not read; modhost holds 3D points");
        if (!parse_keyword(word, &variant_))
            return fail("not an OFF file (the first word is " + quoted(word) +
                        ", not OFF, COFF, NOFF, CNOFF, STOFF, 4OFF or the like)");
        OffLayout& layout = m_.attrs.off;
        layout.keyword = layout.counts = static_cast<std::uint32_t>(layout.header.size() - 1);
        // After this, `rest` holds the counts in either layout. With `OFF 8 6 12` on one line,
        // `keyword` and `counts` are the same index, which `write_off` uses to put them on one
        // line again.
        if (rest.empty() || content(rest).empty()) { // the counts on a line of their own
            if (!next(&line))
                return fail(lines_.failed() ? lines_.error() : "the file ends before the counts");
            rest = line;
            layout.counts = static_cast<std::uint32_t>(layout.header.size() - 1);
        }
        // From here on a comment belongs to the body. This must come after the counts line is
        // fetched, or `next` would not add that line to the kept header.
        in_header_ = false;
        counts_line_ = lines_.line();
        std::int64_t counts[3];
        // All three counts must be there and not be negative, but the third, the edges, is then
        // dropped.
        for (std::int64_t& c : counts) {
            const std::string_view w = next_word(&rest);
            if (w.empty())
                return fail("the counts line needs three numbers (points, faces, edges)");
            if (!parse_int(w.data(), w.data() + w.size(), &c) || c < 0)
                return fail("bad count " + quoted(w) + " in the counts line");
        }
        if (!content(rest).empty())
            return fail("the counts line has more than three numbers (points, faces, edges)");
        // Point numbers are held in 32 bits, and the largest such value is refused as a count too:
        // 4294967294 passes, 4294967295 does not.
        if (static_cast<std::uint64_t>(counts[0]) >= std::numeric_limits<std::uint32_t>::max())
            return fail("too many points for one mesh");
        points_ = static_cast<std::uint64_t>(counts[0]);
        faces_ = static_cast<std::uint64_t>(counts[1]);
        return true;
    }

    static std::string counted(std::uint64_t n, const char* what)
    {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    }

    // Ran out of lines before the counts were met.
    bool short_file(std::uint64_t got, const char* what)
    {
        // A failed read also ends the lines and is reported as itself. Otherwise the message names
        // the counts line, not the last line read, since it is that line's promise the file does
        // not meet.
        if (lines_.failed())
            return fail(lines_.error());
        *error_ = name_ + ":" + std::to_string(counts_line_) + ": the counts line gives " +
                  counted(points_, "point") + " and " + counted(faces_, "face") +
                  ", but the file ends after " + counted(got, what);
        return false;
    }

    bool number(std::string_view w, double* v)
    {
        if (!parse_double(w.data(), w.data() + w.size(), v))
            return fail("bad number " + quoted(w));
        return true;
    }
    // A number of a column whose text form is kept.
    bool number(std::string_view w, double* v, NumberFormDetector& form)
    {
        if (!number(w, v))
            return false;
        form.add(w, *v, w.size());
        return true;
    }

    bool point(std::uint64_t i)
    {
        std::string_view line;
        if (!next(&line))
            return short_file(i, "point");
        words_.clear();
        for (std::string_view w; !(w = next_word(&line)).empty();)
            words_.push_back(w);
        // The numbers that do not depend on a colour: 3 for `OFF`, 9 for `STCN4OFF` (3 + 1 + 3 +
        // 2).
        const std::size_t fixed =
            3 + (variant_.four ? 1 : 0) + (variant_.normal ? 3 : 0) + (variant_.st ? 2 : 0);
        // The keyword does not tell whether a colour has three or four numbers, so the first point
        // decides: with `COFF`, six words give 3 components and seven give 4. Later points must
        // match that width.
        if (variant_.colour && i == 0 && (words_.size() == fixed + 3 || words_.size() == fixed + 4))
            point_colours_.components = static_cast<std::uint32_t>(words_.size() - fixed);
        const std::size_t want = fixed + point_colours_.components;
        // Checked before any word is converted, so that the running index `k` below cannot pass
        // the end of `words_`.
        if (words_.size() != want) {
            std::string what = "a point of " + std::to_string(words_.size()) +
                               (words_.size() == 1 ? " number" : " numbers") + "; ";
            if (variant_.colour && i == 0)
                return fail(what + "this file's points have " + std::to_string(fixed + 3) + " or " +
                            std::to_string(fixed + 4) + " (with a colour of 3 or 4)");
            return fail(what + "this file's points have " + std::to_string(want));
        }
        double v[4];
        std::size_t k = 0;
        for (int c = 0; c < (variant_.four ? 4 : 3); ++c)
            if (!number(words_[k++], &v[c], point_forms_[c]))
                return false;
        // The point is stored before `v[0]` is reused for the normal, colour and texture numbers.
        // `k` runs on through the words, so these blocks must stay in the order of the line.
        m_.points.push_back({v[0], v[1], v[2]});
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            warnings_.add([&] { return where(); }, non_finite_warning);
        if (variant_.four)
            w_.push_back(v[3]);
        for (int c = 0; variant_.normal && c < 3; ++c) {
            if (!number(words_[k++], &v[0], normal_forms_[c]))
                return false;
            normals_.push_back(v[0]);
        }
        for (std::uint32_t c = 0; c < point_colours_.components; ++c) {
            if (!number(words_[k], &v[0]))
                return false;
            point_colours_.add(words_[k++], v[0], c);
        }
        for (int c = 0; variant_.st && c < 2; ++c) {
            if (!number(words_[k++], &v[0], st_forms_[c]))
                return false;
            st_.push_back(v[0]);
        }
        return true;
    }

    // Reads a count, that many point numbers, and takes whatever is left on the line as the
    // colour. It runs only after every point is in, so `points_` is also the number of points the
    // mesh holds.
    bool face(std::uint64_t f)
    {
        std::string_view line;
        if (!next(&line))
            return short_file(f, "face");
        const std::string_view count_word = next_word(&line);
        std::int64_t n;
        if (!parse_int(count_word.data(), count_word.data() + count_word.size(), &n) || n < 0)
            return fail("bad point count " + quoted(count_word) + " of a face");
        if (n == 0)
            return fail("a face of no points");
        corners_.clear();
        // Nothing is reserved from `n`, so a count far larger than the line simply fails at the
        // first missing word.
        for (std::int64_t k = 0; k < n; ++k) {
            const std::string_view w = next_word(&line);
            if (w.empty())
                return fail("a face of " + std::to_string(n) + " points with " + std::to_string(k) +
                            " point numbers");
            std::int64_t index;
            if (!parse_int(w.data(), w.data() + w.size(), &index) || index < 0)
                return fail("bad point number " + quoted(w) + " in a face");
            // With 8 points, 0 to 7 pass. As `points_` is below the 32-bit maximum, this check
            // also makes the narrowing below lossless.
            if (static_cast<std::uint64_t>(index) >= points_)
                return fail("face " + std::to_string(f) + " names point " + std::to_string(index) +
                            ", but the file has " + std::to_string(points_) +
                            (points_ == 1 ? " point" : " points") + " (numbered from 0)");
            corners_.push_back(static_cast<std::uint32_t>(index));
        }
        words_.clear();
        for (std::string_view w; !(w = next_word(&line)).empty();)
            words_.push_back(w);
        const std::size_t extra = words_.size();
        if (extra == 2 || extra > 4)
            return fail("a face colour of " + std::to_string(extra) +
                        " numbers (an index into a colour map, or 3 or 4 numbers)");
        // Faces with and without a colour may mix; those with one agree on
        // its form, and those without take zeros until the first one says
        // how many.
        uncoloured_.push_back(extra == 0);
        // Each face must add exactly `face_colour_` values, or `map_of` would read the later rows
        // shifted. Until a face has a colour the width is 0 and this adds nothing.
        if (extra == 0) {
            face_colours_.values.resize(face_colours_.values.size() + face_colour_, 0.0);
        } else if (face_colour_ == 0) {
            face_colour_ = static_cast<std::uint32_t>(extra);
            // Gives the `f` faces before this one their zeros. If face 2 is the first with a
            // colour, of three numbers, six zeros go in here and the loop below adds three, making
            // nine for three faces.
            face_colours_.values.assign(f * extra, 0.0);
        } else if (extra != face_colour_) {
            return fail("a face with " + std::to_string(extra) +
                        " colour numbers; the first face with a colour has " +
                        std::to_string(face_colour_));
        }
        for (std::uint32_t c = 0; c < words_.size(); ++c) {
            const std::string_view w = words_[c];
            double v;
            if (!number(w, &v))
                return false;
            // The index is parsed again as an integer and must fit the Int32 map that `finish`
            // makes. It bypasses `Colours::add`, since the 0-255 test is for colours.
            if (extra == 1) {
                std::int64_t index;
                if (!parse_int(w.data(), w.data() + w.size(), &index) || index < 0 ||
                    index > std::numeric_limits<std::int32_t>::max())
                    return fail("bad colour map index " + quoted(w) + " of a face");
                face_colours_.values.push_back(v);
            } else {
                face_colours_.add(w, v, c);
            }
        }
        // Tested before the polygon is added, so the mesh's corner list stays below the 32-bit
        // limit.
        if (m_.poly_points.size() + corners_.size() >= std::numeric_limits<std::uint32_t>::max())
            return fail("too many face corners for one mesh");
        m_.add_polygon(corners_.data(), corners_.size());
        return true;
    }

    // The text forms of the columns whose numbers are kept as doubles (integer
    // colours are written as integers again).
    void keep_number_forms()
    {
        std::vector<ColumnNumbers>& kept = m_.attrs.column_numbers;
        // A detector that saw no number is passed over. That is how the columns a variant lacks
        // drop out here without a test of `variant_`.
        auto keep = [&](std::string_view column, bool polygon, NumberFormDetector& form) {
            if (form.count() > 0)
                kept.push_back(
                    {std::string(column), polygon, form.text(ValueType::Float64, form.count())});
        };
        for (int c = 0; c < 3; ++c)
            keep(point_columns[c], false, point_forms_[c]);
        keep("w", false, point_forms_[3]);
        for (int c = 0; c < 3; ++c)
            keep(normal_names[c], false, normal_forms_[c]);
        for (int c = 0; c < 2; ++c)
            keep(st_names[c], false, st_forms_[c]);
        for (std::uint32_t c = 0; !point_colours_.integers && c < point_colours_.components; ++c)
            keep(colour_names[c], false, point_colours_.forms[c]);
        for (std::uint32_t c = 0; !face_colours_.integers && face_colour_ > 1 && c < face_colour_;
             ++c)
            keep(colour_names[c], true, face_colours_.forms[c]);
    }

    // Must run after the last face, because one late number can still turn the colours from bytes
    // into floats. The map names are the ones the writing side looks up, so the columns of a file
    // read here are found again.
    void finish()
    {
        m_.point_flags.assign(m_.points.size(), 0);
        keep_number_forms();
        Attributes& a = m_.attrs;
        if (variant_.four)
            a.point.push_back(map_of("w", ValueType::Float64, w_, 1, 0));
        for (std::size_t c = 0; variant_.normal && c < 3; ++c)
            a.point.push_back(map_of(normal_names[c], ValueType::Float64, normals_, 3, c));
        add_colour_maps(a.point, point_colours_);
        for (std::size_t c = 0; variant_.st && c < 2; ++c)
            a.point.push_back(map_of(st_names[c], ValueType::Float64, st_, 2, c));
        if (face_colour_ == 1)
            a.polygon.push_back(
                map_of(colour_index_name, ValueType::Int32, face_colours_.values, 1, 0));
        else if (face_colour_) {
            face_colours_.components = face_colour_;
            add_colour_maps(a.polygon, face_colours_);
        }
        // The marks are kept only where faces with and without a colour mix. The padded zeros
        // alone would not do, as a face may really have the colour 0 0 0.
        if (face_colour_ &&
            std::find(uncoloured_.begin(), uncoloured_.end(), 1) != uncoloured_.end())
            a.polygon.push_back(map_of(off_uncoloured_map, ValueType::UInt8,
                                       std::vector<double>(uncoloured_.begin(), uncoloured_.end()),
                                       1, 0));
    }

    // An empty file's fault is on its first line.
    std::string where() const
    {
        return name_ + ":" + std::to_string(std::max<std::uint64_t>(lines_.line(), 1));
    }
    bool fail(const std::string& what)
    {
        *error_ = where() + ": " + what;
        return false;
    }

    static constexpr const char* normal_names[3] = {"nx", "ny", "nz"};
    static constexpr const char* st_names[2] = {"s", "t"};
    static constexpr const char* colour_index_name = "color_index";

    TextLines lines_;
    const std::string& name_;
    Mesh& m_;
    std::string* error_;
    Warnings& warnings_;
    Variant variant_;
    bool in_header_ = true;
    bool in_faces_ = false; // reading the faces: a comment stands among them
    std::uint64_t counts_line_ = 0, points_ = 0, faces_ = 0;
    // Views into the current line, refilled for each one and not used once the next is fetched. A
    // member so that its memory is reused.
    std::vector<std::string_view> words_;
    std::vector<std::uint32_t> corners_;
    // Flat, point after point: one number each in `w_`, three in `normals_`, two in `st_`, the
    // strides `finish` hands to `map_of`.
    std::vector<double> w_, normals_, st_;
    Colours point_colours_, face_colours_;
    // Entry 3 of `point_forms_` is for w, not for a coordinate.
    NumberFormDetector point_forms_[4], normal_forms_[3], st_forms_[2];
    // Numbers per face colour: 0 until a face has one, then 1 for a colour map index, or 3 or 4,
    // and fixed from then on.
    std::uint32_t face_colour_ = 0;
    std::vector<std::uint8_t> uncoloured_; // per face
};

// ---- Writing ---------------------------------------------------------------

// One number of a point's or a face's line: component `component` of `map`,
// in the text its file gave the column.
struct Channel {
    // Points into the attributes of the layer's mesh, so that mesh's maps must stay where they are
    // until the layer is written.
    const ValueMap* map = nullptr;
    std::uint32_t component = 0;
    NumberColumn number{};
};

const ValueMap* find_map(const std::vector<ValueMap>& maps, std::string_view name)
{
    for (const ValueMap& m : maps)
        if (m.name == name)
            return &m;
    return nullptr;
}

// The maps of the first set whose names are all present, one component each;
// empty when no set is.
std::vector<Channel> named(const std::vector<ValueMap>& maps,
                           const std::vector<std::vector<const char*>>& sets)
{
    // All or nothing: a set with a name absent, or held by a map of several components, is passed
    // over for the next, so the order of the sets is an order of preference.
    for (const auto& set : sets) {
        std::vector<Channel> found;
        for (const char* n : set)
            if (const ValueMap* m = find_map(maps, n); m && m->components == 1)
                found.push_back({m, 0, {}});
        if (found.size() == set.size())
            return found;
    }
    return {};
}

// A map of several components (OBJ's `rgb` after `v`) as one channel each.
std::vector<Channel> components_of(const ValueMap* m)
{
    std::vector<Channel> out;
    for (std::uint32_t c = 0; m && c < m->components; ++c)
        out.push_back({m, c, {}});
    return out;
}

const std::vector<std::vector<const char*>> normal_sets = {{"nx", "ny", "nz"}};
// The set with alpha has to come first. The three names alone match a mesh with alpha as well and
// would leave the alpha out.
const std::vector<std::vector<const char*>> colour_sets = {{"red", "green", "blue", "alpha"},
                                                           {"red", "green", "blue"}};
const std::vector<std::vector<const char*>> texture_sets = {
    {"s", "t"}, {"u", "v"}, {"texture_u", "texture_v"}, {"texture_s", "texture_t"}};

bool uses(const std::vector<Channel>& channels, const ValueMap* m)
{
    // Compared by address, so a second map with the same name is not mistaken for the one in use.
    return std::any_of(channels.begin(), channels.end(),
                       [&](const Channel& c) { return c.map == m; });
}

bool starts_with_word(std::string_view line, std::string_view word)
{
    return line.starts_with(word) && (line.size() == word.size() || is_blank(line[word.size()]));
}

// What one layer writes, found before anything is written.
struct OffLayer {
    // Filled only if the values had to be folded or split, and `mesh` then points at it, inside
    // this same object. A planned OffLayer must therefore not be copied or moved: the new one's
    // `mesh` would still point into the old one.
    Mesh own;
    const Mesh* mesh = nullptr;
    std::vector<Channel> w, normal, colour, st, face_colour, colour_index;
    const ValueMap* uncoloured = nullptr; // faces the file gave no colour
    NumberColumn coordinates[3];

    // Without the map every face counts as coloured, even in a layer with no face colours, whose
    // faces then get the `fill` of `Kind`.
    bool coloured(std::size_t face) const { return !uncoloured || uncoloured->get(face, 0) == 0; }
    // Each float column in the text of its file's.
    void keep_number_text()
    {
        // Needs `mesh` and the channel lists in place, so `plan_layer` calls it after its last
        // lookup.
        const Attributes& a = mesh->attrs;
        for (int c = 0; c < 3; ++c)
            coordinates[c] =
                NumberColumn(column_text(a, point_columns[c], false), mesh->points.size());
        std::uint64_t faces = 0;
        // Counts just the faces that get colour numbers: lines and point sets are not written, and
        // a face without a colour ends after its corners.
        for (std::size_t p = 0; p < mesh->polygon_count(); ++p)
            faces += mesh->poly_kind[p] == PolyKind::Face && coloured(p);
        auto keep = [&](std::vector<Channel>& channels, bool polygon, std::uint64_t rows) {
            for (Channel& c : channels)
                if (!is_integer_type(c.map->type) && c.map->components == 1)
                    c.number = NumberColumn(column_text(a, c.map->name, polygon), rows);
        };
        for (std::vector<Channel>* point : {&w, &normal, &colour, &st})
            keep(*point, false, mesh->points.size());
        keep(face_colour, true, faces);
    }
};

// Fits a layer to what OFF can hold and notes what it cannot. The mesh may be replaced twice on
// the way, so channels are looked up only after the last replacement; earlier pointers would refer
// to maps that are gone. If nothing is replaced, `l` points at `source`, which must then outlive
// it.
void plan_layer(const Mesh& source, OffLayer& l, Notes& notes)
{
    l.mesh = &source;
    if (has_point_corner_values(source)) {
        l.own = fold_point_corner_values(source);
        l.mesh = &l.own;
    }
    // OBJ's texture coordinates and normals, per corner, become per-point
    // values as in PLY.
    std::vector<CornerToPoints> split;
    for (const CornerMap* c : ply_point_maps_of_corners(*l.mesh)) {
        const bool vt = c->values.name == "vt";
        if (vt && c->values.components > 2)
            notes.add("the third texture coordinate (vt w) not carried: OFF's s and t hold two");
        split.push_back(
            {c,
             vt ? std::vector<std::string>{"s", "t"} : std::vector<std::string>{"nx", "ny", "nz"},
             ValueType::Float64});
        if (vt && c->values.components == 1)
            split.back().names.resize(1);
    }
    if (!split.empty()) {
        // Built apart and then moved in, because `*l.mesh` may be `l.own` itself and `split` holds
        // pointers to its corner maps.
        Mesh copy = split_points_by_corners(*l.mesh, split);
        l.own = std::move(copy);
        l.mesh = &l.own;
    }
    const Attributes& a = l.mesh->attrs;
    if (const ValueMap* w = find_map(a.point, "w"); w && w->components == 1)
        l.w = {{w, 0}};
    l.normal = named(a.point, normal_sets);
    l.colour = named(a.point, colour_sets);
    if (l.colour.empty()) {
        const ValueMap* rgb = find_map(a.point, "rgb");
        if (!rgb)
            rgb = find_map(a.point, "rgba");
        if (rgb && (rgb->components == 3 || rgb->components == 4))
            l.colour = components_of(rgb);
    }
    l.st = named(a.point, texture_sets);
    l.face_colour = named(a.polygon, colour_sets);
    // The row count must match, as `coloured` looks up polygon numbers in this map without a check
    // of its own.
    if (const ValueMap* u = find_map(a.polygon, off_uncoloured_map);
        u && u->components == 1 && u->rows() == l.mesh->polygon_count())
        l.uncoloured = u;
    // A face's line has room for a colour or an index, not both, so the index is looked up only
    // where no colour was found.
    if (l.face_colour.empty())
        l.colour_index = named(a.polygon, {{"color_index"}});
    l.keep_number_text();

    // A map that no channel list uses is noted as lost, so a new kind of point column has to be
    // added to this test as well.
    for (const ValueMap& m : a.point)
        if (!uses(l.w, &m) && !uses(l.normal, &m) && !uses(l.colour, &m) && !uses(l.st, &m))
            notes.add("per-point values '" + m.name + "' not carried: OFF has no place for them");
    for (const CornerMap& c : a.corner)
        notes.add("per-corner values '" + c.values.name +
                  "' not carried: OFF holds one value per point");
    for (const ValueMap& m : a.polygon)
        if (!format_private(m) && !uses(l.face_colour, &m) && !uses(l.colour_index, &m))
            notes.add("per-polygon values '" + m.name + "' not carried: OFF has no place for them");
    const Mesh& m = *l.mesh;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        if (m.poly_kind[p] == PolyKind::Line)
            notes.add("lines not carried: OFF holds faces only");
        else if (m.poly_kind[p] == PolyKind::Points)
            notes.add("point sets not carried: OFF holds faces only");
        if (m.poly_surface[p] != 0)
            notes.add("surfaces not carried: OFF has no place for them");
        if (m.poly_part[p] != 0)
            notes.add("parts (groups) not carried: OFF has no place for them");
    }
    if (!a.material_libraries.empty())
        notes.add("material libraries (mtllib) not carried: OFF has no place for them");
    for (const std::string& line : a.obj_lines)
        if (!line.starts_with("#"))
            notes.add("OBJ file-level lines not carried: OFF has no place for them");
    for (const std::string& line : a.header_lines)
        if (!starts_with_word(line, "comment"))
            notes.add("PLY obj_info lines not carried: OFF has no place for them");
    for (const PlyElement& e : a.ply.elements)
        notes.add("PLY element '" + e.name + "' not carried: OFF has no place for it");
    if (!a.stl_header.empty())
        notes.add("the STL header not carried: OFF has no place for it");
}

// How the file writes one kind of value over all layers: how many numbers
// (the most any layer has), and for colours whether as integers 0-255 (when
// every layer's are bytes) or floats 0-1.
struct Kind {
    std::size_t numbers = 0;
    bool integers = true;
    const char* name = ""; // for the note of a layer without it
    double fill = 0;       // what such a layer writes
    double integer_fill = 0;

    void take(const std::vector<Channel>& channels)
    {
        // A layer without channels changes nothing here, so it cannot turn byte colours into
        // floats. Layers of three and four numbers give 4.
        numbers = std::max(numbers, channels.size());
        for (const Channel& c : channels)
            integers = integers && c.map->type == ValueType::UInt8;
    }
};

double colour_scale(ValueType type)
{
    // Brings integer colours to 0-1 when the file is written in floats: the byte 51 becomes 0.2
    // and the 16-bit 65535 becomes 1. Other types are taken as they are.
    return type == ValueType::UInt8 ? 1.0 / 255.0 : type == ValueType::UInt16 ? 1.0 / 65535.0 : 1.0;
}

void put_values(Sink& sink, const Kind& kind, std::vector<Channel>& channels, std::size_t row,
                bool colour)
{
    // Writes `kind.numbers` numbers whatever the layer has: one keyword covers the whole file, so
    // all its points need lines of one width.
    for (std::size_t k = 0; k < kind.numbers; ++k) {
        sink.put(' ');
        if (k >= channels.size()) {
            // A layer without the values, or a colour without alpha: opaque.
            const bool alpha = colour && k == 3 && !channels.empty();
            // With four numbers to a colour, a layer of red, green and blue ends in 255 (or 1 in
            // floats), while a layer with no colour at all gets `fill` in all four places.
            const double v = alpha ? 1.0 : kind.fill;
            if (colour && kind.integers)
                sink.put_uint(static_cast<std::uint64_t>(alpha ? 255.0 : kind.integer_fill));
            else
                sink.put_double(v);
            continue;
        }
        Channel& c = channels[k];
        const double v = c.map->get(row, c.component);
        // `kind.integers` holds only if the colours of every layer are UInt8, so the cast loses
        // nothing.
        if (colour && kind.integers)
            sink.put_uint(static_cast<std::uint64_t>(v));
        else if (colour && colour_scale(c.map->type) != 1.0)
            sink.put_double(v * colour_scale(c.map->type)); // a scaled integer: a double
        else
            c.number.put(sink, c.map->type, v);
    }
}

// The comment lines a layer's file had among its points (or faces) before
// element `row`, from *next on; SIZE_MAX: all that are left of them.
void put_comments(Sink& sink, const std::vector<OffComment>& comments, std::size_t* next,
                  bool faces, std::uint64_t row)
{
    // Stops at the first comment of the other kind or of a later row, so the list must be in the
    // order `Reader::next` made. A comment with `before` 2 is passed by at rows 0 and 1 and comes
    // out just ahead of row 2.
    for (;
         *next < comments.size() && comments[*next].faces == faces && comments[*next].before <= row;
         ++*next) {
        sink.put(comments[*next].line);
        sink.put('\n');
    }
}

void note_missing(Notes& notes, const Kind& kind, const std::vector<Channel>& channels,
                  std::size_t layer, std::size_t rows, const char* per, const char* element)
{
    // There is nothing to note if no layer has the values, if this one has them, or if it has no
    // rows to fill.
    if (kind.numbers == 0 || !channels.empty() || rows == 0)
        return;
    notes.add(std::string(per) + " values '" + kind.name + "' missing on layer " +
              std::to_string(layer + 1) + ": " + std::to_string(rows) + " " + element +
              " written with " + (kind.fill == 1 ? "1" : "0"));
}

} // namespace

bool sniff_off(std::string_view head, std::uint64_t)
{
    // Comment and blank lines may come first; the keyword must be within the head.
    for (;;) {
        std::size_t b = 0;
        while (b < head.size() && is_space(head[b]))
            ++b;
        head.remove_prefix(b);
        if (head.empty() || head.front() != '#')
            break;
        const std::size_t nl = head.find('\n');
        // A comment that runs past the head hides the keyword, so the file is not claimed.
        if (nl == std::string_view::npos)
            return false;
        head.remove_prefix(nl + 1);
    }
    std::size_t e = 0;
    while (e < head.size() && !is_space(head[e]) && head[e] != '#')
        ++e;
    if (e == head.size() && e > 0 && head.size() >= sniff_size)
        return false; // the word goes on past what was given
    Variant v;
    // The nOFF forms are claimed as well, though `Reader::header` refuses them, with a message
    // that tells why.
    return parse_keyword(head.substr(0, e), &v) || is_n_dimensional(head.substr(0, e));
}

bool read_off(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings)
{
    *scene = Scene{};
    // Layer 0 is filled in place, so after a false return it may hold part of a mesh, without the
    // maps that `finish` adds.
    Reader reader(in, p, name, scene->layers[0], error, warnings);
    return reader.read();
}

} // namespace modhost::io_detail

namespace modhost::io_detail {

bool write_off(Sink& sink, const Scene& scene, MeshFormat, std::string* error, Notes& notes)
{
    // Sized once and not grown later, since a planned layer may point into itself.
    std::vector<OffLayer> layers(scene.layers.size());
    // The last two values of each are what a layer without those numbers writes: 1 for w, the
    // homogeneous weight that leaves a point where it is, and 0 for the others.
    Kind w{0, true, "w", 1, 1}, normal{0, true, "nx", 0, 0}, colour{0, true, "red", 0, 0},
        st{0, true, "s", 0, 0}, face_colour{0, true, "red", 0, 0},
        colour_index{0, true, "color_index", 0, 0};
    std::uint64_t points = 0, faces = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        OffLayer& l = layers[i];
        plan_layer(scene.layers[i], l, notes);
        w.take(l.w);
        normal.take(l.normal);
        colour.take(l.colour);
        st.take(l.st);
        face_colour.take(l.face_colour);
        colour_index.take(l.colour_index);
        points += l.mesh->point_count();
        for (PolyKind k : l.mesh->poly_kind)
            faces += k == PolyKind::Face;
    }
    if (face_colour.numbers)
        colour_index.numbers = 0; // the colours win; the indices were noted
    // The limit holds for all layers together, as they become one mesh in the file. It is tested
    // before anything is put into the sink.
    if (points >= std::numeric_limits<std::uint32_t>::max()) {
        *error = "too many points for one file";
        return false;
    }
    std::uint64_t offset = 0;
    // A second loop, because whether a layer lacks a value that others have is known only after
    // `take` has seen them all.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const OffLayer& l = layers[i];
        const std::size_t n = l.mesh->point_count();
        std::size_t f = 0;
        for (PolyKind k : l.mesh->poly_kind)
            f += k == PolyKind::Face;
        note_missing(notes, w, l.w, i, n, "per-point", "points");
        note_missing(notes, normal, l.normal, i, n, "per-point", "points");
        note_missing(notes, colour, l.colour, i, n, "per-point", "points");
        note_missing(notes, st, l.st, i, n, "per-point", "points");
        note_missing(notes, face_colour, l.face_colour, i, f, "per-polygon", "faces");
        note_missing(notes, colour_index, l.colour_index, i, f, "per-polygon", "faces");
        if (colour_index.numbers == 0 && !l.colour_index.empty())
            notes.add("per-polygon values 'color_index' not carried: the file's faces have "
                      "colours of their own");
    }

    std::string keyword;
    // The prefixes must follow the order in which `parse_keyword` takes them. The numbers on a
    // line run differently: w, normal, colour, then s and t.
    if (st.numbers)
        keyword += "ST";
    if (colour.numbers)
        keyword += 'C';
    if (normal.numbers)
        keyword += 'N';
    if (w.numbers)
        keyword += '4';
    keyword += "OFF";
    // The edge count is written as 0; the reader checks that number but does not use it. Faces
    // alone are counted, as lines and point sets are not written.
    const std::string counts = std::to_string(points) + " " + std::to_string(faces) + " 0";
    const OffLayout& kept = layers.front().mesh->attrs.off;
    // A mesh with no kept header lines fails the second test, as no index is below a size of 0.
    // `layers.front()` needs a scene of at least one layer.
    if (layers.size() == 1 && kept.counts < kept.header.size() && kept.keyword <= kept.counts) {
        // An OFF file's own lines up to its counts, as they were; the keyword
        // and the counts those of the mesh written.
        for (std::size_t i = 0; i < kept.header.size(); ++i) {
            if (i == kept.keyword) {
                sink.put(keyword);
                if (kept.counts == kept.keyword) {
                    sink.put(' ');
                    sink.put(counts);
                }
            } else if (i == kept.counts) {
                sink.put(counts);
            } else {
                sink.put(kept.header[i]);
            }
            sink.put('\n');
        }
    } else {
        // Comments first: a PLY file's and OBJ's, each line once over the layers.
        std::vector<std::string> comments;
        for (const OffLayer& l : layers) {
            std::vector<std::string> own;
            // `comment` has seven characters, so `comment cube` becomes `# cube`, which undoes
            // what `Reader::next` stored.
            for (const std::string& line : l.mesh->attrs.header_lines)
                if (starts_with_word(line, "comment"))
                    own.push_back("#" + line.substr(7));
            for (const std::string& line : l.mesh->attrs.obj_lines)
                if (line.starts_with("#"))
                    own.push_back(line);
            // The first layer's lines all go in, repeated ones too; a later layer's go in only if
            // they are not there yet.
            for (std::string& line : own)
                if (&l == &layers.front() ||
                    std::find(comments.begin(), comments.end(), line) == comments.end())
                    comments.push_back(std::move(line));
        }
        for (const std::string& line : comments) {
            sink.put(line);
            sink.put('\n');
        }
        sink.put(keyword);
        sink.put('\n');
        sink.put(counts);
        sink.put('\n');
    }
    constexpr std::uint64_t rest = std::numeric_limits<std::uint64_t>::max();
    // One position per layer, carried over from the point loop to the face loop.
    std::vector<std::size_t> next_comment(layers.size(), 0);
    for (std::size_t li = 0; li < layers.size(); ++li) {
        OffLayer& l = layers[li];
        const Mesh& m = *l.mesh;
        const auto types = io_detail::point_types(m.attrs);
        for (std::size_t p = 0; p < m.point_count(); ++p) {
            put_comments(sink, m.attrs.off.comments, &next_comment[li], false, p);
            const Vec3& v = m.points[p];
            l.coordinates[0].put(sink, types[0], v.x);
            sink.put(' ');
            l.coordinates[1].put(sink, types[1], v.y);
            sink.put(' ');
            l.coordinates[2].put(sink, types[2], v.z);
            put_values(sink, w, l.w, p, false);
            put_values(sink, normal, l.normal, p, false);
            put_values(sink, colour, l.colour, p, true);
            put_values(sink, st, l.st, p, false);
            sink.put('\n');
        }
        // Writes the comments placed beyond the last point written. One left over would hold the
        // position and keep back the layer's face comments.
        put_comments(sink, m.attrs.off.comments, &next_comment[li], false, rest);
    }
    for (std::size_t li = 0; li < layers.size(); ++li) {
        OffLayer& l = layers[li];
        const Mesh& m = *l.mesh;
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            // Comes before the test of the kind, so comments ahead of a polygon that is not
            // written still come out. Rows count every polygon, as `before` does.
            put_comments(sink, m.attrs.off.comments, &next_comment[li], true, p);
            if (m.poly_kind[p] != PolyKind::Face)
                continue;
            const std::uint32_t* q = m.polygon(p);
            const std::uint32_t n = m.polygon_size(p);
            sink.put_uint(n);
            for (std::uint32_t k = 0; k < n; ++k) {
                sink.put(' ');
                // Each layer numbers its points from 0, so the points of the layers before it are
                // added: after a layer of 8 points, the triangle 0 1 2 is written as `3 8 9 10`.
                sink.put_uint(offset + q[k]);
            }
            // At most one of the two kinds has numbers by now, as `colour_index.numbers` was set
            // to 0 wherever face colours exist, so a face never gets both.
            if (l.coloured(p)) {
                put_values(sink, face_colour, l.face_colour, p, true);
                put_values(sink, colour_index, l.colour_index, p, false);
            }
            sink.put('\n');
        }
        put_comments(sink, m.attrs.off.comments, &next_comment[li], true, rest);
        offset += m.point_count();
    }
    return true;
}

} // namespace modhost::io_detail
