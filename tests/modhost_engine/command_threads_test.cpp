// The host commands other than MERGEPOINTS that split their work over
// threads give what one thread gives: the same mesh and selection, report,
// change log and undo record, for odd and even thread counts and with chunks
// forced small so that every chunk boundary falls between two polygons.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "thread_identity.h"

namespace {

using namespace thread_identity;

// crowded_mesh with some polygons hidden and some selected, so that SET and
// CLEAR both pass over elements they must not touch.
Scene flagged_scene(std::mt19937& rng, std::size_t points)
{
    Scene scene;
    scene.layers = {crowded_mesh(rng, 200), crowded_mesh(rng, points)};
    scene.foreground = 1;
    Mesh& m = scene.layers[1];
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

std::size_t selected_count(const std::vector<Mesh>& layers)
{
    std::size_t n = 0;
    for (std::uint8_t f : layers[1].poly_flags)
        n += is_selected(f);
    return n;
}

TEST(CommandThreads, EveryThreadCountAndChunkSizeGivesTheOneThreadResult)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 3; ++round) {
        const Scene scene = flagged_scene(rng, 1500 + 53 * round);
        const std::size_t before = selected_count(scene.layers);
        for (const char* line : command_lines) {
            const Outcome serial = run_line(scene, SelectMode::Polygons, line, 1);
            // The command changed some polygons' selection and left others.
            const std::size_t after = selected_count(serial.layers);
            ASSERT_NE(after, before) << line;
            ASSERT_NE(after, 0u) << line;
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
