#pragma once
// What every placed prop of a scene is given: a pose (a turn about the
// vertical axis, translation and scale) and a base colour, over the ground
// every race runs on. The scenery, the ramps and the spot under a flying car
// all place their props so.
#include <array>
#include <cmath>
#include <cstddef>

#include "contract/math.h"

namespace playtest {

using Rgba = std::array<float, 4>;

// The ground every race runs on: the cars are stepped over height 0, and the
// ground disc, the road and the scenery stand there whatever the car does,
// so that a car in the air is seen above them.
inline constexpr double SCENE_GROUND_HEIGHT = 0.0;

// A view places everything it draws relative to an origin near its car, so
// that the GPU's f32 is as fine beside a car a million units out as beside
// one at the world's origin: the corner of the ground grid of this step
// nearest the car. On this grid minus the origin is exact in f32 (and 0
// around the world's origin, where the world is drawn as it always was).
inline constexpr double SCENE_ORIGIN_STEP = 4096.0;
inline std::array<double, 3> scene_origin_near(double x, double z) {
  auto snap = [](double v) {
    const double at = std::round(v / SCENE_ORIGIN_STEP) * SCENE_ORIGIN_STEP;
    // Beyond any map (or not a number) the world's own origin serves.
    return std::fabs(at) < 1.0e12 ? at : 0.0;
  };
  return {snap(x), 0.0, snap(z)};
}

// A view's frame block carries its origin as its model, a translation by
// minus the origin; the origin read back from that model.
inline std::array<double, 3> frame_origin(const std::array<float, 16>& frame_model) {
  return {0.0 - static_cast<double>(frame_model[12]), 0.0 - static_cast<double>(frame_model[13]),
          0.0 - static_cast<double>(frame_model[14])};
}
// A prop's model as a view with this frame model hands it to the GPU: placed
// relative to the view's origin, subtracted in double.
inline std::array<float, 16> model_in_frame(const std::array<float, 16>& frame_model,
                                            const skorv3d_contract::math::Mat4& model) {
  return skorv3d_contract::math::narrowed(model, frame_origin(frame_model));
}

// A prop's pose: a turn about the vertical axis, translation and scale, and
// its base colour.
struct ScenePlacement {
  skorv3d_contract::math::Trs trs;
  Rgba color{};

  skorv3d_contract::math::Mat4 model() const { return trs.to_mat4(); }
  bool operator==(const ScenePlacement&) const = default;
};

// The Trs of a turn by psi about the vertical axis (the mesh's +z turns to
// (sin psi, 0, cos psi)).
inline skorv3d_contract::math::Trs turned_trs(double psi, std::array<double, 3> pos,
                                              std::array<double, 3> scale) {
  skorv3d_contract::math::Trs t;
  t.rot = {0.0, std::sin(psi / 2.0), 0.0, std::cos(psi / 2.0)};
  t.pos = pos;
  t.scale = scale;
  return t;
}

}  // namespace playtest
