#include "sim/cop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "sim/graph_source.h"
#include "sim/road_spine.h"

namespace cop = skorv_racer_sim::cop;
namespace road = skorv_racer_sim::road;
using cop::CarState;

namespace cop_test {

constexpr double kPi = std::numbers::pi;
constexpr double kDt = 1.0 / 60.0;
const std::vector<road::Obstacle> kNoBoxes;

CarState car_at(double x, double z, double heading, double speed) {
  CarState c;
  c.x = x;
  c.z = z;
  c.heading = heading;
  c.speed = speed;
  return c;
}

cop::CopState cop_at(double x, double z, double heading, double speed = 0.0) {
  cop::CopState c;
  c.car = car_at(x, z, heading, speed);
  c.car.nitro_charges = cop::COP_NITRO_CHARGES;
  return c;
}

// One driving step of one cop.
void drive(cop::CopState& c, const CarState& player, std::uint8_t level,
           const road::GraphWindow* window = nullptr,
           const std::vector<road::Obstacle>& boxes = kNoBoxes) {
  std::vector<cop::CopState> cops{c};
  cop::drive_cops(cops, cop::ChaseView{player, cop::aggression(level), window, boxes, 0.0, kDt});
  c = cops[0];
}

TEST(CopTables, LevelsSetAggressionIntervalsAndCaps) {
  struct Case {
    std::uint8_t level;
    double aggression;
    double interval;
    std::size_t cap;
  };
  const Case cases[] = {{1, 0.0, 5.0, 1},
                        {2, 0.25, 5.0 - 1.1, 3},
                        {3, 0.5, 5.0 - 1.1 * 2.0, 4},
                        {4, 0.75, 5.0 - 1.1 * 3.0, 5},
                        {5, 1.0, 1.5, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(cop::aggression(c.level), c.aggression) << int{c.level};
    EXPECT_EQ(cop::spawn_interval(c.level), c.interval) << int{c.level};
    EXPECT_EQ(cop::cop_cap(c.level), c.cap) << int{c.level};
  }
  EXPECT_NEAR(cop::spawn_interval(4), 1.7, 1e-12);
}

TEST(CopPlacement, WaitingCopsParkInTheirLaneFacingAlongTheRoad) {
  const road::SpawnAnchor anchor{100.0, 50.0, 0.4, 300.0, 0.0};
  for (std::uint64_t r : {0ull, 1ull << 32, 0xFFFFFFFEFFFFFFFFull, ~0ull}) {
    const double lane = (r >> 32 & 1) != 0 ? -3.5 : 3.5;
    const cop::CopState c = cop::place_waiting(anchor, r, 0.25);
    EXPECT_EQ(c.lane, lane);
    EXPECT_EQ(c.car.x, 100.0 + lane * -std::sin(0.4));
    EXPECT_EQ(c.car.z, 50.0 + lane * std::cos(0.4));
    EXPECT_EQ(c.car.y, 0.25);
    EXPECT_EQ(c.car.heading, kPi / 2.0 - 0.4);
    EXPECT_EQ(c.car.nitro_charges, 2u);
    EXPECT_EQ(c.car.gear, 1);
    EXPECT_TRUE(c.car.grounded);
    EXPECT_EQ(c.car.speed, 0.0);
    EXPECT_EQ(c.counter, 3u);
    EXPECT_EQ(c.mode, cop::CopMode::Waiting);
    EXPECT_TRUE(c.waiting);
    EXPECT_TRUE(c.nitro_ready);
    EXPECT_FALSE(c.turning);
  }
}

TEST(CopPlacement, ChasingCopsStandOnTheAnchorFacingThePlayer) {
  const road::SpawnAnchor anchor{10.0, 20.0, 0.7, 90.0, 12.75};
  const cop::CopState c = cop::place_chasing(anchor, 1ull << 32, car_at(10.0, 0.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(c.car.x, 10.0);  // no lane shift
  EXPECT_EQ(c.car.z, 20.0);
  EXPECT_EQ(c.lane, -3.5);
  EXPECT_EQ(c.car.heading, std::atan2(0.0, -20.0));  // toward the player
  EXPECT_EQ(c.mode, cop::CopMode::Chase);
  EXPECT_FALSE(c.waiting);
  // A player on the anchor itself: the anchor's heading as it is.
  const cop::CopState on = cop::place_chasing(anchor, 0, car_at(10.0, 20.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(on.car.heading, 0.7);
}

TEST(CopDriving, AWaitingCopWakesAtTheTriggerDistance) {
  struct Case {
    std::uint8_t level;
    double distance;
    bool wakes;
  };
  const Case cases[] = {{1, 59.9, true},  {1, 60.1, false}, {3, 89.9, true},
                        {3, 90.1, false}, {5, 119.9, true}, {5, 120.1, false}};
  const CarState player = car_at(0.0, 0.0, 0.0, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.level} << " " << c.distance);
    cop::CopState k = cop_at(0.0, c.distance, kPi);
    k.waiting = true;
    k.mode = cop::CopMode::Waiting;
    const CarState before = k.car;
    drive(k, player, c.level);
    EXPECT_EQ(k.waiting, !c.wakes);
    if (c.wakes) {
      EXPECT_NE(k.mode, cop::CopMode::Waiting);
    } else {
      EXPECT_EQ(k.mode, cop::CopMode::Waiting);
      EXPECT_EQ(k.car, before);  // stepped with no input: a parked car stays
    }
  }
}

TEST(CopDriving, FarBehindItClosesAt60AndNearTheFollowPointItEases) {
  const CarState player = car_at(0.0, 0.0, 0.0, 10.0);
  // 150 behind: the target speed is 60.
  cop::CopState far = cop_at(0.0, -150.0, 0.0);
  far.car.nitro_charges = 0;
  CarState p = player;
  double top = 0.0;
  for (int i = 0; i < 240; ++i) {
    drive(far, p, 1);
    p.z += 10.0 * kDt;
    top = std::fmax(top, far.car.speed);
    ASSERT_EQ(far.mode, cop::CopMode::Chase);
  }
  EXPECT_GT(top, 50.0);
  // 26 behind (8 short of the point 18 behind, 3.5 off to its lane): the
  // gap of about 8.7 asks for 10 + 8.7 / 50 x 50 = 18.7.
  struct Case {
    double speed;
    bool throttle;
    bool brake;
  };
  for (const Case& c :
       {Case{10.0, true, false}, Case{21.0, false, false}, Case{25.0, false, true}}) {
    SCOPED_TRACE(c.speed);
    cop::CopState k = cop_at(0.0, -26.0, 0.0, c.speed);
    k.car.nitro_charges = 0;
    drive(k, player, 1);
    EXPECT_EQ(k.mode, cop::CopMode::Chase);
    // Throttle adds, a coast only drags, a brake takes 40 per second.
    if (c.throttle) {
      EXPECT_GT(k.car.speed, c.speed);
    } else if (c.brake) {
      EXPECT_NEAR(k.car.speed, c.speed - 40.0 * kDt, 1e-9);
    } else {
      EXPECT_NEAR(k.car.speed, c.speed * (1.0 - 1.6 * kDt), 1e-9);
    }
  }
  // Within 25 with the player ahead it rams at 60 (no nitro at level 1).
  cop::CopState ram = cop_at(0.0, -18.0, 0.0, 30.0);
  drive(ram, player, 1);
  EXPECT_EQ(ram.mode, cop::CopMode::Ram);
  EXPECT_GT(ram.car.speed, 30.0);
  EXPECT_EQ(ram.car.nitro_charges, 2u);
}

TEST(CopDriving, ACopFacingAwayTurnsRoundInReverse) {
  const CarState player = car_at(0.0, 0.0, 0.0, 0.0);
  cop::CopState k = cop_at(0.0, -40.0, kPi);  // 40 behind, facing away
  drive(k, player, 1);
  EXPECT_TRUE(k.turning);
  EXPECT_EQ(k.mode, cop::CopMode::TurnAround);
  EXPECT_LT(k.car.speed, 0.0);  // braking from rest: reversing
  int steps = 1;
  while (k.turning) {
    drive(k, player, 1);
    ASSERT_LT(++steps, 600);
  }
  // It stops turning once it faces within 1.2 rad of its target.
  const double psi = std::atan2(-3.5 - k.car.x, -18.0 - k.car.z);
  EXPECT_LT(std::fabs(std::remainder(psi - k.car.heading, 2.0 * kPi)), 1.2);
  EXPECT_NE(k.mode, cop::CopMode::TurnAround);
}

TEST(CopDriving, NitroOnlyFromLevel2AndOneChargePerBurn) {
  for (std::uint8_t level : {1, 2}) {
    SCOPED_TRACE(int{level});
    CarState player = car_at(0.0, 0.0, 0.0, 30.0);
    cop::CopState k = cop_at(0.0, -60.0, 0.0, 30.0);  // behind and lined up
    drive(k, player, level);
    if (level == 1) {
      EXPECT_EQ(k.car.nitro_charges, 2u);
      EXPECT_EQ(k.car.nitro_time, 0.0);
    } else {
      EXPECT_EQ(k.car.nitro_charges, 1u);
      EXPECT_EQ(k.car.nitro_time, 2.5 - kDt);
    }
    // Keep it behind the player for a while: while a burn runs it never taps.
    for (int i = 0; i < 120; ++i) {
      player.z = k.car.z + 60.0;
      drive(k, player, level);
    }
    EXPECT_EQ(k.car.nitro_charges, level == 1 ? 2u : 1u);
    for (int i = 0; i < 300; ++i) {
      player.z = k.car.z + 60.0;
      drive(k, player, level);
    }
    EXPECT_EQ(k.car.nitro_charges, level == 1 ? 2u : 0u);
    EXPECT_EQ(k.nitro_ready, level == 1 || k.car.nitro_time > 0.0);
  }
}

TEST(CopDriving, ACloseCopWithNitroBurningRamsStraight) {
  const CarState player = car_at(0.0, 0.0, 0.0, 0.0);
  cop::CopState k = cop_at(8.0, -12.0, 0.3, 20.0);
  k.car.nitro_time = 1.0;
  drive(k, player, 1);
  EXPECT_EQ(k.mode, cop::CopMode::Ram);
  EXPECT_EQ(k.car.heading, 0.3);  // no steering at all
  EXPECT_GT(k.car.speed, 20.0);   // flat out for 100
}

TEST(CopDriving, OnThePlayersTailItTurnsIntoTheSide) {
  const CarState player = car_at(0.0, 0.0, 0.0, 0.0);
  for (double side : {0.5, -0.5}) {
    SCOPED_TRACE(side);
    // Next to the tail point, angled away so that the player is not dead
    // ahead (which would make it a ram).
    const double heading = side > 0 ? 0.8 : -0.8;
    cop::CopState k = cop_at(side, -5.5, heading, 10.0);
    drive(k, player, 1);
    EXPECT_EQ(k.mode, cop::CopMode::Tailgate);
    // The player lies toward -x of a cop at +x: it turns right (the heading
    // shrinks), and the other way round.
    if (side > 0) {
      EXPECT_LT(k.car.heading, heading);
    } else {
      EXPECT_GT(k.car.heading, heading);
    }
  }
}

TEST(CopDriving, OnARoadGraphACopAheadWaitsAlongTheRouteInsteadOfTurning) {
  const road::GraphWindow w = road::GraphWindow::around({200.0, 1, 0});
  auto on_road = [](double s, double speed) {
    const road::RoadPose p = road::spine_point(s);
    return car_at(p.x, p.y, kPi / 2.0 - p.heading, speed);
  };
  const CarState player = on_road(650.0, 10.0);
  cop::CopState k{};
  k.car = on_road(690.0, 30.0);  // 40 ahead of the player on the road
  k.car.nitro_charges = 2;
  ASSERT_TRUE(cop::route_position(w, player.x, player.z).has_value());
  ASSERT_TRUE(cop::route_position(w, k.car.x, k.car.z).has_value());

  cop::CopState plain = k;
  drive(plain, player, 1);
  EXPECT_TRUE(plain.turning);  // off the graph it backs round toward the player

  drive(k, player, 1, &w);
  EXPECT_FALSE(k.turning);
  EXPECT_EQ(k.mode, cop::CopMode::Chase);
  EXPECT_LT(k.car.speed, 30.0);  // ahead of the player it holds back to 20
}

TEST(CopDriving, RoutePositionsNeedAStationWithin75) {
  const road::GraphWindow w = road::GraphWindow::around({200.0, 1, 0});
  const road::RouteStation& st = w.stations[20];
  const std::optional<double> at = cop::route_position(w, st.x, st.y);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(*at, w.start + 18.75 * 20.0);
  const road::RouteStation& last = w.stations.back();
  auto beyond = [&](double along) {
    return cop::route_position(w, last.x + along * std::cos(last.heading),
                               last.y + along * std::sin(last.heading));
  };
  EXPECT_TRUE(beyond(74.0).has_value());
  EXPECT_NEAR(*beyond(74.0), w.start + 18.75 * 116.0 + 74.0, 1e-9);
  EXPECT_FALSE(beyond(76.0).has_value());
}

TEST(CopPushOut, ACopInsideABoxEndsOnItsNearestEnlargedSide) {
  const std::vector<road::Obstacle> boxes{road::Obstacle{0, 0.0, 0.0, 1.0, 0.0, 0.0, 2.0, 2.0}};
  struct Case {
    double x, z;
    double want_x, want_z;
  };
  const Case cases[] = {
      {0.0, 1.0, -0.75, 1.0},    // nearest the low x side
      {2.5, 1.2, 2.75, 1.2},     // the high x side
      {1.0, -0.5, 1.0, -0.75},   // the low z side
      {1.2, 2.7, 1.2, 2.75},     // the high z side
      {1.0, 1.0, -0.75, 1.0},    // all four tie: the first in order
      {-0.75, 1.0, -0.75, 1.0},  // on the enlarged edge: not inside
      {5.0, 5.0, 5.0, 5.0},      // outside
  };
  for (const Case& c : cases) {
    CarState car = car_at(c.x, c.z, 0.3, 12.0);
    car.lateral = 2.0;
    cop::push_out_of_boxes(car, boxes);
    EXPECT_EQ(car.x, c.want_x) << c.x << " " << c.z;
    EXPECT_EQ(car.z, c.want_z) << c.x << " " << c.z;
    EXPECT_EQ(car.speed, 12.0);  // speeds are left alone
    EXPECT_EQ(car.lateral, 2.0);
  }
}

TEST(CopPushOut, EveryDrivingStepEndsOutsideTheBoxes) {
  // A cop parked inside a box, waiting, and one chasing into it.
  const std::vector<road::Obstacle> boxes{road::Obstacle{0, 0.0, 0.0, 1.0, -1.0, 9.0, 1.0, 11.0}};
  const CarState player = car_at(0.0, 0.0, 0.0, 0.0);
  cop::CopState waiting = cop_at(0.2, 10.0, kPi);
  waiting.waiting = true;
  drive(waiting, player, 1, nullptr, boxes);
  EXPECT_EQ(waiting.car.x, 1.75);
  cop::CopState chasing = cop_at(0.0, 14.0, kPi, 20.0);
  for (int i = 0; i < 30; ++i) {
    drive(chasing, player, 1, nullptr, boxes);
    const bool inside = chasing.car.x > -1.75 && chasing.car.x < 1.75 && chasing.car.z > 8.25 &&
                        chasing.car.z < 11.75;
    ASSERT_FALSE(inside) << i;
  }
}

TEST(CrashedCops, TumbleThenSettle) {
  cop::CrashedCop c{1.0, 0.0, 2.0, 0.5, 0.0, 0.0, 1};
  c.animate(0.3);
  EXPECT_EQ(c.phase, 1);
  EXPECT_DOUBLE_EQ(c.tumble, 0.3 / 0.45);
  c.animate(0.3);
  EXPECT_EQ(c.phase, 2);
  EXPECT_EQ(c.tumble, 1.0);
  EXPECT_EQ(c.settle, 0.0);
  c.animate(1.0);
  EXPECT_EQ(c.phase, 2);
  c.animate(0.1);
  EXPECT_EQ(c.phase, 3);
  EXPECT_EQ(c.settle, 0.0);
  const cop::CrashedCop settled = c;
  c.animate(5.0);
  EXPECT_EQ(c, settled);
}

}  // namespace cop_test
