// PLY, ASCII and binary in either byte order: a hand-written reader (no PLY
// library in Debian fits) and writer. Every read is bounds-checked and no
// count from a header is trusted before it is held against the file's size.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "attribute_forms.h"
#include "io_detail.h"
#include "mesh_io.h"
#include "number_form.h"

namespace modhost {

namespace {

using io_detail::format_private;
using io_detail::is_blank;
using io_detail::is_space;
using io_detail::quoted;

// The order is shared with ValueType: keep_layout, carry and others convert between the two with a
// plain static_cast, so an entry added or moved here must be matched there.
enum class Type : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct TypeName {
    std::string_view name;
    Type type;
};
// Two spellings are accepted for each type, so a file that says uchar and one that says uint8 end
// up with the same Type. type_name writes the C-like spelling.
constexpr TypeName type_names[] = {
    {"char", Type::Int8},       {"int8", Type::Int8},       {"uchar", Type::UInt8},
    {"uint8", Type::UInt8},     {"short", Type::Int16},     {"int16", Type::Int16},
    {"ushort", Type::UInt16},   {"uint16", Type::UInt16},   {"int", Type::Int32},
    {"int32", Type::Int32},     {"uint", Type::UInt32},     {"uint32", Type::UInt32},
    {"float", Type::Float32},   {"float32", Type::Float32}, {"double", Type::Float64},
    {"float64", Type::Float64},
};

// `sized` tells the names with a size (`float32`), so that a file's own
// names are written back.
bool type_from_name(std::string_view name, Type* type, bool* sized)
{
    for (std::size_t i = 0; i < std::size(type_names); ++i)
        if (type_names[i].name == name) {
            *type = type_names[i].type;
            *sized = i % 2 == 1;
            return true;
        }
    return false;
}

// Bytes of a value in a binary file and in the buffer of a carried element. The return after the
// switch is for a number outside the enum; being 1 and not 0, it keeps divisions by the size
// defined.
std::size_t type_size(Type t)
{
    switch (t) {
    case Type::Int8:
    case Type::UInt8: return 1;
    case Type::Int16:
    case Type::UInt16: return 2;
    case Type::Int32:
    case Type::UInt32:
    case Type::Float32: return 4;
    case Type::Float64: return 8;
    }
    return 1;
}

bool is_integer(Type t) { return t != Type::Float32 && t != Type::Float64; }

// Inlined for the ASCII reader's sake (see AsciiSource).
[[gnu::always_inline]] inline bool in_range(Type t, std::int64_t v)
{
    switch (t) {
    case Type::Int8: return v >= -128 && v <= 127;
    case Type::UInt8: return v >= 0 && v <= 255;
    case Type::Int16: return v >= -32768 && v <= 32767;
    case Type::UInt16: return v >= 0 && v <= 65535;
    case Type::Int32: return v >= -2147483648LL && v <= 2147483647LL;
    case Type::UInt32: return v >= 0 && v <= 4294967295LL;
    default: return true;
    }
}

// What the mesh takes from a property.
enum class Role : std::uint8_t { None, X, Y, Z, Indices, Kind, Surface, Part, Name };

struct Property {
    std::string name;
    Type type = Type::UInt8; // the item type for a list
    bool list = false;
    Type count_type = Type::UInt8;
    Role role = Role::None;
    std::uint8_t spelling = 0; // as PlyProperty::spelling
};

// Other is the starting value. It stays for an element with an unknown name, and also for a
// surface or part element that has no usable list of names.
enum class ElementKind : std::uint8_t { Other, Vertex, Face, SurfaceNames, PartNames };

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
    // Kept so that assign_roles and the warnings can point at the element's own line after the
    // whole header has been read.
    std::size_t header_line = 0;
    ElementKind kind = ElementKind::Other;
};

enum class Encoding { Ascii, BinaryLittle, BinaryBig };

struct Header {
    Encoding encoding = Encoding::Ascii;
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
    // The words are views into the line, which is itself a view into the input window. They hold
    // until the next line is read, so whatever must last longer is copied into a std::string.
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
                if (w[1] == "ascii")
                    header->encoding = Encoding::Ascii;
                else if (w[1] == "binary_little_endian")
                    header->encoding = Encoding::BinaryLittle;
                else if (w[1] == "binary_big_endian")
                    header->encoding = Encoding::BinaryBig;
                else
                    return fail("unknown PLY encoding " + quoted(w[1]));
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
                    if (!type_from_name(w[2], &p.count_type, &count_sized) ||
                        !type_from_name(w[3], &p.type, &sized))
                        return fail("unknown property type in " + quoted(line));
                    if (!is_integer(p.count_type))
                        return fail("a list count type must be an integer type");
                    p.list = true;
                    p.name = std::string(w[4]);
                } else {
                    if (w.size() != 3)
                        return fail("a property line needs a type and a name");
                    if (!type_from_name(w[1], &p.type, &sized))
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

    // Gives the next line without its end and moves pos_ past it. When the window holds no line
    // end, more is called, which may move the window and pos_ with it, so views from earlier lines
    // are stale by then. False means that the data ended, the input failed or the line grew too
    // long; too_long_ tells the last case apart.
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
            // Remembers how much has been looked through, as an offset and not a pointer, because
            // more may move the bytes. A line that arrives in several pieces is scanned once and
            // not again from its start.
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
        // One carriage return is removed and counted. parse compares the count with the number of
        // lines to learn whether the whole header used that line end.
        if (!l.empty() && l.back() == '\r') {
            l.remove_suffix(1);
            ++cr_lines_;
        }
        *line = l;
        pos_ = nl + 1;
        return true;
    }

    // Decides what each element and property means to the mesh. It runs after the whole header is
    // read, because the surface and part numbers of a face depend on elements that may come later.
    // Its failures are reported at the line of the element.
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
                    // A list named x, y or z is no coordinate: it keeps the role None and becomes
                    // a per-point map. A scalar of any type will do, integers included, since
                    // coordinates are read as doubles.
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
                    // The first list with either name gives the corners. Another one keeps the
                    // role None and is read like any other face list, as per-corner values.
                    if (p.list && !indices &&
                        (p.name == "vertex_indices" || p.name == "vertex_index")) {
                        if (!is_integer(p.type))
                            return fail("the face " + p.name + " list must hold integers");
                        p.role = Role::Indices;
                        indices = true;
                    } else if (!p.list && is_integer(p.type)) {
                        // These names have a meaning for integer scalars alone; a float property
                        // called surface stays an ordinary per-polygon map.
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
                // An element of names needs a list called name with one-byte items, the
                // characters. Without it the element stays Other and is carried, and a later
                // element of the same name may still supply the names.
                for (Property& p : e.properties)
                    if (p.list && p.name == "name" &&
                        (p.type == Type::Int8 || p.type == Type::UInt8)) {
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
    // end_ is a copy of the window's end and has to be fetched again after each call of more.
    // swap_ is true when host and file differ: for a big-endian file on a little-endian host the
    // test is false != true, so the bytes of each value are reversed.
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
    // Exact for binary data: an item takes the bytes of its type, so 100 bytes cannot hold more
    // than 25 floats.
    static std::uint64_t item_minimum(Type t) { return type_size(t); }
    // The least bytes a row can take (a row has at least one property).
    static std::uint64_t row_minimum(const Element& e)
    {
        // A list may be empty, so its length alone counts. Three float coordinates and a list with
        // a uchar length need at least 4 + 4 + 4 + 1 = 13 bytes. Callers divide by this sum, which
        // is above zero because read passes over elements without properties.
        std::uint64_t n = 0;
        for (const Property& p : e.properties)
            n += type_size(p.list ? p.count_type : p.type);
        return n;
    }
    bool at_end_of_data() const { return true; } // bytes after the last element are ignored
    std::string_view last_token() const { return {}; }

    // Binary values have no text form.
    bool read_double(Type t, double* v, io_detail::NumberFormDetector* = nullptr)
    {
        // Every type goes out as a double. Integers of up to 32 bits and floats fit a double
        // exactly, so the value can later be stored in its own type again without a change.
        switch (t) {
        case Type::Float32: {
            float f;
            if (!raw(&f))
                return false;
            *v = f;
            return true;
        }
        case Type::Float64: return raw(v);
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
    bool read_int(Type t, std::int64_t* v)
    {
        // The bytes are read in their own type before they are widened, so that the sign comes out
        // right: 0xFF is -1 as Int8 and 255 as UInt8.
        switch (t) {
        case Type::Int8: return widen<std::int8_t>(v);
        case Type::UInt8: return widen<std::uint8_t>(v);
        case Type::Int16: return widen<std::int16_t>(v);
        case Type::UInt16: return widen<std::uint16_t>(v);
        case Type::Int32: return widen<std::int32_t>(v);
        case Type::UInt32: return widen<std::uint32_t>(v);
        default: return false;
        }
    }

    bool skip(Type t, std::uint64_t n)
    {
        start_ = position();
        std::uint64_t size = type_size(t);
        // The division keeps this test free of overflow whatever n is. On a stream of unknown size
        // the loop below finds the end instead. The product stays in range there, because n is at
        // most a 32-bit list length and size at most 8.
        if (in_.size_known() && n > remaining() / size)
            return false;
        std::uint64_t bytes = n * size;
        // Drops whole windows until the target lies in the current one. With 100 bytes to skip and
        // 60 in the window, 40 are left after the next call of more.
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
        // Taken before more input is fetched, which may move p_. For a value cut off by the end of
        // the data this is the byte it began at.
        start_ = position();
        while (static_cast<std::size_t>(end_ - p_) < n) {
            bool more = in_.more(&p_);
            // Fetched before the result is looked at, so that p_ and end_ belong to the same
            // window even when no more data came.
            end_ = in_.end();
            if (!more)
                return false;
        }
        return true;
    }
    template <class T> bool raw(T* out)
    {
        // The size test comes first, so refill is called just for a value that reaches past the
        // window's end.
        if (static_cast<std::size_t>(end_ - p_) < sizeof(T) && !refill(sizeof(T)))
            return false;
        // The value goes through a small array because p_ need not be aligned for T. The swap
        // exchanges the outer bytes first and works inwards, so 12 34 56 78 becomes 78 56 34 12;
        // for a single byte the loop does nothing.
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
    // Both line numbers start at the line after end_header, so messages about the rows give line
    // numbers of the whole file.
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
    static std::uint64_t item_minimum(Type) { return 2; }
    static std::uint64_t row_minimum(const Element& e) { return 2 * e.properties.size(); }
    bool at_end_of_data()
    {
        skip_space();
        return p_ == end_ && !in_.failed();
    }
    std::string_view last_token() const { return token_; }

    // `form`, when given, sees the token of a float or double.
    [[gnu::always_inline]] bool read_double(Type t, double* v,
                                            io_detail::NumberFormDetector* form = nullptr)
    {
        if (is_integer(t)) {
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
        // Works by comparing counts. When 100 rows all ended in blank, carriage return and line
        // feed, the result is those three characters; one row without the blank takes the blank
        // away from all. The counts are complete once at_end_of_data has passed the last blanks.
        // Data without any line end gives a plain line feed.
        std::string end = lines_ > 0 && blank_lines_ == lines_ ? " " : "";
        return end + (lines_ > 0 && cr_lines_ == lines_ ? "\r\n" : "\n");
    }

    [[gnu::always_inline]] bool read_int(Type t, std::int64_t* v)
    {
        if (!next_token())
            return false;
        bad_ = !io_detail::parse_int(token_.data(), token_.data() + token_.size(), v) ||
               !in_range(t, *v);
        return !bad_;
    }

    bool skip(Type, std::uint64_t n)
    {
        // Words are counted and not parsed, so the type does not matter and a skipped word need
        // not be a number.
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
    BodyReader(Source& source, const Header& header, const std::string& name, Mesh& mesh,
               std::string* error, io_detail::Warnings& warnings)
        : in_(source), header_(header), name_(name), mesh_(mesh), error_(error), warnings_(warnings)
    {
        keep_layout();
    }

    bool read()
    {
        for (const Element& e : header_.elements) {
            // keep_layout has already recorded what an element passed over here looks like, so it
            // is not lost for the writer.
            if (e.properties.empty() || e.count == 0)
                continue; // rows without properties take no bytes
            if (!element(e))
                return false;
        }
        // In ASCII, words after the last row mean that counts and data do not agree, so the file
        // is refused rather than read in part. The binary source answers true here whatever
        // follows.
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
        a.source = header_.encoding == Encoding::Ascii          ? SourceFormat::PlyAscii
                   : header_.encoding == Encoding::BinaryLittle ? SourceFormat::PlyBinaryLittle
                                                                : SourceFormat::PlyBinaryBig;
        std::uint32_t vertex_or_face = 0;
        for (const Element& e : header_.elements) {
            std::vector<int> targets(e.properties.size(), -1), slots(targets);
            forms_.emplace_back(e.properties.size());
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
                carried_.push_back(static_cast<int>(a.ply.elements.size()));
                a.ply.elements.push_back(std::move(x));
            } else {
                carried_.push_back(-1);
                if (e.kind == ElementKind::Face && vertex_or_face == 0)
                    a.ply.face_first = true;
                a.ply.vertex_element = a.ply.vertex_element || e.kind == ElementKind::Vertex;
                a.ply.face_element = a.ply.face_element || e.kind == ElementKind::Face;
                vertex_or_face += e.kind == ElementKind::Vertex || e.kind == ElementKind::Face;
            }
            if (e.kind == ElementKind::Vertex || e.kind == ElementKind::Face) {
                const bool vertex = e.kind == ElementKind::Vertex;
                for (std::size_t i = 0; i < e.properties.size(); ++i) {
                    const Property& p = e.properties[i];
                    if (p.role == Role::Kind || p.role == Role::Surface || p.role == Role::Part)
                        continue; // modhost's own, written again when needed
                    std::vector<PlyProperty>& kept = vertex ? a.ply.vertex : a.ply.face;
                    slots[i] = static_cast<int>(kept.size());
                    kept.push_back(kept_property(p));
                    if (p.role != Role::None)
                        continue;
                    ValueMap m;
                    m.name = p.name;
                    m.type = static_cast<ValueType>(p.type);
                    if (vertex) {
                        if (p.list)
                            m.components = 0; // set by the first vertex
                        targets[i] = static_cast<int>(a.point.size());
                        a.point.push_back(std::move(m));
                    } else if (!p.list) {
                        targets[i] = static_cast<int>(a.polygon.size());
                        a.polygon.push_back(std::move(m));
                    } else {
                        targets[i] = static_cast<int>(a.corner.size());
                        m.components = 0; // set by the first face with values
                        CornerMap c;
                        c.values = std::move(m);
                        a.corner.push_back(std::move(c));
                    }
                }
            }
            targets_.push_back(std::move(targets));
            slots_.push_back(std::move(slots));
        }
        for (std::size_t i = 0; i < header_.elements.size(); ++i) {
            std::vector<io_detail::NumberFormDetector*> ptrs;
            for (std::size_t k = 0; k < header_.elements[i].properties.size(); ++k)
                ptrs.push_back(std::is_same_v<Source, AsciiSource> &&
                                       !is_integer(header_.elements[i].properties[k].type)
                                   ? &forms_[i][k]
                                   : nullptr);
            form_ptrs_.push_back(std::move(ptrs));
        }
    }

    static PlyProperty kept_property(const Property& p)
    {
        PlyProperty kept{p.name, static_cast<ValueType>(p.type), p.list,
                         static_cast<ValueType>(p.count_type)};
        kept.spelling = p.spelling;
        return kept;
    }

    // What sees the tokens of property p of element e: only ASCII floats and
    // doubles have a text form.
    io_detail::NumberFormDetector* form_of(const Element& e, const Property& p)
    {
        // The subtractions find the place of e and p in the header, so both must be references
        // into header_ and not copies.
        return form_ptrs_[static_cast<std::size_t>(&e - header_.elements.data())]
                         [static_cast<std::size_t>(&p - e.properties.data())];
    }

    // The text forms found, into the layout, and how the rows ended.
    void keep_forms()
    {
        if constexpr (std::is_same_v<Source, AsciiSource>) {
            PlyLayout& layout = mesh_.attrs.ply;
            layout.row_end = in_.row_end();
            for (std::size_t i = 0; i < header_.elements.size(); ++i) {
                const Element& e = header_.elements[i];
                for (std::size_t k = 0; k < e.properties.size(); ++k) {
                    const Property& p = e.properties[k];
                    PlyProperty* kept = nullptr;
                    if (carried_[i] >= 0)
                        kept =
                            &layout.elements[static_cast<std::size_t>(carried_[i])].properties[k];
                    else if (slots_[i][k] >= 0)
                        kept = &(e.kind == ElementKind::Vertex
                                     ? layout.vertex
                                     : layout.face)[static_cast<std::size_t>(slots_[i][k])];
                    if (kept && !is_integer(p.type))
                        kept->text = forms_[i][k].text(static_cast<ValueType>(p.type), e.count);
                }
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
        // at is where the list's length stands, for the messages of finish_lists.
        std::uint64_t count, at;
        // An offset and not a pointer, because the buffer may move while further lists of the same
        // row are read.
        std::size_t first; // in list_values_
    };

    bool finish_lists(std::uint64_t row, std::size_t corners)
    {
        // Hands each list of the row to its corner map, now that the number of corners is known.
        // That number is at least 1, since a face without points was refused, so the divisions are
        // defined. In c.corner each corner gets one entry: the number of its row of values, or
        // no_value.
        for (const PendingList& l : pending_) {
            CornerMap& c = mesh_.attrs.corner[static_cast<std::size_t>(l.map)];
            ValueMap& v = c.values;
            // An empty list says that this face has no values. Its corners are entered all the
            // same, so that c.corner stays in step with poly_points.
            if (l.count == 0) {
                c.corner.resize(c.corner.size() + corners, no_value);
                continue;
            }
            // The first list with values fixes the width for the rest of the file. Eight values on
            // a quad give 8 / 4 = 2 per corner, and a later triangle must then bring 6.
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
                // The number is taken before the row is pushed. Corner k starts at l.first + k *
                // components, so with two values per corner the second corner takes items 2 and 3
                // of its list.
                c.corner.push_back(static_cast<std::uint32_t>(v.rows()));
                v.push_row(list_values_.data() + l.first + k * v.components);
            }
        }
        // Both are emptied together, since the pending entries hold offsets into list_values_. The
        // next face starts at offset 0 again.
        pending_.clear();
        list_values_.clear();
        return true;
    }

    // A list longer than the rest of the file can hold ends the read before
    // its items are read (a count is not trusted). Of a stream only what has
    // come so far is known, so there each item is read until the data ends.
    bool longer_than_the_rest(std::uint64_t count, Type t) const
    {
        // An ASCII item takes a separator and a digit at least: with 10 bytes left, 5 numbers can
        // follow and 6 cannot. Dividing the rest, instead of multiplying the count, keeps the test
        // free of overflow.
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
        // Signed length types can give a negative number. Made unsigned it would be an enormous
        // count, so it is refused before the cast.
        if (n < 0)
            return fail_at(where, "negative list length in " + e.name + " " + std::to_string(row));
        *count = static_cast<std::uint64_t>(n);
        return true;
    }

    // A list's `count` items, appended to list_values_.
    bool read_list_items(const Element& e, std::uint64_t row, const Property& p,
                         std::uint64_t count)
    {
        // Appends without clearing, so that several lists of one face can share the buffer.
        // vertex_list, which needs one list at a time, clears it itself.
        io_detail::NumberFormDetector* form = form_of(e, p);
        for (std::uint64_t k = 0; k < count; ++k) {
            double x;
            if (!in_.read_double(p.type, &x, form))
                return read_failed(e, row, p);
            list_values_.push_back(x);
        }
        return true;
    }

    // A read failed: at the end of the data, or on a bad number (ASCII).
    bool read_failed(const Element& e, std::uint64_t row, const Property& p)
    {
        std::string at = e.name + " " + std::to_string(row) + " (property '" + p.name + "')";
        // The input's own error is asked for first, because to the source a failed input looks the
        // same as the end of the data.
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
        // The least stored size of a row, with each list counted by its length alone. row_minimum
        // would not do here, since for ASCII it counts characters and not stored bytes.
        std::size_t least = 0;
        for (const Property& p : e.properties)
            least += type_size(p.list ? p.count_type : p.type);
        // Makes room for the declared rows or for what the rest of the data can hold, whichever is
        // less. If a binary header promises 1,000,000 rows of 12 bytes and 1200 bytes are left,
        // 1200 / 12 + 1 = 101 rows are reserved.
        x.data.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(e.count, in_.remaining() / Source::row_minimum(e) + 1) *
            least));
        auto put = [&](Type t, double v) {
            const std::size_t at = x.data.size();
            x.data.resize(at + type_size(t));
            store_value(static_cast<ValueType>(t), x.data.data() + at, v);
        };
        for (std::uint64_t row = 0; row < e.count; ++row)
            for (const Property& p : e.properties) {
                std::uint64_t count = 1;
                if (p.list) {
                    if (!read_list_length(e, row, p, in_.position(), &count))
                        return false;
                    if (longer_than_the_rest(count, p.type))
                        return read_failed(e, row, p);
                    // The length is stored ahead of its items, in its own type. put_carried_rows
                    // walks the buffer in this order, so the two must be changed together.
                    put(p.count_type, static_cast<double>(count));
                }
                io_detail::NumberFormDetector* form = form_of(e, p);
                for (std::uint64_t k = 0; k < count; ++k) {
                    double v;
                    if (!in_.read_double(p.type, &v, form))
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
        // The first vertex sets the width that later rows are compared with. An empty first list
        // leaves it at 0, and the packed form then starts at once.
        if (row == 0 && count <= std::numeric_limits<std::uint32_t>::max())
            m.components = static_cast<std::uint32_t>(count);
        // Entries are made when a list first needs one, so uneven_ may be shorter than the vector
        // of maps. finish_uneven_lists allows for that.
        if (uneven_.size() <= t)
            uneven_.resize(t + 1);
        UnevenList& u = uneven_[t];
        // Switches to the packed form once, at the first row that does not fit. With lists of 3, 3
        // and 5 values this happens at row 2: the 6 values held so far are moved over, lengths
        // becomes 3, 3, and the list of 5 is added further down.
        if (!u.on && (count != m.components || count == 0)) {
            u.on = true;
            u.length_type = static_cast<ValueType>(p.count_type);
            // Rows of one width lie one after another without gaps, which is the packed form
            // already, so the data can be moved as it is.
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
            // Items are stored in the map's own type and not as doubles; finish_uneven_lists later
            // copies them in blocks and relies on that.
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
        // Goes from the last map to the first, because a skipped list has its map erased and the
        // maps behind it move up. uneven_ still goes by the old numbers, and those stay right for
        // the maps not yet visited.
        for (std::size_t t = a.point.size(); t-- > 0;) {
            ValueMap& m = a.point[t];
            if (t >= uneven_.size() || !uneven_[t].on) {
                if (m.components == 0)
                    m.components = 1; // no vertices: nothing to hold
                continue;
            }
            UnevenList& u = uneven_[t];
            const std::size_t points = u.lengths.size();
            // The sizes are worked out as doubles, so that the number of points times the longest
            // list cannot wrap before it is held against the limit.
            const double size = double(value_size(m.type)),
                         length_size = double(value_size(u.length_type));
            // Each padded row takes the longest list plus one length. Take 1,000,000 vertices with
            // one float each, except a single list of 1000, and ushort lengths: rows is about 4.0
            // GB, held about 6.0 MB, and 16 times that is 96 MB, so the property is skipped.
            const double rows = double(points) * (double(u.longest) * size + length_size);
            const double held = double(u.packed.size()) + double(points) * length_size;
            if (u.longest > std::numeric_limits<std::uint32_t>::max() ||
                rows > std::max(max_list_rows_bytes, list_rows_factor * held)) {
                // A copy, because the map and its name are erased below while the name is still
                // needed to find the layout entry.
                const std::string name = m.name;
                warnings_.add([&] { return name_; },
                              "vertex list property '" + name + "' is skipped: its longest list (" +
                                  std::to_string(u.longest) + " values) on each of the " +
                                  std::to_string(points) + " vertices would take " +
                                  std::to_string(std::llround(rows / 1048576.0)) +
                                  " MiB, more than 16 times what the file holds of it");
                a.point.erase(a.point.begin() + static_cast<std::ptrdiff_t>(t));
                // The layout entry goes together with the map, so that the layout does not name a
                // property without values.
                std::erase_if(a.ply.vertex,
                              [&](const PlyProperty& q) { return q.list && q.name == name; });
                continue;
            }
            // These fields are set before row is called, since they determine the length of a row:
            // the items, padded to the longest list, and then the row's own length.
            m.varying = true;
            m.length_type = u.length_type;
            m.components = static_cast<std::uint32_t>(u.longest);
            m.data.assign(static_cast<std::size_t>(rows), 0); // padding reads as zeros
            const std::size_t item = value_size(m.type);
            std::size_t from = 0;
            for (std::size_t i = 0; i < points; ++i) {
                const auto n = static_cast<std::size_t>(u.lengths[i]);
                // For an empty list there is nothing to copy, and packed may have no storage at
                // all when every list was empty.
                if (n)
                    std::memcpy(m.row(i), u.packed.data() + from, n * item);
                from += n * item;
                store_value(m.length_type, m.row(i) + m.components * item, double(n));
            }
            // Releases the packed copy now and not at the end, which keeps the memory in use down
            // when several properties have uneven lists.
            u = UnevenList{};
        }
    }

    bool element(const Element& e)
    {
        // Carried elements take a path of their own: their rows are stored flat, and none of the
        // roles below apply to them.
        if (const int c = carried_[static_cast<std::size_t>(&e - header_.elements.data())]; c >= 0)
            return carry(e, mesh_.attrs.ply.elements[static_cast<std::size_t>(c)]);
        std::vector<std::string>* names = nullptr;
        // Every row takes at least this many bytes, so a count from the header
        // reserves no more than the rest of the file can fill; a false count
        // ends in a read past the data, reported as such.
        auto rows = static_cast<std::size_t>(
            std::min<std::uint64_t>(e.count, in_.remaining() / Source::row_minimum(e) + 1));
        switch (e.kind) {
        case ElementKind::Vertex:
            // Points are numbered with 32 bits, and the largest such value is refused as an index
            // below, so the count has to stay under it.
            if (e.count >= std::numeric_limits<std::uint32_t>::max())
                return fail_at(in_.position(), "too many vertices");
            mesh_.points.reserve(rows);
            mesh_.point_flags.reserve(rows);
            break;
        case ElementKind::Face:
            if (e.count >= std::numeric_limits<std::uint32_t>::max())
                return fail_at(in_.position(), "too many faces");
            // One entry more than there are faces: the vector starts with the beginning of the
            // first face, and each row adds the end of its own.
            mesh_.poly_start.reserve(rows + 1);
            // Four corners per face is a guess, cut down to what the rest of the data can hold.
            // Faces with more corners simply let the vector grow.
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
        const std::vector<int>& targets =
            targets_[static_cast<std::size_t>(&e - header_.elements.data())];
        io_detail::NumberFormDetector* const* const forms =
            form_ptrs_[static_cast<std::size_t>(&e - header_.elements.data())].data();
        Attributes& attrs = mesh_.attrs;
        // Counts one value per vertex, which fits scalars and is a first guess for lists.
        if (e.kind == ElementKind::Vertex)
            for (std::size_t i = 0; i < targets.size(); ++i)
                if (targets[i] >= 0)
                    attrs.point[static_cast<std::size_t>(targets[i])].data.reserve(
                        rows * value_size(static_cast<ValueType>(e.properties[i].type)));
        // Reads property after property in header order, the order in which the values stand in
        // the file. Coordinates, names and modhost's own numbers gather in the locals below and
        // enter the mesh at the end of the row. Map values and corner indices are appended to
        // their vectors as they come.
        for (std::uint64_t row = 0; row < e.count; ++row) {
            Vec3 v;
            PolyKind kind = PolyKind::Face;
            std::uint32_t surface = 0, part = 0;
            bool have_indices = false;
            bool non_finite = false;
            std::uint64_t non_finite_at = 0; // the first such coordinate
            std::string text;
            for (const Property& p : e.properties) {
                // Taken before anything is read, so that a refused value is reported at the place
                // where it stands and not at the one after it.
                std::uint64_t where = in_.position();
                if (p.list) {
                    std::uint64_t count = 0;
                    if (!read_list_length(e, row, p, where, &count))
                        return false;
                    if (p.role == Role::Indices && !have_indices) {
                        have_indices = true;
                        if (count == 0)
                            return fail_at(where, "face " + std::to_string(row) + " has no points");
                        // The count is not held against the rest of the file here. Each index is
                        // read before it is stored, so a false count ends where the data does, and
                        // memory grows no faster than the input.
                        for (std::uint64_t k = 0; k < count; ++k) {
                            std::uint64_t at = in_.position();
                            std::int64_t index;
                            if (!in_.read_int(p.type, &index))
                                return read_failed(e, row, p);
                            // Checked before the cast to 32 bits, which would turn -1 into
                            // 4294967295.
                            if (index < 0 ||
                                index >= static_cast<std::int64_t>(
                                             std::numeric_limits<std::uint32_t>::max()))
                                return fail_at(at, "face " + std::to_string(row) +
                                                       " has a bad vertex index " +
                                                       std::to_string(index));
                            // Keeps the largest index and where it stood. The vertex element may
                            // come after the faces, so finish makes one comparison that stands for
                            // all of them. The test for no_row lets the very first index be
                            // recorded even when it is 0.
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
                            // The way through unsigned char makes char and uchar files agree: -61
                            // and 195 give the same byte.
                            text.push_back(static_cast<char>(static_cast<unsigned char>(c)));
                        }
                    } else if (const int t = targets[&p - e.properties.data()];
                               t >= 0 && e.kind == ElementKind::Vertex) {
                        if (!vertex_list(e, row, p, static_cast<std::size_t>(t), count))
                            return false;
                    } else if (t >= 0) {
                        if (longer_than_the_rest(count, p.type))
                            return read_failed(e, row, p);
                        // The entry is made before the items are read, so list_values_.size() is
                        // the offset of the first one.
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
                    // With type float the text '0.1' ends up as 0.10000000149011612, the nearest
                    // float. '1e40' has no finite float and stays as it is, and write_ply then
                    // declares the column as double.
                    double c;
                    if (!in_.read_double(p.type, &c, forms[&p - e.properties.data()]))
                        return read_failed(e, row, p);
                    // The first such coordinate gives the position, so a vertex with three of them
                    // causes one warning, added at the end of its row.
                    if (!std::isfinite(c) && !non_finite) {
                        non_finite = true;
                        non_finite_at = where;
                    }
                    // ASCII text for a `float` gives its float, as binary
                    // would, unless that overflows: then the text's value
                    // is kept (and written back as a double).
                    if (p.type == Type::Float32 && std::isfinite(static_cast<float>(c)))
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
                        // Checked before the cast, as 0, 1 and 2 are the numbers accepted for a
                        // PolyKind.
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
                        // The same scheme as for vertex indices: the first number is recorded even
                        // when it is 0, later ones when they are larger. finish holds the record
                        // against the number of names, which may come after the faces.
                        if (id > largest || check.row == no_row) {
                            largest = id;
                            check = Check{row, where};
                        }
                        (p.role == Role::Surface ? surface : part) = id;
                    }
                    break;
                }
                // Properties with a value map. Where there is none, as for further scalars in an
                // element of names, the value is passed over.
                default:
                    if (const int t = targets[&p - e.properties.data()]; t >= 0) {
                        double x;
                        if (!in_.read_double(p.type, &x, forms[&p - e.properties.data()]))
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
                // poly_start holds 32-bit offsets into poly_points, so the total is checked before
                // it is cast below.
                if (mesh_.poly_points.size() >= std::numeric_limits<std::uint32_t>::max())
                    return fail_at(in_.position(), "too many vertex indices for one mesh");
                // The number of corners is what poly_points has gained since the last entry of
                // poly_start, so this must run before the new entry is pushed.
                if (!pending_.empty() &&
                    !finish_lists(row, mesh_.poly_points.size() - mesh_.poly_start.back()))
                    return false;
                // Each face adds one entry to every one of these arrays, which is what keeps them
                // in step.
                mesh_.poly_start.push_back(static_cast<std::uint32_t>(mesh_.poly_points.size()));
                mesh_.poly_flags.push_back(0);
                mesh_.poly_kind.push_back(kind);
                mesh_.poly_surface.push_back(surface);
                mesh_.poly_part.push_back(part);
                break;
            case ElementKind::SurfaceNames:
            // The row number becomes the number of the name, so the names have to stay in file
            // order.
            case ElementKind::PartNames: names->push_back(std::move(text)); break;
            case ElementKind::Other: break;
            }
        }
        return true;
    }

    bool take_names(std::vector<std::string>& names, std::vector<std::string>& into,
                    const char* what)
    {
        // With no names read, the mesh keeps those it was made with.
        if (names.empty())
            return true;
        // Names have to differ because they identify surfaces and parts: on writing, NameTable
        // would merge two equal ones into a single entry.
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
        // The order matters. keep_forms finds layout entries through slots_, and
        // finish_uneven_lists may erase entries of the vertex layout, which moves the ones behind
        // them.
        keep_forms();
        finish_uneven_lists();
        for (CornerMap& c : mesh_.attrs.corner)
            if (c.values.components == 0)
                c.values.components = 1; // every list was empty: no values at all
        // Indices count from 0, so with 8 vertices the largest one allowed is 7. Without any face
        // largest_row_ is still no_row and the check is passed over.
        if (largest_row_ != no_row && largest_index_ >= mesh_.points.size())
            return fail_at(largest_at_, "face " + std::to_string(largest_row_) + " uses vertex " +
                                            std::to_string(largest_index_) + ", but there are " +
                                            std::to_string(mesh_.points.size()) + " vertices");
        // The names enter the mesh before the two checks below, which count them there.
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

    // Marks that nothing has been recorded yet. No face reaches this row number, since the count
    // of faces is kept below the 32-bit limit.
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
    std::vector<UnevenList> uneven_;        // per per-point map
    std::vector<int> carried_;              // per element: its entry of the carried elements, or -1
    std::vector<std::vector<int>> targets_; // per element and property: its value map, or -1
    // per element and property: its entry in the layout's vertex or face
    // properties, or -1
    std::vector<std::vector<int>> slots_;
    std::vector<std::vector<io_detail::NumberFormDetector>> forms_;
    std::vector<std::vector<io_detail::NumberFormDetector*>> form_ptrs_; // null: no text form
    std::vector<PendingList> pending_;
    std::vector<double> list_values_;
    Source& in_;
    const Header& header_;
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

// The layers' names merged into one table, and each layer's numbers in it.
struct NameTable {
    std::vector<std::string> names;
    std::vector<std::vector<std::uint32_t>> of_layer;

    // Gives each different name one number, in order of first appearance. Layers with the names a,
    // b and b, c give the table a, b, c, while of_layer becomes 0, 1 for the first layer and 1, 2
    // for the second. A layer's own number n is then looked up as of_layer[layer][n].
    NameTable(const Scene& scene, bool surfaces)
    {
        std::unordered_map<std::string, std::uint32_t> ids;
        for (const Mesh& mesh : scene.layers) {
            const std::vector<std::string>& own = surfaces ? mesh.surfaces : mesh.parts;
            std::vector<std::uint32_t> map;
            for (const std::string& n : own) {
                auto [it, added] = ids.emplace(n, static_cast<std::uint32_t>(names.size()));
                if (added)
                    names.push_back(n);
                map.push_back(it->second);
            }
            of_layer.push_back(std::move(map));
        }
    }
};

class PlyWriter {
  public:
    PlyWriter(io_detail::Sink& sink, MeshFormat format, std::string_view row_end = "\n")
        : sink_(sink), binary_(format != MeshFormat::PlyAscii),
          swap_((format == MeshFormat::PlyBinaryBig) != (std::endian::native == std::endian::big)),
          row_end_(row_end)
    {
    }

    template <class T> void value(T v)
    {
        if (!binary_) {
            if constexpr (std::is_floating_point_v<T>) {
                char text[32];
                auto r = std::to_chars(text, text + sizeof text, v);
                sink_.put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
            } else if constexpr (std::is_signed_v<T>) {
                if (v < 0) {
                    sink_.put('-');
                    sink_.put_uint(static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)));
                } else {
                    sink_.put_uint(static_cast<std::uint64_t>(v));
                }
            } else {
                sink_.put_uint(v);
            }
            return;
        }
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (swap_)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        sink_.put_bytes(b, sizeof(T));
    }
    // A value in a PLY type; every type's values fit a double exactly. In
    // ASCII a float or double is written in `form`, with the words of `text`.
    void typed(ValueType t, double v, const NumberForm& form = {}, const NumberText* text = nullptr)
    {
        if (!binary_ && (t == ValueType::Float32 || t == ValueType::Float64)) {
            char out[io_detail::number_text_capacity];
            sink_.put(std::string_view(out, io_detail::write_number(out, t, v, form, text)));
            return;
        }
        switch (t) {
        case ValueType::Int8: value(static_cast<std::int8_t>(v)); break;
        case ValueType::UInt8: value(static_cast<std::uint8_t>(v)); break;
        case ValueType::Int16: value(static_cast<std::int16_t>(v)); break;
        case ValueType::UInt16: value(static_cast<std::uint16_t>(v)); break;
        case ValueType::Int32: value(static_cast<std::int32_t>(v)); break;
        case ValueType::UInt32: value(static_cast<std::uint32_t>(v)); break;
        case ValueType::Float32: value(static_cast<float>(v)); break;
        case ValueType::Float64: value(v); break;
        }
    }
    void space()
    {
        if (!binary_)
            sink_.put(' ');
    }
    void end_row()
    {
        if (binary_)
            return;
        if (row_end_.size() == 1)
            sink_.put(row_end_[0]);
        else
            sink_.put(row_end_);
    }
    void name_row(const std::string& name)
    {
        value(static_cast<std::uint32_t>(name.size()));
        for (char c : name) {
            space();
            value(static_cast<std::uint8_t>(c));
        }
        end_row();
    }

  private:
    io_detail::Sink& sink_;
    bool binary_;
    bool swap_;
    std::string_view row_end_;
};

// The name of a type in the header: C's (`float`) or, `sized`, with its size
// (`float32`).
std::string_view type_name(ValueType t, bool sized)
{
    for (std::size_t i = sized; i < std::size(type_names); i += 2)
        if (type_names[i].type == static_cast<Type>(t))
            return type_names[i].name;
    return "uchar";
}

// What one layer writes: its mesh in the form PLY holds (corner values that
// stand for per-point ones folded into points, OBJ's texture coordinates,
// normals and colours turned into per-point maps).
struct PlyLayer {
    // Points at the caller's mesh or at own. Once it points at own, the object must not be copied
    // or moved, as the pointer would still lead to the old place. write_ply gives its vector the
    // full size before it fills the entries.
    const Mesh* mesh = nullptr;
    Mesh own;
};

void to_ply_form(const Mesh& source, PlyLayer& l, io_detail::Notes& notes)
{
    l.mesh = &source;
    if (io_detail::has_point_corner_values(source)) {
        l.own = io_detail::fold_point_corner_values(source);
        l.mesh = &l.own;
    }
    const Attributes& a = l.mesh->attrs;
    // OBJ's own values: vt and vn per corner, colours after `v`.
    std::vector<io_detail::CornerToPoints> split;
    for (const CornerMap& c : a.corner) {
        const bool vt = c.values.name == "vt", vn = c.values.name == "vn";
        if (!vt && !vn)
            continue;
        bool complete = true;
        for (std::uint32_t r : c.corner)
            complete = complete && r != no_value;
        const char* what = vt ? "texture coordinates (vt)" : "normals (vn)";
        if (!complete) {
            notes.add(std::string(what) + " not carried: some corners have none, and PLY "
                                          "holds one value per point");
            continue;
        }
        if (vt && c.values.components > 2)
            notes.add("the third texture coordinate (vt w) not carried: PLY's s and t hold two");
        split.push_back(
            {&c,
             vt ? std::vector<std::string>{"s", "t"} : std::vector<std::string>{"nx", "ny", "nz"},
             ValueType::Float32});
        if (vt && c.values.components == 1)
            split.back().names.resize(1);
    }
    if (!split.empty()) {
        Mesh copy = io_detail::split_points_by_corners(*l.mesh, split);
        l.own = std::move(copy);
        l.mesh = &l.own;
    }
    const ValueMap* rgb = l.mesh->attrs.find_point("rgb");
    if (!rgb)
        rgb = l.mesh->attrs.find_point("rgba");
    if (rgb) {
        if (l.mesh != &l.own) {
            l.own = *l.mesh;
            l.mesh = &l.own;
        }
        Attributes& own = l.own.attrs;
        rgb = own.find_point(rgb->name);
        const char* names[] = {"red", "green", "blue", "alpha"};
        std::vector<ValueMap> colours;
        for (std::uint32_t c = 0; c < rgb->components; ++c) {
            ValueMap m;
            m.name = names[c];
            m.type = ValueType::UInt8;
            m.resize(rgb->rows());
            // A colour that is no number (an OBJ `v` line may give one) is 0.
            for (std::size_t i = 0; i < rgb->rows(); ++i)
                if (const double v = rgb->get(i, c); !std::isnan(v))
                    m.set(i, 0, std::clamp(std::round(v * 255.0), 0.0, 255.0));
            colours.push_back(std::move(m));
        }
        std::erase_if(own.point, [&](const ValueMap& m) { return &m == rgb; });
        for (ValueMap& m : colours)
            own.point.push_back(std::move(m));
    }
    const Attributes& b = l.mesh->attrs;
    for (const ValueMap& m : b.polygon) {
        if (format_private(m))
            continue;
        if (b.find_polygon_texts(m.name))
            notes.add("OBJ '" + m.name + "' statements not carried: PLY has no place for them");
        else if (m.components != 1 || m.name == "smoothing")
            notes.add(
                m.name == "smoothing"
                    ? std::string("smoothing groups (s) not carried: PLY has no place for them")
                    : "per-polygon values '" + m.name + "' not carried");
    }
    for (const CornerMap& c : b.corner)
        if (c.values.name == "vt" || c.values.name == "vn")
            continue; // noted above
    if (!b.material_libraries.empty())
        notes.add("material libraries (mtllib) not carried: PLY has no place for them");
    // A part of PLY is a name alone: `o Cube` comes back as `g Cube`, one
    // part with a `g Cube` beside it.
    if (std::find(b.part_statement.begin(), b.part_statement.end(), PartStatement::Object) !=
        b.part_statement.end())
        notes.add("OBJ 'o' statements not carried: PLY has no place for them");
    for (const std::string& line : b.obj_lines)
        if (!line.starts_with('#')) // comments go into the header
            notes.add("OBJ '" + line.substr(0, line.find(' ')) +
                      "' lines not carried: PLY has no place for them");
}

// One property of the written file and where its values come from.
struct Column {
    PlyProperty property;
    enum class From {
        X,
        Y,
        Z,
        Indices,
        Point,
        PointList,
        Polygon,
        Corner,
        Kind,
        Surface,
        Part
    } from;
    std::uint32_t components = 0; // of a corner map's values
    // In ASCII, whether property.text gives the form of each value (a
    // property of mixed forms, written as it was read), and how many of its
    // values were written.
    bool per_value = false;
    std::uint64_t written = 0;

    // The form of the column's next value.
    const NumberForm& next_form()
    {
        return per_value ? io_detail::value_form(property.text, written++) : property.text.form;
    }
};

// The header's lines, each comment line in its place: after as many element
// lines, and property lines of the last, as stood before it in its file.
class HeaderWriter {
  public:
    HeaderWriter(io_detail::Sink& sink, std::string_view eol, std::vector<std::string> lines,
                 std::vector<PlyLayout::Place> places)
        : sink_(sink), eol_(eol), lines_(std::move(lines)), places_(std::move(places))
    {
        order_.resize(lines_.size());
        for (std::size_t i = 0; i < order_.size(); ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return std::pair(places_[a].element, places_[a].property) <
                   std::pair(places_[b].element, places_[b].property);
        });
        sink_.put("ply");
        sink_.put(eol_);
    }
    void format(MeshFormat format)
    {
        comments_to(0, 0);
        sink_.put(format == MeshFormat::PlyAscii          ? "format ascii 1.0"
                  : format == MeshFormat::PlyBinaryLittle ? "format binary_little_endian 1.0"
                                                          : "format binary_big_endian 1.0");
        sink_.put(eol_);
        property_ = 1;
    }
    void element(std::string_view name, std::uint64_t count)
    {
        // Those after properties no longer written stay before the next element.
        comments_to(element_, std::numeric_limits<std::uint32_t>::max());
        sink_.put("element ");
        sink_.put(name);
        sink_.put(' ');
        sink_.put_uint(count);
        sink_.put(eol_);
        ++element_;
        property_ = 0;
    }
    void property(const PlyProperty& p)
    {
        comments_to(element_, property_);
        sink_.put("property ");
        if (p.list) {
            sink_.put("list ");
            sink_.put(type_name(p.count_type, p.spelling & 2));
            sink_.put(' ');
        }
        sink_.put(type_name(p.type, p.spelling & 1));
        sink_.put(' ');
        sink_.put(p.name);
        sink_.put(eol_);
        ++property_;
    }
    void end()
    {
        comments_to(std::numeric_limits<std::uint32_t>::max(),
                    std::numeric_limits<std::uint32_t>::max());
        sink_.put("end_header");
        sink_.put(eol_);
    }

  private:
    // The comment lines that stood at or before this place and are not yet written.
    void comments_to(std::uint32_t element, std::uint32_t property)
    {
        for (; next_ < order_.size(); ++next_) {
            const PlyLayout::Place& at = places_[order_[next_]];
            if (std::pair(at.element, at.property) > std::pair(element, property))
                break;
            sink_.put(lines_[order_[next_]]);
            sink_.put(eol_);
        }
    }

    io_detail::Sink& sink_;
    std::string_view eol_;
    std::vector<std::string> lines_;
    std::vector<PlyLayout::Place> places_;
    std::vector<std::size_t> order_; // of the lines, by place
    std::size_t next_ = 0;
    std::uint32_t element_ = 0, property_ = 0;
};

// A layer's values for a column, or null when it has none of that shape.
const ValueMap* point_value(const Attributes& a, const std::string& name)
{
    const ValueMap* m = a.find_point(name);
    // A map with several values, or a list, per point does not fit a scalar column. The row loop
    // then writes 0, and note_shape tells the user.
    return m && m->components == 1 && !m->varying ? m : nullptr;
}

const ValueMap* polygon_value(const Attributes& a, const std::string& name)
{
    const ValueMap* m = a.find_polygon(name);
    // OBJ's smoothing groups and state statements have no place in PLY.
    return m && !format_private(*m) && m->components == 1 && !m->varying &&
                   !a.find_polygon_texts(name) &&
                   !(name == "smoothing" && a.source == SourceFormat::Obj)
               ? m
               : nullptr;
}

const CornerMap* corner_values(const Attributes& a, const Column& c)
{
    // The width must equal the column's, because the reader takes the width from the first face
    // with values and refuses a face with another one.
    const CornerMap* m = a.find_corner(c.property.name);
    return m && !m->from_points && m->values.components == c.components && !m->values.varying
               ? m
               : nullptr;
}

} // namespace

namespace io_detail {

bool write_ply(Sink& sink, const Scene& scene, MeshFormat format, std::string* /*error*/,
               Notes& notes)
{
    std::vector<PlyLayer> layers(scene.layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        to_ply_form(scene.layers[i], layers[i], notes);
    NameTable surfaces(scene, true), parts(scene, false);
    const Mesh plain;
    bool write_surfaces = surfaces.names != plain.surfaces;
    bool write_parts = parts.names != plain.parts;
    std::size_t points = 0, polygons = 0;
    std::uint32_t largest = 0;
    bool write_kind = false;
    for (const PlyLayer& l : layers) {
        const Mesh& mesh = *l.mesh;
        points += mesh.points.size();
        polygons += mesh.polygon_count();
        for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
            largest = std::max(largest, mesh.polygon_size(p));
            write_kind = write_kind || mesh.poly_kind[p] != PolyKind::Face;
        }
    }

    const PlyLayout& layout = layers[0].mesh->attrs.ply;
    // The columns: the layers' own PLY layouts (the first layer's first), then
    // the value maps no layout names. A layer without a column's map writes
    // what stands for "no value" where PLY has it (an empty list), else 0,
    // and a note says so: one layer's values are never lost for another's
    // lack of them.
    std::vector<Column> vertex, face;
    auto named = [](const std::vector<Column>& columns, const std::string& name) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const Column& c) { return c.property.name == name; });
    };
    // The type of a column all layers' maps fit: theirs when they agree, else
    // double, which holds every value of every type.
    auto common_type = [&](ValueType t, auto find) {
        for (const PlyLayer& l : layers)
            if (const ValueMap* o = find(l.mesh->attrs); o && o->type != t)
                return ValueType::Float64;
        return t;
    };
    // A coordinate keeps its type when every value fits it (an ASCII file
    // may give a `float` more digits, or a value beyond its range): no value
    // changes on the way out.
    auto fits = [&](int axis, ValueType t) {
        for (const PlyLayer& l : layers)
            for (const Vec3& v : l.mesh->points) {
                const double c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
                if (!is_integer_type(t) && t == ValueType::Float32 && !std::isnan(c) &&
                    static_cast<double>(static_cast<float>(c)) != c)
                    return false;
                const bool is_unsigned =
                    t == ValueType::UInt8 || t == ValueType::UInt16 || t == ValueType::UInt32;
                if (is_integer_type(t) &&
                    (std::isnan(c) || std::floor(c) != c ||
                     c < (is_unsigned ? 0.0 : -integer_type_max(t) - 1) || c > integer_type_max(t)))
                    return false;
            }
        return true;
    };
    auto add_vertex = [&](PlyProperty p) {
        if (named(vertex, p.name))
            return;
        if (p.name == "x" || p.name == "y" || p.name == "z") {
            if (p.type != ValueType::Float64 && !fits(p.name[0] - 'x', p.type))
                p.type = ValueType::Float64;
            vertex.push_back({p, p.name == "x"   ? Column::From::X
                                 : p.name == "y" ? Column::From::Y
                                                 : Column::From::Z});
            return;
        }
        const ValueMap* m = nullptr;
        for (const PlyLayer& l : layers)
            if (!m)
                m = l.mesh->attrs.find_point(p.name);
        if (!m || ((m->components != 1 || m->varying) && !p.list))
            return;
        const auto find = [&](const Attributes& a) { return a.find_point(p.name); };
        // The layout's own property, in a type every layer's values fit.
        PlyProperty q = p;
        q.type = common_type(m->type, find);
        if (p.list) {
            std::uint32_t longest = 0;
            for (const PlyLayer& l : layers)
                if (const ValueMap* o = find(l.mesh->attrs))
                    longest = std::max(longest, o->components);
            if (longest > integer_type_max(q.count_type))
                q.count_type = ValueType::UInt32;
            vertex.push_back({q, Column::From::PointList});
            return;
        }
        vertex.push_back({q, Column::From::Point});
    };
    if (layout.vertex.empty())
        for (const char* axis : {"x", "y", "z"})
            add_vertex({axis, ValueType::Float64, false, ValueType::UInt8});
    for (const PlyLayer& l : layers)
        for (const PlyProperty& p : l.mesh->attrs.ply.vertex)
            add_vertex(p);
    for (const PlyLayer& l : layers)
        for (const ValueMap& m : l.mesh->attrs.point)
            add_vertex({m.name, m.type, m.varying, m.length_type});

    auto is_indices = [](const PlyProperty& p) {
        return p.list && (p.name == "vertex_indices" || p.name == "vertex_index");
    };
    auto add_face = [&](const PlyProperty& p) {
        if (named(face, p.name))
            return;
        if (is_indices(p)) {
            if (std::any_of(face.begin(), face.end(),
                            [](const Column& c) { return c.from == Column::From::Indices; }))
                return;
            PlyProperty q = p;
            if (largest > integer_type_max(q.count_type))
                q.count_type = ValueType::UInt32;
            if (!is_integer_type(q.type) || points > integer_type_max(q.type) + 1.0)
                q.type = ValueType::UInt32;
            face.push_back({q, Column::From::Indices});
            return;
        }
        if (p.list) {
            const CornerMap* c = nullptr;
            for (const PlyLayer& l : layers)
                if (!c)
                    c = l.mesh->attrs.find_corner(p.name);
            if (!c || c->from_points || c->values.name == "vt" || c->values.name == "vn")
                return;
            const auto find = [&](const Attributes& a) {
                const CornerMap* o = a.find_corner(p.name);
                return o ? &o->values : nullptr;
            };
            PlyProperty q = p;
            q.type = common_type(c->values.type, find);
            if (double(largest) * c->values.components > integer_type_max(q.count_type))
                q.count_type = ValueType::UInt32;
            face.push_back({q, Column::From::Corner, c->values.components});
            return;
        }
        const ValueMap* m = nullptr;
        for (const PlyLayer& l : layers)
            if (!m)
                m = polygon_value(l.mesh->attrs, p.name);
        if (!m)
            return;
        const auto find = [&](const Attributes& a) { return a.find_polygon(p.name); };
        PlyProperty q = p;
        q.type = common_type(m->type, find);
        face.push_back({q, Column::From::Polygon});
    };
    if (layout.face.empty())
        add_face({"vertex_indices", ValueType::UInt32, true, ValueType::UInt8});
    for (const PlyLayer& l : layers)
        for (const PlyProperty& p : l.mesh->attrs.ply.face)
            add_face(p);
    for (const PlyLayer& l : layers)
        for (const ValueMap& m : l.mesh->attrs.polygon)
            add_face({m.name, m.type, false, ValueType::UInt8});
    for (const PlyLayer& l : layers)
        for (const CornerMap& c : l.mesh->attrs.corner)
            add_face({c.values.name, c.values.type, true, ValueType::UInt8});
    if (write_kind)
        face.push_back({{"kind", ValueType::UInt8, false, ValueType::UInt8}, Column::From::Kind});
    if (write_surfaces)
        face.push_back(
            {{"surface", ValueType::UInt32, false, ValueType::UInt8}, Column::From::Surface});
    if (write_parts)
        face.push_back({{"part", ValueType::UInt32, false, ValueType::UInt8}, Column::From::Part});
    for (const PlyLayer& l : layers)
        for (const ValueMap& m : l.mesh->attrs.point)
            if (!named(vertex, m.name))
                notes.add("per-point values '" + m.name +
                          "' not carried: PLY has no place for them");
    // Which layers lack a column's values, and how many elements that leaves
    // without values of their own.
    auto note_missing = [&](const Column& c, const char* what, const char* elements,
                            const char* written, auto lacks, auto count) {
        std::string which;
        std::size_t layers_lacking = 0, elements_lacking = 0;
        for (std::size_t li = 0; li < layers.size(); ++li)
            if (lacks(layers[li].mesh->attrs) && count(*layers[li].mesh) > 0) {
                which += (which.empty() ? "" : ", ") + std::to_string(li + 1);
                ++layers_lacking;
                elements_lacking += count(*layers[li].mesh);
            }
        if (layers_lacking)
            notes.add(std::string(what) + " '" + c.property.name + "' missing on layer" +
                      (layers_lacking > 1 ? "s " : " ") + which + ": " +
                      std::to_string(elements_lacking) + " " +
                      (elements_lacking == 1
                           ? std::string(elements).substr(0, std::strlen(elements) - 1)
                           : std::string(elements)) +
                      " written with " + written);
    };
    const auto point_count = [](const Mesh& m) { return m.points.size(); };
    const auto polygon_count = [](const Mesh& m) { return m.polygon_count(); };
    // A layer whose map has another shape than the column's cannot give it
    // its values: said, with the shapes.
    auto note_shape = [&](const Column& c, const char* what, auto differs, const char* shape) {
        for (std::size_t li = 0; li < layers.size(); ++li)
            if (const std::string own = differs(layers[li].mesh->attrs); !own.empty())
                notes.add(std::string(what) + " '" + c.property.name + "' of layer " +
                          std::to_string(li + 1) + " not carried: " + own + ", where the file " +
                          "holds " + shape);
    };
    for (const Column& c : vertex) {
        const std::string& name = c.property.name;
        if (c.from == Column::From::Point) {
            note_missing(
                c, "per-point values", "points", "0",
                [&](const Attributes& a) { return !a.find_point(name); }, point_count);
            note_shape(
                c, "per-point values",
                [&](const Attributes& a) {
                    return a.find_point(name) && !point_value(a, name) ? "a list per point" : "";
                },
                "one value per point");
        } else if (c.from == Column::From::PointList) {
            note_missing(
                c, "per-point values", "points", "empty lists",
                [&](const Attributes& a) { return !a.find_point(name); }, point_count);
        }
    }
    for (const Column& c : face) {
        const std::string& name = c.property.name;
        if (c.from == Column::From::Polygon) {
            note_missing(
                c, "per-polygon values", "polygons", "0",
                [&](const Attributes& a) { return !a.find_polygon(name); }, polygon_count);
        } else if (c.from == Column::From::Corner) {
            note_missing(
                c, "per-corner values", "polygons", "empty lists (no values)",
                [&](const Attributes& a) { return !a.find_corner(name); }, polygon_count);
            note_shape(
                c, "per-corner values",
                [&](const Attributes& a) {
                    const CornerMap* m = a.find_corner(name);
                    return m && !corner_values(a, c)
                               ? std::to_string(m->values.components) + " values per corner"
                               : std::string();
                },
                (std::to_string(c.components) + " per corner").c_str());
        }
    }

    // Elements carried through, in their place beside the vertex and face
    // elements. A later layer's rows join the element of the same name and
    // properties, their point numbers moved past the points written before
    // theirs; an element unlike any before it follows as one of its own.
    std::vector<PlyElement> combined;
    if (layers.size() > 1) {
        std::size_t base = 0;
        for (std::size_t li = 0; li < layers.size(); ++li) {
            const Mesh& mesh = *layers[li].mesh;
            for (const PlyElement& e : mesh.attrs.ply.elements) {
                PlyElement x = e;
                offset_point_references(x, static_cast<std::uint32_t>(base), mesh.points.size(),
                                        points);
                auto same = std::find_if(combined.begin(), combined.end(), [&](const auto& o) {
                    return o.name == x.name && o.properties == x.properties;
                });
                if (same == combined.end()) {
                    if (std::any_of(combined.begin(), combined.end(),
                                    [&](const auto& o) { return o.name == x.name; }))
                        notes.add("element '" + x.name + "' of layer " + std::to_string(li + 1) +
                                  " written as an element of its own: its properties differ "
                                  "from those of the one before it");
                    combined.push_back(std::move(x));
                    continue;
                }
                same->count += x.count;
                same->data.insert(same->data.end(), x.data.begin(), x.data.end());
            }
            base += mesh.points.size();
        }
    }
    const std::vector<PlyElement>& carried = layers.size() > 1 ? combined : layout.elements;
    std::vector<std::vector<Column>> carried_columns;
    for (const PlyElement& e : carried) {
        carried_columns.emplace_back();
        for (const PlyProperty& p : e.properties)
            carried_columns.back().push_back({p, Column::From::Point});
    }
    // A property of mixed number forms gets each value's form back where the
    // values are those that were read: one layer, its element's rows as many.
    auto forms_per_value = [&](std::vector<Column>& columns, std::uint64_t rows) {
        for (Column& c : columns)
            c.per_value = layers.size() == 1 && !c.property.text.forms.empty() &&
                          c.property.text.rows == rows;
    };
    forms_per_value(vertex, points);
    forms_per_value(face, polygons);
    for (std::size_t i = 0; i < carried.size(); ++i)
        forms_per_value(carried_columns[i], carried[i].count);

    // The header holds what the file had: no face element for a point cloud
    // unless it has polygons now, no comment it did not have, each comment
    // line in its place.
    const bool write_vertex = layout.vertex_element || points > 0;
    const bool write_face = layout.face_element || polygons > 0;
    std::vector<std::string> lines;
    std::vector<PlyLayout::Place> places;
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const Attributes& a = layers[li].mesh->attrs;
        for (std::size_t i = 0; i < a.header_lines.size(); ++i) {
            const std::string& line = a.header_lines[i];
            if (li > 0 && std::find(lines.begin(), lines.end(), line) != lines.end())
                continue; // the same line of an earlier layer
            lines.push_back(line);
            places.push_back(li == 0 && a.ply.places.size() == a.header_lines.size()
                                 ? a.ply.places[i]
                                 : PlyLayout::Place{});
        }
    }
    // An OBJ file's comments before its first statement become comment lines.
    for (const PlyLayer& l : layers)
        for (const std::string& obj : l.mesh->attrs.obj_lines)
            if (obj.starts_with('#')) {
                std::string_view text(obj);
                text.remove_prefix(std::min(text.find_first_not_of("# \t"), text.size()));
                std::string line = "comment " + std::string(text);
                // The reader refuses a header line of 64 KiB.
                if (line.size() >= 60 * 1024) {
                    notes.add("an OBJ comment too long for a PLY header line not carried");
                } else if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
                    lines.push_back(std::move(line));
                    places.emplace_back();
                }
            }
    // The header's lines end as the file's did.
    HeaderWriter header(sink, layout.header_crlf ? "\r\n" : "\n", std::move(lines),
                        std::move(places));
    header.format(format);
    auto put_columns = [&](const std::vector<Column>& columns) {
        for (const Column& c : columns)
            header.property(c.property);
    };
    auto put_carried_header = [&](std::uint32_t from, std::uint32_t to) {
        for (std::size_t i = 0; i < carried.size(); ++i) {
            if (carried[i].after < from || carried[i].after > to)
                continue;
            header.element(carried[i].name, carried[i].count);
            put_columns(carried_columns[i]);
        }
    };
    auto put_vertex_header = [&] {
        if (!write_vertex)
            return;
        header.element("vertex", points);
        put_columns(vertex);
    };
    auto put_face_header = [&] {
        if (!write_face)
            return;
        header.element("face", polygons);
        put_columns(face);
    };
    // A file that had its faces first gets them first again, so that its
    // bytes after the header stay the same.
    const bool face_first = layout.face_first && layers.size() == 1;
    put_carried_header(0, 0);
    face_first ? put_face_header() : put_vertex_header();
    put_carried_header(1, 1);
    face_first ? put_vertex_header() : put_face_header();
    put_carried_header(2, std::numeric_limits<std::uint32_t>::max());
    const PlyProperty name_list{"name", ValueType::UInt8, true, ValueType::UInt32};
    if (write_surfaces) {
        header.element("surface", surfaces.names.size());
        header.property(name_list);
    }
    if (write_parts) {
        header.element("part", parts.names.size());
        header.property(name_list);
    }
    header.end();

    PlyWriter out(sink, format, layout.row_end);
    // A float or double in its column's form; any other value as it is.
    auto number = [&](Column& c, double v) {
        out.typed(c.property.type, v, c.next_form(), &c.property.text);
    };
    auto put_carried_rows = [&](std::uint32_t from, std::uint32_t to) {
        for (std::size_t i = 0; i < carried.size(); ++i) {
            const PlyElement& e = carried[i];
            if (e.after < from || e.after > to || e.properties.empty())
                continue;
            const std::uint8_t* q = e.data.data();
            for (std::uint64_t r = 0; r < e.count; ++r) {
                bool first_value = true;
                auto next = [&](ValueType t) {
                    if (!first_value)
                        out.space();
                    first_value = false;
                    const double v = load_value(t, q);
                    q += value_size(t);
                    return v;
                };
                for (Column& c : carried_columns[i]) {
                    double n = 1;
                    if (c.property.list) {
                        n = next(c.property.count_type);
                        out.typed(c.property.count_type, n);
                    }
                    for (double k = 0; k < n; ++k)
                        number(c, next(c.property.type));
                }
                out.end_row();
            }
        }
    };
    std::vector<const ValueMap*> maps;
    std::vector<const CornerMap*> corner_maps;
    auto put_vertex_rows = [&] {
        for (const PlyLayer& l : layers) {
            const Mesh& mesh = *l.mesh;
            maps.clear();
            for (const Column& c : vertex)
                maps.push_back(
                    c.from == Column::From::Point       ? point_value(mesh.attrs, c.property.name)
                    : c.from == Column::From::PointList ? mesh.attrs.find_point(c.property.name)
                                                        : nullptr);
            for (std::size_t i = 0; i < mesh.points.size(); ++i) {
                const Vec3& v = mesh.points[i];
                for (std::size_t k = 0; k < vertex.size(); ++k) {
                    if (k > 0)
                        out.space();
                    Column& c = vertex[k];
                    switch (c.from) {
                    case Column::From::X: number(c, v.x); break;
                    case Column::From::Y: number(c, v.y); break;
                    case Column::From::Z: number(c, v.z); break;
                    case Column::From::PointList: {
                        // Each row with its own length; a layer without the map
                        // writes empty lists.
                        const ValueMap* m = maps[k];
                        const std::uint32_t n = m ? m->length(i) : 0;
                        out.typed(c.property.count_type, n);
                        for (std::uint32_t q = 0; q < n; ++q) {
                            out.space();
                            number(c, m->get(i, q));
                        }
                        break;
                    }
                    default: number(c, maps[k] ? maps[k]->get(i, 0) : 0.0); break;
                    }
                }
                out.end_row();
            }
        }
    };
    auto put_face_rows = [&] {
        std::uint32_t base = 0;
        for (std::size_t li = 0; li < layers.size(); ++li) {
            const Mesh& mesh = *layers[li].mesh;
            maps.clear();
            corner_maps.clear();
            for (const Column& c : face) {
                maps.push_back(c.from == Column::From::Polygon
                                   ? polygon_value(mesh.attrs, c.property.name)
                                   : nullptr);
                corner_maps.push_back(c.from == Column::From::Corner ? corner_values(mesh.attrs, c)
                                                                     : nullptr);
            }
            for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
                const std::uint32_t n = mesh.polygon_size(p);
                const std::uint32_t* idx = mesh.polygon(p);
                const std::uint32_t begin = mesh.poly_start[p];
                for (std::size_t k = 0; k < face.size(); ++k) {
                    if (k > 0)
                        out.space();
                    Column& c = face[k];
                    switch (c.from) {
                    case Column::From::Indices:
                        out.typed(c.property.count_type, n);
                        for (std::uint32_t j = 0; j < n; ++j) {
                            out.space();
                            out.typed(c.property.type, base + idx[j]);
                        }
                        break;
                    case Column::From::Corner: {
                        // A face whose corners have no values (or a layer
                        // without the map) writes an empty list.
                        const CornerMap* cm = corner_maps[k];
                        bool all = cm != nullptr;
                        for (std::uint32_t j = 0; all && j < n; ++j)
                            all = cm->corner[begin + j] != no_value;
                        const std::uint32_t w = c.components;
                        out.typed(c.property.count_type, all ? double(n) * w : 0.0);
                        for (std::uint32_t j = 0; all && j < n; ++j)
                            for (std::uint32_t q = 0; q < w; ++q) {
                                out.space();
                                number(c, cm->values.get(cm->corner[begin + j], q));
                            }
                        break;
                    }
                    case Column::From::Polygon:
                        number(c, maps[k] ? maps[k]->get(p, 0) : 0.0);
                        break;
                    case Column::From::Kind:
                        out.typed(c.property.type, double(mesh.poly_kind[p]));
                        break;
                    case Column::From::Surface:
                        out.typed(c.property.type, surfaces.of_layer[li][mesh.poly_surface[p]]);
                        break;
                    case Column::From::Part:
                        out.typed(c.property.type, parts.of_layer[li][mesh.poly_part[p]]);
                        break;
                    default: break;
                    }
                }
                out.end_row();
            }
            base += static_cast<std::uint32_t>(mesh.points.size());
        }
    };
    put_carried_rows(0, 0);
    face_first ? put_face_rows() : put_vertex_rows();
    put_carried_rows(1, 1);
    face_first ? put_vertex_rows() : put_face_rows();
    put_carried_rows(2, std::numeric_limits<std::uint32_t>::max());
    for (const std::string& s : write_surfaces ? surfaces.names : std::vector<std::string>{})
        out.name_row(s);
    for (const std::string& s : write_parts ? parts.names : std::vector<std::string>{})
        out.name_row(s);
    return true;
}

// Replaces the scene with what is read from the input, starting at p. The header comes first, its
// encoding picks the source, and BodyReader fills the first layer. On failure error holds the
// reason, and the scene may already contain part of the rows. Header and source are used by
// reference and live here until read has returned.
bool read_ply(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings)
{
    *scene = Scene{};
    Header header;
    HeaderParser parser(in, p, name, error, warnings);
    if (!parser.parse(&header))
        return false;
    Mesh& mesh = scene->layers[0];
    if (header.encoding == Encoding::Ascii) {
        AsciiSource source(in, header.body, header.body_line);
        return BodyReader<AsciiSource>(source, header, name, mesh, error, warnings).read();
    }
    // Called before the source is made, whose constructor copies the window's end.
    in.set_binary();
    BinarySource source(in, header.body, header.encoding == Encoding::BinaryBig);
    return BodyReader<BinarySource>(source, header, name, mesh, error, warnings).read();
}

} // namespace io_detail

} // namespace modhost
