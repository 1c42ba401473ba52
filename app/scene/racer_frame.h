#pragma once
// One complete racer frame without a window, for the menu's preview tiles and
// the rear-shot harness: its own headless device, a renderer and every prop of
// the scene made from scratch for one racer, one render into an off-screen
// target, the pixels read back and an optional caption stamped into them with
// a small bitmap font. Nothing survives the call, and the process-wide
// headless gate is held for all of it.
//
// It shows what the live one-player frame shows (road, rails, side roads,
// obstacles, mesas, ramps, billboards, buildings, furniture, the goal beacon,
// backdrop mesas, cops, crashed cops, the player's car and an optional extra
// car), without flames, dust, shadows, post effects or multisampling.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/math.h"
#include "contract/result.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/rgba_image.h"
#include "render/uniform_arena.h"
#include "scene/car_mesh.h"
#include "scene/car_spec.h"
#include "scene/scenery.h"
#include "sim/cop.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace playtest {

// The sky behind every off-screen frame, whatever the ground.
inline constexpr std::array<double, 4> RACER_FRAME_SKY = {0.45, 0.62, 0.82, 1.0};
inline constexpr Rgba CENTERLINE_COLOR = {0.85f, 0.68f, 0.12f, 1.0f};
inline constexpr Rgba GOAL_BEACON_COLOR = {0.98f, 0.78f, 0.22f, 1.0f};
// The goal beacon: a tall column of the unit block at the goal.
inline constexpr std::array<double, 3> GOAL_BEACON_SCALE = {6.0, 120.0, 6.0};
// The caption's ink, written into the read-back bytes as they are.
inline constexpr std::array<std::uint8_t, 4> CAPTION_INK = {16, 16, 20, 255};

// One more car to draw beside the racer's own.
struct ExtraCar {
  racer_mesh::CarSpec spec;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double heading = 0.0;
};

// Renders the racer's frame. Nothing when there is no GPU adapter; an error
// text when the device request, the colour target or the readback fails;
// otherwise the image, at least 2 x 2 (smaller sizes are raised). A solid
// scenery prop or the beacon whose box holds the camera's eye or the car, or
// stands between them, is left out, a ramp doing so is see-through and rail
// quads doing so are sunk, as in the live views. Everything stands on the
// ground, so a car in the air is drawn above it. `map` gives
// the rail style, ground colours and building density; none means guard rails,
// desert colours and no buildings. An empty caption draws nothing.
skorv3d_contract::Result<std::optional<render_gpu::RgbaImage>> render_racer_frame_with(
    const skorv_racer_sim::racer::RacerSim& racer, const racer_mesh::CarSpec& car,
    const skorv_racer_sim::road::MapSpec* map, std::optional<std::string_view> caption,
    std::uint32_t width, std::uint32_t height, const render_gpu::camera::Camera& camera,
    const std::optional<ExtraCar>& extra);

// The six props of one car, made with the car part block over the camera and
// one model matrix for all six parts (the front wheels are not steered), inked
// on every part but the lights.
std::array<render_gpu::renderer::Prop, 6> render_racer_car_props(
    render_gpu::renderer::Renderer& renderer, const render_gpu::camera::Camera& camera,
    double aspect, const racer_mesh::CarParts& parts, const Rgba& body, const Rgba& accent,
    const skorv3d_contract::math::Mat4& model);

// The pieces of the frame that need no GPU ----------------------------------------

// The block of every prop but the cars': the camera's view at the aspect, the
// scenery lights and the ink outline, with the prop's model and colour.
render_gpu::renderer::CameraUniform racer_frame_scenery_block(
    const render_gpu::camera::Camera& camera, double aspect,
    const skorv3d_contract::math::Mat4& model, const Rgba& color);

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

// The 5 x 7 glyph of a character (byte r is row r from the top, bit 4 the
// leftmost column), or nothing for a character the font does not have.
std::optional<std::uint64_t> caption_glyph(char32_t c);

// Stamps the caption into the image: character i (every decoded character
// counts, glyph or not) in the 18-pixel cell from x = 10 + 18 i, y = 10, each
// set glyph bit a 3 x 3 block of the ink; pixels past the image are skipped.
// Bytes that are not UTF-8 count as one character each, without a glyph.
void stamp_caption(render_gpu::RgbaImage& image, std::string_view caption);

}  // namespace playtest
