// Harness 3a: the reference host's OBJ and PLY readers on any bytes, whole or
// in pieces. A mesh that reads back is also written in each format and read
// again: its polygon count must survive, and its point count too, except that
// a format with values per point only (PLY) may write a point once for each
// distinct set of corner values it has, up to one point per corner; where no
// point was split, each coordinate comes back bit for bit. The OBJ text
// modhost writes, read and written again, is a fixed point from the second
// write on (for a file whose numbers a double holds).
#include "io/mesh_io.h"
#include "io/number_form.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void same_counts(const modhost::Scene& a, const modhost::Scene& b, const char* format,
                 bool splits_corners)
{
    std::size_t points_a = 0, points_b = 0, polygons_a = 0, polygons_b = 0, split_room = 0;
    for (const auto& m : a.layers) {
        points_a += m.point_count();
        polygons_a += m.polygon_count();
        if (splits_corners && !m.attrs.corner.empty())
            split_room += m.poly_points.size();
    }
    for (const auto& m : b.layers) {
        points_b += m.point_count();
        polygons_b += m.polygon_count();
    }
    const bool points_ok =
        points_b == points_a || (points_b > points_a && points_b <= points_a + split_room);
    if (!points_ok || polygons_a != polygons_b) {
        std::fprintf(stderr, "%s round trip: %zu points, %zu polygons became %zu, %zu\n", format,
                     points_a, polygons_a, points_b, polygons_b);
        std::abort();
    }
}

// Where no point was split, every coordinate comes back bit for bit in the
// type its file stored it in (a NaN as a NaN): a text form never changes a
// value. A float32 coordinate is written with a float's digits, so a format
// without types reads back the double nearest that text, the same float.
void same_points(const modhost::Scene& a, const modhost::Scene& b, const char* format)
{
    if (a.layers.size() != 1 || b.layers.size() != 1 ||
        a.layers[0].points.size() != b.layers[0].points.size())
        return;
    const auto types = modhost::io_detail::point_types(a.layers[0].attrs);
    auto same = [](double x, double y, modhost::ValueType type) {
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        if (type == modhost::ValueType::Float32 && static_cast<double>(static_cast<float>(x)) == x)
            return std::bit_cast<std::uint32_t>(static_cast<float>(x)) ==
                   std::bit_cast<std::uint32_t>(static_cast<float>(y));
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    };
    for (std::size_t i = 0; i < a.layers[0].points.size(); ++i) {
        const modhost::Vec3 &p = a.layers[0].points[i], &q = b.layers[0].points[i];
        if (!same(p.x, q.x, types[0]) || !same(p.y, q.y, types[1]) || !same(p.z, q.z, types[2])) {
            std::fprintf(stderr, "%s round trip: point %zu changed\n", format, i);
            std::abort();
        }
    }
}

// A token that reads as a number of more than 17 digits from the first that
// is not 0 ("0.100000000000000000", 18).
bool has_long_number(std::string_view bytes)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = i;
        while (end < bytes.size() && !blank(bytes[end]))
            ++end;
        const std::string token(bytes.substr(i, end - i));
        char* stop = nullptr;
        std::strtod(token.c_str(), &stop);
        if (!token.empty() && stop == token.c_str() + token.size()) {
            int first = -1, count = 0;
            for (char c : token) {
                if (c == 'e' || c == 'E')
                    break;
                if (c >= '0' && c <= '9') {
                    if (c != '0' && first < 0)
                        first = count;
                    ++count;
                }
            }
            if (first >= 0 && count - first > 17)
                return true;
        }
        i = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    bool ply = (data[0] & 1) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    modhost::Scene scene;
    std::string error;
    std::vector<std::string> warnings; // kept off standard error
    modhost::ReadOptions options;
    options.warnings = &warnings;
    // Bits 1 to 3 of the first byte: the bytes whole, or handed over in
    // pieces of 1 to 64 bytes, as a pipe would, to reach every chunk boundary.
    if (unsigned bits = (data[0] >> 1) & 7u)
        options.piece_size = std::size_t{1} << (bits - 1);
    bool ok = ply ? modhost::read_ply(bytes, "input.ply", &scene, &error, options)
                  : modhost::read_obj(bytes, "input.obj", &scene, &error, options);
    if (!ok) {
        if (error.empty()) {
            std::fprintf(stderr, "a failed read gave no message\n");
            std::abort();
        }
        return 0;
    }
    const bool long_numbers = has_long_number(bytes);
    struct Format {
        modhost::MeshFormat format;
        const char* name;
        bool ply;
    };
    for (const Format& f : {Format{modhost::MeshFormat::Obj, "OBJ", false},
                            Format{modhost::MeshFormat::Ply, "PLY", true},
                            Format{modhost::MeshFormat::PlyBinaryLittle, "binary PLY", true},
                            Format{modhost::MeshFormat::PlyBinaryBig, "big-endian PLY", true}}) {
        std::string written;
        if (!modhost::write_mesh_to_string(scene, f.format, &written, &error))
            continue; // e.g. a mesh the format cannot hold; the writer says so
        modhost::Scene again;
        bool back = f.ply ? modhost::read_ply(written, "again.ply", &again, &error, options)
                          : modhost::read_obj(written, "again.obj", &again, &error, options);
        if (!back) {
            std::fprintf(stderr, "%s round trip: the written mesh does not read: %s\n", f.name,
                         error.c_str());
            std::abort();
        }
        same_counts(scene, again, f.name, f.ply);
        same_points(scene, again, f.name);
        // OBJ read from OBJ and written again settles: the text written
        // from the file modhost wrote is a fixed point, every kept line,
        // state and value coming back. (The first write may differ where a
        // column's numbers were in mixed forms that a single form then fits,
        // or had more digits than a double holds; the values are the same.)
        // A file with a number of more digits than a double holds may take
        // longer: its text is the double's expansion in its form, or the
        // shortest digits, and so its column's form may change again.
        if (!ply && !f.ply && !long_numbers) {
            std::string second, third;
            modhost::Scene settled;
            if (!modhost::write_mesh_to_string(again, f.format, &second, &error) ||
                (second != written &&
                 (!modhost::read_obj(second, "settled.obj", &settled, &error, options) ||
                  !modhost::write_mesh_to_string(settled, f.format, &third, &error) ||
                  third != second))) {
                std::fprintf(stderr, "OBJ round trip: written again, the text differs\n");
                std::fprintf(stderr, "--- written\n%s\n--- written again\n%s\n", second.c_str(),
                             third.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
