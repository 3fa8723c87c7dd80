// The clean-up on glTF files as scripts/make_meshes.py makes them (a height
// field whose triangles have vertices of their own, split into primitives):
// `modhost run` welds each primitive on its own and writes a file the Khronos
// glTF validator accepts, carrying the rest of the file; `convert` in the
// same format is an identity; glTF to the other formats and back keeps the
// values; compressed files (Draco, meshopt) are cleaned as their uncompressed
// twins are; a file that cannot be read leaves no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "compress.h"
#include "corner_values.h"
#include "generated_meshes.h"
#include "io/mesh_io.h"
#include "process.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Makes glTF and other mesh files, puts them through modhost, and compares what comes out with
// what went in. Files are compared at several levels: whole bytes, the JSON alone, the validator's
// messages, and the values at each triangle corner once the file is read back as a scene. The
// fixture supplies the temporary directory and the validator, and its set-up must succeed before a
// test body runs. Files are read in binary mode, since some tests require byte-for-byte equality.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The JSON of a .gltf or a .glb.
Json json_of(const fs::path& p)
{
    // A .glb starts with a 12-byte header whose first four bytes are "glTF". The JSON chunk
    // follows: its length at byte 12, its type at 16, its text from 20. The container is told by
    // content, not by extension.
    const std::string bytes = slurp(p);
    if (bytes.substr(0, 4) != "glTF")
        return Json::parse(bytes);
    // The length is copied out with memcpy because the string's bytes carry no alignment promise
    // for a 32-bit read.
    std::uint32_t length;
    std::memcpy(&length, bytes.data() + 12, 4);
    return Json::parse(bytes.substr(20, length));
}

// Adds the validator to the mesh fixture. Tests compare the messages as multisets, so their order
// does not matter but a message that appears twice must appear twice on both sides.
class GltfCleanup : public modhost_test::GeneratedMeshes {
  protected:
    // The validator's errors and warnings on `file`, as "CODE at POINTER"; the
    // test skips when the validator could not be installed.
    std::multiset<std::string> issues(const std::string& file)
    {
        const fs::path dir = GLTF_VALIDATOR_DIR;
        // SetUp looks for the same marker file and skips, so a test body does not get this far
        // without the validator.
        if (fs::exists(dir / "unavailable")) {
            ADD_FAILURE() << "unexpected call";
            return {};
        }
        const modhost_test::ProcessResult r = modhost_test::run_process(
            NODE_EXE, {GLTF_VALIDATE_SCRIPT, (dir / "node_modules").string(), file}, dir_.string());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::multiset<std::string> out;
        const Json report = Json::parse(r.out);
        for (const Json& m : report["messages"])
            out.insert(m["code"].get<std::string>() + " at " + m.value("pointer", "") + ": " +
                       m["message"].get<std::string>());
        // The list must hold exactly as many messages as the error and warning totals. A report
        // with messages of another severity, or with some left out, fails here instead of skewing
        // the comparisons.
        EXPECT_EQ(out.size(),
                  report["errors"].get<std::size_t>() + report["warnings"].get<std::size_t>());
        return out;
    }
    void SetUp() override
    {
        // The base class goes first because it creates dir_, which TearDown removes even when the
        // test is skipped.
        GeneratedMeshes::SetUp();
        const fs::path why = fs::path(GLTF_VALIDATOR_DIR) / "unavailable";
        if (fs::exists(why))
            GTEST_SKIP() << "the glTF validator is not installed: " << slurp(why);
    }
};

// Per primitive of the written file, its POSITION count.
std::vector<std::size_t> vertex_counts(const Json& doc)
{
    // Each POSITION attribute is an index into the accessors, and the count is read there.
    // Primitives that shared one accessor would each report its full count. Only the first mesh is
    // looked at.
    std::vector<std::size_t> out;
    for (const Json& p : doc["meshes"][0]["primitives"])
        out.push_back(doc["accessors"][p["attributes"]["POSITION"].get<std::size_t>()]["count"]);
    return out;
}

TEST_F(GltfCleanup, WeldsEachPrimitiveOnItsOwnAndTheValidatorAcceptsTheFile)
{
    for (const char* name : {"field.glb", "field.gltf"}) {
        // 10 x 10 cells in two primitives of five rows: 11 x 6 grid points
        // each, the row where they meet in both.
        const std::string in = make(name, "--polygons 200 --gltf-primitives 2");
        const std::string out =
            (dir_ / (std::string("out") + fs::path(name).extension().string())).string();
        // The output has the input's extension, so the .glb and the .gltf writer are both
        // exercised.
        const modhost_test::ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out});
        ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
        // The input's own messages are the yardstick, not an empty list: the clean-up may neither
        // add a message nor lose one.
        EXPECT_EQ(issues(out), issues(in)) << name;
        const Json before = json_of(in), after = json_of(out);
        // 200 triangles in two primitives make 100 each, and with three vertices of their own per
        // triangle that is 300. Welding brings each down to its 11 x 6 = 66 grid points.
        EXPECT_EQ(vertex_counts(before), (std::vector<std::size_t>{300, 300})) << name;
        EXPECT_EQ(vertex_counts(after), (std::vector<std::size_t>{66, 66})) << name;
        // What is not geometry, as it was.
        for (const char* key :
             {"asset", "scene", "scenes", "nodes", "cameras", "materials", "extensionsUsed"})
            EXPECT_EQ(after[key], before[key]) << name << " " << key;
        EXPECT_EQ(after["meshes"][0]["primitives"][1]["material"], 0) << name;
        // The welded points carry the values they had, bit for bit.
        const modhost::Scene a = read(in), b = read(out);
        const modhost::Mesh &ma = a.current(), &mb = b.current();
        // The sum is 66 + 66 = 132, not the 121 points of the whole 11 x 11 grid, because the 11
        // points of the shared row stay in both primitives.
        ASSERT_EQ(mb.points.size(), 132u);
        EXPECT_EQ(mb.polygon_count(), 200u);
        for (std::size_t p = 0; p < mb.polygon_count(); ++p)
            for (std::uint32_t c = 0; c < 3; ++c) {
                // Welding renumbers the vertices, so they are matched through the corners: corner
                // c of polygon p must lead to the same values on both sides. This also requires
                // that the order of polygons and corners is kept.
                const std::uint32_t i = ma.polygon(p)[c], j = mb.polygon(p)[c];
                ASSERT_EQ(ma.points[i], mb.points[j]) << name << " polygon " << p;
                for (const char* map : {"NORMAL", "TEXCOORD_0"}) {
                    const modhost::ValueMap *va = ma.attrs.find_point(map),
                                            *vb = mb.attrs.find_point(map);
                    // This has to hold before the rows are compared: the maps are dereferenced
                    // next, and the row length is taken from the input's map.
                    ASSERT_TRUE(va && vb && va->type == vb->type);
                    EXPECT_EQ(std::memcmp(va->row(i), vb->row(j), va->row_bytes()), 0)
                        << name << " " << map << " polygon " << p;
                }
            }
    }
}

TEST_F(GltfCleanup, FilesFromEveryFormatPassTheValidator)
{
    // Some inputs are glTF already and some are other formats, with both .glb and .gltf among the
    // outputs. Each pair goes through run and then convert, and the second command writes over the
    // first one's output.
    const struct {
        const char* in;
        const char* options;
        const char* out;
    } cases[] = {
        {"seams.glb", "--polygons 200 --gltf-primitives 3 --attributes", "seams-out.glb"},
        {"seams.glb", "--polygons 200 --gltf-primitives 3 --attributes", "seams-out.gltf"},
        {"grid.obj", "--polygons 300 --attributes", "from-obj.glb"},
        {"grid.ply", "--polygons 300 --attributes --format ply-binary", "from-ply.gltf"},
        {"field.stl", "--polygons 200 --attributes", "from-stl.glb"},
        {"grid.off", "--polygons 100 --format cnoff", "from-off.gltf"},
    };
    for (const auto& c : cases) {
        const std::string in = make(c.in, c.options), out = (dir_ / c.out).string();
        for (const char* command : {"run", "convert"}) {
            const modhost_test::ProcessResult r =
                std::string(command) == "run" ? modhost({"run", FERROW_MODULE, in, "-o", out})
                                              : modhost({"convert", in, out});
            ASSERT_EQ(r.exit_code, 0) << c.in << " " << command << ": " << r.err;
            // A glTF input is held to its own messages. Any other input has none to compare with,
            // so the file made from it must give no errors or warnings at all.
            const bool gltf_in = fs::path(c.in).extension() == ".glb";
            EXPECT_EQ(issues(out), gltf_in ? issues(in) : std::multiset<std::string>{})
                << c.in << " " << command << " " << c.out;
        }
    }
}

TEST_F(GltfCleanup, ConvertInTheSameFormatIsAnIdentity)
{
    for (const char* name : {"field.glb", "field.gltf"}) {
        const std::string in = make(name, "--polygons 200 --gltf-primitives 2 --attributes");
        const std::string out =
            (dir_ / (std::string("same") + fs::path(name).extension().string())).string();
        ASSERT_EQ(modhost({"convert", in, out}).exit_code, 0) << name;
        // Equal bytes are asked for, not just equal meaning: the vertices are left unwelded and
        // the JSON keeps its exact text.
        EXPECT_EQ(slurp(out), slurp(in)) << name;
    }
    // Across the two, the same meaning: the buffer moves between the binary
    // chunk and a data: URI, and nothing else changes.
    const std::string glb = make("field.glb", "--polygons 200 --gltf-primitives 2 --attributes");
    // The chain is field.glb to moved.gltf to back.glb. The last file must equal the first byte
    // for byte, which shows that the step through .gltf loses nothing.
    const std::string gltf = (dir_ / "moved.gltf").string(), back = (dir_ / "back.glb").string();
    ASSERT_EQ(modhost({"convert", glb, gltf}).exit_code, 0);
    ASSERT_EQ(modhost({"convert", gltf, back}).exit_code, 0);
    EXPECT_EQ(issues(gltf), issues(glb));
    Json a = json_of(glb), b = json_of(gltf);
    EXPECT_TRUE(b["buffers"][0]["uri"].get<std::string>().starts_with("data:"));
    // In the .glb the buffer lies in the binary chunk and has no uri. With that key removed from
    // the .gltf side, the two documents must be equal.
    b["buffers"][0].erase("uri");
    EXPECT_EQ(a, b);
    EXPECT_EQ(slurp(back), slurp(glb));
}

TEST_F(GltfCleanup, OtherFormatsAndBackKeepEveryValue)
{
    const std::string in = make("field.glb", "--polygons 200 --attributes");
    // The original is read once and serves as the reference for each format on the way. back.glb
    // is written anew in each round.
    const modhost::Scene original = read(in);
    for (const char* via : {"via.ply", "via.obj", "via.off"}) {
        const std::string mid = (dir_ / via).string(), back = (dir_ / "back.glb").string();
        const modhost_test::ProcessResult there = modhost({"convert", in, mid});
        ASSERT_EQ(there.exit_code, 0) << via << there.err;
        // Named once: the rest of the glTF file.
        EXPECT_NE(there.err.find("glTF scenes, nodes, materials"), std::string::npos) << there.err;
        ASSERT_EQ(modhost({"convert", mid, back}).exit_code, 0) << via;
        EXPECT_EQ(issues(back), std::multiset<std::string>{}) << via;
        const modhost::Scene again = read(back);
        const modhost::Mesh &a = original.current(), &b = again.current();
        ASSERT_EQ(b.polygon_count(), a.polygon_count()) << via;
        for (std::size_t p = 0; p < a.polygon_count(); ++p)
            for (std::uint32_t c = 0; c < 3; ++c) {
                // The formats may number the vertices differently, so each side looks up its own
                // index for the same corner.
                const std::uint32_t i = a.polygon(p)[c], j = b.polygon(p)[c];
                ASSERT_EQ(a.points[i], b.points[j]) << via << " polygon " << p;
                for (const char* map : {"NORMAL", "TEXCOORD_0", "COLOR_0"}) {
                    const modhost::ValueMap *va = a.attrs.find_point(map),
                                            *vb = b.attrs.find_point(map);
                    if (std::string(via) != "via.ply" && std::string(map) == "COLOR_0")
                        continue; // OBJ and OFF colours are not the bytes they came as
                    ASSERT_TRUE(va && vb) << via << " " << map;
                    // Values are compared one component at a time, not as raw rows, and the
                    // storage type is not checked as it is in the weld test.
                    for (std::uint32_t k = 0; k < va->components; ++k)
                        ASSERT_EQ(va->get(i, k), vb->get(j, k)) << via << " " << map;
                }
            }
    }
}

TEST_F(GltfCleanup, AFileThatCannotBeReadLeavesNoOutput)
{
    const std::string in = make("field.gltf", "--polygons 20");
    Json doc = json_of(in);
    // Each message names the reason for the refusal. In the "encoded up" case %2e stands for a
    // dot, so the '..' segments show only once the URI is decoded.
    const struct {
        const char* name;
        const char* uri;
        const char* message;
    } cases[] = {
        {"absolute", "/etc/passwd", "'/etc/passwd' is an absolute path"},
        {"up", "../field.bin", "'../field.bin' is a path with a '..' segment"},
        {"encoded up", "a/%2e%2e/%2E%2E/field.bin", "a path with a '..' segment"},
        {"network", "http://example.invalid/field.bin", "a URI with a scheme"},
        {"network path", "//example.invalid/field.bin", "an absolute path or a network location"},
    };
    for (const auto& c : cases) {
        // Each case replaces the uri in the same document, so nothing of the case before remains.
        doc["buffers"][0]["uri"] = c.uri;
        const fs::path bad = dir_ / "bad.gltf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // modhost opens it.
        std::ofstream(bad) << doc.dump();
        const fs::path out = dir_ / "out.glb";
        const modhost_test::ProcessResult r =
            modhost({"run", FERROW_MODULE, bad.string(), "-o", out.string()});
        EXPECT_EQ(r.exit_code, 3) << c.name << r.err;
        // The message must give the place in the JSON as well as the file's name, so that the
        // faulty entry can be found.
        EXPECT_NE(r.err.find("bad.gltf: /buffers/0/uri: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

TEST_F(GltfCleanup, CompressedFilesAreCleanedAsTheirUncompressedTwins)
{
    const std::string twin = make("field.glb", "--polygons 200 --gltf-primitives 2 --attributes");
    const std::string twin_out = (dir_ / "twin-out.glb").string();
    // The cleaned twin is the expected result. The compressed files are made from the same twin,
    // so differences in the output can come only from compressing and decoding.
    ASSERT_EQ(modhost({"run", FERROW_MODULE, twin, "-o", twin_out}).exit_code, 0);
    const modhost::Scene expected = read(twin_out);
    const Json twin_doc = json_of(twin_out);
    for (const char* how : {"draco", "draco-edgebreaker", "meshopt"}) {
        const std::string in = (dir_ / (std::string(how) + ".glb")).string();
        const modhost_test::ProcessResult made =
            modhost_test::run_process(GLTF_COMPRESS, {twin, in, how}, dir_.string());
        ASSERT_EQ(made.exit_code, 0) << how << ": " << made.err;
        for (const char* ext : {".glb", ".gltf"}) {
            const std::string out = (dir_ / (std::string(how) + "-out" + ext)).string();
            const modhost_test::ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out});
            ASSERT_EQ(r.exit_code, 0) << how << ext << ": " << r.err;
            const std::string note = "decoded and written uncompressed";
            // The note must appear exactly once per run, though the file has two primitives. The
            // second search starts one character past the first hit. If there was no hit, npos + 1
            // wraps to 0, and that search finds nothing either.
            const std::size_t at = r.err.find(note);
            EXPECT_NE(at, std::string::npos) << how << ext << ": " << r.err;
            EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << how << ext << ": " << r.err;
            EXPECT_EQ(issues(out), issues(twin)) << how << ext;
            const Json doc = json_of(out);
            // The list must match the cleaned twin's, so an output that still named the
            // compression extension would fail unless the twin named it too.
            EXPECT_EQ(doc["extensionsUsed"], twin_doc["extensionsUsed"]) << how << ext;
            EXPECT_FALSE(doc.contains("extensionsRequired")) << how << ext;
            EXPECT_EQ(vertex_counts(doc), vertex_counts(twin_doc)) << how << ext;
            // The meshes are compared by point count and by corner_values, not polygon by polygon
            // at the same index as in the tests above.
            const modhost::Scene got = read(out);
            EXPECT_EQ(got.current().points.size(), expected.current().points.size()) << how << ext;
            EXPECT_EQ(gltf_compress::corner_values(got.current()),
                      gltf_compress::corner_values(expected.current()))
                << how << ext;
        }
    }
    // Compressed data that does not decode: refused with its place, nothing written.
    gltf_compress::Glb broken = gltf_compress::parse_glb(slurp(dir_ / "draco.glb"));
    // draco.glb is still there from the loop. The damage goes to the second primitive, so the
    // error must point at /primitives/1 and not simply at the first one.
    const std::size_t view = broken.doc["meshes"][0]["primitives"][1]["extensions"]
                                       ["KHR_draco_mesh_compression"]["bufferView"];
    // The view is cut to 16 bytes in the JSON alone; the binary data stays as it was. The decoder
    // is thus given a truncated stream.
    broken.doc["bufferViews"][view]["byteLength"] = 16;
    const fs::path bad = dir_ / "broken.glb", out = dir_ / "broken-out.glb";
    std::ofstream(bad, std::ios::binary) << gltf_compress::glb_bytes(broken);
    const modhost_test::ProcessResult r =
        modhost({"run", FERROW_MODULE, bad.string(), "-o", out.string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("broken.glb: /meshes/0/primitives/1/extensions/"
                         "KHR_draco_mesh_compression/bufferView: the Draco data does not decode"),
              std::string::npos)
        << r.err;
    // Though the first primitive's data was left alone, no partial file may appear.
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
