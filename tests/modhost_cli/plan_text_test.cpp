// The plan as the Windows child receives it: every field it reads comes back
// as it was set, and text that is no plan is refused with why.
#include <gtest/gtest.h>

#include "host/plan_text.h"

namespace {

using modhost::RunPlan;

TEST(PlanText, CarriesEveryFieldTheModuleProcessReads)
{
    RunPlan p;
    p.module = "plug-ins/my plug-in.p";
    p.command = "Tidy";
    p.input = "/meshes/in put.ply";
    p.output = "out.stl";
    p.input_limit = 5'000'000'000ULL;
    p.format = modhost::MeshFormat::StlAscii;
    p.mode = modhost::SelectMode::Points;
    p.start_dir = "/home/someone/work";
    p.scratch_dir = "/tmp/modhost-scratch-abc";
    p.host.file_answer = "C:\\answer.obj";
    p.host.dir_answer = "/dir";
    p.host.progress_bar = true;
    p.host.information_lines = false;
    p.trace = true;
    p.json = true;

    RunPlan q;
    std::string why;
    ASSERT_TRUE(modhost::read_plan_text(modhost::plan_text(p), &q, &why)) << why;
    EXPECT_EQ(q.module, p.module);
    EXPECT_EQ(q.command, p.command);
    EXPECT_EQ(q.input, p.input);
    EXPECT_EQ(q.output, p.output);
    EXPECT_EQ(q.input_limit, p.input_limit);
    EXPECT_EQ(q.format, p.format);
    EXPECT_EQ(q.mode, p.mode);
    EXPECT_EQ(q.start_dir, p.start_dir);
    EXPECT_EQ(q.scratch_dir, p.scratch_dir);
    EXPECT_EQ(q.host.file_answer, p.host.file_answer);
    EXPECT_EQ(q.host.dir_answer, p.host.dir_answer);
    EXPECT_EQ(q.host.progress_bar, p.host.progress_bar);
    EXPECT_EQ(q.host.information_lines, p.host.information_lines);
    EXPECT_EQ(q.trace, p.trace);
    EXPECT_EQ(q.json, p.json);

    // No file answer stays none: every request is then cancelled.
    p.host.file_answer.reset();
    RunPlan r;
    ASSERT_TRUE(modhost::read_plan_text(modhost::plan_text(p), &r, &why)) << why;
    EXPECT_FALSE(r.host.file_answer.has_value());
}

TEST(PlanText, RefusesTextThatIsNoPlan)
{
    for (const char* text : {"", "[1, 2]", "{\"module\": \"m.p\"}", "{\"module\": 3}"}) {
        RunPlan q;
        std::string why;
        EXPECT_FALSE(modhost::read_plan_text(text, &q, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

} // namespace
