// A PLY file comes back as it was written: every style of scripts/ply_styles.py
// (type names with their size, headers in any order, point clouds, no comment,
// CRLF, "%g", "%.17g", Windows' "%e", mixed forms, ".5", "5.", "+1.5", "nan")
// in each encoding, read whole from its file and in pieces, and written as PLY
// in its own encoding, gives the same bytes, header included.
#include <cstdio>
#include <memory>

#include "io_test_util.h"

namespace modhost::test {
namespace {

// Returns what the command writes to its standard output. The exit status is not passed on, so a
// caller has to judge by the text it gets.
std::string run(const std::string& command)
{
    std::string out;
    // The pipe must be closed with pclose, not fclose, which is why the deleter is named.
    // unique_ptr does not call it on a null pointer, so a failed popen gives a failed check and an
    // empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    EXPECT_TRUE(pipe) << command;
    char buffer[256];
    // fgets stops at a line end or after 255 characters. Appending the parts joins a longer line
    // again, with its newline kept.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

// Takes one style name from each line the script prints. getline removes the newline, so the names
// can go straight into a command line.
std::vector<std::string> style_names()
{
    std::istringstream lines(run(std::string(PYTHON3) + " " + PLY_STYLES));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

// Beyond returning the PLY text, this checks that the writer had nothing to note. The checks are
// EXPECT and not ASSERT because a fatal assertion needs a function returning void; after a failure
// the caller's comparison still runs on whatever was written.
std::string written(const Scene& scene)
{
    std::string out, error;
    std::vector<std::string> notes;
    WriteOptions options;
    options.notes = &notes;
    EXPECT_TRUE(write_mesh_to_string(scene, MeshFormat::Ply, &out, &error, options)) << error;
    EXPECT_EQ(notes, std::vector<std::string>{});
    return out;
}

// The file make_meshes.py makes with these arguments, read whole from its
// file and in pieces, is written back as it was.
void expect_identity(const TempDir& dir, const std::string& arguments)
{
    SCOPED_TRACE(arguments);
    const std::string path = dir.file("m.ply");
    const std::string make =
        std::string(PYTHON3) + " " + MAKE_MESHES + " --quiet -o " + path + " " + arguments;
    // A fatal failure leaves this function alone, so the calling loop goes on with its next
    // arguments. Each call writes to the same m.ply, which is why the file has to be made anew
    // before it is read.
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string bytes = slurp(path);
    // Makes sure that the generator produced PLY, with either line end, before its bytes serve as
    // the expected result.
    ASSERT_TRUE(bytes.starts_with("ply\n") || bytes.starts_with("ply\r\n"));
    std::vector<std::string> warnings;
    ReadOptions options;
    options.warnings = &warnings;
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_mesh(path, &scene, &error, options)) << error;
    EXPECT_EQ(written(scene), bytes);
    // With pieces of one byte, a boundary falls inside every number longer than that, text or
    // binary. Seven bytes are too few for a whole double, and 64 can hold several values and end
    // in the middle of a row. The result must not depend on where the cuts fall.
    for (std::size_t piece : {1, 7, 64}) {
        SCOPED_TRACE(piece);
        options.piece_size = piece;
        // A fresh scene for each size, so that nothing from an earlier read can make up for
        // something this one missed.
        Scene pieces;
        ASSERT_TRUE(read_ply(bytes, path, &pieces, &error, options)) << error;
        EXPECT_EQ(written(pieces), bytes);
    }
}

TEST(PlyStyles, EveryStyleInEveryEncodingComesBackByteForByte)
{
    const std::vector<std::string> styles = style_names();
    // The names come from a script's output, and with an empty list the loops below would pass
    // without testing anything.
    ASSERT_GE(styles.size(), 9u);
    TempDir dir;
    for (const std::string& style : styles)
        for (const char* encoding : {"ascii", "binary_little_endian", "binary_big_endian"})
            expect_identity(dir, "--ply-style " + style + " --ply-encoding " + encoding);
}

// And the generator's own PLY files, in every form it makes them.
TEST(PlyStyles, TheGeneratorsOwnFilesComeBackByteForByte)
{
    TempDir dir;
    // Arguments without --format rely on the generator making PLY by default; with another format,
    // the check of the first bytes in expect_identity would stop them.
    for (const char* arguments :
         {"--polygons 700", "--polygons 700 --format ply-binary", "--polygons 300 --attributes",
          "--polygons 300 --attributes --format ply-binary", "--shape torus --format ply-float",
          "--polygons 300 --format ply-float", "--polygons 300 --attributes --format ply-float",
          "--shape sphere --decimals 6 --offset 1000 --scale 0.01", "--shape folded"})
        expect_identity(dir, arguments);
}

// The files of other writers that came back changed, each in a few lines.
TEST(PlyStyles, WhatOtherWritersWroteStaysAsItWas)
{
    // Several cases need a spelling remembered for single values, not for a whole property. In the
    // last one the x column holds 1.5, 0.1, 1E-5 and 0.30000000000000004, and the y column has
    // 2.250000, which the shortest form of the number would turn into 2.25. In the 17-digit case
    // the float z is written as 0.10000000149011612, though far fewer digits would identify it.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"a point cloud: no face element",
         "ply\nformat ascii 1.0\ncomment scan\nelement vertex 2\nproperty float x\n"
         "property float y\nproperty float z\nend_header\n0 0 0\n1 2 3\n"},
        {"a file without a comment",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
         "property double z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"type names with their size",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float32 x\nproperty float32 y\n"
         "property float32 z\nproperty uint8 red\nelement face 1\n"
         "property list uint8 int32 vertex_indices\nend_header\n0 0 0 1\n1 0 0 2\n0 1 0 3\n"
         "3 0 1 2\n"},
        {"an empty face element",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
         "property float z\nelement face 0\nproperty list uchar int vertex_indices\n"
         "end_header\n1 2 3\n"},
        {"three-digit exponents",
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\nproperty double y\n"
         "property double z\nend_header\n-4.30793e-005 1.5e+000 2.25e+100\n"
         "1e-300 -7.5e+010 0e+000\n"},
        {"17 significant digits",
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\nproperty double y\n"
         "property float z\nend_header\n0.10000000000000001 0.33333333333333331 "
         "0.10000000149011612\n1 -2.5 3.1415927410125732\n"},
        {"comments among the properties and obj_info after the elements",
         "ply\nformat ascii 1.0\nelement vertex 1\ncomment before x\nproperty float x\n"
         "property float y\ncomment between\nproperty float z\ncomment after z\n"
         "element face 0\nproperty list uchar int vertex_indices\nobj_info at the end\n"
         "comment last\nend_header\n1 2 3\n"},
        {"a comment before the format line, and the same comment twice",
         "ply\ncomment first\nformat ascii 1.0\ncomment twice\ncomment twice\n"
         "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n1 2 3\n"},
        {"an element before the vertices, faces before them too",
         "ply\nformat ascii 1.0\nelement material 1\nproperty float shine\n"
         "element face 1\nproperty list uchar int vertex_indices\nproperty uchar flags\n"
         "element vertex 3\nproperty float z\nproperty float x\nproperty float nx\n"
         "property float y\nend_header\n0.5\n3 0 1 2 7\n0 1 2 3\n4 5 6 7\n8 9 10 11\n"},
        {"numbers in other spellings",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property double z\nend_header\n.5 5. +1.5\nNaN -inf nan\n-.25 +0.5 Infinity\n"},
        {"forms mixed in one property",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty double y\n"
         "property double z\nend_header\n1.5 2.250000 3e+00\n0.1 -0.10 7\n1E-5 4.0 0.0625\n"
         "0.30000000000000004 1 2.5e-05\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* encoding : {"ascii", "binary_little_endian", "binary_big_endian"}) {
            SCOPED_TRACE(encoding);
            // The cases are kept as ASCII text and ply_in puts each into the wanted encoding. The
            // result is compared with this converted file, not with c.file. In the binary
            // encodings the numbers have no spelling, so there the test is of the header lines and
            // the exact values.
            const std::string in = ply_in(c.file, encoding);
            std::vector<std::string> warnings;
            ReadOptions options;
            options.warnings = &warnings;
            Scene scene;
            std::string error;
            ASSERT_TRUE(read_ply(in, "t.ply", &scene, &error, options)) << error;
            EXPECT_EQ(written(scene), in);
        }
    }
}

// What the file did not have is written only where the mesh now needs it: a
// point cloud that gained polygons gets a face element, after the elements it
// had; a mesh from elsewhere gets no comment of modhost's own.
TEST(PlyStyles, ElementsTheMeshNowNeeds)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply("ply\nformat ascii 1.0\ncomment scan\nelement vertex 3\n"
                         "property float32 x\nproperty float32 y\nproperty float32 z\n"
                         "comment after the points\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
                         "t.ply", &scene, &error))
        << error;
    const std::uint32_t corners[] = {0, 1, 2};
    // Gives the point cloud its first polygon, for which the header it was read with has no
    // element.
    scene.layers[0].add_polygon(corners, 3, PolyKind::Face, 0, 0);
    // The old lines keep their float32 names and the comment stays right after the points. The new
    // face element comes behind it, with the plain names uchar and uint.
    EXPECT_EQ(written(scene), "ply\nformat ascii 1.0\ncomment scan\nelement vertex 3\n"
                              "property float32 x\nproperty float32 y\nproperty float32 z\n"
                              "comment after the points\nelement face 1\n"
                              "property list uchar uint vertex_indices\nend_header\n0 0 0\n"
                              "1 0 0\n0 1 0\n3 0 1 2\n");
    // This scene was never read from a file, so the writer's own defaults show: double coordinates
    // and a face element even with no faces. A point cloud read from a PLY file without that
    // element gets none.
    Scene plain;
    plain.layers[0].add_point({1, 2, 3});
    EXPECT_EQ(written(plain), "ply\nformat ascii 1.0\nelement vertex 1\nproperty double x\n"
                              "property double y\nproperty double z\nelement face 0\n"
                              "property list uchar uint vertex_indices\nend_header\n1 2 3\n");
}

// Layers in one file: the first layer's comment lines in their places, then
// those of later layers that no layer before had, after the format line.
TEST(PlyStyles, CommentLinesOfSeveralLayers)
{
    // Builds a one-point file with the given lines after the format line and after the last
    // property, and returns its layer. The layer is returned by value, as the scene holding it
    // ends with the call.
    auto read = [](const std::string& before, const std::string& after) {
        Scene scene;
        std::string error;
        EXPECT_TRUE(read_ply("ply\nformat ascii 1.0\n" + before +
                                 "element vertex 1\nproperty float x\nproperty float y\n"
                                 "property float z\n" +
                                 after + "end_header\n1 2 3\n",
                             "t.ply", &scene, &error))
            << error;
        return scene.layers[0];
    };
    Scene scene;
    // From the second layer only "comment b" is new, as the first already has the other two lines.
    // The third layer's "comment c" stood after its properties, but as a later layer's line it
    // moves up behind the format line.
    scene.layers = {read("comment a\n", "comment after z\n"),
                    read("comment b\ncomment a\n", "comment after z\n"), read("", "comment c\n")};
    // The three points share one vertex element, in layer order. No layer had a face element or
    // has a polygon, so none is written.
    EXPECT_EQ(written(scene), "ply\nformat ascii 1.0\ncomment a\ncomment b\ncomment c\n"
                              "element vertex 3\nproperty float x\nproperty float y\n"
                              "property float z\ncomment after z\nend_header\n1 2 3\n"
                              "1 2 3\n1 2 3\n");
}

} // namespace
} // namespace modhost::test
