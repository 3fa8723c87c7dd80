// `modhost convert` of a PLY file into PLY gives the file back byte for byte,
// header included: each style of scripts/ply_styles.py in each encoding.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "generated_meshes.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    // Binary mode and a raw character iterator keep every byte, whitespace and line ends included,
    // as the comparison needs.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PlyConvert, EveryStyleInEveryEncodingIsAnIdentity)
{
    std::string pattern = (fs::temp_directory_path() / "modhost-ply-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string list = (dir / "styles").string();
    // The shell's redirection puts the script's list, one style a line, into a file that the loop
    // below reads back.
    ASSERT_EQ(std::system((std::string(PYTHON3) + " " + PLY_STYLES + " > " + list).c_str()), 0);
    std::istringstream names(slurp(list));
    int files = 0;
    for (std::string style; std::getline(names, style);)
        for (const char* encoding : {"ascii", "binary_little_endian", "binary_big_endian"}) {
            SCOPED_TRACE(style + " " + encoding);
            // Both names are used again in every round, so a failed conversion may leave the
            // out.ply of the round before; the exit code is checked as well as the bytes.
            const std::string in = (dir / "in.ply").string(), out = (dir / "out.ply").string();
            const std::string make = modhost_test::make_meshes_command(
                in, "--ply-style " + style + " --ply-encoding " + std::string(encoding));
            ASSERT_EQ(std::system(make.c_str()), 0) << make;
            const modhost_test::ProcessResult r =
                modhost_test::run_process(MODHOST_EXE, {"convert", in, out}, dir.string());
            EXPECT_EQ(r.exit_code, 0) << r.err;
            const std::string bytes = slurp(in);
            // slurp gives "" for a file it cannot open, so two missing files would compare equal
            // without this.
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(slurp(out), bytes);
            ++files;
        }
    // An empty or short list would pass with little or nothing converted. 27 files are nine styles
    // in three encodings.
    EXPECT_GE(files, 27);
    fs::remove_all(dir);
}

} // namespace
