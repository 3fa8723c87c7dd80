// What makes two pictures of the process differ, part by part; the picture
// itself is taken where the process lives (process_capture.cpp on POSIX,
// tools/modhost/win32 for a Windows DLL).
#include "process_state.h"

#include "contract/contract_faults.h"

#include <cstdio>

namespace modhost::check {

namespace {

using contract::Fault;

// At least three digits, the usual way to write a mask: 18 becomes "022".
std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode));
    return text;
}

// Every part reports under the same fault; `what` tells the parts apart.
contract::Finding changed(const std::string& what, const std::string& detail)
{
    return {Fault::ProcessStateChanged, what, detail};
}

// The first entry of `a` that `b` lacks, as "KEY" up to the separator.
std::optional<std::string> missing(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b)
{
    // Entries are compared whole and order does not matter, nor does how often an entry occurs.
    // The entry comes back whole as well; the environment case cuts it at '=' itself.
    for (const std::string& entry : a) {
        bool found = false;
        for (const std::string& other : b)
            found = found || other == entry;
        if (!found)
            return entry;
    }
    return std::nullopt;
}

// The first line of `before` and `after` that differ, as "was A, now B".
std::optional<std::string> first_difference(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after)
{
    if (before == after)
        return std::nullopt;
    // Runs to the end of the longer list, with "none" standing in for an absent line. Before {"A"}
    // and after {"A", "B"} give "was none, now B".
    for (std::size_t i = 0; i < before.size() || i < after.size(); ++i) {
        const std::string was = i < before.size() ? before[i] : "none";
        const std::string now = i < after.size() ? after[i] : "none";
        if (was != now)
            return "was " + was + ", now " + now;
    }
    return std::nullopt;
}

std::optional<std::string> difference(const std::string& before, const std::string& after)
{
    if (before == after)
        return std::nullopt;
    return "was " + before + ", now " + after;
}

} // namespace

std::span<const PartInfo> process_parts()
{
    // The order here is the order in which changes are looked for, and so decides which one is
    // reported when several parts changed. The second field completes the name of a check, as in
    // "process.umask". The array is static because the returned span points into it.
    static constexpr PartInfo parts[] = {
        {Part::WorkingDirectory, "working-directory", "the working directory"},
        {Part::Umask, "umask", "the umask"},
        {Part::SignalDispositions, "signal-dispositions", "every signal's disposition"},
        {Part::BlockedSignals, "signal-mask", "the set of blocked signals"},
        {Part::Descriptors, "descriptors", "the set of open descriptors"},
        {Part::Environment, "environment", "the environment"},
        {Part::ResourceLimits, "resource-limits",
         "every resource limit (getrlimit), soft and hard"},
        {Part::Nice, "nice", "the nice value"},
        {Part::CpuAffinity, "cpu-affinity", "the CPU affinity"},
        {Part::FloatingPoint, "floating-point",
         "the floating-point environment: rounding mode, exceptions that trap, control words"},
        {Part::Timers, "timers",
         "the interval timers (armed or not, their interval) and the set "
         "of POSIX timers"},
    };
    return parts;
}

// Compares one part and ignores the others, so a check can be held to a single rule. Parts kept as
// one text or number compare directly; lists are searched for the entry to name in the message.
std::optional<contract::Finding> part_change(Part part, const ProcessState& before,
                                             const ProcessState& after)
{
    std::optional<std::string> d;
    switch (part) {
    case Part::WorkingDirectory:
        if (before.cwd != after.cwd)
            return changed("the working directory", "was " + before.cwd + ", now " + after.cwd);
        return std::nullopt;
    case Part::Umask:
        if (before.umask != after.umask)
            return changed("the umask",
                           "was " + octal(before.umask) + ", now " + octal(after.umask));
        return std::nullopt;
    case Part::SignalDispositions:
        if (before.signals == after.signals)
            return std::nullopt;
        // Position by position works because both pictures list the signals in ascending order.
        for (std::size_t i = 0; i < before.signals.size() && i < after.signals.size(); ++i)
            if (before.signals[i] != after.signals[i]) {
                const std::string& now = after.signals[i];
                // The cut found in the new text serves the old one too, as entry i names the same
                // signal in both. "SIGINT default" turned into "SIGINT ignored" gives "the
                // disposition of SIGINT", "was default, now ignored".
                auto space = now.find(' ');
                return changed("the disposition of " + now.substr(0, space),
                               "was " + before.signals[i].substr(space + 1) + ", now " +
                                   now.substr(space + 1));
            }
        // Reached when the lists differ in length alone, so there is no pair of entries to quote.
        return changed("the set of signal dispositions", "");
    case Part::BlockedSignals:
        // The brackets keep an empty set visible: "were [], now [SIGINT]".
        if (before.blocked != after.blocked)
            return changed("the set of blocked signals",
                           "were [" + before.blocked + "], now [" + after.blocked + "]");
        return std::nullopt;
    case Part::Descriptors:
        // This search comes first because a replaced descriptor differs both ways. "3 /a" turned
        // into "3 /b" is reported here as closed or replaced, and not below as left open.
        if (auto gone = missing(before.descriptors, after.descriptors))
            return changed("the set of open descriptors",
                           "descriptor " + *gone + " was closed or replaced");
        // Every earlier descriptor is still there at this point, so what is found is an addition.
        if (auto opened = missing(after.descriptors, before.descriptors))
            return changed("the set of open descriptors",
                           "descriptor " + *opened + " was left open");
        return std::nullopt;
    case Part::Environment:
        // A new value makes the old entry vanish: with VAR=1 turned into VAR=2, "VAR=1" is missing
        // and the message says VAR was changed or removed. The message gives the name without the
        // value.
        if (auto gone = missing(before.environment, after.environment))
            return changed("the environment",
                           gone->substr(0, gone->find('=')) + " was changed or removed");
        // Nothing earlier was lost, so this entry was added during the activation.
        if (auto set = missing(after.environment, before.environment))
            return changed("the environment", set->substr(0, set->find('=')) + " was set");
        return std::nullopt;
    case Part::ResourceLimits:
        // The assignment is intended: d holds the text of the difference, and the branch runs when
        // there is one. A raised soft limit reads "was RLIMIT_NOFILE 1024 4096, now RLIMIT_NOFILE
        // 2048 4096".
        if ((d = first_difference(before.limits, after.limits)))
            return changed("the set of resource limits", *d);
        return std::nullopt;
    case Part::Nice:
        if ((d = difference(before.nice, after.nice)))
            return changed("the nice value", *d);
        return std::nullopt;
    case Part::CpuAffinity:
        if ((d = difference(before.affinity, after.affinity)))
            return changed("the CPU affinity", *d);
        return std::nullopt;
    case Part::FloatingPoint:
        if ((d = difference(before.floating_point, after.floating_point)))
            return changed("the floating-point environment", *d);
        return std::nullopt;
    case Part::Timers:
        // The interval timers come first and in fixed positions, so arming one reads "was
        // ITIMER_REAL disarmed, now ITIMER_REAL armed". A new POSIX timer at the end of the list
        // reads "was none, now POSIX timer 0".
        if ((d = first_difference(before.timers, after.timers)))
            return changed("the set of timers", *d);
        return std::nullopt;
    }
    // Each case above returns, so this is reached only by a value that names no part. With no
    // default in the switch, a compiler can warn when a new Part has no case.
    return std::nullopt;
}

// Stops at the first part that changed, so one finding comes back even when several parts did, and
// nothing when all agree.
std::optional<contract::Finding> process_state_change(const ProcessState& before,
                                                      const ProcessState& after)
{
    for (const PartInfo& p : process_parts())
        if (auto change = part_change(p.part, before, after))
            return change;
    return std::nullopt;
}

} // namespace modhost::check
