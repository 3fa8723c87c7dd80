// The PLY reader, ASCII and binary in either byte order, hand-written (no
// PLY library in Debian fits). Every read is bounds-checked and no count from
// a header is trusted before it is held against the file's size.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "attribute_forms.h"
#include "io_detail.h"
#include "mesh_io.h"
#include "number_form.h"
#include "ply_detail.h"

namespace modhost {

namespace {

using io_detail::is_blank;
using io_detail::is_space;
using io_detail::quoted;

// What the mesh takes from a property.
enum class Role : std::uint8_t { None, X, Y, Z, Indices, Kind, Surface, Part, Name };

// One property of the header, with all the reader keeps for it.
struct Property {
    std::string name;
    ValueType type = ValueType::UInt8; // the item type for a list
    bool list = false;
    ValueType count_type = ValueType::UInt8;
    Role role = Role::None;
    std::uint8_t spelling = 0; // as PlyProperty::spelling
    // Where its values go: its value map (per point, per polygon or per
    // corner, by its element and shape), or -1; its entry in the layout's
    // vertex or face properties, or -1.
    int target = -1;
    int slot = -1;
    // What sees its tokens: only ASCII floats and doubles have a text form.
    std::unique_ptr<io_detail::NumberFormDetector> form;
};

enum class ElementKind : std::uint8_t { Other, Vertex, Face, SurfaceNames, PartNames };

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
    std::size_t header_line = 0;
    ElementKind kind = ElementKind::Other;
    int carried = -1; // its entry of the layout's carried elements, or -1
};

struct Header {
    MeshFormat format = MeshFormat::PlyAscii; // the encoding
    std::vector<Element> elements;
    // comment and obj_info, whole; a line of free text that some writers put
    // in the header becomes a comment
    std::vector<std::string> lines;
    std::vector<PlyLayout::Place> places; // where each of them stood
    bool crlf = false;                    // every header line ends in "\r\n"
    const char* body = nullptr;           // the first byte after end_header
    std::size_t body_line = 1;            // line number of that byte (ASCII)
};

// Splits a header line into its blank-separated words.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        std::size_t b = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        if (i > b)
            words.push_back(line.substr(b, i - b));
    }
    return words;
}

class HeaderParser {
  public:
    HeaderParser(io_detail::Input& in, const char* p, const std::string& name, std::string* error,
                 io_detail::Warnings& warnings)
        : in_(in), pos_(p), name_(name), error_(error), warnings_(warnings)
    {
    }

    bool parse(Header* header)
    {
        in_.set_text(pos_);
        // The first bytes tell a PLY file: another file is refused before any
        // search for the end of its first line.
        in_.fill(&pos_, 5);
        std::string_view start(pos_, static_cast<std::size_t>(in_.end() - pos_));
        // Blanks after the word are allowed, as on every other header line.
        if (!start.starts_with("ply") || start.size() < 4 ||
            (start[3] != '\n' && !is_blank(start[3]))) {
            line_ = 1;
            return fail("not a PLY file (the first line is not 'ply')");
        }
        std::string_view line;
        if (!next_line(&line) || words_of(line).size() != 1) {
            line_ = 1;
            return fail("not a PLY file (the first line is not 'ply')");
        }
        bool have_format = false;
        for (;;) {
            if (!next_line(&line)) {
                if (pos_ < in_.end() || in_.failed())
                    ++line_; // the unfinished line
                return fail(too_long_ ? "a header line of more than 64 KiB: this is no PLY header"
                            : in_.failed() ? in_.error()
                                           : "the header has no end_header line");
            }
            std::vector<std::string_view> w = words_of(line);
            if (w.empty())
                continue;
            if (w[0] == "comment" || w[0] == "obj_info") {
                header->lines.emplace_back(line);
                header->places.push_back(place(*header, have_format));
                continue;
            }
            if (w[0] == "end_header") {
                if (w.size() != 1)
                    return fail("unexpected words after end_header");
                break;
            }
            if (w[0] == "format") {
                if (have_format)
                    return fail("a second format line");
                if (w.size() != 3)
                    return fail("the format line needs an encoding and a version");
                const auto* encoding = std::find_if(
                    std::begin(io_detail::ply_encodings), std::end(io_detail::ply_encodings),
                    [&](const io_detail::PlyEncoding& e) { return e.word == w[1]; });
                if (encoding == std::end(io_detail::ply_encodings))
                    return fail("unknown PLY encoding " + quoted(w[1]));
                header->format = encoding->format;
                if (w[2] != "1.0" && w[2] != "1")
                    return fail("unsupported PLY version " + quoted(w[2]));
                have_format = true;
                continue;
            }
            if (w[0] == "element") {
                if (w.size() != 3)
                    return fail("an element line needs a name and a count");
                Element e;
                e.name = std::string(w[1]);
                const char* end = w[2].data() + w[2].size();
                auto parsed = std::from_chars(w[2].data(), end, e.count);
                if (parsed.ec != std::errc() || parsed.ptr != end)
                    return fail("bad element count " + quoted(w[2]));
                e.header_line = line_;
                header->elements.push_back(std::move(e));
                continue;
            }
            if (w[0] == "property") {
                if (header->elements.empty())
                    return fail("a property line before any element line");
                Property p;
                bool sized = false, count_sized = false;
                if (w.size() >= 2 && w[1] == "list") {
                    if (w.size() != 5)
                        return fail("a list property needs a count type, an item type and a name");
                    if (!ply_value_type(w[2], &p.count_type, &count_sized) ||
                        !ply_value_type(w[3], &p.type, &sized))
                        return fail("unknown property type in " + quoted(line));
                    if (!is_integer_type(p.count_type))
                        return fail("a list count type must be an integer type");
                    p.list = true;
                    p.name = std::string(w[4]);
                } else {
                    if (w.size() != 3)
                        return fail("a property line needs a type and a name");
                    if (!ply_value_type(w[1], &p.type, &sized))
                        return fail("unknown property type " + quoted(w[1]));
                    p.name = std::string(w[2]);
                }
                p.spelling = static_cast<std::uint8_t>(sized | count_sized << 1);
                header->elements.back().properties.push_back(std::move(p));
                continue;
            }
            warnings_.add([&] { return name_ + ":" + std::to_string(line_); },
                          "a header line that is not a PLY statement, read as a comment");
            header->lines.push_back("comment " + std::string(line));
            header->places.push_back(place(*header, have_format));
        }
        if (!have_format)
            return fail("the header has no format line");
        header->body = pos_;
        header->body_line = line_ + 1;
        header->crlf = cr_lines_ == line_;
        return assign_roles(header);
    }

  private:
    bool fail(const std::string& what)
    {
        *error_ = name_ + ":" + std::to_string(line_) + ": " + what;
        return false;
    }

    // Where a comment line stands: after how many element lines, and after
    // how many property lines of the last (before any, the format line).
    static PlyLayout::Place place(const Header& header, bool have_format)
    {
        if (header.elements.empty())
            return {0, have_format ? 1u : 0u};
        return {static_cast<std::uint32_t>(header.elements.size()),
                static_cast<std::uint32_t>(header.elements.back().properties.size())};
    }

    // A header line is short; one this long is not a header.
    static constexpr std::size_t max_line = 64 * 1024;

    bool next_line(std::string_view* line)
    {
        std::size_t searched = 0;
        const char* nl;
        for (;;) {
            const char* from = pos_ + searched;
            nl = static_cast<const char*>(
                std::memchr(from, '\n', static_cast<std::size_t>(in_.end() - from)));
            if (nl)
                break;
            searched = static_cast<std::size_t>(in_.end() - pos_);
            if (searched > max_line) {
                too_long_ = true;
                return false;
            }
            if (!in_.more(&pos_))
                return false;
        }
        ++line_;
        std::string_view l(pos_, static_cast<std::size_t>(nl - pos_));
        if (!l.empty() && l.back() == '\r') {
            l.remove_suffix(1);
            ++cr_lines_;
        }
        *line = l;
        pos_ = nl + 1;
        return true;
    }

    bool assign_roles(Header* header)
    {
        bool have_vertex = false, have_face = false, have_surfaces = false, have_parts = false;
        for (Element& e : header->elements) {
            line_ = e.header_line;
            if (e.name == "vertex") {
                if (have_vertex)
                    return fail("a second vertex element");
                have_vertex = true;
                e.kind = ElementKind::Vertex;
                bool found[3] = {false, false, false};
                for (Property& p : e.properties) {
                    int axis = p.name == "x" ? 0 : p.name == "y" ? 1 : p.name == "z" ? 2 : -1;
                    if (axis < 0 || p.list)
                        continue;
                    if (found[axis])
                        return fail("the vertex element has two '" + p.name + "' properties");
                    found[axis] = true;
                    p.role = axis == 0 ? Role::X : axis == 1 ? Role::Y : Role::Z;
                }
                for (int axis = 0; axis < 3; ++axis)
                    if (!found[axis])
                        return fail(std::string("the vertex element has no '") + "xyz"[axis] +
                                    "' property");
            } else if (e.name == "face") {
                if (have_face)
                    return fail("a second face element");
                have_face = true;
                e.kind = ElementKind::Face;
                bool indices = false;
                for (Property& p : e.properties) {
                    if (p.list && !indices && io_detail::is_ply_indices_name(p.name)) {
                        if (!is_integer_type(p.type))
                            return fail("the face " + p.name + " list must hold integers");
                        p.role = Role::Indices;
                        indices = true;
                    } else if (!p.list && is_integer_type(p.type)) {
                        if (p.name == "kind")
                            p.role = Role::Kind;
                        else if (p.name == "surface")
                            p.role = Role::Surface;
                        else if (p.name == "part")
                            p.role = Role::Part;
                    }
                }
                if (!indices)
                    return fail("the face element has no vertex_indices list");
            } else if ((e.name == "surface" && !have_surfaces) ||
                       (e.name == "part" && !have_parts)) {
                for (Property& p : e.properties)
                    if (p.list && p.name == "name" &&
                        (p.type == ValueType::Int8 || p.type == ValueType::UInt8)) {
                        p.role = Role::Name;
                        if (e.name == "surface") {
                            e.kind = ElementKind::SurfaceNames;
                            have_surfaces = true;
                        } else {
                            e.kind = ElementKind::PartNames;
                            have_parts = true;
                        }
                        break;
                    }
            }
        }
        // A face's surface or part number means something only beside the names.
        for (Element& e : header->elements)
            for (Property& p : e.properties)
                if ((p.role == Role::Surface && !have_surfaces) ||
                    (p.role == Role::Part && !have_parts))
                    p.role = Role::None;
        return true;
    }

    io_detail::Input& in_;
    const char* pos_;
    const std::string& name_;
    std::string* error_;
    io_detail::Warnings& warnings_;
    std::size_t line_ = 0;
    std::size_t cr_lines_ = 0; // lines that ended in "\r\n"
    bool too_long_ = false;
};

// Binary rows: fixed-size values in the file's byte order.
class BinarySource {
  public:
    BinarySource(io_detail::Input& in, const char* body, bool big_endian)
        : in_(in), p_(body), end_(in.end()),
          swap_((std::endian::native == std::endian::big) != big_endian)
    {
    }

    // The bytes known to follow (a stream's are only those read so far).
    std::uint64_t remaining() const { return in_.unread() + static_cast<std::uint64_t>(end_ - p_); }
    // The byte the next read starts at.
    std::uint64_t position() const { return in_.offset(p_); }
    // Where the last read started: a read that fails is reported there.
    std::uint64_t failure_position() const { return start_; }
    const io_detail::Input& input() const { return in_; }
    static std::string where(const std::string& name, std::uint64_t position)
    {
        return name + ": byte " + std::to_string(position);
    }
    static std::uint64_t item_minimum(ValueType t) { return value_size(t); }
    // The least bytes a row can take (a row has at least one property).
    static std::uint64_t row_minimum(const Element& e)
    {
        std::uint64_t n = 0;
        for (const Property& p : e.properties)
            n += value_size(p.list ? p.count_type : p.type);
        return n;
    }
    bool at_end_of_data() const { return true; } // bytes after the last element are ignored
    std::string_view last_token() const { return {}; }

    // Binary values have no text form.
    bool read_double(ValueType t, double* v, io_detail::NumberFormDetector* = nullptr)
    {
        switch (t) {
        case ValueType::Float32: {
            float f;
            if (!raw(&f))
                return false;
            *v = f;
            return true;
        }
        case ValueType::Float64: return raw(v);
        default: {
            std::int64_t i;
            if (!read_int(t, &i))
                return false;
            *v = static_cast<double>(i);
            return true;
        }
        }
    }

    // For integer types only.
    bool read_int(ValueType t, std::int64_t* v)
    {
        switch (t) {
        case ValueType::Int8: return widen<std::int8_t>(v);
        case ValueType::UInt8: return widen<std::uint8_t>(v);
        case ValueType::Int16: return widen<std::int16_t>(v);
        case ValueType::UInt16: return widen<std::uint16_t>(v);
        case ValueType::Int32: return widen<std::int32_t>(v);
        case ValueType::UInt32: return widen<std::uint32_t>(v);
        default: return false;
        }
    }

    bool skip(ValueType t, std::uint64_t n)
    {
        start_ = position();
        std::uint64_t size = value_size(t);
        if (in_.size_known() && n > remaining() / size)
            return false;
        std::uint64_t bytes = n * size;
        while (bytes > static_cast<std::uint64_t>(end_ - p_)) {
            bytes -= static_cast<std::uint64_t>(end_ - p_);
            p_ = end_;
            if (!in_.more(&p_))
                return false;
            end_ = in_.end();
        }
        p_ += bytes;
        return true;
    }

  private:
    // Reads until `n` bytes are in the window from p_ on.
    bool refill(std::size_t n)
    {
        start_ = position();
        while (static_cast<std::size_t>(end_ - p_) < n) {
            bool more = in_.more(&p_);
            end_ = in_.end();
            if (!more)
                return false;
        }
        return true;
    }
    template <class T> bool raw(T* out)
    {
        if (static_cast<std::size_t>(end_ - p_) < sizeof(T) && !refill(sizeof(T)))
            return false;
        unsigned char b[sizeof(T)];
        std::memcpy(b, p_, sizeof(T));
        if (swap_)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        std::memcpy(out, b, sizeof(T));
        p_ += sizeof(T);
        return true;
    }
    template <class T> bool widen(std::int64_t* v)
    {
        T x;
        if (!raw(&x))
            return false;
        *v = static_cast<std::int64_t>(x);
        return true;
    }

    io_detail::Input& in_;
    const char* p_;
    const char* end_;
    bool swap_;
    std::uint64_t start_ = 0;
};

// ASCII rows: blank-separated numbers; rows may span lines. What each
// number takes (finding it, reading it, watching its form) is always inlined
// into the row loops: left to the compiler's budget for this file, whether
// it is depends on the rest of the file, and a call per number costs the
// read a few per cent.
class AsciiSource {
  public:
    AsciiSource(io_detail::Input& in, const char* body, std::size_t body_line)
        : in_(in), p_(body), end_(in.end()), line_(body_line), token_line_(body_line)
    {
    }

    std::uint64_t remaining() const { return in_.unread() + static_cast<std::uint64_t>(end_ - p_); }
    const io_detail::Input& input() const { return in_; }
    // The line of the next number.
    [[gnu::always_inline]] std::uint64_t position()
    {
        skip_space();
        return line_;
    }
    // The line of the last number read, or of the bad one.
    std::uint64_t failure_position() const { return token_line_; }
    static std::string where(const std::string& name, std::uint64_t line)
    {
        return name + ":" + std::to_string(line);
    }
    // A number takes at least one character and one separator.
    static std::uint64_t item_minimum(ValueType) { return 2; }
    static std::uint64_t row_minimum(const Element& e) { return 2 * e.properties.size(); }
    bool at_end_of_data()
    {
        skip_space();
        return p_ == end_ && !in_.failed();
    }
    std::string_view last_token() const { return token_; }

    // `form`, when given, sees the token of a float or double.
    [[gnu::always_inline]] bool read_double(ValueType t, double* v,
                                            io_detail::NumberFormDetector* form = nullptr)
    {
        if (is_integer_type(t)) {
            std::int64_t i;
            if (!read_int(t, &i))
                return false;
            *v = static_cast<double>(i);
            return true;
        }
        if (!next_token())
            return false;
        bad_ = !io_detail::parse_double(token_.data(), token_.data() + token_.size(), v);
        if (!bad_ && form)
            form->add(token_, *v, static_cast<std::size_t>(end_ - token_.data()));
        return !bad_;
    }

    // How the rows ended: "\r\n" when every line did so, after a blank when
    // every line had one before its end.
    std::string row_end() const
    {
        std::string end = lines_ > 0 && blank_lines_ == lines_ ? " " : "";
        return end + (lines_ > 0 && cr_lines_ == lines_ ? "\r\n" : "\n");
    }

    [[gnu::always_inline]] bool read_int(ValueType t, std::int64_t* v)
    {
        if (!next_token())
            return false;
        bad_ = !io_detail::parse_int(token_.data(), token_.data() + token_.size(), v) ||
               !integer_in_range(t, *v);
        return !bad_;
    }

    bool skip(ValueType, std::uint64_t n)
    {
        for (std::uint64_t i = 0; i < n; ++i)
            if (!next_token())
                return false;
        return true;
    }

    // Whether the last failure was a bad number rather than the end of the data.
    bool bad_value() const { return bad_; }

  private:
    [[gnu::always_inline]] void skip_space()
    {
        // A run of blanks starts after a token here: nothing before it counts.
        const char* const run = p_;
        while (p_ < end_ && is_space(*p_)) {
            if (*p_ == '\n')
                line_end(p_ - run >= 1 ? p_[-1] : '\0', p_ - run >= 2 ? p_[-2] : '\0');
            ++p_;
        }
        if (p_ == end_)
            skip_space_past_window(run);
    }
    // A line end after c1, which comes after c2 ('\0': a token).
    void line_end(char c1, char c2)
    {
        ++line_;
        ++lines_;
        cr_lines_ += c1 == '\r';
        blank_lines_ += (c1 == '\r' ? c2 : c1) == ' ';
    }
    // The rare cases out of line, so that the common ones stay inlined. A run
    // of blanks may go on in the next window: its last two are kept.
    [[gnu::noinline]] void skip_space_past_window(const char* run)
    {
        char c1 = p_ - run >= 1 ? p_[-1] : '\0', c2 = p_ - run >= 2 ? p_[-2] : '\0';
        while (p_ == end_) {
            bool more = in_.more(&p_);
            end_ = in_.end();
            if (!more)
                return;
            while (p_ < end_ && is_space(*p_)) {
                if (*p_ == '\n')
                    line_end(c1, c2);
                c2 = c1;
                c1 = *p_++;
            }
        }
    }
    [[gnu::always_inline]] bool next_token()
    {
        bad_ = false;
        skip_space();
        if (p_ == end_)
            return false;
        const char* b = p_;
        // Eight bytes at a time to the first one up to ' ', then that one
        // byte by byte (a control character is part of the token).
        while (end_ - p_ >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p_, 8);
            if constexpr (std::endian::native == std::endian::big)
                w = __builtin_bswap64(w);
            constexpr std::uint64_t ones = 0x0101010101010101u;
            const std::uint64_t low = (w - ones * 0x21) & ~w & (ones * 0x80);
            if (low == 0) {
                p_ += 8;
                continue;
            }
            p_ += std::countr_zero(low) / 8;
            break;
        }
        while (p_ < end_ && !is_space(*p_))
            ++p_;
        if (p_ == end_)
            b = token_past_window(b);
        token_ = std::string_view(b, static_cast<std::size_t>(p_ - b));
        token_line_ = line_;
        return true;
    }
    // A number that goes on past the window: kept whole. Returns where it
    // starts now.
    [[gnu::noinline]] const char* token_past_window(const char* b)
    {
        while (p_ == end_) {
            auto length = static_cast<std::size_t>(p_ - b);
            bool more = in_.more(&b);
            end_ = in_.end();
            p_ = b + length;
            if (!more)
                break;
            while (p_ < end_ && !is_space(*p_))
                ++p_;
        }
        return b;
    }

    io_detail::Input& in_;
    const char* p_;
    const char* end_;
    std::size_t line_;
    std::size_t token_line_;
    std::string_view token_;
    bool bad_ = false;
    // Line ends in the data, and those after "\r" and after a blank.
    std::uint64_t lines_ = 0, cr_lines_ = 0, blank_lines_ = 0;
};

template <class Source> class BodyReader {
  public:
    BodyReader(Source& source, Header& header, const std::string& name, Mesh& mesh,
               std::string* error, io_detail::Warnings& warnings)
        : in_(source), header_(header), name_(name), mesh_(mesh), error_(error), warnings_(warnings)
    {
        keep_layout();
    }

    bool read()
    {
        for (const Element& e : header_.elements) {
            if (e.properties.empty() || e.count == 0)
                continue; // rows without properties take no bytes
            if (!element(e))
                return false;
        }
        if (!in_.at_end_of_data())
            return fail_at(in_.position(), in_.input().failed() ? in_.input().error()
                                                                : "data after the last element");
        return finish();
    }

  private:
    // The vertex and face properties the mesh has no array of its own for
    // become value maps in their stored types: scalar vertex properties
    // per-point maps, scalar face properties per-polygon maps, face lists
    // (other than the indices) per-corner maps. The layout keeps their order.
    void keep_layout()
    {
        Attributes& a = mesh_.attrs;
        a.header_lines = header_.lines;
        a.ply.places = header_.places;
        a.ply.header_crlf = header_.crlf;
        a.ply.vertex_element = a.ply.face_element = false;
        for (const io_detail::PlyEncoding& encoding : io_detail::ply_encodings)
            if (encoding.format == header_.format)
                a.source = encoding.source;
        std::uint32_t vertex_or_face = 0;
        for (Element& e : header_.elements) {
            // What the mesh has no place for is said, not dropped in silence.
            auto at = [&] { return name_ + ":" + std::to_string(e.header_line); };
            if (e.kind == ElementKind::Other) {
                PlyElement x;
                x.name = e.name;
                x.count = e.count;
                x.after = vertex_or_face;
                for (const Property& p : e.properties)
                    x.properties.push_back(kept_property(p));
                // Point numbers (edges, strips, any `vertex_indices`) follow
                // the points; what else an element means is not known, so
                // its rows go through untouched.
                if (!names_points(x) && e.count > 0)
                    warnings_.add(at, "element '" + e.name +
                                          "' is carried unchanged: point numbers in it are "
                                          "not updated by the clean-up");
                e.carried = static_cast<int>(a.ply.elements.size());
                a.ply.elements.push_back(std::move(x));
            } else {
                if (e.kind == ElementKind::Face && vertex_or_face == 0)
                    a.ply.face_first = true;
                a.ply.vertex_element = a.ply.vertex_element || e.kind == ElementKind::Vertex;
                a.ply.face_element = a.ply.face_element || e.kind == ElementKind::Face;
                vertex_or_face += e.kind == ElementKind::Vertex || e.kind == ElementKind::Face;
            }
            for (Property& p : e.properties)
                if (std::is_same_v<Source, AsciiSource> && !is_integer_type(p.type))
                    p.form = std::make_unique<io_detail::NumberFormDetector>();
            if (e.kind == ElementKind::Vertex || e.kind == ElementKind::Face) {
                const bool vertex = e.kind == ElementKind::Vertex;
                for (Property& p : e.properties) {
                    if (p.role == Role::Kind || p.role == Role::Surface || p.role == Role::Part)
                        continue; // modhost's own, written again when needed
                    std::vector<PlyProperty>& kept = vertex ? a.ply.vertex : a.ply.face;
                    p.slot = static_cast<int>(kept.size());
                    kept.push_back(kept_property(p));
                    if (p.role != Role::None)
                        continue;
                    ValueMap m;
                    m.name = p.name;
                    m.type = p.type;
                    if (vertex) {
                        if (p.list)
                            m.components = 0; // set by the first vertex
                        p.target = static_cast<int>(a.point.size());
                        a.point.push_back(std::move(m));
                    } else if (!p.list) {
                        p.target = static_cast<int>(a.polygon.size());
                        a.polygon.push_back(std::move(m));
                    } else {
                        p.target = static_cast<int>(a.corner.size());
                        m.components = 0; // set by the first face with values
                        CornerMap c;
                        c.values = std::move(m);
                        a.corner.push_back(std::move(c));
                    }
                }
            }
        }
    }

    static PlyProperty kept_property(const Property& p)
    {
        PlyProperty kept{p.name, p.type, p.list, p.count_type};
        kept.spelling = p.spelling;
        return kept;
    }

    // The text forms found, into the layout, and how the rows ended.
    void keep_forms()
    {
        if constexpr (std::is_same_v<Source, AsciiSource>) {
            PlyLayout& layout = mesh_.attrs.ply;
            layout.row_end = in_.row_end();
            for (const Element& e : header_.elements)
                for (std::size_t k = 0; k < e.properties.size(); ++k) {
                    const Property& p = e.properties[k];
                    PlyProperty* kept = nullptr;
                    if (e.carried >= 0)
                        kept = &layout.elements[static_cast<std::size_t>(e.carried)].properties[k];
                    else if (p.slot >= 0)
                        kept = &(e.kind == ElementKind::Vertex
                                     ? layout.vertex
                                     : layout.face)[static_cast<std::size_t>(p.slot)];
                    if (kept && p.form)
                        kept->text = p.form->text(p.type, e.count);
                }
        }
    }

    bool fail_at(std::uint64_t position, const std::string& what)
    {
        *error_ = Source::where(name_, position) + ": " + what;
        return false;
    }

    // A face's list of per-corner values, read into scratch and checked
    // against the face's size once the row is read (the indices may come
    // after it).
    struct PendingList {
        int map;
        std::uint64_t count, at;
        std::size_t first; // in list_values_
    };

    bool finish_lists(std::uint64_t row, std::size_t corners)
    {
        for (const PendingList& l : pending_) {
            CornerMap& c = mesh_.attrs.corner[static_cast<std::size_t>(l.map)];
            ValueMap& v = c.values;
            if (l.count == 0) {
                c.corner.resize(c.corner.size() + corners, no_value);
                continue;
            }
            if (v.components == 0) {
                if (l.count % corners != 0)
                    return fail_at(l.at, "face " + std::to_string(row) + " has " +
                                             std::to_string(l.count) + " values in '" + v.name +
                                             "' for " + std::to_string(corners) + " corners");
                v.components = static_cast<std::uint32_t>(l.count / corners);
            }
            if (l.count != std::uint64_t{v.components} * corners)
                return fail_at(l.at, "face " + std::to_string(row) + " has " +
                                         std::to_string(l.count) + " values in '" + v.name +
                                         "', not " + std::to_string(v.components) +
                                         " for each of " + std::to_string(corners) + " corners");
            for (std::size_t k = 0; k < corners; ++k) {
                c.corner.push_back(static_cast<std::uint32_t>(v.rows()));
                v.push_row(list_values_.data() + l.first + k * v.components);
            }
        }
        pending_.clear();
        list_values_.clear();
        return true;
    }

    // A list longer than the rest of the file can hold ends the read before
    // its items are read (a count is not trusted). Of a stream only what has
    // come so far is known, so there each item is read until the data ends.
    bool longer_than_the_rest(std::uint64_t count, ValueType t) const
    {
        return in_.input().size_known() && count > in_.remaining() / Source::item_minimum(t);
    }

    // A list's length, read at `where`; false, with the reason, when it does
    // not read or is negative.
    bool read_list_length(const Element& e, std::uint64_t row, const Property& p,
                          std::uint64_t where, std::uint64_t* count)
    {
        std::int64_t n;
        if (!in_.read_int(p.count_type, &n))
            return read_failed(e, row, p);
        if (n < 0)
            return fail_at(where, "negative list length in " + e.name + " " + std::to_string(row));
        *count = static_cast<std::uint64_t>(n);
        return true;
    }

    // A list's `count` items, appended to list_values_.
    bool read_list_items(const Element& e, std::uint64_t row, const Property& p,
                         std::uint64_t count)
    {
        for (std::uint64_t k = 0; k < count; ++k) {
            double x;
            if (!in_.read_double(p.type, &x, p.form.get()))
                return read_failed(e, row, p);
            list_values_.push_back(x);
        }
        return true;
    }

    // A read failed: at the end of the data, or on a bad number (ASCII).
    bool read_failed(const Element& e, std::uint64_t row, const Property& p)
    {
        std::string at = e.name + " " + std::to_string(row) + " (property '" + p.name + "')";
        if (in_.input().failed())
            return fail_at(in_.failure_position(), in_.input().error() + ", in " + at);
        if constexpr (std::is_same_v<Source, AsciiSource>) {
            if (in_.bad_value())
                return fail_at(in_.failure_position(),
                               "bad value " + quoted(in_.last_token()) + " in " + at);
        }
        return fail_at(in_.failure_position(), "the file ends inside " + at);
    }

    // The rows of an element the mesh does not interpret, into its flat
    // buffer in their stored types.
    bool carry(const Element& e, PlyElement& x)
    {
        std::size_t least = 0;
        for (const Property& p : e.properties)
            least += value_size(p.list ? p.count_type : p.type);
        x.data.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(e.count, in_.remaining() / Source::row_minimum(e) + 1) *
            least));
        auto put = [&](ValueType t, double v) {
            const std::size_t at = x.data.size();
            x.data.resize(at + value_size(t));
            store_value(t, x.data.data() + at, v);
        };
        for (std::uint64_t row = 0; row < e.count; ++row)
            for (const Property& p : e.properties) {
                std::uint64_t count = 1;
                if (p.list) {
                    if (!read_list_length(e, row, p, in_.position(), &count))
                        return false;
                    if (longer_than_the_rest(count, p.type))
                        return read_failed(e, row, p);
                    put(p.count_type, static_cast<double>(count));
                }
                for (std::uint64_t k = 0; k < count; ++k) {
                    double v;
                    if (!in_.read_double(p.type, &v, p.form.get()))
                        return read_failed(e, row, p);
                    put(p.type, v);
                }
            }
        return true;
    }

    // A vertex list: a per-point map of `length` values per point while every
    // vertex has a list of the same length. From the first list of another
    // length (or an empty first one) on, the lists are gathered packed, as
    // the file holds them, and become a varying map at the end, when the
    // longest is known.
    bool vertex_list(const Element& e, std::uint64_t row, const Property& p, std::size_t t,
                     std::uint64_t count)
    {
        if (longer_than_the_rest(count, p.type))
            return read_failed(e, row, p);
        ValueMap& m = mesh_.attrs.point[t];
        if (row == 0 && count <= std::numeric_limits<std::uint32_t>::max())
            m.components = static_cast<std::uint32_t>(count);
        if (uneven_.size() <= t)
            uneven_.resize(t + 1);
        UnevenList& u = uneven_[t];
        if (!u.on && (count != m.components || count == 0)) {
            u.on = true;
            u.length_type = p.count_type;
            u.packed = std::move(m.data);
            m.data = {};
            u.lengths.assign(static_cast<std::size_t>(row), m.components);
            u.longest = m.components;
        }
        list_values_.clear();
        if (!read_list_items(e, row, p, count))
            return false;
        if (!u.on) {
            m.push_row(list_values_.data());
        } else {
            const std::size_t size = value_size(m.type), at = u.packed.size();
            u.packed.resize(at + list_values_.size() * size);
            for (std::size_t k = 0; k < list_values_.size(); ++k)
                store_value(m.type, u.packed.data() + at + k * size, list_values_[k]);
            u.lengths.push_back(count);
            u.longest = std::max(u.longest, count);
        }
        list_values_.clear();
        return true;
    }

    // The vertex lists of uneven lengths become varying maps of rows as long
    // as the longest, unless that takes far more memory than the file holds of
    // them (one long list among many short ones): such a list is skipped, with
    // a warning.
    void finish_uneven_lists()
    {
        Attributes& a = mesh_.attrs;
        for (std::size_t t = a.point.size(); t-- > 0;) {
            ValueMap& m = a.point[t];
            if (t >= uneven_.size() || !uneven_[t].on) {
                if (m.components == 0)
                    m.components = 1; // no vertices: nothing to hold
                continue;
            }
            UnevenList& u = uneven_[t];
            const std::size_t points = u.lengths.size();
            const double size = double(value_size(m.type)),
                         length_size = double(value_size(u.length_type));
            const double rows = double(points) * (double(u.longest) * size + length_size);
            const double held = double(u.packed.size()) + double(points) * length_size;
            if (u.longest > std::numeric_limits<std::uint32_t>::max() ||
                rows > std::max(max_list_rows_bytes, list_rows_factor * held)) {
                const std::string name = m.name;
                warnings_.add([&] { return name_; },
                              "vertex list property '" + name + "' is skipped: its longest list (" +
                                  std::to_string(u.longest) + " values) on each of the " +
                                  std::to_string(points) + " vertices would take " +
                                  std::to_string(std::llround(rows / 1048576.0)) +
                                  " MiB, more than 16 times what the file holds of it");
                a.point.erase(a.point.begin() + static_cast<std::ptrdiff_t>(t));
                std::erase_if(a.ply.vertex,
                              [&](const PlyProperty& q) { return q.list && q.name == name; });
                continue;
            }
            m.varying = true;
            m.length_type = u.length_type;
            m.components = static_cast<std::uint32_t>(u.longest);
            m.data.assign(static_cast<std::size_t>(rows), 0); // padding reads as zeros
            const std::size_t item = value_size(m.type);
            std::size_t from = 0;
            for (std::size_t i = 0; i < points; ++i) {
                const auto n = static_cast<std::size_t>(u.lengths[i]);
                if (n)
                    std::memcpy(m.row(i), u.packed.data() + from, n * item);
                from += n * item;
                store_value(m.length_type, m.row(i) + m.components * item, double(n));
            }
            u = UnevenList{};
        }
    }

    bool element(const Element& e)
    {
        if (e.carried >= 0)
            return carry(e, mesh_.attrs.ply.elements[static_cast<std::size_t>(e.carried)]);
        std::vector<std::string>* names = nullptr;
        // Every row takes at least this many bytes, so a count from the header
        // reserves no more than the rest of the file can fill; a false count
        // ends in a read past the data, reported as such.
        auto rows = static_cast<std::size_t>(
            std::min<std::uint64_t>(e.count, in_.remaining() / Source::row_minimum(e) + 1));
        switch (e.kind) {
        case ElementKind::Vertex:
            if (e.count >= std::numeric_limits<std::uint32_t>::max())
                return fail_at(in_.position(), "too many vertices");
            mesh_.points.reserve(rows);
            mesh_.point_flags.reserve(rows);
            break;
        case ElementKind::Face:
            if (e.count >= std::numeric_limits<std::uint32_t>::max())
                return fail_at(in_.position(), "too many faces");
            mesh_.poly_start.reserve(rows + 1);
            for (const Property& p : e.properties)
                if (p.role == Role::Indices)
                    mesh_.poly_points.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                        std::uint64_t{rows} * 4, in_.remaining() / Source::item_minimum(p.type))));
            mesh_.poly_flags.reserve(rows);
            mesh_.poly_kind.reserve(rows);
            mesh_.poly_surface.reserve(rows);
            mesh_.poly_part.reserve(rows);
            break;
        case ElementKind::SurfaceNames: names = &surface_names_; break;
        case ElementKind::PartNames: names = &part_names_; break;
        case ElementKind::Other: break;
        }
        Attributes& attrs = mesh_.attrs;
        if (e.kind == ElementKind::Vertex)
            for (const Property& p : e.properties)
                if (p.target >= 0)
                    attrs.point[static_cast<std::size_t>(p.target)].data.reserve(
                        rows * value_size(p.type));
        for (std::uint64_t row = 0; row < e.count; ++row) {
            Vec3 v;
            PolyKind kind = PolyKind::Face;
            std::uint32_t surface = 0, part = 0;
            bool have_indices = false;
            bool non_finite = false;
            std::uint64_t non_finite_at = 0; // the first such coordinate
            std::string text;
            for (const Property& p : e.properties) {
                std::uint64_t where = in_.position();
                if (p.list) {
                    std::uint64_t count = 0;
                    if (!read_list_length(e, row, p, where, &count))
                        return false;
                    if (p.role == Role::Indices && !have_indices) {
                        have_indices = true;
                        if (count == 0)
                            return fail_at(where, "face " + std::to_string(row) + " has no points");
                        for (std::uint64_t k = 0; k < count; ++k) {
                            std::uint64_t at = in_.position();
                            std::int64_t index;
                            if (!in_.read_int(p.type, &index))
                                return read_failed(e, row, p);
                            if (index < 0 ||
                                index >= static_cast<std::int64_t>(
                                             std::numeric_limits<std::uint32_t>::max()))
                                return fail_at(at, "face " + std::to_string(row) +
                                                       " has a bad vertex index " +
                                                       std::to_string(index));
                            if (largest_row_ == no_row ||
                                static_cast<std::uint64_t>(index) > largest_index_) {
                                largest_index_ = static_cast<std::uint64_t>(index);
                                largest_row_ = row;
                                largest_at_ = at;
                            }
                            mesh_.poly_points.push_back(static_cast<std::uint32_t>(index));
                        }
                    } else if (p.role == Role::Name) {
                        for (std::uint64_t k = 0; k < count; ++k) {
                            std::int64_t c;
                            if (!in_.read_int(p.type, &c))
                                return read_failed(e, row, p);
                            text.push_back(static_cast<char>(static_cast<unsigned char>(c)));
                        }
                    } else if (const int t = p.target; t >= 0 && e.kind == ElementKind::Vertex) {
                        if (!vertex_list(e, row, p, static_cast<std::size_t>(t), count))
                            return false;
                    } else if (t >= 0) {
                        if (longer_than_the_rest(count, p.type))
                            return read_failed(e, row, p);
                        pending_.push_back({t, count, where, list_values_.size()});
                        if (!read_list_items(e, row, p, count))
                            return false;
                    } else if (!in_.skip(p.type, count)) {
                        return read_failed(e, row, p);
                    }
                    continue;
                }
                switch (p.role) {
                case Role::X:
                case Role::Y:
                case Role::Z: {
                    double c;
                    if (!in_.read_double(p.type, &c, p.form.get()))
                        return read_failed(e, row, p);
                    if (!std::isfinite(c) && !non_finite) {
                        non_finite = true;
                        non_finite_at = where;
                    }
                    // ASCII text for a `float` gives its float, as binary
                    // would, unless that overflows: then the text's value
                    // is kept (and written back as a double).
                    if (p.type == ValueType::Float32 && std::isfinite(static_cast<float>(c)))
                        c = static_cast<float>(c);
                    (p.role == Role::X ? v.x : p.role == Role::Y ? v.y : v.z) = c;
                    break;
                }
                case Role::Kind:
                case Role::Surface:
                case Role::Part: {
                    std::int64_t n;
                    if (!in_.read_int(p.type, &n))
                        return read_failed(e, row, p);
                    if (p.role == Role::Kind) {
                        if (n < 0 || n > 2)
                            return fail_at(where, "face " + std::to_string(row) +
                                                      " has an unknown kind " + std::to_string(n));
                        kind = static_cast<PolyKind>(n);
                    } else {
                        if (n < 0 || n >= static_cast<std::int64_t>(
                                              std::numeric_limits<std::uint32_t>::max()))
                            return fail_at(where, "face " + std::to_string(row) + " has a bad " +
                                                      p.name + " number " + std::to_string(n));
                        auto id = static_cast<std::uint32_t>(n);
                        std::uint32_t& largest =
                            p.role == Role::Surface ? largest_surface_ : largest_part_;
                        Check& check = p.role == Role::Surface ? surface_check_ : part_check_;
                        if (id > largest || check.row == no_row) {
                            largest = id;
                            check = Check{row, where};
                        }
                        (p.role == Role::Surface ? surface : part) = id;
                    }
                    break;
                }
                default:
                    if (const int t = p.target; t >= 0) {
                        double x;
                        if (!in_.read_double(p.type, &x, p.form.get()))
                            return read_failed(e, row, p);
                        ValueMap& m = e.kind == ElementKind::Vertex
                                          ? attrs.point[static_cast<std::size_t>(t)]
                                          : attrs.polygon[static_cast<std::size_t>(t)];
                        m.push_row(&x);
                    } else if (!in_.skip(p.type, 1)) {
                        return read_failed(e, row, p);
                    }
                    break;
                }
            }
            switch (e.kind) {
            case ElementKind::Vertex:
                if (non_finite)
                    warnings_.add([&] { return Source::where(name_, non_finite_at); },
                                  io_detail::non_finite_warning);
                mesh_.points.push_back(v);
                mesh_.point_flags.push_back(0);
                break;
            case ElementKind::Face:
                if (mesh_.poly_points.size() >= std::numeric_limits<std::uint32_t>::max())
                    return fail_at(in_.position(), "too many vertex indices for one mesh");
                if (!pending_.empty() &&
                    !finish_lists(row, mesh_.poly_points.size() - mesh_.poly_start.back()))
                    return false;
                mesh_.poly_start.push_back(static_cast<std::uint32_t>(mesh_.poly_points.size()));
                mesh_.poly_flags.push_back(0);
                mesh_.poly_kind.push_back(kind);
                mesh_.poly_surface.push_back(surface);
                mesh_.poly_part.push_back(part);
                break;
            case ElementKind::SurfaceNames:
            case ElementKind::PartNames: names->push_back(std::move(text)); break;
            case ElementKind::Other: break;
            }
        }
        return true;
    }

    bool take_names(std::vector<std::string>& names, std::vector<std::string>& into,
                    const char* what)
    {
        if (names.empty())
            return true;
        std::unordered_map<std::string, std::size_t> seen;
        for (const std::string& n : names)
            if (!seen.emplace(n, 0).second) {
                *error_ = name_ + ": the " + what + " name " + quoted(n) + " appears twice";
                return false;
            }
        into = std::move(names);
        return true;
    }

    bool finish()
    {
        keep_forms();
        finish_uneven_lists();
        for (CornerMap& c : mesh_.attrs.corner)
            if (c.values.components == 0)
                c.values.components = 1; // every list was empty: no values at all
        if (largest_row_ != no_row && largest_index_ >= mesh_.points.size())
            return fail_at(largest_at_, "face " + std::to_string(largest_row_) + " uses vertex " +
                                            std::to_string(largest_index_) + ", but there are " +
                                            std::to_string(mesh_.points.size()) + " vertices");
        if (!take_names(surface_names_, mesh_.surfaces, "surface") ||
            !take_names(part_names_, mesh_.parts, "part"))
            return false;
        if (surface_check_.row != no_row && largest_surface_ >= mesh_.surfaces.size())
            return fail_at(surface_check_.at,
                           "face " + std::to_string(surface_check_.row) + " names surface " +
                               std::to_string(largest_surface_) + ", but there are " +
                               std::to_string(mesh_.surfaces.size()));
        if (part_check_.row != no_row && largest_part_ >= mesh_.parts.size())
            return fail_at(part_check_.at, "face " + std::to_string(part_check_.row) +
                                               " names part " + std::to_string(largest_part_) +
                                               ", but there are " +
                                               std::to_string(mesh_.parts.size()));
        return true;
    }

    static constexpr std::uint64_t no_row = std::numeric_limits<std::uint64_t>::max();
    struct Check {
        std::uint64_t row = no_row;
        std::uint64_t at = 0;
    };

    // A vertex list whose lengths differ, gathered until the longest is known.
    struct UnevenList {
        bool on = false;
        ValueType length_type = ValueType::UInt8;
        std::vector<std::uint8_t> packed; // the lists one after another, in their type
        std::vector<std::uint64_t> lengths;
        std::uint64_t longest = 0;
    };
    // Rows as long as the longest list may take this much, or this many times
    // what the file holds of the lists, whichever is more.
    static constexpr double max_list_rows_bytes = 64.0 * 1048576.0;
    static constexpr double list_rows_factor = 16.0;
    std::vector<UnevenList> uneven_; // per per-point map
    std::vector<PendingList> pending_;
    std::vector<double> list_values_;
    Source& in_;
    Header& header_;
    const std::string& name_;
    Mesh& mesh_;
    std::string* error_;
    io_detail::Warnings& warnings_;
    std::vector<std::string> surface_names_, part_names_;
    // The largest number of each kind and where it was first seen: the range
    // checks wait for the end, since the elements may come in any order.
    std::uint64_t largest_index_ = 0, largest_row_ = no_row, largest_at_ = 0;
    std::uint32_t largest_surface_ = 0, largest_part_ = 0;
    Check surface_check_, part_check_;
};

} // namespace

namespace io_detail {

bool read_ply(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings)
{
    *scene = Scene{};
    Header header;
    HeaderParser parser(in, p, name, error, warnings);
    if (!parser.parse(&header))
        return false;
    Mesh& mesh = scene->layers[0];
    if (header.format == MeshFormat::PlyAscii) {
        AsciiSource source(in, header.body, header.body_line);
        return BodyReader<AsciiSource>(source, header, name, mesh, error, warnings).read();
    }
    in.set_binary();
    BinarySource source(in, header.body, header.format == MeshFormat::PlyBinaryBig);
    return BodyReader<BinarySource>(source, header, name, mesh, error, warnings).read();
}

} // namespace io_detail

} // namespace modhost
