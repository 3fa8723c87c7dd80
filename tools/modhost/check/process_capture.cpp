// The picture of a POSIX process an activation is compared by.
#include "process_state.h"

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace modhost::check {

namespace {

std::string signal_name(int sig)
{
    // The abbreviation comes without its prefix, as "TERM" for SIGTERM. It is null for signals
    // with no fixed name, such as the real-time ones, which are then shown by number.
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string disposition(const struct sigaction& sa)
{
    // The two handler members may share storage, and SA_SIGINFO tells which of them holds the
    // address. SIG_DFL and SIG_IGN are therefore looked for only when that flag is clear.
    void* handler = (sa.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(sa.sa_sigaction)
                                               : reinterpret_cast<void*>(sa.sa_handler);
    if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL)
        return "default";
    if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN)
        return "ignored";
    char text[64];
    // Address and flags are both in the text, so a swapped handler and the same handler installed
    // with other flags each count as a change.
    std::snprintf(text, sizeof text, "handled at %p, flags 0x%x", handler,
                  static_cast<unsigned>(sa.sa_flags));
    return text;
}

std::string limit_value(rlim_t value)
{
    // RLIM_INFINITY is an ordinary value of rlim_t and would otherwise print as a huge number.
    return value == RLIM_INFINITY ? "unlimited" : std::to_string(value);
}

std::vector<std::string> resource_limits()
{
    // The order is fixed because two pictures are compared line by line, by position.
    static constexpr std::array<std::pair<int, const char*>, 16> resources{{
        {RLIMIT_CPU, "RLIMIT_CPU"},
        {RLIMIT_FSIZE, "RLIMIT_FSIZE"},
        {RLIMIT_DATA, "RLIMIT_DATA"},
        {RLIMIT_STACK, "RLIMIT_STACK"},
        {RLIMIT_CORE, "RLIMIT_CORE"},
        {RLIMIT_RSS, "RLIMIT_RSS"},
        {RLIMIT_NPROC, "RLIMIT_NPROC"},
        {RLIMIT_NOFILE, "RLIMIT_NOFILE"},
        {RLIMIT_MEMLOCK, "RLIMIT_MEMLOCK"},
        {RLIMIT_AS, "RLIMIT_AS"},
        {RLIMIT_LOCKS, "RLIMIT_LOCKS"},
        {RLIMIT_SIGPENDING, "RLIMIT_SIGPENDING"},
        {RLIMIT_MSGQUEUE, "RLIMIT_MSGQUEUE"},
        {RLIMIT_NICE, "RLIMIT_NICE"},
        {RLIMIT_RTPRIO, "RLIMIT_RTPRIO"},
        {RLIMIT_RTTIME, "RLIMIT_RTTIME"},
    }};
    std::vector<std::string> out;
    for (auto [resource, name] : resources) {
        struct rlimit limit {};
        // A limit that cannot be read is left out rather than shown as zero. Otherwise the line
        // holds soft then hard, as "RLIMIT_NOFILE 1024 4096".
        if (getrlimit(resource, &limit) == 0)
            out.push_back(std::string(name) + " " + limit_value(limit.rlim_cur) + " " +
                          limit_value(limit.rlim_max));
    }
    return out;
}

std::string nice_value()
{
    // -1 is a valid nice value as well as the error return, so errno is cleared first and decides
    // which one it was.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    return errno != 0 ? "(unreadable: " + std::string(strerror(errno)) + ")" : std::to_string(nice);
}

// The CPUs as ranges: "0-3 6".
std::string cpu_affinity()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed read becomes text, so two pictures that fail for the same reason still compare
    // equal.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "(unreadable: " + std::string(strerror(errno)) + ")";
    std::string out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        // Extends the run to its last CPU. With CPUs 0, 1, 2, 3 and 6 set, the first run ends at 3
        // and gives "0-3", and 6 stands alone and gives " 6".
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        out += (out.empty() ? "" : " ") + std::to_string(cpu) +
               (last > cpu ? "-" + std::to_string(last) : "");
        // The loop's own increment then steps past the run, so none of its CPUs is listed twice.
        cpu = last;
    }
    return out;
}

// What a computation of the host's would meet: the rounding mode, the
// exceptions that trap and, on x86, the control words whole (precision, flush
// to zero, denormals are zero). The exception flags are left out, since any
// computation may raise them.
std::string floating_point()
{
    std::string out = "rounding ";
    switch (fegetround()) {
    case FE_TONEAREST: out += "to nearest"; break;
    case FE_DOWNWARD: out += "downward"; break;
    case FE_UPWARD: out += "upward"; break;
    case FE_TOWARDZERO: out += "toward zero"; break;
    default: out += "mode " + std::to_string(fegetround()); break;
    }
    static constexpr std::array<std::pair<int, const char*>, 5> exceptions{{
        {FE_INVALID, "invalid"},
        {FE_DIVBYZERO, "divide-by-zero"},
        {FE_OVERFLOW, "overflow"},
        {FE_UNDERFLOW, "underflow"},
        {FE_INEXACT, "inexact"},
    }};
    std::string traps;
    // This is the mask of exceptions that trap, not of those already raised.
    int enabled = fegetexcept();
    for (auto [bit, name] : exceptions)
        if (enabled & bit)
            traps += (traps.empty() ? "" : " ") + std::string(name);
    out += ", traps on " + (traps.empty() ? std::string("none") : traps);
#if defined(__x86_64__) || defined(__i386__)
    fenv_t env;
    fegetenv(&env);
    char words[64];
    // The low six bits of MXCSR are the sticky exception flags, which ordinary arithmetic sets.
    // Masking them turns 0x1fa0 into 0x1f80, so an inexact result alone is no change.
    std::snprintf(words, sizeof words, ", x87 control 0x%04x, MXCSR control 0x%04x",
                  static_cast<unsigned>(env.__control_word) & 0xffffu,
                  static_cast<unsigned>(env.__mxcsr) & ~0x3fu);
    out += words;
#endif
    return out;
}

// The interval timers, armed or not and with what interval (what is left of
// an armed one goes down by itself), then each POSIX timer the kernel lists.
std::vector<std::string> timers()
{
    std::vector<std::string> out;
    for (auto [which, name] :
         {std::pair{ITIMER_REAL, "ITIMER_REAL"}, std::pair{ITIMER_VIRTUAL, "ITIMER_VIRTUAL"},
          std::pair{ITIMER_PROF, "ITIMER_PROF"}}) {
        struct itimerval t {};
        getitimer(which, &t);
        // A zero time left means the timer is disarmed. The time itself stays out of the text,
        // since it would differ between two pictures of an untouched timer.
        bool armed = t.it_value.tv_sec != 0 || t.it_value.tv_usec != 0;
        std::string line = std::string(name) + (armed ? " armed" : " disarmed");
        if (t.it_interval.tv_sec != 0 || t.it_interval.tv_usec != 0)
            line += ", every " + std::to_string(t.it_interval.tv_sec) + " s " +
                    std::to_string(t.it_interval.tv_usec) + " us";
        out.push_back(line);
    }
    std::ifstream posix("/proc/self/timers");
    // Each timer takes several lines in this file, and its "ID: " line alone is kept: "ID: 0"
    // becomes "POSIX timer 0". If the file cannot be opened, no line is read and the interval
    // timers stand alone.
    for (std::string line; std::getline(posix, line);)
        if (line.rfind("ID: ", 0) == 0)
            out.push_back("POSIX timer " + line.substr(4));
    return out;
}

} // namespace

// Taken before and after an activation and compared, so it has to leave the process as it found it
// and list things in a repeatable order.
ProcessState capture_process_state()
{
    ProcessState s;
    char path[PATH_MAX];
    s.cwd = getcwd(path, sizeof path) ? path : "(unreadable: " + std::string(strerror(errno)) + ")";
    // The mask can be read only by setting another one. The next call puts the old one back and
    // must stay directly behind this one, since files created in between would get no mask.
    s.umask = umask(0);
    umask(s.umask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa {};
        // The dispositions of SIGKILL and SIGSTOP cannot be changed. Signals the C library refuses
        // to report are skipped too, in both pictures alike.
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &sa) != 0)
            continue;
        s.signals.push_back(signal_name(sig) + " " + disposition(sa));
    }
    sigset_t blocked;
    // With a null new set the first argument is ignored and the mask is just read.
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&blocked, sig) == 1)
            s.blocked += (s.blocked.empty() ? "" : " ") + signal_name(sig);
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long fd = std::strtol(entry->d_name, &end, 10);
            // Drops "." and "..", which are not numbers, and the descriptor opendir itself holds,
            // which is closed again below and is not the module's doing.
            if (*end != '\0' || entry->d_name[0] == '\0' || fd == dirfd(dir))
                continue;
            char link[PATH_MAX] = {};
            std::string where = std::string("/proc/self/fd/") + entry->d_name;
            // readlink does not terminate its result, so one byte of the zeroed buffer is held
            // back.
            ssize_t n = readlink(where.c_str(), link, sizeof link - 1);
            // The target stands beside the number, so a descriptor closed and reopened on another
            // file shows as a change.
            s.descriptors.push_back(std::to_string(fd) + " " + (n > 0 ? link : "?"));
        }
        closedir(dir);
    }
    // environ itself can be null, for instance after clearenv.
    for (char** e = environ; e && *e; ++e)
        s.environment.emplace_back(*e);
    s.limits = resource_limits();
    s.nice = nice_value();
    s.affinity = cpu_affinity();
    s.floating_point = floating_point();
    s.timers = timers();
    return s;
}

// Every part can be read on POSIX, so no process check is reported as not applicable here.
bool part_applies(Part) { return true; }

} // namespace modhost::check
