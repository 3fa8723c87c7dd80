// Reading PLY: ASCII and binary in both byte orders, every scalar type for
// coordinates and indices, and the elements and properties a mesh does not use.
#include <limits>

#include "io_test_util.h"

namespace modhost::test {
namespace {

// Unused properties stand before, between and after the coordinates, and the unused edge element
// stands between vertices and faces, so a value skipped wrongly shifts the ones after it and shows
// up in the points or polygons compared below.
TEST(PlyRead, AsciiWithExtraPropertiesAndElements)
{
    // The first vertex row splits as flag 1, x 0.5, a neighbours list of two (7 and 8), y -1.25, z
    // 1e3 and red 255. In the second row the list count is 0, so y follows it at once: flag 0, x
    // 1, no neighbours, y 2, z 3, red 0. The header mixes CRLF and LF line ends on purpose.
    const char* text = "ply\r\n"
                       "format ascii 1.0\r\n"
                       "comment made by hand\n"
                       "obj_info nothing\n"
                       "element vertex 4\n"
                       "property uchar flag\n"
                       "property float x\n"
                       "property list uchar int neighbours\n"
                       "property float y\n"
                       "property double z\n"
                       "property uchar red\n"
                       "element edge 1\n"
                       "property int vertex1\n"
                       "property int vertex2\n"
                       "element face 4\n"
                       "property uchar flags\n"
                       "property list int int vertex_index\n"
                       "property list uchar float texcoord\n"
                       "end_header\n"
                       "1 0.5 2 7 8 -1.25 1e3 255\n"
                       "0 1 0 2 3 0\n"
                       "0 +1 0 1 0 9\n"
                       "0 0 0 1 -0 0\n"
                       "0 1\n"
                       "0 3 0 1 2 0\n"
                       "0 1 3 2 0.5 0.5\n"
                       "7 2 1 2 0\n"
                       "0 4 3 2 1 0 0\n";
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply(text, "a.ply", &scene, &error)) << error;
    const Mesh& mesh = scene.current();
    expect_consistent(mesh);
    EXPECT_EQ(mesh.points,
              (std::vector<Vec3>{{0.5, -1.25, 1000}, {1, 2, 3}, {1, 1, 0}, {0, 1, -0.0}}));
    // Faces of one and two corners are kept as they are, in file order. The row "0 1 3 2 0.5 0.5"
    // gives the polygon {3}: flags 0, one index 3, then two texcoord values that must not be taken
    // for corners.
    EXPECT_EQ(polygons_of(mesh), (std::vector<Poly>{{{0, 1, 2}}, {{3}}, {{1, 2}}, {{3, 2, 1, 0}}}));
}

// The face row "2 1 0" is read before either vertex row, so its indices 1 and 0 name points whose
// coordinates have not been reached yet. The corner order must still come out as written.
TEST(PlyRead, FacesMayComeBeforeVertices)
{
    const char* text =
        "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar uint vertex_indices\n"
        "element vertex 2\nproperty double x\nproperty double y\nproperty double z\n"
        "end_header\n2 1 0\n0 0 0\n1 1 1\n";
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply(text, "b.ply", &scene, &error)) << error;
    EXPECT_EQ(polygons_of(scene.current()), (std::vector<Poly>{{{1, 0}}}));
    EXPECT_EQ(scene.current().points.size(), 2u);
}

// One binary layout: the types of the coordinates, the face list's count and
// its indices, in one byte order.
struct BinaryCase {
    // The three names go into the header as they stand and also choose the width put_as writes, so
    // each must be a name that put_as tests for, or "double" or "float64", which its last branch
    // serves.
    const char* coordinate_type;
    const char* count_type;
    const char* index_type;
    bool big_endian;
};

// Writes v in the width and kind the PLY type name calls for, so that the data matches the header
// built from the same name. A name that no branch matches is written as an eight-byte double. The
// value must fit the target type: converting a double such as 200 to int8 has no defined result.
template <class T> void put_as(Bytes& b, const char* type, T v)
{
    std::string t = type;
    if (t == "char" || t == "int8")
        b.put(static_cast<std::int8_t>(v));
    else if (t == "uchar" || t == "uint8")
        b.put(static_cast<std::uint8_t>(v));
    else if (t == "short" || t == "int16")
        b.put(static_cast<std::int16_t>(v));
    else if (t == "ushort" || t == "uint16")
        b.put(static_cast<std::uint16_t>(v));
    else if (t == "int" || t == "int32")
        b.put(static_cast<std::int32_t>(v));
    else if (t == "uint" || t == "uint32")
        b.put(static_cast<std::uint32_t>(v));
    else if (t == "float" || t == "float32")
        b.put(static_cast<float>(v));
    else
        b.put(static_cast<double>(v));
}

class PlyBinary : public testing::TestWithParam<BinaryCase> {};

TEST_P(PlyBinary, ReadsEveryTypeInEitherOrder)
{
    const BinaryCase& c = GetParam();
    // The byte order given here and the format word in the header both come from c.big_endian.
    // They have to agree, or the reader would take the bytes of each number in reverse.
    Bytes b(c.big_endian);
    std::string ct = c.coordinate_type;
    // Each vertex carries a short before the coordinates and a list of doubles after them. With
    // float coordinates a row is 2 + 12 + 1 + 16 = 31 bytes, with char ones 2 + 3 + 1 + 16 = 22.
    // Binary data has no line ends to recover at, so one byte miscounted spoils the rows that
    // follow.
    b.text("ply\nformat ")
        .text(c.big_endian ? "binary_big_endian" : "binary_little_endian")
        .text(" 1.0\nelement vertex 3\nproperty short tag\nproperty " + ct + " x\nproperty " + ct +
              " y\nproperty " + ct + " z\nproperty list uchar double extra\n")
        .text("element face 3\nproperty list " + std::string(c.count_type) + " " + c.index_type +
              " vertex_indices\nproperty int label\n")
        .text("element material 1\nproperty list ushort uchar name\nend_header\n");
    // Whole numbers from 1 to 100 are exact in all the coordinate types used, down to char with
    // its top of 127, so one expected result serves all layouts.
    const double coords[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 100}};
    for (const auto& v : coords) {
        // The template argument sets the width. A plain -7 is an int and would put four bytes
        // where the header promises a two-byte short.
        b.put<std::int16_t>(-7);
        for (double c3 : v)
            put_as(b, c.coordinate_type, c3);
        // The list count is one byte, then 1.5 and 2.5 go out as eight-byte doubles, as "list
        // uchar double" says.
        b.put<std::uint8_t>(2).put(1.5).put(2.5);
    }
    // One, two and three corners make the rows differ in length. With a uchar count and int
    // indices they take 9, 13 and 17 bytes, the label included, so the reader has to use each
    // row's own count to find the next row.
    const std::vector<std::vector<std::uint32_t>> faces = {{0}, {0, 2}, {2, 1, 0}};
    for (const auto& f : faces) {
        put_as(b, c.count_type, f.size());
        for (std::uint32_t i : f)
            put_as(b, c.index_type, i);
        b.put<std::int32_t>(42);
    }
    // The material row is a ushort count of 3 followed by its three uchar values, the letters
    // themselves. It comes after all that the mesh uses and still belongs to the well-formed file.
    b.put<std::uint16_t>(3).text("abc");

    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply(b.str(), "bin.ply", &scene, &error)) << error;
    const Mesh& mesh = scene.current();
    expect_consistent(mesh);
    EXPECT_EQ(mesh.points, (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 100}}));
    EXPECT_EQ(polygons_of(mesh), (std::vector<Poly>{{{0}}, {{0, 2}}, {{2, 1, 0}}}));
}

// The first two layouts run in both byte orders, and the other six in one order each. Those six
// bring in the names with a size, such as float64 and uint16, and signed types for the count.
INSTANTIATE_TEST_SUITE_P(
    Types, PlyBinary,
    testing::Values(
        BinaryCase{"float", "uchar", "int", false}, BinaryCase{"float", "uchar", "int", true},
        BinaryCase{"double", "ushort", "uint", false}, BinaryCase{"double", "ushort", "uint", true},
        BinaryCase{"float64", "uint", "ushort", true}, BinaryCase{"float32", "int", "uchar", false},
        BinaryCase{"char", "char", "short", true}, BinaryCase{"short", "uint8", "int32", false},
        BinaryCase{"int", "int16", "uint16", true}, BinaryCase{"uint", "uint32", "uint32", false}),
    [](const testing::TestParamInfo<BinaryCase>& info) {
        // Test names within a suite must be unique and made of letters, digits and underscores.
        // The first two cases differ in byte order alone, so they need the ending:
        // float_uchar_int_little and float_uchar_int_big.
        return std::string(info.param.coordinate_type) + "_" + info.param.count_type + "_" +
               info.param.index_type + (info.param.big_endian ? "_big" : "_little");
    });

TEST(PlyRead, DoublesKeepEveryBit)
{
    // These include a negative zero, the smallest subnormal and the largest finite double, values
    // that a detour through float or through rounded text would change.
    const double values[] = {0.1, -0.0, 1.0 / 3.0, 4.9e-324, 1.7976931348623157e308};
    Bytes b(true);
    b.text("ply\nformat binary_big_endian 1.0\nelement vertex 5\nproperty double x\n"
           "property double y\nproperty double z\nend_header\n");
    // The middle coordinate is negated, so each magnitude is read with both signs.
    for (double v : values)
        b.put(v).put(-v).put(v);
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply(b.str(), "d.ply", &scene, &error)) << error;
    ASSERT_EQ(scene.current().points.size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // The bits are compared because -0.0 == 0.0 holds for doubles, and a lost sign would pass
        // an ordinary comparison.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scene.current().points[i].x),
                  std::bit_cast<std::uint64_t>(values[i]));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scene.current().points[i].y),
                  std::bit_cast<std::uint64_t>(-values[i]));
    }
}

TEST(PlyRead, ForeignSurfaceNumbersWithoutNamesAreSkipped)
{
    // Another program's face "surface" property means nothing without our names.
    const char* text =
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
        "property int surface\nend_header\n0 0 0\n1 0 17\n";
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply(text, "f.ply", &scene, &error)) << error;
    EXPECT_EQ(polygons_of(scene.current()), (std::vector<Poly>{{{0}}}));
}

// The name "mesh.data" gives no hint of the format, so read_mesh has to find it from the content.
TEST(PlyRead, ReadMeshKnowsPlyByItsFirstLine)
{
    TempDir dir;
    std::string path =
        dir.write("mesh.data", "ply\nformat ascii 1.0\nelement vertex 1\n"
                               "property float x\nproperty float y\nproperty float z\n"
                               "end_header\n1 2 3\n");
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_mesh(path, &scene, &error)) << error;
    EXPECT_EQ(scene.current().points, (std::vector<Vec3>{{1, 2, 3}}));
}

TEST(PlyRead, BlanksAfterTheFirstWordAreFine)
{
    // As on every other header line; what follows in the file decides.
    for (const char* first : {"ply \n", "ply\t\n", "ply  \r\n"}) {
        SCOPED_TRACE(first);
        const std::string text = std::string(first) +
                                 "format ascii 1.0\nelement vertex 1\nproperty float x\n"
                                 "property float y\nproperty float z\nend_header\n1 2 3\n";
        Scene scene;
        std::string error;
        ASSERT_TRUE(read_ply(text, "f.ply", &scene, &error)) << error;
        EXPECT_EQ(scene.current().points, (std::vector<Vec3>{{1, 2, 3}}));
    }
}

// The table of value types against the language's own: each type's size and
// range, its two PLY names, and its glTF component type where glTF has one.
TEST(ValueTypes, TheTableAgreesWithTheTypesItNames)
{
    // The limits are held as doubles, which represent all 8-, 16- and 32-bit integers and all
    // floats exactly. For the floating types the lowest value is -max(), since min() is there the
    // smallest positive normal number.
    const struct {
        ValueType type;
        std::size_t size;
        double lowest, highest;
    } cases[] = {
        {ValueType::Int8, sizeof(std::int8_t), std::numeric_limits<std::int8_t>::min(),
         std::numeric_limits<std::int8_t>::max()},
        {ValueType::UInt8, sizeof(std::uint8_t), 0, std::numeric_limits<std::uint8_t>::max()},
        {ValueType::Int16, sizeof(std::int16_t), std::numeric_limits<std::int16_t>::min(),
         std::numeric_limits<std::int16_t>::max()},
        {ValueType::UInt16, sizeof(std::uint16_t), 0, std::numeric_limits<std::uint16_t>::max()},
        {ValueType::Int32, sizeof(std::int32_t), std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::max()},
        {ValueType::UInt32, sizeof(std::uint32_t), 0, std::numeric_limits<std::uint32_t>::max()},
        {ValueType::Float32, sizeof(float), -std::numeric_limits<float>::max(),
         std::numeric_limits<float>::max()},
        {ValueType::Float64, sizeof(double), -std::numeric_limits<double>::max(),
         std::numeric_limits<double>::max()},
    };
    for (const auto& c : cases) {
        const ValueTypeInfo& t = value_type_info(c.type);
        SCOPED_TRACE(std::string(t.ply_name));
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(value_size(c.type), c.size);
        EXPECT_EQ(t.lowest, c.lowest);
        EXPECT_EQ(t.highest, c.highest);
        for (const bool sized : {false, true}) {
            ValueType back{};
            // Starts as the opposite of the expected answer, so a lookup that leaves it unset
            // fails the check below.
            bool was_sized = !sized;
            ASSERT_TRUE(ply_value_type(ply_type_name(c.type, sized), &back, &was_sized));
            EXPECT_EQ(back, c.type);
            EXPECT_EQ(was_sized, sized);
        }
        ValueType from_gltf{};
        // A component of 0 marks a type that glTF lacks. The lookup must refuse that 0, and must
        // lead any other component back to the type it came from.
        EXPECT_EQ(gltf_value_type(t.gltf_component, &from_gltf), t.gltf_component != 0);
        if (t.gltf_component != 0) {
            EXPECT_EQ(from_gltf, c.type);
        }
    }
}

// Every integer type's least and greatest values read from ASCII PLY; one
// past either end is refused with its text.
TEST(PlyRead, AsciiIntegersAreHeldToTheRangeOfTheirType)
{
    for (const ValueTypeInfo& t : value_types) {
        if (!t.integer)
            continue;
        SCOPED_TRACE(std::string(t.ply_name));
        const std::string head = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
                                 "property float y\nproperty float z\nproperty " +
                                 std::string(t.ply_name) + " v\nend_header\n";
        // Goes through an integer because std::to_string on a double would give "255.000000".
        // Sixty-four bits also hold the values one past the 32-bit limits, such as 4294967296 and
        // -2147483649.
        const auto text = [](double v) { return std::to_string(static_cast<std::int64_t>(v)); };
        Scene scene;
        std::string error;
        ASSERT_TRUE(read_ply(head + "0 0 0 " + text(t.lowest) + "\n0 0 0 " + text(t.highest) + "\n",
                             "r.ply", &scene, &error))
            << error;
        // The pointer leads into the scene, so its values are checked before the loop below reads
        // into that same scene again.
        const ValueMap* v = scene.current().attrs.find_point("v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, t.type);
        EXPECT_EQ(v->get(0, 0), t.lowest);
        EXPECT_EQ(v->get(1, 0), t.highest);
        // For a uchar the refused values are -1 and 256. Adding or subtracting 1 is exact in a
        // double at these sizes.
        for (const double beyond : {t.lowest - 1, t.highest + 1}) {
            EXPECT_FALSE(
                read_ply(head + "0 0 0 0\n0 0 0 " + text(beyond) + "\n", "r.ply", &scene, &error));
            EXPECT_EQ(error,
                      "r.ply:10: bad value '" + text(beyond) + "' in vertex 1 (property 'v')");
        }
    }
}

} // namespace
} // namespace modhost::test
