// What one activation leaves of the host's process, a check for each part of
// it: every activation of every check is held to all of them as well, and
// these name each rule on its own, so that `--only` runs it and a failure
// says which rule it broke.
#include "checks.h"
#include "probe.h"
#include "process_state.h"

namespace modhost::check {

std::vector<Check> process_checks()
{
    std::vector<Check> checks;
    for (const PartInfo& info : process_parts()) {
        Part part = info.part;
        checks.push_back({std::string("process.") + info.id,
                          std::string("an activation leaves ") + info.what + " as it found it",
                          Needs::Activation, [part, what = info.what](const Subject& s) {
                              // A part a Windows process does not have: the
                              // activation is still held to every other rule.
                              const bool applies = part_applies(part);
                              Verdict v = activate_judged(
                                  s.path, s.server.index,
                                  [part, applies](const Aftermath& a) -> std::optional<Problem> {
                                      if (!applies)
                                          return std::nullopt;
                                      if (auto change = part_change(part, a.before, a.after))
                                          return Problem{change->text(), change->id()};
                                      return std::nullopt;
                                  });
                              if (!applies)
                                  v.reason = "not applicable to a Windows DLL (" +
                                             std::string(what) + ": a POSIX process's alone); " +
                                             v.reason;
                              return v;
                          }});
    }
    checks.push_back(
        {"process.threads",
         "an activation leaves no thread it started running when it returns (a host's data is "
         "the host's own once the activation returned)",
         Needs::Activation, [](const Subject& s) {
             return activate_judged(s.path, s.server.index,
                                    [](const Aftermath& a) -> std::optional<Problem> {
                                        if (a.threads_left == 0)
                                            return std::nullopt;
                                        contract::Finding f = threads_fault(a.threads_left);
                                        return Problem{f.text(), f.id()};
                                    });
         }});
    return checks;
}

} // namespace modhost::check
