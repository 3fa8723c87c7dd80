// Files the readers cannot read: each is an error naming the file and the line
// (text) or byte (binary), never a crash, and a writer leaves no broken file.
#include "io_test_util.h"

namespace modhost::test {
namespace {

// One row serves two kinds of read. The bytes go to disk for read_mesh, whose error must be the
// directory plus message, and straight into read_obj or read_ply, whose error must be message
// alone. So message has to begin with the same name as file.
struct ErrorCase {
    const char* file; // its extension picks the reader
    // Held as a std::string and not a C string because some rows contain NUL bytes, at which a C
    // string would end.
    std::string bytes;
    std::string message; // after "<dir>/"
};

const std::string ply_xyz = "property float x\nproperty float y\nproperty float z\n";
const std::string ply_face = "element face 1\nproperty list uchar int vertex_indices\n";

std::vector<ErrorCase> error_cases()
{
    // A row with a NUL byte passes its length to the std::string constructor, since the bytes from
    // the NUL on would otherwise be dropped. Recount the length when such a text changes: 8 bytes
    // for the 'v 0 0 0' line, 3 for 'f 1', then the NUL and a newline make 13. The lengths 30 and
    // 22 stop just before the last newline of their literals. The ELF literal is split after its
    // first byte because a hex escape takes in all hex digits that follow, and E is one.
    return {
        // OBJ
        {"a.obj", "v 1 2\n", "a.obj:1: a point needs three coordinates"},
        {"a.obj", "# c\nv 1 2 x\n", "a.obj:2: bad coordinate 'x'"},
        {"a.obj", "v 1 2 3 1 red\n", "a.obj:1: bad number 'red' after a point"},
        {"a.obj", "v 0 0 0\r\nv 3.1+e2 0 0\r\n", "a.obj:2: bad coordinate '3.1+e2'"},
        {"a.obj", std::string("v 0 0 0\nf 1\0\n", 13),
         "a.obj:2: a NUL byte: this is binary data, not text"},
        {"a.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\nf 1 2\n",
         "a.obj:3: point index 3 is out of range (the file has 2 points)"},
        {"a.obj", "v 0 0 0\nf 1 0\n", "a.obj:2: point index 0 (indices start at 1)"},
        {"a.obj", "v 0 0 0\nv 0 0 0\nf -3 1\n",
         "a.obj:3: relative point index -3 reaches before the first point"},
        {"a.obj", "v 0 0 0\nf 1///\n", "a.obj:2: bad point reference '1///'"},
        {"a.obj", "v 0 0 0\nf 1/2/3/4\n", "a.obj:2: bad point reference '1/2/3/4'"},
        {"a.obj", "v 0 0 0\nl 1 x\n", "a.obj:2: bad point reference 'x'"},
        {"a.obj", "v 0 0 0\nf 1 2.5\n", "a.obj:2: bad point reference '2.5'"},
        {"a.obj", "v 0 0 0\nf 99999999999\n", "a.obj:2: point index 99999999999 is too large"},
        {"a.obj", "v 0 0 0\nf -99999999999999999999\n",
         "a.obj:2: bad point reference '-99999999999999999999'"},
        {"a.obj", "\n\nf  # nothing\n", "a.obj:3: 'f' with no points"},
        {"a.obj", "p\n", "a.obj:1: 'p' with no points"},
        {"a.obj", "v 0 0 0\nvertex 1 2 3\n", "a.obj:2: unknown statement 'vertex'"},
        {"a.obj",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0",
                     9),
         "a.obj:1: a NUL byte: this is binary data, not text"},
        {"a.obj", "f 1 \\\n 2 \\\n 3\nv 0 0 0\n",
         "a.obj:1: point index 3 is out of range (the file has 1 points)"},
        // The point numbers of free-form curves and surfaces are read as a face's.
        {"a.obj", "v 0 0 0\ncurv 0 1 1 \\\n 9\n",
         "a.obj:2: point index 9 is out of range (the file has 1 points)"},
        {"a.obj", "v 0 0 0\ncurv 0 1 -2\n",
         "a.obj:2: relative point index -2 reaches before the first point"},
        {"a.obj", "v 0 0 0\ncurv 0.5 1 1 x\n", "a.obj:2: bad point reference 'x' in 'curv'"},
        {"a.obj", "v 0 0 0\ncurv 0 1 1/1\n", "a.obj:2: bad point reference '1/1' in 'curv'"},
        {"a.obj", "v 0 0 0\nvt 0 0\nsurf 0 1 0 1 1/1 1/2\n",
         "a.obj:3: texture coordinate index 2 is out of range (the file has 1 texture "
         "coordinates)"},
        {"a.obj", "v 0 0 0\nsurf 0 1 0 1 0\n", "a.obj:2: point index 0 (indices start at 1)"},
        // PLY header
        {"b.ply", "", "b.ply:1: not a PLY file (the first line is not 'ply')"},
        {"b.ply", "solid cube\nfacet\n", "b.ply:1: not a PLY file (the first line is not 'ply')"},
        {"b.ply", "ply", "b.ply:1: not a PLY file (the first line is not 'ply')"},
        {"b.ply", "ply ", "b.ply:1: not a PLY file (the first line is not 'ply')"},
        {"b.ply", "plyx\n", "b.ply:1: not a PLY file (the first line is not 'ply')"},
        {"b.ply", "ply format ascii 1.0\n",
         "b.ply:1: not a PLY file (the first line is not 'ply')"},
        {"b.ply", std::string("ply\nformat ascii 1.0\ncomment \0\n", 30),
         "b.ply:3: a NUL byte: this is binary data, not text"},
        {"b.ply", "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz + "end_header",
         "b.ply:7: the header has no end_header line"},
        {"b.ply", "ply\nformat ascii 1.0\nelement vertex 0\n",
         "b.ply:3: the header has no end_header line"},
        {"b.ply", "ply\nformat ascii 2.0\nend_header\n", "b.ply:2: unsupported PLY version '2.0'"},
        {"b.ply", "ply\nformat text 1.0\nend_header\n", "b.ply:2: unknown PLY encoding 'text'"},
        {"b.ply", "ply\nelement vertex 1\nend_header\n", "b.ply:3: the header has no format line"},
        {"b.ply", "ply\nformat ascii 1.0\nproperty float x\nend_header\n",
         "b.ply:3: a property line before any element line"},
        {"b.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty real x\nend_header\n",
         "b.ply:4: unknown property type 'real'"},
        {"b.ply", "ply\nformat ascii 1.0\nelement vertex -1\nend_header\n",
         "b.ply:3: bad element count '-1'"},
        {"b.ply",
         "ply\nformat ascii 1.0\nelement face 1\nproperty list float int "
         "vertex_indices\nend_header\n",
         "b.ply:4: a list count type must be an integer type"},
        {"b.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float "
         "y\nend_header\n",
         "b.ply:3: the vertex element has no 'z' property"},
        {"b.ply",
         "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar float vertex_indices\n"
         "end_header\n",
         "b.ply:3: the face vertex_indices list must hold integers"},
        {"b.ply", "ply\nformat ascii 1.0\nelement face 1\nproperty int x\nend_header\n",
         "b.ply:3: the face element has no vertex_indices list"},
        // PLY ASCII body
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 2\n" + ply_xyz + "end_header\n1 2 3\n4 x 6\n",
         "c.ply:9: bad value 'x' in vertex 1 (property 'y')"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 2\n" + ply_xyz + "end_header\n1 2 3\n3.1+e2 0 0\n",
         "c.ply:9: bad value '3.1+e2' in vertex 1 (property 'x')"},
        {"c.ply",
         std::string("ply\nformat ascii 1.0\nelement vertex 2\n") + ply_xyz +
             std::string("end_header\n1 2 3\n4 \0 6\n", 22),
         "c.ply:9: a NUL byte: this is binary data, not text, in vertex 1 (property 'y')"},
        {"c.ply", "ply\nformat ascii 1.0\nelement vertex 2\n" + ply_xyz + "end_header\n1 2 3\n4\n",
         "c.ply:9: the file ends inside vertex 1 (property 'y')"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz + ply_face +
             "end_header\n0 0 0\n3 0 1 0\n",
         "c.ply:11: face 0 uses vertex 1, but there are 1 vertices"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz + ply_face +
             "end_header\n0 0 0\n300 0\n",
         "c.ply:11: bad value '300' in face 0 (property 'vertex_indices')"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz + ply_face +
             "end_header\n0 0 0\n0\n",
         "c.ply:11: face 0 has no points"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz + ply_face +
             "end_header\n0 0 0\n1 -1\n",
         "c.ply:11: face 0 has a bad vertex index -1"},
        // A list count of a signed type that is negative, on a face and on a
        // carried element.
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz +
             "element face 1\nproperty list char int vertex_indices\nend_header\n0 0 0\n-3 0\n",
         "c.ply:11: negative list length in face 0"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz +
             "element strip 2\nproperty list char int vertex_indices\nend_header\n0 0 0\n1 0\n\n-2 "
             "0 0\n",
         "c.ply:13: negative list length in strip 1"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\n" + ply_xyz + "end_header\n1 2 3\n4 5 6\n",
         "c.ply:9: data after the last element"},
        {"c.ply",
         "ply\nformat ascii 1.0\nelement vertex 100000\n" + ply_xyz + "end_header\n1 2 3\n",
         "c.ply:8: the file ends inside vertex 1 (property 'x')"},
    };
}

// Reads a row once from disk and five times from memory and compares the whole message, so a
// change in wording, line number or name shows up. The disk read also covers the choice of reader
// by extension, while the memory reads call the reader directly.
TEST(ReadErrors, NameTheFileAndThePlace)
{
    TempDir dir;
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.message);
        // Rows share the names a.obj, b.ply and c.ply, so this write has to replace the file of
        // the row before.
        std::string path = dir.write(c.file, c.bytes);
        Scene scene;
        // The scene and the error are shared by all six reads of a row. The equality checks
        // therefore also require that a failing read replaces an old message and does not append
        // to it.
        std::string error;
        EXPECT_FALSE(read_mesh(path, &scene, &error));
        // The message starts with the file name, so putting the directory in front of it gives the
        // path that was read, followed by the place and the text.
        EXPECT_EQ(error, dir.file(c.message));
        // The same from a stream that hands the bytes over a few at a time:
        // every statement, number and header line split at every place.
        for (std::size_t piece : {1, 2, 3, 7, 64}) {
            SCOPED_TRACE("in pieces of " + std::to_string(piece));
            ReadOptions options;
            // With pieces of 2, 'v 1 2' and its newline arrive as 'v ', '1 ' and '2' with the
            // newline, so a half-read statement and the line count must carry over from one piece
            // to the next.
            options.piece_size = piece;
            // The in-memory readers are separate functions and get the name as a plain argument,
            // so the test has to pick between them itself.
            bool ply = std::string(c.file).ends_with(".ply");
            EXPECT_FALSE(ply ? read_ply(c.bytes, c.file, &scene, &error, options)
                             : read_obj(c.bytes, c.file, &scene, &error, options));
            EXPECT_EQ(error, c.message);
        }
    }
}

// Binary PLY: positions are bytes from the start of the file.
std::string binary_header(const std::string& vertex_count, const std::string& face_count)
{
    // A vertex takes 24 bytes, three doubles of 8, and a face takes 4 bytes for its count plus 4
    // for each index. The counts come in as text, so a caller can claim any number of rows
    // whatever the data behind the header holds.
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + vertex_count +
           "\nproperty double x\nproperty double y\nproperty double z\nelement face " + face_count +
           "\nproperty list uint uint vertex_indices\nend_header\n";
}

// Binary data has no lines, so the place in the message is the byte at which the value concerned
// starts, not the byte at which the data ran out.
TEST(ReadErrors, BinaryPlyGivesTheByte)
{
    std::string header = binary_header("1", "1");
    // Base of the expected offsets: x, y and z of vertex 0 start at h, h + 8 and h + 16, the count
    // of face 0 at h + 24 and its indices at h + 28 and h + 32. This holds for the cases with one
    // vertex and one face; the two with huge counts have longer headers and measure their own
    // size.
    const std::size_t h = header.size();
    struct Case {
        std::string bytes;
        std::string message;
    };
    Bytes point(false);
    // The values are written as doubles because the header declares double properties. Another
    // type here would shift the offsets of everything after it.
    point.text(header).put(1.0).put(2.0).put(3.0);
    const std::string p = point.str();
    // Starts from the header and vertex 0, then the fold expression appends the values from left
    // to right. The cases spell out std::uint32_t so that the values match the uint count and uint
    // indices of the header.
    auto with = [&](auto... values) {
        Bytes b(false);
        b.text(p);
        (b.put(values), ...);
        return b.str();
    };
    // Twenty zero bytes fill x, y and half of z, so the error names h + 16, where z starts. A
    // count of 3 with one index breaks off at the second index, h + 24 + 8, and so does a count of
    // 0xFFFFFFFF. An empty face is reported at its count. In the last case the first face would
    // have a count of 0, yet 'too many faces' is expected, so the total must be refused before
    // that face is judged.
    const Case cases[] = {
        {header + std::string(20, '\0'),
         "byte " + std::to_string(h + 16) + ": the file ends inside vertex 0 (property 'z')"},
        {with(std::uint32_t{3}, std::uint32_t{0}),
         "byte " + std::to_string(h + 24 + 8) +
             ": the file ends inside face 0 (property 'vertex_indices')"},
        // A list count far beyond the file: read up to its end, not allocated.
        {with(std::uint32_t{0xFFFFFFFF}, std::uint32_t{0}),
         "byte " + std::to_string(h + 24 + 8) +
             ": the file ends inside face 0 (property 'vertex_indices')"},
        {with(std::uint32_t{2}, std::uint32_t{0}, std::uint32_t{7}),
         "byte " + std::to_string(h + 24 + 8) + ": face 0 uses vertex 7, but there are 1 vertices"},
        {with(std::uint32_t{0}), "byte " + std::to_string(h + 24) + ": face 0 has no points"},
        {with(std::uint32_t{1}, std::uint32_t{0xFFFFFFFF}),
         "byte " + std::to_string(h + 24 + 4) + ": face 0 has a bad vertex index 4294967295"},
        // Counts in the header far beyond the file's size allocate nothing
        // for the rows that are not there.
        {binary_header("4000000000", "0") + std::string(24, '\0'),
         "byte " + std::to_string(binary_header("4000000000", "0").size() + 24) +
             ": the file ends inside vertex 1 (property 'x')"},
        {binary_header("1", "18446744073709551615") + std::string(24 + 8, '\0'),
         "byte " + std::to_string(binary_header("1", "18446744073709551615").size() + 24) +
             ": too many faces"},
    };
    for (const Case& c : cases)
        for (std::size_t piece : {0, 1, 5, 64}) {
            SCOPED_TRACE(c.message + " in pieces of " + std::to_string(piece));
            Scene scene;
            std::string error;
            ReadOptions options;
            // Pieces of 1 and 5 bytes cut through every 8-byte double, so a value has to be put
            // together across pieces and the byte position counted over the whole input.
            options.piece_size = piece;
            EXPECT_FALSE(read_ply(c.bytes, "bin.ply", &scene, &error, options));
            EXPECT_EQ(error, "bin.ply: " + c.message);
        }
}

TEST(ReadErrors, NoFileOrNoMesh)
{
    TempDir dir;
    Scene scene;
    std::string error;
    EXPECT_FALSE(read_mesh(dir.file("missing.obj"), &scene, &error));
    // The end of the message is the system's text for ENOENT, so it depends on the wording of the
    // C library.
    EXPECT_EQ(error, dir.file("missing.obj") + ": cannot open: No such file or directory");

    // On Linux a directory can be opened for reading and fails only when it is read, so it needs a
    // message of its own. The .obj ending keeps the unknown-format error out of the way.
    std::filesystem::create_directory(dir.file("folder.obj"));
    EXPECT_FALSE(read_mesh(dir.file("folder.obj"), &scene, &error));
    EXPECT_EQ(error, dir.file("folder.obj") + ": is a directory");

    // The content is a valid OBJ statement, so the refusal must come from the name alone.
    std::string path = dir.write("notes.txt", "v 1 2 3\n");
    EXPECT_FALSE(read_mesh(path, &scene, &error));
    EXPECT_EQ(
        error,
        path +
            ": unknown mesh format (the name should end in .obj, .ply, .stl, .off, .gltf or .glb)");
}

TEST(ReadErrors, EveryPrefixOfAGoodFileFailsCleanlyOrReads)
{
    // Cut anywhere, a file is still never read out of bounds (ASan builds
    // check this), and the reader either fails with a message or succeeds.
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                {{{0, 1, 2}, PolyKind::Face, "A", "g"}, {{2}, PolyKind::Line}});
    for (MeshFormat f : {MeshFormat::Obj, MeshFormat::Ply, MeshFormat::PlyBinaryBig}) {
        std::string text, error;
        ASSERT_TRUE(write_mesh_to_string(scene, f, &text, &error)) << error;
        // The complete file is not among the cuts, and n = 0 is the empty file. The work grows
        // with the square of the file's size, so the scene should stay small.
        for (std::size_t n = 0; n < text.size(); ++n) {
            std::string cut = text.substr(0, n);
            Scene back;
            // Without this, a read that fails without setting a message would pass the check below
            // on the message left by the previous cut.
            error.clear();
            bool ok = f == MeshFormat::Obj ? read_obj(cut, "cut", &back, &error)
                                           : read_ply(cut, "cut", &back, &error);
            if (!ok) {
                // Searching backwards from position 0 can match only at the start, so this tests
                // that the message begins with the name.
                EXPECT_EQ(error.rfind("cut", 0), 0u) << error;
            }
            // Handed over in pieces, the same result and the same message.
            std::string piece_error;
            // Starts empty for each cut and must still be empty after a successful read, so a
            // message left behind on success is caught as well.
            ReadOptions options;
            options.piece_size = 3;
            Scene pieces;
            EXPECT_EQ(f == MeshFormat::Obj ? read_obj(cut, "cut", &pieces, &piece_error, options)
                                           : read_ply(cut, "cut", &pieces, &piece_error, options),
                      ok);
            EXPECT_EQ(piece_error, ok ? std::string() : error);
        }
    }
}

TEST(WriteErrors, NothingIsWrittenForABrokenMeshOrAMissingDirectory)
{
    TempDir dir;
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}}, {{{0}}});
    // Set after make_mesh to get an index that has no point. The message counts layers from 1 but
    // polygons and points from 0, so layers[0] appears as layer 1 and its first polygon as polygon
    // 0.
    scene.layers[0].poly_points[0] = 5;
    std::string path = dir.file("out.obj"), error;
    EXPECT_FALSE(write_mesh(path, scene, MeshFormat::Obj, &error));
    EXPECT_EQ(error,
              path + ": cannot write: layer 1: polygon 0 uses point 5, but the layer has 1 points");
    // Opening the file first and checking the mesh afterwards would leave an empty or partial
    // out.obj here.
    EXPECT_FALSE(std::filesystem::exists(path));

    // Makes the mesh valid again, so that the second failure can come from the path alone.
    scene.layers[0].poly_points[0] = 0;
    std::string nowhere = dir.file("no/such/dir/out.ply");
    EXPECT_FALSE(write_mesh(nowhere, scene, MeshFormat::Ply, &error));
    EXPECT_EQ(error, nowhere + ": cannot open for writing: No such file or directory");
}

TEST(WriteErrors, NamesObjCannotHold)
{
    // In a line of OBJ text a newline would end the name early, a leading blank would pass for the
    // separator, and a final backslash would join the next line to this one.
    for (const char* name : {"two\nlines", " padded", "ends in \\"}) {
        Scene scene;
        scene.layers[0] = make_mesh({{0, 0, 0}}, {{{0}, PolyKind::Face, name}});
        std::string text, error;
        EXPECT_FALSE(write_mesh_to_string(scene, MeshFormat::Obj, &text, &error));
        EXPECT_EQ(error.rfind("surface name '", 0), 0u) << error;
        // PLY keeps any name.
        ASSERT_TRUE(write_mesh_to_string(scene, MeshFormat::Ply, &text, &error)) << error;
        Scene back;
        ASSERT_TRUE(read_ply(text, "t", &back, &error)) << error;
        // A polygon carries its surface name as its third value, so this equality shows that the
        // name came through the writing and the reading unchanged.
        EXPECT_EQ(polygons_of(back.current()), polygons_of(scene.current()));
    }
}

} // namespace
} // namespace modhost::test
