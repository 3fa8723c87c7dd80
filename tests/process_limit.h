// A test suite that runs hostile or forking code holds its own process, and
// everything it starts, to a process count of its own, so that a regression
// of the containment cannot flood the machine, and so that the tests beside
// it, which the same user runs, neither use up its room nor it theirs:
// - a pids cgroup where one can be made (root, or a delegated cgroup tree);
// - else a user namespace of its own, with the same user and group and no
//   capabilities, in which RLIMIT_NPROC counts only the suite's processes
//   (Linux 5.14 on). What the suite does is then what an ordinary user's
//   process does, only counted alone;
// - else RLIMIT_NPROC above what the user runs now, which other work of the
//   user may still narrow.
// Made while the process has one thread (a test suite's set-up), since a
// process with more cannot enter a user namespace.
#pragma once

#include "sandbox/nproc_count.h"
#include "sandbox/pids_cgroup.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

class ProcessLimit {
  public:
    explicit ProcessLimit(int max_tasks)
        : group_(std::make_unique<modhost::sandbox::PidsCgroup>(max_tasks))
    {
        rlim_t cap = static_cast<rlim_t>(max_tasks);
        if (!group_->add(getpid())) {
            if (!own_user_namespace())
                cap += static_cast<rlim_t>(modhost::sandbox::nproc_in_use());
            rlimit nproc{};
            getrlimit(RLIMIT_NPROC, &nproc);
            if (nproc.rlim_cur == RLIM_INFINITY || nproc.rlim_cur > cap) {
                nproc.rlim_cur = cap;
                setrlimit(RLIMIT_NPROC, &nproc);
            }
        }
    }
    ~ProcessLimit() { group_->release(getpid()); }
    ProcessLimit(const ProcessLimit&) = delete;
    ProcessLimit& operator=(const ProcessLimit&) = delete;

  private:
    static bool write_file(const char* path, const std::string& text)
    {
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    }

    // In a user namespace just made: the same ids inside as outside, and
    // none of the capabilities the namespace gave, which would let the suite
    // do what its user cannot (write where the user may not, make a PID
    // namespace without a user namespace).
    static bool map_ids_and_drop_capabilities(const std::string& uid, const std::string& gid)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        return write_file("/proc/self/setgroups", "deny") &&
               write_file("/proc/self/uid_map", uid + " " + uid + " 1") &&
               write_file("/proc/self/gid_map", gid + " " + gid + " 1") &&
               syscall(SYS_capset, &header, none) == 0;
    }

    // Moves this process into a user namespace of its own, once; false where
    // it would not count alone or none can be made. Tried in a child first:
    // where a namespace can be made but not mapped (a security module that
    // denies its capabilities), a process left in it could make no file.
    static bool own_user_namespace()
    {
        static const bool entered = [] {
            if (geteuid() == 0 || !modhost::sandbox::nproc_per_user_namespace())
                return false;
            const std::string uid = std::to_string(geteuid());
            const std::string gid = std::to_string(getegid());
            pid_t probe = fork();
            if (probe == 0)
                _exit(unshare(CLONE_NEWUSER) == 0 && map_ids_and_drop_capabilities(uid, gid) ? 0
                                                                                             : 1);
            int status = 1;
            if (probe < 0 || waitpid(probe, &status, 0) != probe || status != 0)
                return false;
            if (unshare(CLONE_NEWUSER) != 0)
                return false; // a process with threads cannot
            if (!map_ids_and_drop_capabilities(uid, gid)) {
                std::perror("cannot map the test's user namespace");
                std::abort();
            }
            return true;
        }();
        return entered;
    }

    std::unique_ptr<modhost::sandbox::PidsCgroup> group_;
};
