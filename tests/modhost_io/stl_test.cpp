// STL: binary and ASCII told apart by content, every facet's normal and
// attribute word kept bit for bit, the header and solid name kept, the
// normals of facets a command changed recomputed, faces of more than three
// points written as the engine's triangles, and bad files refused with their
// place.
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/operations.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}
std::string f32(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }

struct Facet {
    std::uint32_t normal[3]; // bits
    float corners[9];
    std::uint16_t word;
};

std::string binary_stl(const std::string& header, const std::vector<Facet>& facets)
{
    std::string s = header;
    s.resize(80, '\0');
    s += le32(static_cast<std::uint32_t>(facets.size()));
    for (const Facet& f : facets) {
        for (std::uint32_t n : f.normal)
            s += le32(n);
        for (float c : f.corners)
            s += f32(c);
        s += static_cast<char>(f.word & 0xff);
        s += static_cast<char>(f.word >> 8);
    }
    return s;
}

// Two facets over the unit square's corners; the first's normal is a NaN with
// a payload and a negative zero, the second's a plain up normal; both carry
// attribute words.
const std::vector<Facet> two_facets = {
    {{0x7fc12345u, 0x80000000u, 0x3f800000u}, {0, 0, 0, 1, 0, 0, 1, 1, 0}, 0xbeef},
    {{0u, 0u, 0x3f800000u}, {0, 0, 0, 1, 1, 0, 0, 1, 0.1f}, 7},
};

// The normal a writer computes, as the file's bytes: the unit cross product
// of the edges from the first corner, by the winding.
std::string normal_bytes(Vec3 a, Vec3 b, Vec3 c)
{
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return f32(float(n[0] / len)) + f32(float(n[1] / len)) + f32(float(n[2] / len));
}

std::uint32_t bits_at(const ValueMap& m, std::size_t row)
{
    std::uint32_t b;
    std::memcpy(&b, m.row(row), 4);
    return b;
}

Scene read_bytes(const std::string& bytes, const std::string& name = "t.stl")
{
    Scene s;
    std::string error;
    EXPECT_TRUE(read_stl(bytes, name, &s, &error)) << error;
    return s;
}

TEST(Stl, BinaryKeepsEveryBitAndTheHeaderEvenWhenItStartsWithSolid)
{
    for (const std::string& header : {std::string("solid trick: binary all the same"),
                                      std::string("\0\xff header", 9), std::string("")}) {
        const std::string bytes = binary_stl(header, two_facets);
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            Scene s;
            std::string error;
            ReadOptions o;
            o.piece_size = piece;
            ASSERT_TRUE(read_stl(bytes, "t.stl", &s, &error, o)) << error;
            const Mesh& m = s.current();
            ASSERT_EQ(m.polygon_count(), 2u);
            ASSERT_EQ(m.points.size(), 6u); // a soup: merging is the clean-up's
            EXPECT_EQ(m.attrs.source, SourceFormat::StlBinary);
            EXPECT_EQ(m.attrs.stl_header, bytes.substr(0, 80));
            for (std::size_t f = 0; f < 2; ++f) {
                for (int v = 0; v < 3; ++v) {
                    const Vec3& p = m.points[m.polygon(f)[v]];
                    EXPECT_EQ(p,
                              (Vec3{two_facets[f].corners[3 * v], two_facets[f].corners[3 * v + 1],
                                    two_facets[f].corners[3 * v + 2]}));
                }
                const char* names[3] = {"nx", "ny", "nz"};
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(bits_at(*m.attrs.find_polygon(names[c]), f), two_facets[f].normal[c]);
                EXPECT_EQ(m.attrs.find_polygon("attribute")->get(f, 0), two_facets[f].word);
            }
            EXPECT_EQ(written(s, MeshFormat::Stl), bytes) << "piece " << piece;
            EXPECT_EQ(written(s, MeshFormat::StlBinary), bytes);
        }
    }
}

TEST(Stl, AsciiKeepsItsValuesAndName)
{
    const std::string text = "solid  Bracket 7 \r\n"
                             "  facet normal 0 0 1\r\n"
                             "    outer loop\n"
                             "      vertex 0 0 0\n"
                             "      VERTEX 1.5 0 0\n"
                             "      vertex 0.1 1e-300 -0\n"
                             "    endloop\n"
                             "  endfacet\n"
                             "\n"
                             "endsolid Bracket 7\n";
    Scene s = read_bytes(text);
    const Mesh& m = s.current();
    ASSERT_EQ(m.polygon_count(), 1u);
    EXPECT_EQ(m.attrs.source, SourceFormat::StlAscii);
    EXPECT_EQ(m.attrs.stl_header, "Bracket 7");
    EXPECT_EQ(m.points[2], (Vec3{0.1, 1e-300, -0.0}));
    EXPECT_TRUE(std::signbit(m.points[2].z));
    EXPECT_EQ(m.attrs.find_polygon("nz")->get(0, 0), 1.0);
    EXPECT_EQ(m.attrs.find_polygon("attribute"), nullptr);
    const std::string again = written(s, MeshFormat::Stl);
    EXPECT_EQ(again.substr(0, 16), "solid Bracket 7\n");
    EXPECT_EQ(again.substr(again.size() - 19), "endsolid Bracket 7\n");
    Scene back = read_bytes(again);
    EXPECT_EQ(point_bits(back.current()), point_bits(m));
    EXPECT_EQ(back.current().attrs, m.attrs);
    // Into binary: the name is the header, the values floats.
    Scene bin = read_bytes(written(s, MeshFormat::StlBinary));
    EXPECT_EQ(bin.current().attrs.stl_header, std::string("Bracket 7") + std::string(71, '\0'));
    EXPECT_EQ(bin.current().points[2], (Vec3{double(0.1f), 0.0, -0.0}));
}

TEST(Stl, UnknownExtensionIsToldByContent)
{
    TempDir dir;
    const std::string bin = dir.write("a.dat", binary_stl("solid looks like text", two_facets));
    const std::string text = dir.write("b.dat", "solid x\nendsolid x\n");
    Scene s;
    std::string error;
    ASSERT_TRUE(read_mesh(bin, &s, &error)) << error;
    EXPECT_EQ(s.current().attrs.source, SourceFormat::StlBinary);
    EXPECT_EQ(s.current().polygon_count(), 2u);
    ASSERT_TRUE(read_mesh(text, &s, &error)) << error;
    EXPECT_EQ(s.current().attrs.source, SourceFormat::StlAscii);
    EXPECT_EQ(s.current().polygon_count(), 0u);
    MeshFormat f;
    EXPECT_TRUE(format_from_path("X.STL", &f));
    EXPECT_EQ(f, MeshFormat::Stl);
}

TEST(Stl, BadFilesAreRefusedWithTheirPlace)
{
    const std::string good = binary_stl("h", two_facets);
    std::string claims_more = good;
    claims_more[80] = 3;
    const std::string facet = "facet normal 0 0 1\nouter loop\n";
    const struct {
        std::string bytes, error;
    } cases[] = {
        {claims_more, "t.stl: byte 80: the header counts 3 facets (234 bytes), but the file "
                      "holds 184 bytes"},
        {good.substr(0, 183), "t.stl: byte 80: the header counts 2 facets (184 bytes), but the "
                              "file holds 183 bytes"},
        {std::string(40, '\0'), "t.stl: byte 40: the file ends inside the 84-byte header of a "
                                "binary STL"},
        {"solid a\n" + facet + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\n",
         "t.stl:7: a facet with more than three vertices; an STL facet has three"},
        {"solid a\n" + facet + "vertex 0 0 0\nvertex 1 0 0\nendloop\n",
         "t.stl:6: a facet with 2 vertices; an STL facet has three"},
        {"solid a\n" + facet + "vertex 0 0 0\n", "t.stl:4: the file ends inside a facet"},
        {"solid a\n" + facet + "vertex 0 0 x\n", "t.stl:4: 'x' is not a number"},
        {"solid a\nfacet 0 0 1\n", "t.stl:2: 'facet' without 'normal'"},
        {"solid a\nvertex 0 0 0\n",
         "t.stl:2: 'vertex' where the facet has ended ('facet normal' or 'endsolid' expected)"},
        {"solid a\nendsolid a\nfacet normal 0 0 1\n", "t.stl:3: 'facet' after 'endsolid'"},
    };
    for (const auto& c : cases) {
        Scene s;
        std::string error;
        EXPECT_FALSE(read_stl(c.bytes, "t.stl", &s, &error));
        EXPECT_EQ(error, c.error);
    }
}

// A mesh from elsewhere: a concave quad-and-more face, a triangle, a line.
Mesh mixed()
{
    Mesh m;
    for (Vec3 v : {Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{2, 2, 0}, Vec3{1, 1, 0}, Vec3{0, 2, 0}})
        m.add_point(v);
    const std::uint32_t face[] = {0, 1, 2, 3, 4}, tri[] = {0, 1, 3}, line[] = {0, 2};
    m.add_polygon(face, 5);
    m.add_polygon(tri, 3);
    m.add_polygon(line, 2, PolyKind::Line);
    return m;
}

TEST(Stl, LargerFacesAreWrittenAsTheEnginesTrianglesWithOneNote)
{
    Scene s;
    s.layers[0] = mixed();
    std::vector<std::string> notes;
    Scene back = read_bytes(written(s, MeshFormat::Stl, &notes));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "output: lines not carried: STL holds triangles only",
                         "output: 1 face of more than three points written as triangles (the "
                         "engine's triangulation): STL holds triangles only"}));
    // The same triangles TRIPLE makes, in its order, then the triangle.
    Mesh tripled = mixed();
    tripled.poly_kind[2] = PolyKind::Face; // so that it is not in the way: removed below
    triangulate_polygons(tripled, Targets::Visible);
    const Mesh& m = back.current();
    ASSERT_EQ(m.polygon_count(), 4u);
    for (std::size_t f = 0; f < 4; ++f) {
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(m.points[m.polygon(f)[v]], tripled.points[tripled.polygon(f)[v]]) << f;
        // Every one of them faces up (computed by its winding).
        EXPECT_EQ(m.attrs.find_polygon("nz")->get(f, 0), 1.0) << f;
    }
}

TEST(Stl, OnlyFacetsACommandChangedGetANewNormal)
{
    // Stored normals that no geometry gives, so that a recomputed one shows.
    std::vector<Facet> facets = two_facets;
    facets.push_back({{0x40000000u, 0u, 0u}, {5, 5, 5, 6, 5, 5, 5, 6, 5}, 0});
    Scene s = read_bytes(binary_stl("", facets));
    Mesh& m = s.current();
    m.points[3].z = 1;                  // the second facet's first corner moves
    flip_polygons(m, Targets::Visible); // and all turn; the third is turned back below
    const std::uint32_t third[] = {m.polygon(2)[0], m.polygon(2)[2], m.polygon(2)[1]};
    std::memcpy(m.poly_points.data() + m.poly_start[2], third, sizeof third);
    std::uint32_t first[3];
    std::memcpy(first, m.polygon(0), sizeof first);
    std::swap(first[1], first[2]); // the first facet's corners as read, too
    std::memcpy(m.poly_points.data(), first, sizeof first);
    m.points[0].x = -0.0; // but a corner of it changed sign: not the bits read
    const std::string out = written(s, MeshFormat::Stl);
    auto normal_of = [&](std::size_t f) { return out.substr(84 + 50 * f, 12); };
    EXPECT_EQ(normal_of(2), le32(0x40000000u) + le32(0) + le32(0)); // untouched: kept
    // The moved one, turned: by its new corners and winding.
    EXPECT_EQ(normal_of(1), normal_bytes({0, 0, 1}, {0, 1, 0.1f}, {1, 1, 0}));
    EXPECT_EQ(normal_of(0), f32(0) + f32(0) + f32(1));
}

TEST(Stl, RoundTripsThroughTheOtherFormats)
{
    const std::string bytes = binary_stl("h", two_facets);
    Scene s = read_bytes(bytes);
    // Binary PLY carries the normals and attribute words as face values: back
    // to STL, the facets are the same bytes.
    Scene ply;
    std::string error;
    ASSERT_TRUE(read_ply(written(s, MeshFormat::PlyBinaryLittle), "t.ply", &ply, &error)) << error;
    EXPECT_EQ(written(ply, MeshFormat::Stl).substr(80), bytes.substr(80));
    // OBJ holds neither: the normals come back computed, the corners the same.
    std::vector<std::string> notes;
    Scene obj;
    ASSERT_TRUE(read_obj(written(s, MeshFormat::Obj, &notes), "t.obj", &obj, &error)) << error;
    for (const std::string& n : notes)
        EXPECT_EQ(n.find("stl:corners"), std::string::npos) << n;
    EXPECT_EQ(notes.size(), 4u); // nx, ny, nz, attribute
    const std::string again = written(obj, MeshFormat::Stl);
    for (std::size_t f = 0; f < 2; ++f) {
        EXPECT_EQ(again.substr(84 + 50 * f + 12, 36), bytes.substr(84 + 50 * f + 12, 36));
        EXPECT_EQ(again.substr(84 + 50 * f + 48, 2), std::string(2, '\0'));
    }
    EXPECT_EQ(again.substr(84, 12), f32(0) + f32(0) + f32(1));
    // The float32 corner 0.1f goes to OBJ as "0.1", its own shortest text,
    // which reads back as the double 0.1: the normal is computed from that.
    EXPECT_EQ(again.substr(84 + 50, 12), normal_bytes({0, 0, 0}, {1, 1, 0}, {0, 1, 0.1}));
}

TEST(Stl, TheFacetFingerprintsAreNoOtherWritersToName)
{
    Scene s = read_bytes(binary_stl("h", two_facets));
    // Beside them, values that cannot cross: a corner map OBJ and OFF have no
    // place for and a per-polygon pair PLY has no property for.
    Mesh& m = s.layers[0];
    CornerMap weight;
    weight.values.name = "weight";
    weight.values.type = ValueType::Float32;
    weight.values.resize(1);
    weight.corner.assign(m.poly_points.size(), 0);
    m.attrs.corner.push_back(weight);
    ValueMap pair;
    pair.name = "pair";
    pair.type = ValueType::UInt8;
    pair.components = 2;
    pair.resize(m.polygon_count());
    m.attrs.polygon.push_back(pair);
    const struct {
        MeshFormat format;
        std::vector<std::string> named;
    } cases[] = {
        {MeshFormat::Obj, {"'weight'", "'pair'"}},
        {MeshFormat::Off, {"'weight'", "'pair'"}},
        {MeshFormat::PlyBinaryLittle, {"'pair'"}},
        {MeshFormat::PlyAscii, {"'pair'"}},
        {MeshFormat::Glb, {"'pair'"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes;
        const std::string out = written(s, c.format, &notes);
        std::string all;
        for (const std::string& n : notes)
            all += n + "\n";
        EXPECT_EQ(all.find("stl:"), std::string::npos) << all;
        EXPECT_EQ(out.find("stl:"), std::string::npos);
        for (const std::string& name : c.named)
            EXPECT_NE(all.find(name + " not carried"), std::string::npos) << name << "\n" << all;
    }
    // The STL writer alone still reads them: an untouched facet keeps its
    // stored normal, NaN payload and all.
    EXPECT_EQ(written(s, MeshFormat::Stl).substr(84, 12),
              le32(0x7fc12345u) + le32(0x80000000u) + le32(0x3f800000u));
}

} // namespace
} // namespace modhost::test
