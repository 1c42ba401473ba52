#pragma once
// Where a race's things stand in every view and how they are lit: the block
// of the scenery, the goal beacon, the ramp wedge, a car and a taken-down
// cop. Nothing here needs the GPU.
#include <array>

#include "contract/math.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "scene/car_spec.h"
#include "scene/scene_placement.h"
#include "sim/cop.h"

namespace playtest {

using Rgba = std::array<float, 4>;

inline constexpr Rgba GOAL_BEACON_COLOR = {0.98f, 0.78f, 0.22f, 1.0f};
// The goal beacon: a tall column of the unit block at the goal.
inline constexpr std::array<double, 3> GOAL_BEACON_SCALE = {6.0, 120.0, 6.0};

// The lights every prop of a race is lit by, cars and scenery alike: the key
// light, the ambient and the ink outline with its colour; no camera, model,
// colour or cel bands.
render_gpu::renderer::CameraUniform scene_lights();
// The cel bands of the scenery: four bands, no camera rim.
inline constexpr std::array<float, 4> SCENERY_CEL = {4.0f, 0.0f, 3.0f, 0.0f};
// The cars' bands: the scenery's with a camera rim, so that a dark paint still
// reads against the road and the sand. The ambient is the scenery's.
inline constexpr std::array<float, 4> CAR_CEL = {4.0f, 0.28f, 3.0f, 0.0f};

// The block of every prop but the cars': the camera's view at the aspect and
// the scene lights with the scenery's bands, with the prop's model and colour.
// A car's block is a view's scenery block with the car's bands
// (app::car_part_uniform).
// With an origin the camera, the model and the eye are all placed relative to
// it (scene_origin_near), subtracted in double before they are narrowed.
render_gpu::renderer::CameraUniform race_scenery_block(
    const render_gpu::camera::Camera& camera, double aspect,
    const skorv3d_contract::math::Mat4& model, const Rgba& color,
    const std::array<double, 3>& origin = {0.0, 0.0, 0.0});
// A view's frame at the origin: its scenery block with no model of its own
// and no colour, and the origin it carries.
SceneFrame scene_frame(const render_gpu::camera::Camera& camera, double aspect,
                       const std::array<double, 3>& origin = {0.0, 0.0, 0.0});

// The standard car every cop drives; only the police colours tell it apart.
racer_mesh::CarSpec police_car_spec();

// The dome the billboards and the obstacle pool's first shape are made of.
render_gpu::mesh::Mesh scenery_dome_mesh();

// A unit wedge rising from height 0 at z = -0.5 to height 1 at z = +0.5:
// its five faces, then a slat across the slope at each of the centres,
// RAMP_SLAT_LIFT over it, whose normal leans to +x and -x in turn (by
// RAMP_SLAT_TURN to one up, before the wedge's stretch), so that lit it
// bands the slope along its length.
inline constexpr std::array<float, 4> RAMP_SLAT_CENTRES = {-0.35f, -0.15f, 0.15f, 0.35f};
inline constexpr float RAMP_SLAT_HALF_LENGTH = 0.03f;
inline constexpr float RAMP_SLAT_LIFT = 0.01f;
inline constexpr float RAMP_SLAT_TURN = 8.0f;
render_gpu::mesh::Mesh ramp_wedge_mesh();

// Where a taken-down cop lies: turned by its heading plus 2.4 x its tumble and
// rolled about its own length by 0.55 x its tumble.
skorv3d_contract::math::Mat4 crashed_cop_model(const skorv_racer_sim::cop::CrashedCop& cop);
// A car standing at (x, y, z) facing its heading.
skorv3d_contract::math::Mat4 car_model(double x, double y, double z, double heading);

}  // namespace playtest
