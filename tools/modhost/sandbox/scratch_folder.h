// The private folder a contained child may write in (Limits::writable_dir):
// made empty for one run or check, readable and writable by its owner alone,
// and removed with all it holds when the run ends. The host's own LOAD and
// SAVE reach files there and nowhere else.
//
// Beside it lies a lock file of the same name and ".lock", locked while its
// owner lives. A folder whose owner was killed (SIGKILL leaves it no time to
// clean up) is removed by the next one made in the same place that finds its
// lock free; one whose lock is held, or that has no lock file, is left.
#pragma once

#include <filesystem>
#include <string>

namespace modhost::sandbox {

class ScratchFolder {
  public:
    // A new folder in the system's temporary directory, after the stale ones
    // there are removed; ok() says whether it could be made (else errno says
    // why).
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // The lock file beside it, to be removed after it.
    const std::string& lock_file() const { return lock_path_; }

    // The file that `name` names for the host's LOAD or SAVE: a relative name
    // is taken in the folder; the result, its links followed, must lie inside
    // it. Otherwise false, with why.
    bool resolve(const std::string& name, std::filesystem::path* file, std::string* why) const;

  private:
    std::filesystem::path path_;
    std::string lock_path_;
    int lock_fd_ = -1;
};

// The same, for a folder given by its path (in the module's process, which is
// handed the path alone).
bool resolve_in(const std::filesystem::path& folder, const std::string& name,
                std::filesystem::path* file, std::string* why);

} // namespace modhost::sandbox
