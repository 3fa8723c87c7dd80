// The Engine facade and the undo history.
#include "engine_impl.h"

namespace modhost {

namespace detail {

namespace {
constexpr std::size_t max_spare = 2; // bounds the memory kept for reuse
}

void normalize_scene(Scene& scene)
{
    if (scene.layers.empty())
        scene.layers.resize(1);
    if (scene.foreground < 0 || static_cast<std::size_t>(scene.foreground) >= scene.layers.size())
        scene.foreground = 0;
}

void recycle(EngineState& st, Scene&& scene)
{
    if (st.spare.size() < max_spare)
        st.spare.push_back(std::move(scene));
}

void take_snapshot(EngineState& st)
{
    st.snapshot_taken = false;
    if (st.undo_levels <= 0)
        return;
    // The command will change the scene, so a full history loses its oldest
    // step anyway: its buffers take the copy without new allocations.
    if (st.undo.size() >= static_cast<std::size_t>(st.undo_levels)) {
        st.pending = std::move(st.undo.front().scene);
        st.undo.erase(st.undo.begin());
    } else if (!st.spare.empty()) {
        st.pending = std::move(st.spare.back());
        st.spare.pop_back();
    }
    st.pending = st.scene; // copy-assignment reuses the buffers' capacity
    st.snapshot_taken = true;
}

void finish_snapshot(EngineState& st, bool changed, std::string_view command)
{
    if (!st.snapshot_taken)
        return;
    st.snapshot_taken = false;
    if (!changed) {
        recycle(st, std::move(st.pending));
        return;
    }
    for (auto& step : st.redo)
        recycle(st, std::move(step.scene));
    st.redo.clear();
    st.undo.push_back({std::move(st.pending), std::string(command)});
    while (st.undo.size() > static_cast<std::size_t>(st.undo_levels)) {
        recycle(st, std::move(st.undo.front().scene));
        st.undo.erase(st.undo.begin());
    }
}

int undo(EngineState& st, bool forward, std::string* report)
{
    auto& from = forward ? st.redo : st.undo;
    auto& to = forward ? st.undo : st.redo;
    if (from.empty()) {
        st.error = forward ? "REDO: nothing to redo" : "UNDO: nothing to undo";
        return STATUS_FAILED;
    }
    UndoStep step = std::move(from.back());
    from.pop_back();
    std::swap(st.scene, step.scene);
    *report = (forward ? "REDO redid " : "UNDO undid ") + step.command;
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
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

struct Engine::Impl {
    Impl(Scene& scene, SelectMode mode) : st(scene, mode) {}
    detail::EngineState st;
};

Engine::Engine(Scene& scene, SelectMode mode) : impl_(std::make_unique<Impl>(scene, mode))
{
    detail::normalize_scene(scene);
}

Engine::~Engine() = default;

int Engine::find_command(std::string_view name) const { return detail::find_command_code(name); }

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
void Engine::clear_reports() { impl_->st.reports.clear(); }
const std::string& Engine::last_error() const { return impl_->st.error; }

void Engine::set_file_handlers(LoadHandler load, SaveHandler save)
{
    impl_->st.load = std::move(load);
    impl_->st.save = std::move(save);
}

void Engine::set_undo_levels(int levels)
{
    auto& st = impl_->st;
    st.undo_levels = levels < 0 ? 0 : levels;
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
