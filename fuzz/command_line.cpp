// Harness 3b: the reference host's command-line parser and commands, on a small
// scene: a cube with a degenerate polygon, a duplicate and a non-planar quad.
// The input is up to eight command lines, one per line of text. Lines naming
// LOAD or SAVE are left out: the fuzzer must not read or write files.
#include "engine/engine.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

modhost::Scene small_scene()
{
    modhost::Scene scene;
    modhost::Mesh& m = scene.current();
    const modhost::Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1.3}};
    for (const auto& c : corners)
        m.add_point(c);
    const std::uint32_t faces[][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5},
                                      {2, 3, 7, 6}, {3, 0, 4, 7}, {0, 1, 2, 3}};
    for (const auto& f : faces)
        m.add_polygon(f, 4);
    const std::uint32_t line[] = {0, 6};
    m.add_polygon(line, 2);
    scene.layers.emplace_back(); // an empty second layer
    return scene;
}

bool touches_files(std::string_view line)
{
    std::string upper(line);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find("LOAD") != std::string::npos || upper.find("SAVE") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    modhost::Scene scene = small_scene();
    modhost::Engine engine(scene, size > 0 && (data[0] & 1) ? modhost::SelectMode::Points
                                                            : modhost::SelectMode::Polygons);
    for (int i = 0; i < 8 && !text.empty(); ++i) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (touches_files(line))
            continue;
        std::string error;
        int status = engine.run_command_line(line, &error);
        if (status == modhost::STATUS_BAD_ARGUMENTS && error.empty()) {
            std::fprintf(stderr, "a malformed line gave no message\n");
            std::abort();
        }
        // Whatever ran, the mesh stays consistent.
        for (const auto& m : scene.layers) {
            if (m.poly_start.size() != m.polygon_count() + 1 ||
                m.poly_start.back() != m.poly_points.size() ||
                m.point_flags.size() != m.points.size() ||
                m.poly_flags.size() != m.polygon_count()) {
                std::fprintf(stderr, "the mesh arrays disagree after: %.*s\n",
                             static_cast<int>(line.size()), line.data());
                std::abort();
            }
            for (std::uint32_t index : m.poly_points)
                if (index >= m.points.size()) {
                    std::fprintf(stderr, "a polygon names point %u of %zu after: %.*s\n", index,
                                 m.points.size(), static_cast<int>(line.size()), line.data());
                    std::abort();
                }
        }
    }
    return 0;
}
