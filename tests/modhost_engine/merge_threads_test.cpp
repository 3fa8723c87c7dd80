// MERGEPOINTS on several threads gives what one thread gives: the same mesh,
// report, change log and undo record, for odd and even thread counts and with
// chunks forced small so that every chunk boundary falls between two points;
// with and without pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/change_log.h"
#include "engine/engine.h"
#include "engine/parallel.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Points on a coarse lattice, so that many coincide exactly, some moved by
// less than the merge distance; some hidden, some selected; faces, lines and
// point sets over them.
Mesh crowded_mesh(std::mt19937& rng, std::size_t points)
{
    std::uniform_int_distribution<int> lattice(0, 40);
    std::uniform_real_distribution<double> nudge(-1e-4, 1e-4);
    std::vector<Vec3> pts;
    for (std::size_t i = 0; i < points; ++i) {
        Vec3 v{lattice(rng) * 0.5, lattice(rng) * 0.5, double(lattice(rng) % 3)};
        if (rng() % 4 == 0)
            v.x += nudge(rng);
        if (rng() % 16 == 0)
            v.z = -0.0 * v.z; // -0.0 equals 0.0
        pts.push_back(v);
    }
    Polys polys;
    std::vector<PolyKind> kinds;
    for (std::size_t p = 0; p < points / 2; ++p) {
        const PolyKind kind = rng() % 8 == 0   ? PolyKind::Line
                              : rng() % 8 == 0 ? PolyKind::Points
                                               : PolyKind::Face;
        const std::size_t corners = kind == PolyKind::Line ? 2 : 3 + rng() % 3;
        std::vector<std::uint32_t> poly;
        for (std::size_t k = 0; k < corners; ++k)
            poly.push_back(static_cast<std::uint32_t>(rng() % points));
        polys.push_back(poly);
        kinds.push_back(kind);
    }
    Mesh m = make_mesh(pts, polys);
    m.poly_kind = kinds;
    for (std::size_t i = 0; i < points; ++i) {
        if (rng() % 10 == 0)
            m.point_flags[i] |= FLAG_HIDDEN;
        else if (rng() % 3 == 0)
            m.point_flags[i] |= FLAG_SELECTED;
    }
    return m;
}

// Splits the points into three pieces, between which nothing merges.
void add_pieces(Mesh& m, std::mt19937& rng)
{
    ValueMap piece;
    piece.name = piece_map;
    piece.type = ValueType::UInt32;
    for (std::size_t i = 0; i < m.point_count(); ++i) {
        const double v = static_cast<double>(rng() % 3);
        piece.push_row(&v);
    }
    m.attrs.point.push_back(std::move(piece));
}

// Everything a MERGEPOINTS run leaves: the scene, the report, the change log
// less its timings, and the scene UNDO brings back.
struct Outcome {
    std::vector<Mesh> layers, undone;
    std::vector<std::string> reports;
    std::vector<ChangeKind> kind;
    std::vector<std::uint32_t> step, index, related, start, point_index;
    std::vector<Vec3> position;
};

Outcome run_merge(const Scene& input, SelectMode mode, const std::string& line, unsigned threads)
{
    Scene scene = input;
    Engine engine(scene, mode);
    engine.set_threads(threads);
    ChangeLog log;
    engine.set_change_log(&log);
    std::string error;
    EXPECT_EQ(engine.run_command_line(line, &error), STATUS_OK) << error;
    Outcome o{scene.layers, {},          engine.reports(), log.kind,        log.step,
              log.index,    log.related, log.start,        log.point_index, log.position};
    EXPECT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
    o.undone = scene.layers;
    return o;
}

void expect_same(const Outcome& a, const Outcome& b, const std::string& at)
{
    ASSERT_EQ(a.layers.size(), b.layers.size()) << at;
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        EXPECT_TRUE(same_mesh(a.layers[l], b.layers[l])) << at << " layer " << l;
        EXPECT_TRUE(same_mesh(a.undone[l], b.undone[l])) << at << " undone layer " << l;
    }
    EXPECT_EQ(a.reports, b.reports) << at;
    EXPECT_EQ(a.kind, b.kind) << at;
    EXPECT_EQ(a.step, b.step) << at;
    EXPECT_EQ(a.index, b.index) << at;
    EXPECT_EQ(a.related, b.related) << at;
    EXPECT_EQ(a.start, b.start) << at;
    EXPECT_EQ(a.point_index, b.point_index) << at;
    EXPECT_EQ(a.position, b.position) << at;
}

// Forces every split into chunks of `size` points while it lives.
struct ForcedChunks {
    explicit ForcedChunks(std::size_t size) { detail::forced_chunk_size = size; }
    ~ForcedChunks() { detail::forced_chunk_size = 0; }
    ForcedChunks(const ForcedChunks&) = delete;
    ForcedChunks& operator=(const ForcedChunks&) = delete;
};

std::vector<unsigned> thread_counts()
{
    return {1, 2, 3, 8, std::max(std::thread::hardware_concurrency(), 1u)};
}

TEST(MergePointsThreads, EveryThreadCountAndChunkSizeGivesTheOneThreadResult)
{
    std::mt19937 rng(24);
    for (int round = 0; round < 6; ++round) {
        // The merge acts on the second layer; the first must stay as it is.
        Scene scene;
        scene.layers = {crowded_mesh(rng, 300), crowded_mesh(rng, 2000 + 37 * round)};
        scene.foreground = 1;
        if (round % 2 == 1)
            add_pieces(scene.layers[1], rng);
        for (SelectMode mode : {SelectMode::Polygons, SelectMode::Points})
            for (const char* line : {"MERGEPOINTS", "MERGEPOINTS 0", "MERGEPOINTS 0.3"}) {
                const Outcome serial = run_merge(scene, mode, line, 1);
                ASSERT_FALSE(serial.kind.empty()) << line; // the mesh has points to merge
                for (std::size_t chunk : {1, 7, 64}) {
                    const ForcedChunks forced(chunk);
                    for (unsigned threads : thread_counts())
                        expect_same(run_merge(scene, mode, line, threads), serial,
                                    std::string(line) + " round " + std::to_string(round) +
                                        " chunk " + std::to_string(chunk) + " threads " +
                                        std::to_string(threads) +
                                        (mode == SelectMode::Points ? " points" : " polygons"));
                }
            }
    }
}

TEST(MergePointsThreads, ALargeMeshTakesTheThreadedPathUnforced)
{
    std::mt19937 rng(25);
    Scene scene;
    scene.layers[0] = crowded_mesh(rng, 70000);
    for (const char* line : {"MERGEPOINTS 0", "MERGEPOINTS 0.3"}) {
        const Outcome serial = run_merge(scene, SelectMode::Polygons, line, 1);
        for (unsigned threads : thread_counts())
            expect_same(run_merge(scene, SelectMode::Polygons, line, threads), serial,
                        std::string(line) + " threads " + std::to_string(threads));
    }
}

TEST(ParallelParts, EveryPartRunsOnceAndAFailureComesBack)
{
    for (unsigned threads : thread_counts()) {
        std::vector<int> runs(1000, 0);
        parallel_parts(threads, runs.size(), [&](std::size_t t) { ++runs[t]; });
        EXPECT_EQ(runs, std::vector<int>(1000, 1)) << threads;
        EXPECT_THROW(parallel_parts(threads, 50,
                                    [](std::size_t t) {
                                        if (t == 17)
                                            throw std::bad_alloc();
                                    }),
                     std::bad_alloc)
            << threads;
    }
    EXPECT_GE(available_cores(), 1u);
}

} // namespace
