// The host calls a Ferrow activation makes, as named pieces that the tests put
// together in the order the command sends them. Each piece is written the way
// testkit::HostDouble records calls.
#pragma once

#include <halvane/halvane.h>

#include <string>
#include <vector>

namespace ferrow_test {

using Calls = std::vector<std::string>;

// Joins pieces: opening_lines() + nvlt_selection() + ...
Calls operator+(Calls a, const Calls& b);

// How a command wrapper's command goes out: whether it looks its name up first
// (its first use in this load of the module, or its cached code is still 0), and
// whether the host knows the name (run_command then names the command, else
// shows code 0 as "#0").
struct Send {
    bool lookup;
    bool known;
};
inline constexpr Send first_use{true, true};
inline constexpr Send cached{false, true};
inline constexpr Send unknown{true, false};

// ---- The activation around the sequence -------------------------------------
Calls lookup(const char* service);
// The activation's two required services and its one mode question.
Calls activation_start();
// The eleven lookups of the library's start-up, in their order.
Calls library_start();
// Start-up stopped by a "Product Info" of 0: its lookup is the last one.
Calls library_start_without_product();

// ---- The clean-up sequence ----------------------------------------------------
Calls point_line();    // "SEL_POINT SET VOLUME <0 0 0> <0 0 0>"
Calls polygon_line();  // "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>"
Calls opening_lines(); // point line, then polygon line
Calls closing_line(int mode_answer);

Calls command(const std::string& name, const std::string& args, Send send);
Calls nvlt_selection(Send send = first_use);      // SEL_POLYGON SET NVLT 3
Calls delete_command(Send send = first_use);      // DELETE
Calls merge_points(Send send = first_use);        // MERGEPOINTS 0.0
Calls unify_polygons(Send send = first_use);      // UNIFYPOLS
Calls nonplanar_selection(Send send = first_use); // SEL_POLYGON SET NONPLANAR, no limit
Calls triple_command(Send send = first_use);      // TRIPLE

// A polygon count in a short session: begin, count of 3 and 1, done.
Calls count_block();
// The same when the host opens no session: the begin alone.
Calls refused_count();

// The find_command calls among `calls`, by name.
std::vector<std::string> looked_up(const Calls& calls);

} // namespace ferrow_test
