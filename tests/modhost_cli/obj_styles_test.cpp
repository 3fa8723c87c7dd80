// OBJ files laid out as exporters lay them out (scripts/make_meshes.py
// --obj-style) come back byte for byte from `modhost convert`, and from the
// clean-up, which has nothing to do in them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <generator_styles.h>

#include "generated_meshes.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The styles' names, from the script itself.
std::vector<std::string> obj_styles() { return generator::obj_styles(MAKE_MESHES, PYTHON3); }

using ObjStyles = modhost_test::GeneratedMeshes;

TEST_F(ObjStyles, ComeBackByteForByteFromConvertAndTheCleanUp)
{
    const std::vector<std::string> styles = obj_styles();
    ASSERT_GE(styles.size(), 10u);
    for (const std::string& style : styles) {
        SCOPED_TRACE(style);
        const fs::path in = dir_ / (style + ".obj");
        const std::string make =
            modhost_test::make_meshes_command(in.string(), "--obj-style " + style + " --objects 2");
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const std::string bytes = slurp(in);
        modhost_test::ProcessResult r =
            modhost_test::run_process(MODHOST_EXE, {"convert", in.string(), "out.obj"}, dir_);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(slurp(dir_ / "out.obj"), bytes);
        r = modhost_test::run_process(MODHOST_EXE,
                                      {"run", FERROW_MODULE, in.string(), "-o", "clean.obj"}, dir_);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(slurp(dir_ / "clean.obj"), bytes);
    }
}

} // namespace

// The generator's grid in its number forms, through the command itself.
TEST_F(ObjStyles, TheGridComesBackByteForByteFromConvert)
{
    for (const char* options :
         {"", " --attributes", " --decimals 6", " --decimals 6 --attributes"}) {
        SCOPED_TRACE(options);
        const fs::path in = dir_ / "grid.obj";
        const std::string make = modhost_test::make_meshes_command(
            in.string(), std::string("--polygons 2000 --short-polygons no") + options);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const modhost_test::ProcessResult r =
            modhost_test::run_process(MODHOST_EXE, {"convert", in.string(), "out.obj"}, dir_);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(slurp(dir_ / "out.obj"), slurp(in));
    }
}
