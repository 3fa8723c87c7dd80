// The activation's own steps: the version test, its two required services, the
// mode question and the library's start-up, each with the host calls it makes
// and the result code it gives.
#include "host_calls.h"
#include "loaded_ferrow.h"

#include <functional>
#include <ostream>
#include <string>

namespace ferrow_test {
namespace {

// The clean-up of a fresh module against the default host (mode 1, counts 0).
Calls cleanup_with_counts_zero()
{
    return opening_lines() + nvlt_selection() + count_block() + merge_points() + unify_polygons() +
           nonplanar_selection() + count_block() + closing_line(1);
}

struct ActivationCase {
    std::string name;
    int version;
    std::function<void(testkit::HostDouble&)> setup;
    int result;
    Calls calls;
};
// Test output names the case, not its bytes.
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

void complete(testkit::HostDouble&) {}
auto withhold(const char* service)
{
    return [service](testkit::HostDouble& host) { host.withhold(service); };
}

const ActivationCase activation_cases[] = {
    {"CompleteHost", 3, complete, ACTIVATE_OK,
     activation_start() + library_start() + cleanup_with_counts_zero()},
    {"Version2", 2, complete, ACTIVATE_BAD_VERSION, {}},
    {"Version4", 4, complete, ACTIVATE_BAD_VERSION, {}},
    {"Version0", 0, complete, ACTIVATE_BAD_VERSION, {}},
    {"NoStateQuery", 3, withhold(SVC_STATE_QUERY), ACTIVATE_NO_SERVICE, lookup(SVC_STATE_QUERY)},
    {"NoInfoMessages", 3, withhold(SVC_INFO_MESSAGES), ACTIVATE_NO_SERVICE,
     lookup(SVC_STATE_QUERY) + lookup(SVC_INFO_MESSAGES)},
    // The library requires these as well; it makes every lookup and then stops.
    {"NoDynamicMonitor", 3, withhold(SVC_DYNAMIC_MONITOR), ACTIVATE_OK,
     activation_start() + library_start()},
    {"NoSurfaceFunctions", 3, withhold(SVC_SURFACE_FUNCS), ACTIVATE_OK,
     activation_start() + library_start()},
    {"NoFontList", 3, withhold(SVC_FONT_LIST), ACTIVATE_OK, activation_start() + library_start()},
    {"NoDisplayInfo", 3, withhold(SVC_DISPLAY_INFO), ACTIVATE_OK,
     activation_start() + library_start()},
    {"NoFileRequest", 3, withhold(SVC_FILE_REQUEST), ACTIVATE_OK,
     activation_start() + library_start()},
    {"NoDirectoryInfo", 3, withhold(SVC_DIRECTORY_INFO), ACTIVATE_OK,
     activation_start() + library_start()},
    {"ProductInfoZero", 3, [](testkit::HostDouble& host) { host.product_info(0); }, ACTIVATE_OK,
     activation_start() + library_start_without_product()},
    // Withheld values that the library does not require: start-up goes on.
    {"NoSystemIdOrLocale", 3,
     [](testkit::HostDouble& host) {
         host.withhold(SVC_SYSTEM_ID);
         host.withhold(SVC_LOCALE_INFO);
     },
     ACTIVATE_OK, activation_start() + library_start() + cleanup_with_counts_zero()},
};

class Activation : public LoadedFerrow, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(Activation, GivesItsResultAfterExactlyTheseHostCalls)
{
    const ActivationCase& c = GetParam();
    testkit::HostDouble host;
    c.setup(host);

    EXPECT_EQ(activate(host, c.version), c.result);
    EXPECT_EQ(host.calls(), c.calls);
    expect_host_contract_kept(host);
}

INSTANTIATE_TEST_SUITE_P(Ferrow, Activation, ::testing::ValuesIn(activation_cases),
                         [](const auto& info) { return info.param.name; });

TEST_F(LoadedFerrow, BadVersionNeverCallsTheLookupNorTouchesTheInterface)
{
    // Null records would crash any use of them.
    for (int version : {2, 4})
        EXPECT_EQ(descriptor().servers[0].activate(version, nullptr, nullptr),
                  ACTIVATE_BAD_VERSION);
}

// A host that hands no lookup function offers no service: the activation
// answers as for a missing state query instead of calling through null.
TEST_F(LoadedFerrow, NoLookupFunctionIsAMissingService)
{
    EXPECT_EQ(descriptor().servers[0].activate(MOD_INTERFACE_VERSION, nullptr, nullptr),
              ACTIVATE_NO_SERVICE);
}

TEST_F(LoadedFerrow, AsksModeOnceWithZeroBeforeTheLibraryStarts)
{
    testkit::HostDouble host;
    host.mode_answer(0);
    EXPECT_EQ(activate(host), ACTIVATE_OK);

    const Calls& calls = host.calls();
    int asked = 0;
    for (const std::string& call : calls)
        asked += call.rfind("mode(", 0) == 0;
    EXPECT_EQ(asked, 1);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2], "mode(0)");
    EXPECT_EQ(calls[3], lookup(SVC_PRODUCT_INFO)[0]) << "the library's first lookup follows";
}

} // namespace
} // namespace ferrow_test
