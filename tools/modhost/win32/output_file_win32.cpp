// host/output_file.h's part that the module's process uses, for the Windows
// child: the module's SAVE into the scratch folder goes through a temporary
// file renamed over the target, so it never leaves half a file; the parent
// on Linux does the rest (the run's output is its own).
#include "replace_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace modhost {

namespace fs = std::filesystem;

void start_writeback(int) {}

bool replace_file(const fs::path& target, const FileWriter& write, std::string* error, bool)
{
    fs::path temporary = target;
    temporary += ".modhost-new";
    int fd = ::_open(temporary.string().c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                     _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = write(fd, error);
    if (::_close(fd) != 0 && ok) {
        *error = "cannot write " + target.string() + ": " + std::strerror(errno);
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        fs::rename(temporary, target, ec);
        if (ec) {
            *error = "cannot write " + target.string() + ": " + ec.message();
            ok = false;
        }
    }
    if (!ok)
        fs::remove(temporary, ec);
    return ok;
}

} // namespace modhost
