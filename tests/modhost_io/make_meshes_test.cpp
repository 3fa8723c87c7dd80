// scripts/make_meshes.py: exact polygon counts, the same file for the same
// seed, the same mesh in every format, and every defect it promises.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <generator_styles.h>

#include "io_test_util.h"

namespace modhost::test {
namespace {

// Runs the generator script as a child process and judges it by its exit status and the files it
// leaves. make() writes a mesh into the test's TempDir and its path goes to read(), which loads it
// with read_mesh, so these tests lean on the reader as well. Runs that must be refused build their
// own command, because make() expects success.
std::string make(const TempDir& dir, const std::string& name, const std::string& options)
{
    std::string path = dir.file(name);
    // Nothing is quoted: the shell splits options into separate arguments, so the path must hold
    // no spaces.
    std::string command =
        std::string(PYTHON3) + " " + MAKE_MESHES + " --quiet -o " + path + " " + options;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

Scene read(const std::string& path)
{
    Scene scene;
    std::string error;
    EXPECT_TRUE(read_mesh(path, &scene, &error)) << error;
    return scene;
}

// A polygon's points from its smallest index on, the smaller of both directions.
std::vector<std::uint32_t> canonical(const std::uint32_t* p, std::size_t n)
{
    std::vector<std::uint32_t> fwd(p, p + n), rev(fwd.rbegin(), fwd.rend());
    // {2, 0, 1} becomes {0, 1, 2} forwards and {0, 2, 1} backwards; {0, 2, 1} gives the same pair,
    // so both get the key {0, 1, 2}.
    for (auto* v : {&fwd, &rev})
        std::rotate(v->begin(), std::min_element(v->begin(), v->end()), v->end());
    return std::min(fwd, rev);
}

TEST(MakeMeshes, SameSeedSameBytesAndEveryFormatTheSameMesh)
{
    TempDir dir;
    std::string a = make(dir, "a.obj", "--polygons 700 --seed 5");
    std::string b = make(dir, "b.obj", "--polygons 700 --seed 5");
    EXPECT_EQ(slurp(a), slurp(b));
    std::string c = make(dir, "c.obj", "--polygons 700 --seed 6");
    // Without this a script that ignored its seed would pass.
    EXPECT_NE(slurp(a), slurp(c));

    Scene obj = read(a);
    Scene ply = read(make(dir, "a.ply", "--polygons 700 --seed 5"));
    Scene bin = read(make(dir, "a.bin.ply", "--polygons 700 --seed 5 --format ply-binary"));
    EXPECT_EQ(obj.current().polygon_count(), 700u);
    for (const Scene* s : {&ply, &bin}) {
        EXPECT_EQ(point_bits(s->current()), point_bits(obj.current()));
        EXPECT_EQ(s->current().poly_points, obj.current().poly_points);
        EXPECT_EQ(s->current().poly_start, obj.current().poly_start);
    }
    EXPECT_EQ(obj.current().surfaces, (std::vector<std::string>{"Default", "Body", "Trim"}));
}

TEST(MakeMeshes, HoldsEveryDefect)
{
    TempDir dir;
    // A copy, as the Scene from read() is gone after this statement.
    const Mesh mesh = read(make(dir, "d.obj", "--polygons 3000 --seed 2")).current();
    ASSERT_EQ(mesh.polygon_count(), 3000u);

    std::map<std::uint32_t, std::size_t> sizes;
    std::set<std::vector<std::uint32_t>> seen;
    std::size_t duplicates = 0, non_planar = 0;
    for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
        std::uint32_t n = mesh.polygon_size(p);
        ++sizes[n];
        // Three copies of one polygon count as two duplicates.
        if (!seen.insert(canonical(mesh.polygon(p), n)).second)
            ++duplicates;
        if (n == 4) {
            // Distance of the fourth point from the plane of the first three.
            const Vec3 &a = mesh.points[mesh.polygon(p)[0]], &b = mesh.points[mesh.polygon(p)[1]],
                       &c = mesh.points[mesh.polygon(p)[2]], &d = mesh.points[mesh.polygon(p)[3]];
            double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // For (0,0,0), (1,0,0), (1,1,0), (0,1,0.5) the normal is (0,0,1) and the distance 0.5.
            // Three first points on one line give 0/0, a NaN, which fails the comparison below, so
            // the polygon is not counted.
            double dist = std::abs(nx * (d.x - a.x) + ny * (d.y - a.y) + nz * (d.z - a.z)) / len;
            if (dist > 1e-6)
                ++non_planar;
        }
    }
    // operator[] yields 0 for a size that never came up, so a missing size fails its check here.
    EXPECT_GT(sizes[1], 0u);
    EXPECT_GT(sizes[2], 0u);
    EXPECT_GT(sizes[3], 0u);
    EXPECT_GT(sizes[8], 0u); // the concave L-shapes
    EXPECT_GT(sizes[4], sizes[3]);
    EXPECT_GT(duplicates, 0u);
    EXPECT_GT(non_planar, 0u);
    // A few per cent of two-point polygons, not most of them.
    EXPECT_GT(sizes[2] * 100, 3000u);
    // With 3000 polygons the two bounds admit 31 to 149 of them.
    EXPECT_LT(sizes[2] * 100, 3000u * 5);

    std::set<std::tuple<double, double, double>> positions;
    std::size_t coincident = 0;
    bool origin = false;
    for (const Vec3& v : mesh.points) {
        EXPECT_LE(std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}), 1000.0);
        origin = origin || (v.x == 0 && v.y == 0 && v.z == 0);
        // The comparison is exact: points merely close together do not count.
        if (!positions.insert({v.x, v.y, v.z}).second)
            ++coincident;
    }
    EXPECT_TRUE(origin);
    EXPECT_GT(coincident, 0u);
}

// The names of the OBJ styles of scripts/obj_styles.py, from the script itself.
std::vector<std::string> obj_styles() { return generator::obj_styles(MAKE_MESHES, PYTHON3); }

// Every OBJ style an exporter writes comes back byte for byte: read from its
// file and written to another, as `modhost convert` does, and read in pieces.
TEST(MakeMeshes, EveryObjStyleComesBackByteForByte)
{
    TempDir dir;
    const std::vector<std::string> styles = obj_styles();
    ASSERT_GE(styles.size(), 10u);
    for (const std::string& style : styles)
        for (const char* objects : {"1", "3"}) {
            SCOPED_TRACE(style + ", " + objects + " objects");
            const std::string path =
                make(dir, style + ".obj", "--obj-style " + style + " --objects " + objects);
            const std::string bytes = slurp(path);
            ASSERT_FALSE(bytes.empty());
            Scene scene;
            std::string error;
            ReadOptions options;
            std::vector<std::string> warnings;
            options.warnings = &warnings;
            ASSERT_TRUE(read_mesh(path, &scene, &error, options)) << error;
            const std::string out = dir.file("out.obj");
            ASSERT_TRUE(write_mesh(out, scene, MeshFormat::Obj, &error)) << error;
            EXPECT_EQ(slurp(out), bytes);
            for (std::size_t piece : {1, 7, 64}) {
                options.piece_size = piece;
                Scene pieces;
                ASSERT_TRUE(read_obj(bytes, "p.obj", &pieces, &error, options)) << error;
                std::string text;
                ASSERT_TRUE(write_mesh_to_string(pieces, MeshFormat::Obj, &text, &error)) << error;
                EXPECT_EQ(text, bytes) << piece;
            }
        }
}

// Read from its file and written to another, as `modhost convert` does.
std::string converted(const TempDir& dir, const std::string& path)
{
    Scene scene = read(path);
    std::string error;
    const std::string out = dir.file("converted.obj");
    EXPECT_TRUE(write_mesh(out, scene, MeshFormat::Obj, &error)) << error;
    return slurp(out);
}

// The grid and the shapes come back byte for byte in every number form the
// generator writes: Python's shortest text and %.Nf, with and without
// texture coordinates and normals.
TEST(MakeMeshes, EveryGridAndShapeObjComesBackByteForByte)
{
    TempDir dir;
    for (const char* options :
         {"--polygons 3000 --seed 2", "--polygons 3000 --seed 2 --attributes",
          "--polygons 3000 --seed 2 --decimals 6",
          "--polygons 3000 --seed 2 --decimals 6 --attributes", "--polygons 800 --decimals 0",
          "--polygons 800 --decimals 17 --attributes", "--polygons 800 --slivers 0.5"}) {
        SCOPED_TRACE(options);
        const std::string path =
            make(dir, "grid.obj", std::string(options) + " --short-polygons no");
        EXPECT_EQ(converted(dir, path), slurp(path));
    }
    for (const char* shape : {"cube", "sphere", "torus", "cylinder", "grid", "folded", "lifted"})
        for (const char* options :
             {"", " --decimals 6", " --decimals 3 --scale 0.01 --offset 1000"}) {
            SCOPED_TRACE(std::string(shape) + options);
            const std::string path =
                make(dir, "shape.obj", std::string("--shape ") + shape + options);
            EXPECT_EQ(converted(dir, path), slurp(path));
        }
}

// With its one- and two-point polygons, the grid differs only in their
// lines: OBJ writes them as `p` and `l`, for there is no face of fewer than
// three corners. Without them it is the same grid otherwise.
TEST(MakeMeshes, AGridWithShortPolygonsDiffersOnlyInTheirLines)
{
    TempDir dir;
    for (const char* options : {"", " --attributes", " --decimals 6"}) {
        SCOPED_TRACE(options);
        const std::string path =
            make(dir, "short.obj", std::string("--polygons 3000 --seed 2") + options);
        std::istringstream in(slurp(path)), out(converted(dir, path));
        std::string a, b;
        std::size_t changed = 0;
        while (std::getline(in, a)) {
            ASSERT_TRUE(std::getline(out, b));
            if (a == b)
                continue;
            const auto corners = std::count(a.begin(), a.end(), ' ');
            ASSERT_TRUE(a.starts_with("f ") && corners <= 2) << a;
            EXPECT_EQ(b, (corners == 2 ? "l" : "p") + a.substr(1));
            ++changed;
        }
        EXPECT_FALSE(std::getline(out, b));
        EXPECT_GT(changed, 30u);
    }
    // Left out, only they are missing: the polygons and statements of the
    // grid with them, the short ones aside, start the grid without them (which
    // goes on to make up their count, and so has a few more rows of points).
    auto elements = [](const std::string& text, bool short_ones) {
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("v ") && (short_ones || !line.starts_with("f ") ||
                                            std::count(line.begin(), line.end(), ' ') > 2))
                lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> with =
        elements(slurp(make(dir, "with.obj", "--polygons 3000 --seed 2")), false);
    const std::vector<std::string> without = elements(
        slurp(make(dir, "without.obj", "--polygons 3000 --seed 2 --short-polygons no")), true);
    ASSERT_GT(without.size(), with.size());
    for (std::size_t i = 1; i < with.size(); ++i) // the first line names the arguments
        EXPECT_EQ(with[i], without[i]) << i;
}

TEST(MakeMeshes, BadArgumentsChangeNothing)
{
    TempDir dir;
    std::string path = dir.write("keep.obj", "v 1 2 3\n");
    for (const char* options :
         {"--polygons 0", "--polygons -5", "--defects 99", "--format xyz",
          "--shape cube --short-polygons no", "--short-polygons maybe",
          "--format off --short-polygons no", "--obj-style objects --format ply",
          "--obj-style nonesuch", "--obj-style objects --objects 0", "--off-inline",
          "--format coff --shape cube"}) {
        std::string command = std::string(PYTHON3) + " " + MAKE_MESHES + " -o " + path + " " +
                              options + " 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0) << options;
        EXPECT_EQ(slurp(path), "v 1 2 3\n");
    }
    std::string unknown =
        std::string(PYTHON3) + " " + MAKE_MESHES + " -o " + dir.file("x.xyz") + " 2>/dev/null";
    EXPECT_NE(std::system(unknown.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.xyz")));
}

} // namespace
} // namespace modhost::test
