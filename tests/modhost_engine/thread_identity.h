// What the tests of the threaded host commands share: meshes with much to
// merge and to select, one command line's whole outcome, and the thread
// counts and forced chunk sizes every threaded command is checked at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/change_log.h"
#include "engine/engine.h"
#include "engine/parallel.h"
#include "fixtures.h"

namespace thread_identity {

using namespace modhost;
using namespace fixtures;

// Points on a coarse lattice, so that many coincide exactly, some moved by
// less than the merge distance; some hidden, some selected; faces, lines and
// point sets over them.
inline Mesh crowded_mesh(std::mt19937& rng, std::size_t points)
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
inline void add_pieces(Mesh& m, std::mt19937& rng)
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

// Everything a command line leaves: the scene, the report, the change log
// less its timings, and what UNDO answers and brings back (a selection has no
// step to undo).
struct Outcome {
    std::vector<Mesh> layers, undone;
    std::vector<std::string> reports;
    std::vector<ChangeKind> kind;
    std::vector<std::uint32_t> step, index, related, start, point_index;
    std::vector<Vec3> position;
    int undo_status = -1;
};

inline Outcome run_line(const Scene& input, SelectMode mode, const std::string& line,
                        unsigned threads)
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
    o.undo_status = engine.run_command_line("UNDO", &error);
    o.undone = scene.layers;
    return o;
}

inline void expect_same(const Outcome& a, const Outcome& b, const std::string& at)
{
    ASSERT_EQ(a.layers.size(), b.layers.size()) << at;
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        EXPECT_TRUE(same_mesh(a.layers[l], b.layers[l])) << at << " layer " << l;
        EXPECT_TRUE(same_mesh(a.undone[l], b.undone[l])) << at << " undone layer " << l;
    }
    EXPECT_EQ(a.undo_status, b.undo_status) << at;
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

inline std::vector<unsigned> thread_counts()
{
    return {1, 2, 3, 8, std::max(std::thread::hardware_concurrency(), 1u)};
}

} // namespace thread_identity
