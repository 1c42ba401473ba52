#include "scene/ramp_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "contract/math.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "scene/scene_placement.h"
#include "scene/tests/racer_run.h"
#include "scene/view_clearance.h"
#include "sim/racer.h"
#include "sim/ramp.h"

namespace ramp_view_test {

namespace road = skorv_racer_sim::road;

// A ramp's wedge covers the part of its road the deck covers.
TEST(RampPlacement, TheWedgeStopsAtTheRoadsEdges) {
  struct Case {
    double lateral, width;
    double wedge_width, shift;
  };
  const Case cases[] = {
      {0.0, 30.0, 20.0, 0.0},  // a drawn stroke longer than the road is wide
      {6.0, 8.0, 8.0, 0.0},    // wholly on the road
      {8.0, 8.0, 6.0, -1.0},   // over the left edge
      {-8.0, 8.0, 6.0, 1.0},   // over the right edge
  };
  for (const Case& c : cases) {
    road::RampSpec spec;
    spec.lateral = c.lateral;
    spec.width = c.width;
    spec.grade = road::RAMP_GRADE;
    spec.deck_length = road::RAMP_DECK_LENGTH;
    // The deck's centre on a road heading along +x (the car's heading pi/2).
    const playtest::SceneRamp ramp{spec, {100.0, 50.0 + c.lateral, 0.0}};
    const playtest::ScenePlacement p = playtest::ramp_placement(ramp, 10.0, 0.0);
    EXPECT_NEAR(p.trs.scale[0], c.wedge_width, 1e-12) << c.lateral;
    EXPECT_NEAR(p.trs.scale[1], road::RAMP_GRADE * road::RAMP_DECK_LENGTH, 1e-12);
    EXPECT_NEAR(p.trs.scale[2], road::RAMP_DECK_LENGTH, 1e-12);
    EXPECT_NEAR(p.trs.pos[0], 100.0, 1e-12);
    EXPECT_NEAR(p.trs.pos[2], 50.0 + c.lateral + c.shift, 1e-12) << c.lateral;
    EXPECT_EQ(p.color, playtest::RAMP_COLOR);
  }
}

// A ramp in a view that looks back at the car (the eye ahead of it, up the
// road) thins out frame by frame as the car and its eye come up to it, and is
// at its see-through alpha by the time it stands in the way; seen from behind
// the car it stays opaque until it blocks the view.
TEST(RampView, ThinsOutBeforeItFillsTheRearView) {
  // A deck 20 wide and 12 long along z, rising 4.2 from z = -6 to z = 6.
  const std::array<float, 16> wedge = skorv3d_contract::math::narrowed(
      playtest::turned_trs(0.0, {0.0, 0.0, 0.0}, {20.0, 4.2, 12.0}).to_mat4());
  float last = 1.0f;
  bool blocked = false;
  // A car at 50 mph moves about 0.37 a frame.
  for (double z = -80.0; z < 0.0; z += 0.37) {
    const playtest::SceneViewer rear = playtest::scene_viewer({1.0, 2.6, z + 7.0}, 1.0, 0.0, z);
    const float a = playtest::ramp_view_alpha(wedge, rear);
    if (z < -80.0 + 0.1) {
      EXPECT_EQ(a, 1.0f);
    }
    EXPECT_LE(a, last + 1e-6f) << z;
    EXPECT_LE(last - a, 0.05f) << "one frame's step at " << z;
    if (playtest::wedge_blocks_view(wedge, rear)) {
      blocked = true;
      EXPECT_EQ(a, playtest::SEE_THROUGH_ALPHA) << z;
    }
    last = a;
  }
  EXPECT_TRUE(blocked);
  EXPECT_EQ(last, playtest::SEE_THROUGH_ALPHA);
  // The chase view behind a car coming up to the ramp: opaque.
  for (double z = -40.0; z < -7.0; z += 1.0) {
    const playtest::SceneViewer chase = playtest::scene_viewer({1.0, 2.6, z - 7.0}, 1.0, 0.0, z);
    EXPECT_EQ(playtest::ramp_view_alpha(wedge, chase), 1.0f) << z;
  }
}

// Where the spot under a car lies: nowhere while the car touches the road or
// a ramp's slope, under the car just over the centre line in the air, the
// car's footprint and darkest just off the ground, smaller and fainter as it
// climbs, and no smaller or fainter past the fade height.
TEST(AirShadow, PlacementByHeight) {
  constexpr double base = 2.0;
  const struct {
    const char* what;
    double height;
    bool grounded;
    bool spot;
    double width, length;  // of the spot
    float alpha;
  } cases[] = {
      {"grounded", 0.0, true, false, 0, 0, 0},
      {"riding a ramp's slope", 2.5, true, false, 0, 0, 0},
      {"just off the road", 0.05, false, false, 0, 0, 0},
      {"in the air, low", 1.2, false, true, 2.2 * 0.94, 4.4 * 0.94, 0.2f * 0.92f},
      {"in the air, high", 12.0, false, true, 2.2 * 0.4, 4.4 * 0.4, 0.2f * 0.2f},
      {"over the top", 30.0, false, true, 2.2 * 0.4, 4.4 * 0.4, 0.2f * 0.2f},
  };
  for (const auto& c : cases) {
    skorv_racer_sim::racer::CarState car;
    car.x = 40.0;
    car.z = -7.0;
    car.y = base + c.height;
    car.heading = 0.3;
    car.grounded = c.grounded;
    const std::optional<playtest::ScenePlacement> p = playtest::air_shadow_placement(car, base);
    ASSERT_EQ(p.has_value(), c.spot) << c.what;
    if (!p) continue;
    EXPECT_DOUBLE_EQ(p->trs.pos[0], 40.0) << c.what;
    EXPECT_DOUBLE_EQ(p->trs.pos[2], -7.0) << c.what;
    EXPECT_NEAR(p->trs.pos[1], base + playtest::STRIP_LIFT + playtest::DASH_LIFT + 0.03, 1e-12)
        << c.what;
    EXPECT_NEAR(p->trs.scale[0], c.width, 1e-9) << c.what;
    EXPECT_NEAR(p->trs.scale[2], c.length, 1e-9) << c.what;
    EXPECT_NEAR(p->color[3], c.alpha, 1e-6) << c.what;
    // See-through, so that the road shows through it.
    EXPECT_LT(p->color[3], 0.5f) << c.what;
  }
}

// How far above the simulated car the car is drawn: up the slope by the
// share of the deck behind it while it is on the deck (cut to the road), and
// in the air from the lip's height at the launch down to nothing by the
// landing, by the share of the flight flown.
TEST(RampRideLift, UpTheSlopeAndDownThroughTheFlight) {
  constexpr double kGravity = 20.0;
  constexpr double kLip = road::RAMP_GRADE * road::RAMP_DECK_LENGTH;
  // A deck 8 wide on a road 20 wide heading along +x, its centre at (100,
  // 50): `along` runs from its low end, `across` from the road's centre line.
  const auto ramp_at = [](double lateral) {
    road::RampSpec spec;
    spec.lateral = lateral;
    spec.width = 8.0;
    spec.grade = road::RAMP_GRADE;
    spec.deck_length = road::RAMP_DECK_LENGTH;
    return playtest::RampInReach{{spec, {100.0, 50.0, 0.0}}, 10.0};
  };
  struct Case {
    const char* what;
    double lateral;  // of the deck
    double along, across;
    bool grounded;
    double height, vy;
    double lift;
  };
  const Case cases[] = {
      {"at the low end", 0.0, 0.0, 0.0, true, 0.0, 0.0, 0.0},
      {"half way up", 0.0, 6.0, 0.0, true, 0.0, 0.0, kLip / 2.0},
      {"at the lip", 0.0, 12.0, 0.0, true, 0.0, 0.0, kLip},
      {"past the lip", 0.0, 12.5, 0.0, true, 0.0, 0.0, 0.0},
      {"before the deck", 0.0, -0.5, 0.0, true, 0.0, 0.0, 0.0},
      {"at the deck's side", 0.0, 6.0, 3.9, true, 0.0, 0.0, kLip / 2.0},
      {"beside the deck", 0.0, 6.0, 4.1, true, 0.0, 0.0, 0.0},
      {"on the deck within the road", 8.0, 6.0, 9.9, true, 0.0, 0.0, kLip / 2.0},
      {"on the deck past the road's edge", 8.0, 6.0, 10.1, true, 0.0, 0.0, 0.0},
      // In the air, 10 up at the lip: at the top of the flight after 2.5.
      {"leaving the lip", 0.0, 14.0, 0.0, false, 0.0, 10.0, kLip},
      {"at the top", 0.0, 20.0, 0.0, false, 2.5, 0.0, kLip / 2.0},
      {"three quarters flown", 0.0, 30.0, 0.0, false, 1.875, -5.0, kLip / 4.0},
      {"landing", 0.0, 40.0, 0.0, false, 0.0, -10.0, 0.0},
      {"in the air without a speed", 0.0, 14.0, 0.0, false, 0.0, 0.0, 0.0},
  };
  // A generated network: the plain spine has no ramps.
  skorv_racer_sim::racer::RacerSim racer = scene_test::run_on_map(1, 0);
  ASSERT_TRUE(racer.network);
  for (const Case& c : cases) {
    const playtest::RampInReach ramp = ramp_at(c.lateral);
    racer.car.x = 100.0 + c.along - road::RAMP_DECK_LENGTH / 2.0;
    racer.car.z = 50.0 + c.across - c.lateral;
    racer.car.y = playtest::SCENE_GROUND_HEIGHT + c.height;
    racer.car.vy = c.vy;
    racer.car.grounded = c.grounded;
    const std::vector<playtest::RampInReach> ramps = {ramp};
    EXPECT_NEAR(playtest::ramp_ride_lift(racer, ramps, kGravity), c.lift, 1e-9) << c.what;
    EXPECT_NEAR(playtest::shown_car(racer, ramps, kGravity).y, racer.car.y + c.lift, 1e-9)
        << c.what;
  }
  // Off road graphs nothing lifts the car.
  skorv_racer_sim::racer::RacerSim spine = scene_test::run_on_map(0, 0);
  ASSERT_FALSE(spine.network);
  spine.car.x = 100.0;
  spine.car.z = 50.0;
  spine.car.grounded = true;
  EXPECT_EQ(playtest::ramp_ride_lift(spine, std::vector{ramp_at(0.0)}, kGravity), 0.0);
}

}  // namespace ramp_view_test
