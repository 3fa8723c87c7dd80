// The chain's steps as the host sees them, on the recording host double: the
// scan selects the visible points only, each step runs with its argument, and
// a refused step stops the chain.
#include <host_double.h>
#include <module_file.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef TIDY_MODULE
#define TIDY_MODULE "command_chain.p"
#endif

namespace {

using Calls = std::vector<std::string>;

// The calls of the host record that start with one of `prefixes`.
Calls only(const testkit::HostDouble& host, const std::vector<std::string>& prefixes)
{
    Calls out;
    for (const std::string& call : host.calls())
        for (const std::string& prefix : prefixes)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
    return out;
}

int activate(testkit::ModuleFile& file, testkit::HostDouble& host, const char* name)
{
    for (const ServerEntry* s = file.descriptor()->servers; s->class_name != nullptr; ++s)
        if (std::string(s->server_name) == name)
            return s->activate(MOD_INTERFACE_VERSION, host.lookup(), host.iface());
    ADD_FAILURE() << "no server " << name;
    return -1;
}

const std::string clear_points =
    "run_command(SEL_POINT, [S\"CLEAR\", S\"VOLUME\", V<-1e+30 -1e+30 -1e+30>, "
    "V<1e+30 1e+30 1e+30>], opsel 1)";

TEST(Tidy, SelectsTheVisiblePointsThenMergesAndUnifies)
{
    struct Case {
        const char* server;
        std::string merge;
    };
    for (const Case& c : {Case{"Tidy", "run_command(MERGEPOINTS, [F0], opsel 1)"},
                          Case{"TidyNear", "run_command(MERGEPOINTS, [F0.01], opsel 1)"}}) {
        SCOPED_TRACE(c.server);
        testkit::ModuleFile file(TIDY_MODULE);
        ASSERT_TRUE(file.ok()) << file.error();
        testkit::HostDouble host;
        host.scan_elements(4, 0).real_results(); // point 2 of 4 is hidden

        EXPECT_EQ(activate(file, host, c.server), ACTIVATE_OK);
        EXPECT_EQ(only(host, {"run_command(", "point_select(", "message_"}).size(), 7u);
        EXPECT_EQ(only(host, {"run_command(", "point_select("}),
                  (Calls{clear_points, "point_select(0, 1)", "point_select(1, 1)",
                         "point_select(3, 1)", c.merge, "run_command(UNIFYPOLS, [], opsel 1)"}));
        EXPECT_EQ(host.fault(), "");
    }
}

// A refused step is the last one sent: what came after it would act on a
// mesh the user did not expect.
TEST(Tidy, ARefusedStepEndsTheChainWithAMessage)
{
    struct Case {
        const char* refused;
        Calls sent;
    };
    const Case cases[] = {
        {"SEL_POINT", {clear_points}},
        {"MERGEPOINTS", {clear_points, "run_command(MERGEPOINTS, [F0], opsel 1)"}},
        {"UNIFYPOLS",
         {clear_points, "run_command(MERGEPOINTS, [F0], opsel 1)",
          "run_command(UNIFYPOLS, [], opsel 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        testkit::ModuleFile file(TIDY_MODULE);
        ASSERT_TRUE(file.ok()) << file.error();
        testkit::HostDouble host;
        host.scan_elements(4, 0).command_status(c.refused, 3);

        EXPECT_EQ(activate(file, host, "Tidy"), ACTIVATE_OK);
        EXPECT_EQ(only(host, {"run_command("}), c.sent);
        EXPECT_EQ(only(host, {"message_3("}).size(), 1u) << "the user is told once";
        EXPECT_EQ(host.fault(), "");
    }
}

TEST(Tidy, RefusedSessionRunsNoMerge)
{
    testkit::ModuleFile file(TIDY_MODULE);
    ASSERT_TRUE(file.ok()) << file.error();
    testkit::HostDouble host;
    host.refuse_sessions();

    EXPECT_EQ(activate(file, host, "Tidy"), ACTIVATE_OK);
    EXPECT_EQ(only(host, {"run_command("}), Calls{clear_points});
    EXPECT_EQ(only(host, {"message_3("}).size(), 1u);
    EXPECT_EQ(host.fault(), "");
}

} // namespace
