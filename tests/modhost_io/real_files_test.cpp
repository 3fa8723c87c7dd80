// What other programs write: the quirks of real exporters are read with one
// warning each, text in other encodings and binary data are refused at their
// first bytes, and no input (a huge file, an endless pipe, a device) is read
// further than it must be or without bound.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <thread>

#include "io_test_util.h"

namespace modhost::test {
namespace {

const std::string ply_xyz = "property float x\nproperty float y\nproperty float z\n";

// One input that must be read in spite of its oddities, with all that the read should yield: the
// full list of warnings and the polygons in file order.
struct QuirkCase {
    const char* file;
    std::string bytes;
    // Compared as a whole and in order, so an empty list requires that there is no warning at all.
    std::vector<std::string> warnings; // after "<dir>/"
    // Indices count from 0 here and from 1 in OBJ, so 'f 3 2 1' is expected as {2, 1, 0}. Where
    // the kind and surface are left out, the defaults of Poly are expected.
    std::vector<Poly> polygons;
};

std::vector<QuirkCase> quirk_cases()
{
    return {
        // CRLF, tabs, trailing blanks, comments after values and several
        // material libraries: nothing unusual, so no warning.
        {"plain.obj",
         "mtllib one.mtl two.mtl\r\nv 0 0 0\r\nv\t1\t0\t0 \t\r\nv 0 1 0 # apex\r\n"
         "usemtl Red  \r\nf 1 2 3 # the face\r\n",
         {},
         {{{0, 1, 2}, PolyKind::Face, "Red"}}},
        // `usemtl` without a name: the default surface, one warning for all.
        {"nameless.obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\nf 1 2 3\nusemtl\nf 3 2 1\nusemtl \t\nf 1 3 2\n",
         {"nameless.obj:6: warning: 'usemtl' without a name: the default surface is used "
          "(2 times; the first is shown)"},
         {{{0, 1, 2}, PolyKind::Face, "Red"}, {{2, 1, 0}}, {{0, 2, 1}}}},
        // A slicer's platform meshes and a compression library's files end
        // their corners in slashes: the points alone, one warning per form.
        {"platform.obj",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1/ 2/ 3/\nf 1/ 3/ 4/\n",
         {"platform.obj:5: warning: a corner 'v/' with nothing after its slash: read as the "
          "point alone (6 times; the first is shown)"},
         {{{0, 1, 2}}, {{0, 2, 3}}}},
        {"compressed.obj",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 2// 3// 1//\nf 1/ 2// 3\n",
         {"compressed.obj:4: warning: a corner 'v//' with nothing after its slashes: read as the "
          "point alone (4 times; the first is shown)",
          "compressed.obj:5: warning: a corner 'v/' with nothing after its slash: read as the "
          "point alone"},
         {{{1, 2, 0}}, {{0, 1, 2}}}},
        // An older modeler's free-text header line, beside comment and obj_info.
        {"free_text.ply",
         "ply\r\nformat ascii 1.0\r\nCreated by Some Modeler 2.1\r\ncomment fine\r\n"
         "obj_info scanner 3\r\nelement vertex 3\r\n" +
             ply_xyz +
             "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         {"free_text.ply:3: warning: a header line that is not a PLY statement, read as a "
          "comment"},
         {{{0, 1, 2}}}},
    };
}

TEST(RealFiles, QuirksOfExportersAreReadWithOneWarningEach)
{
    TempDir dir;
    for (const QuirkCase& c : quirk_cases()) {
        SCOPED_TRACE(c.file);
        std::string path = dir.write(c.file, c.bytes);
        Scene scene;
        std::string error;
        // Made anew for each file, so the warnings of one case cannot count towards the next.
        std::vector<std::string> warnings;
        ReadOptions options;
        options.warnings = &warnings;
        // A failed read ends the whole test here, because the checks below would compare a scene
        // that was not read.
        ASSERT_TRUE(read_mesh(path, &scene, &error, options)) << error;
        std::vector<std::string> want;
        for (const std::string& w : c.warnings)
            want.push_back(dir.file(w));
        EXPECT_EQ(warnings, want);
        EXPECT_EQ(polygons_of(scene.current()), c.polygons);
        expect_consistent(scene.current());
    }
}

// The free-text line goes back out as a comment, beside the file's own
// comment lines, and the written file reads without a warning.
TEST(RealFiles, AFreeTextHeaderLineIsWrittenBackAsAComment)
{
    // Takes the input from the table by its name, so the two tests share one text. If that row
    // were renamed, text would stay empty and the first read would fail, since an empty input is
    // no PLY file.
    std::string text;
    for (const QuirkCase& c : quirk_cases())
        if (std::string(c.file) == "free_text.ply")
            text = c.bytes;
    Scene scene;
    std::string error;
    std::vector<std::string> warnings;
    ReadOptions options;
    options.warnings = &warnings;
    ASSERT_TRUE(read_ply(text, "free_text.ply", &scene, &error, options)) << error;
    for (MeshFormat f : {MeshFormat::Ply, MeshFormat::PlyBinaryBig}) {
        std::string written;
        ASSERT_TRUE(write_mesh_to_string(scene, f, &written, &error)) << error;
        // Cuts the text off before the body, so that a failure prints the readable header and not
        // binary data.
        std::string header = written.substr(0, written.find("end_header"));
        // The newline in front ties the match to the start of a line, and the single search string
        // also fixes the order: the converted line keeps its place ahead of the comment that
        // followed it.
        EXPECT_NE(header.find("\ncomment Created by Some Modeler 2.1\ncomment fine\n"
                              "obj_info scanner 3\n"),
                  std::string::npos)
            << header;
        // The options still point to this vector, which holds the warning from the first read. It
        // is emptied so that the check below concerns the written file alone.
        warnings.clear();
        Scene back;
        ASSERT_TRUE(read_ply(written, "again.ply", &back, &error, options)) << error;
        EXPECT_EQ(warnings, std::vector<std::string>{});
        EXPECT_EQ(polygons_of(back.current()), polygons_of(scene.current()));
    }
}

// A scan with points that are not finite: read, counted in one warning, and
// written back in every format as they came.
TEST(RealFiles, NonFinitePointsAreKeptAsTheyCame)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Four of the six points are not finite: numbers 1, 2, 3 and 5. The last has two nan
    // coordinates but counts once, which is why the warnings say 4 times. Its 1e300 is finite as a
    // double and must come back as such.
    const std::vector<Vec3> cloud = {{1, 2, 3},    {nan, 0, 0}, {0, inf, 0},
                                     {0, 0, -inf}, {4, 5, 6},   {nan, nan, 1e300}};
    // An ASSERT in this lambda leaves the lambda and not the test, so after a wrong point count
    // the caller goes on with its next check.
    auto same_points = [&](const Mesh& mesh) {
        ASSERT_EQ(mesh.points.size(), cloud.size());
        for (std::size_t i = 0; i < cloud.size(); ++i)
            for (int a = 0; a < 3; ++a) {
                double want = (&cloud[i].x)[a], got = (&mesh.points[i].x)[a];
                // A nan is unequal to everything, itself included, so it needs its own test.
                // Infinities compare equal when their signs agree.
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(got)) << "point " << i;
                else
                    EXPECT_EQ(got, want) << "point " << i;
            }
    };

    // The header declares float properties, so a point takes 12 bytes. The last z is put in as
    // infinity directly, because converting a double beyond the range of float is undefined in
    // C++.
    Bytes binary(false);
    binary.text("ply\nformat binary_little_endian 1.0\nelement vertex 6\n" + ply_xyz +
                "end_header\n");
    // 1e300 does not fit a float: infinite there.
    for (const Vec3& v : cloud)
        binary.put(static_cast<float>(v.x))
            .put(static_cast<float>(v.y))
            .put(v.z == 1e300 ? std::numeric_limits<float>::infinity() : static_cast<float>(v.z));
    const struct {
        const char* name;
        std::string bytes;
        std::string warning;
    } inputs[] = {
        {"cloud.obj", "v 1 2 3\nv nan 0 0\nv 0 inf 0\nv 0 0 -inf\nv 4 5 6\nv NaN nan 1e300\n",
         "cloud.obj:2: warning: a point with a coordinate that is not a finite number (nan or "
         "inf), kept as it is (4 times; the first is shown)"},
        {"cloud.ply",
         "ply\nformat ascii 1.0\nelement vertex 6\n" + ply_xyz +
             "end_header\n1 2 3\nnan 0 0\n0 inf 0\n0 0 -inf\n4 5 6\nnan nan 1e300\n",
         "cloud.ply:9: warning: a point with a coordinate that is not a finite number (nan or "
         "inf), kept as it is (4 times; the first is shown)"},
    };
    // Offset of the first byte of the body: 11 is the length of 'end_header' and its newline.
    std::size_t header = binary.str().find("end_header\n") + 11;
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        Scene scene;
        std::string error;
        std::vector<std::string> warnings;
        ReadOptions options;
        options.warnings = &warnings;
        bool ply = std::string(in.name).ends_with(".ply");
        ASSERT_TRUE(ply ? read_ply(in.bytes, in.name, &scene, &error, options)
                        : read_obj(in.bytes, in.name, &scene, &error, options))
            << error;
        EXPECT_EQ(warnings, std::vector<std::string>{in.warning});
        same_points(scene.current());
        // The points must also survive the binary formats, 1e300 included, so the writer has to
        // store coordinates in a type wide enough for it.
        for (MeshFormat f : {MeshFormat::Obj, MeshFormat::Ply, MeshFormat::PlyBinaryLittle,
                             MeshFormat::PlyBinaryBig}) {
            std::string written;
            ASSERT_TRUE(write_mesh_to_string(scene, f, &written, &error)) << error;
            if (f == MeshFormat::Obj) {
                EXPECT_NE(written.find("v 0 0 -inf\n"), std::string::npos) << written;
            }
            Scene back;
            std::vector<std::string> again;
            // A second set of options, so that the warnings from reading back do not mix with
            // those of the first read.
            ReadOptions quiet;
            quiet.warnings = &again;
            ASSERT_TRUE(f == MeshFormat::Obj ? read_obj(written, "t", &back, &error, quiet)
                                             : read_ply(written, "t", &back, &error, quiet))
                << error;
            same_points(back.current());
            // The written file has the same four points that are not finite, and they again have
            // to share one warning.
            EXPECT_EQ(again.size(), 1u);
        }
    }
    // The binary input is read apart from the others because its last z is infinite, which
    // same_points would reject.
    Scene scene;
    std::string error;
    std::vector<std::string> warnings;
    ReadOptions options;
    options.warnings = &warnings;
    ASSERT_TRUE(read_ply(binary.str(), "b.ply", &scene, &error, options)) << error;
    // The second point is the first bad one. It starts 12 bytes, three floats of 4, behind the
    // header.
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "b.ply: byte " + std::to_string(header + 12) +
                            ": warning: a point with a coordinate that is not a finite number "
                            "(nan or inf), kept as it is (4 times; the first is shown)"});
    EXPECT_TRUE(std::isnan(scene.current().points[1].x));
    EXPECT_EQ(scene.current().points[3].z, -inf);
    EXPECT_EQ(scene.current().points[5].z, inf);
}

// Text as UTF-16 or UTF-32, in either byte order, with or without a byte
// order mark, of an ASCII OBJ or PLY file.
std::string encode(const std::string& ascii, int width, bool big_endian, bool mark)
{
    std::string out;
    auto put = [&](std::uint32_t c) {
        for (int i = 0; i < width; ++i) {
            // Gives the position of the byte to send next. With width 2, 'v' (0x76) goes out as 00
            // 76 in big-endian order, with shifts 8 and 0, and as 76 00 in little-endian order.
            // The mark 0xFEFF becomes FE FF or FF FE in the same way.
            int shift = 8 * (big_endian ? width - 1 - i : i);
            out.push_back(static_cast<char>((c >> shift) & 0xff));
        }
    };
    if (mark)
        put(0xFEFF);
    // Each character becomes one unit of the full width, which is right for ASCII only; UTF-8
    // input would have its bytes encoded one by one.
    for (char c : ascii)
        put(static_cast<unsigned char>(c));
    return out;
}

TEST(RealFiles, TextInUtf16OrUtf32IsRefusedByName)
{
    TempDir dir;
    const std::string obj = "# made elsewhere\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n";
    for (int width : {2, 4})
        for (bool big : {false, true})
            for (bool mark : {false, true})
                for (const char* name : {"u.obj", "u.ply", "u.mesh"}) {
                    // The name u.mesh belongs to no known format, yet it must give the encoding
                    // message too, so the encoding has to be checked before the extension is
                    // refused.
                    std::string text = std::string(name).ends_with(".obj") ? obj : ply;
                    SCOPED_TRACE(std::string(name) + " width " + std::to_string(width) +
                                 (big ? " big" : " little") + (mark ? " with mark" : ""));
                    std::string path = dir.write(name, encode(text, width, big, mark));
                    Scene scene;
                    std::string error;
                    EXPECT_FALSE(read_mesh(path, &scene, &error));
                    EXPECT_EQ(error, path + ": this file is UTF-" + std::to_string(8 * width) +
                                         " text; save it as UTF-8 or ASCII");
                }
    // A UTF-8 mark is fine, and so is UTF-8 in names.
    Scene scene;
    std::string error;
    // If the mark were not skipped, its three bytes would become part of the first word and 'v'
    // would not be recognised.
    ASSERT_TRUE(
        read_obj("\xEF\xBB\xBFv 0 0 0\nusemtl Gr\xC3\xBCn\nf 1\n", "utf8.obj", &scene, &error))
        << error;
    EXPECT_EQ(scene.current().surfaces.back(), "Gr\xC3\xBCn");
}

// Peak resident memory of this process, in bytes.
std::uint64_t peak_resident()
{
    // The value is a peak and does not fall when memory is freed, so a later reading minus an
    // earlier one cannot go below zero. It shows by how much a read raised the peak.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A 3 GB file (sparse: it takes no disk) whose start is wrong is refused from
// its first bytes: nothing is read on, so memory does not grow with the file.
TEST(RealFiles, AWrongStartOfAHugeFileIsRefusedWithoutReadingOn)
{
    TempDir dir;
    // 3 times 2 to the power of 30 bytes. The operand is 64 bits wide because the result does not
    // fit a 32-bit int.
    const std::uint64_t size = std::uint64_t{3} << 30;
    // Behind the start the file is all zero bytes, so a start without an error of its own runs
    // into a NUL: b.obj in its second line, c.obj after 200000 digits of one statement. An unknown
    // word of 100000 letters is quoted with its first 40 and dots, so the message stays short. The
    // comment in g.ply exceeds the 65536 bytes allowed for a header line before any NUL is
    // reached.
    const struct {
        const char* name;
        std::string start;
        std::string message; // after "<dir>/"
    } cases[] = {
        {"a.obj", "x 1 2 3\n", "a.obj:1: unknown statement 'x'"},
        {"b.obj", "v 1 2 3\nv 1 2", "b.obj:2: a NUL byte: this is binary data, not text"},
        {"c.obj", "f " + std::string(200000, '1'),
         "c.obj:1: a NUL byte: this is binary data, not text"},
        {"d.obj", "vertices " + std::string(200000, 'x'), "d.obj:1: unknown statement 'vertices'"},
        {"e.obj", std::string(100000, 'x'),
         "e.obj:1: unknown statement '" + std::string(40, 'x') + "...'"},
        {"f.ply", "solid ascii\n", "f.ply:1: not a PLY file (the first line is not 'ply')"},
        {"g.ply", "ply\nformat ascii 1.0\ncomment " + std::string(100000, 'c'),
         "g.ply:3: a header line of more than 64 KiB: this is no PLY header"},
        {"h.mesh", "ply",
         "h.mesh: unknown mesh format (the name should end in .obj, .ply, .stl, .off, .gltf or "
         ".glb)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write(c.name, c.start);
        // Growing a file with truncate fills the new part with zero bytes without storing them.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << std::strerror(errno);
        // Taken after the test's own strings are built and the file is written, so that their
        // memory is not charged to the read.
        std::uint64_t before = peak_resident();
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_mesh(path, &scene, &error));
        EXPECT_EQ(error, dir.file(c.message));
        // The bound of 64 MiB leaves room for buffers but is far below the 3 GiB that holding the
        // file would take.
        EXPECT_LT(peak_resident() - before, std::uint64_t{64} << 20);
    }
}

// Writes `first` and then `line` again and again into a named pipe until the
// reader closes it; the thread ends then, or when stop() is called before any
// reader came.
class EndlessPipe {
  public:
    EndlessPipe(std::string path, std::string first, std::string line) : path_(std::move(path))
    {
        // Without this, writing to a pipe whose reader has gone would kill the process. With it
        // the write returns -1, and that is what ends the thread's loop. The setting is for the
        // whole process and stays in force after the object is gone.
        std::signal(SIGPIPE, SIG_IGN);
        if (::mkfifo(path_.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
        // Started in the constructor's body, when all members are initialised, because the thread
        // uses path_, stop_ and written_ through this. The two texts are moved into the thread, so
        // they outlive the constructor's parameters.
        thread_ = std::thread([this, first = std::move(first), line = std::move(line)] {
            int fd = -1;
            while (fd < 0 && !stop_) {
                // Opening a pipe for writing blocks until a reader comes; with O_NONBLOCK it fails
                // at once, so the loop can look at stop_ in between. The flag is cleared after the
                // open, so that a full pipe makes the writes wait and not fail.
                fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    std::this_thread::yield(); // no reader yet
            }
            if (fd < 0)
                return;
            ::fcntl(fd, F_SETFL, 0);
            std::string block;
            // Repeats whole lines up to at least 64 KiB: 8192 copies of the 8-byte 'v 1 2 3' line,
            // or 10923 copies of a 6-byte row, 65538 bytes. The line must not be empty, or this
            // loop would not end.
            while (block.size() < 65536)
                block += line;
            bool ok = ::write(fd, first.data(), first.size()) >= 0;
            while (ok) {
                // Waits while the pipe is full, so the writer runs no further ahead than the pipe
                // holds. It fails once the reader has closed its end.
                ok = ::write(fd, block.data(), block.size()) >= 0;
                if (ok)
                    written_ += block.size();
            }
            ::close(fd);
        });
    }
    // Destroying a std::thread that has not been joined ends the program, so the join must also
    // happen when a test returns early.
    ~EndlessPipe() { stop(); }
    // Once a reader has connected, stop_ is no longer looked at and the join lasts until that
    // reader closes the pipe. Call it after the read has returned, from the thread that did the
    // read.
    void stop()
    {
        stop_ = true;
        // Lets the destructor call stop() again after a test has already done so.
        if (thread_.joinable())
            thread_.join();
    }
    std::uint64_t written() const { return written_; }

  private:
    std::string path_;
    std::atomic<bool> stop_{false};
    // Counts whole blocks after their write has returned, without the first text. It is atomic
    // because the writer thread adds to it while the test may read it.
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

TEST(RealFiles, AnEndlessPipeIsReadOnlyUpToItsFirstError)
{
    TempDir dir;
    std::string path = dir.file("endless.obj");
    EndlessPipe pipe(path, "v 0 0 0\nvertex 1 2 3\n", "v 1 2 3\n");
    Scene scene;
    std::string error;
    EXPECT_FALSE(read_mesh(path, &scene, &error));
    pipe.stop(); // returns: the reader closed the pipe
    EXPECT_EQ(error, path + ":2: unknown statement 'vertex'");
}

TEST(RealFiles, AStreamIsReadUpToItsLimit)
{
    TempDir dir;
    for (const char* name : {"big.obj", "big.ply"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        bool ply = std::string(name).ends_with(".ply");
        // The PLY header promises 4000000000 vertices, so the rows cannot run out before the limit
        // and 'data after the last element' cannot come first.
        EndlessPipe pipe(path,
                         ply ? "ply\nformat ascii 1.0\nelement vertex 4000000000\n" + ply_xyz +
                                   "end_header\n"
                             : "",
                         ply ? "1 2 3\n" : "v 1 2 3\n");
        ReadOptions options;
        options.input_limit = 1 << 20;
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_mesh(path, &scene, &error, options));
        pipe.stop();
        EXPECT_EQ(error, path + ": more than 1 MiB from a stream (a pipe or a device), the most "
                                "it is read to; raise the limit with --input-limit");
        // The writer gets ahead of the 1 MiB limit by what the pipe and the reader's buffers hold,
        // so the bound is a loose 8 MiB. The thread has been joined by now, so the number is
        // final.
        EXPECT_LT(pipe.written(), std::uint64_t{8} << 20);
    }
}

// A stream of exactly the limit is read; one byte more is refused.
TEST(RealFiles, TheLimitIsExact)
{
    TempDir dir;
    const std::size_t limit = 64 * 1024;
    std::string text;
    // Stops at 65528 bytes, 8191 lines of 8 bytes, which leaves room for the padding line.
    while (text.size() + 16 <= limit)
        text += "v 1 2 3\n";
    // Pads with 7 blanks and a newline to exactly 65536 bytes. The line holds no statement, so it
    // adds no point.
    text += std::string(limit - text.size() - 1, ' ') + "\n";
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::string path = dir.file("limit" + std::to_string(extra) + ".obj");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::string bytes = text + std::string(extra, '\n');
        // Opening either end of the pipe waits for the other, so the writer needs its own thread.
        // It uses path and bytes by reference and is joined before they go out of scope.
        std::thread writer([&] { std::ofstream(path, std::ios::binary) << bytes; });
        ReadOptions options;
        options.input_limit = limit;
        Scene scene;
        std::string error;
        bool ok = read_mesh(path, &scene, &error, options);
        writer.join();
        EXPECT_EQ(ok, extra == 0) << error;
        if (ok) {
            // 65536 / 8 is 8192 lines, less the padding line: 8191 points. A reader that dropped
            // the end of the stream would come out short.
            EXPECT_EQ(scene.current().points.size(), limit / 8 - 1);
        } else {
            EXPECT_EQ(error, path + ": more than 64 KiB from a stream (a pipe or a device), the "
                                    "most it is read to; raise the limit with --input-limit");
        }
    }
}

// Devices: /dev/zero is binary data at once, /dev/urandom too (or garbage).
TEST(RealFiles, DevicesAreRefusedAtTheirFirstBytes)
{
    TempDir dir;
    const struct {
        const char* device;
        const char* name;
    } cases[] = {{"/dev/zero", "zero.obj"},
                 {"/dev/zero", "zero.ply"},
                 {"/dev/urandom", "rnd.obj"},
                 {"/dev/urandom", "rnd.ply"},
                 {"/dev/null", "null.ply"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The link gives the device a name whose extension picks the reader.
        std::filesystem::create_symlink(c.device, dir.file(c.name));
        std::uint64_t before = peak_resident();
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_mesh(dir.file(c.name), &scene, &error));
        // Random bytes can fail in many ways, so the general check covers just the path at the
        // start of the message. /dev/null yields an empty input, which as a PLY lacks its first
        // line.
        EXPECT_EQ(error.rfind(dir.file(c.name), 0), 0u) << error;
        if (std::string(c.name) == "zero.obj") {
            EXPECT_EQ(error, dir.file("zero.obj:1: a NUL byte: this is binary data, not text"));
        }
        // These devices supply bytes without end, /dev/null aside, so a reader that first
        // collected all its input would pass this bound.
        EXPECT_LT(peak_resident() - before, std::uint64_t{64} << 20);
    }
}

} // namespace
} // namespace modhost::test
