// The reference host on one mesh file: reads it, runs the Ferrow clean-up
// through the built ferrow.p and the modhost host adapters, writes the result,
// and prints what each step took in time and memory as one JSON object. Run
// once per file, in a process of its own, so that the peak figures belong to
// that file alone (scripts/bench.sh does this for every size and format).
//
//   mesh_bench MESH [--module ferrow.p] [--write obj|ply|ply-binary|glb|stl] [--out FILE]
//
// Memory is counted two ways: the heap through a counting operator new (the
// peak above what was live when the step began), and the process's peak
// resident size (getrusage) against its size before the read. The result is
// checked against what an independent pass over the input expects (that pass
// runs after every measurement and is not timed).
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include <malloc.h>

#include "engine/engine.h"
#include "host/host.h"
#include "host/module.h"
#include "io/mesh_io.h"

// ---- Counting heap ------------------------------------------------------------

namespace {
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void* counted(void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    std::size_t now = heap_now += malloc_usable_size(p);
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void uncounted(void* p) noexcept
{
    if (p != nullptr) {
        heap_now -= malloc_usable_size(p);
        std::free(p);
    }
}
} // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a)
{
    return counted(
        std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) &
                                                            ~(static_cast<std::size_t>(a) - 1)));
}
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::size_t peak_rss_bytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<std::size_t>(u.ru_maxrss) * 1024;
}

std::size_t rss_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// One measured step: its time and the heap it needed beyond what it started with.
struct Step {
    std::string name;
    double seconds = 0;
    std::size_t heap_extra = 0;
    double kernel_seconds = 0; // of `seconds`, spent in the kernel (page faults, mostly)
    long page_faults = 0;      // minor faults: fresh pages touched
};

struct Usage {
    double kernel_seconds;
    long page_faults;
};

Usage usage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6,
            u.ru_minflt};
}

class Meter {
  public:
    void begin()
    {
        base_ = heap_now.load();
        heap_peak = base_;
        usage_ = usage();
        start_ = Clock::now();
    }
    Step end(std::string name)
    {
        const double seconds = since(start_);
        const Usage now = usage();
        Step s{std::move(name), seconds, heap_peak.load() - base_,
               now.kernel_seconds - usage_.kernel_seconds, now.page_faults - usage_.page_faults};
        highest_ = std::max(highest_, heap_peak.load());
        return s;
    }
    // The most heap live at any moment of the steps measured so far.
    std::size_t highest() const { return highest_; }

  private:
    std::size_t base_ = 0;
    std::size_t highest_ = 0;
    Usage usage_{};
    Clock::time_point start_;
};

// ---- Timing the host calls of one activation ------------------------------------

// Sits between the module and the reference host's command interface and
// session records, timing every call and filing it under the command it ran.
struct Proxy {
    ModCommandIface* inner = nullptr;
    ModCommandIface outer{};
    MeshEditIface session{};
    MeshEditIface* inner_session = nullptr;
    std::map<int, std::string> names;
    std::vector<Step> steps; // in the order the module sent them
    int step_of_session = -1;

    void add(const std::string& name, double seconds) { steps.push_back({name, seconds, 0}); }
};
Proxy* proxy = nullptr;

int find_command(void* data, const char* name)
{
    int code = proxy->inner->find_command(data, name);
    proxy->names[code] = name;
    return code;
}

int run_command(void* data, int code, int argc, const DynValue* argv, int opsel, DynValue* result)
{
    std::string name = proxy->names[code];
    for (int i = 0; i < argc; ++i)
        if (argv[i].type == DVT_STRING)
            name += std::string(" ") + argv[i].text;
    Clock::time_point t = Clock::now();
    int status = proxy->inner->run_command(data, code, argc, argv, opsel, result);
    proxy->add(name, since(t));
    return status;
}

int run_command_line(void* data, const char* line)
{
    std::string text = line;
    std::string name = "line " + text.substr(0, text.find(' ', text.find(' ') + 1));
    Clock::time_point t = Clock::now();
    int status = proxy->inner->run_command_line(data, line);
    proxy->add(name, since(t));
    return status;
}

ModValue polygon_count(void* state, ModValue a, ModValue b)
{
    Clock::time_point t = Clock::now();
    ModValue n = proxy->inner_session->polygon_count(state, a, b);
    proxy->steps[static_cast<std::size_t>(proxy->step_of_session)].seconds += since(t);
    return n;
}

ModValue done(void* state, int outcome, int value)
{
    Clock::time_point t = Clock::now();
    ModValue r = proxy->inner_session->done(state, outcome, value);
    proxy->steps[static_cast<std::size_t>(proxy->step_of_session)].seconds += since(t);
    return r;
}

MeshEditIface* begin_edit(int a, int b, int opsel)
{
    Clock::time_point t = Clock::now();
    MeshEditIface* s = proxy->inner->begin_edit(a, b, opsel);
    proxy->add("count (session)", since(t));
    if (s == nullptr)
        return nullptr;
    proxy->step_of_session = static_cast<int>(proxy->steps.size() - 1);
    proxy->inner_session = s;
    proxy->session = *s;
    proxy->session.polygon_count = polygon_count;
    proxy->session.done = done;
    return &proxy->session;
}

// ---- What the clean-up must give ----------------------------------------------------

struct Shape {
    std::size_t points = 0;
    std::size_t polygons = 0;
    std::size_t short_polygons = 0;  // fewer than three points
    std::size_t fell_short = 0;      // three or more points over fewer than three places
    std::size_t coincident = 0;      // points at the place of an earlier point
    std::size_t duplicates = 0;      // polygons over the same points as an earlier one
    std::size_t nonplanar = 0;       // faces of four or more points off one plane
    std::size_t extra_triangles = 0; // what triangulating the non-planar ones adds
};

bool planar(const modhost::Mesh& m, const std::uint32_t* idx, std::size_t n)
{
    // Plane through the centroid with the Newell normal; tolerance relative to
    // the polygon's size, far from both the generator's lifts and rounding.
    modhost::Vec3 c, lo = m.points[idx[0]], hi = lo, nrm;
    for (std::size_t k = 0; k < n; ++k) {
        const modhost::Vec3& p = m.points[idx[k]];
        c = {c.x + p.x / n, c.y + p.y / n, c.z + p.z / n};
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    for (std::size_t k = 0; k < n; ++k) {
        const modhost::Vec3& a = m.points[idx[k]];
        const modhost::Vec3& b = m.points[idx[(k + 1) % n]];
        nrm.x += (a.y - b.y) * (a.z + b.z);
        nrm.y += (a.z - b.z) * (a.x + b.x);
        nrm.z += (a.x - b.x) * (a.y + b.y);
    }
    double len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
    double size = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                            (hi.z - lo.z) * (hi.z - lo.z));
    if (!(len > 0))
        return true;
    for (std::size_t k = 0; k < n; ++k) {
        const modhost::Vec3& p = m.points[idx[k]];
        double d = ((p.x - c.x) * nrm.x + (p.y - c.y) * nrm.y + (p.z - c.z) * nrm.z) / len;
        if (std::fabs(d) > 1e-6 * size)
            return false;
    }
    return true;
}

// Counts the defects of a mesh the way the clean-up must see them: short
// polygons first, then coincident points and the polygons that merging them
// leaves over fewer than three points, then duplicates among what is left
// over the merged points, then non-planar faces among the unique ones.
Shape analyse(const modhost::Mesh& m)
{
    Shape s;
    s.points = m.point_count();
    s.polygons = m.polygon_count();

    // Coincident points: sorted by position, each takes the lowest number of
    // its run.
    const auto& pts = m.points;
    std::vector<std::uint32_t> order(pts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    auto position = [&](std::uint32_t i) { return std::tie(pts[i].x, pts[i].y, pts[i].z); };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return position(a) < position(b) || (position(a) == position(b) && a < b);
    });
    std::vector<std::uint32_t> merged(pts.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const bool same = k > 0 && pts[order[k]] == pts[order[k - 1]];
        merged[order[k]] = same ? merged[order[k - 1]] : order[k];
        s.coincident += same ? 1 : 0;
    }

    // Duplicates: polygons over the same merged points. Each polygon's sorted
    // point list is hashed; polygons of equal hash are compared in full.
    auto key_of = [&](std::size_t p, std::vector<std::uint32_t>& key) {
        key.assign(m.polygon(p), m.polygon(p) + m.polygon_size(p));
        for (auto& k : key)
            k = merged[k];
        std::sort(key.begin(), key.end());
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> hashed;
    hashed.reserve(m.polygon_count());
    std::vector<std::uint8_t> duplicate_or_gone(m.polygon_count(), 0);
    std::vector<std::uint32_t> key, other;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        if (m.polygon_size(p) < 3) {
            ++s.short_polygons;
            continue;
        }
        key_of(p, key);
        std::size_t places = 1;
        for (std::size_t k = 1; k < key.size(); ++k)
            places += key[k] != key[k - 1];
        if (places < 3) {
            duplicate_or_gone[p] = 1;
            ++s.fell_short;
            continue;
        }
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t k : key)
            h = (h ^ k) * 1099511628211ull;
        hashed.push_back({h, static_cast<std::uint32_t>(p)});
    }
    std::sort(hashed.begin(), hashed.end());
    std::vector<std::uint8_t>& duplicate = duplicate_or_gone;
    for (std::size_t a = 0; a < hashed.size(); ++a) {
        if (duplicate[hashed[a].second])
            continue;
        key_of(hashed[a].second, key);
        for (std::size_t b = a + 1; b < hashed.size() && hashed[b].first == hashed[a].first; ++b) {
            key_of(hashed[b].second, other);
            if (other == key && !duplicate[hashed[b].second]) {
                duplicate[hashed[b].second] = 1;
                ++s.duplicates;
            }
        }
    }

    // Non-planar faces among the polygons that stay.
    std::vector<std::uint32_t> around;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        const std::size_t n = m.polygon_size(p);
        if (n < 4 || duplicate[p])
            continue;
        around.assign(m.polygon(p), m.polygon(p) + n);
        for (auto& k : around)
            k = merged[k];
        if (!planar(m, around.data(), n)) {
            ++s.nonplanar;
            s.extra_triangles += n - 3;
        }
    }
    return s;
}

json shape_json(const Shape& s)
{
    return {{"points", s.points},         {"polygons", s.polygons},
            {"short", s.short_polygons},  {"coincident", s.coincident},
            {"fell_short", s.fell_short}, {"duplicates", s.duplicates},
            {"nonplanar", s.nonplanar}};
}

// ---- The run ----------------------------------------------------------------------

struct Options {
    std::string input;
    std::string module;
    std::string write = "obj";
    std::string out;
    bool check = true;
    int undo_levels = -1; // the engine's own default
    bool keep_freed = false;
};

int run(const Options& o)
{
    namespace fs = std::filesystem;
    json report;
    report["input"] = o.input;
    std::error_code ec;
    const auto file_bytes = fs::file_size(o.input, ec);
    if (ec) {
        std::cerr << "mesh_bench: " << o.input << ": " << ec.message() << "\n";
        return 1;
    }
    report["input_bytes"] = file_bytes;
    if (o.keep_freed) {
        // What a host could do at start-up: serve large blocks from the heap
        // and keep freed memory, so that each command's temporary arrays reuse
        // pages instead of having fresh ones mapped and cleared by the kernel.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
    const std::size_t rss_before = rss_bytes();
    Meter meter;

    // Read.
    modhost::Scene scene;
    std::string error;
    meter.begin();
    if (!modhost::read_mesh(o.input, &scene, &error)) {
        std::cerr << "mesh_bench: " << error << "\n";
        return 1;
    }
    Step read = meter.end("read");
    const std::size_t mesh_bytes = scene.current().memory_bytes();
    const std::size_t polygons_in = scene.current().polygon_count();
    const std::size_t points_in = scene.current().point_count();
    const std::size_t rss_after_read = peak_rss_bytes();

    // Clean up through the module, each host call timed.
    std::string module_error;
    auto module = modhost::Module::open(o.module, &module_error);
    const modhost::ServerInfo* server =
        module ? module->find_server(MOD_CLASS_COMMAND_SEQUENCE, "Ferrow", &module_error) : nullptr;
    if (!server || !module->startup(&module_error)) {
        std::cerr << "mesh_bench: " << module_error << "\n";
        return 1;
    }
    modhost::Engine engine(scene);
    if (o.undo_levels >= 0)
        engine.set_undo_levels(o.undo_levels);
    modhost::Host host(engine, modhost::HostOptions{});
    Proxy p;
    proxy = &p;
    p.inner = host.iface();
    p.outer = *p.inner;
    p.outer.find_command = find_command;
    p.outer.run_command = run_command;
    p.outer.run_command_line = run_command_line;
    p.outer.begin_edit = begin_edit;
    p.steps.reserve(64);
    meter.begin();
    int code = modhost::activate(*server, host.lookup(), &p.outer).code;
    Step cleanup = meter.end("cleanup");
    const std::size_t rss_after_cleanup = peak_rss_bytes();
    if (code != ACTIVATE_OK || !host.fault().empty()) {
        std::cerr << "mesh_bench: the activation gave " << code << " " << host.fault() << "\n";
        return 1;
    }

    // Write.
    modhost::MeshFormat format = o.write == "obj"   ? modhost::MeshFormat::Obj
                                 : o.write == "ply" ? modhost::MeshFormat::Ply
                                 : o.write == "glb" ? modhost::MeshFormat::Glb
                                 : o.write == "stl" ? modhost::MeshFormat::Stl
                                                    : modhost::MeshFormat::PlyBinaryLittle;
    meter.begin();
    if (!modhost::write_mesh(o.out, engine.scene(), format, &error)) {
        std::cerr << "mesh_bench: " << error << "\n";
        return 1;
    }
    Step write = meter.end("write");
    const std::size_t rss_after_write = peak_rss_bytes();
    const auto out_bytes = fs::file_size(o.out, ec);

    // Everything below is checking, not measuring.
    auto step_json = [](const Step& s) {
        return json{{"name", s.name},
                    {"seconds", s.seconds},
                    {"heap_extra", s.heap_extra},
                    {"kernel_seconds", s.kernel_seconds},
                    {"page_faults", s.page_faults}};
    };
    report["points"] = points_in;
    report["polygons"] = polygons_in;
    report["mesh_bytes"] = mesh_bytes;
    report["read"] = step_json(read);
    report["read_mb_per_s"] = static_cast<double>(file_bytes) / read.seconds / 1e6;
    report["cleanup"] = step_json(cleanup);
    json commands = json::array();
    for (const Step& s : p.steps)
        commands.push_back({{"name", s.name}, {"seconds", s.seconds}});
    report["commands"] = commands;
    report["write"] = step_json(write);
    report["output_bytes"] = out_bytes;
    report["write_mb_per_s"] = static_cast<double>(out_bytes) / write.seconds / 1e6;
    report["heap_peak"] = meter.highest();
    report["rss_before"] = rss_before;
    report["peak_rss_read"] = rss_after_read;
    report["peak_rss_cleanup"] = rss_after_cleanup;
    report["peak_rss_write"] = rss_after_write;
    report["peak_over_mesh"] =
        static_cast<double>(rss_after_write - rss_before) / static_cast<double>(mesh_bytes);
    if (!o.check) {
        std::cout << report.dump() << std::endl;
        return 0;
    }

    Shape after = analyse(engine.scene().current());
    module->shutdown();
    scene = modhost::Scene{};
    modhost::Scene original;
    if (!modhost::read_mesh(o.input, &original, &error)) {
        std::cerr << "mesh_bench: " << error << "\n";
        return 1;
    }
    Shape before = analyse(original.current());
    Shape want;
    want.points = before.points - before.coincident;
    want.polygons = before.polygons - before.short_polygons - before.fell_short -
                    before.duplicates + before.extra_triangles;
    const bool exact = after.points == want.points && after.polygons == want.polygons &&
                       after.short_polygons == 0 && after.coincident == 0 &&
                       after.fell_short == 0 && after.duplicates == 0 && after.nonplanar == 0;

    report["before"] = shape_json(before);
    report["after"] = shape_json(after);
    report["expected"] = {{"points", want.points}, {"polygons", want.polygons}};
    report["exact"] = exact;
    std::cout << report.dump() << std::endl;
    if (!exact) {
        std::cerr << "mesh_bench: the clean-up of " << o.input << " gave " << after.points
                  << " points and " << after.polygons << " polygons; expected " << want.points
                  << " and " << want.polygons << "\n";
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    o.module = FERROW_MODULE_FILE;
    CLI::App app{"Times the reference host reading MESH, running Ferrow on it and writing it"};
    app.add_option("mesh", o.input, "The mesh file (.obj or .ply)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--module", o.module, "The module to run (default: the built ferrow.p)")
        ->check(CLI::ExistingFile);
    app.add_option("--write", o.write, "The format to write")
        ->check(CLI::IsMember({"obj", "ply", "ply-binary", "glb", "stl"}));
    app.add_option("--undo-levels", o.undo_levels,
                   "Undo steps the engine keeps (default: the engine's, as modhost runs it)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--keep-freed-memory", o.keep_freed,
                 "Keep freed memory in the heap (mallopt) instead of returning it to the system");
    app.add_flag("!--no-check", o.check, "Skip checking the result (for profiling)");
    app.add_option("--out", o.out, "Where to write the result (default: MESH.out.<ext>)");
    CLI11_PARSE(app, argc, argv);
    if (o.out.empty())
        o.out = o.input + ".out." +
                (o.write == "obj" || o.write == "glb" || o.write == "stl" ? o.write : "ply");
    std::error_code ec;
    if (o.out == o.input || std::filesystem::equivalent(o.out, o.input, ec)) {
        std::cerr << "mesh_bench: --out must not be the input\n";
        return 2;
    }
    return run(o);
}
