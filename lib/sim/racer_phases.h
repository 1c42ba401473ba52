#pragma once
// The phases of one racer step that live in files of their own: the heat
// director's two phases and route tracking on road graphs. Only the racer step
// calls them.
#include <cstdint>
#include <vector>

#include "sim/obstacle.h"
#include "sim/racer.h"

namespace skorv_racer_sim::racer::phases {

// Points never wrap round to a small score.
inline constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// What the contacts between cops and the player's car earned in one step.
struct ContactOutcome {
  std::uint64_t points = 0;
  std::uint32_t takedowns = 0;
  std::uint32_t near_misses = 0;
  bool hit = false;
};

// This step's obstacle boxes: the road window's on generated roads, the
// authored scatter within 600 of the car on an authored graph. They act on
// cops only.
std::vector<road::Obstacle> step_obstacles(const RacerSim& racer);

// Spawn anchors, heat level, relocation of cops left behind, spawning, every
// cop's driving step and the cop tracks' bookkeeping.
void heat_phase_one(RacerSim& racer, const std::vector<road::Obstacle>& boxes, double ground_y,
                    double dt);

// Contact with the player's car: pushes, damage, takedowns and near misses.
ContactOutcome heat_phase_two(RacerSim& racer, const std::vector<road::Obstacle>& boxes, double dt);

// Cursor progress and ramp launches, forks, wrong way, window refresh, and the
// road's edge as a wall for the car and the cops. (move_x, move_z) is the
// car's own movement in its car step, before any cop pushed it.
void track_route(RacerSim& racer, double move_x, double move_z, double dt);

}  // namespace skorv_racer_sim::racer::phases
