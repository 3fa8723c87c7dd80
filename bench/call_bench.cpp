// What the library adds to a host call. Each benchmark times one library call
// against a host whose slots return at once (fast_host.cpp), then times the
// bare host call the library makes for it (the same slot through the same
// function pointer, with the argument array packed once beforehand) for as many
// iterations, and reports the difference and the ratio as counters:
//   floor_ns     the bare host call
//   overhead_ns  the library's time per call on top of it
//   ratio        library call / bare call
// The activation benchmarks load the built ferrow.p once and activate it over
// and over, against the fast host and against the reference host's engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <memory>
#include <unistd.h>

#include <ferrow_module.h>
#include <modeler_library.h>
#include <module_file.h>

#include "engine/engine.h"
#include "fast_host.h"
#include "host/host.h"

namespace {

using Clock = std::chrono::steady_clock;

ModState* started()
{
    static ModState* md = [] {
        ModState* s = mod_begin(bench::fast_lookup(), bench::fast_iface());
        if (s == nullptr) {
            std::fprintf(stderr, "call_bench: the library did not start on the fast host\n");
            std::exit(1);
        }
        return s;
    }();
    md->opsel = OPSEL_USER;
    return md;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `call` in the benchmark loop and `floor` for as many iterations, and
// sets the counters from the two.
template <typename Call, typename Floor>
void compare(benchmark::State& state, Call call, Floor floor)
{
    Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
    double measured = seconds_since(start);

    const benchmark::IterationCount n = state.iterations();
    start = Clock::now();
    for (benchmark::IterationCount i = 0; i < n; ++i)
        benchmark::DoNotOptimize(floor());
    double bare = seconds_since(start);

    double per_call = measured / static_cast<double>(n) * 1e9;
    double per_floor = bare / static_cast<double>(n) * 1e9;
    state.counters["floor_ns"] = per_floor;
    state.counters["overhead_ns"] = per_call - per_floor;
    state.counters["ratio"] = per_floor > 0 ? per_call / per_floor : 0;
}

// The bare command: run_command through md's interface, as the library calls it.
int run_bare(int code, int argc, const DynValue* argv)
{
    ModState* md = mod_state();
    ModCommandIface* local = md->local;
    return local->run_command(local->data, code, argc, argv, md->opsel, &md->result);
}

DynValue text(const char* s)
{
    DynValue v;
    v.type = DVT_STRING;
    v.text = s;
    v.text_aux = 0;
    return v;
}
DynValue integer(int i)
{
    DynValue v;
    v.type = DVT_INTEGER;
    v.int_value = i;
    return v;
}
DynValue number(double d)
{
    DynValue v;
    v.type = DVT_FLOAT;
    v.float_value = d;
    return v;
}
DynValue vector(const double* xyz)
{
    DynValue v;
    v.type = DVT_FVECTOR;
    v.vector[0] = xyz[0];
    v.vector[1] = xyz[1];
    v.vector[2] = xyz[2];
    return v;
}
DynValue none()
{
    DynValue v;
    v.type = DVT_NONE;
    return v;
}

constexpr int code = 42; // what the wrappers' caches hold is the host's; any code will do

// ---- One wrapper call per argument shape ------------------------------------

void no_argument(benchmark::State& state)
{
    started();
    cmd_delete();
    compare(
        state, [] { return cmd_delete(); }, [] { return run_bare(code, 0, nullptr); });
}

void texts_four(benchmark::State& state)
{
    started();
    static const DynValue argv[4] = {text("Plugin"), text("a"), none(), text("c")};
    cmd_plugin("Plugin", "a", nullptr, "c");
    compare(
        state, [] { return cmd_plugin("Plugin", "a", nullptr, "c"); },
        [] { return run_bare(code, 4, argv); });
}

void texts_and_count(benchmark::State& state)
{
    started();
    static const DynValue argv[3] = {text("SET"), text("NVLT"), integer(3)};
    cmd_sel_polygon_count("SET", "NVLT", 3);
    compare(
        state, [] { return cmd_sel_polygon_count("SET", "NVLT", 3); },
        [] { return run_bare(code, 3, argv); });
}

void number_sent(benchmark::State& state)
{
    started();
    static const DynValue argv[1] = {number(0.0)};
    cmd_merge_points(0.0);
    compare(
        state, [] { return cmd_merge_points(0.0); }, [] { return run_bare(code, 1, argv); });
}

void number_left_out(benchmark::State& state)
{
    started();
    static const DynValue argv[1] = {none()};
    cmd_merge_points(-1.0);
    compare(
        state, [] { return cmd_merge_points(-1.0); }, [] { return run_bare(code, 1, argv); });
}

void text_and_number(benchmark::State& state)
{
    started();
    static const DynValue argv[2] = {text("SMOOTH"), number(30.0)};
    cmd_subdivide("SMOOTH", 30.0);
    compare(
        state, [] { return cmd_subdivide("SMOOTH", 30.0); },
        [] { return run_bare(code, 2, argv); });
}

const double lo[3] = {-1000, -1000, -1000};
const double hi[3] = {1000, 1000, 1000};

void text_and_vectors(benchmark::State& state)
{
    started();
    static const DynValue argv[3] = {text("SET"), vector(lo), vector(hi)};
    cmd_sel_point_volume("SET", lo, hi);
    compare(
        state, [] { return cmd_sel_point_volume("SET", lo, hi); },
        [] { return run_bare(code, 3, argv); });
}

void vector_and_left_out(benchmark::State& state)
{
    started();
    static const DynValue argv[2] = {vector(hi), none()};
    cmd_scale(hi, nullptr);
    compare(
        state, [] { return cmd_scale(hi, nullptr); }, [] { return run_bare(code, 2, argv); });
}

void two_vectors(benchmark::State& state)
{
    started();
    static const DynValue argv[2] = {vector(hi), vector(lo)};
    cmd_scale(hi, lo);
    compare(
        state, [] { return cmd_scale(hi, lo); }, [] { return run_bare(code, 2, argv); });
}

// ---- One mesh-edit operation --------------------------------------------------

void session_count(benchmark::State& state)
{
    started();
    if (!mod_edit_begin(0, 0, OPSEL_DIRECT)) {
        state.SkipWithError("the fast host opened no session");
        return;
    }
    compare(
        state, [] { return me_polygon_count(3, 1); },
        [] {
            MeshEditIface* s = mod_state()->edit;
            return s->polygon_count(s->state, 3, 1);
        });
    mod_edit_done(0, 0);
}

// ---- Whole activations of ferrow.p ----------------------------------------------

struct LoadedModule {
    std::unique_ptr<testkit::ModuleFile> file;
    ActivateFn activate = nullptr;
};

LoadedModule load(const std::string& path)
{
    LoadedModule l;
    l.file = std::make_unique<testkit::ModuleFile>(path);
    const ModDescriptor* d = l.file->ok() ? l.file->descriptor() : nullptr;
    if (d == nullptr || d->startup == nullptr || d->startup() == nullptr) {
        std::fprintf(stderr, "call_bench: cannot load %s: %s\n", path.c_str(),
                     l.file->error().c_str());
        std::exit(1);
    }
    l.activate = d->servers[0].activate;
    return l;
}

// The module keeps the codes it was given for its lifetime, and each host gives
// its own: the reference host gets a second copy of the file, loaded apart.
const LoadedModule& ferrow()
{
    static LoadedModule m = load(testkit::ferrow_module_path());
    return m;
}

const LoadedModule& ferrow_for_reference_host()
{
    static LoadedModule m = [] {
        namespace fs = std::filesystem;
        fs::path copy =
            fs::temp_directory_path() / ("call_bench-ferrow-" + std::to_string(getpid()) + ".p");
        fs::copy_file(testkit::ferrow_module_path(), copy, fs::copy_options::overwrite_existing);
        LoadedModule l = load(copy.string());
        fs::remove(copy); // the loaded image stays mapped
        return l;
    }();
    return m;
}

// The host calls one activation makes once every code is cached, made bare:
// the module's own work (formatting its lines, packing, the library's checks)
// is what the activation costs beyond this.
int activation_floor()
{
    static const char* const names[] = {SVC_PRODUCT_INFO,    SVC_SYSTEM_ID,     SVC_LOCALE_INFO,
                                        SVC_DYNAMIC_MONITOR, SVC_STATE_QUERY,   SVC_SURFACE_FUNCS,
                                        SVC_FONT_LIST,       SVC_DISPLAY_INFO,  SVC_FILE_REQUEST,
                                        SVC_INFO_MESSAGES,   SVC_DIRECTORY_INFO};
    static const char point_line[] = "SEL_POINT SET VOLUME <0 0 0> <0 0 0>";
    static const char polygon_line[] =
        "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>";
    static const DynValue nvlt[3] = {text("SET"), text("NVLT"), integer(3)};
    static const DynValue merge[1] = {number(0.0)};
    static const DynValue nonplanar[3] = {text("SET"), text("NONPLANAR"), none()};

    HostLookupFn global = bench::fast_lookup();
    ModCommandIface* local = bench::fast_iface();
    DynValue result;
    int sum = 0;
    auto query = static_cast<const StateQueryIface*>(global(SVC_STATE_QUERY, 0));
    sum += global(SVC_INFO_MESSAGES, 0) != nullptr;
    sum += query->mode(0);
    for (const char* name : names)
        sum += global(name, 0) != nullptr;
    sum += local->run_command_line(local->data, point_line);
    sum += local->run_command_line(local->data, polygon_line);
    auto count = [&] {
        MeshEditIface* s = local->begin_edit(0, 0, OPSEL_DIRECT);
        ModValue n = s->polygon_count(s->state, 3, 1);
        s->done(s->state, 0, 0);
        return n;
    };
    sum += local->run_command(local->data, code, 3, nvlt, OPSEL_USER, &result);
    if (count())
        sum += local->run_command(local->data, code, 0, nullptr, OPSEL_USER, &result);
    sum += local->run_command(local->data, code, 1, merge, OPSEL_USER, &result);
    sum += local->run_command(local->data, code, 0, nullptr, OPSEL_USER, &result);
    sum += local->run_command(local->data, code, 3, nonplanar, OPSEL_USER, &result);
    if (count())
        sum += local->run_command(local->data, code, 0, nullptr, OPSEL_USER, &result);
    sum += local->run_command_line(local->data, polygon_line);
    return sum;
}

void activation_fast_host(benchmark::State& state)
{
    const LoadedModule& m = ferrow();
    bench::set_fast_polygon_count(1);
    m.activate(MOD_INTERFACE_VERSION, bench::fast_lookup(), bench::fast_iface());
    compare(
        state,
        [&] {
            return m.activate(MOD_INTERFACE_VERSION, bench::fast_lookup(), bench::fast_iface());
        },
        activation_floor);
}

// A tilted grid of quads with every seventh point lifted out of the plane, so
// that each activation finds non-planar polygons to select.
modhost::Scene grid(int cells)
{
    modhost::Scene scene;
    modhost::Mesh& m = scene.current();
    const int w = cells + 1;
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i) {
            double x = i - cells / 2.0, y = j - cells / 2.0;
            double lift = (i * 31 + j * 17) % 7 == 0 ? 0.3 : 0.0;
            m.add_point({x, y, 0.25 * x + 0.125 * y + lift});
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            std::uint32_t a = static_cast<std::uint32_t>(j * w + i);
            std::uint32_t q[4] = {a, a + 1, a + 1 + static_cast<std::uint32_t>(w),
                                  a + static_cast<std::uint32_t>(w)};
            m.add_polygon(q, 4);
        }
    return scene;
}

// One activation against the reference host (its engine behind the host
// adapters, as modhost runs it), on a fresh copy of the grid each time; the
// copy is made outside the timing.
void activation_reference_host(benchmark::State& state)
{
    const LoadedModule& m = ferrow_for_reference_host();
    const modhost::Scene original = grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<modhost::Scene>(original);
        auto engine = std::make_unique<modhost::Engine>(*scene);
        auto host = std::make_unique<modhost::Host>(*engine, modhost::HostOptions{});
        state.ResumeTiming();
        benchmark::DoNotOptimize(m.activate(MOD_INTERFACE_VERSION, host->lookup(), host->iface()));
        state.PauseTiming();
        host.reset();
        engine.reset();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["polygons"] = static_cast<double>(original.current().polygon_count());
}

} // namespace

BENCHMARK(no_argument)->Name("wrapper/cmd_delete");
BENCHMARK(texts_four)->Name("wrapper/cmd_plugin");
BENCHMARK(texts_and_count)->Name("wrapper/cmd_sel_polygon_count");
BENCHMARK(number_sent)->Name("wrapper/cmd_merge_points/sent");
BENCHMARK(number_left_out)->Name("wrapper/cmd_merge_points/left_out");
BENCHMARK(text_and_number)->Name("wrapper/cmd_subdivide");
BENCHMARK(text_and_vectors)->Name("wrapper/cmd_sel_point_volume");
BENCHMARK(vector_and_left_out)->Name("wrapper/cmd_scale/one_vector");
BENCHMARK(two_vectors)->Name("wrapper/cmd_scale/two_vectors");
BENCHMARK(session_count)->Name("me/me_polygon_count");
BENCHMARK(activation_fast_host)->Name("activation/fast_host");
BENCHMARK(activation_reference_host)
    ->Name("activation/reference_host")
    ->Arg(32)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
