#include "pids_cgroup.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

namespace modhost::sandbox {

namespace {

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Where this process's pids cgroup lives: on a cgroup (v1) mount with the pids
// controller, or on the unified (v2) mount. From /proc/self/mountinfo (mount
// point and the mount's own root) and /proc/self/cgroup (the group's path).
std::vector<std::string> candidate_dirs()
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
        if (controllers.empty())
            v2_path = path;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == "pids")
                v1_path = path;
    }
    std::vector<std::string> out;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // id parent major:minor root mount-point options ... - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        auto dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        auto relative = [&](const std::string& path) {
            if (root == "/")
                return point + path;
            if (path.rfind(root, 0) == 0)
                return point + path.substr(root.size());
            return std::string{};
        };
        if (type == "cgroup" && !v1_path.empty() &&
            ("," + options + ",").find(",pids,") != std::string::npos) {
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
        long pid = std::atol(name.c_str() + sizeof prefix - 1);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            rmdir((base + "/" + name).c_str());
    }
    closedir(dir);
}

} // namespace

PidsCgroup::PidsCgroup(int max_tasks)
{
    static std::atomic<unsigned> serial{0};
    for (const std::string& base : candidate_dirs()) {
        remove_stale(base);
        std::string dir =
            base + "/" + prefix + std::to_string(getpid()) + "-" + std::to_string(serial++);
        if (mkdir(dir.c_str(), 0755) != 0)
            continue;
        // On the unified tree the group has a pids.max only when its parent
        // hands the controller down.
        if (exists(dir + "/pids.max") && write_file(dir + "/pids.max", std::to_string(max_tasks))) {
            dir_ = dir;
            return;
        }
        rmdir(dir.c_str());
    }
}

PidsCgroup::~PidsCgroup()
{
    if (dir_.empty())
        return;
    // The last task may still be leaving the group for a moment.
    for (int attempt = 0; attempt < 100 && rmdir(dir_.c_str()) != 0; ++attempt)
        usleep(1000);
}

bool PidsCgroup::add(pid_t pid) const
{
    return ok() && write_file(dir_ + "/cgroup.procs", std::to_string(pid));
}

} // namespace modhost::sandbox

namespace modhost::sandbox {

bool PidsCgroup::release(pid_t pid) const
{
    return ok() &&
           write_file(dir_.substr(0, dir_.rfind('/')) + "/cgroup.procs", std::to_string(pid));
}

} // namespace modhost::sandbox
