#pragma once
// What the one-player racer and the couch race share in showing a run: the
// world's units in metres and miles, the HUD's number lines, the goal arrow
// and the nitrous pips.

#include <array>
#include <string>

#include "contract/math.h"
#include "render/uniform_arena.h"
#include "sim/racer.h"

namespace app {

// World units to metres, and metres to miles.
inline constexpr double RACE_METRES_PER_UNIT = 23.0 / 17.0;
inline constexpr double RACE_METRES_PER_MILE = 1609.344;

// A distance in world units, in miles.
double race_miles(double units);
// One number put into a printf `pattern` ("GOAL %.1f MI").
std::string race_number_line(const char* pattern, double v);

// The goal arrow's heading relative to the car (radians, 0 straight ahead).
double race_goal_arrow_heading(const skorv_racer_sim::racer::RacerSim& sim);

// How full each of the three nitrous pips is (0..1): the charges left and the
// burn still running.
std::array<float, 3> race_nitro_pips(const skorv_racer_sim::racer::CarState& car);

}  // namespace app
