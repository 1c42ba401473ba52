#pragma once
// A car on screen is six props, one per part of its CarParts, so that the
// body and the lights take the car's colours and the front wheels their own
// steered model matrices. The props are made once per race state and
// restaged every frame with the camera, the car's pose and its colours.
#include <array>
#include <cstddef>
#include <vector>

#include "contract/math.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "scene/car_mesh.h"
#include "scene/car_spec.h"
#include "scene/scene_placement.h"

namespace app {

using racer_mesh::Rgba;
using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;

// The six part props of one car slot, in part order (0 body, 1 rear wheels,
// 2 front wheel at -x, 3 front wheel at +x, 4 canopy, 5 lights), and the hubs
// of the two front wheels (-x first) the steered wheels turn about.
struct RacerCarProps {
  std::array<Prop, racer_mesh::CarParts::kPartCount> parts;
  std::array<render_gpu::mesh::Vec3, 2> pivots{};

  // Appends the six props to the frame's draw list, body first.
  void push_onto(std::vector<const Prop*>& draw_list) const;
};

// The block every scene prop of a race is made with, before its first
// staging: identity matrices, the scene lights with the cars' bands but a
// dimmer ambient, and a warm base colour.
CameraUniform initial_prop_block();

// Wheels are near-black and the canopy a dark blue-grey whatever the paint.
inline constexpr Rgba kWheelColor{0.09f, 0.09f, 0.10f, 1.0f};
inline constexpr Rgba kCanopyColor{0.05f, 0.06f, 0.08f, 1.0f};
// The colour a fresh hit flashes the body with.
inline constexpr Rgba kHitFlashColor{1.0f, 0.22f, 0.16f, 1.0f};
// How long a hit's flash takes to fade back to the paint, in seconds.
inline constexpr double kHitFlashSeconds = 0.35;

// The body colour of a car whose racer shows `hit_flash` seconds of flash:
// the paint mixed toward the flash colour by clamp(hit_flash / 0.35, 0, 1),
// in single precision, so a fresh hit shows the flash colour and it fades
// linearly back to the paint. A NaN flash shows the paint.
Rgba hit_flash_body_color(const Rgba& paint, double hit_flash);

// One prop per part, made from the part's mesh with `initial`; every part
// but the lights is inked with an outline. The pivots are copied.
RacerCarProps racer_car_props(render_gpu::renderer::Renderer& renderer,
                              const CameraUniform& initial, const racer_mesh::CarParts& parts);

// The block staged for car part `part` (0..5): the view's scenery block
// `frame` (playtest::race_scenery_block: its camera and the scene lights)
// with the cars' bands (playtest::CAR_CEL, a camera rim), the car matrix (for
// the front wheels their steered matrix about `pivots`) and the part's colour
// (body colour for 0, accent for 5).
CameraUniform car_part_uniform(const playtest::SceneFrame& frame, size_t part, const Rgba& body,
                               const Rgba& accent, const skorv3d_contract::math::Mat4& car,
                               const std::array<render_gpu::mesh::Vec3, 2>& pivots, double steer);

// Restages all six props of the car for the one-player view: slot, alpha,
// then the prop's copy of the block.
void stage_car_part_uniforms(const playtest::SceneFrame& frame, RacerCarProps& car_props,
                             const Rgba& body, const Rgba& accent,
                             const skorv3d_contract::math::Mat4& car, double steer);

// The same for one viewport of the couch frame, with that viewport's block.
void stage_couch_car_part_uniforms(const playtest::SceneFrame& frame, RacerCarProps& car_props,
                                   const Rgba& body, const Rgba& accent,
                                   const skorv3d_contract::math::Mat4& car, double steer);

// How much of a see-through car shows over what lies behind it.
inline constexpr float kGhostCarAlpha = 0.3f;

// The same again with every part at alpha `alpha` (below 1), so the car is
// drawn see-through, without ink, in the transparent pass after everything
// solid: a car standing in another one lets the other show.
void stage_ghost_car_part_uniforms(const playtest::SceneFrame& frame, RacerCarProps& car_props,
                                   const Rgba& body, const Rgba& accent,
                                   const skorv3d_contract::math::Mat4& car, double steer,
                                   float alpha);

// A car's footprint on the ground: the boxes of its six parts joined in car
// space (x across, z along), placed at (x, z) and turned by its heading (car
// +z toward (sin h, cos h)).
struct CarFootprint {
  std::array<double, 2> centre{};  // world x, z
  double heading = 0.0;
  std::array<double, 2> half{};  // half width across, half length along
};
CarFootprint car_footprint(const RacerCarProps& car, double x, double z, double heading);
// Whether two footprints overlap; touching counts.
bool footprints_overlap(const CarFootprint& a, const CarFootprint& b);

}  // namespace app
