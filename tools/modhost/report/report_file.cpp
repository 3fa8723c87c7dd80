#include "report_file.h"

#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

namespace modhost::report {

namespace {

// Appends through a buffer of its own on a duplicate of `fd`, so that the
// caller's descriptor stays open and at the end of what was written.
bool append(int fd, const std::function<void(std::ostream&)>& write)
{
    __gnu_cxx::stdio_filebuf<char> buf(::dup(fd), std::ios::out, 1 << 20);
    std::ostream out(&buf);
    write(out);
    out.flush();
    return static_cast<bool>(out);
}

// Whether the file ends as write_page_start ends the first part.
bool ends_first_part(int fd)
{
    const off_t at = ::lseek(fd, 0, SEEK_END);
    const std::size_t mark = sizeof page_start_end - 1;
    std::string tail(mark, '\0');
    return at >= static_cast<off_t>(mark) &&
           ::pread(fd, tail.data(), mark, at - static_cast<off_t>(mark)) ==
               static_cast<ssize_t>(mark) &&
           tail == page_start_end;
}

} // namespace

bool ReportFile::write_start(const ReportInput& input) const
{
    return append(fd_, [&](std::ostream& out) { write_page_start(out, input); });
}

bool ReportFile::finish(bool first_part_written, const nlohmann::json& summary,
                        std::string* error) const
{
    if (!first_part_written || !ends_first_part(fd_)) {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (!append(fd_, [](std::ostream& out) { write_page_start(out, {}); })) {
            *error = "cannot write it";
            return false;
        }
    }
    if (!append(fd_, [&](std::ostream& out) { write_page_end(out, summary); })) {
        *error = "cannot write it";
        return false;
    }
    return true;
}

} // namespace modhost::report
