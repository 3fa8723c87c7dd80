// How the command wrappers pack their arguments: the optional-argument rules of
// each family, texts by the caller's address, vectors copied at the call, and
// which wrappers share a command-code cache (only the alias does).
#include <algorithm>
#include <limits>

#include "library_test.h"

namespace library_test {
namespace {

using Arguments = Library;

// Every ordered comparison with NaN is false, so a rule written as "greater than" or "at least"
// leaves it out, while "not equal to zero" sends it. The tables below use it to tell those rules
// apart.
const double NaN = std::numeric_limits<double>::quiet_NaN();
// The smallest positive double. It shows that the greater-than-zero rule has no tolerance: even
// this value is sent and decodes as F4.94066e-324.
const double TINY = std::numeric_limits<double>::denorm_min();
// R and C sit at namespace scope so that lambdas without captures can name them. Their elements
// are exact in binary and print short, as V<1 2 3> and V<-4 0 4.5>.
const double R[3] = {1.0, 2.0, 3.0};
const double C[3] = {-4.0, 0.0, 4.5};

// One row of a table. The call is a plain function pointer, so a row's lambda can capture nothing:
// its arguments must be literals, constants or objects of static storage.
struct Case {
    const char* label;
    int (*call)();
    const char* command;
    const char* arguments; // as the double decodes them; N is a left-out element
};

// Checks that each case's command reached the host with exactly these elements:
// the count never changes and a left-out argument keeps its place.
void expect_sent(const testkit::HostDouble& host, const std::vector<Case>& cases)
{
    // The expected mode is OPSEL_USER in every row, so a test must have called start() without
    // another mode first. The expectations here do not stop the loop, so one failing row still
    // lets the rest run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dirty_stack();
        EXPECT_EQ(c.call(), 1);
        // Only the last recorded call is compared, because a wrapper's first call also records a
        // name lookup ahead of the run. That way a row checks the same thing whether or not its
        // wrapper has run before.
        EXPECT_EQ(host.calls().back(), run_call(c.command, c.arguments, OPSEL_USER));
    }
}

// An empty text is still an argument: "" arrives as S"", and only a null pointer becomes N. PLUGIN
// has four elements in every row, so a null second text with "b" third gives [S"P", N, S"b", N]
// and nothing moves up. The integer of cmd_new has no left-out form: -1 and 0 both go out.
TEST_F(Arguments, GeneralTextsAreLeftOutOnlyWhenNull)
{
    start();
    // clang-format off
    expect_sent(host, {
        {"cmdseq null", [] { return cmd_cmdseq("Seq", nullptr); }, "CMDSEQ", "[S\"Seq\", N]"},
        {"cmdseq empty", [] { return cmd_cmdseq("Seq", ""); }, "CMDSEQ", "[S\"Seq\", S\"\"]"},
        {"plugin first only", [] { return cmd_plugin("P", nullptr, nullptr, nullptr); }, "PLUGIN",
         "[S\"P\", N, N, N]"},
        {"plugin third only", [] { return cmd_plugin("P", nullptr, "b", nullptr); }, "PLUGIN",
         "[S\"P\", N, S\"b\", N]"},
        {"plugin no closing up", [] { return cmd_plugin("P", "a", nullptr, "c"); }, "PLUGIN",
         "[S\"P\", S\"a\", N, S\"c\"]"},
        {"plugin last only", [] { return cmd_plugin("P", nullptr, nullptr, "c"); }, "PLUGIN",
         "[S\"P\", N, N, S\"c\"]"},
        {"plugin empty texts", [] { return cmd_plugin("P", "", "", ""); }, "PLUGIN",
         "[S\"P\", S\"\", S\"\", S\"\"]"},
        {"new negative", [] { return cmd_new(-1); }, "NEW", "[I-1]"},
        {"new zero", [] { return cmd_new(0); }, "NEW", "[I0]"},
    });
    // clang-format on
}

// The last number of cmd_subdivide and cmd_frac_subdivide is sent only when it is greater than
// zero, so 0, -0, -1 and NaN all become N. The rule covers that argument alone: the middle number
// of cmd_frac_subdivide goes out as F0, F-2 or even FNaN, and both numbers of cmd_make_4patch and
// the integer of cmd_morph_pols are sent as they are.
TEST_F(Arguments, PolygonNumbersFollowTheGreaterThanZeroRule)
{
    start();
    // clang-format off
    expect_sent(host, {
        {"subdivide 0", [] { return cmd_subdivide("M", 0.0); }, "SUBDIVIDE", "[S\"M\", N]"},
        {"subdivide -0", [] { return cmd_subdivide("M", -0.0); }, "SUBDIVIDE", "[S\"M\", N]"},
        {"subdivide -1", [] { return cmd_subdivide("M", -1.0); }, "SUBDIVIDE", "[S\"M\", N]"},
        {"subdivide NaN", [] { return cmd_subdivide("M", NaN); }, "SUBDIVIDE", "[S\"M\", N]"},
        {"subdivide tiny", [] { return cmd_subdivide("M", TINY); }, "SUBDIVIDE", "[S\"M\", F4.94066e-324]"},
        {"frac 0 0", [] { return cmd_frac_subdivide("M", 0.0, 0.0); }, "FRACSUBDIVIDE", "[S\"M\", F0, N]"},
        {"frac -2 NaN", [] { return cmd_frac_subdivide("M", -2.0, NaN); }, "FRACSUBDIVIDE",
         "[S\"M\", F-2, N]"},
        {"frac NaN 10", [] { return cmd_frac_subdivide("M", NaN, 10.0); }, "FRACSUBDIVIDE",
         "[S\"M\", FNaN, F10]"},
        {"make4patch 0 -1", [] { return cmd_make_4patch(0.0, -1.0); }, "MAKE4PATCH", "[F0, F-1]"},
        {"make4patch NaN -0", [] { return cmd_make_4patch(NaN, -0.0); }, "MAKE4PATCH", "[FNaN, F-0]"},
        {"morph 0", [] { return cmd_morph_pols(0); }, "MORPHPOLS", "[I0]"},
    });
    // clang-format on
}

// Here zero counts as a given limit. -0.0 is not less than zero, so it is sent and keeps its sign
// as F-0, while -1 and NaN fail the comparison and become N. The integer counts have no such rule,
// and -2 goes out as I-2.
TEST_F(Arguments, SelectionLimitFollowsTheNonNegativeRule)
{
    start();
    // clang-format off
    expect_sent(host, {
        {"nonplanar -1", [] { return cmd_sel_polygon_nonplanar("SET", -1.0); }, "SEL_POLYGON",
         "[S\"SET\", S\"NONPLANAR\", N]"},
        {"nonplanar 0", [] { return cmd_sel_polygon_nonplanar("SET", 0.0); }, "SEL_POLYGON",
         "[S\"SET\", S\"NONPLANAR\", F0]"},
        {"nonplanar -0", [] { return cmd_sel_polygon_nonplanar("SET", -0.0); }, "SEL_POLYGON",
         "[S\"SET\", S\"NONPLANAR\", F-0]"},
        {"nonplanar NaN", [] { return cmd_sel_polygon_nonplanar("SET", NaN); }, "SEL_POLYGON",
         "[S\"SET\", S\"NONPLANAR\", N]"},
        {"count negative", [] { return cmd_sel_point_count("CLEAR", "NVGT", -2); }, "SEL_POINT",
         "[S\"CLEAR\", S\"NVGT\", I-2]"},
        {"count zero", [] { return cmd_sel_polygon_count("SET", "NVEQ", 0); }, "SEL_POLYGON",
         "[S\"SET\", S\"NVEQ\", I0]"},
    });
    // clang-format on
}

// Three rules meet in this table. cmd_merge_points sends a distance of zero or more, so NaN is
// left out. cmd_smooth sends each argument that is not equal to zero, so -3, -2 and NaN go out but
// 0 and -0 do not. Vectors and optional texts are left out when null, each in its own place:
// cmd_jitter with a null type still sends its center as the third element. The angles and the two
// numbers of cmd_fixed_flex are sent whatever they hold.
TEST_F(Arguments, PointArgumentsAreEachDecidedOnTheirOwn)
{
    start();
    // clang-format off
    expect_sent(host, {
        {"merge 0", [] { return cmd_merge_points(0.0); }, "MERGEPOINTS", "[F0]"},
        {"merge -0", [] { return cmd_merge_points(-0.0); }, "MERGEPOINTS", "[F-0]"},
        {"merge -1", [] { return cmd_merge_points(-1.0); }, "MERGEPOINTS", "[N]"},
        {"merge NaN", [] { return cmd_merge_points(NaN); }, "MERGEPOINTS", "[N]"},
        {"merge 2.5", [] { return cmd_merge_points(2.5); }, "MERGEPOINTS", "[F2.5]"},
        {"smooth 0 0", [] { return cmd_smooth(0, 0.0); }, "SMOOTH", "[N, N]"},
        {"smooth -3 0.5", [] { return cmd_smooth(-3, 0.5); }, "SMOOTH", "[I-3, F0.5]"},
        {"smooth 0 NaN", [] { return cmd_smooth(0, NaN); }, "SMOOTH", "[N, FNaN]"},
        {"smooth 1 -0", [] { return cmd_smooth(1, -0.0); }, "SMOOTH", "[I1, N]"},
        {"smooth 0 -2", [] { return cmd_smooth(0, -2.0); }, "SMOOTH", "[N, F-2]"},
        {"fixed flex null ease", [] { return cmd_fixed_flex("X", -1.0, 0.0, nullptr); }, "FIXEDFLEX",
         "[S\"X\", F-1, F0, N]"},
        {"fixed flex empty ease", [] { return cmd_fixed_flex("X", NaN, 0.0, ""); }, "FIXEDFLEX",
         "[S\"X\", FNaN, F0, S\"\"]"},
        {"auto flex null ease", [] { return cmd_auto_flex("X", "-", nullptr); }, "AUTOFLEX",
         "[S\"X\", S\"-\", N]"},
        {"deform null center", [] { return cmd_deform_region(R, nullptr, "Z"); }, "DEFORMREGION",
         "[V<1 2 3>, N, S\"Z\"]"},
        {"deform null axis", [] { return cmd_deform_region(R, C, nullptr); }, "DEFORMREGION",
         "[V<1 2 3>, V<-4 0 4.5>, N]"},
        {"deform both null", [] { return cmd_deform_region(R, nullptr, nullptr); }, "DEFORMREGION",
         "[V<1 2 3>, N, N]"},
        {"rotate null center", [] { return cmd_rotate(0.0, "Y", nullptr); }, "ROTATE", "[F0, S\"Y\", N]"},
        {"twist null center", [] { return cmd_twist(NaN, "X", nullptr); }, "TWIST", "[FNaN, S\"X\", N]"},
        {"vortex null center", [] { return cmd_vortex(-1.0, "Z", nullptr); }, "VORTEX", "[F-1, S\"Z\", N]"},
        {"scale null center", [] { return cmd_scale(R, nullptr); }, "SCALE", "[V<1 2 3>, N]"},
        {"taper null center", [] { return cmd_taper(C, nullptr); }, "TAPER", "[V<-4 0 4.5>, N]"},
        {"pole null center", [] { return cmd_pole(R, nullptr); }, "POLE", "[V<1 2 3>, N]"},
        {"bend null center", [] { return cmd_bend(0.0, -30.0, nullptr); }, "BEND", "[F0, F-30, N]"},
        {"jitter both null", [] { return cmd_jitter(R, nullptr, nullptr); }, "JITTER", "[V<1 2 3>, N, N]"},
        {"jitter null center", [] { return cmd_jitter(R, "T", nullptr); }, "JITTER",
         "[V<1 2 3>, S\"T\", N]"},
        {"jitter null type", [] { return cmd_jitter(R, nullptr, C); }, "JITTER",
         "[V<1 2 3>, N, V<-4 0 4.5>]"},
    });
    // clang-format on
}

// Every text argument goes out as the caller's own pointer, with text_aux 0;
// the fixed keywords are the library's texts.
TEST_F(Arguments, TextsTravelByTheCallersAddress)
{
    // Static, so that the lambdas can name them without a capture. Four separate arrays have four
    // different addresses, so two arguments swapped by a wrapper show up in the pointer
    // comparison.
    static char t1[] = "one", t2[] = "two", t3[] = "three", t4[] = "four";
    struct TextCase {
        const char* label;
        int (*call)();
        std::vector<const char*> texts; // per element: the caller's text, or null
    };
    // clang-format off
    const TextCase cases[] = {
        {"load", [] { return cmd_load(t1); }, {t1}},
        {"save", [] { return cmd_save(t1); }, {t1}},
        {"set layer", [] { return cmd_set_layer(t1); }, {t1}},
        {"set layer alias", [] { return cmd_set_layer_alias(t2); }, {t2}},
        {"set blayer", [] { return cmd_set_blayer(t1); }, {t1}},
        {"cmdseq", [] { return cmd_cmdseq(t1, t2); }, {t1, t2}},
        {"plugin", [] { return cmd_plugin(t1, t2, t3, t4); }, {t1, t2, t3, t4}},
        {"change part", [] { return cmd_change_part(t1); }, {t1}},
        {"subdivide", [] { return cmd_subdivide(t1, 1.0); }, {t1, nullptr}},
        {"frac subdivide", [] { return cmd_frac_subdivide(t1, 1.0, 1.0); }, {t1, nullptr, nullptr}},
        {"sel point volume", [] { return cmd_sel_point_volume(t1, R, C); }, {t1, nullptr, nullptr, nullptr}},
        {"sel point connect", [] { return cmd_sel_point_connect(t1); }, {t1, nullptr}},
        {"sel point count", [] { return cmd_sel_point_count(t1, t2, 1); }, {t1, t2, nullptr}},
        {"sel polygon volume", [] { return cmd_sel_polygon_volume(t1, t2, R, C); }, {t1, t2, nullptr, nullptr}},
        {"sel polygon connect", [] { return cmd_sel_polygon_connect(t1); }, {t1, nullptr}},
        {"sel polygon count", [] { return cmd_sel_polygon_count(t1, t2, 3); }, {t1, t2, nullptr}},
        {"sel polygon surface", [] { return cmd_sel_polygon_surface(t1, t2); }, {t1, nullptr, t2}},
        {"sel polygon face", [] { return cmd_sel_polygon_face(t1); }, {t1, nullptr}},
        {"sel polygon curve", [] { return cmd_sel_polygon_curve(t1); }, {t1, nullptr}},
        {"sel polygon nonplanar", [] { return cmd_sel_polygon_nonplanar(t1, 1.0); }, {t1, nullptr, nullptr}},
        {"sel hide", [] { return cmd_sel_hide(t1); }, {t1}},
        {"fixed flex", [] { return cmd_fixed_flex(t1, 0.0, 1.0, t2); }, {t1, nullptr, nullptr, t2}},
        {"auto flex", [] { return cmd_auto_flex(t1, t2, t3); }, {t1, t2, t3}},
        {"deform region", [] { return cmd_deform_region(R, C, t1); }, {nullptr, nullptr, t1}},
        {"rotate", [] { return cmd_rotate(1.0, t1, C); }, {nullptr, t1, nullptr}},
        {"twist", [] { return cmd_twist(1.0, t1, C); }, {nullptr, t1, nullptr}},
        {"vortex", [] { return cmd_vortex(1.0, t1, C); }, {nullptr, t1, nullptr}},
        {"jitter", [] { return cmd_jitter(R, t1, C); }, {nullptr, t1, nullptr}},
    };
    // clang-format on
    start();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        dirty_stack();
        EXPECT_EQ(c.call(), 1);
        // Read after the call, since it holds the arguments of the latest command only.
        const std::vector<DynValue>& sent = host.last_arguments();
        // Fatal, because the loop below indexes the expected texts by the size of what was sent; a
        // longer list would read past their end.
        ASSERT_EQ(sent.size(), c.texts.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE("element " + std::to_string(i));
            // A null entry only says that the element is not one of the caller's texts. For
            // cmd_sel_polygon_surface the expected list is t1, null, t2, and the null stands for
            // the keyword SURFACE between them.
            if (c.texts[i] == nullptr) {
                // Not a caller's text: a number, a vector or a fixed keyword.
                if (sent[i].type == DVT_STRING) {
                    EXPECT_EQ(sent[i].text_aux, 0);
                    // Catches a caller's text that lands in the place of a keyword, which a check
                    // of the type alone would let through.
                    for (const char* text : {t1, t2, t3, t4})
                        EXPECT_NE(sent[i].text, text);
                }
                continue;
            }
            EXPECT_EQ(sent[i].type, DVT_STRING);
            // Compares addresses, not characters: a copy with the same letters would fail here.
            EXPECT_EQ(sent[i].text, c.texts[i]);
            EXPECT_EQ(sent[i].text_aux, 0);
        }
    }
}

// The wrapper copies a vector when it fills its arguments: a caller's vector
// changed before the command runs (here while the host looks the name up) does
// not change what the host receives.
TEST_F(Arguments, VectorsAreCopiedAtTheCall)
{
    // Static storage lets both the table's lambdas and the host callback reach the same arrays.
    // Every row fills them afresh before its call.
    static double a[3], b[3];
    struct VectorCase {
        const char* label;
        int (*call)();
        const char* command;
        const char* arguments;
    };
    // clang-format off
    const VectorCase cases[] = {
        {"sel point volume", [] { return cmd_sel_point_volume("SET", a, b); }, "SEL_POINT",
         "[S\"SET\", S\"VOLUME\", V<1 2 3>, V<-4 0 4.5>]"},
        {"sel polygon volume", [] { return cmd_sel_polygon_volume("SET", "VOLEXCL", a, b); }, "SEL_POLYGON",
         "[S\"SET\", S\"VOLEXCL\", V<1 2 3>, V<-4 0 4.5>]"},
        {"deform region", [] { return cmd_deform_region(a, b, nullptr); }, "DEFORMREGION",
         "[V<1 2 3>, V<-4 0 4.5>, N]"},
        {"move", [] { return cmd_move(a); }, "MOVE", "[V<1 2 3>]"},
        {"shear", [] { return cmd_shear(a); }, "SHEAR", "[V<1 2 3>]"},
        {"magnet", [] { return cmd_magnet(a); }, "MAGNET", "[V<1 2 3>]"},
        {"rotate", [] { return cmd_rotate(1.0, "X", b); }, "ROTATE", "[F1, S\"X\", V<-4 0 4.5>]"},
        {"twist", [] { return cmd_twist(1.0, "X", b); }, "TWIST", "[F1, S\"X\", V<-4 0 4.5>]"},
        {"vortex", [] { return cmd_vortex(1.0, "X", b); }, "VORTEX", "[F1, S\"X\", V<-4 0 4.5>]"},
        {"scale", [] { return cmd_scale(a, b); }, "SCALE", "[V<1 2 3>, V<-4 0 4.5>]"},
        {"taper", [] { return cmd_taper(a, b); }, "TAPER", "[V<1 2 3>, V<-4 0 4.5>]"},
        {"pole", [] { return cmd_pole(a, b); }, "POLE", "[V<1 2 3>, V<-4 0 4.5>]"},
        {"bend", [] { return cmd_bend(1.0, 2.0, b); }, "BEND", "[F1, F2, V<-4 0 4.5>]"},
        {"jitter", [] { return cmd_jitter(a, nullptr, b); }, "JITTER", "[V<1 2 3>, N, V<-4 0 4.5>]"},
        {"quantize", [] { return cmd_quantize(a); }, "QUANTIZE", "[V<1 2 3>]"},
    };
    // clang-format on
    start();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The lookup falls between the wrapper's entry and the run of its command, which makes it the
    // moment to overwrite the caller's vectors. It happens only while the wrapper's cache is
    // empty, so each wrapper may appear once in the table: a second row for it would make no
    // lookup and change nothing.
    host.on_call([](const std::string& call) {
        if (call.rfind("find_command(", 0) == 0)
            for (int i = 0; i < 3; ++i)
                a[i] = b[i] = 99.0;
    });
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The callback left 99 in both arrays during the previous row, so they are restored before
        // each call.
        std::copy(R, R + 3, a);
        std::copy(C, C + 3, b);
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(host.calls().back(), run_call(c.command, c.arguments, OPSEL_USER));
        // Proves that the callback ran. Without this check a row whose wrapper made no lookup
        // would pass without testing the copy. The callback writes both arrays, so a[0] serves
        // even for rows that pass only b.
        EXPECT_EQ(a[0], 99.0); // the caller's storage was changed mid-call
    }
}

// Wrappers of the same command keep a cache each: the first call of every
// SEL_POLYGON and SEL_POINT wrapper makes its own lookup, the second none.
TEST_F(Arguments, WrappersOfOneCommandLookItUpEachOnTheirOwn)
{
    // Seven wrappers that all run SEL_POLYGON. With one cache between them, only the first would
    // look the name up.
    int (*const polygon[])() = {
        [] { return cmd_sel_polygon_count("SET", "NVLT", 3); },
        [] { return cmd_sel_polygon_face("SET"); },
        [] { return cmd_sel_polygon_volume("SET", "VOLINCL", R, C); },
        [] { return cmd_sel_polygon_connect("SET"); },
        [] { return cmd_sel_polygon_surface("SET", "S"); },
        [] { return cmd_sel_polygon_curve("SET"); },
        [] { return cmd_sel_polygon_nonplanar("SET", -1.0); },
    };
    int (*const point[])() = {
        [] { return cmd_sel_point_count("SET", "NVEQ", 1); },
        [] { return cmd_sel_point_volume("SET", R, C); },
        [] { return cmd_sel_point_connect("SET"); },
    };
    start();
    // Counts the lookups recorded since the last clear_calls(). Each comparison adds 1 or 0.
    auto lookups = [&] {
        int n = 0;
        for (const std::string& call : host.calls())
            n += call.rfind("find_command(", 0) == 0;
        return n;
    };
    for (auto call : polygon) {
        // Cleared before every call, so that the front of the record belongs to this wrapper and
        // the count covers it alone.
        host.clear_calls();
        call();
        EXPECT_EQ(host.calls().front(), lookup_call("SEL_POLYGON"));
        EXPECT_EQ(lookups(), 1);
    }
    for (auto call : point) {
        host.clear_calls();
        call();
        EXPECT_EQ(host.calls().front(), lookup_call("SEL_POINT"));
        EXPECT_EQ(lookups(), 1);
    }
    // Cleared once for the whole second round: the caches filled above must now serve all ten
    // wrappers, so the total over both loops is zero.
    host.clear_calls();
    for (auto call : polygon)
        call();
    for (auto call : point)
        call();
    EXPECT_EQ(lookups(), 0);
}

// The alias reaches the host through cmd_set_layer: the same command, the same
// argument and result, one cache between them and no report of its own.
TEST_F(Arguments, LayerAliasSharesTheSetLayerCache)
{
    start();
    // A status other than zero makes the wrapper return 0 and is kept in the state record, which
    // shows that the alias passes on both the result and the status.
    host.command_status("SETLAYER", 6);
    EXPECT_EQ(cmd_set_layer_alias("3"), 0);
    EXPECT_EQ(host.calls(), (Calls{lookup_call("SETLAYER"), run_call("SETLAYER", "[S\"3\"]", 1)}));
    EXPECT_EQ(mod_state()->status, 6);

    host.clear_calls();
    EXPECT_EQ(cmd_set_layer("3"), 0);
    // No lookup is expected although cmd_set_layer itself is called here for the first time: the
    // alias has already filled the cache.
    EXPECT_EQ(host.calls(), (Calls{run_call("SETLAYER", "[S\"3\"]", 1)}));

    host.clear_calls();
    host.command_status("SETLAYER", 0);
    // The open session makes cmd_set_layer report a broken contract, yet the command still runs
    // and returns 1. Exactly one report is expected; a check in the alias itself would add a
    // second.
    open_session();
    EXPECT_EQ(cmd_set_layer_alias("4"), 1);
    EXPECT_EQ(host.calls(), (Calls{run_call("SETLAYER", "[S\"4\"]", 1)}));
    EXPECT_EQ(reports(), (Calls{"mod_general: md->edit == NULL"}));
    // The fault names run_command because the code is cached by now. On a wrapper's first call the
    // lookup would come first and the fault would name find_command instead.
    expected_fault = "run_command SETLAYER sent while a mesh-edit session is open";
}

// The mode sent is opsel at the moment of the call.
TEST_F(Arguments, EachCallSendsTheModeOfItsMoment)
{
    ModState* md = start(OPSEL_USER);
    cmd_delete();
    md->opsel = OPSEL_DIRECT;
    cmd_delete();
    // Neither of the named modes. cmd_delete does not check the mode, so the value must reach the
    // host unchanged and without a lookup of its own.
    md->opsel = 0x1234;
    cmd_delete();
    // The modes 1 and 2 are OPSEL_USER and OPSEL_DIRECT as the host records them. The single
    // lookup shows that a change of mode does not empty the cache.
    EXPECT_EQ(host.calls(), (Calls{lookup_call("DELETE"), run_call("DELETE", "[]", 1),
                                   run_call("DELETE", "[]", 2), run_call("DELETE", "[]", 0x1234)}));
}

} // namespace
} // namespace library_test
