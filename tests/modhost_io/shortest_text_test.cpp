// A value with no text form of its own is written in the shortest text of
// the type it is stored in: float32 values as float32, doubles as doubles.
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "io/mesh_io.h"
#include "io/number_form.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

// Random values of every kind that matters, seeded: any bits, subnormals,
// the largest finite, values around powers of ten, and both zeros.
template <class T, class Bits> std::vector<T> sample_values()
{
    std::mt19937_64 random(28);
    std::vector<T> v = {T(0),
                        -T(0),
                        std::numeric_limits<T>::max(),
                        -std::numeric_limits<T>::max(),
                        std::numeric_limits<T>::denorm_min(),
                        std::numeric_limits<T>::min(),
                        T(0.1),
                        T(0.509)};
    for (int i = 0; i < 2000; ++i) {
        T x = std::bit_cast<T>(static_cast<Bits>(random()));
        if (std::isfinite(x))
            v.push_back(x);
        v.push_back(std::bit_cast<T>(
            static_cast<Bits>(random() & ((Bits(1) << (std::numeric_limits<T>::digits - 1)) - 1))));
        const T ten = std::pow(T(10), static_cast<T>(static_cast<int>(random() % 60) - 30));
        v.push_back(std::nextafter(ten, T(0)));
        v.push_back(std::nextafter(ten, T(1e30)));
    }
    return v;
}

template <class T> std::size_t shortest_length(T v)
{
    char text[64];
    return static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
}

TEST(ShortestText, EveryValueReadsBackInItsTypeAndIsNoLongerThanItsTypesShortest)
{
    char out[io_detail::number_text_capacity];
    for (float f : sample_values<float, std::uint32_t>()) {
        const std::size_t n = io_detail::write_shortest(out, ValueType::Float32, f);
        const float back = static_cast<float>(std::strtod(std::string(out, n).c_str(), nullptr));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f))
            << std::string(out, n);
        // Two floats only (their digits would narrow to a neighbour through
        // a double) take their double's digits.
        if (std::bit_cast<std::uint32_t>(std::fabs(f)) != 0x15ae43fdu) {
            EXPECT_LE(n, shortest_length(f)) << std::string(out, n);
        }
    }
    for (double d : sample_values<double, std::uint64_t>()) {
        const std::size_t n = io_detail::write_shortest(out, ValueType::Float64, d);
        const double back = std::strtod(std::string(out, n).c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d))
            << std::string(out, n);
        EXPECT_LE(n, shortest_length(d)) << std::string(out, n);
    }
    // Integers as integers, and a "float32" that is no float32 keeps its bits.
    EXPECT_EQ(std::string(out, io_detail::write_shortest(out, ValueType::Int32, 1e6)), "1000000");
    EXPECT_EQ(std::string(out, io_detail::write_shortest(out, ValueType::Float32, 0.1)), "0.1");
    EXPECT_EQ(io_detail::write_shortest(out, ValueType::Float32, 0.3 + 1e-12),
              shortest_length(0.3 + 1e-12));
}

// A PLY of float32 positions, texture coordinates, normals and colours.
// With `texcoord`, the face's corners carry the texture coordinates too.
std::string float_ply(const std::vector<std::vector<float>>& rows, bool texcoord)
{
    std::string t = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(rows.size()) +
                    "\nproperty float x\nproperty float y\nproperty float z\n"
                    "property float nx\nproperty float ny\nproperty float nz\n"
                    "property float u\nproperty float v\n"
                    "element face 1\nproperty list uchar uint vertex_indices\n" +
                    (texcoord ? "property list uchar float texcoord\n" : "") + "end_header\n";
    char text[32];
    for (const auto& r : rows) {
        for (float x : r) {
            // Printed as a double, as a tool widening its floats would: the
            // file's own form is then of no use to a writer without a type.
            t.append(text, std::to_chars(text, text + sizeof text, double{x}).ptr);
            t += ' ';
        }
        t += '\n';
    }
    return t + (texcoord ? "3 0 1 2 6 0.509 0.7 0.25 0.5 1e-40 -0\n" : "3 0 1 2\n");
}

TEST(ShortestText, FloatValuesGoToEveryTextFormatInTheirOwnDigitsAndComeBackAsTheSameFloats)
{
    std::mt19937 random(28);
    std::uniform_real_distribution<float> any(-2, 2);
    std::vector<std::vector<float>> rows = {
        {0.509f, 1e-40f, -0.0f, 0.1f, 0.2f, 0.3f, 0.509f, 0.7f}};
    for (int i = 0; i < 2; ++i) {
        rows.emplace_back();
        for (int k = 0; k < 8; ++k)
            rows.back().push_back(any(random));
    }
    for (bool texcoord : {false, true}) {
        Scene s;
        std::string error;
        ASSERT_TRUE(read_ply(float_ply(rows, texcoord), "t.ply", &s, &error)) << error;
        std::string obj;
        ASSERT_TRUE(write_mesh_to_string(s, MeshFormat::Obj, &obj, &error, {})) << error;
        EXPECT_NE(obj.find("\nv 0.509 1e-40 -0\n"), std::string::npos) << obj;
        EXPECT_NE(obj.find("\nvt 0.509 0.7\n"), std::string::npos) << obj;
        if (texcoord) {
            EXPECT_NE(obj.find("\nvt 1e-40 -0\n"), std::string::npos) << obj;
        }
        EXPECT_NE(obj.find("\nvn 0.1 0.2 0.3\n"), std::string::npos) << obj;
        for (MeshFormat f : {MeshFormat::Obj, MeshFormat::Off, MeshFormat::StlAscii}) {
            std::string text;
            ASSERT_TRUE(write_mesh_to_string(s, f, &text, &error, {})) << error;
            EXPECT_EQ(text.find("0.50900000"), std::string::npos) << text;
            Scene back;
            ASSERT_TRUE(f == MeshFormat::Obj   ? read_obj(text, "t.obj", &back, &error)
                        : f == MeshFormat::Off ? read_off(text, "t.off", &back, &error)
                                               : read_stl(text, "t.stl", &back, &error))
                << error;
            const Mesh& m = back.layers.at(0);
            ASSERT_GE(m.points.size(), rows.size());
            for (std::size_t p = 0; p < rows.size(); ++p)
                for (int c = 0; c < 3; ++c) {
                    const double x = c == 0   ? m.points[p].x
                                     : c == 1 ? m.points[p].y
                                              : m.points[p].z;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(x)),
                              std::bit_cast<std::uint32_t>(rows[p][c]));
                }
        }
    }
}

// A binary PLY of one value type (`float` or `double`): points whose x, y, z
// and normals nx, ny, nz are the values in turn, three to a triangle.
template <class T> std::string binary_ply(const std::vector<T>& values, std::size_t points)
{
    const char* type = sizeof(T) == 4 ? "float" : "double";
    Bytes ply(false);
    ply.text("ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(points) +
             "\n");
    for (const char* name : {"x", "y", "z", "nx", "ny", "nz"})
        ply.text(std::string("property ") + type + " " + name + "\n");
    ply.text("element face " + std::to_string(points / 3) +
             "\nproperty list uchar uint vertex_indices\nend_header\n");
    for (std::size_t i = 0; i < points * 6; ++i)
        ply.put(values[i % values.size()]);
    for (std::uint32_t f = 0; f < points / 3; ++f)
        ply.put(std::uint8_t{3}).put(3 * f).put(3 * f + 1).put(3 * f + 2);
    return ply.str();
}

// The numbers of a written file's points and normals, in the order of the
// points: each writer's own lines for them.
struct WrittenNumbers {
    std::vector<std::string> points, normals;
};
WrittenNumbers numbers_of(MeshFormat format, const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back();
        for (std::string word; words >> word;)
            lines.back().push_back(word);
        if (lines.back().empty() || lines.back()[0].starts_with('#'))
            lines.pop_back();
    }
    WrittenNumbers w;
    auto take = [&w](const std::vector<std::string>& words, std::size_t from) {
        w.points.insert(w.points.end(), words.begin() + from, words.begin() + from + 3);
        if (words.size() >= from + 6)
            w.normals.insert(w.normals.end(), words.begin() + from + 3, words.begin() + from + 6);
    };
    if (format == MeshFormat::PlyAscii || format == MeshFormat::Off) {
        // PLY: the vertex rows after the header; OFF: after the keyword and counts.
        std::size_t first = 2, count = 0;
        if (format == MeshFormat::Off) {
            count = std::stoul(lines.at(1).at(0));
        } else {
            for (first = 0; lines.at(first)[0] != "end_header"; ++first)
                if (lines[first][0] == "element" && lines[first][1] == "vertex")
                    count = std::stoul(lines[first][2]);
            ++first;
        }
        for (std::size_t i = first; i < first + count; ++i)
            take(lines.at(i), 0);
        return w;
    }
    for (const auto& words : lines)
        if (words[0] == (format == MeshFormat::Obj ? "v" : "vertex"))
            take(words, 1);
        else if (words[0] == "vn")
            w.normals.insert(w.normals.end(), words.begin() + 1, words.end());
    return w;
}

// A value written as `text` and read back as `back`: the same value of its
// type, in no more characters than the type's shortest text (but for the two
// floats of the first test).
template <class T> void expect_same_and_short(const std::string& text, T value, double back)
{
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    EXPECT_EQ(std::bit_cast<Bits>(static_cast<T>(back)), std::bit_cast<Bits>(value)) << text;
    if (sizeof(T) == 8 ||
        std::bit_cast<std::uint32_t>(std::fabs(static_cast<float>(value))) != 0x15ae43fdu) {
        EXPECT_LE(text.size(), shortest_length(value)) << text;
    }
}

// Random values of each type through every text writer: read back, each is
// the same value of its type, and its text is no longer than the type's
// shortest (the two floats of the first test aside).
TEST(ShortestText, RandomValuesGoThroughEveryTextWriterInTheirTypesShortestDigits)
{
    auto check = [](auto sample) {
        using T = decltype(sample);
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        const std::vector<T> values = sample_values<T, Bits>();
        const std::size_t points = (values.size() / 3 + 2) / 3 * 3;
        Scene scene;
        std::string error;
        ASSERT_TRUE(read_ply(binary_ply(values, points), "r.ply", &scene, &error)) << error;
        for (MeshFormat format :
             {MeshFormat::Obj, MeshFormat::PlyAscii, MeshFormat::Off, MeshFormat::StlAscii}) {
            SCOPED_TRACE(static_cast<int>(format));
            std::string text;
            std::vector<std::string> notes;
            WriteOptions options;
            options.notes = &notes;
            ASSERT_TRUE(write_mesh_to_string(scene, format, &text, &error, options)) << error;
            Scene back;
            std::vector<std::string> warnings;
            ReadOptions read;
            read.warnings = &warnings;
            ASSERT_TRUE(format == MeshFormat::Obj ? read_obj(text, "r.obj", &back, &error, read)
                        : format == MeshFormat::PlyAscii
                            ? read_ply(text, "r.ply", &back, &error, read)
                        : format == MeshFormat::Off ? read_off(text, "r.off", &back, &error, read)
                                                    : read_stl(text, "r.stl", &back, &error, read))
                << error;
            const Mesh& m = back.current();
            ASSERT_EQ(m.points.size(), points);
            // The normals come back per point (PLY, OFF) or as OBJ's vn rows.
            const ValueMap* normals[3] = {m.attrs.find_point("nx"), m.attrs.find_point("ny"),
                                          m.attrs.find_point("nz")};
            const CornerMap* vn = m.attrs.find_corner("vn");
            const bool has_normals = format != MeshFormat::StlAscii;
            ASSERT_EQ(has_normals, (vn && vn->values.rows() == points) || normals[2]);
            const WrittenNumbers written = numbers_of(format, text);
            ASSERT_EQ(written.points.size(), 3 * points);
            ASSERT_EQ(written.normals.size(), has_normals ? 3 * points : 0);
            for (std::size_t i = 0; i < 3 * points; ++i) {
                const std::size_t p = i / 3;
                const int c = static_cast<int>(i % 3);
                const T want = values[(6 * p + static_cast<std::size_t>(c)) % values.size()];
                const double got = c == 0 ? m.points[p].x : c == 1 ? m.points[p].y : m.points[p].z;
                expect_same_and_short(written.points[i], want, got);
                if (!has_normals)
                    continue;
                const T normal = values[(6 * p + 3 + static_cast<std::size_t>(c)) % values.size()];
                const double read_normal =
                    vn ? vn->values.get(p, static_cast<std::uint32_t>(c)) : normals[c]->get(p, 0);
                expect_same_and_short(written.normals[i], normal, read_normal);
            }
        }
    };
    check(float{});
    check(double{});
}

} // namespace
} // namespace modhost::test
