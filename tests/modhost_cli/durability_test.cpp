// The new output's data reaches the disk before its name takes the old one's
// place, and the rename itself after it: seen in the order of the calls
// modhost makes, logged by a shim preloaded into it (shims/sync_log.c).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace modhost_test;

// Runs modhost once with a preloaded shim and reads back the log of its sync and rename calls. The
// test finds the rename onto the output in that log, then looks on either side of it. Before it
// there must be a sync of the renamed file, after it an fsync of the folder. Files and folder are
// matched by inode number, because the new file's name changes on the way.
std::vector<std::string> lines_of(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string log_text(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(Modhost, TheOutputsDataIsOnTheDiskBeforeTheRenameAndTheRenameAfterIt)
{
    put("in.obj", small_mesh);
    put("out.obj", "old\n");
    const fs::path log = dir_ / "sync.log";
    // Going through env sets both variables for modhost alone, not for the test's own process.
    ProcessResult r = run_process("/usr/bin/env",
                                  {"LD_PRELOAD=" SYNC_LOG_SHIM, "SYNC_LOG=" + log.string(),
                                   MODHOST_EXE, "run", FERROW_MODULE, "in.obj", "-o", "out.obj"},
                                  dir_.string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(slurp(dir_ / "out.obj"), "old\n");

    // Each line: "fsync INODE PATH", "fdatasync INODE PATH", "rename INODE FROM TO".
    const std::vector<std::string> lines = lines_of(log);
    // Words count from 0, so field 1 is the inode. Asked past the end, it gives the line's last
    // word.
    auto field = [](const std::string& line, int n) {
        std::istringstream in(line);
        std::string word;
        for (int i = 0; i <= n; ++i)
            in >> word;
        return word;
    };
    // The value lines.size() stands for "not found"; with several matches the last one wins. The
    // space in " out.obj" keeps a target such as "old-out.obj" from matching.
    std::size_t rename = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (field(lines[i], 0) == "rename" && lines[i].ends_with(" out.obj"))
            rename = i;
    ASSERT_LT(rename, lines.size()) << "no rename onto out.obj:\n" << log_text(lines);
    const std::string renamed = field(lines[rename], 1);

    bool data_synced = false;
    for (std::size_t i = 0; i < rename; ++i)
        data_synced =
            data_synced || ((field(lines[i], 0) == "fsync" || field(lines[i], 0) == "fdatasync") &&
                            field(lines[i], 1) == renamed);
    EXPECT_TRUE(data_synced) << "the new file was not synced before the rename:\n"
                             << log_text(lines);
    // A rename changes the folder's entries, so it is the folder's inode that must be synced
    // afterwards.
    struct stat folder_stat {};
    ASSERT_EQ(::stat(dir_.c_str(), &folder_stat), 0);
    const std::string folder = std::to_string(folder_stat.st_ino);
    bool folder_synced = false;
    for (std::size_t i = rename + 1; i < lines.size(); ++i)
        folder_synced =
            folder_synced || (field(lines[i], 0) == "fsync" && field(lines[i], 1) == folder);
    EXPECT_TRUE(folder_synced) << "the folder was not synced after the rename:\n"
                               << log_text(lines);
}

} // namespace
