#include "wine_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "plan_text.h"

extern char** environ;

namespace modhost {

namespace fs = std::filesystem;

namespace {

constexpr const char* install_wine = "apt-get install wine wine32 (as scripts/install-deps.sh "
                                     "--windows does; wine32 needs dpkg --add-architecture i386)";
constexpr const char* child_name = "modhost-win32-child.exe";

std::string on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// MODHOST_WIN32_CHILD, else beside the modhost program (an installed copy),
// else in the Windows preset's build beside this build (build-windows-i686
// beside build/, as the repository's scripts make them).
std::vector<fs::path> child_candidates()
{
    if (const char* given = std::getenv("MODHOST_WIN32_CHILD"); given && *given)
        return {given};
    std::vector<fs::path> out;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        out.push_back(self.parent_path() / child_name);
        out.push_back(self.parent_path().parent_path() / "build-windows-i686" / child_name);
    }
    return out;
}

fs::path shared_prefix()
{
    if (const char* given = std::getenv("MODHOST_WINE_PREFIX"); given && *given)
        return given;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return fs::path(cache) / "modhost" / "wine-prefix";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".cache" / "modhost" / "wine-prefix";
}

// Wine's settings for every program modhost starts: quiet, 32-bit, no
// installer prompts for Mono or Gecko, no desktop, no display. A run also
// starts none of Wine's system processes (the service manager and what it
// starts: device and plug-and-play hosts), which a module's process does not
// need and which would more than double Wine's start-up.
constexpr const char* boot_overrides = "mscoree,mshtml=;winemenubuilder.exe=d";
constexpr const char* run_overrides = "mscoree,mshtml=;winemenubuilder.exe,services.exe,"
                                      "winedevice.exe,plugplay.exe,svchost.exe=d";

void set_wine_environment(const fs::path& prefix, const char* overrides)
{
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("WINEARCH", "win32", 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", overrides, 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

} // namespace

pid_t start_program(const std::vector<std::string>& argv, bool keep_output)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!keep_output) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = -1;
    int started = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}

int wait_program(pid_t pid)
{
    int status = 0;
    if (pid < 0)
        return -1;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

namespace {

int run_program(const std::vector<std::string>& argv, bool keep_output)
{
    return wait_program(start_program(argv, keep_output));
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string wine_version(const std::string& wine)
{
    std::string command = "'" + wine + "' --version 2>/dev/null";
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return {};
    char line[256] = {};
    std::string version = std::fgets(line, sizeof line, out) ? line : "";
    ::pclose(out);
    return version;
}

// wineboot makes a prefix in a few seconds, once per Wine version; runs that
// start together wait for the first.
bool make_prefix_ready(const WineSetup& w, std::string* error)
{
    const std::string version = wine_version(w.wine);
    const fs::path stamp = w.prefix / ".modhost-wine-version";
    if (!version.empty() && read_all(stamp) == version)
        return true;
    std::error_code ec;
    fs::create_directories(w.prefix.parent_path(), ec);
    const fs::path lock_path = w.prefix.string() + ".lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        *error = "cannot lock " + lock_path.string() + ": " + std::strerror(errno);
        if (lock >= 0)
            ::close(lock);
        return false;
    }
    bool ok = read_all(stamp) == version;
    if (!ok) {
        pid_t pid = ::fork();
        if (pid == 0) {
            set_wine_environment(w.prefix, boot_overrides);
            std::string boot = (fs::path(w.wine).parent_path() / "wineboot").string();
            int s = run_program({boot, "--init"}, false);
            int t = run_program({w.wineserver, "-w"}, false);
            ::_exit(s == 0 && t == 0 ? 0 : 1);
        }
        int status = 0;
        ok = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0;
        if (ok) {
            std::ofstream(stamp) << version;
        } else {
            *error = "cannot make the Wine prefix " + w.prefix.string() +
                     " ready (wineboot --init failed); remove it to start afresh, or set "
                     "MODHOST_WINE_PREFIX to another folder";
        }
    }
    ::close(lock);
    return ok;
}

// A prefix of the run's own: the registry copied (Wine writes it), the C:
// drive linked to the shared prefix's, Z: the file system's root, so that the
// user's paths, relative or absolute, name the same files under Wine.
void make_run_prefix(const fs::path& shared, const fs::path& prefix)
{
    fs::create_directories(prefix / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
        fs::copy_file(shared / file, prefix / file);
    fs::create_directory_symlink(shared / "drive_c", prefix / "drive_c");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
}

[[noreturn]] void end_by_signal(int sig)
{
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
}

void copy_into(const fs::path& from, int fd)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw std::runtime_error("the Windows child wrote no output file");
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        for (ssize_t done = 0; n > 0 && done < n;) {
            ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                n = -1;
                break;
            }
            done += w;
        }
        if (n < 0) {
            ::close(in);
            throw std::runtime_error("cannot copy the Windows child's output: " +
                                     std::string(std::strerror(errno)));
        }
    }
    ::close(in);
}

// Wine's system processes end as its server does, a moment after it: the
// worker, their subreaper, reaps them, so that the run leaves none behind. A
// process still running after a few seconds is the sandbox's to count and kill.
void reap_wine_processes()
{
    for (int tick = 0; tick < 200; ++tick) {
        pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD)
            return;
        if (pid == 0)
            ::usleep(10000);
    }
}

} // namespace

int signal_for_exception(std::uint32_t code)
{
    switch (code) {
    case 0xC0000005: // access violation
    case 0xC00000FD: // stack overflow
    case 0xC0000006: // in-page error
        return SIGSEGV;
    case 0xC000001D: // illegal instruction
    case 0xC0000096: // privileged instruction
        return SIGILL;
    case 0xC0000094: // integer divide by zero
    case 0xC0000095: // integer overflow
    case 0xC000008E: // floating-point divide by zero
    case 0xC0000090: // floating-point invalid operation
        return SIGFPE;
    case 0x80000003: // breakpoint
        return SIGTRAP;
    default: // a C runtime abort, and anything else fatal
        return SIGABRT;
    }
}

bool is_windows_dll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    return in.read(head, sizeof head) && head[0] == 'M' && head[1] == 'Z';
}

bool prepare_wine(WineSetup* w, std::string* error)
{
    w->wine = on_path("wine");
    w->wineserver = on_path("wineserver");
    if (w->wine.empty() || w->wineserver.empty()) {
        *error = "running a Windows DLL needs Wine, which is not installed: " +
                 std::string(install_wine);
        return false;
    }
    std::string looked;
    for (const fs::path& candidate : child_candidates()) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            w->child = candidate.string();
            break;
        }
        looked += (looked.empty() ? "" : ", ") + candidate.string();
    }
    if (w->child.empty()) {
        *error = "running a Windows DLL needs modhost's 32-bit Windows child " +
                 std::string(child_name) + ", not found (looked for " + looked +
                 "): build it with `cmake --preset windows-i686 && cmake --build "
                 "build-windows-i686 --target modhost-win32-child` (scripts/install-deps.sh "
                 "--windows installs the toolchain), or name it in MODHOST_WIN32_CHILD";
        return false;
    }
    w->prefix = shared_prefix();
    return make_prefix_ready(*w, error);
}

fs::path start_wine(const WineSetup& w, const fs::path& dir)
{
    const fs::path prefix = dir / "prefix";
    try {
        fs::create_directories(dir / "tmp");
        make_run_prefix(w.prefix, prefix);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error(std::string("cannot make the run's Wine prefix: ") + e.what());
    }
    // Wine's processes that outlive their parent come to the worker.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    set_wine_environment(prefix, run_overrides);
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    // The server ends as soon as its last program does, so that the run
    // leaves nothing running; it is started first so that the child does not
    // start one that outlives it.
    run_program({w.wineserver, "-p0"}, false);
    return dir / "plan.json";
}

void stop_wine(const WineSetup& w)
{
    run_program({w.wineserver, "-w"}, false);
    reap_wine_processes();
}

std::string run_under_wine(const RunPlan& p, const WineSetup& w, const OutputTaker& take)
{
    const fs::path dir = p.scratch_dir / ".modhost-wine";
    const fs::path plan_file = start_wine(w, dir);
    std::ofstream(plan_file) << plan_text(p);
    int status = run_program({w.wine, w.child, plan_file.string(), dir.string()}, true);
    stop_wine(w);

    if (fs::exists(dir / "summary")) {
        int output_fd = -1, report_fd = -1;
        std::string why;
        if (!take(&output_fd, &report_fd, &why))
            throw std::runtime_error(why);
        copy_into(dir / "output", output_fd);
        return read_all(dir / "summary");
    }
    std::string crash = read_all(dir / "crash");
    if (crash.size() == sizeof(std::uint32_t)) {
        std::uint32_t code = 0;
        std::memcpy(&code, crash.data(), sizeof code);
        end_by_signal(signal_for_exception(code));
    }
    if (status < 0)
        throw std::runtime_error("cannot start " + w.wine);
    if (WIFSIGNALED(status))
        end_by_signal(WTERMSIG(status));
    std::fflush(nullptr);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace modhost
