// sandbox/scratch_folder.h for the Windows child: a folder of its own in the
// temporary directory, which under Wine is the run's scratch folder.
#include "sandbox/scratch_folder.h"

#include <windows.h>

#include <atomic>
#include <system_error>

namespace modhost::sandbox {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
    static std::atomic<unsigned> made{0};
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("modhost-scratch-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(made++));
        if (fs::create_directory(candidate, ec)) {
            path_ = fs::weakly_canonical(candidate, ec);
            return;
        }
    }
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (ok())
        fs::remove_all(path_, ec);
}

bool ScratchFolder::resolve(const std::string& name, fs::path* file, std::string* why) const
{
    return resolve_in(path_, name, file, why);
}

} // namespace modhost::sandbox
