// The run's summary as people read it: counts grouped in thousands, as the
// engine's reports write them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/summary.h"

namespace {

// The summary of a run of Ferrow from in.obj to out.obj with these counts.
std::string printed(modhost::MeshCounts before, modhost::MeshCounts after)
{
    modhost::RunSummary s;
    s.command = "Ferrow";
    s.module = "ferrow.p";
    s.input = "in.obj";
    s.output = "out.obj";
    s.before = before;
    s.after = after;
    s.written = true;
    std::ostringstream out;
    modhost::print_summary(out, s);
    return out.str();
}

TEST(Summary, CountsAreGroupedInThousands)
{
    EXPECT_EQ(printed({1234567, 1000}, {999, 12345678901}),
              "Ferrow (ferrow.p): ACTIVATE_OK\n"
              "before: 1,234,567 points, 1,000 polygons  (in.obj)\n"
              "after:  999 points, 12,345,678,901 polygons\n"
              "host commands: none reported\n"
              "wrote out.obj\n");
}

TEST(Summary, OneOfAKindIsNamedInTheSingular)
{
    EXPECT_EQ(printed({1, 0}, {3, 1}), "Ferrow (ferrow.p): ACTIVATE_OK\n"
                                       "before: 1 point, 0 polygons  (in.obj)\n"
                                       "after:  3 points, 1 polygon\n"
                                       "host commands: none reported\n"
                                       "wrote out.obj\n");
}

} // namespace
