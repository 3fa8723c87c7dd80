#include "isolation.h"

#include "contract/contract_faults.h"
#include "host/signal_cleanup.h"
#include "sandbox/contained_run.h"

#include <exception>

namespace modhost::check {

namespace {

std::string processes(int n) { return std::to_string(n) + (n == 1 ? " process" : " processes"); }

} // namespace

CheckResult run_isolated(const std::string& name, const ChildLimits& child,
                         const std::function<Verdict()>& body, std::string* payload)
{
    sandbox::Limits limits;
    limits.timeout_seconds = child.timeout_seconds;
    limits.memory_bytes = child.memory_bytes;
    limits.writable_dir = child.scratch_dir;
    sandbox::Outcome o = sandbox::run_contained(
        [&body] {
            Verdict verdict = body();
            // The verdict, then its fault, its reason and the payload split by NULs.
            std::string message = (verdict.passed ? "P" : "F") + verdict.fault;
            for (const std::string* part : {&verdict.reason, &verdict.payload}) {
                message.push_back('\0');
                message += *part;
            }
            return message;
        },
        limits);

    // The validator itself was interrupted: the check's processes are gone, the
    // validation's scratch folder goes, and modhost ends with the signal.
    if (o.end == sandbox::End::Stopped)
        end_with_signal(o.signal);
    std::string seen = sandbox::excerpt(o.output);
    auto with_output = [&](std::string reason) {
        return seen.empty() ? reason : reason + "; output: " + seen;
    };
    switch (o.end) {
    case sandbox::End::TimedOut:
        return {name, Result::TimedOut, with_output(describe(o)), {}, {}, {}};
    case sandbox::End::Signalled:
    case sandbox::End::Exited:
    case sandbox::End::Lost:
    case sandbox::End::OutOfMemory:
        return {name, Result::Crashed, with_output(describe(o)), {}, {}, {}};
    case sandbox::End::NotStarted: return {name, Result::Failed, describe(o), {}, {}, {}};
    case sandbox::End::Stopped:
    case sandbox::End::Finished: break;
    }
    const std::string& message = o.payload;
    auto part = [&](std::size_t n) {
        std::size_t begin = 1;
        for (std::size_t i = 0; i < n && begin != std::string::npos; ++i) {
            begin = message.find('\0', begin);
            begin = begin == std::string::npos ? begin : begin + 1;
        }
        if (begin == std::string::npos || begin > message.size())
            return std::string();
        return message.substr(begin, message.find('\0', begin) - begin);
    };
    CheckResult out{
        name, message.starts_with("P") ? Result::Passed : Result::Failed, part(1), {}, part(0), {}};
    if (payload)
        *payload = part(2);
    // A module starts no process: one that outlives the activation, or that
    // a host's own child handling reaps, breaks a host all the same.
    int started = o.started > o.left ? o.started : o.left;
    if (started > 0 && out.result == Result::Passed) {
        out.result = Result::Failed;
        out.reason = "the module started " + processes(started);
        if (o.left > 0) {
            out.reason += ": " + contract::describe(contract::Fault::ProcessesLeftRunning, {},
                                                    std::to_string(o.left) + " killed");
            out.fault = contract::info(contract::Fault::ProcessesLeftRunning).id;
        }
    }
    // What the module wrote is shown for a passed check too: the library's
    // reports of a broken calling contract ("assertion failed: ...") go there,
    // and the host contract alone does not see them.
    out.reason = with_output(out.reason);
    return out;
}

} // namespace modhost::check
