#include "pids_cgroup.h"

#include <unistd.h>

#include "cgroup_dirs.h"

namespace modhost::sandbox {

PidsCgroup::PidsCgroup(int max_tasks)
{
    for (const std::string& base : cgroup_dirs("pids")) {
        std::string dir = make_group(base);
        if (dir.empty())
            continue;
        // On the unified tree the group has a pids.max only when its parent
        // hands the controller down.
        if (file_exists(dir + "/pids.max") &&
            write_file(dir + "/pids.max", std::to_string(max_tasks))) {
            dir_ = dir;
            return;
        }
        rmdir(dir.c_str());
    }
}

PidsCgroup::~PidsCgroup()
{
    if (!dir_.empty())
        remove_group(dir_);
}

bool PidsCgroup::add(pid_t pid) const
{
    return ok() && write_file(dir_ + "/cgroup.procs", std::to_string(pid));
}

bool PidsCgroup::release(pid_t pid) const
{
    return ok() &&
           write_file(dir_.substr(0, dir_.rfind('/')) + "/cgroup.procs", std::to_string(pid));
}

} // namespace modhost::sandbox
