#include "scene/car_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace car_effects_test {

using playtest::EffectPose;
using playtest::Rgba;
using skorv3d_contract::math::Mat4;

using P3 = std::array<double, 3>;

double column_length(const Mat4& m, int c) {
  return std::sqrt(m.at(0, c) * m.at(0, c) + m.at(1, c) * m.at(1, c) + m.at(2, c) * m.at(2, c));
}

P3 translation(const Mat4& m) {
  return {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
}

// Where the model matrix sends the mesh's +z, normalised.
P3 forward_of(const Mat4& m) {
  const double l = column_length(m, 2);
  return {m.at(0, 2) / l, m.at(1, 2) / l, m.at(2, 2) / l};
}

void expect_near3(const P3& a, const P3& b, double tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " axis " << i;
}

TEST(FlameTonguesTest, SpentNitroAtTheStartIsSmallWithAShiftedPhase) {
  const auto f = playtest::racer_flame_tongues({0, 0, 0}, 0.0, 0.0, 0.0, 1.0);
  // k = 0.8 and p0 = 0.35 x 2.5 = 0.875; the tongues are 2.1 apart in phase.
  EXPECT_DOUBLE_EQ(f[0].model.at(0, 0), 0.8 * (1.0 + 0.12 * std::sin(0.875)));
  EXPECT_DOUBLE_EQ(f[1].model.at(0, 0), 0.8 * (1.0 + 0.12 * std::sin(0.875 + 2.1)));
  EXPECT_DOUBLE_EQ(f[2].model.at(0, 0), 0.8 * (1.0 + 0.12 * std::sin(0.875 + 4.2)));
}

TEST(FlameTonguesTest, SizeGrowsWithTheBurnLeftUpToAFullCharge) {
  struct Case {
    double nitro;
    double phase;
    double k;
    double p0;
  };
  const Case cases[] = {
      {2.5, 3.0, 1.4, 2.7},           // a full charge: k tops out, phase from distance alone
      {7.0, 3.0, 1.4, 2.7},           // more than a charge changes nothing
      {1.25, 0.0, 1.1, 0.4375},       // half a charge: half way up, p0 = 0.35 x 1.25
      {-1.0, 2.0, 0.8, 1.8 + 1.225},  // below zero the size stays at its floor
  };
  for (const Case& c : cases) {
    const auto f = playtest::racer_flame_tongues({0, 0, 0}, 0.0, c.nitro, c.phase, 1.0);
    for (int i = 0; i < 3; ++i) {
      const double g = c.k * (1.0 + 0.12 * std::sin(c.p0 + 2.1 * i));
      EXPECT_NEAR(column_length(f[i].model, 0), g, 1e-12) << c.nitro << " tongue " << i;
      EXPECT_NEAR(column_length(f[i].model, 1), g, 1e-12) << c.nitro << " tongue " << i;
      EXPECT_NEAR(column_length(f[i].model, 2), g, 1e-12) << c.nitro << " tongue " << i;
    }
  }
}

TEST(FlameTonguesTest, SitBehindTheCarAndPointAwayFromItsHeading) {
  const P3 car{4.0, 1.5, -9.0};
  for (double length : {0.8, 1.0, 1.3}) {
    for (double h : {0.0, M_PI / 2, -M_PI / 2, 2.5, M_PI}) {
      const auto f = playtest::racer_flame_tongues(car, h, 1.0, 12.0, length);
      const P3 fwd{std::sin(h), 0.0, std::cos(h)};
      const P3 at{car[0] - 1.7 * length * fwd[0], car[1] + 0.35, car[2] - 1.7 * length * fwd[2]};
      for (const EffectPose& t : f) {
        expect_near3(translation(t.model), at, 1e-12, "tongue position");
        // The meshes trail along their -z, so +z must be the car's forward.
        expect_near3(forward_of(t.model), fwd, 1e-12, "tongue direction");
      }
    }
  }
  // The worked headings: 0 puts them straight behind, a quarter turn to -x.
  const auto straight = playtest::racer_flame_tongues({1, 2, 3}, 0.0, 0.0, 0.0, 1.0);
  EXPECT_EQ(translation(straight[0].model), (P3{1.0, 2.0 + 0.35, 3.0 - 1.7}));
  const auto quarter = playtest::racer_flame_tongues({1, 2, 3}, M_PI / 2, 0.0, 0.0, 1.0);
  expect_near3(translation(quarter[0].model), {1.0 - 1.7, 2.35, 3.0}, 1e-12, "quarter turn");
}

bool between(const Rgba& c, const Rgba& a, const Rgba& b) {
  for (int i = 0; i < 3; ++i) {
    if (c[i] < std::min(a[i], b[i]) || c[i] > std::max(a[i], b[i])) return false;
  }
  return c[3] == 1.0f;
}

TEST(FlameTonguesTest, ColoursStayBetweenTheirEnds) {
  const Rgba core_a{1, 0.96f, 0.86f, 1}, orange{1, 0.62f, 0.20f, 1};
  const Rgba red_orange{1, 0.30f, 0.15f, 1}, dark_red{0.55f, 0.18f, 0.08f, 1};
  float plume_lo = 1.0f, plume_hi = 0.0f;
  for (int i = 0; i < 400; ++i) {
    const double s = i * 0.173;
    const double n = (i % 7) * 0.5;
    const auto f = playtest::racer_flame_tongues({0, 0, 0}, 0.3, n, s, 1.0);
    EXPECT_TRUE(between(f[0].color, core_a, orange)) << s;
    EXPECT_TRUE(between(f[1].color, red_orange, orange)) << s;
    EXPECT_TRUE(between(f[2].color, dark_red, red_orange)) << s;
    plume_lo = std::min(plume_lo, f[1].color[1]);
    plume_hi = std::max(plume_hi, f[1].color[1]);
  }
  // The plume swings all the way between red-orange and orange.
  EXPECT_NEAR(plume_lo, 0.30f, 1e-3);
  EXPECT_NEAR(plume_hi, 0.62f, 1e-3);
  // The core only leans a little toward orange.
  const auto f = playtest::racer_flame_tongues({0, 0, 0}, 0.0, 0.0, 0.0, 1.0);
  const double t = 0.15 * (0.5 + 0.5 * std::sin(1.7 * 0.875));
  EXPECT_FLOAT_EQ(f[0].color[1], 0.96f + (0.62f - 0.96f) * static_cast<float>(t));
}

TEST(DriftDustTest, SizeGrowsWithSidewaysSpeedWhateverItsSign) {
  struct Case {
    double lateral;
    double base;
  };
  const Case cases[] = {{0.0, 0.45}, {9.0, 0.7}, {-9.0, 0.7}, {18.0, 0.95}, {-40.0, 0.95}};
  for (const Case& c : cases) {
    const auto d = playtest::racer_drift_dust({0, 0, 0}, 0.0, c.lateral, 0.0, 1.0);
    const double p0 = 0.6 * std::fabs(c.lateral);
    for (int i = 0; i < 2; ++i) {
      const double h = c.base * (1.0 + 0.16 * std::sin(p0 + 1.9 * i));
      // Flat, wide puffs.
      EXPECT_NEAR(column_length(d[i].model, 0), 1.35 * h, 1e-12) << c.lateral;
      EXPECT_NEAR(column_length(d[i].model, 1), 0.5 * h, 1e-12) << c.lateral;
      EXPECT_NEAR(column_length(d[i].model, 2), 1.35 * h, 1e-12) << c.lateral;
    }
  }
  // At rest and at distance 0 the first puff has exactly the base size.
  const auto still = playtest::racer_drift_dust({0, 0, 0}, 0.0, 0.0, 0.0, 1.0);
  EXPECT_DOUBLE_EQ(still[0].model.at(0, 0), 1.35 * 0.45);
  EXPECT_DOUBLE_EQ(still[0].model.at(1, 1), 0.5 * 0.45);
  for (double v : {3.5, 17.0, 25.0}) {
    const auto a = playtest::racer_drift_dust({1, 0, 2}, 0.4, v, 33.0, 1.1);
    const auto b = playtest::racer_drift_dust({1, 0, 2}, 0.4, -v, 33.0, 1.1);
    EXPECT_EQ(a, b) << v;
  }
}

TEST(DriftDustTest, PuffsFollowTheRearWheelsRightThenLeft) {
  const P3 car{-3.0, 0.5, 20.0};
  for (double length : {0.8, 1.25}) {
    for (double h : {0.0, 1.0, M_PI / 2, -2.2, M_PI}) {
      const auto d = playtest::racer_drift_dust(car, h, 6.0, 4.0, length);
      const P3 fwd{std::sin(h), 0.0, std::cos(h)};
      // The car's +x side, seen from above: the mesh x axis turned by h.
      const P3 side{std::cos(h), 0.0, -std::sin(h)};
      const double sides[] = {-0.85, 0.85};
      for (int i = 0; i < 2; ++i) {
        const P3 p = translation(d[i].model);
        const P3 rel{p[0] - car[0], p[1] - car[1], p[2] - car[2]};
        EXPECT_NEAR(rel[0] * fwd[0] + rel[2] * fwd[2], -1.15 * length, 1e-12) << h;
        EXPECT_NEAR(rel[0] * side[0] + rel[2] * side[2], sides[i] * length, 1e-12) << h;
        EXPECT_NEAR(rel[1], 0.12, 1e-12) << h;
        expect_near3(forward_of(d[i].model), fwd, 1e-12, "puff direction");
      }
    }
  }
  // Heading 0: the right-hand puff sits at -x.
  const auto d = playtest::racer_drift_dust({0, 0, 0}, 0.0, 0.0, 0.0, 1.0);
  EXPECT_EQ(translation(d[0].model), (P3{-0.85, 0.12, -1.15}));
  EXPECT_EQ(translation(d[1].model), (P3{0.85, 0.12, -1.15}));
}

TEST(DriftDustTest, ColoursStayBetweenDunAndSand) {
  const Rgba dun{0.56f, 0.47f, 0.33f, 1}, sand{0.74f, 0.66f, 0.52f, 1};
  for (int i = 0; i < 300; ++i) {
    const auto d = playtest::racer_drift_dust({0, 0, 0}, 0.0, (i % 11) - 5.0, i * 0.31, 1.0);
    EXPECT_TRUE(between(d[0].color, dun, sand)) << i;
    EXPECT_TRUE(between(d[1].color, dun, sand)) << i;
  }
  // t = 0.5 + 0.5 sin(1.3 p): at rest and distance 0, half way.
  const auto d = playtest::racer_drift_dust({0, 0, 0}, 0.0, 0.0, 0.0, 1.0);
  EXPECT_FLOAT_EQ(d[0].color[0], 0.56f + (0.74f - 0.56f) * 0.5f);
}

}  // namespace car_effects_test
