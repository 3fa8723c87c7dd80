// A regular file that another program changes while it is read: shorter,
// longer or written to in place, each is the input's error once the reader
// reaches the end, and never a signal. The file is changed for real, between
// two reads of the window.
#include <fcntl.h>
#include <sys/stat.h>

#include "io/input.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

// More than the reader takes at once, so that it comes back for the rest.
constexpr std::size_t file_size = std::size_t{3} << 20;

struct ChangeCase {
    const char* what;
    void (*change)(int fd);
    bool changed;
};

const ChangeCase change_cases[] = {
    {"nothing", [](int) {}, false},
    {"truncated", [](int fd) { ASSERT_EQ(::ftruncate(fd, file_size / 2), 0); }, true},
    {"truncated to nothing", [](int fd) { ASSERT_EQ(::ftruncate(fd, 0), 0); }, true},
    {"grown", [](int fd) { ASSERT_EQ(::pwrite(fd, "x", 1, file_size), 1); }, true},
    {"one byte written in place", [](int fd) { ASSERT_EQ(::pwrite(fd, "y", 1, 10), 1); }, true},
};

TEST(InputChange, AFileChangedWhileItIsReadIsTheInputsError)
{
    TempDir dir;
    for (const ChangeCase& c : change_cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("in.obj", std::string(file_size, 'a'));
        const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        // An old modification time, so that any write gives a new one
        // whatever the clock's step.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::futimens(writer, old), 0);

        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            io_detail::Input in(fd, false, file_size, 0);
            const char* keep = in.data();
            ASSERT_TRUE(in.more(&keep));
            c.change(writer);
            do
                keep = in.end();
            while (in.more(&keep));
            EXPECT_EQ(in.changed(), c.changed);
            EXPECT_EQ(in.failed(), c.changed);
            if (c.changed)
                EXPECT_EQ(in.error(), "the input changed while it was read");
            else
                EXPECT_EQ(in.offset(in.end()), file_size);
        }
        ::close(fd);
        ::close(writer);
    }
}

} // namespace
} // namespace modhost::test
