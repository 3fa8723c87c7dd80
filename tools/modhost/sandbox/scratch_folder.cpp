#include "scratch_folder.h"

#include <stdlib.h>

#include <system_error>

namespace modhost::sandbox {

namespace fs = std::filesystem;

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
    std::string pattern = (base / "modhost-scratch-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        path_ = pattern; // mode 0700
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
