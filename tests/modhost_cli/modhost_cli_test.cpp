// modhost as a user runs it: the clean-up end to end on real mesh files, the
// host's services as a module sees them, and every way a run can fail, each
// with its message, its exit code and no file changed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cli_fixture.h"
#include "io/mesh_io.h"

namespace fs = std::filesystem;
using modhost_test::ProcessResult;
using namespace modhost_test;

namespace {

// ---- The clean-up end to end ---------------------------------------------------

struct CleanupCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    std::string label;
    std::string input;
    std::string expected; // the exact mesh the clean-up must give
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failed case, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const CleanupCase& c, std::ostream* out) { *out << c.label; }

// The fixture brings the scratch directory and the runner, WithParamInterface brings GetParam; a
// parameterized suite on an existing fixture needs both.
class Cleanup : public Modhost, public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(Cleanup, GivesTheExpectedMesh)
{
    const CleanupCase& c = GetParam();
    // The copy keeps the extension of the original, so a PLY example is also read as PLY:
    // "x/scan.ply" becomes "in.ply".
    std::string in = "in" + fs::path(c.input).extension().string();
    copy_in(c.input, in);
    ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The output is written as OBJ while the expected file may be PLY, so the two are compared
    // through mesh_text and not byte by byte. The input check below does compare bytes.
    EXPECT_EQ(mesh_text(dir_ / "out.obj"), mesh_text(c.expected));
    EXPECT_EQ(slurp(dir_ / in), slurp(c.input)) << "the input was changed";
    EXPECT_NE(r.out.find("wrote out.obj"), std::string::npos) << r.out;
}

// The fixtures here, and every bundled example that has its expected mesh in
// expected/ under the same file name.
std::vector<CleanupCase> cleanup_cases()
{
    // The clean cube is its own expected result: a mesh without defects must come through the
    // clean-up unchanged.
    std::vector<CleanupCase> cases{
        {"fixture_defects", FIXTURES_DIR "/defects.obj", FIXTURES_DIR "/defects.expected.obj"},
        {"fixture_clean_cube", FIXTURES_DIR "/clean_cube.obj", FIXTURES_DIR "/clean_cube.obj"},
    };
    std::vector<fs::path> expected;
    for (const auto& e : fs::directory_iterator(EXPECTED_DIR))
        if (e.path().extension() == ".obj" || e.path().extension() == ".ply")
            expected.push_back(e.path());
    // A directory iterator gives entries in no set order; sorting keeps the order of the tests the
    // same on each machine.
    std::sort(expected.begin(), expected.end());
    for (const fs::path& e : expected) {
        // The extension stays in the label, so cube.obj and cube.ply would become example_cube_obj
        // and example_cube_ply and not clash. The dots go because a test name cannot hold them.
        std::string label = "example_" + e.filename().string();
        std::replace(label.begin(), label.end(), '.', '_');
        cases.push_back({label, (fs::path(EXAMPLES_DIR) / e.filename()).string(), e.string()});
    }
    return cases;
}

// The cases are gathered while tests are registered, before the first one runs. A missing expected
// directory therefore makes the directory iterator throw there, outside the reach of a test's own
// failure message.
INSTANTIATE_TEST_SUITE_P(Meshes, Cleanup, ::testing::ValuesIn(cleanup_cases()),
                         [](const auto& info) { return info.param.label; });

// The head of the summary is fixed line by line and so is its last line. The lines between them,
// one or more, are only searched for the names of the commands that did work.
TEST_F(Modhost, SummaryTellsCountsAndWhatEachCommandDid)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected{
        "Ferrow (" + std::string(FERROW_MODULE) + "): ACTIVATE_OK",
        "before: 9 points, 6 polygons  (in.obj)",
        "after:  8 points, 4 polygons",
        "host commands:",
    };
    std::vector<std::string> got = lines_of(r.out);
    // Must stop the test when lines are missing, since the next statement takes the first four
    // elements without a check of its own.
    ASSERT_GE(got.size(), expected.size() + 1) << r.out;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), expected);
    EXPECT_EQ(got.back(), "wrote out.obj");
    // Cuts off everything before the reports, so that a command name appearing in the head cannot
    // satisfy the search.
    std::string reports = r.out.substr(r.out.find("host commands:"));
    for (const char* what : {"DELETE", "MERGEPOINTS", "UNIFYPOLS", "TRIPLE"})
        EXPECT_NE(reports.find(what), std::string::npos) << what << " not reported:\n" << r.out;
}

TEST_F(Modhost, JsonSummaryCarriesTheSameFacts)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // parse throws on anything that is not one JSON value, so this also shows that no plain
    // summary line is mixed into standard output.
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["command"], "Ferrow");
    EXPECT_EQ(j["activation"]["code"], 0);
    EXPECT_EQ(j["activation"]["name"], "ACTIVATE_OK");
    EXPECT_EQ(j["before"], (nlohmann::json{{"points", 9}, {"polygons", 6}}));
    EXPECT_EQ(j["after"], (nlohmann::json{{"points", 8}, {"polygons", 4}}));
    EXPECT_EQ(j["written"], true);
    EXPECT_EQ(j["output"], "out.obj");
    EXPECT_FALSE(j["reports"].empty());
    // The trace key is absent without --trace, not present and empty.
    EXPECT_FALSE(j.contains("trace"));
}

// With --json a failed run still prints a complete summary on standard output. The exit code is 1
// while the activation's own code, 2, is found inside the JSON.
TEST_F(Modhost, JsonSummaryOfAFailedRunSaysWhy)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    ProcessResult r = modhost({"run", module("activate_fails.p"), "in.obj", "-o", "out.obj",
                               "--command", "MissingService", "--json"});
    EXPECT_EQ(r.exit_code, 1);
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["activation"], (nlohmann::json{{"code", 2}, {"name", "ACTIVATE_NO_SERVICE"}}));
    EXPECT_EQ(j["written"], false);
    EXPECT_EQ(j["not_written_reason"], "the activation returned ACTIVATE_NO_SERVICE");
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
}

// An input with an exporter's quirk runs, with the reader's warning on
// standard error and the output written.
TEST_F(Modhost, WarnsAboutAnUnusualInputAndRuns)
{
    // The bare usemtl is the fourth line of this file, which is the 4 in the expected "in.obj:4:".
    // The triangle after it must still be read.
    put("in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl\nf 1 2 3\n");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("in.obj:4: warning: 'usemtl' without a name: the default surface is "
                         "used\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "out.obj"));
}

// The opening of an activation, as the module's contract fixes it.
std::vector<std::string> opening_calls(int mode)
{
    // The trace numbers the selection mode 1 for polygons and 0 for points. The last entry stops
    // after "= " because the code find_command returns is not fixed by the contract; the caller
    // compares it as a prefix.
    return {
        "lookup(\"HVN: State Query 3\", 0) = record",
        "lookup(\"Info Messages 2\", 0) = record",
        "mode(0) = " + std::to_string(mode),
        "lookup(\"Product Info\", 0) = 0x00100012",
        "lookup(\"System ID\", 0) = 0x00000001",
        "lookup(\"Locale Info\", 0) = 0x00000409",
        "lookup(\"HVN: Dynamic Monitor\", 0) = record",
        "lookup(\"HVN: State Query 3\", 0) = record",
        "lookup(\"Surface Functions 2\", 0) = record",
        "lookup(\"HVN: Font List\", 0) = record",
        "lookup(\"Host Display Info\", 0) = record",
        "lookup(\"File Request\", 0) = record",
        "lookup(\"Info Messages 2\", 0) = record",
        "lookup(\"Directory Info\", 0) = record",
        "run_command_line(\"SEL_POINT SET VOLUME <0 0 0> <0 0 0>\") = 0",
        "run_command_line(\"SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>\") = 0",
        "find_command(\"SEL_POLYGON\") = ",
    };
}

// Runs the same input in both selection modes. The 17 opening calls are compared in order, the
// calls of the work itself only for being present, and the very last call again exactly, because
// it depends on the mode.
TEST_F(Modhost, TraceShowsEveryHostCallInOrder)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    for (const char* mode : {"polygons", "points"}) {
        SCOPED_TRACE(mode);
        ProcessResult r =
            modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--trace", "--mode", mode});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        bool points = std::string(mode) == "points";
        std::vector<std::string> want = opening_calls(points ? 0 : 1);
        std::vector<std::string> got = lines_of(r.out);
        // Guards the indexing below, which reaches the last opening call.
        ASSERT_GT(got.size(), want.size());
        // Stops one short of the end: the first 16 entries are whole lines, while the 17th is the
        // prefix checked after the loop.
        for (std::size_t i = 0; i + 1 < want.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "call " << i;
        EXPECT_EQ(got[want.size() - 1].rfind(want.back(), 0), 0u) << got[want.size() - 1];

        // The trace comes first on standard output and the summary starts at "Ferrow (", so this
        // keeps the trace alone. Without the cut, the last-line check below would see the
        // summary's last line.
        std::string trace = r.out.substr(0, r.out.find("Ferrow ("));
        // polygon_count is expected with two answers, 2 and later 1, since the clean-up asks once
        // for the bad polygons to delete and again for the non-planar ones to split.
        for (const char* call :
             {"run_command(SEL_POLYGON, [S\"SET\", S\"NVLT\", I3], opsel 1) = 0",
              "begin_edit(0, 0, 2) = session", "polygon_count(3, 1) = 2", "done(0, 0) = ",
              "run_command(DELETE, [], opsel 1) = 0", "run_command(MERGEPOINTS, [F0], opsel 1) = 0",
              "run_command(UNIFYPOLS, [], opsel 1) = 0",
              "run_command(SEL_POLYGON, [S\"SET\", S\"NONPLANAR\", N], opsel 1) = 0",
              "polygon_count(3, 1) = 1", "run_command(TRIPLE, [], opsel 1) = 0"})
            EXPECT_NE(trace.find(call), std::string::npos) << call << " missing in\n" << trace;
        // The module finishes with a selection command that matches the mode it found at the
        // start: a point selection in points mode, a polygon selection otherwise. Each is the same
        // text as one of the two commands in the opening.
        std::string closing = points ? "run_command_line(\"SEL_POINT SET VOLUME <0 0 0> <0 0 0>\")"
                                     : "run_command_line(\"SEL_POLYGON CLEAR VOLINCL <1000 1000 "
                                       "1000> <-1000 -1000 -1000>\")";
        std::vector<std::string> trace_lines = lines_of(trace);
        EXPECT_EQ(trace_lines.back(), closing + " = 0");
    }
}

// The report page's summary, as the page holds it.
nlohmann::json page_summary(const std::string& page)
{
    const std::string open = "id=\"report-summary\">";
    const std::size_t at = page.find(open);
    // A page without a summary gives a null JSON value, so a comparison with the real summary
    // fails as a normal expectation.
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + open.size();
    // The search for the closing tag starts at the summary, so script elements earlier in the page
    // do not matter. It relies on the JSON not containing "</script>" itself.
    return nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
}

// The page must carry the same JSON that --json prints, compared as values so that spacing does
// not matter.
TEST_F(Modhost, ReportHoldsTheSummaryTheRunPrints)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    // The older file has the report's name, so the checks below also show that it was replaced as
    // a whole and not added to.
    put("report.html", "an older report\n");
    ProcessResult r = modhost(
        {"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--json", "--report", "report.html"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "out.obj"));
    const std::string page = slurp(dir_ / "report.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("id=\"el-kind\""), std::string::npos)
        << "the module's process wrote its part";
    EXPECT_EQ(page_summary(page), nlohmann::json::parse(r.out));
    // The closing tag and its newline are 8 characters. Finding them at the very end shows that
    // the page was written to its end.
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// Exit code 1 withholds the mesh but not the report, and the page itself says that nothing was
// written and why.
TEST_F(Modhost, AFailedRunStillGetsItsReport)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    ProcessResult r = modhost({"run", module("activate_fails.p"), "in.obj", "-o", "out.obj",
                               "--command", "NoService", "--report", "report.html"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
    const nlohmann::json s = page_summary(slurp(dir_ / "report.html"));
    EXPECT_EQ(s["written"], false);
    EXPECT_NE(s["not_written_reason"].get<std::string>().find("the activation returned"),
              std::string::npos);
}

// Where a plain run prints the trace ahead of the summary, --json moves the calls into an array
// inside the one JSON value.
TEST_F(Modhost, JsonWithTraceHoldsTheCalls)
{
    put("in.obj", small_mesh);
    ProcessResult r =
        modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--json", "--trace"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out); // nothing but the JSON on stdout
    ASSERT_TRUE(j["trace"].is_array());
    EXPECT_EQ(j["trace"][0], "lookup(\"HVN: State Query 3\", 0) = record");
}

TEST_F(Modhost, InPlaceReplacesTheInput)
{
    copy_in(FIXTURES_DIR "/defects.obj", "mesh.obj");
    ProcessResult r = modhost({"run", FERROW_MODULE, "mesh.obj", "-o", "mesh.obj", "--in-place"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mesh_text(dir_ / "mesh.obj"), mesh_text(FIXTURES_DIR "/defects.expected.obj"));
    // Only mesh.obj may remain. A leftover from writing the new content under another name first
    // would make this 2.
    EXPECT_EQ(files().size(), 1u) << "a temporary file was left behind";
}

TEST_F(Modhost, ReplacedOutputKeepsItsPermissionsAndMissingDirectoriesAreMade)
{
    put("in.obj", small_mesh);
    fs::path existing = put("old.obj", "# old\n");
    ::chmod(existing.c_str(), 0640);
    ASSERT_EQ(modhost({"run", FERROW_MODULE, "in.obj", "-o", "old.obj"}).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    // st_mode also holds the file type; the mask keeps the nine permission bits. 0640 differs from
    // the usual 0644, so a file made anew with default rights would be noticed.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(mesh_text(existing), mesh_text(dir_ / "in.obj"));

    // Neither new nor new/deep exists yet, so two levels have to be made.
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "new/deep/out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mesh_text(dir_ / "new/deep/out.obj"), mesh_text(dir_ / "in.obj"));
}

// Goes round twice: without a flag the PLY written from an OBJ input is ASCII, with --ply-binary
// it is little-endian binary. Both must read back to the same mesh.
TEST_F(Modhost, PlyOutputHoldsTheSameMesh)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--ply-binary"}}) {
        std::vector<std::string> args{"run", FERROW_MODULE, "in.obj", "-o", "out.ply"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessResult r = modhost(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        bool binary =
            slurp(dir_ / "out.ply").find("format binary_little_endian") != std::string::npos;
        // Ties the encoding to the flag in both directions; reading the file back alone would not
        // notice the wrong one.
        EXPECT_EQ(binary, !extra.empty());
        modhost::Scene ply, expected;
        std::string error;
        ASSERT_TRUE(modhost::read_mesh((dir_ / "out.ply").string(), &ply, &error)) << error;
        ASSERT_TRUE(modhost::read_mesh(FIXTURES_DIR "/defects.expected.obj", &expected, &error));
        // The arrays are compared for exact equality, so point order, polygon order and the
        // coordinate values must all survive the trip through text as well as through binary.
        EXPECT_EQ(ply.current().points, expected.current().points);
        EXPECT_EQ(ply.current().poly_points, expected.current().poly_points);
        EXPECT_EQ(ply.current().poly_start, expected.current().poly_start);
    }
}

// ---- The services, as a module sees them -----------------------------------------

TEST_F(Modhost, ServicesAnswerFromTheHostAndItsOptions)
{
    put("in.obj", small_mesh);
    put("empty.obj", "# nothing\n");
    // The probe reports the process's working directory with links resolved. On a system where the
    // temporary folder is reached through a link, the plain dir_ would be spelled differently and
    // not match.
    fs::path cwd = fs::canonical(dir_);
    struct Case {
        std::vector<std::string> extra;
        std::string input;
        std::string answers;
    };
    const std::string common = "product 0x00100012 system 0x00000001 locale 1033 layers 1 ";
    // The first case shows the defaults: a cancelled file request that leaves "<in" in place, and
    // the working directory as the directory answer. The second sets each option. Its empty mesh
    // still has one layer, so mask5 is 0x1 while mask1 is 0x0, and the answer arrives cut to
    // "/a/long", 7 characters, the most that 8 bytes hold with the NUL.
    const Case cases[] = {
        {{},
         "in.obj",
         common + "mask1 0x1 mask5 0x1 mode 1 q 0 0 0 stop 0 file 0 \"<in\" intact dir \"" +
             cwd.string() + "\" surface 0"},
        {{"--mode", "points", "--file-answer", "/a/long/answer.obj", "--dir-answer", "/there"},
         "empty.obj",
         common + "mask1 0x0 mask5 0x1 mode 0 q 0 0 0 stop 0 file 1 \"/a/long\" intact dir "
                  "\"/there\" surface 0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"run",     module("probe.p"), c.input, "-o",
                                      "out.obj", "--command",       "Probe"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProcessResult r = modhost(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The probe module sends what it saw through the message service, which is why its answers
        // are read from standard error and not from the summary.
        EXPECT_NE(r.err.find("modhost: message: probe: " + c.answers + "\n"), std::string::npos)
            << r.err;
    }
}

// The module's SAVE writes into the run's scratch folder, never beside the
// input: a relative name is taken there, the input's own path is refused even
// with --in-place, which lets OUT replace IN and nothing else.
TEST_F(Modhost, ModuleSaveWritesSafelyAndSparesTheInput)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    std::string input = slurp(dir_ / "in.obj");
    // Runs the module's SaveAs server, which saves under the name given as the file answer. The
    // run's own output stays out.obj, also when --in-place is given.
    auto save_as = [&](const std::string& answer, bool in_place = false) {
        std::vector<std::string> args{"run",    module("probe.p"), "in.obj",
                                      "-o",     "out.obj",         "--command",
                                      "SaveAs", "--file-answer",   answer};
        if (in_place)
            args.push_back("--in-place");
        return modhost(args);
    };
    ProcessResult r = save_as("saved.obj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("modhost: message: save: status 0\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "saved.obj")) << "SAVE wrote beside the input";

    // The same name as the input, but relative: it lands in the scratch folder as a different
    // file, so the save succeeds and the input keeps its bytes.
    r = save_as("in.obj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("modhost: message: save: status 0\n"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir_ / "in.obj"), input);

    // Only the full path really means the input. The command is refused and the module gets status
    // 3, yet the run itself ends with 0, because a failed command is the module's to handle and
    // not a broken run.
    r = save_as((dir_ / "in.obj").string(), true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("modhost: command SAVE failed: SAVE: " + (dir_ / "in.obj").string() +
                         " is outside the run's scratch folder"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("modhost: message: save: status 3\n"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir_ / "in.obj"), input);
}

// The system loader searches the library directories for a name without a slash and does not look
// in the working directory. The host must therefore turn a bare name into a path first, while the
// summary still shows the name as it was typed.
TEST_F(Modhost, BareModuleNameIsAFileHereNotALibrarySearch)
{
    put("in.obj", small_mesh);
    copy_in(FERROW_MODULE, "ferrow.p");
    ProcessResult r = modhost({"run", "ferrow.p", "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).front(), "Ferrow (ferrow.p): ACTIVATE_OK");
}

TEST_F(Modhost, CommandPicksOneOfSeveralServers)
{
    put("in.obj", small_mesh);
    for (const char* name : {"Alpha", "Beta"}) {
        ProcessResult r =
            modhost({"run", module("two_servers.p"), "in.obj", "-o", "out.obj", "--command", name});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Compares the whole of standard error, so the other server having run, or a stray
        // warning, would fail the test.
        EXPECT_EQ(r.err, "modhost: message: " + std::string(name) + " ran\n");
        EXPECT_EQ(lines_of(r.out).front(),
                  std::string(name) + " (" + module("two_servers.p") + "): ACTIVATE_OK");
    }
}

// ---- Every way a run fails --------------------------------------------------------

struct FailureCase {
    // Used as the test's name, so the same limits apply as for the labels above.
    const char* name;
    std::vector<std::string> args; // "@FERROW@" and "@MODULES@" stand for the built paths
    int exit_code;
    // Searched for anywhere in the text unless the pattern anchors itself. The longer patterns
    // with ^ and $ fix the whole message, the short ones only the telling words, where the rest
    // comes from the option parser or the system.
    const char* message; // a regular expression over standard error
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class Failure : public Modhost, public ::testing::WithParamInterface<FailureCase> {};

// Sets up one directory that serves all the cases, takes a snapshot, runs the command line and
// compares the snapshot. Adding a file for a new case means adding it before the snapshot.
TEST_P(Failure, SaysWhyAndChangesNoFile)
{
    const FailureCase& c = GetParam();
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    // Several failing runs name this file as their output, so the snapshot shows that an earlier
    // file is kept when a run fails.
    put("existing.obj", "# the user's own file\nv 1 2 3\n");
    put("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 x\n");
    put("notes.txt", "not a module\n");
    // The length is given because the data contains NUL bytes: a string built from the literal
    // alone would end after three characters.
    put("dll.p", std::string("MZ\x90\0\3\0\0\0", 8)); // the start of a DLL's DOS header
    fs::create_directory(dir_ / "sub");
    fs::create_directory(dir_ / "pages.html");
    // The target is relative to the link's own directory, so the link leads to the input copied
    // above.
    fs::create_symlink("in.obj", dir_ / "link.obj");
    // This device yields NUL bytes without end. Reading it must stop at the data seen first; a
    // reader that wants the whole file before judging it would not finish.
    fs::create_symlink("/dev/zero", dir_ / "zero.obj");
    // Taken after the setup is complete, so any file created, changed or removed from here on is
    // the program's doing.
    std::map<std::string, std::string> before = files();

    std::vector<std::string> args;
    // Each argument is copied, so that the shared case table keeps its placeholders.
    // "@MODULES@/probe.p" becomes the build directory followed by "/probe.p".
    for (std::string a : c.args) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"@FERROW@", FERROW_MODULE},
                                  {"@MODULES@", TEST_MODULE_DIR}})
            if (auto at = a.find(key); at != std::string::npos)
                a.replace(at, key.size(), value);
        args.push_back(a);
    }
    ProcessResult r = modhost(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << "stderr:\n" << r.err;
    // Holds for failures after the module has already done work too, such as a session left open:
    // the mesh is changed in memory but must not reach the disk.
    EXPECT_EQ(files(), before);
}

// The exit codes follow the stage that failed: 2 for a command line that cannot be used, 3 for an
// input mesh that cannot be read, 4 for a module that cannot be loaded, chosen or started, 1 for
// an activation that fails or breaks the contract, 8 for a report that cannot be written.
// Positions in messages come from the files set up above: the bad corner in bad.obj is on its
// third line, hence "bad\\.obj:3".
const FailureCase failure_cases[] = {
    {"MissingInput",
     {"run", "@FERROW@", "missing.obj", "-o", "out.obj"},
     3,
     "^modhost: error: missing.obj: input file not found\n$"},
    {"UnreadableMesh",
     {"run", "@FERROW@", "bad.obj", "-o", "out.obj"},
     3,
     "^modhost: error: cannot read the input mesh: .*bad\\.obj:3"},
    {"InputIsADevice",
     {"run", "@FERROW@", "zero.obj", "-o", "out.obj"},
     3,
     "^modhost: error: cannot read the input mesh: zero\\.obj:1: a NUL byte: this is binary "
     "data, not text\n$"},
    {"BadInputLimit",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--input-limit", "lots"},
     2,
     "--input-limit"},
    {"MissingModule",
     {"run", "nowhere.p", "in.obj", "-o", "out.obj"},
     4,
     "^modhost: error: nowhere.p: module file not found\n$"},
    {"NotAModuleFile",
     {"run", "notes.txt", "in.obj", "-o", "out.obj"},
     4,
     "^modhost: error: notes.txt: cannot load module: "},
    {"WindowsDll",
     {"run", "dll.p", "in.obj", "-o", "out.obj"},
     4,
     // Under Wine where it and the Windows child are there (wine_dll_test.cpp
     // runs both ways on purpose), else refused with what to install.
     "^modhost: error: dll.p: (cannot load module: LoadLibrary failed for .*dll\\.p \\(error "
     "193\\)|running a Windows DLL needs .*)\n$"},
    {"ReportOfAModuleThatNeverRan",
     {"run", "notes.txt", "in.obj", "-o", "out.obj", "--report", "report.html"},
     4,
     "^modhost: error: notes.txt: cannot load module: "},
    {"ReportNotAPage",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--report", "existing.obj"},
     2,
     "^modhost: error: the report existing.obj must be an .html file\n$"},
    {"ReportIsADirectory",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--report", "pages.html"},
     8,
     "^modhost: error: cannot write the report pages.html: .*directory.*nothing was written\n$"},
    {"QuietWithTrace",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--quiet", "--trace"},
     2,
     "--trace excludes --quiet"},
    {"QuietWithJson",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--quiet", "--json"},
     2,
     "--json excludes --quiet"},
    {"LibraryWithoutDescriptor",
     {"run", "@MODULES@/no_descriptor.p", "in.obj", "-o", "out.obj"},
     4,
     "no_descriptor.p: exports no _mod_descrip: not a Halvane module\n$"},
    {"WrongMagic",
     {"run", "@MODULES@/bad_magic.p", "in.obj", "-o", "out.obj"},
     4,
     "bad_magic.p: _mod_descrip has the wrong magic word \\(0x19940412, expected "
     "0x04121994\\)\n$"},
    {"WrongFormatVersion",
     {"run", "@MODULES@/bad_format_version.p", "in.obj", "-o", "out.obj"},
     4,
     "bad_format_version.p: _mod_descrip has the wrong format version \\(0x00000002, expected "
     "0x00000003\\)\n$"},
    {"WrongFormatCode",
     {"run", "@MODULES@/bad_format_code.p", "in.obj", "-o", "out.obj"},
     4,
     "bad_format_code.p: _mod_descrip has the wrong format code \\(0x00000200, expected "
     "0x00000300\\)\n$"},
    {"TableWithoutEnd",
     {"run", "@MODULES@/no_terminator.p", "in.obj", "-o", "out.obj"},
     4,
     "no_terminator.p: the server table has no zero words to end it \\(none within the first 64 "
     "entries\\)\n$"},
    {"TwoServersNoChoice",
     {"run", "@MODULES@/two_servers.p", "in.obj", "-o", "out.obj"},
     4,
     "the module has 2 CommandSequence servers \\(\"Alpha\", \"Beta\"\\); choose one with "
     "--command\n$"},
    {"UnknownCommand",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--command", "Nope"},
     4,
     "no CommandSequence server named \"Nope\"; the module has \"Ferrow\"\n$"},
    {"ServerOfAnotherClass",
     {"run", "@MODULES@/two_servers.p", "in.obj", "-o", "out.obj", "--command", "Gamma"},
     4,
     "no CommandSequence server named \"Gamma\"; the module has \"Alpha\", \"Beta\"\n$"},
    {"StartupRefuses",
     {"run", "@MODULES@/startup_refuses.p", "in.obj", "-o", "out.obj", "--command", "NoService"},
     4,
     "startup_refuses.p: the start-up hook returned null"},
    {"ActivationNoService",
     {"run", "@MODULES@/activate_fails.p", "in.obj", "-o", "existing.obj", "--command",
      "MissingService"},
     1,
     "the activation returned ACTIVATE_NO_SERVICE; existing.obj was not written\n$"},
    {"ActivationNoServiceAfterWork",
     {"run", "@MODULES@/activate_fails.p", "in.obj", "-o", "existing.obj", "--command",
      "NoService"},
     1,
     "the module broke the host contract: the activation returned 2 \\(a service missing\\) after "
     "it had sent work to the host \\(1 command or session\\); existing.obj was not written\n$"},
    {"ActivationUnknownCode",
     {"run", "@MODULES@/activate_fails.p", "in.obj", "-o", "out.obj", "--command", "Strange"},
     1,
     "the module broke the host contract: the activation returned a result code the contract "
     "does not define \\(7\\); out.obj was not written\n$"},
    {"WrongDataWord",
     {"run", "@MODULES@/probe.p", "in.obj", "-o", "out.obj", "--command", "WrongData"},
     1,
     "the module broke the host contract: find_command: the data word is not the one the host "
     "handed over"},
    {"SessionLeftOpen",
     {"run", "@MODULES@/probe.p", "in.obj", "-o", "out.obj", "--command", "LeaveOpen"},
     1,
     "the module broke the host contract: a mesh-edit session was left open"},
    {"CommandInsideASession",
     {"run", "@MODULES@/probe.p", "in.obj", "-o", "existing.obj", "--command", "CommandInSession"},
     1,
     "the module broke the host contract: find_command \"UNIFYPOLS\" sent while a mesh-edit "
     "session is open; existing.obj was not written\n$"},
    {"SecondDone",
     {"run", "@MODULES@/probe.p", "in.obj", "-o", "existing.obj", "--command", "SecondDone"},
     1,
     "the module broke the host contract: done: called on a session that is already done"},
    {"OutputIsInput",
     {"run", "@FERROW@", "in.obj", "-o", "in.obj"},
     2,
     "^modhost: error: the output in.obj is the input file; give --in-place to replace it\n$"},
    {"OutputIsInputSpelledOtherwise",
     {"run", "@FERROW@", "in.obj", "-o", "sub/../in.obj"},
     2,
     "is the input file"},
    {"OutputIsInputThroughALink",
     {"run", "@FERROW@", "in.obj", "-o", "link.obj"},
     2,
     "is the input file"},
    {"OutputIsADirectory",
     {"run", "@FERROW@", "in.obj", "-o", "sub"},
     2,
     "^modhost: error: the output sub is a directory; name a file\n$"},
    {"UnknownOutputFormat",
     {"run", "@FERROW@", "in.obj", "-o", "out.xyz"},
     2,
     "cannot tell the output format from out.xyz: use a file name ending in .obj, .ply, .stl, "
     ".off, .gltf or .glb"},
    {"NoOutputGiven", {"run", "@FERROW@", "in.obj"}, 2, "--output is required"},
    {"UnknownOption",
     {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--frobnicate"},
     2,
     "frobnicate"},
    {"BadMode", {"run", "@FERROW@", "in.obj", "-o", "out.obj", "--mode", "edges"}, 2, "edges"},
    {"NoSubcommand", {}, 2, "A subcommand is required"},
};

// The part after the slash in the test name is the case's name, so one failure can be run alone
// with a filter such as CommandLine/Failure.WrongMagic.
INSTANTIATE_TEST_SUITE_P(CommandLine, Failure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- modhost convert and the values a file carries -----------------------------

const char* const textured_obj = "mtllib scene.mtl\n"
                                 "v 0 0 0\nv 1 0 0\nv 1 1 0.5\nv 0 1 0\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                                 "o box\nusemtl paint\ns 1\n"
                                 "f 1/1/1 2/2/1 3/3/1 4/4/1\n";

// Checks the identity at two strengths: an OBJ must give an equal scene, a binary PLY the very
// same bytes. Asking for ASCII then changes the encoding only.
TEST_F(Modhost, ConvertIntoItsOwnFormatIsAnIdentity)
{
    put("in.obj", textured_obj);
    ProcessResult r = modhost({"convert", "in.obj", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Nothing is lost between equal formats, so no line about something not carried may appear.
    EXPECT_EQ(r.err, "");
    modhost::Scene a, b;
    std::string error;
    ASSERT_TRUE(modhost::read_mesh((dir_ / "in.obj").string(), &a, &error)) << error;
    ASSERT_TRUE(modhost::read_mesh((dir_ / "out.obj").string(), &b, &error)) << error;
    EXPECT_EQ(dump(a), dump(b));
    // The attributes are compared on their own in addition to the dump, so that lost texture
    // coordinates, normals or materials are noticed.
    EXPECT_TRUE(a.layers[0].attrs == b.layers[0].attrs);

    // A binary PLY in modhost's header order comes back byte for byte, in its
    // own encoding without a flag, and as ASCII when asked.
    std::string ply = "ply\nformat binary_big_endian 1.0\ncomment scan\nelement vertex 3\n"
                      "property float x\nproperty float y\nproperty float z\n"
                      "property uchar red\nelement face 1\n"
                      "property list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 3; ++i) {
        // One big-endian vertex record of 13 bytes: three floats, 1, 2 and -1, then the red byte.
        // Red is 0, 100 and 200 for the three vertices, which gives the last one the text line "1
        // 2 -1 200" that is looked for at the end.
        const unsigned char v[13] = {
            0x3f, 0x80, 0, 0, 0x40, 0, 0, 0, 0xbf, 0x80, 0, 0, static_cast<unsigned char>(i * 100)};
        ply.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    // The face record is a count byte of 3 and three big-endian ints, 0, 1 and 2, so 1 + 3 * 4 =
    // 13 bytes. The length has to be given because most of them are NUL.
    ply += std::string("\x03\0\0\0\0\0\0\0\x01\0\0\0\x02", 13);
    put("scan.ply", ply);
    r = modhost({"convert", "scan.ply", "again.ply"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compares the header as well: encoding, comment, property order and types must all come back
    // as they were.
    EXPECT_EQ(slurp(dir_ / "again.ply"), ply);
    r = modhost({"convert", "scan.ply", "text.ply", "--ply-ascii"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(slurp(dir_ / "text.ply").find("format ascii 1.0\ncomment scan\n"), std::string::npos);
    EXPECT_NE(slurp(dir_ / "text.ply").find("1 2 -1 200\n"), std::string::npos);
}

TEST_F(Modhost, ConvertRefusesAnUnresolvedReferenceAndWritesNothing)
{
    // The face is on the fifth line and its second corner asks for texture coordinate 99 while the
    // file has one. Its point numbers are all valid, so only the texture index can cause the
    // refusal.
    put("in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/99 3/1\n");
    // An earlier output stands at the target, so the comparison of files shows that it is neither
    // emptied nor replaced when reading fails.
    put("out.obj", "old");
    const auto before = files();
    ProcessResult r = modhost({"convert", "in.obj", "out.obj"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "modhost: error: cannot read the input mesh: in.obj:5: texture coordinate "
                     "index 99 is out of range (the file has 1 texture coordinates)\n");
    EXPECT_EQ(files(), before);
}

TEST_F(Modhost, ConvertNamesOnceEachKindItCannotCarry)
{
    // The second group and triangle put two 's' statements in the file, yet one line about
    // smoothing groups is expected: the notes are per kind and not per statement.
    put("in.obj", std::string(textured_obj) + "s 2\nf 1/1/1 3/3/1 4/4/1\n");
    ProcessResult r = modhost({"convert", "in.obj", "out.ply"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The exact text also shows what is not in it: texture coordinates, normals and the usemtl
    // material are not reported as lost. The header check below finds the first two as vertex
    // properties.
    EXPECT_EQ(r.err, "out.ply: smoothing groups (s) not carried: PLY has no place for them\n"
                     "out.ply: material libraries (mtllib) not carried: PLY has no place for "
                     "them\n"
                     "out.ply: OBJ 'o' statements not carried: PLY has no place for them\n");
    const std::string out = slurp(dir_ / "out.ply");
    EXPECT_NE(out.find("property float s\nproperty float t\nproperty float nx\n"),
              std::string::npos);
}

TEST_F(Modhost, TheCleanUpKeepsTextureCoordinatesNormalsAndMaterials)
{
    // The third point lies at z 0.5 and the other three at 0, so the quad is not flat and has to
    // be split. The cut runs between points 2 and 4, which is why both triangles name those two,
    // and each corner keeps its own texture index beside its point.
    put("in.obj", textured_obj);
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The non-planar quad became two triangles, each corner with its values.
    EXPECT_EQ(slurp(dir_ / "out.obj"), "mtllib scene.mtl\n"
                                       "v 0 0 0\nv 1 0 0\nv 1 1 0.5\nv 0 1 0\n"
                                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                                       "o box\nusemtl paint\ns 1\n"
                                       "f 4/4/1 1/1/1 2/2/1\n"
                                       "f 4/4/1 2/2/1 3/3/1\n");
}

TEST_F(Modhost, TheCleanUpKeepsTheFileLevelAndStateStatements)
{
    // An exporter's comments, texture map libraries and states around a
    // non-planar quad, a duplicate of it (UNIFYPOLS keeps the first: the
    // statement before the duplicate goes with it) and a free-form curve,
    // carried as text.
    put("in.obj", "# Exporter 4.1\nmtllib scene.mtl\nmaplib wood.map\nshadow_obj low.obj\n"
                  "v 0 0 0\nv 1 0 0\nv 1 1 0.5\nv 0 1 0\nvp 0.5\n"
                  "usemap wood\nbevel on\nf 1 2 3 4\nusemap off\nf 1 2 3 4\n"
                  "cstype bspline\ndeg 1\ncurv 0 1 1 2\nend\n");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("in.obj:9: warning: a free-form curve or surface statement (cstype, "
                         "curv, surf, vp, ...) carried as text: the clean-up does not touch it "
                         "(5 times; the first is shown)\n"),
              std::string::npos)
        << r.err;
    // "usemap off" stood before the duplicate quad and is gone with it, while "usemap wood" and
    // "bevel on" stay ahead of the quad's two triangles. The curve keeps its place behind the
    // faces, and its point numbers 1 and 2 still hold because no point was merged.
    EXPECT_EQ(slurp(dir_ / "out.obj"), "# Exporter 4.1\nmtllib scene.mtl\nmaplib wood.map\n"
                                       "shadow_obj low.obj\n"
                                       "v 0 0 0\nv 1 0 0\nv 1 1 0.5\nv 0 1 0\nvp 0.5\n"
                                       "usemap wood\nbevel on\n"
                                       "f 4 1 2\n"
                                       "f 4 2 3\n"
                                       "cstype bspline\ndeg 1\ncurv 0 1 1 2\nend\n");

    // convert says the same, and what PLY has no place for is named once each.
    r = modhost({"convert", "in.obj", "out.ply"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "in.obj:9: warning: a free-form curve or surface statement (cstype, curv, "
                     "surf, vp, ...) carried as text: the clean-up does not touch it (5 times; "
                     "the first is shown)\n"
                     "out.ply: OBJ 'usemap' statements not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'bevel' statements not carried: PLY has no place for them\n"
                     "out.ply: material libraries (mtllib) not carried: PLY has no place for "
                     "them\n"
                     "out.ply: OBJ 'maplib' lines not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'shadow_obj' lines not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'vp' lines not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'cstype' lines not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'deg' lines not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'curv' lines not carried: PLY has no place for them\n"
                     "out.ply: OBJ 'end' lines not carried: PLY has no place for them\n");
    const std::string ply = slurp(dir_ / "out.ply");
    // The OBJ comment becomes a PLY comment, and the vertex element follows at once, so no other
    // line has slipped into the header between them.
    EXPECT_TRUE(ply.starts_with("ply\nformat ascii 1.0\ncomment Exporter 4.1\nelement vertex 4\n"))
        << ply;
    EXPECT_EQ(ply.find("usemap"), std::string::npos);
}

// A scan's PLY with vertex lists of different lengths and triangle strips: the
// clean-up drops the two-point face and merges the coincident points; the
// point whose copies had different lists is written once per list, and the
// strip names the merged points.
TEST_F(Modhost, TheCleanUpKeepsVertexListsAndStrips)
{
    // The header is split into pieces so that input and expected output share them. Only the two
    // counts between the pieces differ: 6 points and 3 faces go in, 5 and 2 come out.
    const std::string header = "ply\nformat ascii 1.0\ncomment scan\nelement vertex ";
    const std::string properties = "property float x\nproperty float y\nproperty float z\n"
                                   "property list uchar float w\nelement face ";
    const std::string strips = "property list uchar int vertex_indices\n"
                               "element tristrips 1\nproperty list int int vertex_indices\n"
                               "end_header\n";
    // Points 1 and 4 coincide but have the lists "1 2" and "4"; points 2 and 5 coincide and both
    // have empty lists. The third face has two corners. The strip's -1 is a separator between runs
    // and not an index, so renumbering must leave it alone.
    put("in.ply", header + "6\n" + properties + "3\n" + strips +
                      "0 0 0 1 0.5\n1 0 0 2 1 2\n1 1 0 0\n0 1 0 3 1 2 3\n1 0 0 1 4\n1 1 0 0\n"
                      "3 0 1 2\n3 4 5 3\n2 0 1\n6 0 1 2 3 -1 4\n");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.ply", "-o", "out.ply"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The pair with different lists stays as points 1 and 2, the pair with equal lists becomes
    // point 3, and the old point 3 moves to 4. The strip 0 1 2 3 -1 4 thus turns into 0 1 3 4 -1
    // 1, its last entry naming the first copy of the merged point. The second face keeps the copy
    // with its own list, 2.
    EXPECT_EQ(slurp(dir_ / "out.ply"), header + "5\n" + properties + "2\n" + strips +
                                           "0 0 0 1 0.5\n1 0 0 2 1 2\n1 0 0 1 4\n1 1 0 0\n"
                                           "0 1 0 3 1 2 3\n3 0 1 3\n3 2 3 4\n6 0 1 3 4 -1 1\n");
}

// A triangle with two corners at one place: MERGEPOINTS joins them and
// removes it, so that no output holds a face of two points (which other
// programs refuse), and says so.
TEST_F(Modhost, ASliverTriangleLeavesNoTwoPointFaceInAnyFormat)
{
    // Points 2 and 3 are the same place, so the triangle 2 3 4 has two distinct corners left after
    // the merge. The quad 1 2 4 5 uses only one of the pair and must survive.
    put("in.obj", "v 0 0 0\nv 1 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 4 5\nf 2 3 4\n");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("after:  4 points, 1 polygon\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  MERGEPOINTS merged 1 point; 1 polygon fell below three points and "
                         "was removed\n"),
              std::string::npos)
        << r.out;
    // The quad 1 2 4 5 is written as 1 2 3 4: the points behind the merged one each move down by
    // one. It is flat, so it is not split.
    EXPECT_EQ(slurp(dir_ / "out.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                       "f 1 2 3 4\n");
    // Repeats the check for both PLY encodings, this time reading the counts from the JSON, which
    // gives them per command.
    for (const char* encoding : {"--ply-ascii", "--ply-binary"}) {
        r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.ply", encoding, "--json"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        const auto merge =
            std::find_if(j["commands"].begin(), j["commands"].end(),
                         [](const auto& c) { return c["command"] == "MERGEPOINTS"; });
        // Stops the test before the iterator is dereferenced; at end() there is nothing to read.
        ASSERT_NE(merge, j["commands"].end());
        EXPECT_EQ((*merge)["action"],
                  "merged 1 point; 1 polygon fell below three points and was removed");
        // The five points and two polygons are those of the input, so the commands before
        // MERGEPOINTS removed nothing and the triangle's removal is its doing.
        EXPECT_EQ((*merge)["before"], (nlohmann::json{{"points", 5}, {"polygons", 2}}));
        EXPECT_EQ((*merge)["after"], (nlohmann::json{{"points", 4}, {"polygons", 1}}));
        EXPECT_EQ(mesh_text(dir_ / "out.ply"), "layer 1\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                               "kind 0 surface Default part : 1 2 3 4\n")
            << encoding;
    }
}

// A UV seam through coincident points: MERGEPOINTS joins the points and keeps
// the two sides' texture coordinates per corner; the writers, which hold them
// per point, split the seam points again. "after:" counts the points written.
TEST_F(Modhost, AfterCountsThePointsTheOutputFileHolds)
{
    // Points 1 and 4 share a place, as do 2 and 7, but u is 0.5 on the left quad and 0.75 on the
    // right. Merging takes the 8 points to 6; writing one u per point needs both copies of the two
    // seam points again, which makes 8.
    put("in.ply", "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\n"
                  "property float y\nproperty float z\nproperty float u\nproperty float v\n"
                  "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
                  "0 0 0 0 0\n1 0 0 0.5 0\n1 1 0 0.5 1\n0 1 0 0 1\n"
                  "1 0 0 0.75 0\n2 0 0 1 0\n2 1 0 1 1\n1 1 0 0.75 1\n"
                  "4 0 1 2 3\n4 4 5 6 7\n");
    for (const char* out : {"out.obj", "out.ply"}) {
        ProcessResult r = modhost({"run", FERROW_MODULE, "in.ply", "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The newline in front ties the text to the start of a line.
        EXPECT_NE(r.out.find("\nafter:  8 points, 2 polygons\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("MERGEPOINTS merged 2 points\n"), std::string::npos) << r.out;
        r = modhost({"run", FERROW_MODULE, "in.ply", "-o", out, "--json"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["after"], (nlohmann::json{{"points", 8}, {"polygons", 2}})) << out;
        // The last command's count is that of the mesh in memory, 6, while the summary's "after"
        // is 8. The two are meant to differ here, and making them agree would give a wrong number
        // for one of them.
        EXPECT_EQ(j["commands"].back()["after"]["points"], 6) << "the mesh itself";
        modhost::Scene written;
        std::string error;
        ASSERT_TRUE(modhost::read_mesh((dir_ / out).string(), &written, &error)) << error;
        // Reads the file back and counts, so the printed number is held against what is really on
        // disk.
        EXPECT_EQ(written.current().point_count(), 8u) << out;
    }
    // out.obj is still there from the first round, as the second one wrote out.ply. The count in
    // its opening comment must also be that of the file, 8.
    EXPECT_TRUE(slurp(dir_ / "out.obj").starts_with("# modhost mesh: 8 points, 2 polygons\n"));
}

} // namespace
