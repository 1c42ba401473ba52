#pragma once
// One race picture rendered off-screen, for the menu's preview tiles and the
// rear-shot harness: its own headless device, a renderer and the props of one
// racer's scene made for this one frame (pools of the live sizes, where only
// the places a pose names get a prop), posed and staged by the scene sequence
// every live view runs (scene/race_scene.h), one off-screen render
// (scene/offscreen_frame.h) and an optional caption stamped into it. So the
// picture and the race show the same props for the same racer. Nothing
// survives the call, and the process-wide headless gate is held for all of
// it.
//
// It shows what the live one-player frame shows (road, rails, side roads,
// obstacles, mesas, ramps, billboards, buildings, furniture, the goal beacon,
// the backdrop mesas when it is given a map, cops, crashed cops, the player's
// car as shown, its air spot and an optional extra car), without flames,
// dust, shadows, post effects or multisampling.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/result.h"
#include "render/camera.h"
#include "render/rgba_image.h"
#include "scene/car_spec.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace playtest {

// The sky behind every off-screen picture, whatever the ground.
inline constexpr std::array<double, 4> RACE_PICTURE_SKY = {0.45, 0.62, 0.82, 1.0};

// One more car to draw beside the racer's own.
struct ExtraCar {
  racer_mesh::CarSpec spec;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double heading = 0.0;
};

// Renders the racer's picture. Nothing when there is no GPU adapter; an error
// text when the device request, the colour target or the readback fails;
// otherwise the image, at least 2 x 2 (smaller sizes are raised). What gives
// way to the view, the ramps' see-through, the rails sunk and the car as
// shown are the live views' own steps. `map` gives the look (race_look: the
// rail style and ground colours) and the building density; none means guard
// rails, desert colours and no buildings. An empty caption draws nothing.
skorv3d_contract::Result<std::optional<render_gpu::RgbaImage>> render_race_picture(
    const skorv_racer_sim::racer::RacerSim& racer, const racer_mesh::CarSpec& car,
    const skorv_racer_sim::road::MapSpec* map, std::optional<std::string_view> caption,
    std::uint32_t width, std::uint32_t height, const render_gpu::camera::Camera& camera,
    const std::optional<ExtraCar>& extra);

}  // namespace playtest
