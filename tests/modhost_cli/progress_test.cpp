// The progress line of `modhost run`: on a terminal it shows once a run lasts
// a second, names the phase and the module's own monitor, and is gone at the
// end; on a pipe nothing unless --progress; --quiet silences it; the output
// file, the summary and --json are the same with it and without.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace modhost_test {
namespace {

// What a terminal shows after `bytes`: a carriage return goes back to the
// line's start and what follows overwrites it; trailing blanks are not seen.
std::vector<std::string> screen(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// Whether the bytes redraw a line in place: a carriage return that does not
// end a line (a terminal's own "\r\n" does).
bool redraws(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return true;
    return false;
}

struct TerminalRun {
    int exit_code = -1;
    std::string shown; // standard output and error, as the terminal got them
};

// modhost on a pseudo-terminal 100 columns wide, both its outputs on it.
TerminalRun on_terminal(const fs::path& dir, const std::vector<std::string>& args)
{
    TerminalRun run;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return run;
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(MODHOST_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::chdir(dir.c_str()) == 0)
            ::execv(MODHOST_EXE, argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO: every holder of the terminal's other end has gone
        run.shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(pid, SIGKILL); // no-op when it ended; ends it past the deadline
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The summary as JSON without the commands' times, which differ run to run.
nlohmann::json timeless(const std::string& text)
{
    nlohmann::json j = nlohmann::json::parse(text);
    for (nlohmann::json& c : j.at("commands"))
        c.erase("seconds");
    return j;
}

class Progress : public Modhost {
  protected:
    // The slow module's run of in.obj into out.obj.
    static std::vector<std::string> slow_run(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"run", module("slow.p"), "in.obj", "-o", "out.obj"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST_F(Progress, OnATerminalALongRunShowsTheLineAndClearsIt)
{
    put("in.obj", small_mesh);
    ProcessResult plain = modhost(slow_run());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::string plain_file = slurp(dir_ / "out.obj");

    TerminalRun t = on_terminal(dir_, slow_run());
    ASSERT_EQ(t.exit_code, 0) << t.shown;
    // Drawn in place, naming the module's command and its monitor, before
    // the module's message and again after it...
    const std::size_t message = t.shown.find("modhost: message: slow: most done");
    ASSERT_NE(message, std::string::npos) << t.shown;
    EXPECT_LT(t.shown.find("\rSlow | module "), message) << t.shown;
    EXPECT_NE(t.shown.find("\rSlow | module ", message), std::string::npos) << t.shown;
    // ...and gone at the end: the terminal shows what a pipe gets, the
    // module's message first, as it was printed before the summary.
    std::vector<std::string> want = lines_of(plain.err);
    for (const std::string& line : lines_of(plain.out))
        want.push_back(line);
    EXPECT_EQ(screen(t.shown), want) << t.shown;
    EXPECT_EQ(slurp(dir_ / "out.obj"), plain_file);
}

TEST_F(Progress, OnATerminalAShortRunShowsNone)
{
    put("in.obj", small_mesh);
    TerminalRun t = on_terminal(dir_, {"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(t.exit_code, 0) << t.shown;
    EXPECT_FALSE(redraws(t.shown)) << t.shown;
    EXPECT_NE(t.shown.find("wrote out.obj"), std::string::npos) << t.shown;
}

TEST_F(Progress, OnAPipeOnlyWhenAskedAndNeverWhenQuiet)
{
    put("in.obj", small_mesh);
    // Without --progress a pipe gets no line, --json or not.
    ProcessResult plain_json = modhost(slow_run({"--json"}));
    ASSERT_EQ(plain_json.exit_code, 0) << plain_json.err;
    EXPECT_FALSE(redraws(plain_json.err)) << plain_json.err;
    ProcessResult plain_quiet = modhost(slow_run({"--quiet"}));
    ASSERT_EQ(plain_quiet.exit_code, 0) << plain_quiet.err;
    ProcessResult plain = modhost(slow_run());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_FALSE(redraws(plain.err)) << plain.err;
    const std::string plain_file = slurp(dir_ / "out.obj");

    struct Case {
        std::vector<std::string> extra;
        bool line;
    };
    const Case cases[] = {
        {{"--progress"}, true},
        {{"--progress", "--json"}, true},
        {{"--progress", "--quiet"}, false},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string& a : c.extra)
            args += " " + a;
        SCOPED_TRACE("run with" + args);
        fs::remove(dir_ / "out.obj");
        ProcessResult r = modhost(slow_run(c.extra));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(redraws(r.err), c.line) << r.err;
        if (c.line) { // drawn again below the module's message
            const std::size_t message = r.err.find("modhost: message: slow: most done");
            ASSERT_NE(message, std::string::npos) << r.err;
            EXPECT_NE(r.err.find("\rSlow | module ", message), std::string::npos) << r.err;
        }
        const bool json = args.find("--json") != std::string::npos;
        const bool quiet = args.find("--quiet") != std::string::npos;
        const ProcessResult& same = json ? plain_json : quiet ? plain_quiet : plain;
        // The line is all that differs: once drawn and cleared, standard error
        // reads as without it; standard output and the file are the same.
        EXPECT_EQ(screen(r.err), screen(same.err)) << r.err;
        if (json)
            EXPECT_EQ(timeless(r.out), timeless(same.out));
        else
            EXPECT_EQ(r.out, same.out);
        EXPECT_EQ(slurp(dir_ / "out.obj"), plain_file);
    }
}

} // namespace
} // namespace modhost_test
