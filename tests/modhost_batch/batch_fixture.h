// What the batch tests share: a fresh folder per test with files put in it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace batch_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Folder : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "modhost-batch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Others may enter it: a test plans as an ordinary user too.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        // Folders a test locked are opened again, so that they can be removed.
        std::error_code ec;
        for (const fs::path& p : locked_)
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // A file of `bytes` bytes at `name` below the test's folder.
    fs::path put(const std::string& name, std::size_t bytes = 10)
    {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }
    fs::path put_text(const std::string& name, const std::string& text)
    {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path mkdir(const std::string& name)
    {
        fs::create_directories(dir_ / name);
        return dir_ / name;
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    void lock(const fs::path& folder)
    {
        locked_.push_back(folder);
        fs::permissions(folder, fs::perms::none);
    }

    fs::path dir_;
    std::vector<fs::path> locked_;
};

} // namespace batch_test
