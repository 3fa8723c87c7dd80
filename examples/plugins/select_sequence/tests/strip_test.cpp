// Strip tested with the host kit: the module file loaded as the host loads it,
// activated against the recording host double, and judged by the host calls it
// made. md and the command-code caches are process-wide, so every test runs in
// a process of its own (gtest_discover_tests does that).
#include <host_double.h>
#include <module_file.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The commands among the host calls: what the plug-in asked the host to do.
Calls commands(const testkit::HostDouble& host)
{
    Calls out;
    for (const std::string& call : host.calls())
        if (call.rfind("run_command(", 0) == 0)
            out.push_back(call);
    return out;
}

class Strip : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_NE(file.descriptor(), nullptr);
        ASSERT_NE(file.descriptor()->startup(), nullptr);
    }
    void TearDown() override
    {
        file.descriptor()->shutdown();
        // The double catches a wrong data word or a call through a closed session.
        EXPECT_EQ(host.fault(), "");
    }
    // The table's first server: "Strip".
    int activate(int version = MOD_INTERFACE_VERSION)
    {
        const ServerEntry& server = file.descriptor()->servers[0];
        EXPECT_STREQ(server.server_name, "Strip");
        return server.activate(version, host.lookup(), host.iface());
    }

    testkit::ModuleFile file{STRIP_MODULE};
    testkit::HostDouble host;
};

const char CLEAR[] = "run_command(SEL_POLYGON, [S\"CLEAR\", S\"VOLINCL\", V<-1e+30 -1e+30 -1e+30>, "
                     "V<1e+30 1e+30 1e+30>], opsel 1)";
const char SELECT[] = "run_command(SEL_POLYGON, [S\"SET\", S\"NVLT\", I3], opsel 1)";
const char DELETE[] = "run_command(DELETE, [], opsel 1)";
const char FLIP[] = "run_command(FLIP, [], opsel 2)";

TEST_F(Strip, DeletesTheShortPolygonsThenFlipsEverything)
{
    host.polygon_counts({4});
    EXPECT_EQ(activate(), ACTIVATE_OK);
    EXPECT_EQ(commands(host), (Calls{CLEAR, SELECT, DELETE, FLIP}));
}

TEST_F(Strip, DeletesNothingWhenNoneIsShort)
{
    host.polygon_counts({0});
    EXPECT_EQ(activate(), ACTIVATE_OK);
    EXPECT_EQ(commands(host), (Calls{CLEAR, SELECT, FLIP}));
}

// The count comes from a session; without one the plug-in deletes nothing,
// since DELETE with nothing selected would remove every polygon.
TEST_F(Strip, RefusedSessionDeletesNothing)
{
    host.refuse_sessions().polygon_counts({4});
    EXPECT_EQ(activate(), ACTIVATE_OK);
    EXPECT_EQ(commands(host), (Calls{CLEAR, SELECT, FLIP}));
}

// A user in point mode gets point mode back.
TEST_F(Strip, GivesPointModeBack)
{
    host.mode_answer(0).polygon_counts({0});
    EXPECT_EQ(activate(), ACTIVATE_OK);
    const Calls sent = commands(host);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].rfind("run_command(SEL_POINT, [S\"CLEAR\"", 0), 0u) << sent[3];
}

TEST_F(Strip, FailedSelectionStopsTheSequence)
{
    host.command_status("SEL_POLYGON", 1);
    EXPECT_EQ(activate(), ACTIVATE_OK);
    EXPECT_EQ(commands(host), (Calls{CLEAR, SELECT}));
}

// A host without a service the library needs: no command at all.
TEST_F(Strip, WithheldServiceRunsNoCommand)
{
    host.withhold(SVC_FILE_REQUEST);
    EXPECT_EQ(activate(), ACTIVATE_OK);
    EXPECT_EQ(commands(host), Calls{});
}

TEST_F(Strip, OtherInterfaceVersionCallsNothing)
{
    EXPECT_EQ(activate(MOD_INTERFACE_VERSION + 1), ACTIVATE_BAD_VERSION);
    EXPECT_EQ(host.calls(), Calls{});
}

} // namespace
