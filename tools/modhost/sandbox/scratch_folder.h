// The private folder a contained child may write in (Limits::writable_dir):
// made empty for one run or check, readable and writable by its owner alone,
// and removed with all it holds when the run ends. The host's own LOAD and
// SAVE reach files there and nowhere else.
#pragma once

#include <filesystem>
#include <string>

namespace modhost::sandbox {

class ScratchFolder {
  public:
    // A new folder in the system's temporary directory; ok() says whether it
    // could be made.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // The file that `name` names for the host's LOAD or SAVE: a relative name
    // is taken in the folder; the result, its links followed, must lie inside
    // it. Otherwise false, with why.
    bool resolve(const std::string& name, std::filesystem::path* file, std::string* why) const;

  private:
    std::filesystem::path path_;
};

// The same, for a folder given by its path (in the module's process, which is
// handed the path alone).
bool resolve_in(const std::filesystem::path& folder, const std::string& name,
                std::filesystem::path* file, std::string* why);

} // namespace modhost::sandbox
