// Facet's result on real meshes, in the geometry host: the reference host's
// engine runs each command the plug-in sends, so the test asserts on the
// triangles, the points and what the user was told.
#include <geometry_host.h>
#include <module_file.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#ifndef FACET_MODULE
#define FACET_MODULE "facet.p"
#endif

namespace {

using testkit::GeometryHost;
using testkit::MeshView;
using testkit::Message;
using testkit::Point;
using Polygons = std::vector<std::vector<std::uint32_t>>;

// Two unit squares side by side; the second names a copy of the corner
// (1, 1) they share, and a stray line runs along the bottom.
MeshView squares_with_a_copy()
{
    MeshView m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    m.polygons = {{0, 1, 2, 3}, {1, 4, 5, 6}, {0, 4}};
    return m;
}

TEST(Facet, SplitsMergesAndDeletesOnASceneBuiltInCode)
{
    testkit::ModuleFile facet(FACET_MODULE);
    ASSERT_TRUE(facet.ok()) << facet.error();
    GeometryHost host;
    ASSERT_TRUE(host.set_layer(1, squares_with_a_copy())) << host.error();

    EXPECT_EQ(host.activate(facet, "Facet"), ACTIVATE_OK) << host.error();
    EXPECT_EQ(host.fault(), "");

    MeshView m = host.mesh();
    // The copy of (1, 1) is gone; the squares are two triangles each, the
    // second square's now on the shared point 2; the line is deleted.
    EXPECT_EQ(m.points, (std::vector<Point>{
                            {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}}));
    EXPECT_EQ(m.polygons, (Polygons{{3, 0, 1}, {3, 1, 2}, {2, 1, 4}, {2, 4, 5}}));
    EXPECT_EQ(host.messages(),
              (std::vector<Message>{
                  {1, "Facet: triangles made: 4, points merged: 1, polygons deleted: 1"}}));
}

// A file as a user's tool writes it (here inline): a pentagon becomes three
// triangles over its own points, and the hidden square stays a square.
TEST(Facet, LeavesHiddenPolygonsAsTheyAreOnAFile)
{
    const std::string path = testing::TempDir() + "/facet_pentagon.obj";
    std::ofstream(path) << "v 0 0 0\nv 2 0 0\nv 3 1.5 0\nv 1 3 0\nv -1 1.5 0\n"
                           "v 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\n"
                           "f 1 2 3 4 5\nf 6 7 8 9\n";
    testkit::ModuleFile facet(FACET_MODULE);
    ASSERT_TRUE(facet.ok()) << facet.error();
    GeometryHost host;
    ASSERT_TRUE(host.open(path)) << host.error();
    // Hide the square: a scene read from a file, changed in code.
    MeshView scene = host.mesh();
    scene.polygon_flags[1] = testkit::HostDouble::element_hidden;
    ASSERT_TRUE(host.set_layer(1, scene)) << host.error();

    EXPECT_EQ(host.activate(facet), ACTIVATE_OK) << host.error();

    MeshView m = host.mesh();
    EXPECT_EQ(m.polygons, (Polygons{{4, 0, 1}, {1, 2, 3}, {3, 4, 1}, {5, 6, 7, 8}}));
    EXPECT_EQ(m.corners(1), (std::vector<Point>{{2, 0, 0}, {3, 1.5, 0}, {1, 3, 0}}));
    EXPECT_EQ(m.point_count(), 9u);
    EXPECT_EQ(host.messages(),
              (std::vector<Message>{
                  {1, "Facet: triangles made: 3, points merged: 0, polygons deleted: 0"}}));
}

} // namespace
