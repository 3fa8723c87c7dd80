// A check's result as the record the --json output and the Windows DLL's
// check runner carry: read back as it was written, and a record that is not
// one refused.
#include "check/result_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using modhost::check::CheckResult;
using modhost::check::Result;

// The cases cover five Result values, with and without a fault id and a payload, so each of those
// must survive the trip on its own.
TEST(ResultRecord, ReadsBackWhatItWrote)
{
    const struct {
        CheckResult result;
        // Empty in the cases that carry no payload; only the command-sequence case has one, two
        // lines of index, tab and server name.
        std::string payload;
    } cases[] = {
        {{"load", Result::Passed, "loaded", "the file loads", {}, "load"}, {}},
        {{"Tidy: activate.texts", Result::Failed, "a text runs on", "texts are readable",
          "unreadable-text", "activate.texts"},
         {}},
        {{"table.command-sequence",
          Result::Passed,
          "2 command servers",
          "a server",
          {},
          "table.command-sequence"},
         "0\tTidy\n1\tCount\n"},
        {{"activate.complete-host",
          Result::Crashed,
          "killed by signal 11",
          "returns 0",
          {},
          "activate.complete-host"},
         {}},
        {{"activate.mode-2",
          Result::TimedOut,
          "still running after 3 s",
          "returns 0",
          {},
          "activate.mode-2"},
         {}},
        {{"activate.repeat-1000",
          Result::NotRun,
          "not run: the first activation crashed",
          "1000 times",
          {},
          "activate.repeat-1000"},
         {}},
    };
    for (const auto& c : cases) {
        CheckResult read;
        // A marker, not a default: it shows whether read_result_record writes to the caller's
        // string.
        std::string payload = "left over";
        // ASSERT rather than EXPECT, because the fields compared below mean nothing once a record
        // was refused.
        ASSERT_TRUE(modhost::check::read_result_record(
            modhost::check::result_record(c.result, c.payload), &read, &payload))
            << c.result.name;
        EXPECT_EQ(read.name, c.result.name);
        EXPECT_EQ(read.id, c.result.id);
        EXPECT_EQ(read.rule, c.result.rule);
        EXPECT_EQ(read.result, c.result.result) << c.result.name;
        EXPECT_EQ(read.reason, c.result.reason);
        EXPECT_EQ(read.fault, c.result.fault);
        // A record without a payload must leave the caller's string alone, so "load" expects "left
        // over" while the command-sequence case expects its two lines.
        EXPECT_EQ(payload, c.payload.empty() ? "left over" : c.payload) << c.result.name;
    }
}

// Each text is valid JSON, so parse does not throw and the refusal comes from the shape: an array,
// an unknown result word, a number as name, a boolean as fault, a missing result.
TEST(ResultRecord, RefusesWhatIsNoRecord)
{
    for (const char* text : {
             R"([])",
             R"({"name": "load", "result": "fine"})",
             R"({"name": 3, "result": "passed"})",
             R"({"name": "load", "result": "passed", "fault": false})",
             R"({"name": "load"})",
         }) {
        CheckResult read;
        EXPECT_FALSE(modhost::check::read_result_record(nlohmann::json::parse(text), &read))
            << text;
    }
}

} // namespace
