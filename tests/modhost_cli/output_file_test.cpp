// The careful write in process: both kinds of temporary file, what an
// uncommitted or interrupted write leaves (nothing), and what a commit keeps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/output_file.h"
#include "host/signal_cleanup.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh directory of its own, and names() lists all that is in it, so a
// temporary file or a made directory that stays behind shows up as an extra entry.
class OutputFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "modhost-out-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // buffer, and the name is only valid as dir_ after it succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        // Directories are entries too: a leftover a/b would be listed as "a" and "a/b", even with
        // no file in it.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            all.push_back(fs::relative(e.path(), dir_).string());
        // The iterator gives entries in no set order; sorting lets a test compare with a fixed
        // list.
        std::sort(all.begin(), all.end());
        return all;
    }
    static std::string slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool write_text(int fd, const std::string& text)
    {
        // A short write counts as a failure, as does the -1 of an error.
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    fs::path dir_;
};

TEST_F(OutputFile, EitherKindOfTemporaryFileCommitsWithTheOldMode)
{
    for (bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "O_TMPFILE" : "named");
        fs::path out = dir_ / "out.obj";
        // The second round truncates the "new" of the first, so both kinds of temporary file
        // replace the same old content.
        std::ofstream(out) << "old\n";
        ::chmod(out.c_str(), 0604);
        modhost::OutputTarget target;
        std::string error;
        ASSERT_TRUE(modhost::resolve_output(out.string(), &target, &error)) << error;
        auto pending = modhost::PendingOutput::open(target, &error, anonymous);
        ASSERT_TRUE(pending) << error;
        EXPECT_EQ(pending->temp_name().empty(), anonymous);
        ASSERT_TRUE(write_text(pending->fd(), "new\n"));
        ASSERT_TRUE(pending->commit(&error)) << error;
        modhost::release_cleanup_signals();
        // The pending output is destroyed before the checks, so they also show that its destructor
        // leaves a committed file alone.
        pending.reset();
        EXPECT_EQ(slurp(out), "new\n");
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        // The mask drops the file type bits of st_mode. 0604 is not what a new file gets under the
        // usual umask, so finding it here means it came from the old file.
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(names(), std::vector<std::string>{"out.obj"});
    }
}

TEST_F(OutputFile, UncommittedWriteLeavesNothingNotEvenItsDirectories)
{
    for (bool anonymous : {true, false}) {
        modhost::OutputTarget target;
        std::string error;
        ASSERT_TRUE(modhost::resolve_output((dir_ / "a/b/out.ply").string(), &target, &error));
        // Neither "a" nor "a/b" exists yet, hence two.
        EXPECT_EQ(target.missing_dirs.size(), 2u);
        auto pending = modhost::PendingOutput::open(target, &error, anonymous);
        ASSERT_TRUE(pending) << error;
        ASSERT_TRUE(write_text(pending->fd(), "half"));
        pending.reset();
        EXPECT_TRUE(names().empty());
    }
}

// A signal while the hidden name exists removes it, and the process ends with
// the signal.
TEST_F(OutputFile, SignalRemovesANamedTemporaryFile)
{
    fs::path out = dir_ / "out.obj";
    std::ofstream(out) << "old\n";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        // The signal has to end a process, so each one is raised in a forked child and the parent
        // looks at what is left.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Dispositions are inherited through fork, so a signal the caller ignores would stay
            // ignored here; this runs before the cleanup is installed so as not to undo it.
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                ::signal(s, SIG_DFL);
            rlimit no_core{0, 0}; // SIGQUIT would leave a core file
            ::setrlimit(RLIMIT_CORE, &no_core);
            modhost::install_signal_cleanup();
            modhost::OutputTarget target;
            std::string error;
            // The exit codes tell the parent how far the child got: 10 for the target, 11 for the
            // temporary file, 12 if the signal did not end it. _exit skips the exit handlers
            // copied from the test process.
            if (!modhost::resolve_output(out.string(), &target, &error))
                ::_exit(10);
            // False asks for the named kind, the one with a directory entry that a signal could
            // leave behind.
            auto pending = modhost::PendingOutput::open(target, &error, false);
            if (!pending || !write_text(pending->fd(), "half") || !fs::exists(pending->temp_name()))
                ::_exit(11);
            ::raise(sig);
            ::_exit(12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // This holds only for death by a signal; a handler that cleaned up and then called exit
        // would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(names(), std::vector<std::string>{"out.obj"});
        EXPECT_EQ(slurp(out), "old\n");
    }
}

TEST_F(OutputFile, TargetsThatCannotBeFilesAreRefused)
{
    std::ofstream(dir_ / "file") << "x";
    fs::create_directory(dir_ / "dir");
    // The relative target resolves inside dir_, so the link points to itself and following it
    // never ends.
    fs::create_symlink("loop", dir_ / "loop");
    struct Case {
        fs::path path;
        const char* error;
    };
    const Case cases[] = {
        {dir_ / "dir", "is a directory; name a file"},
        {dir_ / "file/out.obj", "is not a directory"},
        {dir_ / "loop", "too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        modhost::OutputTarget target;
        std::string error;
        EXPECT_FALSE(modhost::resolve_output(c.path.string(), &target, &error)) << c.path;
        // Only a part of the message is compared, so the text around it may change freely.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
