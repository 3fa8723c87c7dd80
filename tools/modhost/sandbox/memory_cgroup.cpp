#include "memory_cgroup.h"

#include <unistd.h>

#include "cgroup_dirs.h"

namespace modhost::sandbox {

MemoryCgroup::MemoryCgroup(std::uint64_t bytes, const PidsCgroup& pids)
{
    if (bytes == 0)
        return;
    const std::string limit = std::to_string(bytes);
    // One v2 group holds every controller it is handed: the pids group's.
    if (pids.ok() && file_exists(pids.path() + "/memory.max")) {
        if (!write_file(pids.path() + "/memory.max", limit))
            return;
        if (file_exists(pids.path() + "/memory.swap.max"))
            write_file(pids.path() + "/memory.swap.max", "0");
        dir_ = pids.path();
        return;
    }
    for (const std::string& base : cgroup_dirs("memory")) {
        if (!file_exists(base + "/memory.limit_in_bytes"))
            continue; // the unified tree without the controller
        std::string dir = make_group(base);
        if (dir.empty())
            continue;
        // Memory and swap together at the same bound: swap is no way past it.
        if (write_file(dir + "/memory.limit_in_bytes", limit)) {
            if (file_exists(dir + "/memory.memsw.limit_in_bytes"))
                write_file(dir + "/memory.memsw.limit_in_bytes", limit);
            dir_ = dir;
            own_ = true;
            return;
        }
        rmdir(dir.c_str());
    }
}

MemoryCgroup::~MemoryCgroup()
{
    if (own_)
        remove_group(dir_);
}

bool MemoryCgroup::add(pid_t pid) const
{
    if (!ok())
        return false;
    return !own_ || write_file(dir_ + "/cgroup.procs", std::to_string(pid));
}

bool MemoryCgroup::overrun() const
{
    if (!ok())
        return false;
    return keyed_value(dir_ + (own_ ? "/memory.oom_control" : "/memory.events"), "oom_kill") > 0;
}

} // namespace modhost::sandbox
