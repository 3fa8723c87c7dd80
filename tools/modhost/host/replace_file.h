// The part of output_file.h that the module's process uses for the host's
// SAVE, apart so that the Windows child (tools/modhost/win32) can give its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace modhost {

// Hands what was written to `fd` so far to the disk without waiting for it, so
// that the disk works while the process goes on; commit still waits until it
// is there. Nothing happens where the file system cannot.
void start_writeback(int fd);

// Writes the content to the descriptor; false with *error on failure.
using FileWriter = std::function<bool(int fd, std::string* error)>;

// All of output_file.h in one go: resolve, open, write, commit.
bool replace_file(const std::filesystem::path& target, const FileWriter& write, std::string* error,
                  bool allow_special = false);

} // namespace modhost
