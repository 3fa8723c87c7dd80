// Outputs that are not regular files: refused by run and convert alike with
// what they are, nothing written and nothing replaced; written into directly
// with --output-to-special. And --report held apart from IN and OUT after
// every link is followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "cli_fixture.h"

namespace {

using namespace modhost_test;

// Checks what modhost does when an output path names a FIFO, a directory, a socket or a character
// device, directly or through a symlink. The fixture makes one of each kind in the test directory,
// and the tests take a snapshot with kinds() or files(), run the program, and require the same
// snapshot afterwards. Because kinds() records what an entry is, a device or FIFO replaced by a
// regular file shows up as a difference. The last test needs none of these special files, so it
// runs on the plain Modhost fixture.
class SpecialOutput : public Modhost {
  protected:
    void SetUp() override
    {
        Modhost::SetUp();
        put("in.obj", small_mesh);
        put("old.obj", "# the user's own file\nv 1 2 3\n");
        ASSERT_EQ(::mkfifo((dir_ / "pipe.obj").c_str(), 0600), 0) << std::strerror(errno);
        fs::create_directory(dir_ / "dir.obj");
        make_socket(dir_ / "sock.obj");
        // The targets are bare names, which the system resolves from the folder that holds the
        // link, so pipe-link.obj leads to pipe.obj beside it.
        for (const char* name : {"pipe", "dir", "sock"})
            fs::create_symlink(std::string(name) + ".obj",
                               dir_ / (std::string(name) + "-link.obj"));
        // As root a fault could replace the system's /dev/null: the test's own node then.
        if (::geteuid() == 0) {
            // Now a relative name, so dir_ / null_ is the node made below and the system's device
            // is left out of the test.
            null_ = "null";
            ASSERT_EQ(::mknod((dir_ / null_).c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0)
                << std::strerror(errno);
            // A folder on a nodev mount holds the node but will not open it.
            const int fd = ::open((dir_ / null_).c_str(), O_WRONLY | O_CLOEXEC);
            // A skip here leaves SetUp and the test body is not run, but TearDown still is, so the
            // socket opened above gets closed.
            if (fd < 0)
                GTEST_SKIP() << "a device node made in " << dir_
                             << " cannot be opened there (a nodev mount?): "
                             << std::strerror(errno);
            ::close(fd);
        }
        // Made only once null_ has its final value: the link leads to /dev/null, or as root to the
        // node beside it.
        fs::create_symlink(null_, dir_ / "null.obj");
    }
    void TearDown() override
    {
        // Still -1 when SetUp stopped before the socket was opened.
        if (socket_ >= 0)
            ::close(socket_);
        Modhost::TearDown();
    }

    // It is bind that creates the socket's entry in the folder; nothing listens on it. The
    // descriptor stays open until TearDown.
    void make_socket(const fs::path& path)
    {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        // Strictly less, to leave room for the terminating null that strcpy writes too.
        ASSERT_LT(path.string().size(), sizeof at.sun_path);
        std::strcpy(at.sun_path, path.c_str());
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0)
            << std::strerror(errno);
    }

    // What the files of the test directory are: a regular file's content, else its kind.
    std::map<std::string, std::string> kinds() const
    {
        std::map<std::string, std::string> all = files();
        for (auto& [name, content] : all) {
            // fs::status follows links, so a link to the FIFO reads as a FIFO. Regular files match
            // no branch and keep their content, which makes the snapshot notice changed bytes as
            // well.
            fs::file_status s = fs::status(dir_ / name);
            if (fs::is_fifo(s))
                content = "fifo";
            else if (fs::is_directory(s))
                content = "directory";
            else if (fs::is_socket(s))
                content = "socket";
            else if (fs::is_character_file(s))
                content = "character device";
        }
        return all;
    }

    // The arguments of `run` (ferrow's only command) or `convert` writing OUT.
    static std::vector<std::string> writing(const std::string& how, const std::string& out)
    {
        if (how == "run")
            return {"run", FERROW_MODULE, "in.obj", "-o", out};
        return {"convert", "in.obj", out};
    }

    int socket_ = -1;
    // When absolute, dir_ / null_ is just /dev/null, since joining an absolute path drops the left
    // side. The same expression therefore works for both values.
    std::string null_ = "/dev/null"; // a device that takes whatever it is given
};

TEST_F(SpecialOutput, IsRefusedWithWhatItIsAndNothingIsWritten)
{
    struct Case {
        std::string out;
        std::vector<std::string> extra;
        std::string message;
    };
    // The messages are regular expressions, hence the escaped parentheses. Those ending in \n$
    // also fix the end of the error text; the others match only its beginning. The .*null pattern
    // fits both /dev/null and a node in the test directory.
    const Case cases[] = {
        {null_,
         {},
         "the output " + null_ +
             " is a character device, not a regular file; give "
             "--output-to-special to write into it\n$"},
        {"null.obj", {}, "the output null.obj \\(.*null\\) is a character device"},
        {"pipe.obj",
         {},
         "the output pipe.obj is a FIFO \\(named pipe\\), not a regular file; give "
         "--output-to-special"},
        {"pipe-link.obj", {}, "the output pipe-link.obj \\(.*/pipe.obj\\) is a FIFO"},
        {"dir.obj", {}, "the output dir.obj is a directory; name a file\n$"},
        {"dir-link.obj", {}, "the output dir-link.obj is a directory; name a file\n$"},
        {"sock.obj",
         {},
         "the output sock.obj is a socket, not a regular file; modhost cannot "
         "write into it\n$"},
        {"sock-link.obj", {}, "the output sock-link.obj \\(.*/sock.obj\\) is a socket"},
        // The flag opens devices and FIFOs only.
        {"dir.obj", {"--output-to-special"}, "the output dir.obj is a directory; name a file\n$"},
        {"sock.obj",
         {"--output-to-special"},
         "the output sock.obj is a socket, not a regular file; modhost cannot write into it\n$"},
    };
    // Taken once for all the runs, so a change made by any of them fails the comparison from then
    // on.
    std::map<std::string, std::string> before = kinds();
    for (const std::string how : {"run", "convert"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(how + " " + c.out);
            std::vector<std::string> args = writing(how, c.out);
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            // Opening a FIFO for writing waits until there is a reader, and here there is none;
            // the limit turns such a hang into a failure.
            ProcessResult r = modhost(args, {.timeout_seconds = 30});
            EXPECT_EQ(r.exit_code, 2) << r.err;
            EXPECT_TRUE(
                std::regex_search(r.err, std::regex("^modhost: error: " + std::string(c.message))))
                << r.err;
            EXPECT_EQ(kinds(), before);
            // /dev/null lies outside the test directory, where kinds() does not see it, so it is
            // checked by itself.
            EXPECT_TRUE(fs::is_character_file(dir_ / null_));
        }
    }
}

TEST_F(SpecialOutput, FlagWritesIntoAFifoWithoutReplacingIt)
{
    // The bytes of an ordinary conversion are the reference for both commands, so run must write
    // this small mesh exactly as convert does.
    ProcessResult plain = modhost({"convert", "in.obj", "plain.obj"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::string expected = slurp(dir_ / "plain.obj");
    ASSERT_LT(expected.size(), 4096u); // all of it fits in the pipe without a reader reading
    fs::remove(dir_ / "plain.obj");
    std::map<std::string, std::string> before = kinds();

    for (const std::string how : {"run", "convert"}) {
        for (const char* out : {"pipe.obj", "pipe-link.obj"}) {
            SCOPED_TRACE(how + " " + out);
            // A reader that is there before the writer opens, so that neither waits.
            int reader = ::open((dir_ / "pipe.obj").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0) << std::strerror(errno);
            std::vector<std::string> args = writing(how, out);
            args.push_back("--output-to-special");
            ProcessResult r = modhost(args, {.timeout_seconds = 30});
            std::string got;
            char buffer[4096];
            // modhost has ended by now and its end of the pipe is closed: the loop takes what the
            // pipe still holds, then read returns 0.
            for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
                got.append(buffer, static_cast<std::size_t>(n));
            ::close(reader);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(got, expected);
            EXPECT_EQ(kinds(), before);
        }
        // What goes into the device cannot be read back, so only the exit code and the device's
        // survival are checked.
        SCOPED_TRACE(how + " null.obj");
        std::vector<std::string> args = writing(how, "null.obj");
        args.push_back("--output-to-special");
        ProcessResult r = modhost(args, {.timeout_seconds = 30});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(kinds(), before);
        EXPECT_TRUE(fs::is_character_file(dir_ / null_));
    }
}

TEST_F(Modhost, ReportThatIsALinkToTheInputOrOutputIsRefused)
{
    put("in.obj", small_mesh);
    put("old.obj", "# the user's own file\nv 1 2 3\n");
    fs::create_directories(dir_ / "sub/deep");
    fs::create_symlink("sub/deep", dir_ / "deep");
    fs::create_symlink("out.obj", dir_ / "to-out.html");         // the output, not made yet
    fs::create_symlink("in.obj", dir_ / "to-in.html");           // the input
    fs::create_symlink("old.obj", dir_ / "to-old.html");         // an output that exists
    // Reached as deep/up.html, this leads to sub/out.obj. Dropping the ".." from the text of the
    // path would give out.obj at the top instead and miss the clash.
    fs::create_symlink("../out.obj", dir_ / "sub/deep/up.html"); // ".." from where it really is
    // new.obj does not exist, so the two names can be matched only by where their links lead.
    fs::create_symlink("new.obj", dir_ / "out-link.obj");        // an output that is a link too
    fs::create_symlink("new.obj", dir_ / "to-new.html");
    struct Case {
        const char* out;
        const char* report;
    };
    const Case cases[] = {
        {"out.obj", "to-out.html"},      {"out.obj", "to-in.html"},
        {"old.obj", "to-old.html"},      {"sub/out.obj", "deep/up.html"},
        {"out-link.obj", "to-new.html"}, {"out.obj", "./sub/../to-out.html"},
    };
    std::map<std::string, std::string> before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.report);
        ProcessResult r =
            modhost({"run", FERROW_MODULE, "in.obj", "-o", c.out, "--report", c.report});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        // The whole error output is compared, with the report named as it was given and not as
        // resolved.
        EXPECT_EQ(r.err, "modhost: error: the report " + std::string(c.report) +
                             " would replace the input or the output mesh\n");
        EXPECT_EQ(files(), before);
    }
}

} // namespace
