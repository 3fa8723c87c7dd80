/*
 * Builds a Landlock ruleset in which each right it handles is denied unless a rule grants it, then
 * binds the caller to it. The kernel's ABI number comes first, because it decides which write
 * rights may be named. Two rules follow, reading below the root and reading plus writing below one
 * folder, and only then is the set enforced. A failure before that last step leaves the caller
 * unrestricted, with the reason in *why.
 */
#include "file_rules.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

// Older kernel headers stop before these; the values are the kernel's ABI.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace modhost::sandbox {

namespace {

constexpr std::uint64_t read_access =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Every change to the file system the ABI can hold back.
std::uint64_t write_access(int abi)
{
    // The kernel refuses a whole ruleset that names a right it doesn't know, so later rights are
    // added by ABI: ABI 2 gets REFER but not TRUNCATE, ABI 3 and up get both.
    std::uint64_t access = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        access |= LANDLOCK_ACCESS_FS_REFER; // a rename or link out of the scratch folder
    if (abi >= 3)
        access |= LANDLOCK_ACCESS_FS_TRUNCATE; // truncate(2) by name, the input's too
    return access;
}

// Owns one descriptor and closes it on every return path; a negative value from a failed call is
// held but never closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Grants `access` on everything below `path`. The && skips the system call when the open failed,
// so errno describes whichever step went wrong.
bool allow(int ruleset, const char* path, std::uint64_t access, std::string* why)
{
    Fd dir(open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    landlock_path_beneath_attr rule{access, dir.get()};
    if (dir.get() >= 0 &&
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0)
        return true;
    *why = std::string("cannot allow ") + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

int landlock_abi()
{
    static const int abi = [] {
        long v = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        // A failed query returns -1, which becomes 0.
        return v > 0 ? static_cast<int>(v) : 0;
    }();
    return abi;
}

bool restrict_writes_to(const std::string& writable, std::string* why)
{
    const int abi = landlock_abi();
    if (abi == 0) {
        *why = "this kernel has no Landlock";
        return false;
    }
    const std::uint64_t writes = write_access(abi);
    landlock_ruleset_attr attr{};
    // Reading is handled as well, so without the rule for "/" even loading a library would be
    // denied.
    attr.handled_access_fs = read_access | writes;
    Fd ruleset(static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
    if (ruleset.get() < 0) {
        *why = std::string("cannot make the file rules: ") + std::strerror(errno);
        return false;
    }
    // Reading stays as the user has it: the module's libraries, the input,
    // the locale's files.
    if (!allow(ruleset.get(), "/", read_access, why) ||
        !allow(ruleset.get(), writable.c_str(), read_access | writes, why))
        return false;
    if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        *why = std::string("cannot apply the file rules: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace modhost::sandbox
