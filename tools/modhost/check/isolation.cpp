#include "isolation.h"

#include <contained_run.h>
#include <contract/contract_faults.h>

#include <exception>

namespace modhost::check {

namespace {

std::string processes(int n) { return std::to_string(n) + (n == 1 ? " process" : " processes"); }

} // namespace

CheckResult run_isolated(const std::string& name, double timeout_seconds,
                         const std::function<Verdict()>& body, std::string* payload)
{
    sandbox::Limits limits;
    limits.timeout_seconds = timeout_seconds;
    sandbox::Outcome o = sandbox::run_contained(
        [&body] {
            Verdict verdict = body();
            // The verdict, its reason and the payload, split by a NUL.
            std::string message = (verdict.passed ? "P" : "F") + verdict.reason;
            message.push_back('\0');
            message += verdict.payload;
            return message;
        },
        limits);

    std::string seen = sandbox::excerpt(o.output);
    auto with_output = [&](std::string reason) {
        return seen.empty() ? reason : reason + "; output: " + seen;
    };
    switch (o.end) {
    case sandbox::End::TimedOut: return {name, Result::TimedOut, with_output(describe(o)), {}};
    case sandbox::End::Signalled:
    case sandbox::End::Exited:
    case sandbox::End::Lost: return {name, Result::Crashed, with_output(describe(o)), {}};
    case sandbox::End::NotStarted: return {name, Result::Failed, describe(o), {}};
    case sandbox::End::Finished: break;
    }
    const std::string& message = o.payload;
    auto split = message.find('\0');
    CheckResult out{name, message.starts_with("P") ? Result::Passed : Result::Failed, {}, {}};
    out.reason = message.empty() ? std::string{}
                                 : message.substr(1, split == std::string::npos ? std::string::npos
                                                                                : split - 1);
    if (payload && split != std::string::npos)
        *payload = message.substr(split + 1);
    // A module starts no process: one that outlives the activation, or that
    // a host's own child handling reaps, breaks a host all the same.
    int started = o.started > o.left ? o.started : o.left;
    if (started > 0 && out.result == Result::Passed) {
        out.result = Result::Failed;
        out.reason = "the module started " + processes(started);
        if (o.left > 0)
            out.reason += ": " + contract::describe(contract::Fault::ProcessesLeftRunning, {},
                                                    std::to_string(o.left) + " killed");
    }
    // What the module wrote is shown for a passed check too: the library's
    // reports of a broken calling contract ("assertion failed: ...") go there,
    // and the host contract alone does not see them.
    out.reason = with_output(out.reason);
    return out;
}

} // namespace modhost::check
