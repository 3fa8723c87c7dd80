// OBJ: a lean hand-written reader over one buffer (no per-line allocation),
// which keeps the file's layout beside the mesh for the writer
// (obj_write.cpp). See README.md for what is kept and why.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "io_detail.h"
#include "mesh_io.h"
#include "number_form.h"
#include "obj_detail.h"

namespace modhost {

namespace {

using io_detail::is_blank;
using io_detail::object_state;
using io_detail::object_statement;
using io_detail::own_comment;
using io_detail::quoted;
using io_detail::state_count;
using io_detail::state_of;
using io_detail::state_statements;

constexpr std::uint64_t max_index = std::numeric_limits<std::uint32_t>::max();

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
// carried as text, in place.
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
    "a free-form curve or surface statement (cstype, curv, surf, vp, ...) carried as text: "
    "the clean-up does not touch it";

// Corners that end in a slash with nothing after it, read as if it were not
// there and written back so.
constexpr std::string_view lenient_corner_warnings[] = {
    "a corner 'v/' with nothing after its slash: read as the point alone",
    "a corner 'v//' with nothing after its slashes: read as the point alone",
    "a corner 'v/vt/' with nothing after its second slash: read as the point and its texture "
    "coordinate",
};
enum LenientCorner : std::uint8_t { slash_corner, two_slash_corner, texture_slash_corner };

struct RunStateHash {
    std::size_t operator()(const ObjRunState& s) const
    {
        std::uint64_t h = 0;
        for (std::uint32_t v :
             {s.surface, s.part, s.smoothing, s.object, s.statements[0], s.statements[1],
              s.statements[2], s.statements[3], s.statements[4], s.statements[5]})
            h = (h ^ v) * 0x100000001b3ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

class ObjReader {
  public:
    ObjReader(const std::string& name, Mesh& mesh, std::string* error,
              io_detail::Warnings& warnings)
        : name_(name), mesh_(mesh), layout_(mesh.attrs.obj), error_(error), warnings_(warnings)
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
            bool line_end = true;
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
                line_end = layout_.last_line_end = false;
            } else {
                (eol > p && eol[-1] == '\r' ? crlf_end_ : lf_end_) = true;
            }
            std::size_t lines = 1 + (joined ? count_lines(p, eol) : 0);
            searched = 0;
            line_ = line + 1;
            line += lines;
            // The text kept of a line is all of it but its line end (a last
            // line without one keeps a CR it ends in).
            raw_ = p;
            raw_end_ = line_end ? trim_cr(p, eol) : eol;
            text_end_ = in.end();
            if (!(joined ? joined_statement(p, eol) : statement(p, raw_end_)))
                return false;
            p = next;
        }
        layout_.crlf = crlf_end_ && !lf_end_;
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
        finish_layout();
        return true;
    }

    // What the writer needs beside the steps: the count of each form of
    // lenient corner, the form a file used for all its corners of a kind, the
    // state of each run of polygons and the points free-form statements name.
    void finish_layout()
    {
        for (int f = 0; f < 3; ++f)
            if (lenient_[f] > 1)
                warnings_.add([&] { return where(); }, lenient_corner_warnings[f], lenient_[f] - 1);
        if (lenient_[0] + lenient_[1] + lenient_[2] > 0) {
            const CornerMap* vt = mesh_.attrs.find_corner("vt");
            const CornerMap* vn = mesh_.attrs.find_corner("vn");
            std::uint64_t bare = 0, textured = 0;
            for (std::size_t c = 0; c < mesh_.poly_points.size(); ++c) {
                const bool t = vt && vt->corner[c] != no_value;
                if (!(vn && vn->corner[c] != no_value))
                    ++(t ? textured : bare);
            }
            layout_.bare = bare == 0                            ? ObjCornerForm::Plain
                           : lenient_[slash_corner] == bare     ? ObjCornerForm::Slash
                           : lenient_[two_slash_corner] == bare ? ObjCornerForm::TwoSlashes
                                                                : ObjCornerForm::Plain;
            layout_.textured = textured > 0 && lenient_[texture_slash_corner] == textured
                                   ? ObjCornerForm::Slash
                                   : ObjCornerForm::Plain;
        }
        const io_detail::StateMaps maps(mesh_.attrs);
        std::unordered_map<ObjRunState, std::uint32_t, RunStateHash> ids;
        std::size_t polygon = 0;
        for (ObjItem& item : layout_.items)
            if (item.step == ObjStep::Polygons) {
                auto [it, added] = ids.emplace(maps.of(mesh_, polygon),
                                               static_cast<std::uint32_t>(layout_.states.size()));
                if (added)
                    layout_.states.push_back(it->first);
                item.extra = it->second;
                polygon += item.count;
            }
        keep_number_forms();
        keep_unused_rows();
        const ValueMap* counts;
        const ValueMap* extras = io_detail::point_extras(mesh_.attrs, &counts);
        for (ObjReference& r : layout_.references)
            if (r.kind == 0)
                io_detail::point_key(mesh_, extras, counts, r.index, &r);
    }

  private:
    // The number form of each column, for the values as the maps hold them
    // (doubles), of as many rows as the column's statement kind has.
    void keep_number_forms()
    {
        const std::uint64_t points = mesh_.points.size();
        const CornerMap* vt = mesh_.attrs.find_corner("vt");
        const CornerMap* vn = mesh_.attrs.find_corner("vn");
        const std::uint64_t textures = vt ? vt->values.rows() : 0;
        const std::uint64_t normals = vn ? vn->values.rows() : 0;
        for (std::size_t c = 0; c < std::size(point_forms_); ++c)
            layout_.point_numbers[c] = point_forms_[c].text(ValueType::Float64, points);
        // A `vt` without its last numbers has them 0, written as every
        // row's: in the shortest text, as no number of the column was read.
        auto every_row = [](io_detail::NumberFormDetector& form, std::uint64_t rows) {
            return form.count() == rows ? form.text(ValueType::Float64, rows) : NumberText{};
        };
        for (std::size_t c = 0; c < 3; ++c) {
            layout_.texture_numbers[c] = every_row(texture_forms_[c], textures);
            layout_.normal_numbers[c] = every_row(normal_forms_[c], normals);
        }
    }

    // The `vt` and `vn` rows nothing names, so that a convert writes them
    // and a clean-up leaves out only those it took the last user of.
    void keep_unused_rows()
    {
        for (auto [name, kind, unused] :
             {std::tuple{"vt", std::uint8_t{1}, &layout_.unused_texture_rows},
              std::tuple{"vn", std::uint8_t{2}, &layout_.unused_normal_rows}}) {
            const CornerMap* map = mesh_.attrs.find_corner(name);
            if (!map)
                continue;
            const std::vector<std::uint8_t> named =
                io_detail::rows_named(*map, layout_.references, kind);
            for (std::size_t r = 0; r < named.size(); ++r)
                if (!named[r])
                    unused->push_back(static_cast<std::uint32_t>(r));
        }
    }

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
            if (nl)
                (l > p && l[-1] == '\r' ? crlf_end_ : lf_end_) = true;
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
        text_end_ = joined_.data() + joined_.size();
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
            return note_line(ObjLine::Blank);
        if (*p == '#')
            return comment(rest(p, e));
        const char* w = word_end(p, e);
        std::string_view word(p, static_cast<std::size_t>(w - p));
        if (word == "v")
            return vertex(w, e) && note_element(ObjStep::Points);
        if (word == "f")
            return element(w, e, PolyKind::Face) && note_element(ObjStep::Polygons);
        if (word == "l")
            return element(w, e, PolyKind::Line) && note_element(ObjStep::Polygons);
        if (word == "p")
            return element(w, e, PolyKind::Points) && note_element(ObjStep::Polygons);
        if (word == "usemtl")
            return use_surface(rest(w, e)) && note_line(ObjLine::Surface, surface_);
        if (word == "g" || word == "o")
            return use_part(rest(w, e), word == "o") &&
                   note_line(word == "o" ? ObjLine::Object : ObjLine::Group, part_);
        if (word == "vt")
            return value_row(w, e, vt_, texture_forms_, 1, "texture coordinate") &&
                   note_element(ObjStep::TexCoords);
        if (word == "vn")
            return value_row(w, e, vn_, normal_forms_, 3, "normal") &&
                   note_element(ObjStep::Normals);
        if (word == "s")
            return smoothing(rest(w, e)) && note_line(ObjLine::Smoothing, group_);
        if (word == "mtllib") {
            mesh_.attrs.material_libraries.emplace_back(rest(w, e));
            return note_line(ObjLine::FileLevel);
        }
        return rare_statement(word, p, e);
    }

    // Kept out of line, so that the loop over points and polygons stays small.
    [[gnu::noinline]] bool rare_statement(std::string_view word, const char* p, const char* e)
    {
        const char* w = p + word.size();
        if (int k = state_statement(word); k >= 0) {
            if (!set_state(static_cast<std::size_t>(k), rest(w, e)))
                return false;
            layout_.values.emplace_back(rest(w, e));
            return note_line(ObjLine::State, static_cast<std::uint32_t>(layout_.values.size() - 1),
                             static_cast<std::uint32_t>(k));
        }
        if (is_file_statement(word)) {
            mesh_.attrs.obj_lines.emplace_back(rest(p, e));
            if (word == "call")
                warnings_.add([&] { return where(); },
                              "'call' kept as text: the file it names is not read");
            else if (word == "csh")
                warnings_.add([&] { return where(); }, "'csh' kept as text: it is never run");
            return note_line(ObjLine::FileLevel);
        }
        if (is_free_form_statement(word)) {
            warnings_.add([&] { return where(); }, free_form_warning);
            mesh_.attrs.obj_lines.emplace_back(rest(p, e));
            const std::size_t start = layout_.text.size();
            const auto first = static_cast<std::uint32_t>(layout_.references.size());
            note_line(ObjLine::FreeForm, 0, first);
            return word == "curv" || word == "surf" ? free_form_references(word, start) : true;
        }
        return fail("unknown statement " + quoted(word));
    }

    // A comment: an exporter's name, a note on what follows, metadata. The
    // first line's `# modhost mesh: ...` is the writer's own, made anew.
    [[gnu::noinline]] bool comment(std::string_view text)
    {
        if (line_ == 1 && text.starts_with(own_comment)) {
            layout_.counts_line = true;
            return true;
        }
        mesh_.attrs.obj_lines.emplace_back(text);
        return note_line(ObjLine::Comment);
    }

    // The statement just read is a line of text kept in its place.
    [[gnu::noinline]] bool note_line(ObjLine line, std::uint32_t value = 0, std::uint32_t extra = 0)
    {
        layout_.text.append(raw_, raw_end_);
        layout_.items.push_back(ObjItem{ObjStep::Line, line, value, extra, layout_.text.size()});
        last_step_ = ObjStep::Line;
        return true;
    }

    // The element just read: one more of the run of its kind.
    bool note_element(ObjStep step)
    {
        if (step == last_step_) [[likely]]
            ++layout_.items.back().count;
        else
            new_step(step);
        return true;
    }

    // An element that does not continue the run before it. Single points,
    // texture coordinates and normals taking turns (a `vn` before each `v`)
    // make one step, so that such a file's layout stays small.
    [[gnu::noinline]] void new_step(ObjStep step)
    {
        std::vector<ObjItem>& items = layout_.items;
        auto code = [](ObjStep s) { return static_cast<std::uint32_t>(s); };
        if (last_step_ == ObjStep::Turns) {
            ObjItem& turns = items.back();
            const std::uint32_t n = turns.extra & 3;
            if (((turns.extra >> (2 + 2 * (turns.count % n))) & 3) == code(step)) {
                ++turns.count;
                return;
            }
        }
        auto single = [&](std::size_t back) {
            const ObjItem& i = items[items.size() - back];
            return i.count == 1 && i.step != ObjStep::Line && i.step != ObjStep::Polygons &&
                   i.step != ObjStep::Turns;
        };
        if (step != ObjStep::Polygons && last_step_ != ObjStep::Turns) {
            const std::size_t size = items.size();
            // A B A: A and B take turns; A B C A: the three.
            for (std::uint32_t n = 2; n <= 3; ++n) {
                if (size < n)
                    break;
                bool turns = items[size - n].step == step;
                for (std::uint32_t k = 1; k <= n && turns; ++k)
                    turns = single(k) && (k == n || items[size - k].step != step);
                if (n == 3)
                    turns = turns && items[size - 1].step != items[size - 2].step;
                if (!turns)
                    continue;
                std::uint32_t kinds = 0;
                for (std::uint32_t k = 0; k < n; ++k)
                    kinds |= code(items[size - n + k].step) << (2 + 2 * k);
                items.resize(size - n);
                items.push_back(ObjItem{ObjStep::Turns, ObjLine::Blank, n + 1, kinds | n, 0});
                last_step_ = ObjStep::Turns;
                return;
            }
        }
        items.push_back(ObjItem{step, ObjLine::Blank, 1, 0, 0});
        last_step_ = step;
    }

    // The point, texture and normal numbers of a `curv` (after its two
    // parameters) or a `surf` (after four, `v/vt/vn` each), read from the
    // statement's text as kept from `start` on, so that the writer can keep
    // them naming the same points.
    bool free_form_references(std::string_view word, std::size_t start)
    {
        const std::string& text = layout_.text;
        const char* const base = text.data();
        const char* p = base + start;
        const char* const e = base + text.size();
        auto continuation = [&](const char* q) {
            return *q == '\\' &&
                   (q + 1 == e || q[1] == '\n' || (q[1] == '\r' && q + 2 < e && q[2] == '\n'));
        };
        // A blank, or a line end after a backslash: the statement goes on.
        auto skip = [&] {
            for (;;) {
                while (p < e && (is_blank(*p) || *p == '\n'))
                    ++p;
                if (p < e && continuation(p))
                    ++p;
                else
                    return;
            }
        };
        auto token_end = [&] {
            const char* t = p;
            while (t < e && !is_blank(*t) && *t != '\n' && !continuation(t))
                ++t;
            return t;
        };
        std::size_t skipped = word == "curv" ? 3 : 5; // the word and the parameters
        for (skip(); p < e && *p != '#'; skip()) {
            const char* t = token_end();
            if (skipped > 0) {
                --skipped;
                p = t;
                continue;
            }
            const char* b = p;
            CornerText c;
            bool ok = corner_text(p, t, &c) && p == t &&
                      (word == "surf" || (c.t == 0 && c.n == 0 && c.lenient < 0));
            std::uint32_t index = 0, t_row = no_value, n_row = no_value;
            if (!ok)
                return fail("bad point reference " + quoted(std::string_view(b, t - b)) + " in " +
                            quoted(word));
            if (!point_reference(c.v, &index) ||
                (c.t != 0 && !value_reference(c.t, vt_, "texture coordinate", &t_row)) ||
                (c.n != 0 && !value_reference(c.n, vn_, "normal", &n_row)))
                return false;
            // The digits of each number, told apart by the slashes between them.
            const char* digits = b;
            for (auto [kind, value, row] : {std::tuple{0, c.v, index}, std::tuple{1, c.t, t_row},
                                            std::tuple{2, c.n, n_row}}) {
                const char* d = digits;
                while (d < t && *d != '/')
                    ++d;
                if (value != 0) {
                    ObjReference r;
                    r.at = static_cast<std::uint64_t>(digits - base);
                    r.length = static_cast<std::uint32_t>(d - digits);
                    r.kind = static_cast<std::uint8_t>(kind);
                    r.relative = value < 0;
                    r.index = row;
                    layout_.references.push_back(r);
                    ++layout_.items.back().count;
                }
                digits = d < t ? d + 1 : t;
            }
            p = t;
        }
        return true;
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

    // A number's token has been read as v: its column's form sees it.
    [[gnu::always_inline]] void see_number(io_detail::NumberFormDetector& form, const char* p,
                                           const char* w, double v)
    {
        form.add(std::string_view(p, static_cast<std::size_t>(w - p)), v,
                 static_cast<std::size_t>(text_end_ - p));
    }

    bool vertex(const char* p, const char* e)
    {
        double c[3];
        for (int k = 0; k < 3; ++k) {
            p = skip_blanks(p, e);
            if (p == e || *p == '#')
                return fail("a point needs three coordinates");
            const char* w = io_detail::parse_double_token(p, e, &c[k]);
            if (!w)
                return fail("bad coordinate " + quoted(std::string_view(p, word_end(p, e) - p)));
            see_number(point_forms_[k], p, w, c[k]);
            p = w;
        }
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
            warnings_.add([&] { return where(); }, io_detail::non_finite_warning);
        // A weight or a colour may follow.
        std::uint32_t extras = 0;
        for (p = skip_blanks(p, e); p < e && *p != '#'; p = skip_blanks(p, e)) {
            double x;
            const char* w = io_detail::parse_double_token(p, e, &x);
            if (!w)
                return fail("bad number " + quoted(std::string_view(p, word_end(p, e) - p)) +
                            " after a point");
            if (extras == max_extras)
                return fail("more than " + std::to_string(max_extras) + " numbers after a point");
            see_number(point_forms_[3 + extras], p, w, x);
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

    // A corner: `v`, `v/vt`, `v//vn`, `v/vt/vn`, or one that ends in a slash
    // with nothing after it (`v/`, `v//`, `v/vt/`). The numbers are 0 where
    // absent. False when it is none of these; p is left after what was read.
    struct CornerText {
        std::int64_t v = 0, t = 0, n = 0;
        int lenient = -1; // a LenientCorner
    };
    [[gnu::always_inline]] static bool corner_text(const char*& p, const char* e, CornerText* c)
    {
        if (!index_number(p, e, &c->v))
            return false;
        if (p == e || *p != '/')
            return true;
        ++p;
        auto at_end = [&] { return p == e || is_blank(*p); };
        if (p < e && *p == '/') {
            ++p;
            if (at_end()) {
                c->lenient = two_slash_corner;
                return true;
            }
            return index_number(p, e, &c->n);
        }
        if (at_end()) {
            c->lenient = slash_corner;
            return true;
        }
        if (!index_number(p, e, &c->t))
            return false;
        if (p == e || *p != '/')
            return true;
        ++p;
        if (at_end()) {
            c->lenient = texture_slash_corner;
            return true;
        }
        return index_number(p, e, &c->n);
    }

    // The point a reference names, from 0: from 1 up, or negative counting
    // back from the latest; positive ones are checked against the final count.
    [[gnu::always_inline]] bool point_reference(std::int64_t v, std::uint32_t* index)
    {
        if (v > 0 && static_cast<std::uint64_t>(v) <= max_index) [[likely]] {
            *index = static_cast<std::uint32_t>(v - 1);
            // Later points may still come: the range check waits for the end.
            if (static_cast<std::uint64_t>(v) > largest_index_) {
                largest_index_ = static_cast<std::uint64_t>(v);
                largest_index_line_ = line_;
            }
            return true;
        }
        return other_point_reference(v, index);
    }
    [[gnu::noinline]] bool other_point_reference(std::int64_t v, std::uint32_t* index)
    {
        if (v > 0)
            return fail("point index " + std::to_string(v) + " is too large");
        const std::size_t count = mesh_.points.size();
        if (v < 0) {
            if (v < -static_cast<std::int64_t>(count))
                return fail("relative point index " + std::to_string(v) +
                            " reaches before the first point");
            *index = static_cast<std::uint32_t>(static_cast<std::int64_t>(count) + v);
            return true;
        }
        return fail("point index 0 (indices start at 1)");
    }

    // One warning per form, with its first place; the count is added at the end.
    [[gnu::noinline]] void lenient_corner(int form)
    {
        if (lenient_[form]++ == 0)
            warnings_.add([&] { return where(); }, lenient_corner_warnings[form]);
    }

    bool element(const char* p, const char* e, PolyKind kind)
    {
        std::size_t first = mesh_.poly_points.size();
        for (;;) {
            p = skip_blanks(p, e);
            if (p == e || *p == '#')
                break;
            const char* b = p;
            CornerText c;
            if (!corner_text(p, e, &c) || (p < e && !is_blank(*p))) {
                const char* w = word_end(b, e);
                mesh_.poly_points.resize(first);
                return fail("bad point reference " + quoted(std::string_view(b, w - b)));
            }
            if (c.lenient >= 0)
                lenient_corner(c.lenient);
            std::uint32_t index;
            std::uint32_t t_row = no_value, n_row = no_value;
            if (!point_reference(c.v, &index) ||
                (c.t != 0 && !value_reference(c.t, vt_, "texture coordinate", &t_row)) ||
                (c.n != 0 && !value_reference(c.n, vn_, "normal", &n_row))) {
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

    // A `vt` or `vn` line: between `least` and three numbers. A `vt` with
    // fewer numbers than an earlier one has the rest 0 (OBJ's default); one
    // with more widens the map, the earlier rows getting 0 as well.
    bool value_row(const char* p, const char* e, ValueMap& map,
                   io_detail::NumberFormDetector (&forms)[3], std::uint32_t least, const char* what)
    {
        constexpr std::uint32_t most = 3;
        double v[3] = {0, 0, 0};
        std::uint32_t count = 0;
        for (p = skip_blanks(p, e); p < e && *p != '#'; p = skip_blanks(p, e)) {
            if (count == most)
                return fail(std::string("more than ") + std::to_string(most) + " numbers in a " +
                            what);
            const char* w = io_detail::parse_double_token(p, e, &v[count]);
            if (!w)
                return fail("bad number " + quoted(std::string_view(p, word_end(p, e) - p)) +
                            " in a " + what);
            see_number(forms[count], p, w, v[count]);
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
    [[gnu::always_inline]] void corner_reference(const ValueMap& map, std::uint32_t row)
    {
        std::vector<std::uint32_t>& corners = &map == &vt_ ? vt_corner_ : vn_corner_;
        if (corners.empty() && row == no_value)
            return;
        if (corners.size() < mesh_.poly_points.size())
            start_corners(corners);
        corners.push_back(row);
    }
    [[gnu::noinline]] void start_corners(std::vector<std::uint32_t>& corners)
    {
        corners.reserve(mesh_.poly_points.capacity());
        corners.resize(mesh_.poly_points.size(), no_value);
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
    ObjLayout& layout_;
    std::string* error_;
    io_detail::Warnings& warnings_;
    std::size_t line_ = 0;
    // The statement's own text, its line end left out, and whether some line
    // ended in LF alone and some in CR LF.
    const char* raw_ = nullptr;
    const char* raw_end_ = nullptr;
    // The end of the buffer the statement is in: its numbers' tokens may be
    // loaded up to it.
    const char* text_end_ = nullptr;
    bool lf_end_ = false, crlf_end_ = false;
    // The step the last element or line made (Line before the first).
    ObjStep last_step_ = ObjStep::Line;
    std::uint64_t lenient_[3] = {0, 0, 0};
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
    io_detail::NumberFormDetector point_forms_[3 + max_extras], texture_forms_[3], normal_forms_[3];
    std::vector<double> extra_values_;
    std::vector<std::uint8_t> extra_count_;
};

} // namespace

namespace io_detail {

bool read_obj(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings)
{
    *scene = Scene{};
    // check_encoding skipped a byte order mark, which is written back.
    scene->layers[0].attrs.obj.byte_order_mark = in.offset(p) == 3;
    ObjReader reader(name, scene->layers[0], error, warnings);
    return reader.read(in, p);
}

} // namespace io_detail

} // namespace modhost
