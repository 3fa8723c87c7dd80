// The Engine facade and the undo history.
#include "engine_impl.h"

namespace modhost {

namespace detail {

namespace {
constexpr std::size_t max_spare = 2; // bounds the memory kept for reuse
}

// Gives a scene that has no layers one, and resets an out-of-range foreground to 0: with three
// layers, 3 or -1 becomes 0, while 2 stays.
void normalize_scene(Scene& scene)
{
    if (scene.layers.empty())
        scene.layers.resize(1);
    if (scene.foreground < 0 || static_cast<std::size_t>(scene.foreground) >= scene.layers.size())
        scene.foreground = 0;
}

namespace {

// When the spare list is full the step is not moved from, so it stays with the caller. An
// unchanged command's `pending` then keeps its buffers.
void recycle(EngineState& st, UndoStep&& step)
{
    if (st.spare.size() < max_spare)
        st.spare.push_back(std::move(step));
}

// Vector swaps exchange buffers without copying elements, so the cost does not grow with the mesh.
// Points, point flags and value maps are left to the caller.
void swap_polygons(Mesh& a, Mesh& b)
{
    a.poly_start.swap(b.poly_start);
    a.poly_points.swap(b.poly_points);
    a.poly_flags.swap(b.poly_flags);
    a.poly_kind.swap(b.poly_kind);
    a.poly_surface.swap(b.poly_surface);
    a.poly_part.swap(b.poly_part);
}

// Exchanges what the step keeps with the scene's current contents, so that
// the same step can then go the other way (undo, then redo).
void exchange(EngineState& st, UndoStep& step)
{
    // The state's scene is a reference, so this swaps the contents of the caller's own object. It
    // returns early because a whole-scene step makes no use of its layer index.
    if (step.scope == UndoScope::Scene) {
        std::swap(st.scene, step.scene);
        return;
    }
    // Makes the index below valid when the scene has fewer layers than the step expects: layer 2
    // in a one-layer scene grows the list to three.
    if (static_cast<std::size_t>(step.layer) >= st.scene.layers.size())
        st.scene.layers.resize(static_cast<std::size_t>(step.layer) + 1);
    Mesh& m = st.scene.layers[static_cast<std::size_t>(step.layer)];
    switch (step.scope) {
    case UndoScope::Layer: std::swap(m, step.mesh); break;
    case UndoScope::Polygons:
        swap_polygons(m, step.mesh);
        swap_polygon_values(m.attrs, step.mesh.attrs);
        break;
    case UndoScope::Points: m.points.swap(step.mesh.points); break;
    // Leaves out the polygons' flags, kind, surface and part, which a merge changes only when it
    // removes polygons. The step's own copies may be leftovers from an earlier use of its buffers.
    case UndoScope::Merge:
        m.points.swap(step.mesh.points);
        m.point_flags.swap(step.mesh.point_flags);
        m.poly_start.swap(step.mesh.poly_start);
        m.poly_points.swap(step.mesh.poly_points);
        std::swap(m.attrs, step.mesh.attrs);
        break;
    case UndoScope::MergeAndPolygons:
        m.points.swap(step.mesh.points);
        m.point_flags.swap(step.mesh.point_flags);
        swap_polygons(m, step.mesh);
        std::swap(m.attrs, step.mesh.attrs);
        break;
    case UndoScope::Scene: break; // above
    }
}

} // namespace

// Readies `pending` for a step of `scope`: the command will change the scene,
// so a full history loses its oldest step anyway, and its buffers (or a spare
// step's) are reused without new allocations.
UndoStep& prepare_pending(EngineState& st, UndoScope scope)
{
    // Needs undo_levels above 0, which both callers check first: with 0 this test would hold for
    // an empty history and front() would have no element. With a limit of 1 and one step kept,
    // that step leaves the history here for good, which is why the change must be certain.
    if (st.undo.size() >= static_cast<std::size_t>(st.undo_levels)) {
        st.pending = std::move(st.undo.front());
        st.undo.erase(st.undo.begin());
    } else if (!st.spare.empty()) {
        st.pending = std::move(st.spare.back());
        st.spare.pop_back();
    }
    // A reused step still holds old arrays, so the scope alone tells which of its contents count.
    st.pending.scope = scope;
    st.pending.layer = st.scene.foreground;
    return st.pending;
}

// Apart from the value maps, the returned mesh holds leftovers of any size, so the operation must
// resize and fill the arrays before swapping them in. The pointer refers to `pending`, so it must
// not be used once finish_snapshot has moved that away.
Mesh* take_rebuild_buffer(EngineState& st, UndoScope scope)
{
    // Cleared before the early return so that, with undo off, finish_snapshot and restore_pending
    // do nothing.
    st.snapshot_taken = false;
    if (st.undo_levels <= 0)
        return nullptr; // nothing to keep: working in place is cheapest
    UndoStep& p = prepare_pending(st, scope);
    // The operation rebuilds the value maps in place: the step keeps a copy
    // of what it changes (nothing to copy when the mesh has none).
    if (scope == UndoScope::Polygons)
        copy_polygon_values(st.scene.current().attrs, p.mesh.attrs);
    else
        p.mesh.attrs = st.scene.current().attrs;
    st.snapshot_taken = true;
    // Tells restore_pending that the arrays in `pending` may be half-built and must not go back
    // into the scene.
    st.pending_is_copy = false;
    return &p.mesh;
}

void take_snapshot(EngineState& st, UndoScope scope)
{
    st.snapshot_taken = false;
    if (st.undo_levels <= 0)
        return;
    // Copy-assignment reuses the buffers' capacity.
    UndoStep& p = prepare_pending(st, scope);
    const Mesh& m = st.scene.current();
    switch (scope) {
    case UndoScope::Scene: p.scene = st.scene; break;
    case UndoScope::Layer: p.mesh = m; break;
    case UndoScope::Polygons:
        p.mesh.poly_start = m.poly_start;
        p.mesh.poly_points = m.poly_points;
        p.mesh.poly_flags = m.poly_flags;
        p.mesh.poly_kind = m.poly_kind;
        p.mesh.poly_surface = m.poly_surface;
        p.mesh.poly_part = m.poly_part;
        copy_polygon_values(m.attrs, p.mesh.attrs);
        break;
    case UndoScope::Points: p.mesh.points = m.points; break;
    case UndoScope::Merge:
    case UndoScope::MergeAndPolygons:
        p.mesh.points = m.points;
        p.mesh.point_flags = m.point_flags;
        p.mesh.poly_start = m.poly_start;
        p.mesh.poly_points = m.poly_points;
        // These four arrays are copied only for the wider scope, matching what exchange swaps for
        // it.
        if (scope == UndoScope::MergeAndPolygons) {
            p.mesh.poly_flags = m.poly_flags;
            p.mesh.poly_kind = m.poly_kind;
            p.mesh.poly_surface = m.poly_surface;
            p.mesh.poly_part = m.poly_part;
        }
        p.mesh.attrs = m.attrs;
        break;
    }
    st.snapshot_taken = true;
    st.pending_is_copy = true;
}

void restore_pending(EngineState& st)
{
    if (!st.snapshot_taken)
        return;
    // An operation that rebuilds swaps its arrays in as its last step, so
    // when it fails the mesh is still as it was, but for the value maps it
    // may have rebuilt already.
    Attributes& now = st.scene.layers[static_cast<std::size_t>(st.pending.layer)].attrs;
    // A copy holds the complete old contents, so all of it goes back. After a failed rebuild only
    // the value maps do, since the step's other arrays are the unfinished new ones.
    if (st.pending_is_copy)
        exchange(st, st.pending);
    else if (st.pending.scope == UndoScope::Polygons)
        swap_polygon_values(now, st.pending.mesh.attrs);
    else
        std::swap(now, st.pending.mesh.attrs);
    // Keeps a later finish_snapshot from filing the failed command as an undo step.
    st.snapshot_taken = false;
}

// Changing the scope is enough because the rebuild has already swapped the old polygon arrays into
// `pending`. It must come before finish_snapshot, which moves the step into the history.
void widen_merge_step(EngineState& st)
{
    if (st.snapshot_taken && st.pending.scope == UndoScope::Merge)
        st.pending.scope = UndoScope::MergeAndPolygons;
}

void finish_snapshot(EngineState& st, bool changed, std::string_view command)
{
    if (!st.snapshot_taken)
        return;
    st.snapshot_taken = false;
    // A command that changed nothing leaves the redo steps usable.
    if (!changed) {
        recycle(st, std::move(st.pending));
        return;
    }
    // Redo steps hold contents that follow on from the scene before this command, so a new change
    // makes them invalid.
    for (auto& step : st.redo)
        recycle(st, std::move(step));
    st.redo.clear();
    st.pending.command = command;
    st.undo.push_back(std::move(st.pending));
    // prepare_pending has already made room for one step, but undo() adds redone steps without
    // checking the limit, so the history can be longer after the limit was lowered.
    while (st.undo.size() > static_cast<std::size_t>(st.undo_levels)) {
        recycle(st, std::move(st.undo.front()));
        st.undo.erase(st.undo.begin());
    }
}

// Moves the newest step from one list to the other. The exchange leaves the step holding the state
// just departed from, so the same step serves the opposite direction next time.
int undo(EngineState& st, bool forward, std::string* action)
{
    auto& from = forward ? st.redo : st.undo;
    auto& to = forward ? st.undo : st.redo;
    if (from.empty()) {
        st.error = forward ? "REDO: nothing to redo" : "UNDO: nothing to undo";
        return STATUS_FAILED;
    }
    UndoStep step = std::move(from.back());
    from.pop_back();
    exchange(st, step);
    *action = (forward ? "redid " : "undid ") + step.command;
    // Comes last because the move gives away the command name that the action text reads.
    to.push_back(std::move(step));
    return STATUS_OK;
}

} // namespace detail

std::string format_count(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits remains: in 3404 that is at
        // i = 1, giving "3,404". The i > 0 test prevents a leading comma for 404.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Zero takes the plural, "0 points". The plural is formed by adding "s", so the noun must allow
// that.
std::string format_count(std::uint64_t n, const char* singular)
{
    return format_count(n) + " " + singular + (n == 1 ? "" : "s");
}

// The state keeps a reference to the scene, which must therefore outlive the engine.
struct Engine::Impl {
    Impl(Scene& scene, SelectMode mode) : st(scene, mode) {}
    detail::EngineState st;
};

Engine::Engine(Scene& scene, SelectMode mode) : impl_(std::make_unique<Impl>(scene, mode))
{
    detail::normalize_scene(scene);
}

// Defined here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
Engine::~Engine() = default;

int Engine::find_command(std::string_view name) const { return detail::find_command_code(name); }

std::string Engine::command_list()
{
    std::string out;
    // Codes must run from 1 without gaps, since the first empty name ends the list.
    for (int code = 1; !detail::command_name(code).empty(); ++code)
        out.append(code > 1 ? ", " : "").append(detail::command_name(code));
    return out;
}

std::string Engine::command_name(int code) { return std::string(detail::command_name(code)); }

int Engine::run_command(int code, std::span<const DynValue> args, int opsel, DynValue* result)
{
    return detail::run_command(impl_->st, code, args, opsel, result);
}

int Engine::run_command_line(std::string_view line, std::string* error)
{
    return detail::run_command_line(impl_->st, line, error);
}

MeshEditIface* Engine::begin_edit(int a, int b, int opsel)
{
    return detail::begin_edit(impl_->st, a, b, opsel);
}

SelectMode Engine::mode() const { return impl_->st.mode; }
void Engine::set_mode(SelectMode mode) { impl_->st.mode = mode; }

const std::vector<std::string>& Engine::reports() const { return impl_->st.reports; }
const std::string& Engine::last_action() const { return impl_->st.last_action; }
std::size_t Engine::report_count() const { return impl_->st.reports_made; }
void Engine::clear_reports()
{
    // Both are reset together, as the count also includes reports that were not stored.
    impl_->st.reports.clear();
    impl_->st.reports_made = 0;
}
void Engine::set_change_log(ChangeLog* log) { impl_->st.log = log; }
const std::string& Engine::last_error() const { return impl_->st.error; }

void Engine::set_file_handlers(LoadHandler load, SaveHandler save)
{
    impl_->st.load = std::move(load);
    impl_->st.save = std::move(save);
}

void Engine::set_threads(unsigned threads) { impl_->st.threads = std::max(threads, 1u); }

void Engine::set_progress(Progress* progress) { impl_->st.progress = progress; }

void Engine::set_undo_levels(int levels)
{
    auto& st = impl_->st;
    // A negative limit becomes 0, since the casts to size_t would turn it into a huge one.
    st.undo_levels = levels < 0 ? 0 : levels;
    // Drops the oldest steps first and frees them instead of recycling their buffers.
    while (st.undo.size() > static_cast<std::size_t>(st.undo_levels))
        st.undo.erase(st.undo.begin());
    if (st.undo_levels == 0) {
        st.redo.clear();
        st.spare.clear();
    }
}

Scene& Engine::scene() { return impl_->st.scene; }
const Scene& Engine::scene() const { return impl_->st.scene; }
bool Engine::session_open() const { return impl_->st.session_open; }

} // namespace modhost
