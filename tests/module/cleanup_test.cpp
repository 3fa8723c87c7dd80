// The clean-up sequence end to end: the whole ordered list of host calls that
// one activation of a freshly loaded module makes, for hosts that answer the
// two polygon counts, the mode question and the commands differently; then a
// second activation in the same load, which looks up only the commands whose
// code is not yet known.
#include "host_calls.h"
#include "loaded_ferrow.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace ferrow_test {
namespace {

using Setup = std::function<void(testkit::HostDouble&)>;

// The activation's own calls before the sequence.
Calls started() { return activation_start() + library_start(); }

Setup counts(ModValue first, ModValue second)
{
    return [=](testkit::HostDouble& host) { host.polygon_counts({first, second}); };
}
Setup mode(int answer, ModValue first = 1, ModValue second = 1)
{
    return [=](testkit::HostDouble& host) {
        host.mode_answer(answer);
        host.polygon_counts({first, second});
    };
}

struct CleanupCase {
    std::string name;
    Setup setup;
    Calls sequence; // the calls after the activation's own start
};
// Test output names the case, not its bytes.
void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

// With both counts non-zero, mode 1: every step, both conditional commands.
Calls full_sequence(Send send = first_use)
{
    return opening_lines() + nvlt_selection(send) + count_block() + delete_command(send) +
           merge_points(send) + unify_polygons(send) + nonplanar_selection(send) + count_block() +
           triple_command(send) + closing_line(1);
}

const CleanupCase cleanup_cases[] = {
    {"BothCountsNonZero", counts(2, 5), full_sequence()},
    {"BothCountsZero", counts(0, 0),
     opening_lines() + nvlt_selection() + count_block() + merge_points() + unify_polygons() +
         nonplanar_selection() + count_block() + closing_line(1)},
    {"OnlyFirstCountNonZero", counts(4, 0),
     opening_lines() + nvlt_selection() + count_block() + delete_command() + merge_points() +
         unify_polygons() + nonplanar_selection() + count_block() + closing_line(1)},
    {"OnlySecondCountNonZero", counts(0, 7),
     opening_lines() + nvlt_selection() + count_block() + merge_points() + unify_polygons() +
         nonplanar_selection() + count_block() + triple_command() + closing_line(1)},
    // Any count other than 0, a negative one too, asks for the command.
    {"NegativeCountsAreNotZero", counts(-1, -3), full_sequence()},
#if UINTPTR_MAX > 0xFFFFFFFFu
    // A count is the slot's 32-bit word: on a 64-bit build, bits above it alone
    // make a count of 0 and ask for nothing.
    {"CountsAreTheLow32Bits", counts(ModValue{1} << 32, (ModValue{3} << 32) | 2),
     opening_lines() + nvlt_selection() + count_block() + merge_points() + unify_polygons() +
         nonplanar_selection() + count_block() + triple_command() + closing_line(1)},
#endif
    // No session: no count is taken, and neither conditional command follows.
    {"SessionsRefused",
     [](testkit::HostDouble& host) {
         host.refuse_sessions();
         host.polygon_counts({3, 3});
     },
     opening_lines() + nvlt_selection() + refused_count() + merge_points() + unify_polygons() +
         nonplanar_selection() + refused_count() + closing_line(1)},
    // Failed commands change nothing in the course of the sequence.
    {"EveryCommandFails",
     [](testkit::HostDouble& host) {
         host.command_status(1);
         host.polygon_counts({1, 1});
     },
     full_sequence()},
    {"EveryCommandFailsNegative",
     [](testkit::HostDouble& host) {
         host.command_status(-1);
         host.polygon_counts({0, 0});
     },
     opening_lines() + nvlt_selection() + count_block() + merge_points() + unify_polygons() +
         nonplanar_selection() + count_block() + closing_line(1)},
    // The closing line: the point line for mode 0, the polygon line otherwise.
    {"Mode0ClosesWithThePointLine", mode(0),
     opening_lines() + nvlt_selection() + count_block() + delete_command() + merge_points() +
         unify_polygons() + nonplanar_selection() + count_block() + triple_command() +
         point_line()},
    {"Mode1ClosesWithThePolygonLine", mode(1), full_sequence()},
    {"Mode2ClosesWithThePolygonLine", mode(2), full_sequence()},
    {"ModeMinus1ClosesWithThePolygonLine", mode(-1), full_sequence()},
    {"Mode0WithCountsZero", mode(0, 0, 0),
     opening_lines() + nvlt_selection() + count_block() + merge_points() + unify_polygons() +
         nonplanar_selection() + count_block() + point_line()},
    // A host that knows no command: every command is looked up and runs as code 0.
    {"FindCommandAlwaysZero",
     [](testkit::HostDouble& host) {
         host.unknown_commands();
         host.polygon_counts({1, 1});
     },
     full_sequence(unknown)},
};

class Cleanup : public LoadedFerrow, public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(Cleanup, SendsTheWholeSequenceInOrder)
{
    const CleanupCase& c = GetParam();
    testkit::HostDouble host;
    c.setup(host);

    EXPECT_EQ(activate(host), ACTIVATE_OK);
    EXPECT_EQ(host.calls(), started() + c.sequence);
    expect_host_contract_kept(host);
}

INSTANTIATE_TEST_SUITE_P(Ferrow, Cleanup, ::testing::ValuesIn(cleanup_cases),
                         [](const auto& info) { return info.param.name; });

TEST_F(LoadedFerrow, EveryCommandGetsTheSameResultRecord)
{
    testkit::HostDouble host;
    host.polygon_counts({1, 1});
    EXPECT_EQ(activate(host), ACTIVATE_OK);
    // Six commands ran, all handed one address.
    EXPECT_EQ(host.result_addresses().size(), 1u);
    EXPECT_EQ(host.result_addresses().count(nullptr), 0u);
}

// ---- A second activation in the same load ---------------------------------------

struct RepeatCase {
    std::string name;
    Setup first;  // the host for the first activation
    Setup second; // what changes before the second
    Calls second_calls;
    std::vector<std::string> second_lookups; // the same calls' find_command names
};
// Test output names the case, not its bytes.
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

const RepeatCase repeat_cases[] = {
    {"EveryCodeKnown", counts(1, 1), counts(1, 1), started() + full_sequence(cached), {}},
    // DELETE and TRIPLE are looked up in the first activation that needs them.
    {"ConditionalCommandsFirstNeededNow",
     counts(0, 0),
     counts(1, 1),
     started() + opening_lines() + nvlt_selection(cached) + count_block() +
         delete_command(first_use) + merge_points(cached) + unify_polygons(cached) +
         nonplanar_selection(cached) + count_block() + triple_command(first_use) + closing_line(1),
     {"DELETE", "TRIPLE"}},
    {"OnlyTripleFirstNeededNow",
     counts(3, 0),
     counts(3, 3),
     started() + opening_lines() + nvlt_selection(cached) + count_block() + delete_command(cached) +
         merge_points(cached) + unify_polygons(cached) + nonplanar_selection(cached) +
         count_block() + triple_command(first_use) + closing_line(1),
     {"TRIPLE"}},
    // A code of 0 is no code: the wrapper looks the name up again next time.
    {"ZeroCodeIsLookedUpAgain",
     [](testkit::HostDouble& host) {
         host.command_code("DELETE", 0);
         host.polygon_counts({1, 1});
     },
     [](testkit::HostDouble& host) {
         host.command_code("DELETE", 120);
         host.polygon_counts({1, 1});
     },
     started() + opening_lines() + nvlt_selection(cached) + count_block() +
         delete_command(first_use) + merge_points(cached) + unify_polygons(cached) +
         nonplanar_selection(cached) + count_block() + triple_command(cached) + closing_line(1),
     {"DELETE"}},
    {"FindCommandAlwaysZero",
     [](testkit::HostDouble& host) {
         host.unknown_commands();
         host.polygon_counts({1, 1});
     },
     counts(1, 1),
     started() + full_sequence(unknown),
     {"SEL_POLYGON", "DELETE", "MERGEPOINTS", "UNIFYPOLS", "SEL_POLYGON", "TRIPLE"}},
    // An activation that stops at start-up runs no wrapper and caches nothing.
    {"AfterAFailedStartUp",
     [](testkit::HostDouble& host) { host.product_info(0); },
     [](testkit::HostDouble& host) {
         host.product_info(0x00320A51);
         host.polygon_counts({1, 1});
     },
     started() + full_sequence(first_use),
     {"SEL_POLYGON", "DELETE", "MERGEPOINTS", "UNIFYPOLS", "SEL_POLYGON", "TRIPLE"}},
};

class SecondActivation : public LoadedFerrow, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(SecondActivation, LooksUpOnlyCommandsWithoutACode)
{
    const RepeatCase& c = GetParam();
    testkit::HostDouble host;
    c.first(host);
    EXPECT_EQ(activate(host), ACTIVATE_OK);
    expect_host_contract_kept(host);

    host.clear_calls();
    c.second(host);
    EXPECT_EQ(activate(host), ACTIVATE_OK);
    EXPECT_EQ(host.calls(), c.second_calls);
    EXPECT_EQ(looked_up(host.calls()), c.second_lookups);
    // Both activations handed the host one and the same result record.
    expect_host_contract_kept(host);
}

INSTANTIATE_TEST_SUITE_P(Ferrow, SecondActivation, ::testing::ValuesIn(repeat_cases),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace ferrow_test
