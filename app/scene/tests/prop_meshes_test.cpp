/*
 * Tests the prop mesh builders. Each parameterised case checks the vertex and index counts,
 * composed from per-primitive constants. It also checks flat shading through check_flat, where the
 * mesh rests for its Base kind, and that building the mesh twice gives equal results. Separate
 * tests check the building's top height, the gable roof with its two zero-area triangles, and the
 * furniture shapes' box counts and ground contact.
 */
#include "scene/prop_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace prop_meshes_test {

using render_gpu::mesh::Mesh;
using render_gpu::mesh::Vec3;

// Sums in double, so the normal-length and alignment checks are not limited by float rounding.
double dot(Vec3 a, Vec3 b) {
  return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// Checks the flat-shading rules and returns the number of zero-area
// triangles.
size_t check_flat(const Mesh& m) {
  size_t zero_area = 0;
  EXPECT_EQ(m.indices.size() % 3, 0u);
  // The bound t + 2 < size keeps a trailing partial triangle, already reported above, from being
  // read.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    // .at throws on an index past the vertex list instead of reading out of range.
    const auto& a = m.vertices.at(m.indices[t]);
    const auto& b = m.vertices.at(m.indices[t + 1]);
    const auto& c = m.vertices.at(m.indices[t + 2]);
    EXPECT_NEAR(std::sqrt(dot(a.normal, a.normal)), 1.0, 1e-5);
    EXPECT_EQ(a.normal, b.normal);
    EXPECT_EQ(a.normal, c.normal);
    const Vec3 e1{b.position[0] - a.position[0], b.position[1] - a.position[1],
                  b.position[2] - a.position[2]};
    const Vec3 e2{c.position[0] - a.position[0], c.position[1] - a.position[1],
                  c.position[2] - a.position[2]};
    // The cross product e1 × e2 gives the face normal implied by the winding order.
    const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(dot(n, n));
    // A zero-area triangle has no direction to compare, so it is only counted; callers decide how
    // many to allow.
    if (len < 1e-9) {
      ++zero_area;
      continue;
    }
    // A cosine above 0.999 allows about 2.6 degrees between the geometric and stored normals. A
    // triangle wound the other way gives about -1 and fails.
    EXPECT_GT(dot(n, a.normal) / len, 0.999) << "triangle " << t / 3;
  }
  return zero_area;
}

// Chooses which bound the parameterised test checks: the lowest y for Ground and Floating, the
// highest z for Flame.
enum class Base {
  Ground,    // stands on y = 0
  Floating,  // a part that hangs on another mesh of its kind
  Flame,     // trails behind the origin along -z
};

// build is called twice per case; vertices and indices are the exact expected totals.
struct MeshCase {
  std::string name;
  std::function<Mesh()> build;
  size_t vertices;
  size_t indices;
  Base base;
};

// With four vertices and six indices per face, a six-faced box gives 24 and 36. The other pairs
// are per-primitive totals that the cases multiply.
constexpr size_t kBoxV = 24, kBoxI = 36;
constexpr size_t kOpenTubeV = 32, kOpenTubeI = 48;
constexpr size_t kCappedTubeV = 80, kCappedTubeI = 96;
constexpr size_t kDome82V = 56, kDome82I = 72;
constexpr size_t kDome83V = 88, kDome83I = 120;

class PropMeshTest : public testing::TestWithParam<MeshCase> {};

TEST_P(PropMeshTest, PiecesNormalsAndBase) {
  const MeshCase& c = GetParam();
  const Mesh m = c.build();
  EXPECT_EQ(m.vertices.size(), c.vertices);
  EXPECT_EQ(m.indices.size(), c.indices);
  EXPECT_EQ(check_flat(m), 0u);
  // The sentinels start beyond any mesh coordinate, so the first vertex sets both.
  float min_y = 1e9f, max_z = -1e9f;
  for (const auto& v : m.vertices) {
    min_y = std::min(min_y, v.position[1]);
    max_z = std::max(max_z, v.position[2]);
  }
  switch (c.base) {
    case Base::Ground:
      EXPECT_NEAR(min_y, 0.0f, 1e-6) << "stands on y = 0";
      break;
    case Base::Floating:
      EXPECT_GT(min_y, 0.0f);
      break;
    case Base::Flame:
      EXPECT_LE(max_z, 1e-6f) << "flames trail behind the origin";
      break;
  }
  // Built afresh each time, and the same each time.
  const Mesh again = c.build();
  EXPECT_EQ(again.vertices, m.vertices);
  EXPECT_EQ(again.indices, m.indices);
}

// Each case's name becomes its test name. gas_kiosk's 168 vertices are 7 × 24, matching its 7 × 36
// indices.
INSTANTIATE_TEST_SUITE_P(
    Props, PropMeshTest,
    testing::Values(
        // No cactus tube is capped: the trunk is closed only by its dome.
        MeshCase{"cactus", racer_mesh::cactus_mesh, 5 * kOpenTubeV + 3 * kDome82V,
                 5 * kOpenTubeI + 3 * kDome82I, Base::Ground},
        MeshCase{"rock_slab", racer_mesh::rock_slab_mesh, 2 * kBoxV, 2 * kBoxI, Base::Ground},
        MeshCase{"barrel_cactus", racer_mesh::barrel_cactus_mesh, kDome83V + kDome82V,
                 kDome83I + kDome82I, Base::Ground},
        MeshCase{"mesa", racer_mesh::mesa_mesh, 3 * kBoxV, 3 * kBoxI, Base::Ground},
        MeshCase{"building", racer_mesh::building_mesh, 48, 72, Base::Ground},
        MeshCase{"grocery_sign", racer_mesh::grocery_sign_mesh, 3 * kBoxV, 3 * kBoxI,
                 Base::Floating},
        MeshCase{"gas_canopy", racer_mesh::gas_canopy_mesh, 5 * kBoxV, 5 * kBoxI, Base::Ground},
        MeshCase{"gas_kiosk", racer_mesh::gas_kiosk_mesh, 168, 7 * kBoxI, Base::Ground},
        MeshCase{"gas_sign", racer_mesh::gas_sign_mesh, 2 * kBoxV, 2 * kBoxI, Base::Ground},
        MeshCase{"corporate_tower", racer_mesh::corporate_tower_mesh, 2 * kBoxV, 2 * kBoxI,
                 Base::Ground},
        MeshCase{"corporate_band", racer_mesh::corporate_band_mesh, 2 * kBoxV, 2 * kBoxI,
                 Base::Ground},
        MeshCase{"corporate_sign", racer_mesh::corporate_sign_mesh, 2 * kBoxV, 2 * kBoxI,
                 Base::Floating},
        MeshCase{"house_wide_body", racer_mesh::house_wide_body_mesh, 2 * kBoxV, 2 * kBoxI,
                 Base::Ground},
        MeshCase{"house_trim", racer_mesh::house_trim_mesh, 3 * kBoxV, 3 * kBoxI, Base::Ground},
        MeshCase{"flame_plume_core", racer_mesh::flame_plume_core_mesh, 2 * kCappedTubeV,
                 2 * kCappedTubeI, Base::Flame},
        MeshCase{"flame_plume", racer_mesh::flame_plume_mesh, 2 * kCappedTubeV, 2 * kCappedTubeI,
                 Base::Flame},
        MeshCase{"flame_plume_tip", racer_mesh::flame_plume_tip_mesh, 2 * kCappedTubeV,
                 2 * kCappedTubeI, Base::Flame}),
    [](const testing::TestParamInfo<MeshCase>& info) { return info.param.name; });

TEST(PropMeshesTest, BuildingTopIsAtOne) {
  const Mesh m = racer_mesh::building_mesh();
  float max_y = -1e9f;
  for (const auto& v : m.vertices) max_y = std::max(max_y, v.position[1]);
  EXPECT_NEAR(max_y, 1.0f, 1e-6);
}

TEST(PropMeshesTest, HouseRoofIsAGable) {
  const Mesh m = racer_mesh::house_roof_mesh();
  // Five faces: two gable ends (each with one zero-area triangle), the floor
  // and the two slopes.
  EXPECT_EQ(m.vertices.size(), 20u);
  EXPECT_EQ(m.indices.size(), 30u);
  // 20 vertices and 30 indices are five faces of four vertices and six indices. The gable ends
  // account for the two zero-area triangles.
  EXPECT_EQ(check_flat(m), 2u);
  float max_y = -1e9f;
  for (const auto& v : m.vertices) max_y = std::max(max_y, v.position[1]);
  // An exact compare: the ridge vertex must be 1.0 with no rounding.
  EXPECT_EQ(max_y, 1.0f) << "the ridge";
}

TEST(PropMeshesTest, FurnitureBoxesPerShape) {
  const auto meshes = playtest::racer_furniture_pool_meshes();
  // Box counts for furniture shapes 0 to 4 in pool order. Each shape's totals are its count times
  // kBoxV and kBoxI.
  const size_t boxes[5] = {3, 4, 4, 6, 3};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(meshes[i].vertices.size(), boxes[i] * kBoxV) << i;
    EXPECT_EQ(meshes[i].indices.size(), boxes[i] * kBoxI) << i;
    EXPECT_EQ(check_flat(meshes[i]), 0u);
    float min_y = 1e9f;
    for (const auto& v : meshes[i].vertices) min_y = std::min(min_y, v.position[1]);
    EXPECT_NEAR(min_y, 0.0f, 1e-6) << "furniture " << i << " stands on the ground";
  }
  // The first pole's head reaches toward +z.
  float max_z = -1e9f;
  for (const auto& v : meshes[0].vertices) max_z = std::max(max_z, v.position[2]);
  // Only shape 0 is checked for its reach along +z.
  EXPECT_NEAR(max_z, 0.43f, 1e-6);
}

}  // namespace prop_meshes_test
