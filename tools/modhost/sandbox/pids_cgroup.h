// A pids cgroup of its own for one contained child, where this machine lets
// the process make one (root, or a delegated cgroup tree). The kernel then
// refuses every fork past the limit, for root as well, which RLIMIT_NPROC
// does not bind.
#pragma once

#include <sys/types.h>

#include <string>

namespace modhost::sandbox {

class PidsCgroup {
  public:
    // Makes a group with room for `max_tasks` processes and threads; ok() says
    // whether it could. Empty groups left beside it by a process that is gone
    // (one killed before it could remove its group) are removed first.
    explicit PidsCgroup(int max_tasks);
    // Removes the group; what was moved in must be gone by then.
    ~PidsCgroup();
    PidsCgroup(const PidsCgroup&) = delete;
    PidsCgroup& operator=(const PidsCgroup&) = delete;

    bool ok() const { return !dir_.empty(); }
    const std::string& path() const { return dir_; }
    // Moves process `pid` (and what it starts from then on) into the group.
    bool add(pid_t pid) const;
    // Moves process `pid` back to the group this one was made in.
    bool release(pid_t pid) const;

  private:
    std::string dir_;
};

} // namespace modhost::sandbox
