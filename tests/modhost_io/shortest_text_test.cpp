// A value with no text form of its own is written in the shortest text of
// the type it is stored in: float32 values as float32, doubles as doubles.
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/mesh_io.h"
#include "io/number_form.h"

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

} // namespace
} // namespace modhost::test
