#pragma once
// JACKAL, the computer rival of the race against the computer. Once per match
// step it looks at its own racer and turns a small persistent plan plus the
// racer's state into the same packed input a player would produce: it follows
// the road toward the goal, picks branches at junctions, slows for turns,
// turns around when it faces the wrong way, backs out when stuck, weaves away
// from nearby cops and taps nitro. The plan's two random numbers come from the
// goal seed, so the rival differs from race to race but replays identically
// for the same seed.
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "sim/racer.h"

namespace skorv_racer_sim::racer {

struct RivalPlan {
  // The goal point goal_distances was built for.
  std::optional<std::pair<double, double>> target;
  // Per authored junction, the shortest driving distance to the junction
  // nearest the goal; +inf where no path was found.
  std::vector<double> goal_distances;
  double cruise_speed = 56.0;  // target speed on straight road
  double corner_speed = 40.0;  // target speed for turns
  double launch_delay = 0.5;   // seconds until the first nitro tap; counts down
  // Distance left to the goal below which the rival taps nitro whenever it may.
  double nitro_distance = 1300.0;
  double stuck_time = 0.0;    // seconds spent within 6 of the last checkpoint
  double reverse_time = 0.0;  // seconds of backing out left
  double last_x = std::numeric_limits<double>::infinity();  // the last checkpoint
  double last_z = std::numeric_limits<double>::infinity();
  double weave_time = 0.0;      // seconds accumulated while weaving away from cops
  std::uint32_t reversals = 0;  // backing-out phases started; parity picks the side
  bool nitro_armed = false;     // the launch nitro has been tapped
  bool reverse_turn = false;    // a reverse turn is under way

  // A fresh plan whose launch delay lies in [0.5, 2.0) and nitro distance in
  // [1300, 1700), both from the first two outputs of a SplitMix64 stream
  // started at the seed (the goal seed of racer 0).
  static RivalPlan from_goal_seed(std::uint64_t seed);

  bool operator==(const RivalPlan&) const = default;
};

// The rival's input for one match step of dt seconds (a negative or NaN step
// counts as 0), driving `racer`; restart is always clear. It reads the
// racer's car, cops, goal and road position and changes only the plan.
RacerInput rival_cmd(RivalPlan& plan, const RacerSim& racer, double dt);

}  // namespace skorv_racer_sim::racer
