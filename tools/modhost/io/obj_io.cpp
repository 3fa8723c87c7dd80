// OBJ: a lean hand-written reader over one buffer (no per-line allocation) and
// its writer. See README.md for what is kept, what is dropped and why.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "attribute_forms.h"
#include "io_detail.h"
#include "mesh_io.h"

namespace modhost {

namespace {

using io_detail::is_blank;
using io_detail::quoted;

constexpr std::uint64_t max_index = std::numeric_limits<std::uint32_t>::max();

// Statements that set a state for the polygons after them, as `usemtl` does,
// and the text of the state a file starts in.
struct StateStatement {
    std::string_view word;
    std::string_view initial;
};
constexpr StateStatement state_statements[] = {
    {"usemap", "off"},   {"lod", "0"},        {"bevel", "off"},
    {"c_interp", "off"}, {"d_interp", "off"}, {"mg", "off"},
};
constexpr std::size_t state_count = std::size(state_statements);

// The object of the groups that follow an `o` before any element (`o Cube`,
// then `g Cube_paint`): a polygon has one part, the group, so the object is
// kept as a state of the polygons, written as that `o` line before the `g`.
constexpr std::size_t object_state = state_count;
constexpr StateStatement object_statement = {"o", ""};
const StateStatement& state_of(std::size_t k)
{
    return k < state_count ? state_statements[k] : object_statement;
}

int state_statement(std::string_view word)
{
    for (std::size_t i = 0; i < state_count; ++i)
        if (state_statements[i].word == word)
            return static_cast<int>(i);
    return -1;
}

// Statements of the file as a whole, kept as text.
bool is_file_statement(std::string_view word)
{
    return word == "maplib" || word == "shadow_obj" || word == "trace_obj" || word == "call" ||
           word == "csh";
}

// Free-form curves and surfaces, their parameter-space points (`vp`) and the
// statements of their blocks: the mesh holds polygons only, so they are
// dropped, with a warning.
bool is_free_form_statement(std::string_view word)
{
    static constexpr std::string_view words[] = {
        "vp",   "cstype", "deg",  "bmat", "step", "curv", "curv2", "surf",  "parm",
        "trim", "hole",   "scrv", "sp",   "end",  "con",  "ctech", "stech",
    };
    for (std::string_view w : words)
        if (w == word)
            return true;
    return false;
}

constexpr std::string_view free_form_warning =
    "a free-form curve or surface statement (cstype, curv, surf, vp, ...) not carried: the "
    "mesh holds polygons, lines and points only";

// The comment line the writer starts with: not kept when read back, so that
// round trips do not pile them up.
constexpr std::string_view own_comment = "# modhost mesh: ";

class ObjReader {
  public:
    ObjReader(const std::string& name, Mesh& mesh, std::string* error,
              io_detail::Warnings& warnings)
        : name_(name), mesh_(mesh), error_(error), warnings_(warnings)
    {
        surface_ids_.emplace(mesh.surfaces[0], 0);
        part_ids_.emplace("g", 0);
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
        if (!range_check(largest_vt_, vt_, "texture coordinate") ||
            !range_check(largest_vn_, vn_, "normal"))
            return false;
        finish_values();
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
            word == "g" || word == "o" || state_statement(word) >= 0 || is_file_statement(word) ||
            is_free_form_statement(word))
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
            // A final backslash with no line after it continues nothing.
            bool more = l > p && l[-1] == '\\';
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
        if (p == e)
            return true;
        if (*p == '#') {
            // The comments before the first point or element: the exporter's
            // header, kept (later ones are notes on what follows them).
            if (mesh_.points.empty() && mesh_.poly_flags.empty())
                leading_comment(rest(p, e));
            return true;
        }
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
            return use_part(rest(w, e), word == "o");
        if (word == "vt")
            return value_row(w, e, vt_, 1, 3, "texture coordinate");
        if (word == "vn")
            return value_row(w, e, vn_, 3, 3, "normal");
        if (word == "s")
            return smoothing(rest(w, e));
        if (word == "mtllib") {
            mesh_.attrs.material_libraries.emplace_back(rest(w, e));
            return true;
        }
        return rare_statement(word, p, e);
    }

    // Kept out of line, so that the loop over points and polygons stays small.
    [[gnu::noinline]] bool rare_statement(std::string_view word, const char* p, const char* e)
    {
        const char* w = p + word.size();
        if (int k = state_statement(word); k >= 0)
            return set_state(static_cast<std::size_t>(k), rest(w, e));
        if (is_file_statement(word)) {
            mesh_.attrs.obj_lines.emplace_back(rest(p, e));
            if (word == "call")
                warnings_.add([&] { return where(); },
                              "'call' kept as text: the file it names is not read");
            else if (word == "csh")
                warnings_.add([&] { return where(); }, "'csh' kept as text: it is never run");
            return true;
        }
        if (is_free_form_statement(word)) {
            warnings_.add([&] { return where(); }, free_form_warning);
            return true;
        }
        return fail("unknown statement " + quoted(word));
    }

    // A comment before the first statement: an exporter's name and the like.
    [[gnu::noinline]] void leading_comment(std::string_view text)
    {
        if (!(line_ == 1 && text.starts_with(own_comment)))
            mesh_.attrs.obj_lines.emplace_back(text);
    }

    // `usemap NAME`, `lod 3`, `bevel on`, ...: the state of the polygons that
    // follow, as a number into the texts that statement had. Its map is
    // started at its first statement; the polygons before it have the
    // initial state.
    bool set_state(std::size_t k, std::string_view text)
    {
        State& s = states_[k];
        if (!s.on) {
            s.on = any_state_ = true;
            s.texts.emplace_back(state_of(k).initial);
            s.ids.emplace(s.texts[0], 0);
            s.rows.reserve(mesh_.poly_flags.capacity());
            s.rows.assign(mesh_.polygon_count(), 0);
        }
        auto it = s.ids.find(std::string(text));
        if (it == s.ids.end()) {
            if (s.texts.size() >= max_index)
                return fail("too many different " + quoted(state_of(k).word) + " statements");
            it = s.ids.emplace(std::string(text), static_cast<std::uint32_t>(s.texts.size())).first;
            s.texts.emplace_back(text);
        }
        s.value = it->second;
        return true;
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
            warnings_.add([&] { return where(); }, io_detail::non_finite_warning);
        // A weight or a colour may follow.
        std::uint32_t extras = 0;
        for (p = skip_blanks(p, e); p < e && *p != '#'; p = skip_blanks(p, e)) {
            const char* w = word_end(p, e);
            double x;
            if (!io_detail::parse_double(p, w, &x))
                return fail("bad number " + quoted(std::string_view(p, w - p)) + " after a point");
            if (extras == max_extras)
                return fail("more than " + std::to_string(max_extras) + " numbers after a point");
            extra_[extras++] = x;
            p = w;
        }
        if (mesh_.points.size() >= max_index)
            return fail("too many points");
        if (extras > 0 || !extra_values_.empty())
            keep_extras(extras);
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
            std::int64_t v = 0, t = 0, n = 0;
            bool ok = index_number(p, e, &v);
            if (ok && p < e && *p == '/') {
                ++p;
                if (p < e && *p == '/') {
                    ++p;
                    ok = index_number(p, e, &n);
                } else {
                    ok = index_number(p, e, &t);
                    if (ok && p < e && *p == '/') {
                        ++p;
                        ok = index_number(p, e, &n);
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
            std::uint32_t t_row = no_value, n_row = no_value;
            if ((t != 0 && !value_reference(t, vt_, "texture coordinate", &t_row)) ||
                (n != 0 && !value_reference(n, vn_, "normal", &n_row))) {
                mesh_.poly_points.resize(first);
                return false;
            }
            corner_reference(vt_, t_row);
            corner_reference(vn_, n_row);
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
        if (smoothing_on_)
            smoothing_.push_back(group_);
        if (any_state_)
            push_states();
        return true;
    }

    [[gnu::noinline]] void push_states()
    {
        for (State& st : states_)
            if (st.on)
                st.rows.push_back(st.value);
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
            warnings_.add([&] { return where(); },
                          "'usemtl' without a name: the default surface is used");
            surface_ = 0;
            return true;
        }
        surface_ = lookup(surface_ids_, mesh_.surfaces, name);
        return true;
    }

    bool use_part(std::string_view name, bool object)
    {
        if (object) {
            // Its own part, unless a `g` comes before any element.
            object_name_.assign(name);
            object_at_ = mesh_.polygon_count();
            if (states_[object_state].on)
                states_[object_state].value = 0;
        } else if (object_at_ == mesh_.polygon_count()) {
            if (!set_state(object_state, object_name_))
                return false;
            object_at_ = no_object;
        }
        // `o a` and `g a` are different parts; the key tells them apart.
        std::string key = (object ? "o" : "g") + std::string(name);
        auto it = part_ids_.find(key);
        if (it != part_ids_.end()) {
            part_ = it->second;
            return true;
        }
        if (name.empty() && !object) {
            part_ = 0;
            return true;
        }
        part_ = static_cast<std::uint32_t>(mesh_.parts.size());
        mesh_.parts.emplace_back(name);
        part_ids_.emplace(std::move(key), part_);
        auto& statements = mesh_.attrs.part_statement;
        if (object && statements.empty())
            statements.resize(mesh_.parts.size() - 1, PartStatement::Group);
        if (!statements.empty())
            statements.push_back(object ? PartStatement::Object : PartStatement::Group);
        return true;
    }

    static constexpr std::uint32_t max_extras = 4;
    struct Largest {
        std::uint64_t index = 0;
        std::size_t line = 0;
    };

    // `s 1`, `s off`, `s 0`: the smoothing group of the polygons that follow
    // (0 is off). The map is made at the first `s`; the polygons before it
    // were off.
    bool smoothing(std::string_view value)
    {
        std::int64_t group = 0;
        if (value != "off" &&
            (!io_detail::parse_int(value.data(), value.data() + value.size(), &group) ||
             group < 0 || group > std::int64_t{max_index}))
            return fail("bad smoothing group " + quoted(value));
        group_ = static_cast<std::uint32_t>(group);
        if (smoothing_.empty() && !smoothing_on_) {
            smoothing_on_ = true;
            smoothing_.assign(mesh_.polygon_count(), 0);
            smoothing_.reserve(mesh_.poly_flags.capacity());
        }
        return true;
    }

    // A `vt` or `vn` line: between `least` and `most` numbers. A `vt` with
    // fewer numbers than an earlier one has the rest 0 (OBJ's default); one
    // with more widens the map, the earlier rows getting 0 as well.
    bool value_row(const char* p, const char* e, ValueMap& map, std::uint32_t least,
                   std::uint32_t most, const char* what)
    {
        double v[3] = {0, 0, 0};
        std::uint32_t count = 0;
        for (p = skip_blanks(p, e); p < e && *p != '#'; p = skip_blanks(p, e)) {
            const char* w = word_end(p, e);
            if (count == most)
                return fail(std::string("more than ") + std::to_string(most) + " numbers in a " +
                            what);
            if (!io_detail::parse_double(p, w, &v[count]))
                return fail("bad number " + quoted(std::string_view(p, w - p)) + " in a " + what);
            ++count;
            p = w;
        }
        if (count < least)
            return fail(std::string("a ") + what + " needs " + std::to_string(least) + " numbers");
        if (map.rows() >= max_index)
            return fail(std::string("too many ") + what + "s");
        if (map.data.empty()) {
            map.components = std::max(map.components, count);
            // About as many as there are points, in most files.
            map.data.reserve(mesh_.points.capacity() * map.row_bytes());
        }
        if (count > map.components) {
            ValueMap wider = map;
            wider.components = count;
            wider.data.assign(map.rows() * wider.row_bytes(), 0);
            for (std::size_t r = 0; r < map.rows(); ++r)
                std::memcpy(wider.row(r), map.row(r), map.row_bytes());
            map = std::move(wider);
        }
        // The map holds doubles: the row goes in as bytes.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(v);
        map.data.insert(map.data.end(), bytes, bytes + map.row_bytes());
        return true;
    }

    // A texture or normal number of a corner: from 1 up, or negative counting
    // back from the latest; positive ones are checked against the final count.
    bool value_reference(std::int64_t v, const ValueMap& map, const char* what, std::uint32_t* row)
    {
        const std::size_t count = map.rows();
        if (v > 0) {
            if (static_cast<std::uint64_t>(v) > max_index)
                return fail(std::string(what) + " index " + std::to_string(v) + " is too large");
            *row = static_cast<std::uint32_t>(v - 1);
            Largest& l = &map == &vt_ ? largest_vt_ : largest_vn_;
            if (static_cast<std::uint64_t>(v) > l.index)
                l = {static_cast<std::uint64_t>(v), line_};
            return true;
        }
        if (v < -static_cast<std::int64_t>(count))
            return fail("relative " + std::string(what) + " index " + std::to_string(v) +
                        " reaches before the first " + what);
        *row = static_cast<std::uint32_t>(static_cast<std::int64_t>(count) + v);
        return true;
    }

    // Records a corner's row; the corner list is started at the first corner
    // that has one, the corners before it having none.
    void corner_reference(const ValueMap& map, std::uint32_t row)
    {
        std::vector<std::uint32_t>& corners = &map == &vt_ ? vt_corner_ : vn_corner_;
        if (corners.empty() && row == no_value)
            return;
        if (corners.size() < mesh_.poly_points.size()) {
            corners.reserve(mesh_.poly_points.capacity());
            corners.resize(mesh_.poly_points.size(), no_value);
        }
        corners.push_back(row);
    }

    // The numbers after a point's coordinates, kept in a flat array of
    // max_extras per point once any point has one.
    void keep_extras(std::uint32_t extras)
    {
        if (extra_values_.empty()) {
            extra_values_.reserve(mesh_.points.capacity() * max_extras);
            extra_count_.reserve(mesh_.points.capacity());
            extra_values_.resize(mesh_.points.size() * max_extras, 0.0);
            extra_count_.resize(mesh_.points.size(), 0);
        }
        extra_values_.insert(extra_values_.end(), extra_, extra_ + max_extras);
        extra_count_.push_back(static_cast<std::uint8_t>(extras));
        std::fill(extra_, extra_ + max_extras, 0.0);
    }

    bool range_check(const Largest& l, const ValueMap& map, const char* what)
    {
        if (l.index <= map.rows())
            return true;
        line_ = l.line;
        return fail(std::string(what) + " index " + std::to_string(l.index) +
                    " is out of range (the file has " + std::to_string(map.rows()) + " " + what +
                    "s)");
    }

    // Hands the values read to the mesh's maps.
    void finish_values()
    {
        Attributes& a = mesh_.attrs;
        a.source = SourceFormat::Obj;
        const std::size_t corners = mesh_.poly_points.size();
        for (auto [map, list] : {std::pair{&vt_, &vt_corner_}, std::pair{&vn_, &vn_corner_}}) {
            if (map->rows() == 0 && list->empty())
                continue;
            CornerMap c;
            c.values = std::move(*map);
            c.corner = std::move(*list);
            c.corner.resize(corners, no_value);
            a.corner.push_back(std::move(c));
        }
        // Smoothing that is off on every polygon (`s off` alone) says nothing,
        // and a written file would not give the map back.
        if (smoothing_on_ && std::any_of(smoothing_.begin(), smoothing_.end(),
                                         [](std::uint32_t g) { return g != 0; })) {
            ValueMap m;
            m.name = "smoothing";
            m.type = ValueType::UInt32;
            m.resize(smoothing_.size());
            if (!smoothing_.empty()) // no polygon: no data to copy, and no pointer
                std::memcpy(m.data.data(), smoothing_.data(), m.data.size());
            a.polygon.push_back(std::move(m));
        }
        for (std::size_t k = 0; k <= object_state; ++k) {
            State& st = states_[k];
            // A state that never leaves the initial one says nothing.
            if (std::all_of(st.rows.begin(), st.rows.end(), [](std::uint32_t v) { return v == 0; }))
                continue;
            // The texts in the order of first use, as a written file gives
            // them back; one no polygon has (changed before any) goes.
            std::vector<std::uint32_t> to(st.texts.size(), no_value);
            std::vector<std::string> used{std::move(st.texts[0])};
            to[0] = 0;
            for (std::uint32_t& v : st.rows) {
                if (to[v] == no_value) {
                    to[v] = static_cast<std::uint32_t>(used.size());
                    used.push_back(std::move(st.texts[v]));
                }
                v = to[v];
            }
            st.texts = std::move(used);
            ValueMap m;
            m.name = state_of(k).word;
            m.type = ValueType::UInt32;
            m.resize(st.rows.size());
            std::memcpy(m.data.data(), st.rows.data(), m.data.size());
            a.polygon.push_back(std::move(m));
            a.polygon_texts.push_back({std::string(state_of(k).word), std::move(st.texts)});
        }
        if (!extra_count_.empty()) {
            // Named by how many numbers follow the coordinates: a weight, a
            // colour, a colour with alpha; a count per point only when they differ.
            std::uint8_t most = 0;
            bool same = true;
            for (std::uint8_t n : extra_count_) {
                same = same && n == extra_count_[0];
                most = std::max(most, n);
            }
            ValueMap m;
            m.name = most == 1 ? "w" : most == 3 ? "rgb" : most == 4 ? "rgba" : "v_extra";
            m.type = ValueType::Float64;
            m.components = most;
            m.resize(extra_count_.size());
            for (std::size_t i = 0; i < extra_count_.size(); ++i)
                std::memcpy(m.row(i), extra_values_.data() + i * max_extras, m.row_bytes());
            a.point.push_back(std::move(m));
            if (!same) {
                ValueMap counts;
                counts.name = "v_extra_count";
                counts.type = ValueType::UInt8;
                counts.data = std::move(extra_count_);
                a.point.push_back(std::move(counts));
            }
        }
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
    ValueMap vt_{"vt", ValueType::Float64, 1, {}}, vn_{"vn", ValueType::Float64, 3, {}};
    std::vector<std::uint32_t> vt_corner_, vn_corner_;
    Largest largest_vt_, largest_vn_;
    std::vector<std::uint32_t> smoothing_;
    bool smoothing_on_ = false;
    // A state statement's texts and the number of each polygon's.
    struct State {
        bool on = false;
        std::uint32_t value = 0;
        std::vector<std::uint32_t> rows;
        std::vector<std::string> texts;
        std::unordered_map<std::string, std::uint32_t> ids;
    };
    State states_[state_count + 1]; // and the object of groups
    std::string object_name_;
    bool any_state_ = false;
    // The polygon count when the `o` in force came (no_object: a `g` came since).
    static constexpr std::size_t no_object = ~std::size_t{0};
    std::size_t object_at_ = no_object;
    std::uint32_t group_ = 0;
    double extra_[max_extras] = {0, 0, 0, 0};
    std::vector<double> extra_values_;
    std::vector<std::uint8_t> extra_count_;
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

// The text of a file-level line or a state: the reader takes the rest of the
// line without the blanks around it, so it must have no line end and no
// blank at either end.
bool line_survives_obj(std::string_view text)
{
    return text.find('\n') == std::string_view::npos &&
           (text.empty() || (!is_blank(text.front()) && !is_blank(text.back())));
}

// Ends a line whose text may end in a backslash: a blank after it keeps the
// next line from being read as its continuation (the reader drops the blank).
void put_text_line(io_detail::Sink& sink, std::string_view text)
{
    sink.put(text);
    if (text.ends_with('\\'))
        sink.put(' ');
    sink.put('\n');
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

} // namespace io_detail

namespace {

// What one layer writes: its mesh (folded into per-point form when MERGEPOINTS
// left corner values for per-point ones) and where each OBJ value comes from.
struct ObjLayer {
    const Mesh* mesh = nullptr;
    Mesh folded;
    const ValueMap* extras = nullptr;      // OBJ's own numbers after `v`
    const ValueMap* extra_count = nullptr; // how many of them each point has
    std::vector<const ValueMap*> colour;   // PLY red, green, blue
    double colour_scale = 1.0;             // 1/255 for uchar colours
    const CornerMap* vt = nullptr;         // per corner: OBJ's vt, a PLY texcoord list
    std::vector<const ValueMap*> vt_point; // per point: PLY u, v and the like
    const CornerMap* vn = nullptr;
    std::vector<const ValueMap*> vn_point; // PLY nx, ny, nz
    const ValueMap* smoothing = nullptr;
    // The state statements' maps and their texts, by statement; null where absent.
    const ValueMap* state[state_count] = {};
    const PolygonTexts* state_texts[state_count] = {};
    bool any_state = false;
    const ValueMap* object = nullptr; // the object of groups
    const PolygonTexts* object_texts = nullptr;
    std::size_t vt_rows = 0, vn_rows = 0;
};

const std::vector<std::vector<const char*>> texture_names = {
    {"u", "v"}, {"s", "t"}, {"texture_u", "texture_v"}, {"texture_s", "texture_t"}};
const std::vector<std::vector<const char*>> normal_names = {{"nx", "ny", "nz"}};
const std::vector<std::vector<const char*>> colour_names = {{"red", "green", "blue"}};

bool in(const std::vector<const ValueMap*>& list, const ValueMap* m)
{
    return std::find(list.begin(), list.end(), m) != list.end();
}

// The text of a PLY `comment` line, which becomes an OBJ comment; nothing
// for another kind of line (`obj_info`).
std::optional<std::string_view> ply_comment(std::string_view line)
{
    constexpr std::string_view word = "comment";
    if (!line.starts_with(word) || (line.size() > word.size() && !is_blank(line[word.size()])))
        return std::nullopt;
    line.remove_prefix(word.size());
    while (!line.empty() && is_blank(line.front()))
        line.remove_prefix(1);
    return line;
}

void plan_layer(const Mesh& source, ObjLayer& l, io_detail::Notes& notes)
{
    if (io_detail::has_point_corner_values(source)) {
        l.folded = io_detail::fold_point_corner_values(source);
        l.mesh = &l.folded;
    } else {
        l.mesh = &source;
    }
    const Attributes& a = l.mesh->attrs;
    for (const char* n : {"w", "rgb", "rgba", "v_extra"})
        if (const ValueMap* m = a.find_point(n); m && !l.extras)
            l.extras = m;
    if (l.extras)
        l.extra_count = a.find_point("v_extra_count");
    else if (auto c = io_detail::point_maps_named(*l.mesh, colour_names); !c.empty()) {
        l.colour = c;
        if (c[0]->type == ValueType::UInt8)
            l.colour_scale = 1.0 / 255.0;
        else if (c[0]->type == ValueType::UInt16)
            l.colour_scale = 1.0 / 65535.0;
    }
    for (const CornerMap& c : a.corner) {
        if (c.values.name == "vt" || (c.values.name == "texcoord" && !l.vt))
            l.vt = &c;
        else if (c.values.name == "vn")
            l.vn = &c;
    }
    if (!l.vt)
        l.vt_point = io_detail::point_maps_named(*l.mesh, texture_names);
    if (!l.vn)
        l.vn_point = io_detail::point_maps_named(*l.mesh, normal_names);
    l.smoothing = a.find_polygon("smoothing");
    for (std::size_t k = 0; k < state_count; ++k) {
        const std::string word(state_statements[k].word);
        const PolygonTexts* t = a.find_polygon_texts(word);
        if (!t)
            continue;
        l.state[k] = a.find_polygon(word);
        l.state_texts[k] = t;
        l.any_state = true;
    }
    if ((l.object_texts = a.find_polygon_texts(std::string(object_statement.word))))
        l.object = a.find_polygon(l.object_texts->map);
    l.vt_rows = l.vt ? l.vt->values.rows() : l.vt_point.empty() ? 0 : l.mesh->point_count();
    l.vn_rows = l.vn ? l.vn->values.rows() : l.vn_point.empty() ? 0 : l.mesh->point_count();

    // Everything else has no place in OBJ.
    for (const ValueMap& m : a.point)
        if (&m != l.extras && &m != l.extra_count && !in(l.colour, &m) && !in(l.vt_point, &m) &&
            !in(l.vn_point, &m))
            notes.add("per-point values '" + m.name + "' not carried: OBJ has no place for them");
    for (const CornerMap& c : a.corner)
        if (&c != l.vt && &c != l.vn)
            notes.add("per-corner values '" + c.values.name +
                      "' not carried: OBJ has no place for them");
    for (const ValueMap& m : a.polygon)
        if (&m != l.smoothing && &m != l.object &&
            std::find(l.state, l.state + state_count, &m) == l.state + state_count)
            notes.add("per-polygon values '" + m.name + "' not carried: OBJ has no place for them");
    for (const std::string& line : a.header_lines)
        if (!ply_comment(line))
            notes.add("PLY obj_info lines not carried: OBJ has no place for them");
    for (const PlyElement& e : a.ply.elements)
        notes.add("PLY element '" + e.name + "' not carried: OBJ has no place for it");
}

void put_row(io_detail::Sink& sink, const char* word, const ValueMap& m, std::size_t r)
{
    sink.put(word);
    for (std::uint32_t c = 0; c < m.components; ++c) {
        sink.put(' ');
        sink.put_double(m.get(r, c));
    }
    sink.put('\n');
}

void put_values(io_detail::Sink& sink, const char* word, const std::vector<const ValueMap*>& maps,
                std::size_t r)
{
    sink.put(word);
    for (const ValueMap* m : maps) {
        sink.put(' ');
        sink.put_double(m->get(r, 0));
    }
    sink.put('\n');
}

// The file-level lines: the kept comments and the other file-level lines in
// the order they came (a PLY file's comments first), then the material
// libraries. Each layer's lines in order, those of a later layer only where
// no earlier one had them (layers copied from one file share them).
void put_file_lines(io_detail::Sink& sink, const Scene& scene)
{
    std::vector<std::string> lines, layer_lines;
    auto put_lines = [&](auto&& each_line) {
        for (const Mesh& mesh : scene.layers) {
            layer_lines.clear();
            each_line(mesh.attrs, [&](std::string text) {
                if (std::find(lines.begin(), lines.end(), text) != lines.end())
                    return;
                put_text_line(sink, text);
                layer_lines.push_back(std::move(text));
            });
            lines.insert(lines.end(), layer_lines.begin(), layer_lines.end());
        }
    };
    put_lines([](const Attributes& a, auto&& put) {
        for (const std::string& s : a.header_lines)
            if (auto text = ply_comment(s))
                put(text->empty() ? "#" : "# " + std::string(*text));
        for (const std::string& s : a.obj_lines)
            put(s);
    });
    put_lines([](const Attributes& a, auto&& put) {
        for (const std::string& s : a.material_libraries)
            put("mtllib " + s);
    });
}

// The `o` line of the object of the groups that follow, where it changes
// from `in_force`; none is needed when the part is an object itself, whose
// own `o` line ends the one before. True when the part's line must follow.
[[gnu::noinline]] bool put_group_object(io_detail::Sink& sink, std::string_view object,
                                        std::string_view& in_force, bool part_is_object)
{
    if (object == in_force)
        return false;
    if (!(object.empty() && part_is_object)) {
        sink.put('o');
        if (!object.empty())
            sink.put(' ');
        put_text_line(sink, object);
    }
    in_force = object;
    return true;
}

} // namespace

namespace io_detail {

bool write_obj(Sink& sink, const Scene& scene, std::string* error, Notes& notes)
{
    std::size_t polygons = 0;
    for (const Mesh& mesh : scene.layers) {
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
        for (const std::string& s : mesh.attrs.material_libraries)
            if (!line_survives_obj(s)) {
                *error = "material library " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const std::string& s : mesh.attrs.obj_lines)
            if (!line_survives_obj(s)) {
                *error = "file-level line " + quoted(s) + " cannot be written to OBJ";
                return false;
            }
        for (const PolygonTexts& t : mesh.attrs.polygon_texts)
            for (const std::string& s : t.texts)
                if (!line_survives_obj(s)) {
                    *error = quoted(t.map) + " value " + quoted(s) + " cannot be written to OBJ";
                    return false;
                }
    }
    std::vector<ObjLayer> layers(scene.layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        plan_layer(scene.layers[i], layers[i], notes);
    // Counted as written: a seam left by MERGEPOINTS splits points again.
    std::size_t points = 0;
    for (const ObjLayer& l : layers)
        points += l.mesh->points.size();

    sink.put("# modhost mesh: ");
    sink.put_uint(points);
    sink.put(" points, ");
    sink.put_uint(polygons);
    sink.put(" polygons\n");
    put_file_lines(sink, scene);
    for (const ObjLayer& l : layers) {
        const Mesh& mesh = *l.mesh;
        for (std::size_t i = 0; i < mesh.points.size(); ++i) {
            const Vec3& v = mesh.points[i];
            sink.put("v ");
            sink.put_double(v.x);
            sink.put(' ');
            sink.put_double(v.y);
            sink.put(' ');
            sink.put_double(v.z);
            if (l.extras) {
                std::uint32_t n = l.extras->components;
                if (l.extra_count)
                    n = std::min<std::uint32_t>(
                        n, static_cast<std::uint32_t>(l.extra_count->get(i, 0)));
                for (std::uint32_t c = 0; c < n; ++c) {
                    sink.put(' ');
                    sink.put_double(l.extras->get(i, c));
                }
            } else {
                for (const ValueMap* m : l.colour) {
                    sink.put(' ');
                    sink.put_double(m->get(i, 0) * l.colour_scale);
                }
            }
            sink.put('\n');
        }
    }
    for (const ObjLayer& l : layers)
        for (std::size_t r = 0; r < l.vt_rows; ++r)
            l.vt ? put_row(sink, "vt", l.vt->values, r) : put_values(sink, "vt", l.vt_point, r);
    for (const ObjLayer& l : layers)
        for (std::size_t r = 0; r < l.vn_rows; ++r)
            l.vn ? put_row(sink, "vn", l.vn->values, r) : put_values(sink, "vn", l.vn_point, r);

    // The reader starts in the default surface, in no part and smoothing off.
    const std::string default_surface = Mesh{}.surfaces[0];
    const std::string* surface = &default_surface;
    std::uint64_t part = 0; // layer << 32 | part number; 0 is "no part"
    std::uint32_t group = 0;
    // The text of each state statement in force (the initial ones at first).
    std::string_view state[state_count];
    for (std::size_t k = 0; k < state_count; ++k)
        state[k] = state_statements[k].initial;
    auto put_state = [&](std::size_t k, std::string_view text) {
        if (text == state[k])
            return;
        sink.put(state_statements[k].word);
        if (!text.empty())
            sink.put(' ');
        put_text_line(sink, text);
        state[k] = text;
    };
    std::string_view group_object; // the object of groups in force: none
    std::uint64_t base = 1, vt_base = 1, vn_base = 1;
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const ObjLayer& l = layers[li];
        const Mesh& mesh = *l.mesh;
        const Attributes& a = mesh.attrs;
        // A layer without a state's map has its polygons in the initial state.
        if (mesh.polygon_count() > 0)
            for (std::size_t k = 0; k < state_count; ++k)
                if (!l.state[k])
                    put_state(k, state_statements[k].initial);
        for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
            const std::string& s = mesh.surfaces[mesh.poly_surface[p]];
            if (s != *surface) {
                sink.put("usemtl ");
                sink.put(s);
                sink.put('\n');
                surface = &s;
            }
            const std::uint32_t g = mesh.poly_part[p];
            const std::uint64_t key = g == 0 ? 0 : (std::uint64_t{li} << 32 | g);
            auto object = [&] {
                return !a.part_statement.empty() && a.part_statement[g] == PartStatement::Object;
            };
            // The object of the groups: its `o` line, then the part's line
            // (an object part's own `o` line ends the one before).
            bool new_object = false;
            if (l.object || !group_object.empty())
                new_object = put_group_object(
                    sink,
                    l.object
                        ? std::string_view(
                              l.object_texts->texts[static_cast<std::size_t>(l.object->get(p, 0))])
                        : std::string_view{},
                    group_object, object());
            if (key != part || new_object) {
                const std::string& name = mesh.parts[g];
                sink.put(object() ? "o" : "g");
                if (!name.empty() || g != 0) {
                    if (!name.empty())
                        sink.put(' ');
                    sink.put(name);
                }
                sink.put('\n');
                part = key;
            }
            if (l.smoothing) {
                const auto s_group = static_cast<std::uint32_t>(l.smoothing->get(p, 0));
                if (s_group != group) {
                    sink.put("s ");
                    if (s_group == 0)
                        sink.put("off");
                    else
                        sink.put_uint(s_group);
                    sink.put('\n');
                    group = s_group;
                }
            }
            if (l.any_state)
                for (std::size_t k = 0; k < state_count; ++k)
                    if (l.state[k])
                        put_state(k, l.state_texts[k]
                                         ->texts[static_cast<std::size_t>(l.state[k]->get(p, 0))]);
            PolyKind kind = mesh.poly_kind[p];
            sink.put(kind == PolyKind::Face ? 'f' : kind == PolyKind::Line ? 'l' : 'p');
            const std::uint32_t* idx = mesh.polygon(p);
            const std::uint32_t first = mesh.poly_start[p];
            for (std::uint32_t k = 0, n = mesh.polygon_size(p); k < n; ++k) {
                sink.put(' ');
                sink.put_uint(base + idx[k]);
                // A corner keeps the references it was read with, whatever its
                // element; values per point (from a PLY) go where OBJ takes
                // them: `vt` on faces and lines, `vn` on faces.
                const std::uint32_t t =
                    l.vt ? l.vt->corner[first + k]
                         : (l.vt_point.empty() || kind == PolyKind::Points ? no_value : idx[k]);
                const std::uint32_t nr =
                    l.vn ? l.vn->corner[first + k]
                         : (l.vn_point.empty() || kind != PolyKind::Face ? no_value : idx[k]);
                if (t == no_value && nr == no_value)
                    continue;
                sink.put('/');
                if (t != no_value)
                    sink.put_uint(vt_base + t);
                if (nr != no_value) {
                    sink.put('/');
                    sink.put_uint(vn_base + nr);
                }
            }
            sink.put('\n');
        }
        base += mesh.points.size();
        vt_base += l.vt_rows;
        vn_base += l.vn_rows;
    }
    return true;
}

} // namespace io_detail

} // namespace modhost
