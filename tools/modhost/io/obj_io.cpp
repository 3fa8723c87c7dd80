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
    ObjReader(const std::string& name, Mesh& mesh, std::string* error)
        : name_(name), mesh_(mesh), error_(error)
    {
        surface_ids_.emplace(mesh.surfaces[0], 0);
        part_ids_.emplace(mesh.parts[0], 0);
    }

    bool read(std::string_view text)
    {
        const char* p = text.data();
        const char* end = p + text.size();
        // Some editors start a text file with a UTF-8 byte order mark.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            p += 3;
        reserve(p, end);
        std::size_t line = 0;
        while (p < end) {
            ++line;
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* eol = newline ? newline : end;
            const char* next = newline ? newline + 1 : end;
            const char* last = eol;
            if (last > p && last[-1] == '\r')
                --last;
            line_ = line;
            if (last > p && last[-1] == '\\') {
                // A statement continued over several lines: join them once.
                joined_.assign(p, last - 1);
                while (next < end) {
                    ++line;
                    const char* nl = static_cast<const char*>(std::memchr(next, '\n', end - next));
                    const char* e = nl ? nl : end;
                    const char* l = e;
                    if (l > next && l[-1] == '\r')
                        --l;
                    bool more = l > next && l[-1] == '\\';
                    joined_.push_back(' ');
                    joined_.append(next, more ? l - 1 : l);
                    next = nl ? nl + 1 : end;
                    if (!more)
                        break;
                }
                if (!statement(joined_.data(), joined_.data() + joined_.size()))
                    return false;
            } else if (!statement(p, last)) {
                return false;
            }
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
    // Sizes the arrays from a quick count of the `v` and element lines, so
    // that they are not copied as they grow. The count is bounded by the
    // text's length whatever the text holds.
    void reserve(const char* p, const char* end)
    {
        std::size_t points = 0, polygons = 0;
        while (end - p >= 2) {
            if (is_blank(p[1])) {
                if (p[0] == 'v')
                    ++points;
                else if (p[0] == 'f' || p[0] == 'l' || p[0] == 'p')
                    ++polygons;
            }
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl)
                break;
            p = nl + 1;
        }
        mesh_.points.reserve(points);
        mesh_.point_flags.reserve(points);
        mesh_.poly_start.reserve(polygons + 1);
        mesh_.poly_points.reserve(polygons * 4);
        mesh_.poly_flags.reserve(polygons);
        mesh_.poly_kind.reserve(polygons);
        mesh_.poly_surface.reserve(polygons);
        mesh_.poly_part.reserve(polygons);
    }

    bool fail(const std::string& what)
    {
        *error_ = name_ + ":" + std::to_string(line_) + ": " + what;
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
            if (!std::isfinite(v))
                return fail("coordinate " + quoted(std::string_view(p, w - p)) +
                            " is not a finite number");
            p = w;
        }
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
        if (name.empty())
            return fail("'usemtl' without a surface name");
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
    std::size_t line_ = 0;
    std::string joined_;
    std::unordered_map<std::string, std::uint32_t> surface_ids_, part_ids_;
    std::uint32_t surface_ = 0, part_ = 0;
    std::uint64_t largest_index_ = 0;
    std::size_t largest_index_line_ = 0;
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

bool read_obj(std::string_view text, const std::string& name, Scene* scene, std::string* error)
{
    *scene = Scene{};
    ObjReader reader(name, scene->layers[0], error);
    return reader.read(text);
}

namespace io_detail {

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
