/*
 * Turns the car's position, heading and flicker inputs into poses and colours for the nitro and
 * dust props. Both functions offset one base phase per prop, scale each prop by a sine of its
 * phase, blend its colour by another sine, and build its matrix with the shared pose helper.
 */
#include "scene/car_effects.h"

#include <algorithm>
#include <cmath>

namespace playtest {
namespace {

using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

// A NaN fails both comparisons and comes back unchanged.
double clamp01(double v) {
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// a + (b - a) * t in single precision; alpha stays 1.
Rgba mix(const Rgba& a, const Rgba& b, double t) {
  // t is not clamped here; every caller clamps it first.
  const float tf = static_cast<float>(t);
  return {a[0] + (b[0] - a[0]) * tf, a[1] + (b[1] - a[1]) * tf, a[2] + (b[2] - a[2]) * tf, 1.0f};
}

// T(position) * R(heading about +y) * S(scale): the meshes' +z becomes the
// car's forward direction.
Mat4 pose(double heading, const std::array<double, 3>& position,
          const std::array<double, 3>& scale) {
  Trs t;
  // A unit quaternion for a turn of `heading` about +y.
  t.rot = {0.0, std::sin(heading / 2.0), 0.0, std::cos(heading / 2.0)};
  t.pos = position;
  t.scale = scale;
  return t.to_mat4();
}

}  // namespace

std::array<EffectPose, 3> racer_flame_tongues(const std::array<double, 3>& position, double heading,
                                              double nitro_time, double phase, double length) {
  // Grows from 0.8 with no burn left to 1.4 at 2.5 or more; a burn of 1.25 gives 1.1.
  const double k = 0.8 + 0.6 * clamp01(nitro_time / 2.5);
  // As the burn runs out the flicker speeds up even at a standstill.
  const double p0 = 0.9 * phase + 0.35 * std::fmax(2.5 - nitro_time, 0.0);
  // Offsets of 2.1 radians keep the three tongues flickering out of step.
  const std::array<double, 3> p{p0, p0 + 2.1, p0 + 4.2};
  const std::array<double, 3> at{position[0] - 1.7 * length * std::sin(heading), position[1] + 0.35,
                                 position[2] - 1.7 * length * std::cos(heading)};

  const Rgba white_yellow{1.0f, 0.96f, 0.86f, 1.0f};
  const Rgba orange{1.0f, 0.62f, 0.20f, 1.0f};
  const Rgba red_orange{1.0f, 0.30f, 0.15f, 1.0f};
  const Rgba dark_red{0.55f, 0.18f, 0.08f, 1.0f};
  // The core moves at most 15% of the way to orange and the tip at most 30% toward red-orange.
  const std::array<Rgba, 3> colors{
      mix(white_yellow, orange, clamp01(0.15 * (0.5 + 0.5 * std::sin(1.7 * p[0])))),
      mix(red_orange, orange, clamp01(0.5 + 0.5 * std::sin(1.7 * p[1]))),
      mix(dark_red, red_orange, clamp01(0.3 * (0.5 + 0.5 * std::sin(1.7 * p[2])))),
  };

  std::array<EffectPose, 3> out;
  for (size_t i = 0; i < out.size(); ++i) {
    // The size swings 12% either way around k.
    const double g = k * (1.0 + 0.12 * std::sin(p[i]));
    out[i] = EffectPose{pose(heading, at, {g, g, g}), colors[i]};
  }
  return out;
}

std::array<EffectPose, 2> racer_drift_dust(const std::array<double, 3>& position, double heading,
                                           double lateral_speed, double phase, double length) {
  const double v = std::fabs(lateral_speed);
  const double p0 = 0.7 * phase + 0.6 * v;
  const std::array<double, 2> p{p0, p0 + 1.9};
  // 0.45 at no slide, up to 0.95 at a sideways speed of 18 or more; a speed of 9 gives 0.7.
  const double base = 0.45 + 0.5 * std::fmin(v / 18.0, 1.0);
  const double c = std::cos(heading);
  const double s = std::sin(heading);
  const double lz = -1.15 * length;
  const std::array<double, 2> lx{-0.85 * length, 0.85 * length};

  const Rgba dun{0.56f, 0.47f, 0.33f, 1.0f};
  const Rgba sand{0.74f, 0.66f, 0.52f, 1.0f};
  std::array<EffectPose, 2> out;
  for (size_t i = 0; i < out.size(); ++i) {
    const double h = base * (1.0 + 0.16 * std::sin(p[i]));
    // Rotates the local offset (lx, lz) by the heading, and lz = -1.15 L puts each puff behind the
    // car.
    const std::array<double, 3> at{position[0] + lx[i] * c + lz * s, position[1] + 0.12,
                                   position[2] - lx[i] * s + lz * c};
    // Each puff is flattened: 1.35 h across and 0.5 h high.
    out[i] = EffectPose{pose(heading, at, {1.35 * h, 0.5 * h, 1.35 * h}),
                        mix(dun, sand, clamp01(0.5 + 0.5 * std::sin(1.3 * p[i])))};
  }
  return out;
}

}  // namespace playtest
