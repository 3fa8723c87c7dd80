// Replacing a user's file the way a careful database does: the new content goes
// to a temporary file in the target's directory, written through the descriptor
// that made it, flushed to the disk, renamed over the target, and the directory
// flushed too. A crash or a power cut leaves the old file or the new one, never
// half of either; a failure leaves the target (and everything else) as it was.
//
// - The target is settled first (resolve_output): a symbolic link is followed
//   to the file it names, which is the one replaced (the link stays a link);
//   the new file gets the old one's mode (set-id bits included) and, where the
//   process may give it, its owner; a new file gets 0666 less the umask of
//   that moment.
// - A target that exists and is not a regular file (a device, a FIFO) is
//   refused unless the caller allows it; then it is opened and written into
//   where it is, never renamed over, and the commit only flushes nothing. A
//   directory or a socket is refused either way.
// - The temporary file has no name at all where the file system offers
//   O_TMPFILE; it is linked under a hidden name of fixed length
//   (".modhost-XXXXXX") just before the rename, so any legal target name works.
//   Where O_TMPFILE is missing it has that name from the start. A named
//   temporary file is removed on SIGINT, SIGTERM, SIGHUP and SIGQUIT
//   (signal_cleanup.h).
// - A target with other hard links is replaced under this name only: the other
//   names keep the old content (`links` tells the caller, who says so).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "replace_file.h"

namespace modhost {

struct OutputTarget {
    std::string named;                               // as the user gave it
    std::filesystem::path path;                      // absolute, links followed: the file replaced
    std::filesystem::path dir;                       // its directory
    std::vector<std::filesystem::path> missing_dirs; // made on open, outermost first
    bool exists = false;
    mode_t mode = 0; // of the new file
    uid_t uid = 0;   // the existing file's owner
    gid_t gid = 0;
    nlink_t links = 0;    // the existing file's hard links (1 for a plain file)
    bool special = false; // written into directly (allowed by the caller)
};

// `named` made absolute with every link followed, those in its folders and a
// last one whose target does not exist yet included; as given (absolute) when
// that fails.
std::filesystem::path resolved_path(const std::string& named);

// Why `named` cannot be an output when it exists and is not a regular file
// (what it is, and the flag that allows a device or a FIFO); empty when it
// can be.
std::string special_output_problem(const std::string& named, bool allow_special);

// Settles where and how `named` is written. False with *error when it cannot
// be a file (a directory, a link loop, a parent that is a file, a special
// file without `allow_special`).
bool resolve_output(const std::string& named, OutputTarget* target, std::string* error,
                    bool allow_special = false);

// The new content of a target until it is committed; destroyed uncommitted, it
// leaves nothing behind (the directories it made are removed again).
class PendingOutput {
  public:
    // Makes the missing directories and the temporary file. `anonymous` false
    // skips O_TMPFILE (the file then has its hidden name from the start).
    static std::unique_ptr<PendingOutput> open(const OutputTarget& target, std::string* error,
                                               bool anonymous = true);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Where the content is written, from offset 0.
    int fd() const { return fd_; }
    // The hidden name while it has one, else empty.
    const std::string& temp_name() const { return temp_; }

    // Flushes the content to the disk, gives it the target's mode and owner,
    // renames it over the target and flushes the directory. False with *error
    // when any step fails; the target is then unchanged.
    bool commit(std::string* error);

  private:
    explicit PendingOutput(const OutputTarget& target) : target_(target) {}
    bool link_name(std::string* error);
    void discard();

    OutputTarget target_;
    int dir_fd_ = -1;
    int fd_ = -1;
    std::string temp_; // full path of the hidden name, while it exists
    std::vector<std::filesystem::path> made_;
    bool committed_ = false;
};

// Whether `a` and `b` name the same existing file (canonical paths, links and
// hard links included).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace modhost
