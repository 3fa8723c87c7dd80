// The storage suite's common ground: a test directory of its own, meshes made
// in it by scripts/make_meshes.py, and modhost run there.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/mesh_io.h"
#include "process.h"

namespace modhost_test {

// The generator's command line that writes `path` with `options`.
inline std::string make_meshes_command(const std::string& path, const std::string& options)
{
    return std::string(PYTHON3) + " " + MAKE_MESHES + " --quiet -o " + path + " " + options;
}

class GeneratedMeshes : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "modhost-meshes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Makes `name` in the test directory; its path.
    std::string make(const std::string& name, const std::string& options)
    {
        const std::string path = (dir_ / name).string();
        const std::string command = make_meshes_command(path, options);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    ProcessResult modhost(const std::vector<std::string>& args)
    {
        return run_process(MODHOST_EXE, args, dir_.string());
    }
    modhost::Scene read(const std::string& path)
    {
        modhost::Scene s;
        std::string error;
        EXPECT_TRUE(modhost::read_mesh(path, &s, &error)) << error;
        return s;
    }

    std::filesystem::path dir_;
};

} // namespace modhost_test
