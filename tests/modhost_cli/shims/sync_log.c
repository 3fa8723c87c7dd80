/* Preloaded into modhost by the durability test: logs each fsync, fdatasync
 * and rename the process makes, in order, to the file SYNC_LOG names, then
 * makes the call. Each line names the file by its inode number (a temporary
 * file may have no name yet when it is synced): "fsync INODE PATH",
 * "rename INODE FROM TO" with the two names as given. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void log_line(const char* what, unsigned long long inode, const char* a, const char* b)
{
    const char* path = getenv("SYNC_LOG");
    char line[8192];
    int n = 0;
    int fd = -1;
    if (path == NULL)
        return;
    n = snprintf(line, sizeof line, "%s %llu %s%s%s\n", what, inode, a, b ? " " : "", b ? b : "");
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (n > 0)
        (void)!write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    close(fd);
}

static void log_descriptor(const char* what, int fd)
{
    char link[64];
    char target[4096] = "?";
    struct stat st;
    ssize_t n = 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 1] = '\0';
    log_line(what, fstat(fd, &st) == 0 ? (unsigned long long)st.st_ino : 0, target, NULL);
}

static void log_rename(int dir, const char* from, const char* to)
{
    struct stat st;
    log_line("rename",
             fstatat(dir, from, &st, AT_SYMLINK_NOFOLLOW) == 0 ? (unsigned long long)st.st_ino : 0,
             from, to);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

int fsync(int fd)
{
    log_descriptor("fsync", fd);
    return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd)
{
    log_descriptor("fdatasync", fd);
    return REAL("fdatasync", int (*)(int))(fd);
}

int rename(const char* from, const char* to)
{
    log_rename(AT_FDCWD, from, to);
    return REAL("rename", int (*)(const char*, const char*))(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    log_rename(from_dir, from, to);
    return REAL("renameat", int (*)(int, const char*, int, const char*))(from_dir, from, to_dir,
                                                                         to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    log_rename(from_dir, from, to);
    return REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned))(
        from_dir, from, to_dir, to, flags);
}
