// The host commands other than MERGEPOINTS that split their work over
// threads give what one thread gives: the same mesh and selection, report,
// change log and undo record, for odd and even thread counts and with chunks
// forced small so that every chunk boundary falls between two polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "thread_identity.h"

namespace {

using namespace thread_identity;

// crowded_mesh with a tenth of its polygons repeated later, rotated or
// reversed, and some polygons hidden and some selected, so that SET and
// CLEAR both pass over elements they must not touch.
Scene flagged_scene(std::mt19937& rng, std::size_t points)
{
    Scene scene;
    scene.layers = {crowded_mesh(rng, 200), crowded_mesh(rng, points)};
    scene.foreground = 1;
    Mesh& m = scene.layers[1];
    const std::size_t original = m.polygon_count();
    for (std::size_t k = 0; k < original / 10; ++k) {
        const std::size_t p = rng() % original;
        std::vector<std::uint32_t> q(m.polygon(p), m.polygon(p) + m.polygon_size(p));
        std::rotate(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(rng() % q.size()), q.end());
        if (rng() % 2 == 0)
            std::reverse(q.begin(), q.end());
        m.add_polygon(q.data(), q.size(), m.poly_kind[p]);
    }
    for (std::uint8_t& f : m.poly_flags) {
        if (rng() % 9 == 0)
            f |= FLAG_HIDDEN;
        else if (rng() % 3 == 0)
            f |= FLAG_SELECTED;
    }
    return scene;
}

const char* const command_lines[] = {
    "SEL_POLYGON SET NONPLANAR",
    "SEL_POLYGON SET NONPLANAR 0.2",
    "SEL_POLYGON CLEAR NONPLANAR",
    "SEL_POLYGON CLEAR NONPLANAR 0.2",
};

TEST(CommandThreads, EveryThreadCountAndChunkSizeGivesTheOneThreadResult)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 3; ++round) {
        const Scene scene = flagged_scene(rng, 1500 + 53 * round);
        for (const char* line : command_lines) {
            const Outcome serial = run_line(scene, SelectMode::Polygons, line, 1);
            // The command changed the mesh: it has polygons to remove or select.
            ASSERT_FALSE(same_mesh(serial.layers[1], scene.layers[1])) << line;
            for (std::size_t chunk : {1, 7, 64}) {
                const ForcedChunks forced(chunk);
                for (unsigned threads : thread_counts())
                    expect_same(run_line(scene, SelectMode::Polygons, line, threads), serial,
                                std::string(line) + " round " + std::to_string(round) + " chunk " +
                                    std::to_string(chunk) + " threads " + std::to_string(threads));
            }
        }
    }
}

TEST(CommandThreads, ALargeMeshTakesTheThreadedPathUnforced)
{
    std::mt19937 rng(32);
    const Scene scene = flagged_scene(rng, 80000);
    for (const char* line : command_lines) {
        const Outcome serial = run_line(scene, SelectMode::Polygons, line, 1);
        for (unsigned threads : thread_counts())
            expect_same(run_line(scene, SelectMode::Polygons, line, threads), serial,
                        std::string(line) + " threads " + std::to_string(threads));
    }
}

} // namespace
