#pragma once
// Nitro flames and drift dust: where each effect prop goes and what colour it
// takes, as pure functions of the car's state after a step. The flicker comes
// from sines of the distance driven plus a term from the nitro left (flames)
// or from the sideways speed (dust), never from the clock, so a replayed run
// flickers the same way.
#include <array>

#include "contract/math.h"

namespace playtest {

using Rgba = std::array<float, 4>;

// One effect prop's pose: a model matrix (T * R(heading) * S) and a colour
// with alpha 1.
struct EffectPose {
  skorv3d_contract::math::Mat4 model;
  Rgba color{};

  bool operator==(const EffectPose&) const = default;
};

// The three nitro tongues in prop order (core, plume, tip), 1.7 L behind the
// car and 0.35 up, pointing backwards. `heading` faces (sin h, 0, cos h);
// `nitro_time` is the burn left, `phase` the distance driven and `length` the
// car's normalised length factor. Longer burns make bigger flames.
std::array<EffectPose, 3> racer_flame_tongues(const std::array<double, 3>& position, double heading,
                                              double nitro_time, double phase, double length);

// The two dust puffs behind the rear wheels: the one on the car's -x side
// (its right) first. Faster slides make bigger puffs; the sign of the
// sideways speed does not matter.
std::array<EffectPose, 2> racer_drift_dust(const std::array<double, 3>& position, double heading,
                                           double lateral_speed, double phase, double length);

}  // namespace playtest
