// What the rails of the live racer's view do from one frame to the next, on a
// scripted drift circle, worked out as the route step works it out: the
// quads in reach refreshed, the chase camera placed, and the quads that give
// way to it sunk by the view's own record of them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "race/racer_demo.h"
#include "race/racer_frame.h"
#include "route/route_quads.h"
#include "scene/race_view.h"
#include "scene/route_props.h"
#include "scene/scene_placement.h"
#include "scene/tests/racer_run.h"
#include "scene/view_clearance.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace racer_rail_view_test {

using skorv_racer_sim::racer::RacerSim;

// A quad by where it stands across its near end, to a hundredth and whatever
// its height (a sunk quad is the same quad), so that a rebuild of the quads
// in reach finds it again.
using QuadKey = std::array<long, 4>;
QuadKey key_of(const playtest::RoadQuad& q) {
  return {std::lround(q.corners[0][0] * 100.0f), std::lround(q.corners[0][2] * 100.0f),
          std::lround(q.corners[1][0] * 100.0f), std::lround(q.corners[1][2] * 100.0f)};
}

// A frame's quad keys as a set: sorted and without repeats, made at once
// rather than a node at a time (thousands of quads a frame).
using QuadKeys = std::vector<QuadKey>;
void settle(QuadKeys& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}
bool holds(const QuadKeys& keys, const QuadKey& q) {
  return std::binary_search(keys.begin(), keys.end(), q);
}

// One tick of a drift circle after `lead` ticks of the scripted run down the
// road: throttle, wheel hard left and handbrake, no cops.
void drift_tick(RacerSim& sim, int tick, int lead) {
  sim.heat.cops.clear();
  sim.cop_tracks.clear();
  sim.heat.spawn_timer = 1e9;
  skorv_racer_sim::racer::RacerInput in =
      scene_test::run_input(sim, static_cast<std::uint64_t>(tick));
  in.nitro = false;
  if (tick >= lead) {
    in.left = true;
    in.right = false;
    in.handbrake = true;
  }
  sim.advance({}, 0.0, in, scene_test::kTick);
}

// Drift-circling on the kerbed maps, in the chase view and looking back, a
// frame a tick: no kerb block within 25 of the camera is drawn for exactly
// one frame, neither by the give-way nor by a rebuild of what is in reach
// (each frame on CITY, at a new square of reach on SKORV CITY).
TEST(RacerRailView, DriftCirclingNoKerbBlockShowsForOneFrame) {
  struct Case {
    std::size_t map;
    int lead;
  };
  constexpr Case kCases[] = {{2, 0}, {2, 600}, {3, 0}, {3, 600}};
  constexpr int kFrames = 1800;
  for (const Case& c : kCases) {
    for (bool looking_back : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "map " << c.map << " lead " << c.lead << (looking_back ? " rear" : " chase"));
      const skorv_racer_sim::road::MapSpec map = scene_test::preset_map(c.map);
      const std::optional<double> rail_height = playtest::route_rail_height(&map);
      ASSERT_TRUE(rail_height);
      RacerSim sim = RacerSim::new_map(app::RACER_SEED, map);
      app::RouteQuadsCache cache;
      std::vector<playtest::RoadQuad> scratch;
      // Each frame's drawn quads, and those of them by the camera.
      std::vector<QuadKeys> drawn, by_camera;
      for (int tick = 0; tick < c.lead + kFrames; ++tick) {
        drift_tick(sim, tick, c.lead);
        if (tick < c.lead) continue;
        app::refresh_route_quads(cache, sim, &map, playtest::SCENE_GROUND_HEIGHT);
        const app::RaceFollow follow = app::race_follow(sim);
        const app::RaceView view =
            app::race_view(app::racer_chase_camera(follow.car, looking_back), 16.0 / 9.0, follow);
        const std::span<const playtest::RoadQuad> rails = playtest::rails_for_view(
            cache.route.rails, static_cast<float>(*rail_height), view.viewer, cache.rails_given_way,
            scratch, cache.route.rail_runs);
        QuadKeys d, near;
        d.reserve(rails.size());
        for (const playtest::RoadQuad& q : rails) {
          if (q.corners[0][1] < -1.0f) continue;  // sunk
          d.push_back(key_of(q));
          const double dx = q.corners[0][0] - view.viewer.eye[0];
          const double dz = q.corners[0][2] - view.viewer.eye[2];
          if (dx * dx + dz * dz < 25.0 * 25.0) near.push_back(key_of(q));
        }
        settle(d);
        settle(near);
        drawn.push_back(std::move(d));
        by_camera.push_back(std::move(near));
      }
      std::size_t blinks = 0;
      for (std::size_t k = 1; k + 1 < drawn.size(); ++k) {
        for (const QuadKey& q : by_camera[k]) {
          blinks += !holds(drawn[k - 1], q) && !holds(drawn[k + 1], q);
        }
      }
      EXPECT_EQ(blinks, 0u);
      // The circle does bring the kerb into the view's way now and then.
    }
  }
}

// Drift-circling on SKORV CITY the car moves each tick only as far as its own
// speed carries it. The circle brings the car along the wide road's wall up
// to where a narrower road leaves it; there the narrow road's centre line is
// the nearer one while the car is still on the wide road, and the edge once
// held it by the narrow road's band, snapping it across by about 2.7 in one
// tick (at x = 1786.8), the whole picture and the kerb by the camera with it.
TEST(RacerRailView, DriftCirclingTheCarNeverJumps) {
  RacerSim sim = RacerSim::new_map(app::RACER_SEED, scene_test::preset_map(3));
  for (int tick = 0; tick < 1800; ++tick) {
    const skorv_racer_sim::racer::CarState was = sim.car;
    drift_tick(sim, tick, 0);
    const double moved = std::hypot(sim.car.x - was.x, sim.car.z - was.z);
    const double carried =
        std::max(std::hypot(was.speed, was.lateral), std::hypot(sim.car.speed, sim.car.lateral)) *
        scene_test::kTick;
    EXPECT_LE(moved, 1.5 * carried + 0.05) << "tick " << tick;
  }
}

}  // namespace racer_rail_view_test
