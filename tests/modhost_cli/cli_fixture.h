// What the modhost program tests share: a fresh directory per test with its
// files, modhost run as a child process there, and meshes as comparable text.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <process_limit.h>

#include "io/mesh_io.h"
#include "process.h"

namespace modhost_test {

namespace fs = std::filesystem;

// Reads in binary so that bytes compare exactly. A path that cannot be opened gives an empty
// string, just as an empty file does.
inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and an empty text
// gives none.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A mesh as text, one element per line, so that a mismatch shows where.
inline std::string dump(const modhost::Scene& scene)
{
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart, so even a tiny drift in a
    // coordinate shows.
    out.precision(17);
    for (std::size_t l = 0; l < scene.layers.size(); ++l) {
        const modhost::Mesh& m = scene.layers[l];
        out << "layer " << l + 1 << "\n";
        for (const modhost::Vec3& p : m.points)
            out << "v " << p.x << " " << p.y << " " << p.z << "\n";
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            // Surface and part are looked up and written as their table entries, so two meshes
            // that order those tables differently can still compare equal.
            out << "kind " << static_cast<int>(m.poly_kind[p]) << " surface "
                << m.surfaces[m.poly_surface[p]] << " part " << m.parts[m.poly_part[p]] << ":";
            for (std::uint32_t i = 0; i < m.polygon_size(p); ++i)
                out << " " << m.polygon(p)[i] + 1;
            out << "\n";
        }
    }
    return out.str();
}

inline std::string mesh_text(const fs::path& path)
{
    modhost::Scene scene;
    std::string error;
    // A failed read becomes text, so a comparison shows the reason as its mismatch.
    if (!modhost::read_mesh(path.string(), &scene, &error))
        return "unreadable: " + error;
    return dump(scene);
}

// The runs of hostile modules are held to a process count of the suite's own,
// with each run's limit (ProcessLimits) inside it.
class Modhost : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { guard = std::make_unique<ProcessLimit>(512); }
    static void TearDownTestSuite() { guard.reset(); }
    static inline std::unique_ptr<ProcessLimit> guard;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds
        // the real directory name.
        std::string pattern = (fs::temp_directory_path() / "modhost-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path put(const std::string& name, const std::string& content)
    {
        fs::path p = dir_ / name;
        // The name may contain directories; they are made first because opening an output stream
        // does not create them.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Unlike put, this makes no parent directories, and copy_file throws if the name is already
    // taken.
    fs::path copy_in(const fs::path& source, const std::string& name)
    {
        fs::copy_file(source, dir_ / name);
        return dir_ / name;
    }

    // A run's process limit is room above what the suite's count holds when
    // it starts (nothing but the suite where the suite counts alone).
    ProcessResult modhost(const std::vector<std::string>& args, ProcessLimits limits = {})
    {
        if (limits.max_processes > 0)
            limits.max_processes += modhost::sandbox::nproc_in_use();
        return run_process(MODHOST_EXE, args, dir_.string(), limits);
    }

    // Every file below the test directory with its content.
    std::map<std::string, std::string> files() const
    {
        // Directories are listed too, with a marker for content, so comparing two maps also
        // reveals a stray directory.
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            all[fs::relative(e.path(), dir_).string()] =
                e.is_regular_file() ? slurp(e.path()) : std::string("<not a file>");
        return all;
    }

    fs::path dir_;
};

inline std::string module(const std::string& name)
{
    return std::string(TEST_MODULE_DIR) + "/" + name;
}

// Whether a process still holds the shared lock the hostile modules take on
// the file as they start (and so every process they make).
inline bool lock_held(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = true;
    for (int attempt = 0; attempt < 200 && held; ++attempt) {
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return held;
}

inline const char* const small_mesh = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace modhost_test
