#include "scene/car_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace car_mesh_test {

using racer_mesh::CarParts;
using racer_mesh::CarSpec;
using render_gpu::mesh::Mesh;
using render_gpu::mesh::Vec3;
using skorv3d_contract::math::Mat4;

double dot(Vec3 a, Vec3 b) {
  return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// Every triangle keeps the flat-shading rules: one unit normal for its three
// corners, counter-clockwise seen from that normal, and a real area.
void expect_clean_faces(const Mesh& m, const std::string& what) {
  ASSERT_EQ(m.indices.size() % 3, 0u) << what;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const auto& a = m.vertices.at(m.indices[t]);
    const auto& b = m.vertices.at(m.indices[t + 1]);
    const auto& c = m.vertices.at(m.indices[t + 2]);
    ASSERT_NEAR(std::sqrt(dot(a.normal, a.normal)), 1.0, 1e-5) << what << " triangle " << t / 3;
    ASSERT_EQ(a.normal, b.normal) << what;
    ASSERT_EQ(a.normal, c.normal) << what;
    const Vec3 e1{b.position[0] - a.position[0], b.position[1] - a.position[1],
                  b.position[2] - a.position[2]};
    const Vec3 e2{c.position[0] - a.position[0], c.position[1] - a.position[1],
                  c.position[2] - a.position[2]};
    const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(dot(n, n));
    ASSERT_GT(len, 1e-9) << what << " triangle " << t / 3 << " has no area";
    // The loft's quads twist a little, so the second triangle of a quad may
    // lean off the shared normal by a few degrees; a wrong winding would
    // point the other way altogether.
    ASSERT_GT(dot(n, a.normal) / len, 0.99) << what << " triangle " << t / 3 << " winds wrong";
  }
}

struct Bounds {
  Vec3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::infinity()};
  Vec3 hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()};

  void add(const Mesh& m, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, m.vertices.size());
    for (size_t i = from; i < to; ++i) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], m.vertices[i].position[a]);
        hi[a] = std::max(hi[a], m.vertices[i].position[a]);
      }
    }
  }
  Vec3 centre() const { return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}; }
};

Bounds bounds_of(const CarParts& parts) {
  Bounds b;
  for (const Mesh* m : parts.meshes()) b.add(*m);
  return b;
}

CarSpec preset(size_t i) {
  return racer_mesh::car_presets().at(i).second;
}

// Piece sizes of the car: the hull loft (98 quads and 28 fan triangles), the
// chassis hull, the roll hoop (two capped posts and a bar), the rear wing
// (plate and two struts), a ten-sided wheel with both caps, the 12 x 4 canopy
// dome, the lights (two strips, two tip-capped exhausts, the plate) and an
// 8 x 3 beacon dome.
constexpr size_t kHullV = 98 * 4 + 28 * 3, kHullI = 98 * 6 + 28 * 3;
constexpr size_t kChassisV = 24, kChassisI = 36;
constexpr size_t kHoopV = 2 * (32 + 24) + 32, kHoopI = 2 * (48 + 24) + 48;
constexpr size_t kWingV = 24 + 48, kWingI = 36 + 72;
constexpr size_t kWheelV = 40 + 60, kWheelI = 60 + 60;
constexpr size_t kCanopyV = 36 * 4 + 12 * 3, kCanopyI = 36 * 6 + 12 * 3;
constexpr size_t kLightsV = 48 + 2 * (32 + 24) + 24, kLightsI = 72 + 2 * (48 + 24) + 36;
constexpr size_t kBeaconV = 16 * 4 + 8 * 3, kBeaconI = 16 * 6 + 8 * 3;

struct PresetCase {
  size_t index;
  bool wing;
  float top;        // highest point: canopy crown, or the wing for big spoilers
  float half_span;  // the wheels' outer faces at 0.66 W
  float length;
};

// Tops: canopy 0.42 + 0.34 H, roll hoop 0.385 + 0.37 H, wing 0.55 + 0.3 s.
const PresetCase kPresets[] = {
    {0, true, 0.76f, 0.66f, 1.0f},     // standard: the canopy crown
    {1, true, 0.85f, 0.759f, 1.2f},    // muscle: the full wing stands highest
    {2, false, 0.811f, 0.726f, 0.9f},  // dune: tall canopy, no wing
    {3, true, 0.675f, 0.594f, 1.25f},  // phantom: a low canopy
    {4, true, 0.79f, 0.627f, 1.0f},    // hornet: the wing tops the canopy
};

class CarPresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(CarPresetTest, PartsHaveTheirPiecesAndFacesAreClean) {
  const PresetCase& c = GetParam();
  const CarParts parts = racer_mesh::car_mesh(preset(c.index));
  const size_t body_v = kHullV + kChassisV + kHoopV + (c.wing ? kWingV : 0);
  const size_t body_i = kHullI + kChassisI + kHoopI + (c.wing ? kWingI : 0);
  EXPECT_EQ(parts.body.vertices.size(), body_v);
  EXPECT_EQ(parts.body.indices.size(), body_i);
  EXPECT_EQ(parts.rear_wheels.vertices.size(), 2 * kWheelV);
  EXPECT_EQ(parts.rear_wheels.indices.size(), 2 * kWheelI);
  EXPECT_EQ(parts.front_wheel_neg_x.vertices.size(), kWheelV);
  EXPECT_EQ(parts.front_wheel_pos_x.indices.size(), kWheelI);
  EXPECT_EQ(parts.canopy.vertices.size(), kCanopyV);
  EXPECT_EQ(parts.canopy.indices.size(), kCanopyI);
  EXPECT_EQ(parts.lights.vertices.size(), kLightsV);
  EXPECT_EQ(parts.lights.indices.size(), kLightsI);
  const char* names[] = {"body", "rear wheels", "front -x", "front +x", "canopy", "lights"};
  for (size_t p = 0; p < CarParts::kPartCount; ++p) {
    expect_clean_faces(*parts.meshes()[p], names[p]);
  }
}

TEST_P(CarPresetTest, StandsOnTheGroundInsideItsBounds) {
  const PresetCase& c = GetParam();
  const CarParts parts = racer_mesh::car_mesh(preset(c.index));
  const Bounds b = bounds_of(parts);
  // Ten-sided wheels touch the ground with a flat just above it: their lowest
  // corners sit at 0.28 (1 - sin 72 degrees).
  EXPECT_NEAR(b.lo[1], 0.28 * (1.0 - std::sin(72.0 * M_PI / 180.0)), 1e-5);
  EXPECT_NEAR(b.hi[1], c.top, 1e-5);
  EXPECT_NEAR(b.lo[0], -c.half_span, 1e-5);
  EXPECT_NEAR(b.hi[0], c.half_span, 1e-5);
  // The nose reaches 1.6 L (on a short car the head strip, 0.02 thick in
  // front of 1.58 L, stands out past it), the exhaust tips 1.7 L behind the
  // centre.
  EXPECT_NEAR(b.hi[2], std::max(1.6f * c.length, 1.58f * c.length + 0.02f), 1e-5);
  EXPECT_NEAR(b.lo[2], -1.7f * c.length, 1e-5);
}

TEST_P(CarPresetTest, FacesPlusZ) {
  const PresetCase& c = GetParam();
  const CarParts parts = racer_mesh::car_mesh(preset(c.index));
  const float l = c.length;
  // Head strip in front, tail strip and exhausts behind.
  Bounds head, tail, exhausts;
  head.add(parts.lights, 0, 24);
  tail.add(parts.lights, 24, 48);
  exhausts.add(parts.lights, 48, 160);
  EXPECT_NEAR(head.centre()[2], 1.58f * l, 1e-5);
  EXPECT_NEAR(tail.centre()[2], -1.58f * l, 1e-5);
  EXPECT_LT(exhausts.hi[2], -1.4f * l);
  // The nose is the narrow, low end of the hull; the tail the taller one.
  float front_top = 0.0f, rear_top = 0.0f;
  for (size_t i = 0; i < kHullV; ++i) {
    const Vec3& p = parts.body.vertices[i].position;
    float& top = p[2] > 0 ? front_top : rear_top;
    top = std::max(top, p[1]);
  }
  EXPECT_LT(front_top, rear_top);
  // Roll hoop and wing stand behind the middle; the canopy sits just behind it.
  Bounds hoop_and_wing;
  hoop_and_wing.add(parts.body, kHullV + kChassisV);
  EXPECT_LT(hoop_and_wing.hi[2], 0.0f);
  Bounds canopy;
  canopy.add(parts.canopy);
  EXPECT_NEAR(canopy.centre()[2], -0.1f * l, 1e-5);
}

TEST_P(CarPresetTest, FrontPivotsSitAtTheWheelHubs) {
  const PresetCase& c = GetParam();
  const CarSpec spec = preset(c.index);
  const CarParts parts = racer_mesh::car_mesh(spec);
  const float w = static_cast<float>(spec.width);
  const float l = static_cast<float>(spec.length);
  EXPECT_EQ(parts.pivots[0], (Vec3{-0.56f * w, 0.28f, 0.95f * l}));
  EXPECT_EQ(parts.pivots[1], (Vec3{0.56f * w, 0.28f, 0.95f * l}));
  const Mesh* wheels[] = {&parts.front_wheel_neg_x, &parts.front_wheel_pos_x};
  for (int i = 0; i < 2; ++i) {
    Bounds b;
    b.add(*wheels[i]);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(b.centre()[a], parts.pivots[i][a], 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, CarPresetTest, ::testing::ValuesIn(kPresets),
                         [](const auto& info) {
                           return std::string(racer_mesh::car_presets()[info.param.index].first);
                         });

TEST(CarMeshTest, StandardPivotsArePinned) {
  const CarParts parts = racer_mesh::car_mesh(preset(0));
  EXPECT_EQ(parts.pivots[0], (Vec3{-0.56f, 0.28f, 0.95f}));
  EXPECT_EQ(parts.pivots[1], (Vec3{0.56f, 0.28f, 0.95f}));
}

TEST(CarMeshTest, FullSpoilerPutsTheWingAtItsHeightAndSpan) {
  const CarSpec spec{"sunburst", 1.0, 1.1, 1.0, 1.0};
  const CarParts parts = racer_mesh::car_mesh(spec);
  const size_t wing_from = kHullV + kChassisV + kHoopV;
  ASSERT_EQ(parts.body.vertices.size(), wing_from + kWingV);
  Bounds plate, struts;
  plate.add(parts.body, wing_from, wing_from + 24);
  struts.add(parts.body, wing_from + 24);
  EXPECT_NEAR(plate.lo[1], 0.78f, 1e-6);
  EXPECT_NEAR(plate.hi[1], 0.78f + 0.07f, 1e-6);
  EXPECT_NEAR(plate.hi[0], 0.66f * 1.1f, 1e-6);
  EXPECT_NEAR(plate.lo[0], -0.66f * 1.1f, 1e-6);
  // The struts rise from the deck at 0.4 to the underside of the plate.
  EXPECT_NEAR(struts.lo[1], 0.4f, 1e-6);
  EXPECT_NEAR(struts.hi[1], 0.78f, 1e-6);
}

TEST(CarMeshTest, NoSpoilerMeansNoWing) {
  for (double s : {0.0, -0.5}) {
    const CarParts parts = racer_mesh::car_mesh({"sunburst", 1.0, 1.0, 1.0, s});
    EXPECT_EQ(parts.body.vertices.size(), kHullV + kChassisV + kHoopV) << s;
  }
}

TEST(CarMeshTest, HeightMovesOnlyTheCanopyTopAndTheHoop) {
  const CarParts low = racer_mesh::car_mesh({"sunburst", 1.1, 1.0, 0.7, 0.5});
  const CarParts high = racer_mesh::car_mesh({"sunburst", 1.1, 1.0, 1.3, 0.5});
  const auto lo_meshes = low.meshes();
  const auto hi_meshes = high.meshes();
  for (size_t p = 0; p < CarParts::kPartCount; ++p) {
    const Mesh& a = *lo_meshes[p];
    const Mesh& b = *hi_meshes[p];
    ASSERT_EQ(a.vertices.size(), b.vertices.size()) << p;
    EXPECT_EQ(a.indices, b.indices) << p;
    for (size_t i = 0; i < a.vertices.size(); ++i) {
      const Vec3& pa = a.vertices[i].position;
      const Vec3& pb = b.vertices[i].position;
      EXPECT_EQ(pa[0], pb[0]) << p << ":" << i;
      EXPECT_EQ(pa[2], pb[2]) << p << ":" << i;
      const bool in_hoop = p == 0 && i >= kHullV + kChassisV && i < kHullV + kChassisV + kHoopV;
      if (p == 4) {
        // The equator ring keeps its height; every ring above it rises.
        EXPECT_EQ(pa[1] == pb[1], pa[1] == 0.42f) << i;
      } else if (in_hoop) {
        // Only the tops of the posts and the bar move.
        EXPECT_EQ(pa[1] == pb[1], pa[1] == 0.35f) << i;
      } else {
        EXPECT_EQ(pa[1], pb[1]) << p << ":" << i;
      }
    }
  }
  EXPECT_EQ(low.pivots, high.pivots);
}

void expect_same_parts(const CarParts& a, const CarParts& b) {
  for (size_t p = 0; p < CarParts::kPartCount; ++p) {
    EXPECT_EQ(a.meshes()[p]->vertices, b.meshes()[p]->vertices) << p;
    EXPECT_EQ(a.meshes()[p]->indices, b.meshes()[p]->indices) << p;
  }
  EXPECT_EQ(a.pivots, b.pivots);
}

TEST(CarMeshTest, OutOfBandSpecsBuildTheirNormalisedCar) {
  const CarSpec wild{"Nope", 2.0, 0.5, 9.0, -1.0};
  expect_same_parts(racer_mesh::car_mesh(wild), racer_mesh::car_mesh(wild.normalized()));
  expect_same_parts(racer_mesh::police_car_mesh(wild),
                    racer_mesh::police_car_mesh(wild.normalized()));
  // The paint never shapes the car.
  expect_same_parts(racer_mesh::car_mesh({"viper", 1, 1, 1, 0.6}), racer_mesh::car_mesh(preset(0)));
}

TEST(CarMeshTest, NanFactorsBuildTheNeutralShapeInsteadOfNanVertices) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expect_same_parts(racer_mesh::car_mesh({"sunburst", nan, nan, nan, nan}),
                    racer_mesh::car_mesh({"sunburst", 1.0, 1.0, 1.0, 0.0}));
  const CarParts partly = racer_mesh::car_mesh({"sunburst", 1.2, nan, 1.0, 0.6});
  for (const Mesh* m : partly.meshes()) {
    for (const auto& v : m->vertices) {
      for (float x : v.position) ASSERT_TRUE(std::isfinite(x));
    }
  }
}

TEST(CarMeshTest, PoliceCarAddsALightBarAndTwoBeacons) {
  for (size_t i = 0; i < 5; ++i) {
    const CarSpec spec = preset(i);
    const CarParts base = racer_mesh::car_mesh(spec);
    const CarParts cop = racer_mesh::police_car_mesh(spec);
    // Body: the base body, then one box.
    ASSERT_EQ(cop.body.vertices.size(), base.body.vertices.size() + 24);
    EXPECT_TRUE(std::equal(base.body.vertices.begin(), base.body.vertices.end(),
                           cop.body.vertices.begin()));
    // Lights: the base lights, then two domes.
    ASSERT_EQ(cop.lights.vertices.size(), base.lights.vertices.size() + 2 * kBeaconV);
    ASSERT_EQ(cop.lights.indices.size(), base.lights.indices.size() + 2 * kBeaconI);
    EXPECT_TRUE(std::equal(base.lights.vertices.begin(), base.lights.vertices.end(),
                           cop.lights.vertices.begin()));
    EXPECT_EQ(cop.rear_wheels.vertices, base.rear_wheels.vertices);
    EXPECT_EQ(cop.canopy.vertices, base.canopy.vertices);
    EXPECT_EQ(cop.pivots, base.pivots);
    expect_clean_faces(cop.body, "police body");
    expect_clean_faces(cop.lights, "police lights");

    // The bar rests on the canopy crown, the beacons on the bar, one each side.
    const float h = static_cast<float>(spec.height);
    const float crown = 0.42f + 0.34f * h;
    Bounds bar, left, right;
    bar.add(cop.body, base.body.vertices.size());
    right.add(cop.lights, base.lights.vertices.size(), base.lights.vertices.size() + kBeaconV);
    left.add(cop.lights, base.lights.vertices.size() + kBeaconV);
    EXPECT_GE(bar.lo[1], crown);
    EXPECT_LT(bar.lo[1], crown + 0.01f);
    EXPECT_NEAR(right.lo[1], bar.hi[1], 1e-6);
    EXPECT_NEAR(left.lo[1], bar.hi[1], 1e-6);
    EXPECT_LT(right.hi[0], 0.0f);
    EXPECT_GT(left.lo[0], 0.0f);
    EXPECT_NEAR(bar.centre()[2], -0.1f * static_cast<float>(spec.length), 1e-6);
  }
}

Mat4 some_car_matrix() {
  skorv3d_contract::math::Trs t;
  const double h = 0.7;
  t.rot = {0.0, std::sin(h / 2), 0.0, std::cos(h / 2)};
  t.pos = {12.5, 0.0, -40.25};
  return t.to_mat4();
}

TEST(FrontWheelModelTest, StraightWheelsKeepTheCarMatrixBitForBit) {
  const Mat4 car = some_car_matrix();
  const Vec3 pivot{-0.56f, 0.28f, 0.95f};
  EXPECT_EQ(racer_mesh::front_wheel_model(car, pivot, 0.0), car);
  EXPECT_EQ(racer_mesh::front_wheel_model(car, pivot, -0.0), car);
  EXPECT_EQ(racer_mesh::front_wheel_model(car, pivot, std::nan("")), car);
}

TEST(FrontWheelModelTest, SteerIsClampedToOne) {
  const Mat4 car = some_car_matrix();
  const Vec3 pivot{0.56f, 0.28f, 0.95f};
  EXPECT_EQ(racer_mesh::front_wheel_model(car, pivot, 3.0),
            racer_mesh::front_wheel_model(car, pivot, 1.0));
  EXPECT_EQ(racer_mesh::front_wheel_model(car, pivot, -7.0),
            racer_mesh::front_wheel_model(car, pivot, -1.0));
  EXPECT_NE(racer_mesh::front_wheel_model(car, pivot, 0.5),
            racer_mesh::front_wheel_model(car, pivot, 1.0));
}

TEST(FrontWheelModelTest, TurnsHalfARadianAboutTheHub) {
  const Vec3 pivot{0.56f, 0.28f, 0.95f};
  const std::array<double, 3> hub{pivot[0], pivot[1], pivot[2]};
  struct Case {
    double steer;
    double angle;
  };
  for (const Case c : {Case{1.0, 0.5}, Case{-1.0, -0.5}, Case{0.5, 0.25}}) {
    const Mat4 m = racer_mesh::front_wheel_model(Mat4::identity(), pivot, c.steer);
    const auto at_hub = m.transform_point(hub);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(at_hub[a], hub[a], 1e-12) << c.steer;
    // A point one unit ahead of the hub swings toward +x for a positive steer,
    // the way a growing heading turns the car.
    const auto ahead = m.transform_point({hub[0], hub[1], hub[2] + 1.0});
    EXPECT_NEAR(ahead[0] - hub[0], std::sin(c.angle), 1e-12) << c.steer;
    EXPECT_NEAR(ahead[1] - hub[1], 0.0, 1e-12) << c.steer;
    EXPECT_NEAR(ahead[2] - hub[2], std::cos(c.angle), 1e-12) << c.steer;
  }
  // On a placed car the hub still maps to where the car puts it.
  const Mat4 car = some_car_matrix();
  const auto placed = racer_mesh::front_wheel_model(car, pivot, 1.0).transform_point(hub);
  const auto expected = car.transform_point(hub);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(placed[a], expected[a], 1e-12);
}

}  // namespace car_mesh_test
