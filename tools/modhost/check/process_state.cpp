#include "process_state.h"

#include "contract/contract_faults.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace modhost::check {

namespace {

using contract::Fault;

std::string signal_name(int sig)
{
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string disposition(const struct sigaction& sa)
{
    void* handler = (sa.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(sa.sa_sigaction)
                                               : reinterpret_cast<void*>(sa.sa_handler);
    if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL)
        return "default";
    if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN)
        return "ignored";
    char text[64];
    std::snprintf(text, sizeof text, "handled at %p, flags 0x%x", handler,
                  static_cast<unsigned>(sa.sa_flags));
    return text;
}

std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode));
    return text;
}

contract::Finding changed(const std::string& what, const std::string& detail)
{
    return {Fault::ProcessStateChanged, what, detail};
}

// The first entry of `a` that `b` lacks, as "KEY" up to the separator.
std::optional<std::string> missing(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b)
{
    for (const std::string& entry : a) {
        bool found = false;
        for (const std::string& other : b)
            found = found || other == entry;
        if (!found)
            return entry;
    }
    return std::nullopt;
}

} // namespace

ProcessState capture_process_state()
{
    ProcessState s;
    char path[PATH_MAX];
    s.cwd = getcwd(path, sizeof path) ? path : "(unreadable: " + std::string(strerror(errno)) + ")";
    s.umask = umask(0);
    umask(s.umask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa {};
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &sa) != 0)
            continue;
        s.signals.push_back(signal_name(sig) + " " + disposition(sa));
    }
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&blocked, sig) == 1)
            s.blocked += (s.blocked.empty() ? "" : " ") + signal_name(sig);
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(entry->d_name, &end, 10);
            if (*end != '\0' || entry->d_name[0] == '\0' || fd == dirfd(dir))
                continue;
            char link[PATH_MAX] = {};
            std::string where = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = readlink(where.c_str(), link, sizeof link - 1);
            s.descriptors.push_back(std::to_string(fd) + " " + (n > 0 ? link : "?"));
        }
        closedir(dir);
    }
    for (char** e = environ; e && *e; ++e)
        s.environment.emplace_back(*e);
    return s;
}

std::optional<contract::Finding> process_state_change(const ProcessState& before,
                                                      const ProcessState& after)
{
    if (before.cwd != after.cwd)
        return changed("the working directory", "was " + before.cwd + ", now " + after.cwd);
    if (before.umask != after.umask)
        return changed("the umask", "was " + octal(before.umask) + ", now " + octal(after.umask));
    if (before.signals != after.signals) {
        for (std::size_t i = 0; i < before.signals.size() && i < after.signals.size(); ++i)
            if (before.signals[i] != after.signals[i]) {
                const std::string& now = after.signals[i];
                auto space = now.find(' ');
                return changed("the disposition of " + now.substr(0, space),
                               "was " + before.signals[i].substr(space + 1) + ", now " +
                                   now.substr(space + 1));
            }
        return changed("the set of signal dispositions", "");
    }
    if (before.blocked != after.blocked)
        return changed("the set of blocked signals",
                       "were [" + before.blocked + "], now [" + after.blocked + "]");
    if (auto gone = missing(before.descriptors, after.descriptors))
        return changed("the set of open descriptors",
                       "descriptor " + *gone + " was closed or replaced");
    if (auto opened = missing(after.descriptors, before.descriptors))
        return changed("the set of open descriptors", "descriptor " + *opened + " was left open");
    if (auto gone = missing(before.environment, after.environment))
        return changed("the environment",
                       gone->substr(0, gone->find('=')) + " was changed or removed");
    if (auto set = missing(after.environment, before.environment))
        return changed("the environment", set->substr(0, set->find('=')) + " was set");
    return std::nullopt;
}

} // namespace modhost::check
