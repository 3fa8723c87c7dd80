// The geometry host as a plug-in's test meets it: a mesh file or a scene built
// in code, a plug-in activated against the reference host's engine, and the
// resulting mesh, reports and messages to assert on.
#include <ferrow_module.h>
#include <geometry_host.h>
#include <module_file.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testkit::GeometryHost;
using testkit::MeshView;
using testkit::Point;
using Polygons = std::vector<std::vector<std::uint32_t>>;

constexpr int selected = testkit::HostDouble::element_selected;
constexpr int hidden = testkit::HostDouble::element_hidden;

// A file of the test's own, written where the test may write.
std::string write_file(const std::string& name, const std::string& bytes)
{
    std::filesystem::path path = std::filesystem::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Two unit squares side by side in z = 0, sharing the edge x = 1.
MeshView two_squares()
{
    MeshView m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    m.polygons = {{0, 1, 2, 3}, {1, 4, 5, 2}};
    return m;
}

// The activation a test writes itself: the command interface as the host
// hands it over, and a command by name with its result.
struct Commands {
    ModCommandIface* iface;

    int line(const char* text) { return iface->run_command_line(iface->data, text); }
    int run(const char* name, int opsel, long* changed = nullptr)
    {
        DynValue result{};
        int code = iface->find_command(iface->data, name);
        int status = iface->run_command(iface->data, code, 0, nullptr, opsel, &result);
        if (changed)
            *changed = result.type == DVT_INTEGER ? result.int_value : -1;
        return status;
    }
};

TEST(GeometryHost, OpensEachFormatWithTheReferenceReaders)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"square.obj", "v 0 0 0\nv 2 0 0\nv 2 3 0.5\nv 0 3 0.5\nf 1 2 3 4\n"},
        {"square.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\n"
                       "property double y\nproperty double z\nelement face 1\n"
                       "property list uchar int vertex_indices\nend_header\n"
                       "0 0 0\n2 0 0\n2 3 0.5\n0 3 0.5\n4 0 1 2 3\n"},
        {"square.off", "OFF\n4 1 0\n0 0 0\n2 0 0\n2 3 0.5\n0 3 0.5\n4 0 1 2 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryHost host;
        ASSERT_TRUE(host.open(write_file(c.name, c.bytes))) << host.error();
        MeshView m = host.mesh();
        EXPECT_EQ(m.points, (std::vector<Point>{{0, 0, 0}, {2, 0, 0}, {2, 3, 0.5}, {0, 3, 0.5}}));
        EXPECT_EQ(m.polygons, (Polygons{{0, 1, 2, 3}}));
        EXPECT_EQ(host.layer_count(), 1);
    }

    // STL holds triangles; its reader shares the points they have in common.
    GeometryHost host;
    ASSERT_TRUE(host.open(write_file("square.stl", "solid square\n"
                                                   "facet normal 0 0 1\nouter loop\n"
                                                   "vertex 0 0 0\nvertex 2 0 0\nvertex 2 3 0\n"
                                                   "endloop\nendfacet\n"
                                                   "facet normal 0 0 1\nouter loop\n"
                                                   "vertex 0 0 0\nvertex 2 3 0\nvertex 0 3 0\n"
                                                   "endloop\nendfacet\nendsolid square\n")))
        << host.error();
    MeshView m = host.mesh();
    ASSERT_EQ(m.polygon_count(), 2u);
    EXPECT_EQ(m.corners(1), (std::vector<Point>{{0, 0, 0}, {2, 3, 0}, {0, 3, 0}}));
}

// The main path: a real plug-in file on a real mesh, and its exact result.
TEST(GeometryHost, FerrowCleansUpTheDefectsMesh)
{
    testkit::ModuleFile ferrow(testkit::ferrow_module_path());
    ASSERT_TRUE(ferrow.ok()) << ferrow.error();
    GeometryHost host;
    ASSERT_TRUE(host.open(EXAMPLES_DIR "/defects.obj")) << host.error();
    ASSERT_EQ(host.mesh().point_count(), 15u);
    ASSERT_EQ(host.mesh().polygon_count(), 12u);

    int result = host.activate(ferrow);
    EXPECT_EQ(result, ACTIVATE_OK) << host.error();
    EXPECT_FALSE(host.activation_fault(result)) << host.activation_fault(result).text;
    EXPECT_EQ(host.fault(), "");

    // As `modhost run` writes it (tests/modhost_cli/expected/defects.obj):
    // the copy of point 5 merged away, the defects gone.
    MeshView m = host.mesh();
    EXPECT_EQ(m.points, (std::vector<Point>{{0, 0, 0},
                                            {1, 0, 0},
                                            {2, 0, 0},
                                            {0, 1, 0},
                                            {1, 1, 0},
                                            {2, 1, 0},
                                            {0, 2, 0},
                                            {1, 2, 0},
                                            {2, 2, 0.5},
                                            {3, 0, 0},
                                            {4, 0, 0},
                                            {4, 2, 0},
                                            {3.5, 1, 0},
                                            {3, 2, 0}}));
    EXPECT_EQ(m.polygons, (Polygons{{0, 1, 4, 3},
                                    {1, 2, 5, 4},
                                    {3, 4, 7, 6},
                                    {7, 4, 5},
                                    {7, 5, 8},
                                    {9, 10, 11, 12, 13},
                                    {2, 9, 5}}));
    EXPECT_EQ(m.surfaces,
              (std::vector<std::string>{"Grid", "Grid", "Grid", "Grid", "Grid", "Notch", "Notch"}));
    EXPECT_FALSE(host.reports().empty());
}

// A scene of two layers built in code: a command acts on the foreground
// layer's selection only, and a session counts, scans and selects its real
// elements.
TEST(GeometryHost, CommandsAndSessionsActOnTheForegroundLayer)
{
    GeometryHost host;
    MeshView back = two_squares();
    MeshView front = two_squares();
    front.polygon_flags = {0, selected};
    front.point_flags = {0, 0, 0, 0, hidden, 0};
    ASSERT_TRUE(host.set_layer(1, back)) << host.error();
    ASSERT_TRUE(host.set_layer(2, front)) << host.error();
    ASSERT_TRUE(host.set_foreground(2)) << host.error();

    Commands commands{host.iface()};
    long flipped = 0;
    EXPECT_EQ(commands.run("FLIP", OPSEL_USER, &flipped), 0);
    EXPECT_EQ(flipped, 1);

    // A session: the selected polygons counted, the visible points scanned and
    // those right of x = 0.5 selected from the scan.
    MeshEditIface* session = host.iface()->begin_edit(0, 0, OPSEL_DIRECT | OPSEL_MODIFY);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->polygon_count(session->state, 3, 1), 1);
    struct Scan {
        MeshEditIface* session;
        std::vector<ModValue> visited;
    } scan{session, {}};
    auto select_right = [](ModValue user, ModValue index, ModValue) -> ModValue {
        Scan& s = *reinterpret_cast<Scan*>(user);
        s.visited.push_back(index);
        if (index == 1 || index == 2 || index == 5)
            s.session->point_select(s.session->state, index, 1);
        return 0;
    };
    EXPECT_EQ(session->point_scan(session->state, reinterpret_cast<ModValue>(+select_right),
                                  reinterpret_cast<ModValue>(&scan), 4),
              0);
    session->done(session->state, 0, 0);
    EXPECT_EQ(scan.visited, (std::vector<ModValue>{0, 1, 2, 3, 5})); // point 4 is hidden

    MeshView after = host.mesh(2);
    EXPECT_EQ(after.polygons, (Polygons{{0, 1, 2, 3}, {1, 2, 5, 4}})); // the selected one flipped
    EXPECT_EQ(after.point_flags, (std::vector<int>{0, selected, selected, 0, hidden, selected}));
    EXPECT_EQ(after.selected_points(), (std::vector<std::size_t>{1, 2, 5}));
    EXPECT_EQ(after.selected_polygons(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(host.mesh(1).polygons, back.polygons) << "the back layer is untouched";
    EXPECT_EQ(host.mesh(1).selected_points(), std::vector<std::size_t>{});
    EXPECT_EQ(host.reports(), (std::vector<std::string>{"FLIP flipped 1 polygon"}));
    EXPECT_EQ(host.fault(), "");
}

// The guard of `modhost run` judges every call: a command sent inside a
// session is the same fault here.
TEST(GeometryHost, AContractFaultIsTheHostsFault)
{
    GeometryHost host;
    ASSERT_TRUE(host.set_layer(1, two_squares()));
    MeshEditIface* session = host.iface()->begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(Commands{host.iface()}.line("TRIPLE"), 0);
    session->done(session->state, 0, 0);

    EXPECT_EQ(host.activation_fault(ACTIVATE_OK).id, "command-in-session");
    EXPECT_NE(host.fault(), "");
    EXPECT_EQ(host.mesh().polygon_count(), 2u) << "the refused command changed nothing";
}

// The module's start-up and its result are judged as `modhost run` judges
// them: a refused start-up activates nothing, and "a service is missing" after
// work was sent is a contract fault, the work done all the same.
TEST(GeometryHost, StartupAndResultAreJudgedAsModhostRunJudgesThem)
{
    GeometryHost host;
    ASSERT_TRUE(host.set_layer(1, two_squares()));

    testkit::ModuleFile refusing(REFUSING_MODULE);
    ASSERT_TRUE(refusing.ok()) << refusing.error();
    EXPECT_EQ(host.activate(refusing, "NoService"), -1);
    EXPECT_EQ(host.error(), "the module's startup hook refused (returned null)");
    EXPECT_EQ(host.mesh().polygon_count(), 2u) << "nothing ran";

    testkit::ModuleFile failing(FAILING_MODULE);
    ASSERT_TRUE(failing.ok()) << failing.error();
    int result = host.activate(failing, "NoService");
    EXPECT_EQ(result, ACTIVATE_NO_SERVICE);
    EXPECT_EQ(host.activation_fault(result).id, "work-without-service");
    EXPECT_EQ(host.mesh().polygon_count(), 0u) << "its DELETE ran on everything";
}

// A file that does not read is a clear failure with its file and line, and
// leaves an empty scene that a plug-in can still run on.
TEST(GeometryHost, AFileThatDoesNotReadFailsWithItsFileAndLine)
{
    struct Case {
        std::string path;
        std::string says;
    };
    const std::string bad = write_file("bad_index.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n");
    const Case cases[] = {
        {bad, bad + ":3:"},
        {testing::TempDir() + "/no such file.obj", "no such file.obj"},
        {write_file("unknown.ply", "ply\nformat ascii 1.0\nelement vertex 1\nend_header\n"),
         "unknown.ply"},
    };
    testkit::ModuleFile ferrow(testkit::ferrow_module_path());
    ASSERT_TRUE(ferrow.ok()) << ferrow.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GeometryHost host;
        ASSERT_TRUE(host.set_layer(1, two_squares()));
        EXPECT_FALSE(host.open(c.path));
        EXPECT_NE(host.error().find(c.says), std::string::npos) << host.error();
        EXPECT_EQ(host.mesh().point_count(), 0u);
        EXPECT_EQ(host.activate(ferrow), ACTIVATE_OK) << host.error();
    }
}

TEST(GeometryHost, ASceneOrActivationThatCannotBeMadeIsRefusedWithWhy)
{
    MeshView stray = two_squares();
    stray.polygons.push_back({0, 6});
    MeshView short_flags = two_squares();
    short_flags.point_flags = {selected};
    struct Case {
        int layer;
        MeshView mesh;
        const char* says;
    };
    const Case cases[] = {
        {0, two_squares(), "layer 0 is not one of 1 to 32"},
        {33, two_squares(), "layer 33 is not one of 1 to 32"},
        {1, stray, "layer 1: polygon 2 names point 6 of 6"},
        {2, short_flags, "layer 2: 6 points but 1 point flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        GeometryHost host;
        EXPECT_FALSE(host.set_layer(c.layer, c.mesh));
        EXPECT_EQ(host.error(), c.says);
        EXPECT_EQ(host.layer_count(), 1) << "the scene is unchanged";
        EXPECT_EQ(host.mesh().point_count(), 0u);
    }

    GeometryHost host;
    EXPECT_FALSE(host.set_foreground(2));
    EXPECT_EQ(host.error(), "layer 2 does not exist; the scene has 1");
    EXPECT_EQ(host.foreground(), 1);

    testkit::ModuleFile ferrow(testkit::ferrow_module_path());
    ASSERT_TRUE(ferrow.ok()) << ferrow.error();
    EXPECT_EQ(host.activate(ferrow, "Nothing"), -1);
    EXPECT_NE(host.error().find("no command server named \"Nothing\"; it has "), std::string::npos)
        << host.error();
    testkit::ModuleFile missing(testing::TempDir() + "/missing.p");
    EXPECT_EQ(host.activate(missing), -1);
    EXPECT_EQ(host.error().rfind("the module did not load: ", 0), 0u) << host.error();
}

} // namespace
