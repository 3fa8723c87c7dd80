#include "scratch_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

namespace modhost::sandbox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = "modhost-scratch-";
constexpr std::string_view lock_suffix = ".lock";
constexpr std::size_t unique_part = 6; // mkdtemp's XXXXXX

// The folders this process made and still uses. A lock that a process holds
// does not keep the same process out, and closing any descriptor of the file
// would drop it, so the sweep passes over these without opening their locks.
// Held while a folder is made or swept, so that threads do not sweep each
// other's folders half made.
std::mutex registry_mutex;
std::set<std::string>& own_folders()
{
    static std::set<std::string> folders;
    return folders;
}

// A write lock on the whole file, taken at once or not at all. A POSIX record
// lock belongs to the process that took it: the module's process, forked
// from it, neither holds it nor can release it.
bool lock_whole(int fd)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
}

bool is_scratch_name(std::string_view name)
{
    return name.size() == prefix.size() + unique_part && name.starts_with(prefix);
}

// A stale lock file's folder, or a lock file left alone: the owner is gone
// when its lock can be taken. A folder without a lock file is left, since
// nothing tells whether it is in use.
void sweep_stale(const fs::path& base)
{
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(lock_suffix) ||
            !is_scratch_name(std::string_view(name).substr(0, name.size() - lock_suffix.size())))
            continue;
        const fs::path folder = base / name.substr(0, name.size() - lock_suffix.size());
        if (own_folders().count(folder.string()))
            continue;
        struct stat lock_info {};
        if (::lstat(it->path().c_str(), &lock_info) != 0 || !S_ISREG(lock_info.st_mode) ||
            lock_info.st_uid != ::geteuid())
            continue;
        const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (lock_whole(fd)) {
            struct stat folder_info {};
            std::error_code ignored;
            if (::lstat(folder.c_str(), &folder_info) == 0 && S_ISDIR(folder_info.st_mode) &&
                folder_info.st_uid == ::geteuid())
                fs::remove_all(folder, ignored);
            ::unlink(it->path().c_str());
        }
        ::close(fd);
    }
}

} // namespace

ScratchFolder::ScratchFolder()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    // The folder's own name, links in the base followed: a name inside it
    // is compared with this one.
    base = fs::canonical(base, ec);
    if (ec)
        return;
    std::lock_guard<std::mutex> hold(registry_mutex);
    sweep_stale(base);
    // The lock file first, locked and still under its name, then the folder
    // of the same name: a folder whose lock is free has no owner.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string lock =
            (base / (std::string(prefix) + "XXXXXX" + std::string(lock_suffix))).string();
        const int fd = ::mkostemps(lock.data(), static_cast<int>(lock_suffix.size()), O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat held {
        }, named{};
        if (!lock_whole(fd) || ::fstat(fd, &held) != 0 || ::stat(lock.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            ::close(fd); // a sweep took it meanwhile and removes it
            continue;
        }
        std::string folder = lock.substr(0, lock.size() - lock_suffix.size());
        if (::mkdir(folder.c_str(), 0700) != 0) {
            const int why = errno;
            ::unlink(lock.c_str());
            ::close(fd);
            errno = why;
            if (why == EEXIST)
                continue;
            return;
        }
        path_ = folder;
        lock_path_ = lock;
        lock_fd_ = fd;
        own_folders().insert(folder);
        return;
    }
}

ScratchFolder::~ScratchFolder()
{
    if (!ok())
        return;
    std::lock_guard<std::mutex> hold(registry_mutex);
    std::error_code ec;
    fs::remove_all(path_, ec);
    ::unlink(lock_path_.c_str());
    ::close(lock_fd_);
    own_folders().erase(path_.string());
}

bool ScratchFolder::resolve(const std::string& name, fs::path* file, std::string* why) const
{
    return resolve_in(path_, name, file, why);
}

} // namespace modhost::sandbox
