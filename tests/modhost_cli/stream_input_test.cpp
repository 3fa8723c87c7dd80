// An input that is a FIFO: modhost waits for it up to the time limit before
// any module runs, so a FIFO that nobody writes is the input's fault (exit 3),
// not a command that did not return; what a writer put in is read whole, also
// when it closed its end before the module's process started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "cli_fixture.h"

namespace {

using namespace modhost_test;

// Opens the FIFO for writing once a reader has it open (a bound on the wait
// for a reader that must come, not a measure of speed), writes `text` and
// closes it.
void write_once_read(const fs::path& fifo, const std::string& text)
{
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(Modhost, AFifoThatGivesNothingIsTheInputsFault)
{
    put("mesh.obj", small_mesh);
    const std::string mesh = mesh_text(dir_ / "mesh.obj");
    struct Case {
        const char* name;
        bool written;
        int exit_code;
        const char* err; // a pattern
        std::string out; // OUT's mesh afterwards
    };
    const Case cases[] = {
        {"nobody writes", false, 3,
         "^modhost: error: in.obj gave no data within 1 s \\(--timeout\\): nothing writes into "
         "it\n$",
         ""},
        {"a writer that wrote and closed", true, 0, "", mesh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "in.obj");
        ASSERT_EQ(::mkfifo((dir_ / "in.obj").c_str(), 0600), 0) << std::strerror(errno);
        put("out.obj", "# the user's old output\n");
        std::thread writer;
        if (c.written)
            writer = std::thread(write_once_read, dir_ / "in.obj", std::string(small_mesh));
        // A run that gets its data has time to spare on a loaded machine.
        ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj", "--timeout",
                                   c.written ? "30" : "1", "--quiet"});
        if (writer.joinable())
            writer.join();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
        if (c.written)
            EXPECT_EQ(mesh_text(dir_ / "out.obj"), c.out);
        else
            EXPECT_EQ(slurp(dir_ / "out.obj"), "# the user's old output\n");
        EXPECT_TRUE(fs::is_fifo(dir_ / "in.obj"));
    }
}

} // namespace
