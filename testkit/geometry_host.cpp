/*
 * Runs a plug-in against the reference host over a scene that the test reads or builds, and gives
 * the scene back as plain values. The scene, selection mode and options live in State, while
 * restart() rebuilds the engine and host on top of them when a scene or an option is replaced. A
 * layer goes in through build(), which checks a MeshView while turning it into an engine mesh, and
 * comes out through view_of(). Activation picks an entry of the module's server table, then calls
 * startup, activate and shutdown in that order. What lookup() and iface() return comes from the
 * current host, so fetch both again after a restart.
 */
#include "geometry_host.h"

#include "engine/engine.h"
#include "host/host.h"
#include "io/mesh_io.h"

#include <utility>

namespace testkit {

namespace {

// Hidden wins over the bit asked for: with flags 1 the selected bit counts as set, with flags 3
// (selected and hidden) it does not.
bool flag_set(const std::vector<int>& flags, std::size_t i, int bit)
{
    return (flags[i] & bit) && !(flags[i] & HostDouble::element_hidden);
}

// The numbers come out ascending, and an empty flag list gives an empty result.
std::vector<std::size_t> selected(const std::vector<int>& flags)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flag_set(flags, i, HostDouble::element_selected))
            out.push_back(i);
    return out;
}

// The kit's flags are the engine's bits: selected 1, hidden 2.
static_assert(HostDouble::element_selected == modhost::FLAG_SELECTED &&
              HostDouble::element_hidden == modhost::FLAG_HIDDEN);

// Masking before the narrowing cast keeps other bits a test may have set out of the mesh: 7 is
// stored as 3.
std::uint8_t engine_flags(int flags)
{
    return static_cast<std::uint8_t>(flags & (modhost::FLAG_SELECTED | modhost::FLAG_HIDDEN));
}

// A layer built from a view, or false with what does not fit.
bool build(const MeshView& view, modhost::Mesh* mesh, std::string* why)
{
    // A count of 0 means the list was left out. Otherwise the counts must be equal, because the
    // loops below index flags and surfaces by element number without a bounds check: 3 flags for 4
    // points stops here with "4 points but 3 point flags".
    auto fits = [&](std::size_t have, std::size_t want, const char* elements, const char* what) {
        if (have == 0 || have == want)
            return true;
        *why = std::to_string(want) + " " + elements + " but " + std::to_string(have) + " " + what;
        return false;
    };
    if (!fits(view.point_flags.size(), view.points.size(), "points", "point flags") ||
        !fits(view.polygon_flags.size(), view.polygons.size(), "polygons", "polygon flags") ||
        !fits(view.surfaces.size(), view.polygons.size(), "polygons", "surfaces"))
        return false;
    for (std::size_t i = 0; i < view.points.size(); ++i) {
        const Point& p = view.points[i];
        mesh->add_point({p.x, p.y, p.z},
                        view.point_flags.empty() ? 0 : engine_flags(view.point_flags[i]));
    }
    for (std::size_t p = 0; p < view.polygons.size(); ++p) {
        const std::vector<std::uint32_t>& idx = view.polygons[p];
        // Every corner is checked before its polygon is added; with 3 points the numbers 0 to 2
        // pass. A failure here leaves the mesh partly filled, so the caller must drop it when the
        // result is false.
        for (std::uint32_t i : idx)
            if (i >= view.points.size()) {
                *why = "polygon " + std::to_string(p) + " names point " + std::to_string(i) +
                       " of " + std::to_string(view.points.size());
                return false;
            }
        // The polygon stores a surface number, not a name. Without names every polygon gets number
        // 0.
        std::uint32_t surface = view.surfaces.empty() ? 0 : mesh->surface_index(view.surfaces[p]);
        mesh->add_polygon(idx.data(), idx.size(), modhost::PolyKind::Face, surface, 0,
                          view.polygon_flags.empty() ? 0 : engine_flags(view.polygon_flags[p]));
    }
    return true;
}

// Flags and surfaces are filled for every element, so a layer built from a view with those lists
// empty reads back with full ones.
MeshView view_of(const modhost::Mesh& mesh)
{
    MeshView view;
    for (std::size_t i = 0; i < mesh.point_count(); ++i) {
        const modhost::Vec3& v = mesh.points[i];
        view.points.push_back({v.x, v.y, v.z});
        view.point_flags.push_back(mesh.point_flags[i]);
    }
    for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
        // mesh.polygon(p) points at the first of polygon_size(p) point numbers, and the pair of
        // pointers copies exactly that range.
        view.polygons.emplace_back(mesh.polygon(p), mesh.polygon(p) + mesh.polygon_size(p));
        view.polygon_flags.push_back(mesh.poly_flags[p]);
        view.surfaces.push_back(mesh.surfaces[mesh.poly_surface[p]]);
    }
    return view;
}

} // namespace

std::vector<std::size_t> MeshView::selected_points() const { return selected(point_flags); }
std::vector<std::size_t> MeshView::selected_polygons() const { return selected(polygon_flags); }

std::vector<Point> MeshView::corners(std::size_t p) const
{
    std::vector<Point> out;
    for (std::uint32_t i : polygons.at(p))
        out.push_back(points.at(i));
    return out;
}

// The scene and the reference host over it. The engine holds the scene by
// reference and the host the engine, so a new scene starts both afresh.
struct GeometryHost::State {
    // Members are destroyed in reverse order, so the scene, declared first, outlives the engine
    // and host that refer to it.
    modhost::Scene scene;
    modhost::SelectMode mode = modhost::SelectMode::Polygons;
    modhost::HostOptions options;
    std::unique_ptr<modhost::Engine> engine;
    std::unique_ptr<modhost::Host> host;
};

// Restarting at once means the engine and host exist from the start, which the accessors rely on:
// they dereference both without a check.
GeometryHost::GeometryHost() : state_(std::make_unique<State>()) { restart(); }

GeometryHost::~GeometryHost()
{
    // The host before the engine it adapts.
    state_->host.reset();
    state_->engine.reset();
}

// Puts a new engine and host over the scene as it stands. The old host goes first, since the
// assignment to s.engine destroys the engine it refers to. Reports, messages and the fault go with
// the old pair; scene, mode and options stay.
void GeometryHost::restart()
{
    State& s = *state_;
    s.host.reset();
    s.engine = std::make_unique<modhost::Engine>(s.scene, s.mode);
    // LOAD and SAVE read and write files as `modhost run` does, relative to
    // the test's working directory.
    s.engine->set_file_handlers(
        [](const std::string& path, modhost::Scene* into, std::string* why) {
            return modhost::read_mesh(path, into, why);
        },
        [](const std::string& path, const modhost::Scene& from, std::string* why) {
            // The file name alone settles the format, before any writing starts.
            modhost::MeshFormat format{};
            if (!modhost::format_from_path(path, &format)) {
                *why = "cannot tell the format from " + path + ": use a file name ending in " +
                       modhost::mesh_extensions_text();
                return false;
            }
            return modhost::write_mesh(path, from, format, why);
        });
    s.host = std::make_unique<modhost::Host>(*s.engine, s.options);
}

bool GeometryHost::open(const std::string& path)
{
    modhost::Scene scene;
    std::vector<std::string> warnings; // unusual input read all the same: not the test's concern
    modhost::ReadOptions options;
    options.warnings = &warnings;
    // Reading fills the local scene, so whatever a failed read left in it never reaches state_.
    bool read = modhost::read_mesh(path, &scene, &error_, options);
    // The engine refers to state_->scene, so both objects go before the scene under them is
    // replaced. The foreground is replaced with the scene, while the mode and the file answer
    // stay.
    state_->host.reset();
    state_->engine.reset();
    state_->scene = read ? std::move(scene) : modhost::Scene{};
    restart();
    return read;
}

bool GeometryHost::set_layer(int number, const MeshView& view)
{
    if (number < 1 || number > modhost::Scene::max_layers) {
        error_ = "layer " + std::to_string(number) + " is not one of 1 to " +
                 std::to_string(modhost::Scene::max_layers);
        return false;
    }
    // Built aside, so that a view that fails its checks leaves the scene, engine and host as they
    // were.
    modhost::Mesh mesh;
    if (!build(view, &mesh, &error_)) {
        error_ = "layer " + std::to_string(number) + ": " + error_;
        return false;
    }
    state_->host.reset();
    state_->engine.reset();
    // Setting layer 3 of a one-layer scene grows it to three, with layer 2 left empty. The growth
    // may move the meshes, which is one more reason for the engine to be gone by now.
    auto& layers = state_->scene.layers;
    if (layers.size() < static_cast<std::size_t>(number))
        layers.resize(static_cast<std::size_t>(number));
    layers[static_cast<std::size_t>(number - 1)] = std::move(mesh);
    restart();
    return true;
}

bool GeometryHost::set_foreground(int number)
{
    // The limit is the number of layers the scene has now, not max_layers: a layer must be set
    // before it can be the foreground.
    if (number < 1 || static_cast<std::size_t>(number) > state_->scene.layers.size()) {
        error_ = "layer " + std::to_string(number) + " does not exist; the scene has " +
                 std::to_string(state_->scene.layers.size());
        return false;
    }
    state_->scene.foreground = number - 1;
    return true;
}

void GeometryHost::set_mode(Mode mode)
{
    // Kept in State for the engine of the next restart, and given to the running one as well.
    state_->mode =
        mode == Mode::Points ? modhost::SelectMode::Points : modhost::SelectMode::Polygons;
    state_->engine->set_mode(state_->mode);
}

void GeometryHost::set_file_answer(const std::string& path)
{
    // The host is handed its options when it is constructed, so a new one is built with the new
    // answer.
    state_->options.file_answer = path;
    restart();
}

// The server's own result passes through unchanged. error_ is written on the failure paths alone,
// so after an activation that ran it may still hold an earlier message.
int GeometryHost::activate(const ModuleFile& module, const std::string& server)
{
    const ModDescriptor* descriptor = module.descriptor();
    if (!descriptor || !descriptor->servers) {
        error_ = module.ok() ? "the module exports no descriptor or server table"
                             : "the module did not load: " + module.error();
        return -1;
    }
    const ServerEntry* chosen = nullptr;
    std::string names;
    // The table ends at the entry whose class_name is null. Names are still collected after a
    // match, and the first match is kept.
    for (const ServerEntry* s = descriptor->servers; s->class_name; ++s) {
        if (std::string(s->class_name) != MOD_CLASS_COMMAND_SEQUENCE || !s->server_name)
            continue;
        names += (names.empty() ? "" : ", ") + std::string(s->server_name);
        if (!chosen && (server.empty() || server == s->server_name))
            chosen = s;
    }
    if (!chosen) {
        // Asked for "Foo" in a module with servers A and B, this reads: the module has no command
        // server named "Foo"; it has A, B.
        error_ = "the module has no command server " +
                 (server.empty() ? std::string() : "named \"" + server + "\"; it has ") +
                 (names.empty() ? std::string("none") : names);
        return -1;
    }
    // Both hooks are optional. A startup that returns null ends the attempt, and shutdown is then
    // not called.
    if (descriptor->startup && !descriptor->startup()) {
        error_ = "the module's startup hook refused (returned null)";
        return -1;
    }
    int result = chosen->activate(MOD_INTERFACE_VERSION, lookup(), iface());
    if (descriptor->shutdown)
        descriptor->shutdown();
    return result;
}

HostLookupFn GeometryHost::lookup() const { return state_->host->lookup(); }
ModCommandIface* GeometryHost::iface() { return state_->host->iface(); }

MeshView GeometryHost::mesh(int number) const
{
    // 0 stands for the foreground and 1 for index 0. A negative number wraps to a huge index when
    // cast, so at() throws for it as for a layer past the end.
    const modhost::Scene& scene = state_->scene;
    std::size_t i = number == 0 ? static_cast<std::size_t>(scene.foreground)
                                : static_cast<std::size_t>(number - 1);
    return view_of(scene.layers.at(i));
}

int GeometryHost::layer_count() const { return static_cast<int>(state_->scene.layers.size()); }
int GeometryHost::foreground() const { return state_->scene.foreground + 1; }

GeometryHost::Mode GeometryHost::mode() const
{
    // The running engine is asked, not state_->mode, which holds what the next restart begins
    // with.
    return state_->engine->mode() == modhost::SelectMode::Points ? Mode::Points : Mode::Polygons;
}

// The reference comes from the current engine, so copy what is needed before a call that restarts.
const std::vector<std::string>& GeometryHost::reports() const { return state_->engine->reports(); }

std::vector<Message> GeometryHost::messages() const
{
    std::vector<Message> out;
    for (const modhost::Message& m : state_->host->messages())
        out.push_back({m.kind, m.text});
    return out;
}

const std::string& GeometryHost::fault() const { return state_->host->fault(); }

ContractFault GeometryHost::activation_fault(int result) const
{
    // No verdict means no fault, which is passed on as a default ContractFault.
    auto verdict = state_->host->verdict(result);
    return verdict ? ContractFault{verdict->id(), verdict->text()} : ContractFault{};
}

} // namespace testkit
