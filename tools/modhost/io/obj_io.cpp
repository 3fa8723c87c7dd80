// OBJ: a lean hand-written reader over one buffer (no per-line allocation) and
// its writer. See README.md for what is kept, what is dropped and why.
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "io_detail.h"
#include "mesh_io.h"

namespace modhost {

namespace {

using io_detail::is_blank;
using io_detail::quoted;

constexpr std::uint64_t max_index = std::numeric_limits<std::uint32_t>::max();

// Statements that carry nothing the mesh keeps: texture and normal data,
// smoothing, material libraries, free-form geometry and display attributes.
bool is_ignored_statement(std::string_view word)
{
    static constexpr std::string_view ignored[] = {
        "vt",    "vn",       "vp",       "s",          "mtllib",    "usemap", "maplib", "lod",
        "bevel", "c_interp", "d_interp", "shadow_obj", "trace_obj", "cstype", "deg",    "bmat",
        "step",  "curv",     "curv2",    "surf",       "parm",      "trim",   "hole",   "scrv",
        "sp",    "end",      "con",      "mg",         "ctech",     "stech",  "call",   "csh",
    };
    for (std::string_view w : ignored)
        if (w == word)
            return true;
    return false;
}

class ObjReader {
  public:
    ObjReader(const std::string& name, Mesh& mesh, std::string* error,
              io_detail::Warnings& warnings)
        : name_(name), mesh_(mesh), error_(error), warnings_(warnings)
    {
        surface_ids_.emplace(mesh.surfaces[0], 0);
        part_ids_.emplace(mesh.parts[0], 0);
    }

    bool read(io_detail::Input& in, const char* p)
    {
        in.set_text(p);
        std::size_t line = 0;
        // Bytes from p on already searched for the end of the statement.
        std::size_t searched = 0;
        for (;;) {
            // One statement: a line, and the lines after it while each ends in '\\'.
            const char* end = in.end();
            const char* eol = p + searched;
            const char* next = nullptr;
            bool joined = searched > 0;
            for (;;) {
                const char* newline = static_cast<const char*>(
                    std::memchr(eol, '\n', static_cast<std::size_t>(end - eol)));
                if (!newline)
                    break;
                const char* last = newline;
                if (last > p && last[-1] == '\r')
                    --last;
                if (last > p && last[-1] == '\\') {
                    eol = newline + 1;
                    joined = true;
                    continue;
                }
                next = newline + 1;
                eol = newline;
                break;
            }
            if (!next) {
                searched = static_cast<std::size_t>(end - p);
                if (searched >= early_check && !check_unfinished(p, end, line + 1))
                    return false;
                if (in.more(&p)) {
                    reserve_ahead(in, p);
                    continue;
                }
                if (in.failed()) {
                    // A NUL byte or a read error: its line is the next one.
                    line_ = line + 1 + count_lines(p, in.end());
                    return fail(in.error());
                }
                if (p == in.end())
                    break;
                // The last statement, without a line end.
                eol = next = in.end();
                joined = true;
            }
            std::size_t lines = 1 + (joined ? count_lines(p, eol) : 0);
            searched = 0;
            line_ = line + 1;
            line += lines;
            if (!(joined ? joined_statement(p, eol) : statement(p, trim_cr(p, eol))))
                return false;
            p = next;
        }
        if (largest_index_ > mesh_.points.size()) {
            line_ = largest_index_line_;
            return fail("point index " + std::to_string(largest_index_) +
                        " is out of range (the file has " + std::to_string(mesh_.points.size()) +
                        " points)");
        }
        return true;
    }

  private:
    // A statement longer than this that has not ended yet has its first word
    // checked at once: binary data or a wrong file is refused at its start,
    // not after a search for a line end through all of it.
    static constexpr std::size_t early_check = 64 * 1024;

    static std::size_t count_lines(const char* p, const char* e)
    {
        std::size_t n = 0;
        while (
            (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)))))
            ++n, ++p;
        return n;
    }

    // The start of a statement whose end is still to come.
    bool check_unfinished(const char* p, const char* e, std::size_t line)
    {
        p = skip_blanks(p, e);
        if (p < e && *p == '#')
            return true;
        const char* w = word_end(p, e);
        std::string_view word(p, static_cast<std::size_t>(w - p));
        if (word == "v" || word == "f" || word == "l" || word == "p" || word == "usemtl" ||
            word == "g" || word == "o" || is_ignored_statement(word))
            return true;
        line_ = line;
        return fail("unknown statement " + quoted(word));
    }

    static const char* trim_cr(const char* p, const char* e)
    {
        return e > p && e[-1] == '\r' ? e - 1 : e;
    }

    // [p, e) holds a statement and its continuation lines, joined here.
    bool joined_statement(const char* p, const char* e)
    {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
        joined_.clear();
        for (;;) {
            const char* l = nl ? nl : e;
            if (l > p && l[-1] == '\r')
                --l;
            bool more = nl && l > p && l[-1] == '\\';
            if (!joined_.empty())
                joined_.push_back(' ');
            joined_.append(p, more ? l - 1 : l);
            if (!nl)
                break;
            p = nl + 1;
            nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
        }
        return statement(joined_.data(), joined_.data() + joined_.size());
    }

    // Sizes the arrays ahead of the parse, so that they are not copied as
    // they grow: each time a chunk has been read, the rate at which points,
    // polygons and corners came in it, over the bytes still to come, gives
    // their final counts. Reserving touches no memory: what is resident is
    // what the parse has filled.
    void reserve_ahead(const io_detail::Input& in, const char* p)
    {
        std::uint64_t done = in.offset(p);
        std::uint64_t rest = in.unread() + static_cast<std::uint64_t>(in.end() - p);
        if (done <= done_before_ || rest == 0)
            return;
        double ratio = static_cast<double>(rest) / static_cast<double>(done - done_before_);
        auto ahead = [&](std::size_t now, std::size_t before, std::size_t capacity) {
            double wanted = static_cast<double>(now) + static_cast<double>(now - before) * ratio;
            return wanted > static_cast<double>(capacity)
                       ? static_cast<std::size_t>(wanted * 1.05) + 16
                       : std::size_t{0};
        };
        if (std::size_t n = ahead(mesh_.points.size(), points_before_, mesh_.points.capacity())) {
            mesh_.points.reserve(n);
            mesh_.point_flags.reserve(n);
        }
        if (std::size_t n =
                ahead(mesh_.poly_flags.size(), polygons_before_, mesh_.poly_flags.capacity())) {
            mesh_.poly_start.reserve(n + 1);
            mesh_.poly_flags.reserve(n);
            mesh_.poly_kind.reserve(n);
            mesh_.poly_surface.reserve(n);
            mesh_.poly_part.reserve(n);
        }
        if (std::size_t n =
                ahead(mesh_.poly_points.size(), corners_before_, mesh_.poly_points.capacity()))
            mesh_.poly_points.reserve(n);
        done_before_ = done;
        points_before_ = mesh_.points.size();
        polygons_before_ = mesh_.poly_flags.size();
        corners_before_ = mesh_.poly_points.size();
    }

    std::string where() const { return name_ + ":" + std::to_string(line_); }
    bool fail(const std::string& what)
    {
        *error_ = where() + ": " + what;
        return false;
    }

    static const char* skip_blanks(const char* p, const char* e)
    {
        while (p < e && is_blank(*p))
            ++p;
        return p;
    }
    static const char* word_end(const char* p, const char* e)
    {
        while (p < e && !is_blank(*p))
            ++p;
        return p;
    }
    // The rest of the statement without surrounding blanks: a name.
    static std::string_view rest(const char* p, const char* e)
    {
        p = skip_blanks(p, e);
        while (e > p && is_blank(e[-1]))
            --e;
        return std::string_view(p, static_cast<std::size_t>(e - p));
    }

    bool statement(const char* p, const char* e)
    {
        p = skip_blanks(p, e);
        if (p == e || *p == '#')
            return true;
        const char* w = word_end(p, e);
        std::string_view word(p, static_cast<std::size_t>(w - p));
        if (word == "v")
            return vertex(w, e);
        if (word == "f")
            return element(w, e, PolyKind::Face);
        if (word == "l")
            return element(w, e, PolyKind::Line);
        if (word == "p")
            return element(w, e, PolyKind::Points);
        if (word == "usemtl")
            return use_surface(rest(w, e));
        if (word == "g" || word == "o")
            return use_part(rest(w, e));
        if (is_ignored_statement(word))
            return true;
        return fail("unknown statement " + quoted(word));
    }

    bool vertex(const char* p, const char* e)
    {
        double c[3];
        for (double& v : c) {
            p = skip_blanks(p, e);
            if (p == e || *p == '#')
                return fail("a point needs three coordinates");
            const char* w = word_end(p, e);
            if (!io_detail::parse_double(p, w, &v))
                return fail("bad coordinate " + quoted(std::string_view(p, w - p)));
            p = w;
        }
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
            warnings_.add_at([&] { return where(); }, io_detail::non_finite_warning);
        // A weight or a colour may follow; the mesh keeps neither, but they
        // must be numbers.
        for (p = skip_blanks(p, e); p < e && *p != '#'; p = skip_blanks(p, e)) {
            const char* w = word_end(p, e);
            double ignored;
            if (!io_detail::parse_double(p, w, &ignored))
                return fail("bad number " + quoted(std::string_view(p, w - p)) + " after a point");
            p = w;
        }
        if (mesh_.points.size() >= max_index)
            return fail("too many points");
        mesh_.points.push_back(Vec3{c[0], c[1], c[2]});
        mesh_.point_flags.push_back(0);
        return true;
    }

    // Reads an index of a `v/vt/vn` reference: an optional '-' and digits.
    static bool index_number(const char*& p, const char* e, std::int64_t* value)
    {
        bool negative = p < e && *p == '-';
        if (negative)
            ++p;
        const char* digits = p;
        std::int64_t v = 0;
        // Up to 18 digits cannot overflow; more are no index a mesh can hold.
        while (p < e && static_cast<unsigned char>(*p - '0') < 10 && p - digits < 18)
            v = v * 10 + (*p++ - '0');
        if (p == digits || (p < e && static_cast<unsigned char>(*p - '0') < 10))
            return false;
        *value = negative ? -v : v;
        return true;
    }

    bool element(const char* p, const char* e, PolyKind kind)
    {
        std::size_t first = mesh_.poly_points.size();
        std::size_t count = mesh_.points.size();
        for (;;) {
            p = skip_blanks(p, e);
            if (p == e || *p == '#')
                break;
            const char* b = p;
            std::int64_t v = 0, ignored = 0;
            bool ok = index_number(p, e, &v);
            // Texture and normal references are checked for form only.
            if (ok && p < e && *p == '/') {
                ++p;
                if (p < e && *p == '/') {
                    ++p;
                    ok = index_number(p, e, &ignored);
                } else {
                    ok = index_number(p, e, &ignored);
                    if (ok && p < e && *p == '/') {
                        ++p;
                        ok = index_number(p, e, &ignored);
                    }
                }
            }
            if (!ok || (p < e && !is_blank(*p))) {
                const char* w = word_end(b, e);
                mesh_.poly_points.resize(first);
                return fail("bad point reference " + quoted(std::string_view(b, w - b)));
            }
            std::uint32_t index;
            if (v > 0) {
                if (static_cast<std::uint64_t>(v) > max_index)
                    return fail("point index " + std::to_string(v) + " is too large");
                index = static_cast<std::uint32_t>(v - 1);
                // Later points may still come: the range check waits for the end.
                if (static_cast<std::uint64_t>(v) > largest_index_) {
                    largest_index_ = static_cast<std::uint64_t>(v);
                    largest_index_line_ = line_;
                }
            } else if (v < 0) {
                if (v < -static_cast<std::int64_t>(count))
                    return fail("relative point index " + std::to_string(v) +
                                " reaches before the first point");
                index = static_cast<std::uint32_t>(static_cast<std::int64_t>(count) + v);
            } else {
                return fail("point index 0 (indices start at 1)");
            }
            mesh_.poly_points.push_back(index);
        }
        if (mesh_.poly_points.size() == first)
            return fail(std::string(kind == PolyKind::Face   ? "'f'"
                                    : kind == PolyKind::Line ? "'l'"
                                                             : "'p'") +
                        " with no points");
        if (mesh_.poly_points.size() > max_index)
            return fail("too many point indices for one mesh");
        mesh_.poly_start.push_back(static_cast<std::uint32_t>(mesh_.poly_points.size()));
        mesh_.poly_flags.push_back(0);
        mesh_.poly_kind.push_back(kind);
        mesh_.poly_surface.push_back(surface_);
        mesh_.poly_part.push_back(part_);
        return true;
    }

    static std::uint32_t lookup(std::unordered_map<std::string, std::uint32_t>& ids,
                                std::vector<std::string>& names, std::string_view name)
    {
        std::string key(name);
        auto it = ids.find(key);
        if (it != ids.end())
            return it->second;
        auto id = static_cast<std::uint32_t>(names.size());
        names.push_back(key);
        ids.emplace(std::move(key), id);
        return id;
    }

    bool use_surface(std::string_view name)
    {
        if (name.empty()) {
            warnings_.add_at([&] { return where(); },
                             "'usemtl' without a name: the default surface is used");
            surface_ = 0;
            return true;
        }
        surface_ = lookup(surface_ids_, mesh_.surfaces, name);
        return true;
    }

    bool use_part(std::string_view name)
    {
        part_ = lookup(part_ids_, mesh_.parts, name);
        return true;
    }

    const std::string& name_;
    Mesh& mesh_;
    std::string* error_;
    io_detail::Warnings& warnings_;
    std::size_t line_ = 0;
    std::string joined_;
    std::unordered_map<std::string, std::uint32_t> surface_ids_, part_ids_;
    std::uint32_t surface_ = 0, part_ = 0;
    std::uint64_t largest_index_ = 0;
    std::size_t largest_index_line_ = 0;
    // The counts when the arrays were last sized, and the bytes read then.
    std::uint64_t done_before_ = 0;
    std::size_t points_before_ = 0, polygons_before_ = 0, corners_before_ = 0;
};

// A name that reads back as itself: not empty, no line break, no blank at
// either end (the reader trims those), no final backslash (a continuation).
bool name_survives_obj(const std::string& name, bool may_be_empty)
{
    if (name.empty())
        return may_be_empty;
    if (name.find_first_of("\r\n") != std::string::npos)
        return false;
    return !is_blank(name.front()) && !is_blank(name.back()) && name.back() != '\\';
}

} // namespace

namespace io_detail {

bool read_obj(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings)
{
    *scene = Scene{};
    ObjReader reader(name, scene->layers[0], error, warnings);
    return reader.read(in, p);
}

bool write_obj(Sink& sink, const Scene& scene, std::string* error)
{
    std::size_t points = 0, polygons = 0;
    for (const Mesh& mesh : scene.layers) {
        points += mesh.points.size();
        polygons += mesh.polygon_count();
        for (const std::string& s : mesh.surfaces)
            if (!name_survives_obj(s, false)) {
                *error = "surface name " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const std::string& s : mesh.parts)
            if (!name_survives_obj(s, true)) {
                *error = "part name " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
    }
    sink.put("# modhost mesh: ");
    sink.put_uint(points);
    sink.put(" points, ");
    sink.put_uint(polygons);
    sink.put(" polygons\n");
    for (const Mesh& mesh : scene.layers) {
        for (const Vec3& v : mesh.points) {
            sink.put("v ");
            sink.put_double(v.x);
            sink.put(' ');
            sink.put_double(v.y);
            sink.put(' ');
            sink.put_double(v.z);
            sink.put('\n');
        }
    }
    // The reader starts in the default surface and in no group.
    const std::string default_surface = Mesh{}.surfaces[0];
    const std::string* surface = &default_surface;
    const std::string no_part;
    const std::string* part = &no_part;
    std::uint64_t base = 1;
    for (const Mesh& mesh : scene.layers) {
        for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
            const std::string& s = mesh.surfaces[mesh.poly_surface[p]];
            if (s != *surface) {
                sink.put("usemtl ");
                sink.put(s);
                sink.put('\n');
                surface = &s;
            }
            const std::string& g = mesh.parts[mesh.poly_part[p]];
            if (g != *part) {
                sink.put(g.empty() ? "g" : "g ");
                sink.put(g);
                sink.put('\n');
                part = &g;
            }
            PolyKind kind = mesh.poly_kind[p];
            sink.put(kind == PolyKind::Face ? 'f' : kind == PolyKind::Line ? 'l' : 'p');
            const std::uint32_t* idx = mesh.polygon(p);
            for (std::uint32_t k = 0, n = mesh.polygon_size(p); k < n; ++k) {
                sink.put(' ');
                sink.put_uint(base + idx[k]);
            }
            sink.put('\n');
        }
        base += mesh.points.size();
    }
    return true;
}

} // namespace io_detail

} // namespace modhost
