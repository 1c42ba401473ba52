/*
 * Converts world units to miles and miles an hour, formats single-number HUD lines, and derives
 * the goal arrow's heading and the nitrous pips' fill from the run.
 */
#include "race/race_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

double race_miles(double units) {
  return units * RACE_METRES_PER_UNIT / RACE_METRES_PER_MILE;
}

double race_mph(double speed) {
  return std::abs(speed) * RACE_METRES_PER_UNIT * RACE_MPH_PER_METRE_A_SECOND;
}

std::string race_number_line(const char* pattern, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

double race_goal_arrow_heading(const skorv_racer_sim::racer::RacerSim& sim) {
  const double h = sim.car.heading;
  const double dx = sim.goal.x - sim.car.x;
  const double dz = sim.goal.z - sim.car.z;
  // The two atan2 arguments are the goal's sideways and ahead parts in the car's frame, so a goal
  // straight ahead gives 0.
  return std::atan2(std::sin(h) * dz - std::cos(h) * dx, std::sin(h) * dx + std::cos(h) * dz);
}

std::array<float, 3> race_nitro_pips(const skorv_racer_sim::racer::CarState& car) {
  // For example, one charge and 1.25 s of burn left make 1.5, so the pips read 1, 0.5 and 0.
  const double f = static_cast<double>(car.nitro_charges) + std::max(car.nitro_time / 2.5, 0.0);
  std::array<float, 3> pips{};
  for (std::size_t k = 0; k < 3; ++k) {
    pips[k] = static_cast<float>(std::min(std::max(f - static_cast<double>(k), 0.0), 1.0));
  }
  return pips;
}

}  // namespace app
