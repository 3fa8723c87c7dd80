// Small meshes built in code, readers that turn a mesh's state into plain lists
// for exact comparison, and DynValue builders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/mesh.h"

namespace fixtures {

using modhost::Mesh;
using modhost::Vec3;
using Polys = std::vector<std::vector<std::uint32_t>>;
using Indices = std::vector<std::size_t>;

Mesh make_mesh(const std::vector<Vec3>& points, const Polys& polygons);

Polys polygons_of(const Mesh& mesh);
Indices selected_points(const Mesh& mesh);
Indices selected_polygons(const Mesh& mesh);
Indices hidden_polygons(const Mesh& mesh);
void select_points(Mesh& mesh, std::initializer_list<std::size_t> which);
void select_polygons(Mesh& mesh, std::initializer_list<std::size_t> which);

// Every array and name table equal.
bool same_mesh(const Mesh& a, const Mesh& b);

// A unit grid of quads in the z = 0 plane: (w + 1) * (h + 1) points, w * h quads.
Mesh grid(int w, int h);

// Runs one command line, which must succeed (a test failure says why).
void run_line(modhost::Engine& engine, const std::string& line);

DynValue S(const char* text);
DynValue I(int value);
DynValue F(double value);
DynValue V(double x, double y, double z);
DynValue N();

} // namespace fixtures
