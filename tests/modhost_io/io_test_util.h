// Helpers for the mesh file tests: a temporary directory, fixture files and a
// mesh comparison that looks at every bit of every coordinate.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "io/mesh_io.h"

namespace modhost::test {

class TempDir {
  public:
    TempDir()
    {
        auto base = std::filesystem::temp_directory_path();
        for (int i = 0;; ++i) {
            path_ =
                base / ("modhost_io_test_" + std::to_string(::getpid()) + "_" + std::to_string(i));
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes `bytes` to a file in the directory; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string p = file(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

  private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A polygon in a fixture: its point indices, kind, surface and part names.
struct Poly {
    std::vector<std::uint32_t> points;
    PolyKind kind = PolyKind::Face;
    std::string surface = "Default";
    std::string part = "";
};

inline Mesh make_mesh(const std::vector<Vec3>& points, const std::vector<Poly>& polys)
{
    Mesh mesh;
    auto index_of = [](std::vector<std::string>& names, const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return static_cast<std::uint32_t>(i);
        names.push_back(name);
        return static_cast<std::uint32_t>(names.size() - 1);
    };
    for (const Vec3& v : points)
        mesh.add_point(v);
    for (const Poly& p : polys)
        mesh.add_polygon(p.points.data(), p.points.size(), p.kind,
                         index_of(mesh.surfaces, p.surface), index_of(mesh.parts, p.part));
    return mesh;
}

inline std::vector<Poly> polygons_of(const Mesh& mesh)
{
    std::vector<Poly> out;
    for (std::size_t p = 0; p < mesh.polygon_count(); ++p) {
        Poly poly;
        poly.points.assign(mesh.polygon(p), mesh.polygon(p) + mesh.polygon_size(p));
        poly.kind = mesh.poly_kind[p];
        poly.surface = mesh.surfaces.at(mesh.poly_surface[p]);
        poly.part = mesh.parts.at(mesh.poly_part[p]);
        out.push_back(poly);
    }
    return out;
}

// The polygons as an OBJ file gives them back: OBJ has no face of fewer than
// three corners, so a one-point face is written `p` and a two-point one `l`.
inline std::vector<Poly> as_obj_reads_them(std::vector<Poly> polys)
{
    for (Poly& p : polys)
        if (p.kind == PolyKind::Face && p.points.size() < 3)
            p.kind = p.points.size() == 2 ? PolyKind::Line : PolyKind::Points;
    return polys;
}

inline bool operator==(const Poly& a, const Poly& b)
{
    return a.points == b.points && a.kind == b.kind && a.surface == b.surface && a.part == b.part;
}

inline void PrintTo(const Poly& p, std::ostream* os)
{
    *os << "{";
    for (auto i : p.points)
        *os << " " << i;
    *os << " kind " << static_cast<int>(p.kind) << " '" << p.surface << "' '" << p.part << "'}";
}

// Coordinates compared as bit patterns: -0.0 differs from 0.0, and nothing is rounded.
inline std::vector<std::uint64_t> point_bits(const Mesh& mesh)
{
    std::vector<std::uint64_t> bits;
    for (const Vec3& v : mesh.points) {
        bits.push_back(std::bit_cast<std::uint64_t>(v.x));
        bits.push_back(std::bit_cast<std::uint64_t>(v.y));
        bits.push_back(std::bit_cast<std::uint64_t>(v.z));
    }
    return bits;
}

// The layout without what says how an ASCII file wrote its numbers and rows:
// a file read from another encoding has its own.
inline PlyLayout without_text(PlyLayout layout)
{
    auto clear = [](std::vector<PlyProperty>& properties) {
        for (PlyProperty& p : properties)
            p.text = {};
    };
    clear(layout.vertex);
    clear(layout.face);
    for (PlyElement& e : layout.elements)
        clear(e.properties);
    layout.row_end = "\n";
    return layout;
}

// Every array a reader fills has the length the mesh's counts say.
inline void expect_consistent(const Mesh& mesh)
{
    EXPECT_EQ(mesh.point_flags.size(), mesh.points.size());
    ASSERT_FALSE(mesh.poly_start.empty());
    EXPECT_EQ(mesh.poly_start.back(), mesh.poly_points.size());
    EXPECT_EQ(mesh.poly_flags.size(), mesh.polygon_count());
    EXPECT_EQ(mesh.poly_kind.size(), mesh.polygon_count());
    EXPECT_EQ(mesh.poly_surface.size(), mesh.polygon_count());
    EXPECT_EQ(mesh.poly_part.size(), mesh.polygon_count());
    for (std::uint32_t i : mesh.poly_points)
        EXPECT_LT(i, mesh.points.size());
}

// PLY binary bytes in either order, for hand-made fixtures.
class Bytes {
  public:
    explicit Bytes(bool big_endian) : big_(big_endian) {}
    template <class T> Bytes& put(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (big_ != (std::endian::native == std::endian::big))
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        text_.append(reinterpret_cast<const char*>(b), sizeof(T));
        return *this;
    }
    Bytes& text(const std::string& s)
    {
        text_ += s;
        return *this;
    }
    const std::string& str() const { return text_; }

  private:
    bool big_;
    std::string text_;
};

// A hand-written ASCII PLY fixture in another encoding ("ascii",
// "binary_little_endian" or "binary_big_endian"): the same header with that
// format line, and every number of the body in its property's type, read
// here from the header rather than by the reader under test.
inline std::string ply_in(const std::string& ascii, const std::string& encoding)
{
    const std::size_t body = ascii.find("end_header\n") + 11;
    std::string header = ascii.substr(0, body);
    const std::size_t format = header.find("format ascii");
    header.replace(format, 12, "format " + encoding);
    if (encoding == "ascii")
        return header + ascii.substr(body);
    struct Prop {
        std::string type, count_type;
    };
    std::vector<std::pair<long, std::vector<Prop>>> elements;
    std::istringstream lines(ascii.substr(0, body));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        std::string word, a, b, c;
        w >> word;
        if (word == "element") {
            long n = 0;
            w >> a >> n;
            elements.push_back({n, {}});
        } else if (word == "property") {
            w >> a >> b >> c;
            elements.back().second.push_back(a == "list" ? Prop{c, b} : Prop{a, ""});
        }
    }
    Bytes out(encoding == "binary_big_endian");
    out.text(header);
    std::istringstream values(ascii.substr(body));
    auto put = [&](const std::string& t) {
        // strtod, for the spellings a stream does not read (nan, inf, ".5").
        std::string word;
        values >> word;
        const double v = std::strtod(word.c_str(), nullptr);
        if (t == "char" || t == "int8")
            out.put(static_cast<std::int8_t>(v));
        else if (t == "uchar" || t == "uint8")
            out.put(static_cast<std::uint8_t>(v));
        else if (t == "short" || t == "int16")
            out.put(static_cast<std::int16_t>(v));
        else if (t == "ushort" || t == "uint16")
            out.put(static_cast<std::uint16_t>(v));
        else if (t == "int" || t == "int32")
            out.put(static_cast<std::int32_t>(v));
        else if (t == "uint" || t == "uint32")
            out.put(static_cast<std::uint32_t>(v));
        else if (t == "float" || t == "float32")
            out.put(static_cast<float>(v));
        else
            out.put(v);
        return v;
    };
    for (const auto& [count, props] : elements)
        for (long r = 0; r < count; ++r)
            for (const Prop& p : props) {
                const double n = p.count_type.empty() ? 1 : put(p.count_type);
                for (double k = 0; k < n; ++k)
                    put(p.type);
            }
    return out.str();
}

// The scene written in format f; the writer's notes go to `notes`, or are
// kept off standard error when it is null.
inline std::string written(const Scene& s, MeshFormat f, std::vector<std::string>* notes = nullptr)
{
    std::string out, error;
    WriteOptions options;
    std::vector<std::string> own;
    options.notes = notes ? notes : &own;
    EXPECT_TRUE(write_mesh_to_string(s, f, &out, &error, options)) << error;
    return out;
}

} // namespace modhost::test
