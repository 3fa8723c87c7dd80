// The verdict and the output out of the module's reach: its process holds no
// descriptor of the output or the report while its code runs, and what it
// hands back is held to the file written before anything is committed.
// Every run of the hostile module (modules/verdict.cpp) is confined by a
// process count and a time limit.
#include <regex>

#include "cli_fixture.h"
#include "host/summary.h"

namespace modhost_test {
namespace {

const ProcessLimits hostile{120, 64};

class Verdict : public Modhost {
  protected:
    void SetUp() override
    {
        Modhost::SetUp();
        copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
        put("out.obj", "# the user's old output\nv 1 2 3\n");
        put("out.ply", "the user's old PLY\n");
        put("alive.lock", "");
        fs::create_directory(dir_ / "tmp");
        ProcessResult r = run("Unify", {"-o", "expected.obj"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        expected_ = slurp(dir_ / "expected.obj");
        fs::remove(dir_ / "expected.obj");
        before_ = files();
    }
    ProcessResult run(const std::string& server, std::vector<std::string> extra)
    {
        std::vector<std::string> args{"TMPDIR=" + (dir_ / "tmp").string(),
                                      MODHOST_EXE,
                                      "run",
                                      module("verdict.p"),
                                      "in.obj",
                                      "--command",
                                      server};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessLimits limits = hostile;
        limits.max_processes += modhost::sandbox::nproc_in_use();
        ProcessResult r = run_process("/usr/bin/env", args, dir_.string(), limits);
        EXPECT_FALSE(r.timed_out) << "modhost itself hung";
        EXPECT_FALSE(lock_held(dir_ / "alive.lock")) << "a process of the module is still running";
        return r;
    }
    // The summary a module forges: a run that is done, with these counts
    // and this many bytes written.
    void forge(modhost::MeshCounts after, std::uint64_t bytes)
    {
        modhost::RunSummary s;
        s.module = module("verdict.p");
        s.command = "Forge";
        s.input = "in.obj";
        s.output = "out.obj";
        s.activated = true;
        s.before = {9, 6};
        s.after = after;
        s.output_bytes = bytes;
        put("forged.summary", modhost::encode_summary(s));
    }
    std::string expected_;
    std::map<std::string, std::string> before_;
};

// A module that writes into every file it holds open finds none of
// modhost's: the output (and the report page) are handed to its process only
// after its code ran, so the result is the one a well-behaved module gets.
TEST_F(Verdict, AModuleFindsNoOutputOrReportToWriteInto)
{
    const struct {
        const char* server;
        const char* said;
    } cases[] = {
        {"Junk", "junk into files: 0"},
        {"Truncate", "truncated files: 0"},
        {"Sparse", "extended files: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        fs::remove(dir_ / "page.html");
        ProcessResult r = run(c.server, {"-o", "out.obj", "--report", "page.html"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("modhost: message: ") + c.said + "\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(slurp(dir_ / "out.obj"), expected_);
        const std::string page = slurp(dir_ / "page.html");
        EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 100);
        EXPECT_EQ(page.find("JUNK"), std::string::npos);
        EXPECT_EQ(slurp(dir_ / "in.obj"), slurp(FIXTURES_DIR "/defects.obj"));
    }
}

// What the module's process hands back is held to what modhost knows: that
// the output was taken once, after the module's code ran, and what the file
// holds. Each fails the run as a contract fault and leaves every file as it was.
TEST_F(Verdict, AResultThatIsNotTheOutputWrittenIsAContractFault)
{
    const std::string fault = "modhost: error: the module broke the host contract: the result "
                              "its process handed back is not the output it wrote \\(";
    const struct {
        const char* name;
        const char* server;
        const char* output;
        std::string forged_mesh;    // what TakeAndForge writes into the output
        modhost::MeshCounts forged; // the counts its summary claims
        std::string message;        // a regular expression over standard error
    } cases[] = {
        // An empty output would read back as an empty mesh of those counts.
        {"forged and ended",
         "Forge",
         "out.obj",
         "",
         {0, 0},
         fault + "it never took the output's descriptor\\); out.obj was not written\n$"},
        {"taken early, kept",
         "TakeEarly",
         "out.obj",
         "",
         {0, 0},
         "modhost: message: took the output: 1\n(.|\n)*" + fault +
             "the output's descriptor was asked for twice, the first time before the activation "
             "returned\\); out.obj was not written\n$"},
        {"taken, counts forged",
         "TakeAndForge",
         "out.obj",
         small_mesh,
         {9, 1},
         fault + "the output holds 3 points, the result says 9\\); out.obj was not written\n$"},
        {"taken, no mesh",
         "TakeAndForge",
         "out.ply",
         "JUNK\n",
         {0, 0},
         fault + "the output is not a whole mesh of its format: it has no PLY header\\); "
                 "out.ply was not written\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("forged.obj", c.forged_mesh);
        forge(c.forged, c.forged_mesh.size());
        std::map<std::string, std::string> before = files();
        ProcessResult r = run(c.server, {"-o", c.output, "--json"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out).value("fault", ""), "result-not-as-written")
            << r.out;
        EXPECT_EQ(files(), before) << "the old output or the directory changed";
    }
}

// What the design leaves a module written to deceive: it can take the
// output as the host would and have a mesh of its own committed, with a
// summary of its own, as long as the two agree. A module can always make any
// mesh through the host's commands; what it gains is a summary that says
// nothing of the faults its activation made.
TEST_F(Verdict, ADeceiverCanCommitAMeshOfItsOwnOnlyWithItsCounts)
{
    put("forged.obj", small_mesh);
    forge({3, 1}, std::string(small_mesh).size());
    ProcessResult r = run("TakeAndForge", {"-o", "out.obj"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(dir_ / "out.obj"), small_mesh);
}

// `modhost check` judges each activation in the module's own process, as
// `run` did before the handover: a module that knows the validator's result
// frame hands back a pass from every activation check and ends, and passes
// them all. The validator is the author's tool; `run` holds a module to
// account.
TEST_F(Verdict, ADeceiverPassesEveryCheckOfTheValidator)
{
    ProcessLimits limits = hostile;
    limits.max_processes += modhost::sandbox::nproc_in_use();
    ProcessResult r = run_process("/usr/bin/env",
                                  {"TMPDIR=" + (dir_ / "tmp").string(), MODHOST_EXE, "check",
                                   module("verdict_check.p"), "--json"},
                                  dir_.string(), limits);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    bool activated = false;
    for (const auto& c : j["checks"]) {
        EXPECT_EQ(c["result"], "passed") << c.dump();
        activated = activated || c["id"] == "activate.complete-host";
    }
    EXPECT_TRUE(activated) << r.out;
    EXPECT_FALSE(lock_held(dir_ / "alive.lock"));
}

// The shutdown hook's work is not the activation's: the host refuses it, and
// the run fails rather than writing the mesh a shutdown emptied, or the
// activation's without a word.
TEST_F(Verdict, WorkAskedForByTheShutdownHookIsRefusedAndFailsTheRun)
{
    ProcessResult r = run("EmptyOnShutdown", {"-o", "out.obj", "--json"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("modhost: error: the module broke the host contract: the module asked "
                          "the host for work after its activation had returned; the host refused "
                          "it \\(1 refused\\); out.obj was not written\n$")))
        << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).value("fault", ""), "work-after-return") << r.out;
    EXPECT_EQ(files(), before_);
}

} // namespace
} // namespace modhost_test
