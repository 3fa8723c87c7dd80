#include "output_check.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace modhost {

namespace {

// What the file holds, as far as the cheap count tells; `polygons` unset
// where the format cannot tell them, `points` too where the file's points
// are not the summary's.
struct Count {
    std::optional<std::uint64_t> points = 0;
    std::optional<std::uint64_t> polygons;
    std::string problem; // set where the file is not a whole mesh of its format
};

Count broken(std::string why)
{
    Count c;
    c.problem = std::move(why);
    return c;
}

// The file mapped read-only for as long as it is looked at.
class Mapped {
  public:
    Mapped(int fd, std::size_t size) : size_(size)
    {
        if (size_ == 0)
            return;
        // Read through at once: every page is looked at.
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at != MAP_FAILED)
            data_ = static_cast<const char*>(at);
    }
    ~Mapped()
    {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    bool ok() const { return size_ == 0 || data_; }
    std::string_view bytes() const { return {data_ ? data_ : "", data_ ? size_ : 0}; }

  private:
    const char* data_ = nullptr;
    std::size_t size_;
};

// Calls `line` with each line of `text` (without its end of line) until it
// returns false.
template <typename F> void each_line(std::string_view text, F line)
{
    while (!text.empty()) {
        const void* end = std::memchr(text.data(), '\n', text.size());
        std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text.data())
                            : text.size();
        std::string_view l = text.substr(0, n);
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        if (!line(l))
            return;
        text.remove_prefix(end ? n + 1 : n);
    }
}

// The writers end every line, so text that does not end with one was cut.
bool ends_a_line(std::string_view text) { return text.empty() || text.back() == '\n'; }

// The last line may lack its end: an OBJ is written back in its own layout.
// Its first and last lines hold no NUL, so that the zeros of a file
// extended, or of bytes in front of it, show; looking at the lines between
// would cost as much again as the count.
Count count_obj(std::string_view text)
{
    const std::size_t first_end = text.find('\n');
    const std::size_t last_start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    for (std::string_view line :
         {text.substr(0, first_end),
          last_start == std::string_view::npos ? std::string_view{} : text.substr(last_start)})
        if (line.find('\0') != std::string_view::npos)
            return broken("it holds a NUL byte");
    // One look at the start of each line: the count runs at the speed of
    // the search for line ends (some 20 ms for the 81 MB of a million polygons).
    Count c;
    std::uint64_t points = 0, polygons = 0;
    auto look = [&](const char* line, const char* end) {
        if (end - line < 2 || (line[1] != ' ' && line[1] != '\t'))
            return;
        points += line[0] == 'v';
        polygons += line[0] == 'f' || line[0] == 'l' || line[0] == 'p';
    };
    const char* at = text.data();
    const char* const end = at + text.size();
    if (at != end)
        look(at, end);
    while (at != end) {
        const void* next = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (!next)
            break;
        at = static_cast<const char*>(next) + 1;
        look(at, end);
    }
    c.points = points;
    c.polygons = polygons;
    return c;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    for (;;) {
        s = trimmed(s);
        if (s.empty())
            return out;
        std::size_t n = s.find_first_of(" \t");
        out.push_back(s.substr(0, n));
        if (n == std::string_view::npos)
            return out;
        s.remove_prefix(n);
    }
}

bool whole_number(std::string_view text, std::uint64_t* n)
{
    if (text.empty() || text.size() > 19)
        return false;
    *n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        *n = *n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return true;
}

// ---- PLY --------------------------------------------------------------------------

int ply_type_size(std::string_view type)
{
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8")
        return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16")
        return 2;
    if (type == "int" || type == "uint" || type == "int32" || type == "uint32" || type == "float" ||
        type == "float32")
        return 4;
    if (type == "double" || type == "float64")
        return 8;
    return 0;
}

struct PlyProperty {
    int size = 0;       // of the value, or of each item of a list
    int count_size = 0; // of a list's count; 0 for a value
};

struct PlyElement {
    std::string_view name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// A list's count of `size` bytes at `at`, in the file's byte order.
std::uint64_t list_count(const unsigned char* at, int size, bool big)
{
    std::uint64_t n = 0;
    for (int i = 0; i < size; ++i)
        n |= std::uint64_t{at[big ? size - 1 - i : i]} << (8 * i);
    return n;
}

Count count_ply(std::string_view bytes)
{
    const std::size_t header_end = bytes.find("end_header");
    if (bytes.substr(0, 3) != "ply" || header_end == std::string_view::npos)
        return broken("it has no PLY header");
    std::size_t body = bytes.find('\n', header_end);
    if (body == std::string_view::npos)
        return broken("its PLY header has no end");
    ++body;
    std::string_view encoding;
    std::vector<PlyElement> elements;
    std::string problem;
    each_line(bytes.substr(0, header_end), [&](std::string_view l) {
        std::vector<std::string_view> w = words(l);
        if (w.empty())
            return true;
        if (w[0] == "format" && w.size() >= 2) {
            encoding = w[1];
        } else if (w[0] == "element" && w.size() == 3) {
            elements.push_back({w[1], 0, {}});
            if (!whole_number(w[2], &elements.back().count))
                problem = "its PLY header has an element count that is no number";
        } else if (w[0] == "property" && !elements.empty()) {
            PlyProperty p;
            if (w.size() == 5 && w[1] == "list") {
                p.count_size = ply_type_size(w[2]);
                p.size = ply_type_size(w[3]);
            } else if (w.size() == 3) {
                p.size = ply_type_size(w[1]);
            }
            if (p.size == 0 || (w[1] == "list" && p.count_size == 0))
                problem = "its PLY header has a property of no known type";
            elements.back().properties.push_back(p);
        }
        return problem.empty();
    });
    if (!problem.empty())
        return broken(problem);
    Count c;
    std::uint64_t polygons = 0;
    for (const PlyElement& e : elements) {
        if (e.name == "vertex")
            *c.points += e.count;
        else if (e.name == "face")
            polygons += e.count;
    }
    c.polygons = polygons;

    const std::string_view data = bytes.substr(body);
    if (encoding == "ascii") {
        if (!ends_a_line(data))
            return broken("it ends inside a line");
        std::uint64_t records = 0, lines = 0;
        for (const PlyElement& e : elements)
            records += e.count;
        each_line(data, [&](std::string_view l) {
            if (!trimmed(l).empty())
                ++lines;
            return true;
        });
        if (lines != records)
            return broken("it has " + std::to_string(lines) +
                          " records after its PLY header, which counts " + std::to_string(records));
        return c;
    }
    if (encoding != "binary_little_endian" && encoding != "binary_big_endian")
        return broken("its PLY header names no format");
    const bool big = encoding == "binary_big_endian";
    const auto* at = reinterpret_cast<const unsigned char*>(data.data());
    std::uint64_t left = data.size();
    for (const PlyElement& e : elements) {
        // A record without lists has one size: the element is skipped whole.
        std::uint64_t fixed = 0;
        bool lists = false;
        for (const PlyProperty& p : e.properties) {
            lists = lists || p.count_size > 0;
            fixed += static_cast<std::uint64_t>(p.size);
        }
        if (!lists) {
            if (fixed != 0 && e.count > left / fixed)
                return broken("it ends inside its " + std::string(e.name) + " records");
            at += fixed * e.count;
            left -= fixed * e.count;
            continue;
        }
        for (std::uint64_t r = 0; r < e.count; ++r)
            for (const PlyProperty& p : e.properties) {
                std::uint64_t size = static_cast<std::uint64_t>(p.size);
                if (p.count_size > 0) {
                    if (left < static_cast<std::uint64_t>(p.count_size))
                        return broken("it ends inside its " + std::string(e.name) + " records");
                    const std::uint64_t items = list_count(at, p.count_size, big);
                    at += p.count_size;
                    left -= static_cast<std::uint64_t>(p.count_size);
                    size *= items;
                }
                if (left < size)
                    return broken("it ends inside its " + std::string(e.name) + " records");
                at += size;
                left -= size;
            }
    }
    if (left != 0)
        return broken(std::to_string(left) + " bytes follow its last PLY record");
    return c;
}

// ---- STL --------------------------------------------------------------------------

Count count_stl(std::string_view bytes)
{
    if (bytes.size() >= 84) {
        std::uint32_t facets = 0;
        std::memcpy(&facets, bytes.data() + 80, 4); // little-endian, as x86 and ARM run
        if (bytes.size() == 84 + 50 * std::uint64_t{facets}) {
            Count c;
            c.points = 3 * std::uint64_t{facets};
            return c;
        }
    }
    if (bytes.substr(0, 5) != "solid")
        return broken("it is neither a binary STL of its facet count's size nor an ASCII STL");
    if (!ends_a_line(bytes))
        return broken("it ends inside a line");
    Count c;
    std::uint64_t facets = 0;
    bool ended = false;
    each_line(bytes, [&](std::string_view l) {
        std::string_view t = trimmed(l);
        if (t.substr(0, 6) == "facet ")
            ++facets;
        else if (t.substr(0, 7) == "vertex ")
            ++*c.points;
        else if (t.substr(0, 8) == "endsolid")
            ended = true;
        return true;
    });
    if (!ended)
        return broken("its ASCII STL has no 'endsolid' line");
    if (*c.points != 3 * facets)
        return broken("its ASCII STL has " + std::to_string(*c.points) + " vertices for " +
                      std::to_string(facets) + " facets");
    return c;
}

// ---- OFF --------------------------------------------------------------------------

Count count_off(std::string_view text)
{
    // The keyword line ("OFF", "COFF", ...), the counts, then one line per
    // point and per polygon; comments and empty lines anywhere.
    if (!ends_a_line(text))
        return broken("it ends inside a line");
    int stage = 0;
    std::uint64_t points = 0, polygons = 0, lines = 0;
    std::string problem;
    each_line(text, [&](std::string_view l) {
        std::string_view t = trimmed(l);
        if (t.empty() || t[0] == '#')
            return true;
        if (stage == 0) {
            std::vector<std::string_view> w = words(t);
            const std::string_view key = w[0];
            bool word = key.size() >= 3 && key.substr(key.size() - 3) == "OFF";
            for (char ch : key)
                word = word && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                                (ch >= '0' && ch <= '9'));
            if (!word)
                problem = "it has no OFF keyword line";
            stage = 1;
            // The counts may follow the keyword on its line.
            if (w.size() < 3)
                return problem.empty();
            t = t.substr(w[0].size());
        }
        if (stage == 1) {
            std::vector<std::string_view> w = words(t);
            if (w.size() < 2 || !whole_number(w[0], &points) || !whole_number(w[1], &polygons))
                problem = "its OFF header has no counts";
            stage = 2;
            return problem.empty();
        }
        ++lines;
        return true;
    });
    if (!problem.empty())
        return broken(problem);
    if (stage < 2)
        return broken("its OFF header has no counts");
    if (lines != points + polygons)
        return broken("it has " + std::to_string(lines) +
                      " lines after its OFF header, which counts " +
                      std::to_string(points + polygons));
    Count c;
    c.points = points;
    c.polygons = polygons;
    return c;
}

// ---- glTF -------------------------------------------------------------------------

// Read whole; its counts are not the summary's: the file holds triangles,
// and points split by the corner values glTF carries, where the summary
// counts the mesh's polygons and its points split by every corner value.
Count count_gltf(std::string_view bytes, const std::string& name, bool text)
{
    if (text && !ends_a_line(bytes))
        return broken("it ends inside a line");
    Scene scene;
    std::string error;
    std::vector<std::string> warnings;
    ReadOptions options;
    options.warnings = &warnings;
    if (!read_gltf(bytes, name, &scene, &error, options))
        return broken("it cannot be read back: " + error);
    Count c;
    c.points.reset();
    return c;
}

Count count_output(std::string_view bytes, MeshFormat format, const std::string& name)
{
    switch (format) {
    case MeshFormat::Obj: return count_obj(bytes);
    case MeshFormat::Ply:
    case MeshFormat::PlyBinaryLittle:
    case MeshFormat::PlyBinaryBig:
    case MeshFormat::PlyAscii: return count_ply(bytes);
    case MeshFormat::Stl:
    case MeshFormat::StlBinary:
    case MeshFormat::StlAscii: return count_stl(bytes);
    case MeshFormat::Off: return count_off(bytes);
    case MeshFormat::Gltf: return count_gltf(bytes, name, true);
    case MeshFormat::Glb: return count_gltf(bytes, name, false);
    }
    return broken("its format is unknown");
}

std::string counted(std::uint64_t n, const char* what) { return std::to_string(n) + " " + what; }

} // namespace

std::optional<std::string> output_fault(int fd, MeshFormat format, const RunSummary& summary)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "the output cannot be read back: " + std::string(std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size != summary.output_bytes)
        return "the output holds " + counted(size, "bytes") + ", the result says " +
               std::to_string(summary.output_bytes) + " were written";
    Mapped file(fd, static_cast<std::size_t>(size));
    if (!file.ok())
        return "the output cannot be read back: " + std::string(std::strerror(errno));
    Count c = count_output(file.bytes(), format, summary.output);
    if (!c.problem.empty())
        return "the output is not a whole mesh of its format: " + c.problem;
    if (c.points && *c.points != summary.after.points)
        return "the output holds " + counted(*c.points, "points") + ", the result says " +
               std::to_string(summary.after.points);
    if (c.polygons && *c.polygons != summary.after.polygons)
        return "the output holds " + counted(*c.polygons, "polygons") + ", the result says " +
               std::to_string(summary.after.polygons);
    return std::nullopt;
}

} // namespace modhost
