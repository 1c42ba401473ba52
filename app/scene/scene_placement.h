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

// A model matrix as the GPU gets it (skorv3d_contract::math::narrowed).
inline std::array<float, 16> narrowed_model(const skorv3d_contract::math::Mat4& m) {
  return skorv3d_contract::math::narrowed(m);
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
