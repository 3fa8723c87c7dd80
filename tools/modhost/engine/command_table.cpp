// The host's commands: names, codes, argument checks and the operation each one
// runs. Every handler checks all of its arguments before it touches the scene,
// so a command that fails on its arguments changes nothing. README.md describes
// the commands for users.
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "engine_impl.h"

namespace modhost::detail {

namespace {

// Folds the letters a to z alone, independent of the locale; other bytes must match exactly.
// Command names, actions, tests and axis letters all go through it.
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::string noun(std::size_t n, const char* singular) { return format_count(n, singular); }

// The arguments of one call. A missing trailing argument reads as DVT_NONE, so
// the library's fixed-length lists and a command line's shorter ones agree.
struct Args {
    // A view of the caller's values. The texts handed out by text() point into those values too,
    // so a handler that keeps one beyond the call has to copy it.
    std::span<const DynValue> v;

    const DynValue* at(std::size_t i) const { return i < v.size() ? &v[i] : nullptr; }
    bool absent(std::size_t i) const { return i >= v.size() || v[i].type == DVT_NONE; }
    // Handlers use this to refuse surplus arguments while accepting padding: after one value, two
    // DVT_NONE entries pass, but a DVT_NONE followed by a number does not.
    bool rest_absent(std::size_t from) const
    {
        for (std::size_t i = from; i < v.size(); ++i)
            if (v[i].type != DVT_NONE)
                return false;
        return true;
    }
    // An empty string passes, and handlers that need a name test for it themselves. A null pointer
    // is refused first, because a string_view cannot be built from one.
    bool text(std::size_t i, std::string_view* out) const
    {
        const DynValue* d = at(i);
        if (!d || d->type != DVT_STRING || d->text == nullptr)
            return false;
        *out = d->text;
        return true;
    }
    // Integers are widened to double. NaN and infinities pass here; finite_number is the form that
    // turns them away.
    bool number(std::size_t i, double* out) const
    {
        const DynValue* d = at(i);
        if (!d)
            return false;
        if (d->type == DVT_FLOAT)
            *out = d->float_value;
        else if (d->type == DVT_INTEGER)
            *out = d->int_value;
        else
            return false;
        return true;
    }
    // An integer, or a float that holds a whole 32-bit value.
    bool integer(std::size_t i, long long* out) const
    {
        const DynValue* d = at(i);
        if (!d)
            return false;
        if (d->type == DVT_INTEGER) {
            *out = d->int_value;
            return true;
        }
        // The range is checked before the cast, since converting a float that does not fit is
        // undefined. 3.0 gives 3, while 2.5 and 2147483648.0 are refused.
        if (d->type == DVT_FLOAT && std::isfinite(d->float_value) &&
            std::floor(d->float_value) == d->float_value &&
            std::fabs(d->float_value) < 2147483648.0) {
            *out = static_cast<long long>(d->float_value);
            return true;
        }
        return false;
    }
    bool vector(std::size_t i, Vec3* out) const
    {
        const DynValue* d = at(i);
        if (!d || d->type != DVT_FVECTOR)
            return false;
        *out = {d->vector[0], d->vector[1], d->vector[2]};
        return true;
    }
    bool finite_number(std::size_t i, double* out) const
    {
        // The order matters: *out is tested after number has reported that it wrote it.
        return number(i, out) && std::isfinite(*out);
    }
    bool finite_vector(std::size_t i, Vec3* out) const
    {
        return vector(i, out) && std::isfinite(out->x) && std::isfinite(out->y) &&
               std::isfinite(out->z);
    }
    // A centre: left out it is the origin.
    bool center(std::size_t i, Vec3* out) const
    {
        *out = {};
        // A centre that is present but of the wrong type or not finite is an error; it does not
        // fall back to the origin.
        return absent(i) || finite_vector(i, out);
    }
    bool axis(std::size_t i, Axis* out) const;
};

bool Args::axis(std::size_t i, Axis* out) const
{
    std::string_view t;
    if (!text(i, &t))
        return false;
    if (iequals(t, "X"))
        *out = Axis::X;
    else if (iequals(t, "Y"))
        *out = Axis::Y;
    else if (iequals(t, "Z"))
        *out = Axis::Z;
    else
        return false;
    return true;
}

// What a handler tells the dispatcher.
struct Outcome {
    // May exceed what a DynValue integer holds; run_command caps it when it fills the result.
    std::size_t count = 0; // the command's result value
    bool changed = false;  // the scene changed (an undo step is kept)
    std::string action;    // what it did, the report's words after the command's name
};

// What a handler works with during one run. The references belong to run_command, so neither a
// Call nor a function made by snapshot or rebuild may outlive that run.
struct Call {
    EngineState& st;
    const Args& args;
    int opsel;
    Outcome& out;

    // Returns the status together with setting the text, so a handler can leave with one return
    // statement. failed does the same for commands whose arguments were right but whose work could
    // not be done.
    int bad(std::string message)
    {
        st.error = std::move(message);
        return STATUS_BAD_ARGUMENTS;
    }
    int failed(std::string message)
    {
        st.error = std::move(message);
        return STATUS_FAILED;
    }
    Mesh& mesh() { return st.mesh(); }
    // Handed to the operations: the scene is copied for UNDO only when they
    // are about to change it.
    BeforeChange snapshot(UndoScope scope)
    {
        // Captures this Call by pointer. The operation therefore has to call it before the handler
        // returns, which is also when the scene is still unchanged.
        return [this, scope] { take_snapshot(st, scope); };
    }
    RebuildInto rebuild(UndoScope scope = UndoScope::Polygons)
    {
        // The counterpart of snapshot for operations that build new arrays rather than edit in
        // place: they ask for a buffer once they know that something will change.
        return [this, scope] { return take_rebuild_buffer(st, scope); };
    }
    ElementKind mode_kind() const
    {
        return st.mode == SelectMode::Points ? ElementKind::Points : ElementKind::Polygons;
    }
    // OPSEL_DIRECT: every visible element. Otherwise (OPSEL_USER, and any other
    // value) the selection of `kind` when the current mode is of that kind and
    // something is selected, else every visible element.
    Targets targets(ElementKind kind) const
    {
        // OPSEL_MODIFY is masked out first, so OPSEL_DIRECT is recognised with or without it. A
        // kind other than the mode's ignores its selection: a polygon command in point mode acts
        // on the visible polygons even if some are selected.
        if ((opsel & ~OPSEL_MODIFY) == OPSEL_DIRECT || kind != mode_kind())
            return Targets::Visible;
        const auto& flags =
            kind == ElementKind::Points ? st.mesh().point_flags : st.mesh().poly_flags;
        // One selected element is enough to decide, so the scan stops there. Without a selection
        // it reads all flags.
        for (std::uint8_t f : flags)
            if (is_selected(f))
                return Targets::Selected;
        return Targets::Visible;
    }
    const char* kind_noun(ElementKind kind) const
    {
        return kind == ElementKind::Points ? "point" : "polygon";
    }
    // The points a point command acts on: in point mode the targeted points;
    // in polygon mode the points of the selected polygons, or every visible
    // point when none is selected (or with OPSEL_DIRECT).
    std::vector<std::uint32_t> acted() const
    {
        // In polygon mode without a selection neither branch applies, and the default choice
        // stands.
        PointChoice choice;
        if (st.mode == SelectMode::Points)
            choice.targets = targets(ElementKind::Points);
        else if (targets(ElementKind::Polygons) == Targets::Selected)
            choice.source = PointSource::SelectedPolygonPoints;
        return acted_points(st.mesh(), choice);
    }
};

using Handler = int (*)(Call&);

// Handlers write "if (int s = no_arguments(...)) return s;", which works because STATUS_OK is zero
// and the failure statuses are not.
int no_arguments(Call& c, const char* name)
{
    if (!c.args.rest_absent(0))
        return c.bad(std::string(name) + " takes no arguments");
    return STATUS_OK;
}

// Reads argument 0 for both selection commands. On false, *status holds what the handler must
// return and the error text is already set; *action is then unset and must not be used.
bool parse_action(Call& c, const char* name, SelectAction* action, int* status)
{
    std::string_view a;
    if (!c.args.text(0, &a)) {
        *status = c.bad(std::string(name) + ": the first argument must be SET or CLEAR");
        return false;
    }
    if (iequals(a, "SET"))
        *action = SelectAction::Set;
    else if (iequals(a, "CLEAR"))
        *action = SelectAction::Clear;
    else {
        *status =
            c.bad(std::string(name) + ": unknown action '" + std::string(a) + "' (SET or CLEAR)");
        return false;
    }
    return true;
}

// Builds the three names from the prefix and compares them without regard to case: with "NV",
// "nvgt" gives Greater. On false *test stays unset, so the caller moves on to its next test or its
// error.
bool parse_count_test(std::string_view t, const char* prefix, CountTest* test)
{
    const std::string lt = std::string(prefix) + "LT", eq = std::string(prefix) + "EQ",
                      gt = std::string(prefix) + "GT";
    if (iequals(t, lt))
        *test = CountTest::Less;
    else if (iequals(t, eq))
        *test = CountTest::Equal;
    else if (iequals(t, gt))
        *test = CountTest::Greater;
    else
        return false;
    return true;
}

std::string upper(std::string_view s)
{
    std::string u(s);
    for (char& ch : u)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return u;
}

// Fills in the count and the words but leaves changed false, so selecting makes no undo step. The
// test is put in capitals, so the report reads the same whatever case the caller used.
void selection_report(Call& c, SelectAction action, std::string_view test, std::size_t changed,
                      ElementKind kind)
{
    c.out.count = changed;
    c.out.action = (action == SelectAction::Set ? "SET " : "CLEAR ") + upper(test) +
                   (action == SelectAction::Set ? " selected " : " deselected ") +
                   noun(changed, c.kind_noun(kind));
}

// ---- Selection ----------------------------------------------------------------

int sel_point(Call& c)
{
    const char* name = "SEL_POINT";
    SelectAction action;
    int status = STATUS_OK;
    if (!parse_action(c, name, &action, &status))
        return status;
    std::string_view test;
    if (!c.args.text(1, &test))
        return c.bad("SEL_POINT: the second argument must name a test");
    std::size_t changed = 0;
    CountTest count_test;
    if (iequals(test, "VOLUME")) {
        Vec3 a, b;
        // The corners need not be finite, unlike the vectors given to the point transforms.
        if (!c.args.vector(2, &a) || !c.args.vector(3, &b) || !c.args.rest_absent(4))
            return c.bad("SEL_POINT VOLUME needs two corner vectors");
        changed = select_points_in_box(c.mesh(), a, b, action, c.st.log);
    } else if (iequals(test, "CONNECT")) {
        if (!c.args.rest_absent(2))
            return c.bad("SEL_POINT CONNECT takes no further arguments");
        // CONNECT works from what is selected in the mesh already, so it is the one test here that
        // takes no value of its own.
        changed = select_connected(c.mesh(), ElementKind::Points, action);
    } else if (parse_count_test(test, "NP", &count_test)) {
        long long n;
        if (!c.args.integer(2, &n) || !c.args.rest_absent(3))
            return c.bad("SEL_POINT " + upper(test) + " needs an integer count");
        changed = select_points_by_use(c.mesh(), count_test, n, action);
    } else {
        return c.bad("SEL_POINT: unknown test '" + std::string(test) +
                     "' (VOLUME, CONNECT, NPLT, NPEQ, NPGT)");
    }
    // The mode is switched after the test has run, so a refused call leaves it alone. Later
    // commands read it through mode_kind and targets to decide what they act on.
    c.st.mode = SelectMode::Points;
    selection_report(c, action, test, changed, ElementKind::Points);
    return STATUS_OK;
}

int sel_polygon(Call& c)
{
    const char* name = "SEL_POLYGON";
    SelectAction action;
    int status = STATUS_OK;
    if (!parse_action(c, name, &action, &status))
        return status;
    std::string_view test;
    if (!c.args.text(1, &test))
        return c.bad("SEL_POLYGON: the second argument must name a test");
    Mesh& m = c.mesh();
    std::size_t changed = 0;
    CountTest count_test;
    if (iequals(test, "VOLINCL") || iequals(test, "VOLEXCL")) {
        Vec3 a, b;
        if (!c.args.vector(2, &a) || !c.args.vector(3, &b) || !c.args.rest_absent(4))
            return c.bad("SEL_POLYGON " + upper(test) + " needs two corner vectors");
        // VOLINCL asks for every point of the polygon to be inside the box, VOLEXCL for at least
        // one.
        const BoxTest box = iequals(test, "VOLINCL") ? BoxTest::AllInside : BoxTest::AnyInside;
        changed = select_polygons_in_box(m, a, b, box, action, c.st.log);
    } else if (iequals(test, "CONNECT")) {
        if (!c.args.rest_absent(2))
            return c.bad("SEL_POLYGON CONNECT takes no further arguments");
        changed = select_connected(m, ElementKind::Polygons, action);
    } else if (parse_count_test(test, "NV", &count_test)) {
        long long n;
        if (!c.args.integer(2, &n) || !c.args.rest_absent(3))
            return c.bad("SEL_POLYGON " + upper(test) + " needs an integer count");
        changed = select_polygons_by_size(m, count_test, n, action);
    } else if (iequals(test, "SURFACE")) {
        std::string_view surface;
        if (!c.args.text(2, &surface) || !c.args.rest_absent(3))
            return c.bad("SEL_POLYGON SURFACE needs a surface name");
        changed = select_polygons_by_surface(m, std::string(surface), action);
    } else if (iequals(test, "FACE") || iequals(test, "CURVE")) {
        if (!c.args.rest_absent(2))
            return c.bad("SEL_POLYGON " + upper(test) + " takes no further arguments");
        changed = select_polygons_by_kind(
            m, iequals(test, "FACE") ? PolyKind::Face : PolyKind::Line, action);
    } else if (iequals(test, "NONPLANAR")) {
        std::optional<double> limit;
        double l;
        if (!c.args.absent(2)) {
            // NaN has to be refused here: it would fail the comparison with zero below and pass
            // for "no limit". A negative number takes that path on purpose.
            if (!c.args.number(2, &l) || std::isnan(l))
                return c.bad("SEL_POLYGON NONPLANAR: the limit must be a number");
            if (l >= 0.0)
                limit = l; // a negative limit means none, as the library leaves it out
        }
        if (!c.args.rest_absent(3))
            return c.bad("SEL_POLYGON NONPLANAR takes at most a limit");
        // The flags before the test, copied when there is a log. Without one the vector is empty,
        // so the loop below runs zero times and the null log is not touched.
        const std::vector<std::uint8_t> was = c.st.log ? m.poly_flags : std::vector<std::uint8_t>{};
        progress_total(c.st, m.polygon_count());
        changed = select_nonplanar_polygons(m, limit, action, c.st.threads,
                                            [&st = c.st](std::size_t n) { progress_add(st, n); });
        // Logs the faces this call selected; those selected before it are left out, and CLEAR logs
        // nothing. The selection has to be finished first, as the old and new flags are compared.
        for (std::size_t p = 0; action == SelectAction::Set && p < was.size(); ++p)
            if (is_selected(m.poly_flags[p]) && !is_selected(was[p]))
                c.st.log->add_polygon(ChangeKind::NonPlanarFace, m, p);
    } else {
        return c.bad("SEL_POLYGON: unknown test '" + std::string(test) +
                     "' (VOLINCL, VOLEXCL, CONNECT, NVLT, NVEQ, NVGT, SURFACE, FACE, CURVE, "
                     "NONPLANAR)");
    }
    c.st.mode = SelectMode::Polygons;
    selection_report(c, action, test, changed, ElementKind::Polygons);
    return STATUS_OK;
}

int sel_invert(Call& c)
{
    if (int s = no_arguments(c, "SEL_INVERT"))
        return s;
    const ElementKind kind = c.mode_kind();
    c.out.count = invert_selection(c.mesh(), kind);
    c.out.action = "inverted the selection of " + noun(c.out.count, c.kind_noun(kind));
    return STATUS_OK;
}

int sel_hide(Call& c)
{
    // Without an argument the selected elements are hidden, as with SELECTED.
    bool selected = true;
    std::string_view what;
    if (!c.args.absent(0)) {
        if (!c.args.text(0, &what) || !(iequals(what, "SELECTED") || iequals(what, "UNSELECTED")))
            return c.bad("SEL_HIDE: the argument must be SELECTED or UNSELECTED");
        selected = iequals(what, "SELECTED");
    }
    if (!c.args.rest_absent(1))
        return c.bad("SEL_HIDE takes at most one argument");
    const ElementKind kind = c.mode_kind();
    c.out.count = hide_elements(c.mesh(), kind, selected);
    c.out.action = "hid " + noun(c.out.count, c.kind_noun(kind));
    return STATUS_OK;
}

int sel_unhide(Call& c)
{
    if (int s = no_arguments(c, "SEL_UNHIDE"))
        return s;
    // The mode plays no part: points and polygons are both shown, and the count adds the two. The
    // mode and the hiding commands' own element kind are not consulted.
    const UnhideResult r = unhide_all(c.mesh());
    c.out.count = r.points + r.polygons;
    c.out.action = "showed " + noun(r.points, "point") + " and " + noun(r.polygons, "polygon");
    return STATUS_OK;
}

int invert_hide(Call& c)
{
    if (int s = no_arguments(c, "INVERT_HIDE"))
        return s;
    const ElementKind kind = c.mode_kind();
    const InvertHideResult r = invert_hidden(c.mesh(), kind);
    // An element that changes either way counts, so hiding 3 and showing 5 gives 8.
    c.out.count = r.hidden + r.shown;
    c.out.action =
        "hid " + noun(r.hidden, c.kind_noun(kind)) + " and showed " + format_count(r.shown);
    return STATUS_OK;
}

// ---- Geometry -----------------------------------------------------------------

// DELETE's work, which CUT shares: the current mode's elements acted on go.
void delete_acted(Call& c)
{
    // Deleting points can take polygons with them, so that branch asks for a copy with the Layer
    // scope. The polygon branch works through a rebuild buffer with the Polygons scope. The
    // results are added, and a sum of zero means that no undo step is kept.
    DeleteResult r;
    if (c.st.mode == SelectMode::Points) {
        r = delete_points(c.mesh(), c.targets(ElementKind::Points), c.snapshot(UndoScope::Layer),
                          c.st.log);
        c.out.action = "removed " + noun(r.points, "point") + " and " + noun(r.polygons, "polygon");
    } else {
        r = delete_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.rebuild(), c.st.log);
        c.out.action = "removed " + noun(r.polygons, "polygon");
    }
    c.out.count = r.points + r.polygons;
    c.out.changed = c.out.count > 0;
}

int delete_cmd(Call& c)
{
    if (int s = no_arguments(c, "DELETE"))
        return s;
    delete_acted(c);
    return STATUS_OK;
}

int remove_pols(Call& c)
{
    if (int s = no_arguments(c, "REMOVEPOLS"))
        return s;
    // In point mode the polygons are found through the targeted points, otherwise they are
    // targeted directly. Both ways report and count polygons alone, where DELETE in point mode
    // counts points as well.
    const DeleteResult r =
        c.st.mode == SelectMode::Points
            ? remove_polygons_of_points(c.mesh(), c.targets(ElementKind::Points), c.rebuild(),
                                        c.st.log)
            : delete_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.rebuild(), c.st.log);
    c.out.count = r.polygons;
    c.out.changed = r.polygons > 0;
    c.out.action = "removed " + noun(r.polygons, "polygon");
    return STATUS_OK;
}

// Shared by MERGEPOINTS and the two weld commands. The second half is left out when no polygon
// went, and its verb follows the number.
std::string merge_words(const MergeResult& r)
{
    std::string words = "merged " + noun(r.points_merged, "point");
    if (r.polygons_removed > 0)
        words += "; " + noun(r.polygons_removed, "polygon") +
                 (r.polygons_removed == 1 ? " fell below three points and was removed"
                                          : " fell below three points and were removed");
    return words;
}

int merge_points_cmd(Call& c)
{
    double distance = 0.0;
    bool automatic = c.args.absent(0);
    // Written as !(distance >= 0.0) so that NaN is refused too; distance < 0.0 would be false for
    // it and let it through. Zero is allowed.
    if (!automatic && (!c.args.number(0, &distance) || !(distance >= 0.0)))
        return c.bad("MERGEPOINTS: the distance must be a number of at least 0");
    if (!c.args.rest_absent(1))
        return c.bad("MERGEPOINTS takes at most a distance");
    const Targets targets = c.targets(ElementKind::Points);
    // The distance is measured over the same targets that are merged, so both calls use the one
    // value taken above.
    if (automatic)
        distance = merge_auto_distance(c.mesh(), targets);
    const MergeResult r = merge_points(c.mesh(), targets, distance, c.rebuild(UndoScope::Merge),
                                       c.st.log, c.st.threads);
    // The undo copy was taken with the Merge scope, before it was known whether polygons would go.
    // When some did, it is widened here, while the step is still pending; run_command settles it
    // after the handler returns.
    if (r.polygons_removed > 0)
        widen_merge_step(c.st);
    c.out.count = r.points_merged;
    // Wider than the count: a merge that drops corners or polygons without merging a point has
    // still altered the mesh and needs its undo step, though the result value is 0.
    c.out.changed = r.points_merged > 0 || r.corners_dropped > 0 || r.polygons_removed > 0;
    c.out.action = merge_words(r);
    return STATUS_OK;
}

int unify_pols(Call& c)
{
    if (int s = no_arguments(c, "UNIFYPOLS"))
        return s;
    c.out.count = unify_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.rebuild(), c.st.log);
    c.out.changed = c.out.count > 0;
    c.out.action = "removed " + noun(c.out.count, "polygon");
    return STATUS_OK;
}

int triple(Call& c)
{
    if (int s = no_arguments(c, "TRIPLE"))
        return s;
    const TriangulateResult r =
        triangulate_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.rebuild(), c.st.log);
    // The result is the number of triangles made, while changed follows the polygons replaced: a
    // single square gives 2 triangles from 1 polygon.
    c.out.count = r.triangles;
    c.out.changed = r.polygons > 0;
    c.out.action = "made " + noun(r.triangles, "triangle") + " from " + noun(r.polygons, "polygon");
    return STATUS_OK;
}

int flip(Call& c)
{
    if (int s = no_arguments(c, "FLIP"))
        return s;
    c.out.count =
        flip_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.snapshot(UndoScope::Polygons));
    c.out.changed = c.out.count > 0;
    c.out.action = "flipped " + noun(c.out.count, "polygon");
    return STATUS_OK;
}

int align_pols(Call& c)
{
    if (int s = no_arguments(c, "ALIGNPOLS"))
        return s;
    c.out.count =
        align_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.snapshot(UndoScope::Polygons));
    c.out.changed = c.out.count > 0;
    c.out.action = "flipped " + noun(c.out.count, "polygon");
    return STATUS_OK;
}

int merge_pols(Call& c)
{
    if (int s = no_arguments(c, "MERGEPOLS"))
        return s;
    const MergePolsResult r =
        merge_polygons(c.mesh(), c.targets(ElementKind::Polygons), c.snapshot(UndoScope::Polygons));
    // merged is how many polygons the command saved, not how many took part. Four polygons joined
    // into one give merged 3 and polygons 1, and the report says 3 + 1 = 4 into 1.
    c.out.count = r.merged;
    c.out.changed = r.merged > 0;
    c.out.action =
        "merged " + noun(r.merged + r.polygons, "polygon") + " into " + format_count(r.polygons);
    return STATUS_OK;
}

// SPLITPOLS cuts between the selected points in point mode, and each
// polygon acted on in polygon mode.
int split_pols(Call& c)
{
    if (int s = no_arguments(c, "SPLITPOLS"))
        return s;
    const ElementKind kind = c.mode_kind();
    // The kind passed is the mode's own, so targets can return the selection in either mode.
    c.out.count = split_polygons(c.mesh(), kind, c.targets(kind), c.snapshot(UndoScope::Polygons));
    c.out.changed = c.out.count > 0;
    c.out.action = "split " + noun(c.out.count, "polygon");
    return STATUS_OK;
}

// SUBDIVIDE: (form, [largest smoothing angle]); the faceted form only, which
// has no smoothing for the angle to limit.
int subdivide_cmd(Call& c)
{
    std::string_view form;
    double angle;
    if (!c.args.text(0, &form))
        return c.bad("SUBDIVIDE needs a form (FACETED)");
    if (!iequals(form, "FACETED"))
        return c.bad("SUBDIVIDE: the form '" + std::string(form) +
                     "' is not offered; modhost subdivides FACETED only");
    // The angle is checked so that a malformed call is refused, then left unused. It stays unset
    // when absent, so it must not be read below without a test.
    if ((!c.args.absent(1) && !c.args.finite_number(1, &angle)) || !c.args.rest_absent(2))
        return c.bad("SUBDIVIDE takes a form and at most an angle");
    const SubdivideResult r =
        subdivide_faceted(c.mesh(), c.targets(ElementKind::Polygons), c.snapshot(UndoScope::Layer));
    c.out.count = r.made;
    // changed follows the polygons divided, not the number made, and the report names both along
    // with the points added.
    c.out.changed = r.polygons > 0;
    c.out.action = "made " + noun(r.made, "polygon") + " from " + format_count(r.polygons) +
                   " and added " + noun(r.points, "point");
    return STATUS_OK;
}

// ---- Point transforms -----------------------------------------------------------

// The one pattern of the point transforms: the function made for the points
// acted on moves them, and the count is the points that moved.
int apply_transform(Call& c, const std::vector<std::uint32_t>& which, const PointFunction& f)
{
    // f is already built when this runs, so what it was measured from is the shape before the
    // first point moved. transform_points gets the snapshot as a function and so makes no undo
    // copy when it is not called.
    c.out.count = transform_points(c.mesh(), which, f, c.snapshot(UndoScope::Points));
    c.out.changed = c.out.count > 0;
    c.out.action = "moved " + noun(c.out.count, "point");
    return STATUS_OK;
}

// MOVE, SHEAR, MAGNET: (offset).
template <PointFunction (*Make)(Vec3, const Bounds&)>
int offset_transform(Call& c, const char* name)
{
    Vec3 offset;
    if (!c.args.finite_vector(0, &offset) || !c.args.rest_absent(1))
        return c.bad(std::string(name) + " needs an offset vector");
    const auto which = c.acted();
    // Make is a template argument, so one body serves three commands. The bounds cover the points
    // acted on rather than the whole mesh, and are measured before the move.
    return apply_transform(c, which, Make(offset, point_bounds(c.mesh(), which)));
}
// Drops the bounds a plain move has no use for, giving move_function the signature
// offset_transform expects.
PointFunction move_made(Vec3 offset, const Bounds&) { return move_function(offset); }
int move_cmd(Call& c) { return offset_transform<move_made>(c, "MOVE"); }
int shear_cmd(Call& c) { return offset_transform<shear_function>(c, "SHEAR"); }
int magnet_cmd(Call& c) { return offset_transform<magnet_function>(c, "MAGNET"); }

// ROTATE, TWIST, VORTEX: (angle, axis, [centre]).
struct Turn {
    double degrees;
    Axis axis;
    Vec3 center;
};
template <PointFunction (*Make)(const Turn&, const Mesh&, const std::vector<std::uint32_t>&)>
int turn_transform(Call& c, const char* name)
{
    Turn t{};
    // Each check writes its field as it passes. A failure part-way leaves t half filled, which
    // does no harm because the handler returns at once.
    if (!c.args.finite_number(0, &t.degrees) || !c.args.axis(1, &t.axis) ||
        !c.args.center(2, &t.center) || !c.args.rest_absent(3))
        return c.bad(std::string(name) + " needs an angle, an axis (X, Y or Z) and at most a "
                                         "centre vector");
    const auto which = c.acted();
    // Make gets the mesh and the list because the three functions measure different things:
    // rotation nothing, twist the bounds, vortex the largest distance from the axis.
    return apply_transform(c, which, Make(t, c.mesh(), which));
}
PointFunction rotate_made(const Turn& t, const Mesh&, const std::vector<std::uint32_t>&)
{
    return rotate_function(t.degrees, t.axis, t.center);
}
PointFunction twist_made(const Turn& t, const Mesh& m, const std::vector<std::uint32_t>& which)
{
    return twist_function(t.degrees, t.axis, t.center, point_bounds(m, which));
}
PointFunction vortex_made(const Turn& t, const Mesh& m, const std::vector<std::uint32_t>& which)
{
    // The reach is the distance of the farthest acted-on point from the axis through the centre,
    // so it depends on the selection as well as on the arguments.
    return vortex_function(t.degrees, t.axis, t.center,
                           largest_axis_distance(m, which, t.axis, t.center));
}
int rotate_cmd(Call& c) { return turn_transform<rotate_made>(c, "ROTATE"); }
int twist_cmd(Call& c) { return turn_transform<twist_made>(c, "TWIST"); }
int vortex_cmd(Call& c) { return turn_transform<vortex_made>(c, "VORTEX"); }

// SCALE, TAPER, POLE: (factor, [centre]); a number is the same factor on
// every axis.
template <PointFunction (*Make)(Vec3, Vec3, const Mesh&, const std::vector<std::uint32_t>&)>
int factor_transform(Call& c, const char* name)
{
    Vec3 factor, center;
    double f;
    // A number is tried first and spread over the axes, so 2 becomes {2, 2, 2}; anything else must
    // be a finite vector. Zero and negative factors are accepted.
    if (c.args.finite_number(0, &f))
        factor = {f, f, f};
    else if (!c.args.finite_vector(0, &factor))
        return c.bad(std::string(name) + " needs a factor, a vector or a number");
    if (!c.args.center(1, &center) || !c.args.rest_absent(2))
        return c.bad(std::string(name) + " takes a factor and at most a centre vector");
    const auto which = c.acted();
    return apply_transform(c, which, Make(factor, center, c.mesh(), which));
}
PointFunction scale_made(Vec3 f, Vec3 c, const Mesh&, const std::vector<std::uint32_t>&)
{
    return scale_function(f, c);
}
PointFunction taper_made(Vec3 f, Vec3 c, const Mesh& m, const std::vector<std::uint32_t>& which)
{
    return taper_function(f, c, point_bounds(m, which));
}
PointFunction pole_made(Vec3 f, Vec3 c, const Mesh& m, const std::vector<std::uint32_t>& which)
{
    // Measures from the given centre to the farthest acted-on point, where taper_made uses the
    // bounds. In these small functions c is the centre, not the Call.
    return pole_function(f, c, largest_distance(m, which, c));
}
int scale_cmd(Call& c) { return factor_transform<scale_made>(c, "SCALE"); }
int taper_cmd(Call& c) { return factor_transform<taper_made>(c, "TAPER"); }
int pole_cmd(Call& c) { return factor_transform<pole_made>(c, "POLE"); }

int bend_cmd(Call& c)
{
    double degrees, direction;
    Vec3 center;
    if (!c.args.finite_number(0, &degrees) || !c.args.finite_number(1, &direction) ||
        !c.args.center(2, &center) || !c.args.rest_absent(3))
        return c.bad("BEND needs an angle, a direction angle and at most a centre vector");
    // acted is called once and the list used twice, so that the bounds and the points moved agree.
    const auto which = c.acted();
    return apply_transform(
        c, which, bend_function(degrees, direction, center, point_bounds(c.mesh(), which)));
}

int jitter_cmd(Call& c)
{
    Vec3 radius, center;
    JitterKind kind = JitterKind::Uniform;
    std::string_view type;
    if (!c.args.finite_vector(0, &radius))
        return c.bad("JITTER needs a radius vector");
    if (!c.args.absent(1)) {
        if (!c.args.text(1, &type) || !(iequals(type, "UNIFORM") || iequals(type, "GAUSSIAN")))
            return c.bad("JITTER: the type must be UNIFORM or GAUSSIAN");
        kind = iequals(type, "GAUSSIAN") ? JitterKind::Gaussian : JitterKind::Uniform;
    }
    if (!c.args.center(2, &center) || !c.args.rest_absent(3))
        return c.bad("JITTER takes a radius, a type and at most a centre vector");
    // center() fills in the origin for a missing centre, which would hide the difference between
    // "none" and (0, 0, 0). The argument is therefore tested again and a null pointer passed when
    // it was left out.
    return apply_transform(c, c.acted(),
                           jitter_function(radius, kind, c.args.absent(2) ? nullptr : &center));
}

int quantize_cmd(Call& c)
{
    Vec3 step;
    // A zero component is accepted. NaN does not reach the sign tests, because finite_vector has
    // refused it before.
    if (!c.args.finite_vector(0, &step) || step.x < 0 || step.y < 0 || step.z < 0 ||
        !c.args.rest_absent(1))
        return c.bad("QUANTIZE needs a step vector of no negative component");
    return apply_transform(c, c.acted(), quantize_function(step));
}

int smooth_cmd(Call& c)
{
    // Without arguments this is one iteration at strength 0.5. The strength must be finite but has
    // no range check here, so negative values and values above 1 are passed on.
    long long iterations = 1;
    double strength = 0.5;
    if (!c.args.absent(0) && (!c.args.integer(0, &iterations) || iterations < 1))
        return c.bad("SMOOTH: the iterations must be a whole number of at least 1");
    if (!c.args.absent(1) && !c.args.finite_number(1, &strength))
        return c.bad("SMOOTH: the strength must be a number");
    if (!c.args.rest_absent(2))
        return c.bad("SMOOTH takes at most iterations and a strength");
    c.out.count = smooth_points(c.mesh(), c.acted(), static_cast<int>(iterations), strength,
                                c.snapshot(UndoScope::Points));
    c.out.changed = c.out.count > 0;
    c.out.action = "moved " + noun(c.out.count, "point");
    return STATUS_OK;
}

// WELDPOINTS, WELDAVERAGE: the points acted on become one.
template <WeldPlace Place> int weld_cmd(Call& c)
{
    // Place is a template argument, so the two table entries share this body and differ in the
    // name used for errors and in where the joined point goes.
    if (int s = no_arguments(c, Place == WeldPlace::First ? "WELDPOINTS" : "WELDAVERAGE"))
        return s;
    const MergeResult r =
        weld_points(c.mesh(), c.acted(), Place, c.rebuild(UndoScope::Merge), c.st.log);
    if (r.polygons_removed > 0)
        widen_merge_step(c.st);
    c.out.count = r.points_merged;
    // Zero points merged means that nothing changed, and the undo step is then not kept.
    c.out.changed = r.points_merged > 0;
    c.out.action = merge_words(r);
    return STATUS_OK;
}

// ---- Clipboard and parts ------------------------------------------------------

std::string copy_words(const Mesh& clip)
{
    return noun(clip.point_count(), "point") + " and " + noun(clip.polygon_count(), "polygon");
}

// COPY and CUT take the current mode's elements acted on (and, for polygons,
// their points); CUT then deletes them as DELETE does.
template <bool Cut> int copy_cmd(Call& c)
{
    if (int s = no_arguments(c, Cut ? "CUT" : "COPY"))
        return s;
    const ElementKind kind = c.mode_kind();
    // Replaces the former clipboard even when nothing is acted on; a later PASTE then adds
    // nothing. For CUT this has to come before the deletion, while the elements are still in the
    // mesh.
    c.st.clipboard = copy_elements(c.mesh(), kind, c.targets(kind));
    const std::string copied = "copied " + copy_words(c.st.clipboard);
    // COPY ends here with changed still false, since the scene is as it was.
    if (!Cut) {
        c.out.count = c.st.clipboard.point_count() + c.st.clipboard.polygon_count();
        c.out.action = copied;
        return STATUS_OK;
    }
    delete_acted(c);
    // delete_acted has set the count and its own words by now. The words are joined to the copy's,
    // but the count stays the number deleted, which can differ from the number copied.
    c.out.action = copied + "; " + c.out.action;
    return STATUS_OK;
}

int paste_cmd(Call& c)
{
    if (int s = no_arguments(c, "PASTE"))
        return s;
    // The clipboard is passed to be read, so the same elements can be pasted again. An empty one
    // gives a count of 0 and no undo step.
    const PasteResult r = paste_elements(c.mesh(), c.st.clipboard, c.snapshot(UndoScope::Layer));
    c.out.count = r.points + r.polygons;
    c.out.changed = c.out.count > 0;
    c.out.action = "added " + copy_words(c.st.clipboard);
    return STATUS_OK;
}

int change_part_cmd(Call& c)
{
    std::string_view part;
    if (!c.args.text(0, &part) || !c.args.rest_absent(1))
        return c.bad("CHANGEPART needs a part name (\"\" for none)");
    // The empty name is a valid argument and stands for no part. Polygons already in the named
    // part are skipped, so naming it again gives 0 and makes no undo copy.
    c.out.count = change_part(c.mesh(), c.targets(ElementKind::Polygons), std::string(part),
                              c.snapshot(UndoScope::Layer));
    c.out.changed = c.out.count > 0;
    c.out.action = "moved " + noun(c.out.count, "polygon") + " to " +
                   (part.empty() ? std::string("no part") : "part \"" + std::string(part) + "\"");
    return STATUS_OK;
}

// ---- Scene --------------------------------------------------------------------

int new_cmd(Call& c)
{
    long long mode;
    // The integer is checked for its type and has no effect on what follows.
    if (!c.args.absent(0) && !c.args.integer(0, &mode))
        return c.bad("NEW: the argument must be an integer");
    if (!c.args.rest_absent(1))
        return c.bad("NEW takes at most one argument");
    Scene& s = c.st.scene;
    // A scene that is already one empty layer, with that layer in front and no background, is left
    // alone. The command still succeeds and is reported, but adds no undo step.
    c.out.changed =
        !(s.layers.size() == 1 && s.layers[0].empty() && s.foreground == 0 && s.background == 0);
    if (c.out.changed) {
        // The copy must be made before the layers are replaced, or UNDO would bring back the empty
        // scene.
        take_snapshot(c.st, UndoScope::Scene);
        s.layers.assign(1, Mesh{});
        s.foreground = 0;
        s.background = 0;
    }
    c.out.action = "cleared the scene";
    return STATUS_OK;
}

// UNDO steps back one level, REDO forward again.
template <bool Redo> int undo_cmd(Call& c)
{
    if (int s = no_arguments(c, Redo ? "REDO" : "UNDO"))
        return s;
    // undo writes the action words itself and returns a nonzero status when it fails. changed is
    // left false, because stepping through the history must not record a step of its own.
    if (int s = undo(c.st, Redo, &c.out.action))
        return s;
    c.out.count = 1;
    return STATUS_OK;
}

int load_cmd(Call& c)
{
    std::string_view path;
    if (!c.args.text(0, &path) || path.empty() || !c.args.rest_absent(1))
        return c.bad("LOAD needs a file name");
    if (!c.st.load)
        return c.failed("LOAD: this host has no file reader");
    // The file is read into a scene of its own and replaces the current one after the checks
    // below, so a failed or invalid read leaves the user's work in place.
    Scene loaded;
    std::string why;
    if (!c.st.load(std::string(path), &loaded, &why))
        return c.failed("LOAD: " + (why.empty() ? std::string(path) + ": cannot read" : why));
    // The loaded scene gets the same treatment run_command gives the current one before each
    // command, and gets it before validation, so that what is checked is what will be used.
    normalize_scene(loaded);
    for (const Mesh& m : loaded.layers)
        if (!mesh_is_valid(m, &why))
            return c.failed("LOAD: " + std::string(path) + ": " + why);
    // Taken after the last way to fail and before the move: an unsuccessful LOAD costs no copy,
    // and UNDO returns to the scene as it was.
    take_snapshot(c.st, UndoScope::Scene);
    c.st.scene = std::move(loaded);
    c.out.changed = true;
    // The count and the words describe the new foreground layer; other layers in the file are not
    // included.
    c.out.count = c.st.mesh().polygon_count();
    c.out.action = "read " + std::string(path) + ": " + noun(c.st.mesh().point_count(), "point") +
                   ", " + noun(c.st.mesh().polygon_count(), "polygon");
    return STATUS_OK;
}

int save_cmd(Call& c)
{
    std::string_view path;
    if (!c.args.text(0, &path) || path.empty() || !c.args.rest_absent(1))
        return c.bad("SAVE needs a file name");
    if (!c.st.save)
        return c.failed("SAVE: this host has no file writer");
    std::string why;
    // The whole scene is handed to the writer, not just the foreground layer. When the writer
    // gives no reason, the path and a general message stand in for it.
    if (!c.st.save(std::string(path), c.st.scene, &why))
        return c.failed("SAVE: " + (why.empty() ? std::string(path) + ": cannot write" : why));
    c.out.action = "wrote " + std::string(path);
    return STATUS_OK;
}

int set_layer(Call& c)
{
    long long layer = 0; // 0 stands for "not a layer number"
    std::string_view text;
    if (c.args.text(0, &text)) {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        // At most two characters are read after trimming, so the number cannot overflow. "12" goes
        // 1, 12 and "07" gives 7, while "7x" ends at -1, which later digits cannot undo. Longer or
        // empty text leaves 0. Both values fail the range check below.
        if (!text.empty() && text.size() <= 2)
            for (char ch : text)
                layer = ch >= '0' && ch <= '9' && layer >= 0 ? layer * 10 + (ch - '0') : -1;
    } else if (!c.args.integer(0, &layer)) {
        layer = 0;
    }
    if (layer < 1 || layer > Scene::max_layers || !c.args.rest_absent(1))
        return c.bad("SETLAYER needs one layer number from 1 to " +
                     std::to_string(Scene::max_layers));
    Scene& s = c.st.scene;
    // Layers up to the one asked for are created empty: with one layer present, SETLAYER 5 leaves
    // five. changed is not set, so switching layers makes no undo step.
    if (static_cast<std::size_t>(layer) > s.layers.size())
        s.layers.resize(static_cast<std::size_t>(layer));
    // Numbers count from 1 for the user and from 0 in the scene.
    s.foreground = static_cast<int>(layer - 1);
    c.out.count = static_cast<std::size_t>(layer);
    c.out.action = "made layer " + std::to_string(layer) + " the foreground";
    return STATUS_OK;
}

// SETBLAYER: layer numbers from 1 to 32, as a text of numbers apart by
// spaces or commas ("2 3"; "" for none) or one integer.
int set_background(Call& c)
{
    // Bit i stands for layer i + 1, so "2 3" gives binary 110. The mask is built in full before
    // the scene is touched.
    std::uint32_t mask = 0;
    std::string_view text;
    long long one;
    bool ok = true;
    if (c.args.text(0, &text)) {
        long long layer = -1;
        // Ends the number being read. -1 means that no digit has come since the last separator, so
        // repeated spaces and commas do nothing. The range is checked before the shift, because
        // shifting a 32-bit value by 32 or more is undefined.
        const auto flush = [&] {
            if (layer == -1)
                return;
            ok = ok && layer >= 1 && layer <= Scene::max_layers;
            if (ok)
                mask |= 1u << (layer - 1);
            layer = -1;
        };
        for (char ch : text) {
            if (ch == ' ' || ch == ',') {
                // The limit of 100 stops a long run of digits from overflowing: "123" is read and
                // fails the range check, and a fourth digit fails at once.
                flush();
            } else if (ch >= '0' && ch <= '9' && layer < 100) {
                layer = (layer < 0 ? 0 : layer * 10) + (ch - '0');
            } else {
                ok = false;
            }
        }
        // The last number has no separator behind it and would be lost without this call.
        flush();
    } else if (c.args.integer(0, &one) && one >= 1 && one <= Scene::max_layers) {
        mask = 1u << (one - 1);
    } else {
        ok = false;
    }
    // Text and integer meet here. Empty text is valid and leaves the mask 0, for no background,
    // whereas a missing argument was refused above.
    if (!ok || !c.args.rest_absent(1))
        return c.bad("SETBLAYER needs layer numbers from 1 to " +
                     std::to_string(Scene::max_layers) + ", as text (\"2 3\") or an integer");
    Scene& s = c.st.scene;
    std::string named;
    std::size_t count = 0;
    // Runs upwards, so the report lists the layers in rising order whatever order they were given
    // in, and a layer named twice appears once. Layers that do not exist yet are created empty.
    for (int i = 0; i < Scene::max_layers; ++i)
        if (mask & (1u << i)) {
            if (static_cast<std::size_t>(i) >= s.layers.size())
                s.layers.resize(static_cast<std::size_t>(i) + 1);
            named += (named.empty() ? "" : ", ") + std::to_string(i + 1);
            ++count;
        }
    // Replaces the former background; layers not named this time no longer belong to it.
    s.background = mask;
    c.out.count = count;
    c.out.action = count == 0   ? "made no layer the background"
                   : count == 1 ? "made layer " + named + " the background"
                                : "made layers " + named + " the background";
    return STATUS_OK;
}

struct Command {
    const char* name;
    Handler run;
    // It replaces meshes or numbers elements anew without logging where each
    // went: the change log's element numbers of the steps before it no longer
    // follow (ChangeStep::replaced_scene).
    bool renumbers = false;
};

// Codes are positions in this table plus one; they are opaque to callers.
constexpr Command commands[] = {
    {"SEL_POINT", sel_point},
    {"SEL_POLYGON", sel_polygon},
    {"SEL_INVERT", sel_invert},
    {"SEL_HIDE", sel_hide},
    {"SEL_UNHIDE", sel_unhide},
    {"INVERT_HIDE", invert_hide},
    {"DELETE", delete_cmd},
    {"MERGEPOINTS", merge_points_cmd},
    {"UNIFYPOLS", unify_pols},
    {"TRIPLE", triple},
    {"FLIP", flip},
    {"REMOVEPOLS", remove_pols},
    {"NEW", new_cmd, true},
    {"UNDO", undo_cmd<false>, true},
    {"REDO", undo_cmd<true>, true},
    {"LOAD", load_cmd, true},
    {"SAVE", save_cmd},
    {"SETLAYER", set_layer},
    {"MOVE", move_cmd},
    {"SHEAR", shear_cmd},
    {"ROTATE", rotate_cmd},
    {"SCALE", scale_cmd},
    {"TAPER", taper_cmd},
    {"TWIST", twist_cmd},
    {"BEND", bend_cmd},
    {"VORTEX", vortex_cmd},
    {"POLE", pole_cmd},
    {"MAGNET", magnet_cmd},
    {"JITTER", jitter_cmd},
    {"QUANTIZE", quantize_cmd},
    {"SMOOTH", smooth_cmd},
    {"WELDPOINTS", weld_cmd<WeldPlace::First>},
    {"WELDAVERAGE", weld_cmd<WeldPlace::Mean>},
    {"CUT", copy_cmd<true>},
    {"COPY", copy_cmd<false>},
    {"PASTE", paste_cmd},
    {"SETBLAYER", set_background},
    {"CHANGEPART", change_part_cmd},
    {"ALIGNPOLS", align_pols},
    {"MERGEPOLS", merge_pols, true},
    {"SPLITPOLS", split_pols, true},
    {"SUBDIVIDE", subdivide_cmd, true},
};
// Taken from the table, so a new entry is found, numbered and range-checked without another edit.
// Adding it in the middle would shift the codes behind it.
constexpr int command_count = static_cast<int>(sizeof commands / sizeof commands[0]);

} // namespace

// Ignores case: "delete" matches the seventh entry and gives 7. 0 is free to mean "not found"
// because codes start at 1, and run_command has its own message for it.
int find_command_code(std::string_view name)
{
    for (int i = 0; i < command_count; ++i)
        if (iequals(name, commands[i].name))
            return i + 1;
    return 0;
}

// The view points into the table's constant text, so it stays valid. A code out of range gives an
// empty name rather than an error.
std::string_view command_name(int code)
{
    return code >= 1 && code <= command_count ? commands[code - 1].name : "";
}

// Runs one command from start to end: refuses bad calls, runs the handler, settles the undo copy,
// then records the step and the report. A failure returns before the recording, so steps, reports
// and last_action describe commands that succeeded.
int run_command(EngineState& st, int code, std::span<const DynValue> args, int opsel,
                DynValue* result)
{
    // Set before the first way out, so that a failed command cannot leave an old value that looks
    // like its result.
    if (result)
        result->type = DVT_NONE;
    if (st.session_open) {
        st.error = "a mesh-edit session is open";
        return STATUS_SESSION_OPEN;
    }
    if (code < 1 || code > command_count) {
        st.error = code == 0 ? "no command has code 0, which find_command gives for a name this "
                               "host does not offer"
                             : "unknown command code " + std::to_string(code);
        return STATUS_UNKNOWN_COMMAND;
    }
    // Comes before the handler, since handlers go straight to the foreground mesh and index the
    // layers without checking the scene again.
    normalize_scene(st.scene);
    const Args a{args};
    Outcome out;
    Call call{st, a, opsel, out};
    // Cleared for each run, so that a copy made by an earlier command is not taken for this one's.
    st.snapshot_taken = false;
    // A full log takes no more: the command runs without one and is counted.
    ChangeLog* const full_log = st.log && st.log->steps.size() >= records_kept ? st.log : nullptr;
    // Puts a set-aside log back when the function leaves, whichever return is taken. Without it a
    // failing command would leave the engine with no log. With a null log it does nothing, so a
    // log that still has room stays in place.
    struct LogBack {
        EngineState& st;
        ChangeLog* log;
        ~LogBack()
        {
            if (log)
                st.log = log;
        }
    } log_back{st, full_log};
    if (full_log)
        st.log = nullptr;
    // The length to cut back to if the command fails after logging elements; they would otherwise
    // be counted to the next command that succeeds.
    const std::size_t logged = st.log ? st.log->size() : 0;
    const auto started = std::chrono::steady_clock::now();
    if (st.progress)
        st.progress->begin(commands[code - 1].name, 0, Progress::Unit::Elements);
    int status;
    // Nothing may unwind into the module's frames. A command that runs out of
    // memory part-way is put back from its UNDO copy when it made one.
    try {
        status = commands[code - 1].run(call);
    } catch (const std::exception& e) {
        // The scene is put back before the log is cut and the error text set, so the caller gets a
        // scene that fits the failure it is told of.
        restore_pending(st);
        if (st.log)
            st.log->truncate(logged);
        st.error = std::string(commands[code - 1].name) + " failed: " + e.what();
        return STATUS_FAILED;
    }
    // Runs for failures as well as successes: a copy is kept as an undo step under the command's
    // name when the command succeeded and changed the scene, and is settled as not needed
    // otherwise.
    finish_snapshot(st, status == STATUS_OK && out.changed, commands[code - 1].name);
    if (st.log && status != STATUS_OK)
        st.log->truncate(logged);
    if (status != STATUS_OK)
        return status;
    // The one place a report's line is made: the command's name, then what it did.
    const std::string_view name = commands[code - 1].name;
    std::string report = std::string(name) + " " + out.action;
    // A command that ran without the log is counted once it has succeeded; st.log is still null
    // here, so the block below is skipped.
    if (full_log)
        ++full_log->steps_not_logged;
    if (st.log) {
        // This entry gets the index that the command's elements already carry. The report is
        // copied, because it is moved into reports further down. The foreground is read after the
        // run, so SETLAYER's step names the new layer.
        st.log->steps.push_back(
            {std::string(name), report, out.count,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
             st.scene.foreground, commands[code - 1].renumbers});
    }
    st.error.clear();
    // The list stops growing at records_kept, while reports_made goes on counting, so the
    // difference tells how many lines were left out.
    if (st.reports.size() < records_kept)
        st.reports.push_back(std::move(report));
    ++st.reports_made;
    // The words can be moved out now that the report has been built from them. They are kept even
    // when the list of reports is full.
    st.last_action = std::move(out.action);
    if (result) {
        result->type = DVT_INTEGER;
        // Capped, since a plain cast of a larger count could turn negative: 3000000000 is returned
        // as 2147483647. The log's step keeps the full number.
        result->int_value = static_cast<std::int32_t>(
            out.count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                ? std::numeric_limits<std::int32_t>::max()
                : out.count);
    }
    return STATUS_OK;
}

} // namespace modhost::detail
