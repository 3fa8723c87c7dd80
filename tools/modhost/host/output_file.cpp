#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace modhost {

namespace fs = std::filesystem;

namespace {

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes the directories made for the target, deepest first, while empty.
void remove_made(const std::vector<fs::path>& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec); // fails harmlessly when not empty
    }
}

} // namespace

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (!fs::exists(a, ec) || !fs::exists(b, ec))
        return false;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool replace_file(const fs::path& target, const FileWriter& write, std::string* error)
{
    std::error_code ec;
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";

    std::vector<fs::path> made;
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        made.insert(made.begin(), p);
        if (p == p.parent_path())
            break;
    }
    for (const fs::path& p : made) {
        if (!fs::create_directory(p, ec) && ec) {
            *error = "cannot make directory " + p.string() + ": " + ec.message();
            remove_made(made);
            return false;
        }
    }

    mode_t mode = new_file_mode();
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    std::string temp = (dir / ("." + target.filename().string() + ".modhost-XXXXXX")).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot make a temporary file in " + dir.string() + ": " + std::strerror(errno);
        remove_made(made);
        return false;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    temp = name.data();

    std::string why;
    if (!write(temp, &why)) {
        ::unlink(temp.c_str());
        remove_made(made);
        *error = why;
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        *error = "cannot rename " + temp + " to " + target.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        remove_made(made);
        return false;
    }
    return true;
}

} // namespace modhost
