#pragma once
// What the one-player racer and the couch race share in showing a run: the
// world's units in metres and miles, the HUD's number lines, the cel look of
// the nitrous flames and drift dust, and the player's car pitched by its
// gear kick.

#include <array>
#include <string>

#include "contract/math.h"
#include "render/uniform_arena.h"
#include "sim/racer.h"

namespace app {

// World units to metres, and metres to miles.
inline constexpr double RACE_METRES_PER_UNIT = 23.0 / 17.0;
inline constexpr double RACE_METRES_PER_MILE = 1609.344;
// The cel block of the flame and dust effects.
inline constexpr std::array<float, 4> RACE_EFFECT_CEL = {4.0f, 0.28f, 3.0f, 0.0f};

// A distance in world units, in miles.
double race_miles(double units);
// One number put into a printf `pattern` ("GOAL %.1f MI").
std::string race_number_line(const char* pattern, double v);

// `block` with the effects' cel look.
render_gpu::renderer::CameraUniform with_effect_cel(render_gpu::renderer::CameraUniform block);

// The car turned by its heading, then pitched about its own x axis by minus
// the gear kick, so an upshift lifts the nose for a moment.
skorv3d_contract::math::Mat4 race_pitched_car_model(const skorv_racer_sim::racer::CarState& car);

// The goal arrow's heading relative to the car (radians, 0 straight ahead).
double race_goal_arrow_heading(const skorv_racer_sim::racer::RacerSim& sim);

// How full each of the three nitrous pips is (0..1): the charges left and the
// burn still running.
std::array<float, 3> race_nitro_pips(const skorv_racer_sim::racer::CarState& car);

}  // namespace app
