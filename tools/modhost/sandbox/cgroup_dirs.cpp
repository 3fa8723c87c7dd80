/*
 * Finds the cgroup folders this process belongs to by joining its group paths with the mount
 * table, then makes and removes child groups below such a folder. A group's name carries the pid
 * of its maker, which is how a later make_group recognises and clears groups whose maker is gone.
 * The file helpers report failure through their return value and throw nothing of their own.
 */
#include "cgroup_dirs.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace modhost::sandbox {

namespace {

constexpr const char prefix[] = "modhost-sandbox-";

// Groups left by a process that was killed before it could remove them: empty,
// named after a process that is gone.
void remove_stale(const std::string& base)
{
    DIR* dir = opendir(base.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0)
            continue;
        // The array's size counts its terminating zero, hence the minus one. atol stops at the
        // next dash, so "modhost-sandbox-4211-0" gives 4211; a name without a number gives 0 and
        // is passed over.
        long pid = std::atol(name.c_str() + sizeof prefix - 1);
        // Signal 0 only probes. Failure with EPERM means the process exists under another user, so
        // ESRCH alone counts as gone.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            rmdir((base + "/" + name).c_str());
    }
    closedir(dir);
}

} // namespace

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // Pushes the buffered text to the kernel now, so that a refused write shows in the stream's
    // state before it is tested.
    out.flush();
    return static_cast<bool>(out);
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long long keyed_value(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string name;
    long long value = 0;
    while (in >> name >> value)
        if (name == key)
            return value;
    return 0;
}

// From /proc/self/mountinfo (mount point and the mount's own root) and
// /proc/self/cgroup (the group's path).
std::vector<std::string> cgroup_dirs(const std::string& controller)
{
    std::string v1_path, v2_path;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        auto first = line.find(':');
        auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // The unified hierarchy's line has an empty controller list, as in "0::/user.slice".
        if (controllers.empty())
            v2_path = path;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == controller)
                v1_path = path;
    }
    std::vector<std::string> out;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // id parent major:minor root mount-point options ... - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // A varying number of optional fields precedes the separator, so it is searched for rather
        // than counted to.
        auto dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        // With root "/box" and point "/mnt", the path "/box/a" becomes "/mnt/a". A path that does
        // not begin with root gives an empty string, and the mount is skipped.
        auto relative = [&](const std::string& path) {
            if (root == "/")
                return point + path;
            if (path.rfind(root, 0) == 0)
                return point + path.substr(root.size());
            return std::string{};
        };
        // The added commas make whole names match: "cpu" is not found in "rw,cpuset".
        if (type == "cgroup" && !v1_path.empty() &&
            ("," + options + ",").find("," + controller + ",") != std::string::npos) {
            std::string dir = relative(v1_path);
            if (!dir.empty())
                out.push_back(dir);
        }
        if (type == "cgroup2" && !v2_path.empty()) {
            std::string dir = relative(v2_path);
            if (!dir.empty())
                out.push_back(dir);
        }
    }
    return out;
}

std::string make_group(const std::string& base)
{
    // Keeps names distinct when several threads make groups at once.
    static std::atomic<unsigned> serial{0};
    remove_stale(base);
    std::string dir =
        base + "/" + prefix + std::to_string(getpid()) + "-" + std::to_string(serial++);
    return mkdir(dir.c_str(), 0755) == 0 ? dir : std::string();
}

void remove_group(const std::string& dir)
{
    // rmdir fails while a task remains in the group, so it is retried for about 100 ms, then given
    // up silently.
    for (int attempt = 0; attempt < 100 && rmdir(dir.c_str()) != 0; ++attempt)
        usleep(1000);
}

} // namespace modhost::sandbox
