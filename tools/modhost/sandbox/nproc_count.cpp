#include "nproc_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/nsfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modhost::sandbox {

namespace {

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether this process is in the initial user namespace, which maps every id
// to itself; below it, the namespaces of processes above or beside ours are
// not ours to look at.
bool in_initial_user_namespace()
{
    FILE* file = std::fopen("/proc/self/uid_map", "re");
    if (!file)
        return false;
    unsigned long inside = 1, outside = 1, count = 0;
    bool initial = std::fscanf(file, "%lu %lu %lu", &inside, &outside, &count) == 3 &&
                   inside == 0 && outside == 0 && count == 4294967295UL;
    std::fclose(file);
    return initial;
}

// Whether the user namespace at `path` (a /proc/PID/ns/user) is `own` or one
// below it: its chain of parents leads there. Above our own namespace the
// kernel refuses the parent, which ends the walk. A namespace the kernel
// does not let us look at is one outside ours, or a process of ours that is
// not dumpable or holds capabilities we lack: `unknown` says which to assume.
bool within(const char* path, const struct stat& own, bool unknown)
{
    struct stat st {};
    if (stat(path, &st) != 0)
        return unknown;
    if (same_file(st, own))
        return true;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unknown;
    // User namespaces nest at most 32 deep.
    for (int depth = 0; depth < 33; ++depth) {
        int parent = ioctl(fd, NS_GET_PARENT);
        close(fd);
        if (parent < 0)
            return false;
        fd = parent;
        if (fstat(fd, &st) == 0 && same_file(st, own)) {
            close(fd);
            return true;
        }
    }
    close(fd);
    return false;
}

// The real user and thread count of /proc/PID/status; false when the process
// is gone.
bool read_status(long pid, uid_t* uid, int* threads)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
    FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    bool got_uid = false, got_threads = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long value = 0;
        if (std::sscanf(line, "Uid: %lu", &value) == 1) {
            *uid = static_cast<uid_t>(value);
            got_uid = true;
        } else if (std::sscanf(line, "Threads: %lu", &value) == 1) {
            *threads = static_cast<int>(value);
            got_threads = true;
        }
    }
    std::fclose(file);
    return got_uid && got_threads;
}

} // namespace

bool nproc_per_user_namespace()
{
    utsname name{};
    int major = 0, minor = 0;
    if (uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 5 || (major == 5 && minor >= 14);
}

int nproc_in_use()
{
    const uid_t uid = getuid();
    const bool per_namespace = nproc_per_user_namespace();
    struct stat own {};
    const bool own_known = stat("/proc/self/ns/user", &own) == 0;
    // In the initial namespace every process is at or below ours, so one we
    // cannot look at is ours; below it, it is more likely one above.
    const bool unknown_counts = in_initial_user_namespace();
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        uid_t owner = 0;
        int threads = 0;
        if (!read_status(pid, &owner, &threads) || owner != uid)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/ns/user", pid);
        if (!per_namespace || !own_known || within(path, own, unknown_counts))
            count += threads;
    }
    closedir(proc);
    return count;
}

} // namespace modhost::sandbox
