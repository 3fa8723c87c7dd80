// Replacing a file without ever leaving it half-written: the new content goes
// to a temporary file beside the target, which is renamed over the target only
// once it is complete. A failure removes the temporary file and leaves the
// target (and everything else) as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace modhost {

// Writes the content to the given path; false with *error on failure.
using FileWriter = std::function<bool(const std::string& path, std::string* error)>;

// Writes `target` through `write`. Missing parent directories are made (and
// removed again if the write fails). The new file gets the target's
// permissions when it exists, else the usual ones for a new file (0666 less the
// umask).
bool replace_file(const std::filesystem::path& target, const FileWriter& write, std::string* error);

// Whether `a` and `b` name the same existing file (canonical paths, links and
// hard links included).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace modhost
