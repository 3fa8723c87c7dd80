// What every library test shares: a host double, the library started on it, and
// the assertion reports caught as "<module>: <expression>" in order.
//
// md and the command-code caches are process-wide and never reset, so each test
// runs in a process of its own (gtest_discover_tests); a test that needs a fresh
// cache for every row of a table makes the table a parameterised test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_double.h"
#include "modeler_library.h"

namespace library_test {

using Calls = std::vector<std::string>;

// The call strings the host double records for one command.
std::string lookup_call(const std::string& command);
std::string run_call(const std::string& command, const std::string& arguments, int opsel);

// The eleven start-up lookups, in the order the library makes them.
Calls startup_lookups();

// Fills a stretch of the stack with non-zero bytes, so that a field a wrapper
// forgets to write shows up in what the host receives instead of reading as 0.
void dirty_stack();

class Library : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the library on the double, sets `opsel` and forgets the start-up
    // lookups, so that calls() holds only what the test itself causes.
    ModState* start(int opsel = OPSEL_USER);
    // Opens a session through the command interface with md's opsel.
    void open_session();

    // The reports made since SetUp (or the last clear_reports).
    static const std::vector<std::string>& reports();
    static void clear_reports();

    testkit::HostDouble host;
    // The contract fault the double must have seen by the end; empty for none.
    std::string expected_fault;
};

} // namespace library_test
