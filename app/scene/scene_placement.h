#pragma once
// What every placed prop of a scene is given: a pose (a turn about the
// vertical axis, translation and scale) and a base colour, over the ground
// every race runs on. The scenery, the ramps and the spot under a flying car
// all place their props so.
#include <array>
#include <cmath>
#include <cstddef>

#include "contract/math.h"
#include "render/uniform_arena.h"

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

// A view's frame: its frame block (camera, lights and looks, its model the
// translation by minus the origin) and that origin itself, in double. Every
// prop is placed relative to the origin the frame carries, never to one read
// back from the block's f32 model, and every test of what gives way to the
// view runs relative to it too.
struct SceneFrame {
  render_gpu::renderer::CameraUniform block{};
  std::array<double, 3> origin{};
};

// A prop's model as a view with this frame hands it to the GPU: placed
// relative to the view's origin, subtracted in double.
inline std::array<float, 16> model_in_frame(const SceneFrame& frame,
                                            const skorv3d_contract::math::Mat4& model) {
  return skorv3d_contract::math::narrowed(model, frame.origin);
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
