// What a file and its compressed twin are compared by.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/mesh.h"

namespace gltf_compress {

// Each triangle as the bytes of its corners' positions and per-point values
// (all maps but the piece, by name), turned to start at its smallest corner:
// what a file gives whatever order its coder put the points and triangles in.
inline std::multiset<std::string> corner_values(const modhost::Mesh& m)
{
    std::vector<const modhost::ValueMap*> maps;
    for (const modhost::ValueMap& v : m.attrs.point)
        if (v.name != modhost::piece_map)
            maps.push_back(&v);
    std::sort(maps.begin(), maps.end(), [](const modhost::ValueMap* a, const modhost::ValueMap* b) {
        return a->name < b->name;
    });
    std::multiset<std::string> out;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        std::vector<std::string> corners;
        for (std::uint32_t c = 0; c < m.polygon_size(p); ++c) {
            const std::uint32_t i = m.polygon(p)[c];
            std::string s(reinterpret_cast<const char*>(&m.points[i]), sizeof(modhost::Vec3));
            for (const modhost::ValueMap* v : maps)
                s +=
                    v->name + std::string(reinterpret_cast<const char*>(v->row(i)), v->row_bytes());
            corners.push_back(s);
        }
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                    corners.end());
        std::string t;
        for (const std::string& c : corners)
            t += c + '|';
        out.insert(t);
    }
    return out;
}

} // namespace gltf_compress
