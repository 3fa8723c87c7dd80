// MERGEPOINTS on several threads gives what one thread gives: the same mesh,
// report, change log and undo record, for odd and even thread counts and with
// chunks forced small so that every chunk boundary falls between two points;
// with and without pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "thread_identity.h"

namespace {

using namespace thread_identity;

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
                const Outcome serial = run_line(scene, mode, line, 1);
                ASSERT_FALSE(serial.kind.empty()) << line; // the mesh has points to merge
                ASSERT_EQ(serial.undo_status, STATUS_OK) << line;
                for (std::size_t chunk : {1, 7, 64}) {
                    const ForcedChunks forced(chunk);
                    for (unsigned threads : thread_counts())
                        expect_same(run_line(scene, mode, line, threads), serial,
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
        const Outcome serial = run_line(scene, SelectMode::Polygons, line, 1);
        ASSERT_EQ(serial.undo_status, STATUS_OK) << line;
        for (unsigned threads : thread_counts())
            expect_same(run_line(scene, SelectMode::Polygons, line, threads), serial,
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
