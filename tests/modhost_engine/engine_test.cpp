// The command table: names and codes, argument checking, what OPSEL_USER and
// OPSEL_DIRECT act on, reports, results, undo, files and layers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// The order matters: the names are joined and compared with Engine::command_list() as one string.
// The length matters too, as it gives the code tried as one past the table, 43 for these 42
// commands. A command added to the host has to be entered here at the same place.
const char* const all_commands[] = {
    "SEL_POINT", "SEL_POLYGON", "SEL_INVERT",  "SEL_HIDE",  "SEL_UNHIDE", "INVERT_HIDE",
    "DELETE",    "MERGEPOINTS", "UNIFYPOLS",   "TRIPLE",    "FLIP",       "REMOVEPOLS",
    "NEW",       "UNDO",        "REDO",        "LOAD",      "SAVE",       "SETLAYER",
    "MOVE",      "SHEAR",       "ROTATE",      "SCALE",     "TAPER",      "TWIST",
    "BEND",      "VORTEX",      "POLE",        "MAGNET",    "JITTER",     "QUANTIZE",
    "SMOOTH",    "WELDPOINTS",  "WELDAVERAGE", "CUT",       "COPY",       "PASTE",
    "SETBLAYER", "CHANGEPART",  "ALIGNPOLS",   "MERGEPOLS", "SPLITPOLS",  "SUBDIVIDE",
};

// scene is declared before engine because members are built in that order and the engine is
// constructed on the scene.
struct EngineTest : ::testing::Test {
    Scene scene;
    Engine engine{scene};

    // Looks the name up and runs the code it gets. A name the host lacks gives code 0, which
    // run_command answers with STATUS_UNKNOWN_COMMAND, so a typo in a test shows as a wrong
    // status.
    int run(const char* name, std::vector<DynValue> args, int opsel = OPSEL_USER,
            DynValue* result = nullptr)
    {
        return engine.run_command(engine.find_command(name), args, opsel, result);
    }
    // The layer that is in the foreground at the time of the call, so after SETLAYER the same call
    // gives another mesh.
    Mesh& mesh() { return scene.current(); }
};

TEST_F(EngineTest, FindCommandKnowsExactlyItsCommands)
{
    // Two names with the same code would fall together here and leave the set smaller than the
    // table.
    std::set<int> codes;
    for (const char* name : all_commands) {
        const int code = engine.find_command(name);
        EXPECT_NE(code, 0) << name;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), std::size(all_commands));
    // The list an author is shown for a name the host lacks.
    std::string list;
    for (const char* name : all_commands)
        list += (list.empty() ? "" : ", ") + std::string(name);
    EXPECT_EQ(Engine::command_list(), list);
    EXPECT_EQ(engine.find_command("sel_polygon"), engine.find_command("SEL_POLYGON"));
    // Near misses among them: a plural, a trailing blank and the start of a longer name. The
    // lookup ignores case but otherwise wants the exact name.
    for (const char* other :
         {"", "FIXEDFLEX", "SEL_POINTS", "DELETE ", "MERGE", "PLUGIN", "CMDSEQ"})
        EXPECT_EQ(engine.find_command(other), 0) << other;
}

TEST_F(EngineTest, UnknownCodesFailAndChangeNothing)
{
    mesh() = grid(2, 2);
    const Mesh before = mesh();
    // Starts with a value, so the first pass shows that a failing command resets the result to
    // DVT_NONE instead of leaving it alone.
    DynValue result = I(5);
    const int past_the_table = static_cast<int>(std::size(all_commands)) + 1;
    for (int code : {0, -1, past_the_table, 1000}) {
        EXPECT_EQ(engine.run_command(code, {}, OPSEL_USER, &result), STATUS_UNKNOWN_COMMAND);
        EXPECT_EQ(result.type, DVT_NONE);
        // Code 0 is what a lookup of a name the host lacks gave; the text says so.
        EXPECT_EQ(engine.last_error(), code == 0 ? "no command has code 0, which find_command "
                                                   "gives for a name this host does not offer"
                                                 : "unknown command code " + std::to_string(code));
    }
    EXPECT_TRUE(same_mesh(mesh(), before));
    EXPECT_TRUE(engine.reports().empty());
}

TEST_F(EngineTest, BadArgumentListsFailAndChangeNothing)
{
    // Each row must be refused before the command acts: for too few or too many arguments, a wrong
    // type, an unknown word, a null string, a NaN or an infinity, or a value out of range. Layers
    // run from 1 to 32, so 0 and 33 fail, also inside a list such as "2 33". A fraction fails
    // where a whole number is wanted, such as 2.5 for NVLT or 1.5 for SETLAYER.
    const struct {
        const char* name;
        std::vector<DynValue> args;
    } cases[] = {
        {"SEL_POINT", {}},
        {"SEL_POINT", {S("SET")}},
        {"SEL_POINT", {S("ADD"), S("VOLUME"), V(0, 0, 0), V(1, 1, 1)}},
        {"SEL_POINT", {S("SET"), S("VOLUME"), V(0, 0, 0)}},
        {"SEL_POINT", {S("SET"), S("VOLUME"), V(0, 0, 0), F(1)}},
        {"SEL_POINT", {S("SET"), S("VOLUME"), V(0, 0, 0), V(1, 1, 1), I(1)}},
        {"SEL_POINT", {S("SET"), S("VOLINCL"), V(0, 0, 0), V(1, 1, 1)}},
        {"SEL_POINT", {S("SET"), S("NVLT"), I(3)}},
        {"SEL_POINT", {S("SET"), S("NPLT"), S("3")}},
        {"SEL_POINT", {I(1), S("CONNECT")}},
        {"SEL_POINT", {S("SET"), S("CONNECT"), I(1)}},
        {"SEL_POINT", {S(nullptr), S("CONNECT")}},
        {"SEL_POLYGON", {S("SET"), S("NVLT")}},
        {"SEL_POLYGON", {S("SET"), S("NVLT"), F(2.5)}},
        {"SEL_POLYGON", {S("SET"), S("VOLUME"), V(0, 0, 0), V(1, 1, 1)}},
        {"SEL_POLYGON", {S("SET"), S("SURFACE")}},
        {"SEL_POLYGON", {S("SET"), S("NONPLANAR"), S("x")}},
        {"SEL_POLYGON", {S("SET"), S("NONPLANAR"), F(NAN)}},
        {"SEL_POLYGON", {S("SET"), S("FACE"), I(1)}},
        {"SEL_POLYGON", {S("SET"), S("NOPE")}},
        {"SEL_INVERT", {I(1)}},
        {"SEL_HIDE", {S("ALL")}},
        {"SEL_UNHIDE", {S("x")}},
        {"INVERT_HIDE", {F(1)}},
        {"DELETE", {I(1)}},
        {"MERGEPOINTS", {F(-1)}},
        {"MERGEPOINTS", {F(NAN)}},
        {"MERGEPOINTS", {S("0")}},
        {"MERGEPOINTS", {F(0), F(0)}},
        {"UNIFYPOLS", {S("x")}},
        {"TRIPLE", {I(0)}},
        {"FLIP", {V(0, 0, 1)}},
        {"REMOVEPOLS", {I(1)}},
        {"NEW", {S("x")}},
        {"UNDO", {I(1)}},
        {"REDO", {I(1)}},
        {"LOAD", {}},
        {"LOAD", {S("")}},
        {"SAVE", {I(1)}},
        {"SETLAYER", {}},
        {"SETLAYER", {S("0")}},
        {"SETLAYER", {S("33")}},
        {"SETLAYER", {S("1a")}},
        {"SETLAYER", {S("1 2")}},
        {"SETLAYER", {I(0)}},
        {"SETLAYER", {F(1.5)}},
        {"MOVE", {}},
        {"MOVE", {F(1)}},
        {"MOVE", {V(NAN, 0, 0)}},
        {"SHEAR", {V(1, 0, 0), V(1, 0, 0)}},
        {"MAGNET", {S("x")}},
        {"ROTATE", {F(90)}},
        {"ROTATE", {F(90), S("W")}},
        {"ROTATE", {F(INFINITY), S("X")}},
        {"TWIST", {F(90), S("X"), F(0)}},
        {"VORTEX", {F(90), S("Z"), V(0, 0, 0), I(1)}},
        {"SCALE", {}},
        {"SCALE", {V(1, 1, 1), F(1)}},
        {"TAPER", {S("2")}},
        {"POLE", {F(NAN)}},
        {"BEND", {F(90)}},
        {"BEND", {F(90), S("X")}},
        {"JITTER", {}},
        {"JITTER", {V(1, 1, 1), S("PINK")}},
        {"JITTER", {V(1, 1, 1), N(), F(0)}},
        {"QUANTIZE", {V(-1, 1, 1)}},
        {"QUANTIZE", {F(1)}},
        {"SMOOTH", {I(0)}},
        {"SMOOTH", {F(1.5)}},
        {"SMOOTH", {I(1), F(NAN)}},
        {"SMOOTH", {I(1), F(1), I(1)}},
        {"WELDPOINTS", {I(1)}},
        {"WELDAVERAGE", {S("x")}},
        {"CUT", {I(1)}},
        {"COPY", {S("x")}},
        {"PASTE", {F(0)}},
        {"CHANGEPART", {}},
        {"CHANGEPART", {I(1)}},
        {"CHANGEPART", {S(nullptr)}},
        {"CHANGEPART", {S("a"), S("b")}},
        {"SETBLAYER", {}},
        {"SETBLAYER", {S("0")}},
        {"SETBLAYER", {S("2 33")}},
        {"SETBLAYER", {S("1x")}},
        {"SETBLAYER", {I(0)}},
        {"SETBLAYER", {F(1.5)}},
        {"ALIGNPOLS", {I(1)}},
        {"MERGEPOLS", {S("x")}},
        {"SPLITPOLS", {V(0, 0, 0)}},
        {"SUBDIVIDE", {}},
        {"SUBDIVIDE", {I(1)}},
        {"SUBDIVIDE", {S("SMOOTH")}},
        {"SUBDIVIDE", {S("FACETED"), S("x")}},
        {"SUBDIVIDE", {S("FACETED"), F(NAN)}},
    };
    // A polygon and a point are both selected, so a command that acted before it had checked its
    // arguments would find something to change whichever kind it works on.
    mesh() = grid(2, 2);
    select_polygons(mesh(), {1});
    select_points(mesh(), {4});
    const Mesh before = mesh();
    for (const auto& c : cases) {
        std::string text = c.name;
        EXPECT_EQ(run(c.name, c.args), STATUS_BAD_ARGUMENTS) << text << " " << c.args.size();
        EXPECT_FALSE(engine.last_error().empty()) << text;
        EXPECT_TRUE(same_mesh(mesh(), before)) << text;
        // SEL_POINT goes to point mode when it succeeds, so its refused forms show that the mode
        // is switched only once the arguments have passed. The layer count does the same for
        // SETLAYER and SETBLAYER, which make layers.
        EXPECT_EQ(engine.mode(), SelectMode::Polygons) << text;
        EXPECT_EQ(scene.layers.size(), 1u) << text;
    }
    EXPECT_TRUE(engine.reports().empty());
}

// NVLT 3 selects polygons with fewer than three points, here the one-point polygon, and DELETE
// then removes just that one. The DVT_NONE arguments at the end count as absent, where a real
// value in their place would be one too many. The lower-case nveq shows that the case of the words
// does not matter.
TEST_F(EngineTest, TrailingLeftOutArgumentsAreAccepted)
{
    mesh() = make_mesh(std::vector<Vec3>(3), {{0}, {0, 1, 2}});
    EXPECT_EQ(run("SEL_POLYGON", {S("SET"), S("NVLT"), I(3), N()}), STATUS_OK);
    EXPECT_EQ(run("DELETE", {N(), N()}), STATUS_OK);
    EXPECT_EQ(polygons_of(mesh()), (Polys{{0, 1, 2}}));
    // A whole-valued float counts as an integer count.
    EXPECT_EQ(run("SEL_POLYGON", {S("SET"), S("nveq"), F(3.0)}), STATUS_OK);
    EXPECT_EQ(selected_polygons(mesh()), (Indices{0}));
}

// The argument lists as the command library's wrappers build them: fixed
// length, a left-out optional argument as DVT_NONE.
TEST_F(EngineTest, TheLibrarysArgumentFormsAreAccepted)
{
    // The rows run in this order on one mesh that is not rebuilt between them, so each command
    // works on what the ones before it left. COPY has to stay ahead of PASTE for the paste to have
    // something to add.
    const struct {
        const char* name;
        std::vector<DynValue> args;
        int opsel;
    } forms[] = {
        {"MOVE", {V(1, 0, 0)}, OPSEL_USER},
        {"SHEAR", {V(0, 1, 0)}, OPSEL_USER},
        {"MAGNET", {V(0, 0, 1)}, OPSEL_USER},
        {"ROTATE", {F(30), S("X"), N()}, OPSEL_USER},
        {"TWIST", {F(30), S("Y"), V(1, 1, 1)}, OPSEL_USER},
        {"VORTEX", {F(30), S("Z"), N()}, OPSEL_USER},
        {"SCALE", {V(2, 2, 2), N()}, OPSEL_USER},
        {"TAPER", {V(2, 2, 2), V(0, 0, 0)}, OPSEL_USER},
        {"POLE", {V(2, 2, 2), N()}, OPSEL_USER},
        {"BEND", {F(45), F(0), N()}, OPSEL_USER},
        {"JITTER", {V(0.1, 0.1, 0.1), N(), N()}, OPSEL_USER},
        {"JITTER", {V(0.1, 0.1, 0.1), S("GAUSSIAN"), V(0, 0, 0)}, OPSEL_USER},
        {"SMOOTH", {N(), N()}, OPSEL_USER},
        {"SMOOTH", {I(2), F(0.25)}, OPSEL_USER},
        {"QUANTIZE", {V(0.5, 0.5, 0.5)}, OPSEL_USER},
        {"CHANGEPART", {S("lid")}, OPSEL_USER},
        {"SUBDIVIDE", {S("FACETED"), N()}, OPSEL_USER},
        {"ALIGNPOLS", {}, OPSEL_USER},
        {"SPLITPOLS", {}, OPSEL_DIRECT},
        {"MERGEPOLS", {}, OPSEL_DIRECT},
        {"COPY", {}, OPSEL_USER},
        {"PASTE", {}, OPSEL_USER},
        {"CUT", {}, OPSEL_USER},
        {"SETBLAYER", {S("2")}, OPSEL_USER},
        {"WELDAVERAGE", {}, OPSEL_DIRECT},
        {"WELDPOINTS", {}, OPSEL_USER},
    };
    mesh() = grid(2, 2);
    for (const auto& f : forms) {
        DynValue result{};
        EXPECT_EQ(run(f.name, f.args, f.opsel, &result), STATUS_OK)
            << f.name << ": " << engine.last_error();
        EXPECT_EQ(result.type, DVT_INTEGER) << f.name;
    }
}

TEST_F(EngineTest, UserActsOnTheSelectionOfTheCurrentModeOrOnEverything)
{
    // DELETE on three quads tells the cases apart by what is left: 2 when only the selected quad 1
    // went, 0 when all went. OPSEL_MODIFY is or-ed onto the value and must not change what is
    // acted on.
    const struct {
        const char* name;
        SelectMode mode;
        int opsel;
        bool select_one;
        std::size_t polygons_left;
    } cases[] = {
        {"user, one selected", SelectMode::Polygons, OPSEL_USER, true, 2},
        {"user, nothing selected: all", SelectMode::Polygons, OPSEL_USER, false, 0},
        {"direct ignores the selection", SelectMode::Polygons, OPSEL_DIRECT, true, 0},
        {"opsel 0 counts as user", SelectMode::Polygons, 0, true, 2},
        {"user with the modify flag", SelectMode::Polygons, OPSEL_USER | OPSEL_MODIFY, true, 2},
    };
    for (const auto& c : cases) {
        mesh() = grid(3, 1);
        if (c.select_one)
            select_polygons(mesh(), {1});
        engine.set_mode(c.mode);
        EXPECT_EQ(run("DELETE", {}, c.opsel), STATUS_OK) << c.name;
        EXPECT_EQ(mesh().polygon_count(), c.polygons_left) << c.name;
        // The count alone does not show which quad went. It was [1 2 6 5]; its neighbours keep
        // their indices because no point is removed.
        if (c.polygons_left == 2) {
            EXPECT_EQ(polygons_of(mesh()), (Polys{{0, 1, 5, 4}, {2, 3, 7, 6}})) << c.name;
        }
    }
}

TEST_F(EngineTest, CommandsOfTheOtherKindActOnEverything)
{
    // Polygon mode: MERGEPOINTS ignores the point selection.
    mesh() = make_mesh({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {{0, 2}, {1, 3}});
    // Obeying this selection would merge points 0 and 1 alone and leave three. Two are left
    // because the pair 2 and 3 merges as well.
    select_points(mesh(), {0, 1});
    engine.set_mode(SelectMode::Polygons);
    EXPECT_EQ(run("MERGEPOINTS", {F(0)}), STATUS_OK);
    EXPECT_EQ(mesh().point_count(), 2u);

    // Point mode: FLIP ignores the polygon selection.
    mesh() = grid(2, 1);
    select_polygons(mesh(), {0});
    engine.set_mode(SelectMode::Points);
    EXPECT_EQ(run("FLIP", {}), STATUS_OK);
    // A flip keeps the first corner and reverses the rest, so [0 1 4 3] becomes [0 3 4 1]. Quad 1
    // was not selected and is flipped all the same.
    EXPECT_EQ(polygons_of(mesh()), (Polys{{0, 3, 4, 1}, {1, 4, 5, 2}}));

    // Point mode: DELETE takes the selected points and their polygons.
    mesh() = grid(2, 1);
    select_points(mesh(), {0});
    EXPECT_EQ(run("DELETE", {}), STATUS_OK);
    EXPECT_EQ(mesh().point_count(), 5u);
    // Quad 0 used point 0 and went with it. Points 1 to 5 moved down by one, so quad 1 turned from
    // [1 2 5 4] into [0 1 4 3].
    EXPECT_EQ(polygons_of(mesh()), (Polys{{0, 1, 4, 3}}));
    EXPECT_EQ(engine.reports().back(), "DELETE removed 1 point and 1 polygon");
}

TEST_F(EngineTest, MergePointsDistances)
{
    // Left out: 1e-6 of the box diagonal (here 1e-5), so only the near pair merges.
    const std::vector<Vec3> pts{{0, 0, 0}, {1e-9, 0, 0}, {10, 0, 0}, {10, 0.01, 0}};
    // At 1e-5 the points 1e-9 apart merge and those 0.01 apart do not, which leaves 3. A given 0
    // is not the same as a left-out distance: it merges only equal positions, so all 4 stay. 0.05
    // takes both pairs and leaves 2, and 20 is more than the whole box and leaves 1.
    const struct {
        std::vector<DynValue> args;
        std::size_t points_left;
    } cases[] = {
        {{N()}, 3}, {{}, 3}, {{F(0)}, 4}, {{F(0.05)}, 2}, {{I(20)}, 1},
    };
    for (const auto& c : cases) {
        mesh() = make_mesh(pts, {{0, 1, 2, 3}});
        EXPECT_EQ(run("MERGEPOINTS", c.args), STATUS_OK);
        EXPECT_EQ(mesh().point_count(), c.points_left) << c.args.size();
    }
}

TEST_F(EngineTest, SelectionCommandsSwitchTheMode)
{
    mesh() = grid(1, 1);
    // The box has no size, so it can hold point 0 at the origin only because its bounds count as
    // inside.
    EXPECT_EQ(run("SEL_POINT", {S("SET"), S("VOLUME"), V(0, 0, 0), V(0, 0, 0)}), STATUS_OK);
    EXPECT_EQ(engine.mode(), SelectMode::Points);
    EXPECT_EQ(selected_points(mesh()), (Indices{0}));
    // The refused command must not switch the mode, though SEL_POLYGON with good arguments does so
    // just below.
    EXPECT_EQ(run("SEL_POLYGON", {S("SET"), S("NOPE")}), STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(engine.mode(), SelectMode::Points);
    EXPECT_EQ(run("SEL_POLYGON", {S("SET"), S("FACE")}), STATUS_OK);
    EXPECT_EQ(engine.mode(), SelectMode::Polygons);
    // SEL_INVERT works on the current mode's elements.
    EXPECT_EQ(run("SEL_INVERT", {}), STATUS_OK);
    // FACE had selected the quad, so inverting clears it. Point 0 is still selected: points and
    // polygons keep separate selections, and a change of mode touches neither.
    EXPECT_EQ(selected_polygons(mesh()), (Indices{}));
    EXPECT_EQ(selected_points(mesh()), (Indices{0}));
}

TEST_F(EngineTest, ReportsAndResults)
{
    Mesh& m = mesh();
    // All at one place, so they merge into one and 1,499 go. That is enough for the report to need
    // a separator, while the result stays a plain integer.
    for (int i = 0; i < 1500; ++i)
        m.add_point({1, 2, 3});
    DynValue result = N();
    EXPECT_EQ(run("MERGEPOINTS", {F(0)}, OPSEL_USER, &result), STATUS_OK);
    EXPECT_EQ(result.type, DVT_INTEGER);
    EXPECT_EQ(result.int_value, 1499);
    // The corners of the box come with the upper one first and are accepted that way round. There
    // are no polygons yet, so the command succeeds and reports 0.
    EXPECT_EQ(run("SEL_POLYGON", {S("CLEAR"), S("VOLINCL"), V(1, 1, 1), V(-1, -1, -1)}), STATUS_OK);
    EXPECT_EQ(run("TRIPLE", {}), STATUS_OK);
    EXPECT_EQ(engine.reports(),
              (std::vector<std::string>{"MERGEPOINTS merged 1,499 points",
                                        "SEL_POLYGON CLEAR VOLINCL deselected 0 polygons",
                                        "TRIPLE made 0 triangles from 0 polygons"}));
    engine.clear_reports();
    EXPECT_TRUE(engine.reports().empty());

    mesh() = grid(3, 1);
    EXPECT_EQ(run("TRIPLE", {}), STATUS_OK);
    EXPECT_EQ(run("UNIFYPOLS", {}), STATUS_OK);
    EXPECT_EQ(engine.reports(), (std::vector<std::string>{"TRIPLE made 6 triangles from 3 polygons",
                                                          "UNIFYPOLS removed 0 polygons"}));
}

// 1000 is the first number that needs a comma. 999 and 100000 have a full leading group of three
// digits, where a wrong grouping would put a comma in front.
TEST(FormatCount, ThousandsSeparators)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},        {999, "999"},           {1000, "1,000"},
        {3404, "3,404"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(format_count(n), text);
}

TEST_F(EngineTest, UndoAndRedo)
{
    mesh() = grid(2, 1);
    const Mesh original = mesh();
    EXPECT_EQ(run("UNDO", {}), STATUS_FAILED);
    EXPECT_EQ(run("DELETE", {}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 0u);
    // Neither a selection nor a command that changes nothing is an undo step.
    EXPECT_EQ(run("SEL_POLYGON", {S("SET"), S("FACE")}), STATUS_OK);
    // The points lie apart, so nothing merges. The history holds one step, so if this were
    // recorded it would push DELETE out and the UNDO below would not bring the quads back.
    EXPECT_EQ(run("MERGEPOINTS", {F(0)}), STATUS_OK);
    EXPECT_EQ(run("UNDO", {}), STATUS_OK);
    EXPECT_TRUE(same_mesh(mesh(), original));
    EXPECT_EQ(engine.reports().back(), "UNDO undid DELETE");
    EXPECT_EQ(run("UNDO", {}), STATUS_FAILED); // one level by default
    EXPECT_EQ(run("REDO", {}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 0u);
    EXPECT_EQ(run("REDO", {}), STATUS_FAILED);
    EXPECT_EQ(run("UNDO", {}), STATUS_OK);
    EXPECT_TRUE(same_mesh(mesh(), original));

    // A new step drops what could be redone.
    EXPECT_EQ(run("FLIP", {}), STATUS_OK);
    // DELETE could be redone until FLIP ran. What was kept for it belongs to the unflipped quads
    // and no longer follows from the mesh as it is.
    EXPECT_EQ(run("REDO", {}), STATUS_FAILED);
}

// Three steps with room for two: the DELETEs take the mesh from 3 quads to 2 and then 1, and NEW
// empties it. Undoing gives back 1 and then 2; the third UNDO fails because the step of the first
// DELETE was dropped to make room for NEW.
TEST_F(EngineTest, UndoLevels)
{
    mesh() = grid(3, 1);
    engine.set_undo_levels(2);
    select_polygons(mesh(), {0});
    EXPECT_EQ(run("DELETE", {}), STATUS_OK); // 2 left
    const Mesh after_first = mesh();
    // The quads left were renumbered, so index 0 now names a different one.
    select_polygons(mesh(), {0});
    EXPECT_EQ(run("DELETE", {}), STATUS_OK); // 1 left
    EXPECT_EQ(run("NEW", {I(0)}), STATUS_OK);
    EXPECT_TRUE(mesh().empty());
    EXPECT_EQ(run("UNDO", {}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 1u);
    EXPECT_EQ(run("UNDO", {}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 2u);
    EXPECT_EQ(run("UNDO", {}), STATUS_FAILED);

    // With no levels the commands work as before but keep nothing, so UNDO fails even right after
    // three changes.
    engine.set_undo_levels(0);
    mesh() = grid(3, 1);
    EXPECT_EQ(run("FLIP", {}), STATUS_OK);
    select_polygons(mesh(), {1});
    EXPECT_EQ(run("DELETE", {}), STATUS_OK);
    EXPECT_EQ(run("TRIPLE", {}), STATUS_OK);
    // Flipped quads [0 4 5 1] and [2 6 7 3], each cut at its first corner.
    EXPECT_EQ(polygons_of(mesh()), (Polys{{1, 0, 4}, {1, 4, 5}, {3, 2, 6}, {3, 6, 7}}));
    EXPECT_EQ(run("UNDO", {}), STATUS_FAILED);
}

// The mesh is built so that each command changes something. DELETE removes the one-point polygon
// but leaves its point 4, which lies on point 0 and gives MERGEPOINTS a pair. TRIPLE then cuts the
// two quads into four triangles. A command that changed nothing would record no step, and every
// comparison after it would be off by one.
TEST_F(EngineTest, UndoAndRedoAcrossStepsOfEveryKind)
{
    // DELETE and TRIPLE keep polygon arrays, MERGEPOINTS a layer, NEW the scene.
    mesh() = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}, {0, 0, 0}},
                       {{0, 1, 2, 3}, {4}, {1, 2, 3, 0}});
    engine.set_undo_levels(4);
    select_polygons(mesh(), {1});
    // states[i] is a copy of the mesh after i steps, from the start at 0 to the empty mesh NEW
    // leaves at 4. Undoing walks down this list and redoing walks up it.
    std::vector<Mesh> states{mesh()};
    ASSERT_EQ(run("DELETE", {}), STATUS_OK);
    states.push_back(mesh());
    ASSERT_EQ(run("MERGEPOINTS", {F(0)}), STATUS_OK);
    states.push_back(mesh());
    ASSERT_EQ(run("TRIPLE", {}), STATUS_OK);
    states.push_back(mesh());
    ASSERT_EQ(run("NEW", {}), STATUS_OK);
    states.push_back(mesh());
    ASSERT_EQ(states[2].point_count(), 4u);
    ASSERT_EQ(states[3].polygon_count(), 4u);

    for (int i = 3; i >= 0; --i) {
        ASSERT_EQ(run("UNDO", {}), STATUS_OK) << i;
        EXPECT_TRUE(same_mesh(mesh(), states[i])) << "after undo to state " << i;
    }
    EXPECT_EQ(run("UNDO", {}), STATUS_FAILED);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(run("REDO", {}), STATUS_OK) << i;
        EXPECT_TRUE(same_mesh(mesh(), states[i])) << "after redo to state " << i;
    }
    EXPECT_EQ(run("REDO", {}), STATUS_FAILED);
}

// A mesh whose merge removes polygons of every sort: A, B, C and D a unit
// square, A' a copy of A and C' of C; E, F, G, H a square far off, E' within
// 0.2 of E. The polygons carry surfaces, parts, flags, kinds, corner and
// polygon values.
Mesh merge_fixture()
{
    // By index: 0 to 3 are A to D, 4 is A', 5 is C', 6 to 9 are E to H and 10 is E'.
    Mesh m = make_mesh({{0, 0, 0},
                        {1, 0, 0},
                        {1, 1, 0},
                        {0, 1, 0},
                        {0, 0, 0},
                        {1, 1, 0},
                        {5, 0, 0},
                        {6, 0, 0},
                        {6, 1, 0},
                        {5, 1, 0},
                        {5, 0.1, 0}},
                       {});
    // Merging at distance 0 takes point 4 into 0 and 5 into 2. quad then repeats a corner and
    // shrinks to [0 1 2]. sliver is left with points 0 and 1, line with point 2 alone, and both
    // are removed. square and far keep their corners, and so does one, which stays although it has
    // a single point.
    const std::uint32_t quad[] = {0, 1, 2, 5}, sliver[] = {0, 4, 1}, line[] = {2, 5},
                        square[] = {0, 2, 3}, far[] = {6, 7, 8, 9}, one[] = {10};
    m.add_polygon(quad, 4, PolyKind::Face, m.surface_index("Red"), m.part_index("lid"));
    m.add_polygon(sliver, 3, PolyKind::Face, m.surface_index("Blue"), 0, FLAG_SELECTED);
    m.add_polygon(line, 2, PolyKind::Line, 0, m.part_index("wire"), FLAG_HIDDEN);
    m.add_polygon(square, 3, PolyKind::Face, m.surface_index("Red"), 0, FLAG_SELECTED);
    m.add_polygon(far, 4);
    m.add_polygon(one, 1, PolyKind::Points);
    CornerMap vt;
    vt.values.name = "vt";
    // Each of the 17 corners gets a row of its own that holds the corner's number, so a value
    // brought back to the wrong corner shows. This has to come after the last add_polygon, when
    // the number of corners is final.
    for (std::uint32_t k = 0; k < m.poly_points.size(); ++k) {
        const double v[1] = {double(k)};
        vt.values.push_row(v);
        vt.corner.push_back(k);
    }
    m.attrs.corner.push_back(vt);
    ValueMap smoothing;
    smoothing.name = "smoothing";
    smoothing.type = ValueType::UInt32;
    // One value for each of the six polygons, all different, so that a mix-up between polygons
    // shows too.
    for (double g : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0})
        smoothing.push_row(&g);
    m.attrs.polygon.push_back(smoothing);
    return m;
}

TEST_F(EngineTest, UndoAndRedoBringBackThePolygonsAMergeRemoved)
{
    // states holds the mesh before the merges, between them and after them. With one level the
    // second merge displaces the first, so UNDO reaches states[1] and then fails; with two levels
    // it reaches states[0] as well.
    for (int levels : {1, 2}) {
        mesh() = merge_fixture();
        engine.set_undo_levels(levels);
        std::vector<Mesh> states{mesh()};
        // Removes the sliver and the line; the quad loses a corner.
        ASSERT_EQ(run("MERGEPOINTS", {F(0)}), STATUS_OK);
        states.push_back(mesh());
        // Points 4 and 5 are gone and the later ones moved down by two: the far square goes from
        // [6 7 8 9] to [4 5 6 7], and the single point from [10] to [8].
        ASSERT_EQ(polygons_of(mesh()), (Polys{{0, 1, 2}, {0, 2, 3}, {4, 5, 6, 7}, {8}}));
        ASSERT_TRUE(mesh_is_valid(mesh(), nullptr));
        // Merges E' into E and removes nothing: a step of its own kind, in the
        // buffers of the first when the history holds one step.
        ASSERT_EQ(run("MERGEPOINTS", {F(0.2)}), STATUS_OK);
        states.push_back(mesh());
        ASSERT_EQ(mesh().point_count(), 8u);
        ASSERT_EQ(mesh().polygon_count(), 4u);

        for (int i = 1; i <= levels; ++i) {
            ASSERT_EQ(run("UNDO", {}), STATUS_OK) << levels;
            EXPECT_TRUE(same_mesh(mesh(), states[2 - i])) << levels << " levels, undo " << i;
        }
        EXPECT_EQ(run("UNDO", {}), STATUS_FAILED);
        // i is the number of steps still undone after each REDO: with two levels, i = 1 gives
        // states[1] and i = 0 gives states[2].
        for (int i = levels - 1; i >= 0; --i) {
            ASSERT_EQ(run("REDO", {}), STATUS_OK) << levels;
            EXPECT_TRUE(same_mesh(mesh(), states[2 - i])) << levels << " levels, redo to " << 2 - i;
        }
        EXPECT_EQ(run("REDO", {}), STATUS_FAILED);
    }
    engine.set_undo_levels(1);
}

TEST_F(EngineTest, AMergeThatOnlyRemovesPolygonsChangedTheMesh)
{
    // f 1 2 1 2 and f 1 1 2 as a file gave them: no point merges, both go.
    mesh() = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 0, 1}, {0, 0, 1}, {0, 1, 2}});
    const Mesh before = mesh();
    DynValue result = N();
    ASSERT_EQ(run("MERGEPOINTS", {F(0)}, OPSEL_USER, &result), STATUS_OK);
    // The result counts merged points and not removed polygons, so 0 does not mean that the mesh
    // is unchanged. The UNDO below does find a step.
    EXPECT_EQ(result.int_value, 0);
    EXPECT_EQ(polygons_of(mesh()), (Polys{{0, 1, 2}}));
    ASSERT_EQ(run("UNDO", {}), STATUS_OK);
    EXPECT_TRUE(same_mesh(mesh(), before));

    mesh() = merge_fixture();
    // The sliver and the square are the selected faces, hence two in the report.
    ASSERT_EQ(run("SEL_POLYGON", {S("CLEAR"), S("FACE")}), STATUS_OK);
    ASSERT_EQ(run("MERGEPOINTS", {F(0.2)}), STATUS_OK);
    // Nothing has cleared the reports since the test began, so the first merge and its undo are
    // still listed. The last merge takes three points: A' and C', which lie on their originals,
    // and E', which is 0.1 from E.
    EXPECT_EQ(engine.reports(),
              (std::vector<std::string>{
                  "MERGEPOINTS merged 0 points; 2 polygons fell below three points and were "
                  "removed",
                  "UNDO undid MERGEPOINTS",
                  "SEL_POLYGON CLEAR FACE deselected 2 polygons",
                  "MERGEPOINTS merged 3 points; 2 polygons fell below three points and were "
                  "removed",
              }));
    // For the singular wording: points 0 and 1 coincide, so the first triangle falls to two points
    // and goes, while the second keeps three.
    mesh() = make_mesh({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    engine.clear_reports();
    ASSERT_EQ(run("MERGEPOINTS", {F(0)}), STATUS_OK);
    EXPECT_EQ(engine.reports().back(),
              "MERGEPOINTS merged 1 point; 1 polygon fell below three points and was removed");
}

TEST_F(EngineTest, LoadAndSaveGoThroughTheHandlers)
{
    mesh() = grid(1, 1);
    // No handlers are set yet, and without them both commands fail.
    EXPECT_EQ(run("LOAD", {S("a.obj")}), STATUS_FAILED);
    EXPECT_EQ(run("SAVE", {S("a.obj")}), STATUS_FAILED);

    std::string saved_path;
    std::size_t saved_polys = 0;
    engine.set_file_handlers(
        [](const std::string& path, Scene* s, std::string* error) {
            // The path picks the outcome: an error the handler reports, an exception, a bad mesh
            // passed off as good, or a proper load.
            if (path == "bad.obj") {
                *error = "bad.obj:3: not a face";
                return false;
            }
            if (path == "throw.obj")
                throw std::runtime_error("disk on fire");
            if (path == "broken.obj") { // a reader bug: an index out of range
                // The handler returns true here, so LOAD fails only because the engine checks the
                // mesh it was given before taking it over.
                s->layers[0] = make_mesh({{0, 0, 0}}, {{0, 5}});
                return true;
            }
            s->layers[0] = grid(2, 2);
            return true;
        },
        [&](const std::string& path, const Scene& s, std::string*) {
            saved_path = path;
            saved_polys = s.current().polygon_count();
            return true;
        });
    const Mesh before = mesh();
    EXPECT_EQ(run("LOAD", {S("bad.obj")}), STATUS_FAILED);
    EXPECT_EQ(engine.last_error(), "LOAD: bad.obj:3: not a face");
    EXPECT_EQ(run("LOAD", {S("broken.obj")}), STATUS_FAILED);
    EXPECT_EQ(engine.last_error(), "LOAD: broken.obj: point index 5 out of range");
    // A handler that throws is a failure, not an exception through the module.
    EXPECT_EQ(run("LOAD", {S("throw.obj")}), STATUS_FAILED);
    EXPECT_EQ(engine.last_error(), "LOAD failed: disk on fire");
    // The handler had already filled layer 0 for broken.obj when the load was refused, so what it
    // writes must not reach the live scene until the load is accepted.
    EXPECT_TRUE(same_mesh(mesh(), before));

    EXPECT_EQ(run("LOAD", {S("good.obj")}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 4u);
    EXPECT_EQ(engine.reports().back(), "LOAD read good.obj: 9 points, 4 polygons");
    EXPECT_EQ(run("SAVE", {S("out.obj")}), STATUS_OK);
    EXPECT_EQ(saved_path, "out.obj");
    EXPECT_EQ(saved_polys, 4u);
    // SAVE is no undo step. If it were, it would have displaced LOAD in a history of one level,
    // and this would not bring the old mesh back.
    EXPECT_EQ(run("UNDO", {}), STATUS_OK);
    EXPECT_TRUE(same_mesh(mesh(), before));
}

// The argument counts layers from 1 and scene.foreground counts from 0, so "3" gives three layers
// and a foreground of 2. Layers that do not exist yet are made empty, and the content of the
// others is left alone.
TEST_F(EngineTest, SetLayerMakesAndSwitchesLayers)
{
    mesh() = grid(1, 1);
    EXPECT_EQ(run("SETLAYER", {S("3")}), STATUS_OK);
    EXPECT_EQ(scene.layers.size(), 3u);
    EXPECT_EQ(scene.foreground, 2);
    EXPECT_TRUE(mesh().empty());
    EXPECT_EQ(run("DELETE", {}), STATUS_OK); // acts on the empty foreground
    EXPECT_EQ(run("SETLAYER", {I(1)}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 1u);
    // Blanks around the number are skipped, though two numbers such as "1 2" are refused. 32 is
    // the highest layer there is.
    EXPECT_EQ(run("SETLAYER", {S(" 32 ")}), STATUS_OK);
    EXPECT_EQ(scene.layers.size(), 32u);
    EXPECT_EQ(engine.reports().back(), "SETLAYER made layer 32 the foreground");
}

TEST_F(EngineTest, CommandsWaitWhileASessionIsOpen)
{
    mesh() = grid(1, 1);
    // While the session is open, commands are turned away with a status of their own, whether they
    // come by code or as a line of text, and the mesh stays as it is. done closes the session, and
    // the same DELETE then goes through.
    MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(run("DELETE", {}), STATUS_SESSION_OPEN);
    std::string error;
    EXPECT_EQ(engine.run_command_line("DELETE", &error), STATUS_SESSION_OPEN);
    EXPECT_EQ(mesh().polygon_count(), 1u);
    e->done(e->state, 0, 0);
    EXPECT_EQ(run("DELETE", {}), STATUS_OK);
    EXPECT_EQ(mesh().polygon_count(), 0u);
}

// Quad 0 is selected, so hiding the unselected hides 1 and 2. Inverting hides 0 and shows those
// two, and SEL_UNHIDE shows the one still hidden. Its report counts points as well as polygons,
// while the other two name only the kind of the current mode.
TEST_F(EngineTest, HideCommandsFollowTheMode)
{
    mesh() = grid(3, 1);
    select_polygons(mesh(), {0});
    EXPECT_EQ(run("SEL_HIDE", {S("UNSELECTED")}), STATUS_OK);
    EXPECT_EQ(hidden_polygons(mesh()), (Indices{1, 2}));
    EXPECT_EQ(run("INVERT_HIDE", {}), STATUS_OK);
    EXPECT_EQ(hidden_polygons(mesh()), (Indices{0}));
    EXPECT_EQ(run("SEL_UNHIDE", {}), STATUS_OK);
    EXPECT_EQ(hidden_polygons(mesh()), (Indices{}));
    EXPECT_EQ(engine.reports(),
              (std::vector<std::string>{"SEL_HIDE hid 2 polygons",
                                        "INVERT_HIDE hid 1 polygon and showed 2",
                                        "SEL_UNHIDE showed 0 points and 1 polygon"}));
}

} // namespace
