#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "signal_cleanup.h"

namespace modhost {

namespace fs = std::filesystem;

namespace {

constexpr int max_link_depth = 40; // as the kernel's own limit on a path

std::string errno_text() { return std::strerror(errno); }

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Follows `p` while it is a symbolic link; the result need not exist.
bool follow_links(fs::path p, fs::path* out, std::string* error)
{
    std::error_code ec;
    for (int depth = 0; depth < max_link_depth; ++depth) {
        // The folders' links first, so that a relative target (with "..") is
        // taken from where the link really is.
        if (p.has_filename() && p.filename() != "." && p.filename() != "..") {
            fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
            if (!ec)
                p = dir / p.filename();
        }
        if (!fs::is_symlink(fs::symlink_status(p, ec))) {
            *out = p;
            return true;
        }
        fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            *error = "cannot read the link " + p.string() + ": " + ec.message();
            return false;
        }
        p = to.is_absolute() ? to : p.parent_path() / to;
        p = p.lexically_normal();
    }
    *error = p.string() + ": too many levels of symbolic links";
    return false;
}

// ".modhost-" and six random letters and digits.
std::string hidden_name()
{
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::string name = ".modhost-";
    for (int i = 0; i < 6; ++i)
        name += alphabet[random() % (sizeof alphabet - 1)];
    return name;
}

// What a file that is not a regular one is, in words.
const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

} // namespace

fs::path resolved_path(const std::string& named)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(named, ec).lexically_normal();
    fs::path out;
    std::string error;
    return follow_links(absolute, &out, &error) ? out : absolute;
}

std::string special_output_problem(const std::string& named, bool allow_special)
{
    struct stat st {};
    if (named.empty() || ::stat(named.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return "the output " + named + " is a directory; name a file";
    std::string what = "the output " + named;
    fs::path real = resolved_path(named);
    std::error_code ec;
    if (real != fs::absolute(named, ec).lexically_normal())
        what += " (" + real.string() + ")";
    what += std::string(" is ") + kind_of(st.st_mode) + ", not a regular file";
    if (S_ISSOCK(st.st_mode))
        return what + "; modhost cannot write into it";
    if (allow_special)
        return {};
    return what + "; give --output-to-special to write into it";
}

bool resolve_output(const std::string& named, OutputTarget* t, std::string* error,
                    bool allow_special)
{
    *t = OutputTarget{};
    t->named = named;
    std::error_code ec;
    fs::path absolute = fs::absolute(named, ec);
    if (ec || named.empty()) {
        *error = "cannot resolve the output " + named + ": " + ec.message();
        return false;
    }
    if (!follow_links(absolute.lexically_normal(), &t->path, error))
        return false;
    t->dir = t->path.parent_path();

    struct stat st {};
    if (::stat(t->path.c_str(), &st) == 0) {
        if (std::string problem = special_output_problem(named, allow_special); !problem.empty()) {
            *error = std::move(problem);
            return false;
        }
        t->exists = true;
        if (!S_ISREG(st.st_mode)) {
            t->special = true;
            return true; // written where it is: no mode, owner or directory of its own
        }
        t->mode = st.st_mode & 07777;
        t->uid = st.st_uid;
        t->gid = st.st_gid;
        t->links = st.st_nlink;
    } else {
        t->mode = new_file_mode();
        t->links = 0;
    }

    // The directories to make, outermost first; each existing one must be a
    // directory.
    for (fs::path p = t->dir;; p = p.parent_path()) {
        struct stat d {};
        if (::stat(p.c_str(), &d) == 0) {
            if (!S_ISDIR(d.st_mode)) {
                *error = "cannot write " + named + ": " + p.string() + " is not a directory";
                return false;
            }
            break;
        }
        t->missing_dirs.insert(t->missing_dirs.begin(), p);
        if (p == p.parent_path())
            break;
    }
    return true;
}

std::unique_ptr<PendingOutput> PendingOutput::open(const OutputTarget& target, std::string* error,
                                                   bool anonymous)
{
    std::unique_ptr<PendingOutput> out(new PendingOutput(target));
    if (target.special) {
        // A FIFO's open waits for its reader, as any writer's does.
        out->fd_ = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out->fd_ < 0) {
            *error = "cannot open " + target.path.string() + ": " + errno_text();
            return nullptr;
        }
        return out;
    }
    for (const fs::path& p : target.missing_dirs) {
        if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make directory " + p.string() + ": " + errno_text();
            return nullptr; // the destructor removes what was made
        }
        out->made_.push_back(p);
    }
    out->dir_fd_ = ::open(target.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out->dir_fd_ < 0) {
        *error = "cannot open the directory " + target.dir.string() + ": " + errno_text();
        return nullptr;
    }
    if (anonymous)
        out->fd_ = ::openat(out->dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (out->fd_ < 0) {
        // No O_TMPFILE here: a hidden name from the start, guarded against signals.
        for (int attempt = 0; attempt < 100 && out->fd_ < 0; ++attempt) {
            std::string name = hidden_name();
            out->fd_ = ::openat(out->dir_fd_, name.c_str(),
                                O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (out->fd_ >= 0) {
                out->temp_ = (target.dir / name).string();
                guard_file(out->temp_.c_str());
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (out->fd_ < 0) {
            *error = "cannot make a temporary file in " + target.dir.string() + ": " + errno_text();
            return nullptr;
        }
    }
    return out;
}

PendingOutput::~PendingOutput()
{
    if (!committed_)
        discard();
    if (fd_ >= 0)
        ::close(fd_);
    if (dir_fd_ >= 0)
        ::close(dir_fd_);
}

void PendingOutput::discard()
{
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        release_file(temp_.c_str());
        temp_.clear();
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        ::rmdir(it->c_str()); // fails harmlessly when something else is in it
    made_.clear();
}

// Gives the anonymous file its hidden name, through /proc (linkat with
// AT_EMPTY_PATH needs a privilege that /proc does not).
bool PendingOutput::link_name(std::string* error)
{
    if (!temp_.empty())
        return true;
    std::string from = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hidden_name();
        std::string full = (target_.dir / name).string();
        // Guarded before it exists, so no moment has a name the handler misses.
        temp_ = full;
        guard_file(temp_.c_str());
        if (::linkat(AT_FDCWD, from.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        int why = errno;
        release_file(temp_.c_str());
        temp_.clear();
        if (why != EEXIST) {
            *error = "cannot name the temporary file in " + target_.dir.string() + ": " +
                     std::strerror(why);
            return false;
        }
    }
    *error = "cannot name the temporary file in " + target_.dir.string();
    return false;
}

bool PendingOutput::commit(std::string* error)
{
    auto failed = [&](const std::string& what) {
        *error = what + ": " + errno_text();
        return false;
    };
    if (target_.special) {
        committed_ = true; // what was written is there already; nothing to rename
        return true;
    }
    // The owner first: changing it clears the set-id bits that the mode then gives.
    if (target_.exists && (target_.uid != ::geteuid() || target_.gid != ::getegid()))
        if (::fchown(fd_, target_.uid, target_.gid) != 0)
            (void)::fchown(fd_, static_cast<uid_t>(-1), target_.gid); // at least the group
    if (::fchmod(fd_, target_.mode) != 0)
        return failed("cannot set the mode of the new " + target_.named);
    if (::fsync(fd_) != 0)
        return failed("cannot flush the new " + target_.named + " to the disk");
    if (!link_name(error))
        return false;
    std::string name = fs::path(temp_).filename().string();
    std::string to = target_.path.filename().string();
    // From the rename on the new file is the result: an interruption after it
    // must not report a run that did not happen, so the signals wait.
    hold_cleanup_signals();
    if (::renameat(dir_fd_, name.c_str(), dir_fd_, to.c_str()) != 0) {
        int why = errno;
        release_cleanup_signals();
        errno = why;
        return failed("cannot rename the new file over " + target_.path.string());
    }
    release_file(temp_.c_str());
    temp_.clear();
    committed_ = true;
    made_.clear();
    // The rename itself is durable only once the directory is.
    if (::fsync(dir_fd_) != 0)
        return failed("wrote " + target_.named + " but cannot flush its directory");
    return true;
}

void start_writeback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

bool replace_file(const fs::path& target, const FileWriter& write, std::string* error,
                  bool allow_special)
{
    OutputTarget t;
    if (!resolve_output(target.string(), &t, error, allow_special))
        return false;
    std::unique_ptr<PendingOutput> pending = PendingOutput::open(t, error);
    if (!pending)
        return false;
    if (!write(pending->fd(), error))
        return false;
    return pending->commit(error);
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (!fs::exists(a, ec) || !fs::exists(b, ec))
        return false;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

} // namespace modhost
