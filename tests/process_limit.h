// A test suite that runs hostile or forking code holds its own process under a
// process-count limit (a pids cgroup where one can be made, and RLIMIT_NPROC),
// so that a regression of the containment cannot flood the machine.
#pragma once

#include <pids_cgroup.h>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>

class ProcessLimit {
  public:
    explicit ProcessLimit(int max_tasks)
        : group_(std::make_unique<modhost::sandbox::PidsCgroup>(max_tasks))
    {
        group_->add(getpid());
        rlimit nproc{};
        getrlimit(RLIMIT_NPROC, &nproc);
        if (nproc.rlim_cur == RLIM_INFINITY || nproc.rlim_cur > 4096) {
            nproc.rlim_cur = 4096;
            setrlimit(RLIMIT_NPROC, &nproc);
        }
    }
    ~ProcessLimit() { group_->release(getpid()); }
    ProcessLimit(const ProcessLimit&) = delete;
    ProcessLimit& operator=(const ProcessLimit&) = delete;

  private:
    std::unique_ptr<modhost::sandbox::PidsCgroup> group_;
};
