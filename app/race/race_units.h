#pragma once
// What the one-player racer and the couch race share in showing a run: the
// world's units in metres, miles and miles an hour (the one place they are
// written: the HUDs, the view map's scale bar and the rear shot's caption
// all read them here), the HUD's number lines, the goal arrow and the
// nitrous pips.

#include <array>
#include <string>

#include "contract/math.h"
#include "render/uniform_arena.h"
#include "sim/racer.h"

namespace app {

// World units to metres, metres to miles, and metres a second to miles an
// hour.
inline constexpr double RACE_METRES_PER_UNIT = 23.0 / 17.0;
inline constexpr double RACE_METRES_PER_MILE = 1609.344;
inline constexpr double RACE_MPH_PER_METRE_A_SECOND = 2.2369363;

// A distance in world units, in miles.
double race_miles(double units);
// A speed in world units a second, forward or back, in miles an hour.
double race_mph(double speed);
// One number put into a printf `pattern` ("GOAL %.1f MI").
std::string race_number_line(const char* pattern, double v);

// The goal arrow's heading relative to the car (radians, 0 straight ahead).
double race_goal_arrow_heading(const skorv_racer_sim::racer::RacerSim& sim);

// How full each of the three nitrous pips is (0..1): the charges left and the
// burn still running.
std::array<float, 3> race_nitro_pips(const skorv_racer_sim::racer::CarState& car);

}  // namespace app
