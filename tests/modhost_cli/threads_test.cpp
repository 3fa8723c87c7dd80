// `modhost run --threads N`: the output file, the --json summary and the
// report page are the same bytes for every thread count (less the measured
// seconds), on the bundled examples and on a mesh large enough that
// MERGEPOINTS takes its threaded path; a count that is not one is refused.
#include <algorithm>
#include <random>
#include <regex>
#include <sstream>

#include "cli_fixture.h"

namespace modhost_test {
namespace {

// The summary and report less what a clock gave.
std::string without_seconds(const std::string& text)
{
    static const std::regex seconds(R"re("seconds":\s*[-+0-9.eE]+)re");
    return std::regex_replace(text, seconds, "\"seconds\": _");
}

// 80,000 points on a lattice, most of them shared by several quads' corners
// as separate points, a few moved off by less than the automatic distance.
std::string crowded_obj()
{
    std::mt19937 rng(9);
    std::ostringstream out;
    out.precision(17);
    const int points = 80000;
    for (int i = 0; i < points; ++i) {
        const int cell = static_cast<int>(rng() % 9000);
        const double nudge = rng() % 5 == 0 ? 1e-9 * static_cast<double>(rng() % 7) : 0.0;
        out << "v " << cell % 100 + nudge << " " << cell / 100 << " " << cell % 7 << "\n";
    }
    for (int p = 0; p + 4 <= points; p += 4)
        out << "f " << p + 1 << " " << p + 2 << " " << p + 3 << " " << p + 4 << "\n";
    return out.str();
}

class Threads : public Modhost {
  protected:
    struct Result {
        std::string output, json, report;
    };
    Result run_with(const std::string& in, const std::string& out, const std::string& threads)
    {
        ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out, "--json", "--report",
                                   "report.html", "--threads", threads});
        EXPECT_EQ(r.exit_code, 0) << threads << ": " << r.err;
        return {slurp(dir_ / out), without_seconds(r.out),
                without_seconds(slurp(dir_ / "report.html"))};
    }
    void expect_every_count_alike(const std::string& in, const std::string& out)
    {
        const Result one = run_with(in, out, "1");
        ASSERT_FALSE(one.output.empty()) << in;
        for (const char* threads : {"2", "3", "8"}) {
            const Result many = run_with(in, out, threads);
            EXPECT_EQ(many.output, one.output) << in << " --threads " << threads;
            EXPECT_EQ(many.json, one.json) << in << " --threads " << threads;
            EXPECT_EQ(many.report, one.report) << in << " --threads " << threads;
        }
    }
};

TEST_F(Threads, BundledExamplesComeOutTheSameForEveryCount)
{
    std::vector<fs::path> examples;
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR))
        if (e.is_regular_file() && e.path().extension() != ".md")
            examples.push_back(e.path());
    std::sort(examples.begin(), examples.end());
    ASSERT_FALSE(examples.empty());
    for (const fs::path& e : examples)
        expect_every_count_alike(e.string(), "out" + e.extension().string());
}

TEST_F(Threads, ALargeMergeComesOutTheSameForEveryCount)
{
    put("crowded.obj", crowded_obj());
    expect_every_count_alike("crowded.obj", "out.obj");
    // The mesh is one MERGEPOINTS has work on.
    const Result one = run_with("crowded.obj", "out.obj", "1");
    EXPECT_NE(one.json.find("MERGEPOINTS merged"), std::string::npos) << one.json;
}

TEST_F(Threads, ACountThatIsNotOneIsACommandLineError)
{
    put("in.obj", small_mesh);
    for (const char* bad : {"0", "00", "-1", "abc", "1.5", ""}) {
        ProcessResult r =
            modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--threads", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_NE(r.err.find("--threads"), std::string::npos) << bad << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.obj")) << bad;
    }
}

} // namespace
} // namespace modhost_test
