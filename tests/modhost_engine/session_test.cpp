// Mesh-edit sessions: counts, scans, per-element selection, keeping and
// discarding, one session at a time, and the slots that are not supported.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Drives the engine's mesh-edit interface the way a plug-in would: begin_edit hands out a record
// of function pointers, each call passes the record's state back, and done closes the session. The
// fixture prepares a scene with selected and hidden elements on two layers, so that counts and
// scans give different answers for each filter. Selection calls change the mesh while the session
// is open, and the outcome given to done decides whether those changes stay. Callbacks and their
// user data travel as ModValue integers, hence the casts. The engine is built from the scene, so
// the scene must be declared first.
struct SessionTest : ::testing::Test {
    Scene scene;
    Engine engine{scene};
    Mesh& mesh() { return scene.current(); }

    // Tests with several outcomes call this again to reset the foreground mesh. Each call also
    // appends another triangle layer, so after a second call only foreground results can be
    // compared with fixed numbers.
    void SetUp() override
    {
        // Layer 1: 4 quads, 0 and 1 selected, 3 hidden; point 0 selected, 8 hidden.
        mesh() = grid(2, 2);
        select_polygons(mesh(), {0, 1});
        mesh().poly_flags[3] |= FLAG_HIDDEN;
        select_points(mesh(), {0});
        mesh().point_flags[8] |= FLAG_HIDDEN;
        // Layer 2: one triangle, selected.
        scene.layers.push_back(make_mesh(std::vector<Vec3>(3), {{0, 1, 2}}));
        select_polygons(scene.layers[1], {0});
    }
};

TEST_F(SessionTest, CountsByWhichAndScope)
{
    MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(e, nullptr);
    // All-layer rows add the triangle's 3 points and 1 polygon to the grid's 9 and 4, giving 12
    // and 5. Selected polygons there are 2 + 1 = 3, while points stay at 1 because none is
    // selected on the second layer. An unknown filter or scope yields the error value, not zero.
    const struct {
        ModValue which, scope, points, polygons;
    } cases[] = {
        {EDIT_SELECTED, EDIT_FOREGROUND, 1, 2}, // the clean-up's (3, 1)
        {EDIT_ALL, EDIT_FOREGROUND, 9, 4},
        {0, 0, 9, 4},
        {EDIT_HIDDEN, EDIT_FOREGROUND, 1, 1},
        {EDIT_VISIBLE, EDIT_FOREGROUND, 8, 3},
        {EDIT_SELECTED, EDIT_ALL_LAYERS, 1, 3},
        {EDIT_ALL, EDIT_ALL_LAYERS, 12, 5},
        {5, EDIT_FOREGROUND, EDIT_NOT_SUPPORTED, EDIT_NOT_SUPPORTED},
        {-1, EDIT_FOREGROUND, EDIT_NOT_SUPPORTED, EDIT_NOT_SUPPORTED},
        {EDIT_ALL, 3, EDIT_NOT_SUPPORTED, EDIT_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e->point_count(e->state, c.which, c.scope), c.points)
            << c.which << "," << c.scope;
        EXPECT_EQ(e->polygon_count(e->state, c.which, c.scope), c.polygons)
            << c.which << "," << c.scope;
    }
    EXPECT_EQ(e->done(e->state, 0, 0), 0);
}

struct Visit {
    std::vector<std::pair<ModValue, ModValue>> seen; // index, flags
    // No element has index -1, so by default the scan runs to its end.
    ModValue stop_at = -1;
};

ModValue record(ModValue user, ModValue index, ModValue flags)
{
    auto* v = reinterpret_cast<Visit*>(user);
    v->seen.emplace_back(index, flags);
    // A nonzero result stops the scan and becomes the scan's own return value, which the test
    // recognises by the 42.
    return index == v->stop_at ? 42 : 0;
}

TEST_F(SessionTest, ScansCallBackPerElement)
{
    MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_USER | OPSEL_MODIFY);
    ASSERT_NE(e, nullptr);
    const ModValue fn = reinterpret_cast<ModValue>(&record);

    Visit polys;
    EXPECT_EQ(e->polygon_scan(e->state, fn, reinterpret_cast<ModValue>(&polys), EDIT_ALL), 0);
    // Hidden polygon 3 is reported too, with its flag, and the triangle on the other layer is not
    // visited.
    EXPECT_EQ(polys.seen, (std::vector<std::pair<ModValue, ModValue>>{
                              {0, FLAG_SELECTED}, {1, FLAG_SELECTED}, {2, 0}, {3, FLAG_HIDDEN}}));

    Visit visible;
    EXPECT_EQ(e->point_scan(e->state, fn, reinterpret_cast<ModValue>(&visible), EDIT_VISIBLE), 0);
    EXPECT_EQ(visible.seen.size(), 8u);

    Visit stopped;
    // Indices 0, 1 and 2 are visited, the stopping one included, hence three entries.
    stopped.stop_at = 2;
    EXPECT_EQ(e->point_scan(e->state, fn, reinterpret_cast<ModValue>(&stopped), 0), 42);
    EXPECT_EQ(stopped.seen.size(), 3u);

    EXPECT_EQ(e->point_scan(e->state, 0, 0, 0), EDIT_NOT_SUPPORTED);
    // The filter must be refused before any callback runs, since record would write through the
    // null user pointer.
    EXPECT_EQ(e->point_scan(e->state, fn, 0, 9), EDIT_NOT_SUPPORTED);
    e->done(e->state, 0, 0);
}

// A scan that selects through its own session, as a selection-by-scan plug-in
// does: user data carries the session record.
ModValue select_even(ModValue user, ModValue index, ModValue)
{
    auto* e = reinterpret_cast<MeshEditIface*>(user);
    // Passing the result on lets the scan continue while selecting succeeds with 0; a refused
    // selection would end it.
    return e->polygon_select(e->state, index, index % 2 == 0);
}

TEST_F(SessionTest, ScanCallbackSelectsThroughTheSession)
{
    // The visible polygons are 0, 1 and 2, so the callback turns 1 off and 2 on, changing {0, 1}
    // to {0, 2}. Outcome 7 must bring {0, 1} back.
    for (int outcome : {0, 7}) {
        SetUp();
        MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_USER | OPSEL_MODIFY);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->polygon_scan(e->state, reinterpret_cast<ModValue>(&select_even),
                                  reinterpret_cast<ModValue>(e), EDIT_VISIBLE),
                  0);
        e->done(e->state, outcome, 0);
        EXPECT_EQ(selected_polygons(mesh()), (outcome == 0 ? Indices{0, 2} : Indices{0, 1}))
            << outcome;
    }
}

int closing_calls = 0;
ModValue close_session(ModValue user, ModValue, ModValue)
{
    auto* e = reinterpret_cast<MeshEditIface*>(user);
    ++closing_calls;
    e->done(e->state, 0, 0);
    // Returning 0 asks for the scan to go on, so the single call seen by the test can only come
    // from the scan noticing the closed session. The scan must not touch session data after the
    // callback without checking this.
    return 0;
}

TEST_F(SessionTest, ScanStopsWhenItsCallbackClosesTheSession)
{
    MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->point_scan(e->state, reinterpret_cast<ModValue>(&close_session),
                            reinterpret_cast<ModValue>(e), EDIT_ALL),
              0);
    EXPECT_EQ(closing_calls, 1);
    EXPECT_FALSE(engine.session_open());
}

TEST_F(SessionTest, DoneKeepsOrDiscardsSelectionChanges)
{
    // Zero keeps the changes; any other outcome, negative ones included, is expected to discard
    // them.
    for (int outcome : {0, 1, -3}) {
        SetUp();
        MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_USER | OPSEL_MODIFY);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->polygon_select(e->state, 0, 0), 0);
        // Polygon 2 is switched on, off and on again, so discarding must restore the state from
        // before the session, not just undo the latest call.
        EXPECT_EQ(e->polygon_select(e->state, 2, 1), 0);
        EXPECT_EQ(e->polygon_select(e->state, 2, 0), 0);
        EXPECT_EQ(e->polygon_select(e->state, 2, 1), 0);
        EXPECT_EQ(e->point_select(e->state, 5, 1), 0);
        EXPECT_EQ(e->polygon_select(e->state, 3, 1), EDIT_NOT_SUPPORTED); // hidden
        EXPECT_EQ(e->polygon_select(e->state, 4, 1), EDIT_NOT_SUPPORTED); // no such polygon
        EXPECT_EQ(e->point_select(e->state, -1, 1), EDIT_NOT_SUPPORTED);
        // The edits show in the mesh before done is called, and the refused calls above have left
        // no trace.
        EXPECT_EQ(selected_polygons(mesh()), (Indices{1, 2}));
        EXPECT_EQ(e->done(e->state, outcome, 0), 0);
        if (outcome == 0) {
            EXPECT_EQ(selected_polygons(mesh()), (Indices{1, 2}));
            EXPECT_EQ(selected_points(mesh()), (Indices{0, 5}));
        } else {
            EXPECT_EQ(selected_polygons(mesh()), (Indices{0, 1})) << outcome;
            EXPECT_EQ(selected_points(mesh()), (Indices{0})) << outcome;
        }
        EXPECT_FALSE(engine.session_open());
    }
}

TEST_F(SessionTest, OneSessionAtATimeAndClosedSessionsAnswerNothing)
{
    MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(engine.session_open());
    EXPECT_EQ(engine.begin_edit(0, 0, OPSEL_DIRECT), nullptr);
    EXPECT_EQ(e->done(e->state, 0, 0), 0);
    // The record is still used after its session has closed, so it must stay readable and its
    // functions must answer with the error value.
    EXPECT_EQ(e->done(e->state, 0, 0), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->polygon_count(e->state, EDIT_ALL, EDIT_FOREGROUND), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->polygon_select(e->state, 0, 1), EDIT_NOT_SUPPORTED);
    // Closing the first session, not the refused second begin_edit, is what frees the engine for a
    // new one.
    EXPECT_NE(engine.begin_edit(0, 0, OPSEL_DIRECT), nullptr);
}

TEST_F(SessionTest, EveryFunctionSlotIsFilledAndTheRestAreNotSupported)
{
    MeshEditIface* e = engine.begin_edit(0, 0, OPSEL_DIRECT);
    ASSERT_NE(e, nullptr);
    // Words 2 to 31 and 34 are functions; 0 is the state, 1, 32 and 33 the host's.
    void* const* words = reinterpret_cast<void* const*>(e);
    EXPECT_NE(words[0], nullptr);
    // The number in an op_ name is four times its word index: op_28 is word 7 and op_136 is word
    // 34, the last one checked. Moving or inserting a field would shift the slots that callers
    // rely on.
    for (int w = 2; w < 35; ++w)
        if (w != 32 && w != 33) {
            EXPECT_NE(words[w], nullptr) << "word " << w;
        }

    // The copy is taken before the unsupported calls, to show that they answer with the error
    // value and also leave the mesh as it was.
    const Mesh before = mesh();
    void* s = e->state;
    EXPECT_EQ(e->op_28(s, 1), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_32(s, 1), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_36(s, 1, 2), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_40(s, 1), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_44(s, 1, 2, 3), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_48(s, 1, 2, 3, 4), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_52(s, 1, 2, 3, 4), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_56(s, 1, 2, 3), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_60(s, 1, 2, 3, 4, 5, 6, 7, 8), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_64(s, 1), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_68(s, 1), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_72(s, 1, 2), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_76(s, 1, 2), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_80(s, 1, 2, 3), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_84(s, 1, 2, 3), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_88(s, 1, 2, 3), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_92(s, 1, 2, 3, 4, 5), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_96(s, 1, 2, 3, 4, 5), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_100(s, 1, 2, 3, 4), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_104(s, 1), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_108(s, 1, 2, 3), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_112(s, 1, 2), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_116(s, 1, 2), EDIT_NOT_SUPPORTED);
    EXPECT_EQ(e->op_136(s, 1, 2, 3, 4, 5, 6), EDIT_NOT_SUPPORTED);
    EXPECT_TRUE(same_mesh(mesh(), before));
    e->done(s, 0, 0);
}

} // namespace
