/*
 * Runs a check's body directly in the calling process and turns its verdict, or a standard
 * exception, into a result, ignoring the limits.
 */
#include "in_process.h"

#include <exception>

namespace modhost::check {

CheckResult run_in_process(const std::string& name, const ChildLimits&,
                           const std::function<Verdict()>& body, std::string* payload)
{
    Verdict verdict;
    try {
        verdict = body();
    } catch (const std::exception& e) {
        return {name, Result::Crashed, std::string("the check stopped: ") + e.what(), {}, {}, {}};
    }
    if (payload)
        *payload = verdict.payload;
    // The empty fields are the rule and the id, which the body's verdict does not carry.
    return {name,
            verdict.passed ? Result::Passed : Result::Failed,
            std::move(verdict.reason),
            {},
            std::move(verdict.fault),
            {}};
}

} // namespace modhost::check
