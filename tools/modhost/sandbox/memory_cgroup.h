// A memory limit for one contained child held by the kernel's memory
// controller, where this process may set one: on the unified (v2) tree in the
// child's pids group (memory.max), on a v1 memory mount in a group of its own
// (memory.limit_in_bytes). The kernel then reclaims what it can at the limit
// and kills a process of the group when nothing is left to reclaim, and the
// group's count of such kills tells an overrun from any other death.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "pids_cgroup.h"

namespace modhost::sandbox {

class MemoryCgroup {
  public:
    // Limits the group to `bytes`, swap included; ok() says whether it could.
    MemoryCgroup(std::uint64_t bytes, const PidsCgroup& pids);
    // Removes a group of its own; what was moved in must be gone by then.
    ~MemoryCgroup();
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool ok() const { return !dir_.empty(); }
    // Moves process `pid` (and what it starts from then on) into the group;
    // one that shares the pids group is in it already.
    bool add(pid_t pid) const;
    // Whether the kernel killed a process of the group at the limit.
    bool overrun() const;

  private:
    std::string dir_;
    bool own_ = false; // a v1 group of its own, not the pids group
};

} // namespace modhost::sandbox
