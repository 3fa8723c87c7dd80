// resolve_in alone, which the Windows child needs without the folder's making.
#include "scratch_folder.h"

#include <system_error>

namespace modhost::sandbox {

namespace fs = std::filesystem;

bool resolve_in(const fs::path& folder, const std::string& name, fs::path* file, std::string* why)
{
    std::error_code ec;
    // Every link followed, a last part that does not exist yet included, so
    // that a link the module made in the folder cannot point out of it.
    fs::path full = fs::weakly_canonical(folder / name, ec);
    fs::path inside = ec ? fs::path() : full.lexically_relative(folder);
    if (ec || inside.empty() || *inside.begin() == ".." || inside == ".") {
        *why = name + " is outside the run's scratch folder (LOAD and SAVE reach only files " +
               "there; a relative name is taken in it)";
        return false;
    }
    *file = full;
    return true;
}

} // namespace modhost::sandbox
