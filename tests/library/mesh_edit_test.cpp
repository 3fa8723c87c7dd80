// Mesh-edit sessions through the command interface (mod_edit_begin,
// mod_edit_done, mod_end_mesh_edit) and the 28 operation wrappers of mod_me.
#include "library_test.h"

namespace library_test {
namespace {

const char EXPR_A[] = "mod_me: md->edit != NULL";
const char EXPR_B[] = "mod_me: ( md->edit != NULL ) && !( md->opsel & OPSEL_MODIFY )";

// What every slot answers in these tests: negative, to show it is handed back
// unchanged.
constexpr ModValue ANSWER = -12345;

struct Operation {
    const char* name;
    char precondition; // 'A': any session; 'B': one not opened for selection changes
    ModValue (*call)();
    const char* slot_call; // what the slot receives after `state`, in order
};

void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// clang-format off
const Operation OPERATIONS[] = {
    {"me_point_count", 'A', [] { return me_point_count(11, 22); }, "point_count(11, 22)"},
    {"me_polygon_count", 'A', [] { return me_polygon_count(3, 1); }, "polygon_count(3, 1)"},
    {"me_point_scan", 'A', [] { return me_point_scan(11, 22, 33); }, "point_scan(11, 22, 33)"},
    {"me_polygon_scan", 'A', [] { return me_polygon_scan(11, 22, 33); }, "polygon_scan(11, 22, 33)"},
    {"me_op_28", 'A', [] { return me_op_28(11); }, "op_28(11)"},
    {"me_op_32", 'A', [] { return me_op_32(11); }, "op_32(11)"},
    {"me_op_36", 'A', [] { return me_op_36(11, 22); }, "op_36(11, 22)"},
    {"me_op_40", 'B', [] { return me_op_40(11); }, "op_40(11)"},
    {"me_op_44", 'B', [] { return me_op_44(11, 22, 33); }, "op_44(11, 22, 33)"},
    {"me_op_48", 'B', [] { return me_op_48(11, 22, 33, 44); }, "op_48(11, 22, 33, 44)"},
    {"me_op_52", 'B', [] { return me_op_52(11, 22, 33, 44); }, "op_52(11, 22, 33, 44)"},
    {"me_op_56", 'B', [] { return me_op_56(11, 22, 33); }, "op_56(11, 22, 33)"},
    {"me_op_60", 'B', [] { return me_op_60(11, 22, 33, 44, 55, 66, 77, 88); },
     "op_60(11, 22, 33, 44, 55, 66, 77, 88)"},
    {"me_op_64", 'B', [] { return me_op_64(11); }, "op_64(11)"},
    {"me_op_68", 'B', [] { return me_op_68(11); }, "op_68(11)"},
    {"me_op_72", 'B', [] { return me_op_72(11, 22); }, "op_72(11, 22)"},
    {"me_op_76", 'B', [] { return me_op_76(11, 22); }, "op_76(11, 22)"},
    {"me_op_80", 'B', [] { return me_op_80(11, 22, 33); }, "op_80(11, 22, 33)"},
    {"me_op_84", 'B', [] { return me_op_84(11, 22, 33); }, "op_84(11, 22, 33)"},
    {"me_op_88", 'B', [] { return me_op_88(11, 22, 33); }, "op_88(11, 22, 33)"},
    {"me_op_92", 'B', [] { return me_op_92(11, 22, 33, 44, 55); }, "op_92(11, 22, 33, 44, 55)"},
    {"me_op_96", 'B', [] { return me_op_96(11, 22, 33, 44, 55); }, "op_96(11, 22, 33, 44, 55)"},
    {"me_op_100", 'B', [] { return me_op_100(11, 22, 33, 44); }, "op_100(11, 22, 33, 44)"},
    {"me_op_104", 'B', [] { return me_op_104(11); }, "op_104(11)"},
    {"me_op_108", 'A', [] { return me_op_108(11, 22, 33); }, "op_108(11, 22, 33)"},
    {"me_op_112", 'A', [] { return me_op_112(11, -22); }, "op_112(11, -22)"},
    {"me_op_116", 'A', [] { return me_op_116(-11, 22); }, "op_116(-11, 22)"},
    {"me_op_136", 'B', [] { return me_op_136(11, 22, 33, 44, 55, 66); }, "op_136(11, 22, 33, 44, 55, 66)"},
};
// clang-format on

class MeshEditOperation : public Library, public ::testing::WithParamInterface<Operation> {
  protected:
    // A started library with a session open under `opsel`, md's status set to
    // a value no wrapper may touch, and every slot answering ANSWER.
    ModState* session_under(int opsel)
    {
        ModState* md = start(opsel);
        host.session_result(ANSWER).polygon_counts({ANSWER});
        open_session();
        md->status = 42;
        return md;
    }
};

TEST_P(MeshEditOperation, ForwardsToItsSlotInAPlainSession)
{
    const Operation& op = GetParam();
    ModState* md = session_under(OPSEL_DIRECT);

    EXPECT_EQ(op.call(), ANSWER);
    EXPECT_EQ(host.calls(), Calls{op.slot_call});
    EXPECT_EQ(reports(), Calls{});
    EXPECT_EQ(md->status, 42);
    EXPECT_EQ(md->opsel, OPSEL_DIRECT);
    EXPECT_EQ(md->edit, host.last_session());
}

// In a session opened for selection changes, A runs without a word and B is
// reported; both still reach their slot and hand its answer back.
TEST_P(MeshEditOperation, InASelectionChangeSessionOnlyClassBReports)
{
    const Operation& op = GetParam();
    ModState* md = session_under(OPSEL_USER | OPSEL_MODIFY);

    EXPECT_EQ(op.call(), ANSWER);
    EXPECT_EQ(host.calls(), Calls{op.slot_call});
    EXPECT_EQ(reports(), op.precondition == 'B' ? Calls{EXPR_B} : Calls{});
    EXPECT_EQ(md->status, 42);
}

TEST_P(MeshEditOperation, WithoutASessionReportsAndReturnsZero)
{
    const Operation& op = GetParam();
    start();
    host.session_result(ANSWER);

    EXPECT_EQ(op.call(), 0);
    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(reports(), Calls{op.precondition == 'A' ? EXPR_A : EXPR_B});
}

INSTANTIATE_TEST_SUITE_P(Library, MeshEditOperation, ::testing::ValuesIn(OPERATIONS),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             return std::string(info.param.name);
                         });

// ---- Opening and closing ---------------------------------------------------------

using Session = Library;

TEST_F(Session, OpensWithTheThreeValuesAndClosesWithOutcomeThenValue)
{
    ModState* md = start(OPSEL_USER);

    EXPECT_EQ(mod_edit_begin(0, 0, OPSEL_DIRECT), 1);
    EXPECT_EQ(host.calls(), (Calls{"begin_edit(0, 0, 2)"})); // no data word
    EXPECT_EQ(md->edit, host.last_session());
    EXPECT_EQ(md->opsel, OPSEL_USER);

    host.clear_calls();
    mod_edit_done(7, 0);
    EXPECT_EQ(host.calls(), (Calls{"done(7, 0)"}));
    EXPECT_EQ(md->edit, nullptr);

    // Closing again, with nothing open, calls nothing and reports nothing.
    host.clear_calls();
    mod_edit_done(0, 0);
    mod_end_mesh_edit(0, 0);
    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(md->edit, nullptr);
    EXPECT_EQ(reports(), Calls{});
    EXPECT_EQ(md->opsel, OPSEL_USER);
}

TEST_F(Session, MeshEditEndClosesACommandInterfaceSession)
{
    ModState* md = start();
    EXPECT_EQ(mod_edit_begin(-1, 5, OPSEL_USER | OPSEL_MODIFY), 1);
    EXPECT_EQ(host.calls(), (Calls{"begin_edit(-1, 5, 32769)"}));

    host.clear_calls();
    mod_end_mesh_edit(3, -4);
    EXPECT_EQ(host.calls(), (Calls{"done(3, -4)"}));
    EXPECT_EQ(md->edit, nullptr);
    EXPECT_FALSE(host.session_open());
}

TEST_F(Session, RefusedSessionReturnsZeroAndOverwritesTheRecord)
{
    ModState* md = start();
    MeshEditIface stale{}; // a null done: closing it would crash
    md->edit = &stale;
    host.refuse_sessions();

    EXPECT_EQ(mod_edit_begin(0, 0, OPSEL_DIRECT), 0);
    EXPECT_EQ(host.calls(), (Calls{"begin_edit(0, 0, 2)"}));
    EXPECT_EQ(md->edit, nullptr);
    EXPECT_EQ(reports(), (Calls{"mod_init: md.edit == NULL"}));
}

// A second opening is reported, still made, and leaves the first session open.
TEST_F(Session, OpeningTwiceReportsAndLeavesTheFirstUnclosed)
{
    ModState* md = start();
    open_session();
    EXPECT_EQ(mod_edit_begin(0, 0, OPSEL_USER), 1);
    EXPECT_EQ(reports(), (Calls{"mod_init: md.edit == NULL"}));
    EXPECT_EQ(host.calls(), (Calls{"begin_edit(0, 0, 1)"})); // and no done
    EXPECT_EQ(md->edit, host.last_session());
    expected_fault = "begin_edit: a session opened while another is open";
}

} // namespace
} // namespace library_test
