// The module's life cycle: loaded, started, activated, shut down and unloaded,
// round after round.
#include "checks.h"
#include "probe.h"

namespace modhost::check {

namespace {

constexpr int load_cycles = 100;

// All rounds share one child and so one time limit: with 3 servers that is 300 activations.
// Whatever a round leaves behind in the process is still there for the next.
Verdict cycles(const Subject& s)
{
    for (int cycle = 0; cycle < load_cycles; ++cycle) {
        for (const Server& server : s.servers) {
            Verdict v = with_server(s.path, server.index, [](ActivateFn activate) {
                // The reason and the fault id are passed on, so that the result still names the
                // contract fault after the cycle is put in front.
                if (auto problem = activate_on(activate, {}))
                    return fail(problem->reason, problem->fault);
                return pass({});
            });
            // The first failure ends the check. Cycles are shown from 1, so a failure in the first
            // round reads "cycle 1, NAME: ...".
            if (!v.passed)
                return fail("cycle " + std::to_string(cycle + 1) + ", " + server.name + ": " +
                                v.reason,
                            v.fault);
        }
    }
    return pass(std::to_string(load_cycles) +
                " cycles of load, start-up, activation, shutdown and unload");
}

} // namespace

std::vector<Check> lifecycle_checks()
{
    return {{"load-unload-cycles",
             std::to_string(load_cycles) +
                 " rounds of load, start-up, activation, shutdown and unload all keep the contract",
             Needs::Activations, cycles}};
}

} // namespace modhost::check
