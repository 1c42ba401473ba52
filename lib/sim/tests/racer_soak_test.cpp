// One simulated hour of a scripted chase on the generated network: every pose
// stays finite and the network keeps at most 128 blocks resident however far
// the car drives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "contract/sanitized.h"
#include "racer_script.h"
#include "sim/racer.h"
#include "sim/road_network.h"

namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
using racer::RacerSim;

namespace racer_soak_test {

constexpr std::uint64_t kHourAt60 = 216'000;

constexpr bool kSanitized = skorv3d_contract::ADDRESS_SANITIZED;

// The whole hour in an ordinary build; ten minutes of it under the
// sanitizers, which run the simulation about ten times slower.
// SKORV_SOAK_TICKS overrides both.
std::uint64_t soak_ticks() {
  if (const char* env = std::getenv("SKORV_SOAK_TICKS")) {
    const std::uint64_t n = std::strtoull(env, nullptr, 10);
    if (n > 0) return n;
  }
  return kSanitized ? kHourAt60 / 6 : kHourAt60;
}

bool finite_car(const racer::CarState& c) {
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) &&
         std::isfinite(c.heading) && std::isfinite(c.speed) && std::isfinite(c.lateral) &&
         std::isfinite(c.vy) && std::isfinite(c.nitro_time);
}

TEST(RacerSoak, AnHourOfChaseOnTheNetworkStaysFiniteAndBounded) {
  const std::uint64_t ticks = soak_ticks();
  const double dt = 1.0 / 60.0;
  const racer::GroundVehicleTuning tuning{};
  RacerSim r = RacerSim::new_network_spec(61474, 0.6).with_goal_seed(0xBADC0DE);
  const auto graph = r.network->source.network_graph();

  std::size_t most_cops = 0;
  std::uint64_t hits = 0;
  std::uint64_t takedowns_or_misses = 0;
  for (std::uint64_t i = 0; i < ticks; ++i) {
    // Keep the one run going for the whole hour: the goal out of reach and
    // the hit points topped up, so that the car gets far down the road with
    // the heat at its highest.
    r.goal.x = 1e9;
    r.goal.z = 1e9;
    r.hit_points = racer::START_HIT_POINTS;
    const racer::StepReport rep = r.advance(tuning, 0.0, racer::script::script_input(r, i, dt), dt);

    ASSERT_TRUE(finite_car(r.car)) << "tick " << i;
    ASSERT_TRUE(std::isfinite(rep.x) && std::isfinite(rep.z) && std::isfinite(rep.heading) &&
                std::isfinite(rep.speed) && std::isfinite(rep.distance_left))
        << "tick " << i;
    for (const auto& cop : r.heat.cops) ASSERT_TRUE(finite_car(cop.car)) << "tick " << i;
    for (const auto& crashed : r.crashed_cops) {
      ASSERT_TRUE(std::isfinite(crashed.x) && std::isfinite(crashed.z)) << "tick " << i;
    }
    ASSERT_EQ(r.cop_tracks.size(), r.heat.cops.size());
    ASSERT_LE(r.heat.cops.size(), 5u);
    const racer::NetworkState& n = *r.network;
    ASSERT_TRUE(std::isfinite(n.cursor.distance) && std::isfinite(n.route_distance));
    ASSERT_GE(n.cursor.distance, 0.0);
    ASSERT_EQ(n.window.stations.size(), road::WINDOW_STATIONS);

    const auto [first, count] = graph->resident();
    ASSERT_LE(count, road::MAX_RESIDENT_BLOCKS) << "tick " << i;
    // The car's own block is always among them.
    ASSERT_GE(n.cursor.edge, first) << "tick " << i;
    ASSERT_LT(n.cursor.edge, first + count) << "tick " << i;

    most_cops = std::max(most_cops, r.heat.cops.size());
    hits += rep.hit;
    takedowns_or_misses += rep.takedowns + rep.near_misses;
  }
  EXPECT_EQ(r.run_state, racer::RunState::Running);
  EXPECT_EQ(r.heat.level, 5);
  EXPECT_EQ(most_cops, 5u);
  EXPECT_GT(hits, 0u);
  EXPECT_GT(takedowns_or_misses, 0u);
  // Far enough down the road that the resident window has slid on.
  if (ticks == kHourAt60) {
    EXPECT_GT(r.network->cursor.edge, 2 * road::MAX_RESIDENT_BLOCKS);
    EXPECT_GT(graph->resident().first, 0u);
  }
  RecordProperty("blocks", std::to_string(r.network->cursor.edge));
  RecordProperty("score", std::to_string(r.board.score));
}

}  // namespace racer_soak_test
