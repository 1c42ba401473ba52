/*
 * Builds the six props that draw one car, restages them every frame, and measures the car's ground
 * footprint for overlap tests. racer_car_props makes one prop per part mesh with a starting block.
 * Each stage function then calls car_part_uniform once per part index. That call picks the model
 * matrix (steered about a hub for the two front wheels, the plain car matrix otherwise) and the
 * colour, and the prop is restaged with the result. The ghost variant overrides alpha after that
 * choice. car_footprint reads the props' centre and half_extent as part boxes in car space, and
 * footprints_overlap runs a separating-axis test on two such rectangles.
 */
#include "scene/car_props.h"

#include <cmath>

#include "scene/race_poses.h"
#include "scene/scene_placement.h"

namespace app {
namespace {

// These indices must follow the order of CarParts::meshes(). Index 1 (rear wheels) needs no
// constant: it falls through to the wheel colour and the unsteered car matrix.
constexpr size_t kBody = 0;
constexpr size_t kFrontNegX = 2;
constexpr size_t kFrontPosX = 3;
constexpr size_t kCanopy = 4;
constexpr size_t kLights = 5;

}  // namespace

void RacerCarProps::push_onto(std::vector<const Prop*>& draw_list) const {
  for (const Prop& p : parts) draw_list.push_back(&p);
}

CameraUniform initial_prop_block() {
  // Both matrices start as identity, so nothing is moved or projected until the first staging
  // supplies real ones.
  const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  CameraUniform u = playtest::scene_lights();
  // Dimmer than the scene's ambient: a prop drawn before its first staging
  // (the ground of a test's car line-up) reads as the placeholder it is.
  u.ambient = {0.18f, 0.2f, 0.24f, 0.0f};
  u.view_proj = identity;
  u.model = identity;
  u.base_color = {0.85f, 0.55f, 0.35f, 1.0f};
  u.cam_pos = {0.0f, 1.2f, 5.0f, 1.0f};
  u.cel = playtest::CAR_CEL;
  return u;
}

// The flash divided by kHitFlashSeconds gives the mix factor. For example, 0.175 s gives t = 0.5,
// so a paint channel of 0.82 moves halfway to 1.0, giving 0.91. A flash of 0.35 s or more shows
// the flash colour, and a negative flash shows the paint.
Rgba hit_flash_body_color(const Rgba& paint, double hit_flash) {
  // fmax drops a NaN flash to 0, which shows the plain paint.
  const float t = static_cast<float>(std::fmin(std::fmax(hit_flash / kHitFlashSeconds, 0.0), 1.0));
  Rgba out{};
  // Alpha is mixed like the colour channels, so it stays 1 when both colours are opaque.
  for (size_t i = 0; i < out.size(); ++i) out[i] = paint[i] + (kHitFlashColor[i] - paint[i]) * t;
  return out;
}

RacerCarProps racer_car_props(render_gpu::renderer::Renderer& renderer,
                              const CameraUniform& initial, const racer_mesh::CarParts& parts) {
  RacerCarProps out;
  const auto meshes = parts.meshes();
  // meshes() and parts share one order, so parts[i] always comes from mesh i. The outline flag can
  // only be set once create_prop has returned the prop.
  for (size_t i = 0; i < meshes.size(); ++i) {
    out.parts[i] = renderer.create_prop(*meshes[i], initial);
    // Lights and exhausts glow without ink.
    out.parts[i].outline = i != kLights;
  }
  out.pivots = parts.pivots;
  return out;
}

CameraUniform car_part_uniform(const playtest::SceneFrame& frame, size_t part, const Rgba& body,
                               const Rgba& accent, const skorv3d_contract::math::Mat4& car,
                               const std::array<render_gpu::mesh::Vec3, 2>& pivots, double steer) {
  CameraUniform u = frame.block;
  u.cel = playtest::CAR_CEL;
  // pivots[0] is the -x hub and pivots[1] the +x hub. Crossing them would swing each wheel about
  // the other wheel's hub.
  if (part == kFrontNegX) {
    u.model = playtest::model_in_frame(frame, racer_mesh::front_wheel_model(car, pivots[0], steer));
  } else if (part == kFrontPosX) {
    u.model = playtest::model_in_frame(frame, racer_mesh::front_wheel_model(car, pivots[1], steer));
  } else {
    u.model = playtest::model_in_frame(frame, car);
  }
  // Part 0 takes the body colour, part 5 the accent and part 4 the canopy colour. Parts 1 to 3,
  // and any index outside 0..5, get the wheel colour.
  if (part == kBody) {
    u.base_color = body;
  } else if (part == kLights) {
    u.base_color = accent;
  } else if (part == kCanopy) {
    u.base_color = kCanopyColor;
  } else {
    u.base_color = kWheelColor;
  }
  return u;
}

void stage_car_part_uniforms(const playtest::SceneFrame& frame, RacerCarProps& car_props,
                             const Rgba& body, const Rgba& accent,
                             const skorv3d_contract::math::Mat4& car, double steer) {
  for (size_t i = 0; i < car_props.parts.size(); ++i) {
    car_props.parts[i].restage(
        car_part_uniform(frame, i, body, accent, car, car_props.pivots, steer));
  }
}

void stage_couch_car_part_uniforms(const playtest::SceneFrame& frame, RacerCarProps& car_props,
                                   const Rgba& body, const Rgba& accent,
                                   const skorv3d_contract::math::Mat4& car, double steer) {
  // The only difference from the one-player staging is the viewport's block, which arrives through
  // `frame`.
  stage_car_part_uniforms(frame, car_props, body, accent, car, steer);
}

void stage_ghost_car_part_uniforms(const playtest::SceneFrame& frame, RacerCarProps& car_props,
                                   const Rgba& body, const Rgba& accent,
                                   const skorv3d_contract::math::Mat4& car, double steer,
                                   float alpha) {
  for (size_t i = 0; i < car_props.parts.size(); ++i) {
    CameraUniform u = car_part_uniform(frame, i, body, accent, car, car_props.pivots, steer);
    // Alpha is written after car_part_uniform, so it replaces whatever alpha the body, accent,
    // canopy or wheel colour carried, and the RGB channels stay unchanged.
    u.base_color[3] = alpha;
    car_props.parts[i].restage(u);
  }
}

CarFootprint car_footprint(const RacerCarProps& car, double x, double z, double heading) {
  // The parts' boxes joined on car x (index 0) and car z (index 2).
  std::array<double, 2> lo{INFINITY, INFINITY};
  std::array<double, 2> hi{-INFINITY, -INFINITY};
  for (const Prop& part : car.parts) {
    for (size_t k = 0; k < 2; ++k) {
      // Axis 2k picks car x (0) and car z (2) and skips the height.
      const size_t axis = 2 * k;
      lo[k] = std::fmin(lo[k], double{part.center[axis]} - double{part.half_extent[axis]});
      hi[k] = std::fmax(hi[k], double{part.center[axis]} + double{part.half_extent[axis]});
    }
  }
  CarFootprint f;
  f.heading = heading;
  const double s = std::sin(heading);
  const double c = std::cos(heading);
  // The joined box need not be centred on the car origin. For example, a z span of -2..3 gives
  // along = 0.5, and that offset is then turned into world space.
  const double across = lo[0] <= hi[0] ? (lo[0] + hi[0]) / 2.0 : 0.0;
  const double along = lo[1] <= hi[1] ? (lo[1] + hi[1]) / 2.0 : 0.0;
  f.half = {lo[0] <= hi[0] ? (hi[0] - lo[0]) / 2.0 : 0.0,
            lo[1] <= hi[1] ? (hi[1] - lo[1]) / 2.0 : 0.0};
  // Car x runs toward (cos h, -sin h) on the ground, car z toward (sin h, cos h).
  f.centre = {x + across * c + along * s, z - across * s + along * c};
  return f;
}

bool footprints_overlap(const CarFootprint& a, const CarFootprint& b) {
  // Two rectangles are apart exactly when one of their four edge directions
  // separates their shadows.
  auto axes = [](const CarFootprint& f) {
    const double s = std::sin(f.heading);
    const double c = std::cos(f.heading);
    // These are the same two ground directions used for car x and car z in car_footprint.
    return std::array<std::array<double, 2>, 2>{{{c, -s}, {s, c}}};
  };
  const auto aa = axes(a);
  const auto ba = axes(b);
  const std::array<double, 2> d = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1]};
  auto dot = [](const std::array<double, 2>& u, const std::array<double, 2>& v) {
    return u[0] * v[0] + u[1] * v[1];
  };
  auto reach = [&](const CarFootprint& f, const std::array<std::array<double, 2>, 2>& fa,
                   const std::array<double, 2>& n) {
    // Gives the half length of the rectangle's shadow on n: each half size is scaled by how far
    // its edge direction leans onto n.
    return f.half[0] * std::fabs(dot(fa[0], n)) + f.half[1] * std::fabs(dot(fa[1], n));
  };
  for (const auto& n : {aa[0], aa[1], ba[0], ba[1]}) {
    // The test is strict, so shadows that only touch do not separate the cars. For example, two
    // unturned cars with half width 1 and centres 2 apart give 2 against a reach of 2, which
    // counts as overlap.
    if (std::fabs(dot(d, n)) > reach(a, aa, n) + reach(b, ba, n)) return false;
  }
  return true;
}

}  // namespace app
