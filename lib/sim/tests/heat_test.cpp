// Where cops appear and when they come back: the placements the spawn draw
// chooses, the branch anchors of a hot chase on a network, the cop cap, the
// relocation of cops left behind and the near-miss test, each set up so that
// the rule alone decides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "sim/cop.h"
#include "sim/racer.h"
#include "sim/racer_phases.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"
#include "sim/road_window.h"

namespace heat_test {

namespace road = skorv_racer_sim::road;
namespace cop = skorv_racer_sim::cop;
namespace phases = skorv_racer_sim::racer::phases;
using skorv_racer_sim::racer::RacerSim;

constexpr double kTinyStep = 1e-6;

// A racer on the plain spine, driven `driven` units, its car on the centre
// line facing along the road, its window around it.
RacerSim spine_racer(double driven) {
  RacerSim r(11);
  r.driven = driven;
  r.road_window = road::RoadWindow::around(driven);
  const road::RoadPose p = road::spine_point(driven);
  r.car.x = p.x;
  r.car.z = p.y;
  r.car.heading = std::numbers::pi / 2.0 - p.heading;
  return r;
}

// The ahead anchors of the plain spine as the rule gives them: mid-segment
// points of the window 150 to 700 ahead of the driven distance.
std::vector<road::SpawnAnchor> spine_ahead(const RacerSim& r) {
  std::vector<road::SpawnAnchor> out;
  for (const road::RoadSegment& seg : r.road_window.segments) {
    const double s = seg.start_distance + 37.5;
    if (s - r.driven < 150.0 || s - r.driven > 700.0) continue;
    const road::RoadPose p = road::spine_point(s);
    out.push_back({p.x, p.y, p.heading, s, 0.0});
  }
  return out;
}

std::vector<road::SpawnAnchor> side_of(const RacerSim& r) {
  std::vector<road::SpawnAnchor> out;
  for (const road::SpawnAnchor& a : r.road_window.cop_spawn_anchors()) out.push_back(a);
  return out;
}

// The first stream state from `from` whose next draw passes the test.
std::uint64_t rng_whose_draw(const std::function<bool(std::uint64_t)>& wanted,
                             std::uint64_t from = 1) {
  for (std::uint64_t s = from;; ++s) {
    cop::HeatDirector h(s);
    if (wanted(h.draw())) return s;
  }
}

std::uint64_t next_draw(std::uint64_t rng) {
  cop::HeatDirector h(rng);
  return h.draw();
}

bool bit(std::uint64_t r, unsigned k) {
  return (r >> k & 1u) != 0;
}

// One phase one that spawns right away, with a step too short to move
// anything.
void spawn_now(RacerSim& r) {
  r.heat.spawn_timer = kTinyStep / 2.0;
  phases::heat_phase_one(r, {}, 0.0, kTinyStep);
}

void expect_at(const cop::CopState& got, const cop::CopState& want, const char* what) {
  EXPECT_NEAR(got.car.x, want.car.x, 1e-6) << what;
  EXPECT_NEAR(got.car.z, want.car.z, 1e-6) << what;
  EXPECT_NEAR(got.car.heading, want.car.heading, 1e-6) << what;
  EXPECT_EQ(got.waiting, want.waiting) << what;
  EXPECT_EQ(got.lane, want.lane) << what;
}

TEST(CopSpawning, TheDrawsBitsChooseAheadOrShoulder) {
  const struct {
    const char* what;
    std::uint64_t score;  // 0: level 1; 500: level 3
    bool bit33, bit34;
    bool ahead;
  } cases[] = {
      {"bit 33 sends it ahead", 0, true, false, true},
      {"bit 34 alone does not at level 1", 0, false, true, false},
      {"bit 34 does from level 3", 500, false, true, true},
      {"neither bit: the shoulder", 500, false, false, false},
  };
  for (const auto& c : cases) {
    RacerSim r = spine_racer(3000.0);
    r.board.score = c.score;
    r.heat.level = cop::heat_level(c.score, 0.0);
    r.heat.rng = rng_whose_draw(
        [&](std::uint64_t d) { return bit(d, 33) == c.bit33 && bit(d, 34) == c.bit34; });
    const std::uint64_t draw = next_draw(r.heat.rng);
    const auto ahead = spine_ahead(r);
    const auto side = side_of(r);
    ASSERT_FALSE(ahead.empty());
    spawn_now(r);
    ASSERT_EQ(r.heat.cops.size(), 1u) << c.what;
    if (c.ahead) {
      expect_at(r.heat.cops[0], cop::place_waiting(ahead[draw % ahead.size()], draw, 0.0), c.what);
    } else {
      expect_at(r.heat.cops[0], cop::place_chasing(side[draw % side.size()], draw, r.car, 0.0),
                c.what);
    }
  }
}

TEST(CopSpawning, WithoutAheadAnchorsEverySpawnChasesFromTheShoulder) {
  RacerSim r = spine_racer(3000.0);
  // Far past the window, no mid-segment point is 150 to 700 ahead.
  r.driven = 3000.0 + 5000.0;
  ASSERT_TRUE(spine_ahead(r).empty());
  r.heat.rng = rng_whose_draw([](std::uint64_t d) { return bit(d, 33); });
  const std::uint64_t draw = next_draw(r.heat.rng);
  const auto side = side_of(r);
  spawn_now(r);
  ASSERT_EQ(r.heat.cops.size(), 1u);
  expect_at(r.heat.cops[0], cop::place_chasing(side[draw % side.size()], draw, r.car, 0.0),
            "shoulder");
}

TEST(CopSpawning, AtTheCapNothingIsDrawn) {
  for (std::uint64_t score : {0ull, 250ull, 500ull, 750ull, 1000ull}) {
    RacerSim r = spine_racer(3000.0);
    r.board.score = score;
    const std::uint8_t level = cop::heat_level(score, 0.0);
    r.heat.level = level;
    // The cap's worth of cops, parked far ahead so that none is relocated.
    const auto ahead = spine_ahead(r);
    for (std::size_t i = 0; i < cop::cop_cap(level); ++i) {
      r.heat.cops.push_back(cop::place_waiting(ahead.back(), 0, 0.0));
    }
    r.cop_tracks.resize(r.heat.cops.size());
    const std::uint64_t rng = r.heat.rng;
    spawn_now(r);
    EXPECT_EQ(r.heat.cops.size(), cop::cop_cap(level)) << int{level};
    EXPECT_EQ(r.heat.rng, rng) << "no draw at the cap, level " << int{level};
    EXPECT_NEAR(r.heat.spawn_timer, cop::spawn_interval(level) - kTinyStep / 2.0, 1e-12);
    // One below the cap, the same step spawns and draws.
    r.heat.cops.pop_back();
    r.cop_tracks.pop_back();
    spawn_now(r);
    EXPECT_EQ(r.heat.cops.size(), cop::cop_cap(level));
    EXPECT_NE(r.heat.rng, rng);
  }
}

// From level 3 on a network the cops also wait on the branch the car heads
// for: with a draw that picks past the window's own anchors, the cop stands
// on that branch; at level 2 the same draw picks a window anchor.
TEST(CopSpawning, FromLevelThreeCopsAlsoWaitOnTheBranchAhead) {
  std::uint64_t k = 3;
  while (!road::secret_edge(k)) k += 3;
  RacerSim base = RacerSim::new_network_spec(7, 0.0);
  base.network->cursor = {300.0, k - 1, 0};
  base.network->window = base.network->source.window_around(base.network->cursor);
  const road::RoadPose p = base.network->source.edge(k - 1, 0).point_at(300.0);
  base.car.x = p.x;
  base.car.z = p.y;
  base.car.heading = std::numbers::pi / 2.0 - p.heading;
  base.car.speed = 0.0;
  const road::GraphWindow& w = base.network->window;
  std::vector<road::SpawnAnchor> stations;
  for (std::size_t i = 0; i < w.stations.size(); i += 4) {
    const double s = w.station_distance(i);
    if (s - w.cursor.distance < 150.0 || s - w.cursor.distance > 700.0) continue;
    stations.push_back({w.stations[i].x, w.stations[i].y, w.stations[i].heading, s, 0.0});
  }
  ASSERT_FALSE(stations.empty());
  // The branch toward the point straight ahead of a car standing still: from
  // the end of its edge, the cheaper way to its own position.
  const road::RouteEdge e = base.network->source.edge(k - 1, 0);
  const road::RouteEdge b = base.network->source.network_graph()->closing_branch(e.to, p.x, p.y);
  std::vector<road::SpawnAnchor> branch;
  const double rem = e.length - 300.0;
  for (double along = 75.0; along < b.length; along += 75.0) {
    const double s = rem + along;
    if (s > 700.0) break;
    if (s < 150.0) continue;
    const road::RoadPose q = b.point_at(along);
    branch.push_back({q.x, q.y, q.heading, s, 0.0});
  }
  ASSERT_FALSE(branch.empty()) << "the branch reaches into the ahead band";
  const std::size_t all = stations.size() + branch.size();

  RacerSim hot = base;
  hot.heat.level = 3;
  hot.board.score = 500;
  const std::uint64_t start =
      rng_whose_draw([&](std::uint64_t d) { return bit(d, 33) && d % all >= stations.size(); });
  hot.heat.rng = start;
  const std::uint64_t draw = next_draw(start);
  spawn_now(hot);
  ASSERT_EQ(hot.heat.cops.size(), 1u);
  expect_at(hot.heat.cops[0], cop::place_waiting(branch[draw % all - stations.size()], draw, 0.0),
            "on the branch");

  RacerSim warm = base;
  warm.heat.level = 2;
  warm.board.score = 250;
  warm.heat.rng = start;
  spawn_now(warm);
  ASSERT_EQ(warm.heat.cops.size(), 1u);
  expect_at(warm.heat.cops[0], cop::place_waiting(stations[draw % stations.size()], draw, 0.0),
            "level 2 keeps to the window");
}

// A chasing cop with a contact record, `back` units behind the car along the
// road and `aside` to its left.
cop::CopState chasing_cop_at(const RacerSim& r, double back, double aside) {
  const double fx = std::sin(r.car.heading), fz = std::cos(r.car.heading);
  cop::CopState c = cop::place_waiting({0, 0, 0, 0, 0}, 0, 0.0);
  c.waiting = false;
  c.mode = cop::CopMode::Chase;
  c.car.x = r.car.x - back * fx - aside * fz;
  c.car.z = r.car.z - back * fz + aside * fx;
  c.car.heading = r.car.heading;
  return c;
}

TEST(CopRelocation, ACopLeftBehindComesBackAheadWithAFreshRecord) {
  const struct {
    const char* what;
    bool network;
    double back, aside;
    bool moved;
  } cases[] = {
      {"spine: 200 behind", false, 200.0, 0.0, true},
      {"spine: 170 behind", false, 170.0, 0.0, false},
      {"spine: 190 out to the side and a little behind", false, 5.0, 190.0, true},
      {"network: 200 behind along the road", true, 200.0, 0.0, true},
      {"network: 170 behind", true, 170.0, 0.0, false},
      // Far in a straight line, but level with the car along the road.
      {"network: 190 out to the side and a little behind", true, 5.0, 190.0, false},
  };
  for (const auto& c : cases) {
    RacerSim r = spine_racer(3000.0);
    if (c.network) {
      r = RacerSim::new_network_spec(7, 0.0);
      r.network->cursor = {300.0, 8, 0};
      r.network->window = r.network->source.window_around(r.network->cursor);
      const road::RoadPose p = r.network->source.edge(8, 0).point_at(300.0);
      r.car.x = p.x;
      r.car.z = p.y;
      r.car.heading = std::numbers::pi / 2.0 - p.heading;
    }
    r.heat.cops.push_back(chasing_cop_at(r, c.back, c.aside));
    r.cop_tracks.assign(1, cop::CopTrack{1.5, true, true, false});
    r.heat.spawn_timer = 100.0;
    const std::uint64_t draw = next_draw(r.heat.rng);
    phases::heat_phase_one(r, {}, 0.0, kTinyStep);
    ASSERT_EQ(r.heat.cops.size(), 1u) << c.what;
    EXPECT_EQ(r.heat.cops[0].waiting, c.moved) << c.what;
    EXPECT_EQ(r.heat.relocated, c.moved ? std::vector<std::size_t>{0} : std::vector<std::size_t>{})
        << c.what;
    if (c.moved) {
      EXPECT_EQ(r.cop_tracks[0], cop::CopTrack{}) << c.what;
      EXPECT_EQ(r.heat.cops[0].lane, cop::lane_of_draw(draw)) << c.what;
    } else {
      EXPECT_EQ(r.cop_tracks[0], (cop::CopTrack{1.5, true, true, false})) << c.what;
    }
  }
}

TEST(NearMiss, OnlyACopThatEndsBehindTheCarCounts) {
  for (const bool behind : {true, false}) {
    RacerSim r = spine_racer(3000.0);
    const double fx = std::sin(r.car.heading), fz = std::cos(r.car.heading);
    const double along = behind ? -6.5 : 6.5;
    cop::CopState c = chasing_cop_at(r, 0.0, 0.0);
    c.car.x = r.car.x + along * fx;
    c.car.z = r.car.z + along * fz;
    r.heat.cops.push_back(c);
    // Armed and still eligible: it came within the band without touching.
    r.cop_tracks.assign(1, cop::CopTrack{0.0, false, true, true});
    const std::uint64_t score = r.board.score;
    const phases::ContactOutcome out = phases::heat_phase_two(r, {}, kTinyStep);
    EXPECT_EQ(out.near_misses, behind ? 1u : 0u) << behind;
    EXPECT_EQ(r.board.score, score + (behind ? 50u : 0u)) << behind;
    EXPECT_FALSE(r.cop_tracks[0].near_armed);
    EXPECT_TRUE(r.cop_tracks[0].near_eligible);
  }
}

}  // namespace heat_test
