// `modhost run --quiet`: the result in one line on standard output; on
// standard error only what warns or fails (a reader's warning, a failed
// command, the module's messages but for its information lines), never a line
// per host command. The output file is the one a full run writes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace modhost_test {
namespace {

TEST_F(Modhost, QuietRunOfAGoodModulePrintsOnlyItsResultLine)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    ProcessResult full = modhost({"run", FERROW_MODULE, "in.obj", "-o", "full.obj"});
    ASSERT_EQ(full.exit_code, 0) << full.err;
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--quiet"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Ferrow (" + std::string(FERROW_MODULE) +
                         "): ACTIVATE_OK; before 9 points, 6 polygons; after 8 points, 4 "
                         "polygons; wrote out.obj\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(dir_ / "out.obj"), slurp(dir_ / "full.obj"));
}

TEST_F(Modhost, QuietRunKeepsWarningsErrorsAndTheModulesWarningKinds)
{
    put("in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl\nf 1 2 3\n");
    ProcessResult r = modhost(
        {"run", module("probe.p"), "in.obj", "-o", "out.obj", "--command", "Tell", "--quiet"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>{
                                   "Tell (" + module("probe.p") +
                                   "): ACTIVATE_OK; before 3 points, 1 polygon; after 3 points, "
                                   "1 polygon; wrote out.obj"});
    EXPECT_EQ(
        lines_of(r.err),
        (std::vector<std::string>{
            "in.obj:4: warning: 'usemtl' without a name: the default surface is used",
            "modhost: command line \"SEL_POINT NONSENSE\" failed: SEL_POINT: unknown action "
            "'NONSENSE' (SET or CLEAR)",
            "modhost: message: tell: the second kind", "modhost: message: tell: the third kind"}));

    // Without --quiet the same run also tells its information line and each
    // host command.
    ProcessResult loud =
        modhost({"run", module("probe.p"), "in.obj", "-o", "out.obj", "--command", "Tell"});
    ASSERT_EQ(loud.exit_code, 0) << loud.err;
    EXPECT_NE(loud.err.find("modhost: message: tell: an information line\n"), std::string::npos)
        << loud.err;
    EXPECT_NE(loud.out.find("\n  UNIFYPOLS "), std::string::npos) << loud.out;
}

TEST_F(Modhost, QuietRunThatFailsSaysWhyInItsLineAndOnStandardError)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    ProcessResult r = modhost({"run", module("activate_fails.p"), "in.obj", "-o", "out.obj",
                               "--command", "MissingService", "--quiet"});
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_EQ(lines_of(r.out).size(), 1u) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("^MissingService \\(.*activate_fails.p\\): ACTIVATE_NO_SERVICE; before "
                          "9 points, 6 polygons; after 9 points, 6 polygons; not written: the "
                          "activation returned ACTIVATE_NO_SERVICE\n$")))
        << r.out;
    EXPECT_EQ(r.err, "modhost: error: the activation returned ACTIVATE_NO_SERVICE; out.obj was not "
                     "written\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
}

} // namespace
} // namespace modhost_test
