// Every command wrapper against the host double, from one table: the command it
// runs, the exact elements the host receives, and the wrapper's contract checks.
// Each row is a parameterised case of its own, so every case starts with the
// wrapper's command-code cache still empty.
#include "library_test.h"

namespace library_test {
namespace {

const double LO[3] = {-1.0, -2.0, -3.0};
const double HI[3] = {1.0, 2.5, 3.0};
const double CENTER[3] = {0.5, 0.0, -0.5};

struct Wrapper {
    const char* name;    // the wrapper, as the case is named
    const char* module;  // its source module, as its reports name it
    const char* command; // the host command it runs
    bool checks_opsel;   // reports unless opsel is exactly OPSEL_USER or OPSEL_DIRECT
    int (*call)();
    const char* arguments; // what the host receives, as the double decodes it
};

void PrintTo(const Wrapper& w, std::ostream* out) { *out << w.name; }

constexpr bool OPSEL = true;
constexpr bool ANY = false;

// clang-format off
const Wrapper WRAPPERS[] = {
    // mod_general
    {"cmd_new", "mod_general", "NEW", ANY, [] { return cmd_new(7); }, "[I7]"},
    {"cmd_undo", "mod_general", "UNDO", ANY, [] { return cmd_undo(); }, "[]"},
    {"cmd_redo", "mod_general", "REDO", ANY, [] { return cmd_redo(); }, "[]"},
    {"cmd_delete", "mod_general", "DELETE", ANY, [] { return cmd_delete(); }, "[]"},
    {"cmd_cut", "mod_general", "CUT", ANY, [] { return cmd_cut(); }, "[]"},
    {"cmd_copy", "mod_general", "COPY", ANY, [] { return cmd_copy(); }, "[]"},
    {"cmd_paste", "mod_general", "PASTE", ANY, [] { return cmd_paste(); }, "[]"},
    {"cmd_load", "mod_general", "LOAD", ANY, [] { return cmd_load("in.obj"); }, "[S\"in.obj\"]"},
    {"cmd_save", "mod_general", "SAVE", ANY, [] { return cmd_save("out.obj"); }, "[S\"out.obj\"]"},
    {"cmd_set_layer", "mod_general", "SETLAYER", ANY, [] { return cmd_set_layer("1 3"); }, "[S\"1 3\"]"},
    {"cmd_set_blayer", "mod_general", "SETBLAYER", ANY, [] { return cmd_set_blayer("2"); }, "[S\"2\"]"},
    {"cmd_cmdseq", "mod_general", "CMDSEQ", ANY, [] { return cmd_cmdseq("Seq", "arg"); }, "[S\"Seq\", S\"arg\"]"},
    {"cmd_plugin", "mod_general", "PLUGIN", ANY, [] { return cmd_plugin("Plug", "a", "b", "c"); },
     "[S\"Plug\", S\"a\", S\"b\", S\"c\"]"},
    // mod_polygon
    {"cmd_flip", "mod_polygon", "FLIP", ANY, [] { return cmd_flip(); }, "[]"},
    {"cmd_triple", "mod_polygon", "TRIPLE", ANY, [] { return cmd_triple(); }, "[]"},
    {"cmd_freeze_curves", "mod_polygon", "FREEZECURVES", ANY, [] { return cmd_freeze_curves(); }, "[]"},
    {"cmd_align_pols", "mod_polygon", "ALIGNPOLS", ANY, [] { return cmd_align_pols(); }, "[]"},
    {"cmd_remove_pols", "mod_polygon", "REMOVEPOLS", ANY, [] { return cmd_remove_pols(); }, "[]"},
    {"cmd_unify_pols", "mod_polygon", "UNIFYPOLS", ANY, [] { return cmd_unify_pols(); }, "[]"},
    {"cmd_change_part", "mod_polygon", "CHANGEPART", ANY, [] { return cmd_change_part("Part"); }, "[S\"Part\"]"},
    {"cmd_subdivide", "mod_polygon", "SUBDIVIDE", ANY, [] { return cmd_subdivide("SMOOTH", 30.0); },
     "[S\"SMOOTH\", F30]"},
    {"cmd_frac_subdivide", "mod_polygon", "FRACSUBDIVIDE", ANY,
     [] { return cmd_frac_subdivide("FACETED", 0.25, 45.0); }, "[S\"FACETED\", F0.25, F45]"},
    {"cmd_morph_pols", "mod_polygon", "MORPHPOLS", OPSEL, [] { return cmd_morph_pols(4); }, "[I4]"},
    {"cmd_merge_pols", "mod_polygon", "MERGEPOLS", OPSEL, [] { return cmd_merge_pols(); }, "[]"},
    {"cmd_split_pols", "mod_polygon", "SPLITPOLS", OPSEL, [] { return cmd_split_pols(); }, "[]"},
    {"cmd_skin_pols", "mod_polygon", "SKINPOLS", OPSEL, [] { return cmd_skin_pols(); }, "[]"},
    {"cmd_smooth_curves", "mod_polygon", "SMOOTHCURVES", OPSEL, [] { return cmd_smooth_curves(); }, "[]"},
    {"cmd_toggle_cc_start", "mod_polygon", "TOGGLECCSTART", ANY, [] { return cmd_toggle_cc_start(); }, "[]"},
    {"cmd_toggle_cc_end", "mod_polygon", "TOGGLECCEND", ANY, [] { return cmd_toggle_cc_end(); }, "[]"},
    {"cmd_toggle_patches", "mod_polygon", "TOGGLEPATCHES", ANY, [] { return cmd_toggle_patches(); }, "[]"},
    {"cmd_make_4patch", "mod_polygon", "MAKE4PATCH", ANY, [] { return cmd_make_4patch(0.5, 1.5); },
     "[F0.5, F1.5]"},
    // mod_select
    {"cmd_sel_point_volume", "mod_select", "SEL_POINT", ANY, [] { return cmd_sel_point_volume("SET", LO, HI); },
     "[S\"SET\", S\"VOLUME\", V<-1 -2 -3>, V<1 2.5 3>]"},
    {"cmd_sel_point_connect", "mod_select", "SEL_POINT", ANY, [] { return cmd_sel_point_connect("CLEAR"); },
     "[S\"CLEAR\", S\"CONNECT\"]"},
    {"cmd_sel_point_count", "mod_select", "SEL_POINT", ANY, [] { return cmd_sel_point_count("SET", "NVEQ", 2); },
     "[S\"SET\", S\"NVEQ\", I2]"},
    {"cmd_sel_polygon_volume", "mod_select", "SEL_POLYGON", ANY,
     [] { return cmd_sel_polygon_volume("SET", "VOLINCL", LO, HI); },
     "[S\"SET\", S\"VOLINCL\", V<-1 -2 -3>, V<1 2.5 3>]"},
    {"cmd_sel_polygon_connect", "mod_select", "SEL_POLYGON", ANY, [] { return cmd_sel_polygon_connect("SET"); },
     "[S\"SET\", S\"CONNECT\"]"},
    {"cmd_sel_polygon_count", "mod_select", "SEL_POLYGON", ANY,
     [] { return cmd_sel_polygon_count("SET", "NVLT", 3); }, "[S\"SET\", S\"NVLT\", I3]"},
    {"cmd_sel_polygon_surface", "mod_select", "SEL_POLYGON", ANY,
     [] { return cmd_sel_polygon_surface("SET", "Skin"); }, "[S\"SET\", S\"SURFACE\", S\"Skin\"]"},
    {"cmd_sel_polygon_face", "mod_select", "SEL_POLYGON", ANY, [] { return cmd_sel_polygon_face("SET"); },
     "[S\"SET\", S\"FACE\"]"},
    {"cmd_sel_polygon_curve", "mod_select", "SEL_POLYGON", ANY, [] { return cmd_sel_polygon_curve("CLEAR"); },
     "[S\"CLEAR\", S\"CURVE\"]"},
    {"cmd_sel_polygon_nonplanar", "mod_select", "SEL_POLYGON", ANY,
     [] { return cmd_sel_polygon_nonplanar("SET", 0.5); }, "[S\"SET\", S\"NONPLANAR\", F0.5]"},
    {"cmd_sel_invert", "mod_select", "SEL_INVERT", ANY, [] { return cmd_sel_invert(); }, "[]"},
    {"cmd_sel_hide", "mod_select", "SEL_HIDE", ANY, [] { return cmd_sel_hide("UNSELECTED"); },
     "[S\"UNSELECTED\"]"},
    {"cmd_sel_unhide", "mod_select", "SEL_UNHIDE", ANY, [] { return cmd_sel_unhide(); }, "[]"},
    {"cmd_invert_hide", "mod_select", "INVERT_HIDE", ANY, [] { return cmd_invert_hide(); }, "[]"},
    // mod_point
    {"cmd_fixed_flex", "mod_point", "FIXEDFLEX", ANY, [] { return cmd_fixed_flex("X", 0.0, 1.5, "EASE_IN"); },
     "[S\"X\", F0, F1.5, S\"EASE_IN\"]"},
    {"cmd_auto_flex", "mod_point", "AUTOFLEX", ANY, [] { return cmd_auto_flex("Y", "+", "EASE_OUT"); },
     "[S\"Y\", S\"+\", S\"EASE_OUT\"]"},
    {"cmd_deform_region", "mod_point", "DEFORMREGION", ANY, [] { return cmd_deform_region(HI, CENTER, "Z"); },
     "[V<1 2.5 3>, V<0.5 0 -0.5>, S\"Z\"]"},
    {"cmd_move", "mod_point", "MOVE", ANY, [] { return cmd_move(LO); }, "[V<-1 -2 -3>]"},
    {"cmd_shear", "mod_point", "SHEAR", ANY, [] { return cmd_shear(HI); }, "[V<1 2.5 3>]"},
    {"cmd_magnet", "mod_point", "MAGNET", ANY, [] { return cmd_magnet(CENTER); }, "[V<0.5 0 -0.5>]"},
    {"cmd_rotate", "mod_point", "ROTATE", ANY, [] { return cmd_rotate(90.0, "Z", CENTER); },
     "[F90, S\"Z\", V<0.5 0 -0.5>]"},
    {"cmd_twist", "mod_point", "TWIST", ANY, [] { return cmd_twist(-45.0, "Y", LO); },
     "[F-45, S\"Y\", V<-1 -2 -3>]"},
    {"cmd_vortex", "mod_point", "VORTEX", ANY, [] { return cmd_vortex(720.0, "X", HI); },
     "[F720, S\"X\", V<1 2.5 3>]"},
    {"cmd_scale", "mod_point", "SCALE", ANY, [] { return cmd_scale(HI, CENTER); }, "[V<1 2.5 3>, V<0.5 0 -0.5>]"},
    {"cmd_taper", "mod_point", "TAPER", ANY, [] { return cmd_taper(LO, HI); }, "[V<-1 -2 -3>, V<1 2.5 3>]"},
    {"cmd_pole", "mod_point", "POLE", ANY, [] { return cmd_pole(CENTER, LO); }, "[V<0.5 0 -0.5>, V<-1 -2 -3>]"},
    {"cmd_bend", "mod_point", "BEND", ANY, [] { return cmd_bend(30.0, 45.0, CENTER); },
     "[F30, F45, V<0.5 0 -0.5>]"},
    {"cmd_jitter", "mod_point", "JITTER", ANY, [] { return cmd_jitter(HI, "GAUSSIAN", LO); },
     "[V<1 2.5 3>, S\"GAUSSIAN\", V<-1 -2 -3>]"},
    {"cmd_smooth", "mod_point", "SMOOTH", ANY, [] { return cmd_smooth(5, 0.5); }, "[I5, F0.5]"},
    {"cmd_quantize", "mod_point", "QUANTIZE", ANY, [] { return cmd_quantize(HI); }, "[V<1 2.5 3>]"},
    {"cmd_merge_points", "mod_point", "MERGEPOINTS", ANY, [] { return cmd_merge_points(0.0); }, "[F0]"},
    {"cmd_weld_points", "mod_point", "WELDPOINTS", OPSEL, [] { return cmd_weld_points(); }, "[]"},
    {"cmd_weld_average", "mod_point", "WELDAVERAGE", OPSEL, [] { return cmd_weld_average(); }, "[]"},
};
// clang-format on

const char EXPR_NO_EDIT[] = "md->edit == NULL";
const char EXPR_OPSEL[] = "md->opsel == OPSEL_USER || md->opsel == OPSEL_DIRECT";

std::string report(const Wrapper& w, const char* expr)
{
    return std::string(w.module) + ": " + expr;
}

DynValue integer_result(int value)
{
    DynValue v{};
    v.type = DVT_INTEGER;
    v.int_value = value;
    return v;
}

class CommandWrapper : public Library, public ::testing::WithParamInterface<Wrapper> {};

// Runs once with success and once with failure: the name is looked up on the
// first call only, each call sends the opsel of its moment, and the return, the
// status and the result follow what the host answered.
TEST_P(CommandWrapper, RunsItsCommandAndLooksTheNameUpOnce)
{
    const Wrapper& w = GetParam();
    ModState* md = start(OPSEL_DIRECT);
    host.command_result(integer_result(77));

    EXPECT_EQ(w.call(), 1);
    EXPECT_EQ(host.calls(), (Calls{lookup_call(w.command), run_call(w.command, w.arguments, 2)}));
    EXPECT_EQ(md->status, 0);
    EXPECT_EQ(md->result.type, DVT_INTEGER);
    EXPECT_EQ(md->result.int_value, 77);

    host.clear_calls();
    host.command_status(w.command, -3).command_result(integer_result(88));
    md->opsel = OPSEL_USER;
    EXPECT_EQ(w.call(), 0);
    EXPECT_EQ(host.calls(), (Calls{run_call(w.command, w.arguments, 1)}));
    EXPECT_EQ(md->status, -3);
    EXPECT_EQ(md->result.int_value, 88);

    EXPECT_EQ(host.result_addresses(), (std::set<const DynValue*>{&md->result}));
    EXPECT_EQ(reports(), Calls{});
}

// A host that does not know the name gives code 0: the cache stays empty, so
// every call looks the name up again, and the command still runs, with code 0.
TEST_P(CommandWrapper, LooksUpAgainWhileTheHostGivesNoCode)
{
    const Wrapper& w = GetParam();
    start();
    host.unknown_commands().command_status("#0", 9);

    EXPECT_EQ(w.call(), 0);
    EXPECT_EQ(w.call(), 0);
    EXPECT_EQ(host.calls(), (Calls{lookup_call(w.command), run_call("#0", w.arguments, 1),
                                   lookup_call(w.command), run_call("#0", w.arguments, 1)}));
    EXPECT_EQ(mod_state()->status, 9);
}

// With a session open every wrapper reports it under its own module, and the
// opsel check (where there is one) comes after it; the command runs anyway, and
// the host names the fault.
TEST_P(CommandWrapper, ReportsAnOpenSessionAndStillRuns)
{
    const Wrapper& w = GetParam();
    start(OPSEL_DIRECT);
    open_session();
    mod_state()->opsel = 0;

    EXPECT_EQ(w.call(), 1);
    Calls expected{report(w, EXPR_NO_EDIT)};
    if (w.checks_opsel)
        expected.push_back(report(w, EXPR_OPSEL));
    EXPECT_EQ(reports(), expected);
    EXPECT_EQ(host.calls(), (Calls{lookup_call(w.command), run_call(w.command, w.arguments, 0)}));
    EXPECT_EQ(mod_state()->edit, host.last_session());
    expected_fault =
        "find_command \"" + std::string(w.command) + "\" sent while a mesh-edit session is open";
}

// Only the seven marked wrappers compare opsel, and they compare exactly: 0 (as
// mod_begin leaves it) and OPSEL_USER with OPSEL_MODIFY both fail. The command
// still runs with the mode as found.
TEST_P(CommandWrapper, ChecksTheModeOnlyWhereItMust)
{
    const Wrapper& w = GetParam();
    start();
    for (int opsel : {0, OPSEL_USER | OPSEL_MODIFY}) {
        SCOPED_TRACE("opsel " + std::to_string(opsel));
        clear_reports();
        host.clear_calls();
        mod_state()->opsel = opsel;
        EXPECT_EQ(w.call(), 1);
        EXPECT_EQ(reports(), w.checks_opsel ? Calls{report(w, EXPR_OPSEL)} : Calls{});
        EXPECT_EQ(host.calls().back(), run_call(w.command, w.arguments, opsel));
    }
}

INSTANTIATE_TEST_SUITE_P(Library, CommandWrapper, ::testing::ValuesIn(WRAPPERS),
                         [](const ::testing::TestParamInfo<Wrapper>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace library_test
