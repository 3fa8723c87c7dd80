// What each operation does to the values a mesh carries: per-point,
// per-corner and per-polygon maps, checked value by value at every corner.
#include <gtest/gtest.h>

#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

using Rows = std::vector<std::vector<double>>;

ValueMap value_map(const char* name, ValueType type, std::uint32_t components, const Rows& rows)
{
    ValueMap m;
    m.name = name;
    m.type = type;
    m.components = components;
    for (const auto& r : rows)
        m.push_row(r.data());
    return m;
}

// A corner map whose corner k uses row k.
CornerMap corner_map(const char* name, std::uint32_t components, const Rows& rows)
{
    CornerMap c;
    c.values = value_map(name, ValueType::Float64, components, rows);
    for (std::uint32_t k = 0; k < rows.size(); ++k)
        c.corner.push_back(k);
    return c;
}

// The values of a corner map at every corner, polygon by polygon.
std::vector<Rows> corner_values(const Mesh& m, const std::string& name)
{
    const CornerMap* c = m.attrs.find_corner(name);
    std::vector<Rows> out;
    if (!c)
        return out;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        Rows poly;
        for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k) {
            std::vector<double> v;
            if (c->corner[k] != no_value)
                for (std::uint32_t j = 0; j < c->values.components; ++j)
                    v.push_back(c->values.get(c->corner[k], j));
            poly.push_back(v);
        }
        out.push_back(poly);
    }
    return out;
}

std::vector<double> column(const ValueMap& m, std::uint32_t component = 0)
{
    std::vector<double> v;
    for (std::size_t r = 0; r < m.rows(); ++r)
        v.push_back(m.get(r, component));
    return v;
}

// Two quads side by side with every corner's own texture coordinate (u = the
// corner's number), a per-polygon smoothing group and a per-point colour.
Mesh textured_strip()
{
    Mesh m = grid(2, 1); // quads {0 1 4 3} and {1 2 5 4}
    m.attrs.corner.push_back(
        corner_map("vt", 2, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    m.attrs.polygon.push_back(value_map("smoothing", ValueType::UInt32, 1, {{7}, {9}}));
    m.attrs.point.push_back(
        value_map("red", ValueType::UInt8, 1, {{10}, {11}, {12}, {13}, {14}, {15}}));
    return m;
}

TEST(ValueMaps, KeepTheirStoredTypeAndValues)
{
    const ValueMap f = value_map("x", ValueType::Float32, 1, {{0.1}});
    EXPECT_EQ(f.data.size(), 4u);
    EXPECT_EQ(f.get(0, 0), static_cast<double>(0.1f));
    const ValueMap u = value_map("c", ValueType::UInt8, 3, {{255, 0, 7}});
    EXPECT_EQ(u.data, (std::vector<std::uint8_t>{255, 0, 7}));
    const ValueMap i = value_map("i", ValueType::Int32, 1, {{-2147483648.0}});
    EXPECT_EQ(i.get(0, 0), -2147483648.0);
}

TEST(ValueMaps, MeshValidityChecksEveryMap)
{
    Mesh m = textured_strip();
    std::string why;
    EXPECT_TRUE(mesh_is_valid(m, &why)) << why;
    m.attrs.corner[0].corner[3] = 8;
    EXPECT_FALSE(mesh_is_valid(m, &why));
    EXPECT_NE(why.find("refers to row 8"), std::string::npos) << why;
    m = textured_strip();
    m.attrs.point[0].resize(5);
    EXPECT_FALSE(mesh_is_valid(m, &why));
    m = textured_strip();
    m.attrs.polygon[0].resize(3);
    EXPECT_FALSE(mesh_is_valid(m, &why));
    // A per-polygon map of texts names one of them; the texts have a map.
    m = textured_strip();
    m.attrs.polygon.push_back(value_map("usemap", ValueType::UInt32, 1, {{0}, {1}}));
    m.attrs.polygon_texts.push_back({"usemap", {"off", "wood"}});
    EXPECT_TRUE(mesh_is_valid(m, &why)) << why;
    m.attrs.polygon_texts[0].texts.pop_back();
    EXPECT_FALSE(mesh_is_valid(m, &why));
    EXPECT_NE(why.find("names text 1 of 1"), std::string::npos) << why;
    m.attrs.polygon_texts[0].map = "lod";
    EXPECT_FALSE(mesh_is_valid(m, &why));
}

TEST(AttributeRules, DeleteAndRemoveDropTheRemovedElementsValues)
{
    Mesh m = textured_strip();
    select_polygons(m, {0});
    delete_polygons(m, Targets::Selected);
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{4, 0}, {5, 0}, {6, 0}, {7, 0}}}));
    EXPECT_EQ(column(m.attrs.polygon[0]), (std::vector<double>{9}));
    EXPECT_EQ(m.attrs.point[0].rows(), 6u);
    EXPECT_TRUE(mesh_is_valid(m, nullptr));

    m = textured_strip();
    select_points(m, {0});
    delete_points(m, Targets::Selected); // point 0 and quad 0 go
    EXPECT_EQ(column(m.attrs.point[0]), (std::vector<double>{11, 12, 13, 14, 15}));
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{4, 0}, {5, 0}, {6, 0}, {7, 0}}}));
    EXPECT_EQ(column(m.attrs.polygon[0]), (std::vector<double>{9}));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));

    m = textured_strip();
    select_points(m, {2});
    remove_polygons_of_points(m, Targets::Selected); // quad 1 goes, all points stay
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}));
    EXPECT_EQ(column(m.attrs.polygon[0]), (std::vector<double>{7}));
    EXPECT_EQ(m.attrs.point[0].rows(), 6u);
}

// A UV seam through coincident points: the two quads share an edge in space
// but not in the file, and the two copies of each seam point carry their own
// texture coordinates, as most exporters store a seam.
Mesh seam()
{
    Mesh m = make_mesh({{0, 0, 0},
                        {1, 0, 0},
                        {1, 1, 0},
                        {0, 1, 0}, // left quad
                        {1, 0, 0},
                        {2, 0, 0},
                        {2, 1, 0},
                        {1, 1, 0}}, // right quad
                       {{0, 1, 2, 3}, {4, 5, 6, 7}});
    m.attrs.point.push_back(value_map("u", ValueType::Float32, 1,
                                      {{0.0}, {0.5}, {0.5}, {0.0}, {0.75}, {1.0}, {1.0}, {0.75}}));
    // Normals that agree across the seam merge without a trace.
    m.attrs.point.push_back(
        value_map("nz", ValueType::Float32, 1, {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}}));
    return m;
}

TEST(AttributeRules, MergeKeepsASeamAsCornerValues)
{
    Mesh m = seam();
    const MergeResult r = merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(r.points_merged, 2u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2, 3}, {1, 4, 5, 2}}));
    ASSERT_TRUE(mesh_is_valid(m, nullptr));
    // Each polygon keeps the values it had, corner by corner.
    const CornerMap* u = m.attrs.find_corner("u");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->from_points);
    EXPECT_EQ(u->values.type, ValueType::Float32);
    EXPECT_EQ(corner_values(m, "u"),
              (std::vector<Rows>{{{0.0}, {0.5}, {0.5}, {0.0}}, {{0.75}, {1.0}, {1.0}, {0.75}}}));
    // The survivors keep their own values; nz agreed, so it stays per point.
    EXPECT_EQ(column(*m.attrs.find_point("u")),
              (std::vector<double>{0.0, 0.5, 0.5, 0.0, 1.0, 1.0}));
    EXPECT_EQ(m.attrs.find_corner("nz"), nullptr);
    EXPECT_EQ(column(*m.attrs.find_point("nz")), (std::vector<double>(6, 1.0)));
}

TEST(AttributeRules, MergeLeavesCornerValuesWithTheirCorners)
{
    // A quad whose last two points coincide: merging drops the repeated corner,
    // and the corners that stay keep their values.
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 3}});
    m.attrs.corner.push_back(corner_map("vt", 1, {{10}, {11}, {12}, {13}}));
    merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}}));
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{10}, {11}, {12}}}));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(AttributeRules, MergeTakesTheValuesOfThePolygonsItRemoves)
{
    // A quad whose last point joins its third (a triangle with three of its
    // corners' values), a sliver over point 0 twice (removed) and a triangle.
    // Point 5 lies on 0 with a colour of its own: a seam, kept per corner.
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}},
                       {{0, 1, 2, 4}, {0, 5, 1}, {0, 2, 3}});
    m.attrs.corner.push_back(
        corner_map("vt", 1, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}));
    m.attrs.polygon.push_back(value_map("smoothing", ValueType::UInt32, 1, {{7}, {8}, {9}}));
    m.attrs.point.push_back(
        value_map("red", ValueType::UInt8, 1, {{10}, {11}, {12}, {13}, {12}, {15}}));
    const MergeResult r = merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(r.polygons_removed, 1u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{0}, {1}, {2}}, {{7}, {8}, {9}}}));
    EXPECT_EQ(column(m.attrs.polygon[0]), (std::vector<double>{7, 9}));
    EXPECT_EQ(corner_values(m, "red"), (std::vector<Rows>{{{10}, {11}, {12}}, {{10}, {12}, {13}}}));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(AttributeRules, UnifyKeepsTheSurvivorsValues)
{
    // Duplicate polygons that carry different values: the first stays, with its own.
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}});
    m.attrs.corner.push_back(corner_map("vt", 1, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}));
    m.attrs.polygon.push_back(value_map("flags", ValueType::Int16, 1, {{-1}, {-2}, {-3}}));
    EXPECT_EQ(unify_polygons(m, Targets::Visible), 2u);
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{1}, {2}, {3}}}));
    EXPECT_EQ(column(m.attrs.polygon[0]), (std::vector<double>{-1}));
}

TEST(AttributeRules, TripleGivesEachTriangleItsCornersValues)
{
    // A non-planar pentagon with a value per corner and per polygon, beside a
    // triangle that stays as it is.
    Mesh m = make_mesh({{0, 0, 0}, {2, 0, 0.3}, {3, 1, 0}, {1, 2, 0.2}, {-1, 1, 0}, {5, 5, 5}},
                       {{5, 0, 1}, {0, 1, 2, 3, 4}});
    m.attrs.corner.push_back(
        corner_map("vt", 2, {{50, 0}, {51, 0}, {52, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    m.attrs.polygon.push_back(value_map("smoothing", ValueType::UInt32, 1, {{3}, {4}}));
    const TriangulateResult r = triangulate_polygons(m, Targets::Visible);
    ASSERT_EQ(r.triangles, 3u);
    ASSERT_TRUE(mesh_is_valid(m, nullptr));
    // Every corner's value is the one its point had in the pentagon: value
    // (point, 1) for the pentagon's points, whatever triangles the clip chose.
    const auto values = corner_values(m, "vt");
    EXPECT_EQ(values[0], (Rows{{50, 0}, {51, 0}, {52, 0}}));
    for (std::size_t p = 1; p < m.polygon_count(); ++p)
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(values[p][k], (std::vector<double>{double(m.polygon(p)[k]), 1}));
    EXPECT_EQ(column(m.attrs.polygon[0]), (std::vector<double>{3, 4, 4, 4}));
}

TEST(AttributeRules, FlipReversesCornerValuesWithTheCorners)
{
    Mesh m = textured_strip();
    select_polygons(m, {1});
    flip_polygons(m, Targets::Selected);
    EXPECT_EQ(polygons_of(m)[1], (std::vector<std::uint32_t>{1, 4, 5, 2}));
    EXPECT_EQ(corner_values(m, "vt"), (std::vector<Rows>{{{0, 0}, {1, 0}, {2, 0}, {3, 0}},
                                                         {{4, 0}, {7, 0}, {6, 0}, {5, 0}}}));
}

TEST(AttributeRules, CornersWithoutValuesStayWithout)
{
    Mesh m = textured_strip();
    m.attrs.corner[0].corner[5] = no_value;
    flip_polygons(m, Targets::Visible);
    triangulate_polygons(m, Targets::Visible);
    ASSERT_TRUE(mesh_is_valid(m, nullptr));
    std::size_t without = 0;
    for (const auto& poly : corner_values(m, "vt"))
        for (const auto& v : poly)
            without += v.empty();
    EXPECT_GT(without, 0u);
    const auto values = corner_values(m, "vt");
    for (std::size_t p = 0; p < m.polygon_count(); ++p)
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (values[p][k].empty()) {
                EXPECT_EQ(m.polygon(p)[k], 2u); // the corner of point 2 in quad 1
            }
        }
}

} // namespace
