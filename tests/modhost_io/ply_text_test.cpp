// ASCII PLY keeps its number text: a file written by one of the common
// exporters' number forms ("%f", "%.3f", "%g", "%.17g", "%e", Python's repr,
// integers) and read and written back gives the same bytes; the line ends and
// a blank before them are kept; a file that mixes forms, or whose text its
// type cannot give back, keeps its values, written in the shortest form.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "io/number_form.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

Scene read_ply_text(const std::string& text, std::size_t piece = 0)
{
    Scene scene;
    std::string error;
    ReadOptions options;
    options.piece_size = piece;
    EXPECT_TRUE(read_ply(text, "t.ply", &scene, &error, options)) << error;
    return scene;
}

std::string write_ply_text(const Scene& scene, MeshFormat format = MeshFormat::Ply)
{
    std::string out, error;
    EXPECT_TRUE(write_mesh_to_string(scene, format, &out, &error)) << error;
    return out;
}

// A vertex element of x, y, z of `type` holding `tokens` three to a row, and
// one face; the header as modhost writes it, so the whole file comes back.
std::string points_file(const std::string& type, const std::vector<std::string>& tokens,
                        const std::string& row_end = "\n", const std::string& eol = "\n")
{
    std::string body;
    for (std::size_t i = 0; i + 2 < tokens.size(); i += 3)
        body += tokens[i] + " " + tokens[i + 1] + " " + tokens[i + 2] + row_end;
    return "ply" + eol + "format ascii 1.0" + eol + "comment t" + eol + "element vertex " +
           std::to_string(tokens.size() / 3) + eol + "property " + type + " x" + eol + "property " +
           type + " y" + eol + "property " + type + " z" + eol + "element face 1" + eol +
           "property list uchar int vertex_indices" + eol + "end_header" + eol + body + "3 0 1 2" +
           row_end;
}

std::vector<std::string> printed(const char* format, const std::vector<double>& values)
{
    std::vector<std::string> out;
    for (double v : values) {
        char text[400];
        std::snprintf(text, sizeof text, format, v);
        out.emplace_back(text);
    }
    return out;
}

// The same with the exponent of at least three digits that Windows' C
// library writes ("1.5e-005").
std::vector<std::string> windows(std::vector<std::string> texts)
{
    for (std::string& t : texts)
        if (const std::size_t e = t.find_first_of("eE"); e != std::string::npos && t.size() - e < 5)
            t.insert(e + 2, "0");
    return texts;
}

// Values with an exact float each, of every size the forms treat apart.
const std::vector<double> values = {0,     -0.0,        1,        -2.5,  123456,
                                    0.1f,  1e-5f,       3.14159f, 1e20f, -0.000123f,
                                    65.25, 1234567.875, 7e-30f,   0.5,   -1e-4f};

struct Style {
    const char* name;
    const char* type;
    std::vector<std::string> tokens;
};

std::vector<Style> styles()
{
    const std::vector<double> whole = {0, -1, 2, 300, 40000, 1e9, -7, 12, 16777216};
    std::vector<Style> s = {
        {"fixed_6_double", "double", printed("%f", values)},
        {"fixed_6_float", "float", printed("%f", values)},
        {"fixed_3_double", "double",
         printed("%.3f", {0, -0.0, 1, -2.5, 0.125, 123456.5, 7.75, 9, 1})},
        {"fixed_10_float", "float", printed("%.10f", values)},
        {"general_double", "double", printed("%g", values)},
        {"general_float", "float", printed("%g", values)},
        {"general_9_float", "float", printed("%.9g", values)},
        {"general_17_double", "double",
         printed("%.17g",
                 {0.1, 1.0 / 3, -2.5, 1e-300, 1e300, 0, 4, 0.30000000000000004, 123456789})},
        {"scientific_double", "double", printed("%e", values)},
        {"scientific_windows_double", "double", windows(printed("%e", values))},
        {"general_windows_float", "float", windows(printed("%g", values))},
        {"scientific_windows_double_e100", "double",
         windows(
             printed("%.2e", {1e100, -2.5e-300, 0, 1.5, 3e-5, 1e200, -7e-10, 4.25e150, 1e-100}))},
        {"scientific_3_upper_float", "float",
         printed("%.3E", {0, -2.5, 1.125, 1e-5f, 4e20f, 1, 7, -0.0, 3e-3f})},
        {"integers_float", "float", printed("%.0f", whole)},
        {"integers_double", "double", printed("%.0f", whole)},
        // Python's repr of doubles, and of floats it was given as doubles.
        {"repr_double",
         "double",
         {"0.0", "-0.0", "1.0", "-2.5", "123456.0", "0.1", "1e-05", "3.141592653589793", "1e+20",
          "-0.000123", "65.25", "1234567.875", "1e+16", "9999999999999998.0", "0.5"}},
        {"repr_float",
         "float",
         {"0.10000000149011612", "0.3333333432674408", "2.5", "9.999999747378752e-06", "123456.0",
          "-7.0", "1.0000000200408773e+20", "0.0", "1.0"}},
        // The shortest text, as modhost itself writes it.
        {"shortest_double",
         "double",
         {"0", "-0", "1", "-2.5", "123456", "0.1", "1e-05", "3.141592653589793", "1e+20", "0.5",
          "100", "1e+16"}},
    };
    return s;
}

TEST(PlyText, EachFormComesBackByteForByte)
{
    for (const Style& style : styles()) {
        SCOPED_TRACE(style.name);
        for (const char* end : {"\n", "\r\n", " \n", " \r\n"}) {
            // The header's lines end as the rows do, or in "\n" alone.
            const std::string eol = std::string(end).find('\r') == 0 ? "\r\n" : "\n";
            const std::string in = points_file(style.type, style.tokens, end, eol);
            for (std::size_t piece : {0, 1, 3, 64}) {
                SCOPED_TRACE("row end '" + std::string(end) + "', in pieces of " +
                             std::to_string(piece));
                const Scene scene = read_ply_text(in, piece);
                EXPECT_EQ(write_ply_text(scene), in);
            }
        }
    }
}

NumberForm windows_form(NumberStyle style, std::uint8_t digits)
{
    NumberForm f{style, digits};
    f.exponent_digits = 3;
    return f;
}

// What a form is found to be, on the tokens of one property.
TEST(PlyText, TheFormOfEachStyle)
{
    const struct {
        const char* style;
        NumberForm form;
    } cases[] = {
        {"fixed_6_double", {NumberStyle::Fixed, 6, false, false}},
        {"fixed_10_float", {NumberStyle::Fixed, 10, false, false}},
        {"general_double", {NumberStyle::General, 6, false, false}},
        {"general_9_float", {NumberStyle::General, 9, false, false}},
        {"general_17_double", {NumberStyle::General, 17, false, false}},
        {"scientific_double", {NumberStyle::Scientific, 6, false, false}},
        {"scientific_3_upper_float", {NumberStyle::Scientific, 3, true, false}},
        {"scientific_windows_double", windows_form(NumberStyle::Scientific, 6)},
        {"general_windows_float", windows_form(NumberStyle::General, 6)},
        {"scientific_windows_double_e100", windows_form(NumberStyle::Scientific, 2)},
        {"integers_float", {NumberStyle::Fixed, 0, false, false}},
        {"repr_double", {NumberStyle::Point, 0, false, false}},
        {"repr_float", {NumberStyle::Point, 0, false, true}},
    };
    const std::vector<Style> all = styles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const auto s = std::find_if(all.begin(), all.end(),
                                    [&](const Style& x) { return x.name == std::string(c.style); });
        ASSERT_NE(s, all.end());
        // x has the tokens that tell the form (y and z may fit a narrower one).
        const Scene scene = read_ply_text(points_file(s->type, s->tokens));
        EXPECT_EQ(scene.layers[0].attrs.ply.vertex.at(0).text.form, c.form);
    }
}

// Tokens of one length that differ only in a zero at the end, or in the
// count of digits after the point, fit different forms: each is looked at.
// Tokens that fit no one form are mixed: each keeps its own, and every case
// comes back byte for byte.
TEST(PlyText, EveryTokenCounts)
{
    const NumberForm point{NumberStyle::Point, 0, false, false};
    const NumberForm fixed2{NumberStyle::Fixed, 2, false, false};
    const std::optional<NumberForm> mixed;
    const struct {
        std::vector<std::string> x;
        std::optional<NumberForm> form;
    } cases[] = {
        {{"12.25", "12.50", "3.125"}, mixed},         // a trailing zero: no shortest digits
        {{"12.25", "12.50", "30.25"}, fixed2},        // ... but %.2f
        {{"12.25", "12.5", "3.125"}, point},          // shortest digits, "%g" too
        {{"0.0125", "0.0120", "0.5"}, mixed},         // the same below 1
        {{"1.25e+01", "1.20e+01", "1.5e+00"}, mixed}, // and with an exponent
        {{"1.25e+01", "1.20e+01", "1.50e+00"}, NumberForm{NumberStyle::Scientific, 2}},
        {{"-1.25", "1.25", "-12.75", "-12.7"}, point},
        {{"100.0", "1e+16", "0.0001", "1e-05", "12345.5"}, point},
        {{"100.0", "1e+15", "0.5"}, mixed},                // repr writes 1e15 in full
        {{"100.0", "10000000000000000.0", "0.25"}, mixed}, // ... and 1e16 with an exponent
        {{"0.5", "0.0001", "0.00001"}, mixed},             // ... and 1e-5 too
        // %.5g from Windows' C library: 1e+005 tells the precision, 1e-005 not.
        {{"1e-005", "1e+005", "0.5", "3.25"}, windows_form(NumberStyle::General, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x[0] + " " + c.x[1] + " " + c.x[2]);
        std::vector<std::string> tokens;
        for (const std::string& x : c.x)
            tokens.insert(tokens.end(), {x, "0", "0"});
        const std::string in = points_file("double", tokens);
        const Scene scene = read_ply_text(in);
        const NumberText& text = scene.layers[0].attrs.ply.vertex.at(0).text;
        if (c.form) {
            EXPECT_EQ(text.form, *c.form);
        }
        EXPECT_EQ(text.forms.empty(), c.form.has_value());
        EXPECT_EQ(write_ply_text(scene), in);
    }
}

// Forms mixed in one property, and forms outside those watched for: each
// value keeps its own, read whole or in pieces; a value is never changed
// for it. Where the values are no longer those read (a point removed), they
// are written in the form most of them had.
TEST(PlyText, MixedFormsComeBackByteForByte)
{
    const std::vector<std::string> tokens = {
        "1.5",     "2.250000", "3e+00",   "0.1",  "-0.10",  "7",        "1E-5",   "+4.0",
        "0.0625",  ".5",       "5.",      "-.25", "+1.5",   "1e5",      "2.5E+3", "0.000",
        "1.0e-05", "1e-005",   "1.5e+30", "-0.0", "+0",     "3.",       "nan",    "-inf",
        "NaN",     "inf",      "1e999",   "+inf", "-1e999", "Infinity", "-nan",   "4.25"};
    for (const char* type : {"float", "double"}) {
        SCOPED_TRACE(type);
        const std::string in = points_file(type, tokens);
        for (std::size_t piece : {0, 1, 5}) {
            SCOPED_TRACE(piece);
            std::vector<std::string> warnings;
            Scene scene;
            std::string error;
            ReadOptions options;
            options.piece_size = piece;
            options.warnings = &warnings;
            ASSERT_TRUE(read_ply(in, "t.ply", &scene, &error, options)) << error;
            EXPECT_EQ(write_ply_text(scene), in);
        }
        Scene scene = read_ply_text(in);
        for (const PlyProperty& p : scene.layers[0].attrs.ply.vertex)
            EXPECT_FALSE(p.text.forms.empty()) << p.name;
        // One point fewer: the values stay, each in the form most had.
        Mesh& mesh = scene.layers[0];
        mesh.points.pop_back();
        mesh.point_flags.pop_back();
        const std::string out = write_ply_text(scene);
        const std::string body = out.substr(out.find("end_header\n") + 11);
        EXPECT_EQ(body.substr(0, body.find('\n')), "1.5 2.250000 3e+00") << body;
        EXPECT_NE(body.find("\n0.5 5.000000 -0.25\n"), std::string::npos) << body;
        const Scene back = read_ply_text(out);
        EXPECT_EQ(point_bits(back.layers[0]), point_bits(mesh));
    }
}

// A property of mixed forms keeps 253 forms of its own; the numbers of any
// further form are written in the shortest text.
TEST(PlyText, AMixedPropertyKeepsAtMost253Forms)
{
    std::vector<std::string> tokens;
    for (const char* format : {"%.*f", "%.*e", "%+.*f"})
        for (int digits = 0; digits < 100; ++digits) {
            char text[200];
            std::snprintf(text, sizeof text, format, digits, 1.25);
            tokens.insert(tokens.end(), {text, "0", "0"});
        }
    const std::string in = points_file("double", tokens);
    const Scene scene = read_ply_text(in);
    std::istringstream out(write_ply_text(scene).substr(in.find("end_header\n") + 11));
    for (std::size_t i = 0; i < 300; ++i) {
        std::string x, y, z;
        out >> x >> y >> z;
        if (i < 250) {
            EXPECT_EQ(x, tokens[3 * i]) << i;
        } else if (i >= 260) {
            EXPECT_EQ(x, "1.25") << i;
        }
    }
}

// "%.10f" text in a float property is more than a float holds: the float it
// gives is kept, and written in the form only where the form gives it back.
TEST(PlyText, TextTheTypeCannotHoldKeepsTheStoredValue)
{
    const std::vector<std::string> tokens = {"0.1234567890", "1.0000000000", "-3.9999999999",
                                             "0.5000000000", "0.3333333333", "2.7182818285",
                                             "9.8765432109", "0.0000000001", "1.2500000000"};
    const Scene scene = read_ply_text(points_file("float", tokens));
    const std::string out = write_ply_text(scene);
    EXPECT_NE(out, points_file("float", tokens)); // not all of that text survives a float
    const Scene back = read_ply_text(out);
    EXPECT_EQ(point_bits(back.layers[0]), point_bits(scene.layers[0]));
    EXPECT_EQ(back.layers[0].points[0].x, static_cast<double>(0.1234567890f));
    EXPECT_EQ(back.layers[0].points[0].z, static_cast<double>(-3.9999999999f));
}

// Writing a value in a form: the form's text where it reads back as the
// stored value, else the shortest text of the type.
TEST(PlyText, WriteNumber)
{
    const NumberForm fixed3{NumberStyle::Fixed, 3, false, false};
    const NumberForm point{NumberStyle::Point, 0, false, false};
    const struct {
        ValueType type;
        double value;
        NumberForm form;
        const char* text;
    } cases[] = {
        {ValueType::Float64, 0.5, fixed3, "0.500"},
        {ValueType::Float64, -0.0, fixed3, "-0.000"},
        {ValueType::Float64, 0.0001234, fixed3, "0.0001234"}, // "0.000" would be 0
        {ValueType::Float64, 1.0 / 3, fixed3, "0.3333333333333333"},
        {ValueType::Float32, 0.1f, {NumberStyle::Fixed, 10, false, false}, "0.1000000015"},
        {ValueType::Float32, 16777217.0, {NumberStyle::Fixed, 1, false, false}, "16777216.0"},
        {ValueType::Float64, 1.5, {NumberStyle::Scientific, 2, true, false}, "1.50E+00"},
        {ValueType::Float64, 1234567, {NumberStyle::General, 6, false, false}, "1234567"},
        {ValueType::Float64, 1234570, {NumberStyle::General, 6, false, false}, "1.23457e+06"},
        {ValueType::Float64, 0.0001, {NumberStyle::General, 6, false, false}, "0.0001"},
        {ValueType::Float64, 1e-5, point, "1e-05"},
        {ValueType::Float64, 100, point, "100.0"},
        {ValueType::Float64, 1e16, point, "1e+16"},
        {ValueType::Float64, 9999999999999998.0, point, "9999999999999998.0"},
        {ValueType::Float32, 0.1f, point, "0.1"},
        {ValueType::Float32, 0.1f, {NumberStyle::Point, 0, false, true}, "0.10000000149011612"},
        {ValueType::Float64, DBL_MAX, {NumberStyle::Fixed, 99, false, false}, nullptr},
        {ValueType::Float64, NAN, fixed3, "nan"},
        {ValueType::Float64, -INFINITY, point, "-inf"},
        {ValueType::Float32, 2.5, {}, "2.5"},
        // Read through a double, "7.038531e-26" gives the float beside this one.
        {ValueType::Float32, std::bit_cast<float>(0x15ae43fdu), {}, "7.038530691851209e-26"},
        {ValueType::Float32, std::bit_cast<float>(0x95ae43fdu), point, "-7.038530691851209e-26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        char text[io_detail::number_text_capacity];
        const std::size_t n = io_detail::write_number(text, c.type, c.value, c.form);
        ASSERT_LE(n, sizeof text);
        if (c.text)
            EXPECT_EQ(std::string(text, n), c.text);
        else
            EXPECT_EQ(n, 309u + 1 + 99); // the widest there is
        // Read as the reader reads it (a double, then the type): the value.
        const double back = std::strtod(std::string(text, n).c_str(), nullptr);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(c.type == ValueType::Float32 ? double(float(back)) : back,
                      c.type == ValueType::Float32 ? double(float(c.value)) : c.value);
        }
    }
}

// printf's flags and other exponents, on the forms of single numbers.
TEST(PlyText, WriteNumberWithFlags)
{
    auto form = [](NumberStyle style, std::uint8_t digits, auto&&... set) {
        NumberForm f{style, digits};
        (set(f), ...);
        return f;
    };
    const auto plus = [](NumberForm& f) { f.plus = true; };
    const auto bare = [](NumberForm& f) { f.bare = true; };
    const auto point = [](NumberForm& f) { f.point = true; };
    const auto wide = [](NumberForm& f) { f.exponent_digits = 3; };
    const auto short_exponent = [](NumberForm& f) {
        f.exponent_digits = 1;
        f.exponent_plus = false;
    };
    const struct {
        double value;
        NumberForm form;
        const char* text;
    } cases[] = {
        {1.5, form(NumberStyle::Fixed, 1, plus), "+1.5"},
        {-1.5, form(NumberStyle::Fixed, 1, plus), "-1.5"},
        {0.0, form(NumberStyle::Fixed, 1, plus), "+0.0"},
        {0.5, form(NumberStyle::Fixed, 1, bare), ".5"},
        {-0.25, form(NumberStyle::Fixed, 2, bare), "-.25"},
        {1.5, form(NumberStyle::Fixed, 1, bare), "1.5"},
        {5, form(NumberStyle::Fixed, 0, point), "5."},
        {-0.0, form(NumberStyle::Fixed, 0, point), "-0."},
        {5e3, form(NumberStyle::Scientific, 0, point, short_exponent), "5.e3"},
        {1.5e-5, form(NumberStyle::Scientific, 1, wide), "1.5e-005"},
        {1e100, form(NumberStyle::Scientific, 0, wide), "1e+100"},
        {0, form(NumberStyle::Scientific, 2, wide), "0.00e+000"},
        {1e5, form(NumberStyle::Scientific, 0, short_exponent), "1e5"},
        {-1e-5, form(NumberStyle::Scientific, 0, short_exponent, plus), "-1e-5"},
        {1e-5, form(NumberStyle::General, 6, wide), "1e-005"},
        {2.5e-5, form(NumberStyle::Scientific, 1, wide, plus, point), "+2.5e-005"},
        // The form's text would be another value: the shortest text instead.
        {1.25, form(NumberStyle::Fixed, 1, bare), "1.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[io_detail::number_text_capacity];
        const std::size_t n = io_detail::write_number(text, ValueType::Float64, c.value, c.form);
        EXPECT_EQ(std::string(text, n), c.text);
    }
}

// Values that are no finite number are written as the file spelled their
// kind; a property that spelled one kind two ways keeps each number's word.
TEST(PlyText, WordsOfValuesThatAreNoNumber)
{
    NumberText text;
    text.words = {"NaN", "-Infinity", "nan"};
    text.word_of[0] = 1; // NaN
    text.word_of[3] = 2; // negative infinity
    const NumberForm third{NumberStyle::Word, 2};
    const struct {
        double value;
        NumberForm form;
        const char* text;
    } cases[] = {
        {NAN, {}, "NaN"},
        {-INFINITY, {}, "-Infinity"},
        {INFINITY, {}, "inf"},           // no word of its kind
        {NAN, third, "nan"},             // the number's own word
        {-INFINITY, third, "-Infinity"}, // a word of another kind is not taken
        {1.5, third, "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[io_detail::number_text_capacity];
        for (ValueType type : {ValueType::Float32, ValueType::Float64}) {
            const std::size_t n = io_detail::write_number(out, type, c.value, c.form, &text);
            EXPECT_EQ(std::string(out, n), c.text);
        }
    }
    const std::vector<std::string> one_way = {"NaN",  "1.5", "-inf", "2.5", "NaN",
                                              "-inf", "0.5", "NaN",  "4.5"};
    const std::vector<std::string> two_ways = {"NaN",  "1.5", "-inf", "2.5", "nan",
                                               "-inf", "0.5", "NaN",  "4.5"};
    for (const auto* tokens : {&one_way, &two_ways}) {
        const std::string in = points_file("double", *tokens);
        const Scene scene = read_ply_text(in);
        EXPECT_EQ(write_ply_text(scene), in);
        // y has "NaN" twice, or "nan" and "NaN".
        const NumberText& y = scene.layers[0].attrs.ply.vertex.at(1).text;
        EXPECT_EQ(y.forms.empty(), tokens == &one_way);
    }
}

// Other properties keep their forms too: a vertex property, a face list and a
// carried element's; writing binary or OBJ is what it was without them.
TEST(PlyText, EveryFloatPropertyAndOnlyInAscii)
{
    const std::string in =
        "ply\nformat ascii 1.0\ncomment t\nelement vertex 3\nproperty double x\n"
        "property double y\nproperty double z\nproperty float nx\nproperty uchar red\n"
        "element face 1\nproperty list uchar int vertex_indices\n"
        "property list uchar float texcoord\nelement material 2\nproperty float shine\n"
        "property list uchar double tint\nend_header\n"
        "0.0 1.0 2.5 0.1250 7\n-1.0 0.1 1e-05 -1.0000 8\n3.0 4.0 5.0 0.0000 255\n"
        "3 0 1 2 6 0.000000 0.500000 1.000000 0.250000 0.125000 1.000000\n"
        "0.5 2 1.5E+00 2.5E-01\n12 1 7.0E+00\n";
    for (std::size_t piece : {0, 1, 7}) {
        SCOPED_TRACE(piece);
        const Scene scene = read_ply_text(in, piece);
        EXPECT_EQ(write_ply_text(scene), in);
        Scene plain = scene;
        plain.layers[0].attrs.ply = without_text(plain.layers[0].attrs.ply);
        EXPECT_NE(write_ply_text(plain), in); // the forms are what made it the same
        for (MeshFormat f :
             {MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig, MeshFormat::Obj})
            EXPECT_EQ(write_ply_text(scene, f), write_ply_text(plain, f));
    }
}

// A header whose lines end in CRLF is written so, in binary too; a header of
// both line ends is written with LF.
TEST(PlyText, HeaderLineEndsComeBack)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const std::string header = std::string("ply\r\nformat ") +
                                   (big ? "binary_big_endian" : "binary_little_endian") +
                                   " 1.0\r\ncomment t\r\nelement vertex 3\r\nproperty float x\r\n"
                                   "property float y\r\nproperty float z\r\nelement face 1\r\n"
                                   "property list uchar int vertex_indices\r\nend_header\r\n";
        Bytes b(big);
        b.text(header);
        for (float f : {0.f, 0.1f, 2.f, 1.f, 0.f, 0.f, 0.f, 1.f, -3.5f})
            b.put(f);
        b.put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1).put<std::int32_t>(2);
        EXPECT_EQ(write_ply_text(read_ply_text(b.str())), b.str());
    }
    const std::string mixed = "ply\r\nformat ascii 1.0\ncomment t\nelement vertex 3\n"
                              "property float x\nproperty float y\nproperty float z\n"
                              "element face 1\nproperty list uchar int vertex_indices\n"
                              "end_header\n0 0 0\n1 1 1\n2 2 2\n3 0 1 2\n";
    EXPECT_EQ(write_ply_text(read_ply_text(mixed)), mixed.substr(0, 3) + mixed.substr(4));
}

// From OBJ nothing is known of a PLY form: the shortest text.
TEST(PlyText, FromObjTheShortestText)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_obj("v 1.500000 2.000000 0.100000\nv 0 0 0\nv 1 1 1\nf 1 2 3\n", "t.obj",
                         &scene, &error))
        << error;
    const std::string out = write_ply_text(scene, MeshFormat::PlyAscii);
    EXPECT_NE(out.find("end_header\n1.5 2 0.1\n0 0 0\n1 1 1\n"), std::string::npos) << out;
}

} // namespace
} // namespace modhost::test
