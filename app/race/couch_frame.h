#pragma once
// The couch race's frame after its step half: the split-screen HUD, then per
// player band the shared props re-posed for that band's racer and drawn in
// the band's own viewport, then the HUD on top. COUCH VS has two bands
// (player 1 on top), the race against the rival one band over the window.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/texture.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "hud/couch_overlay.h"
#include "race/couch_step.h"
#include "race/racer_demo.h"
#include "render/camera.h"
#include "render/gamepad.h"
#include "render/live_runtime.h"
#include "render/renderer.h"
#include "scene/race_view.h"
#include "scene/route_props.h"
#include "scene/scenery.h"
#include "services/menu_action.h"

namespace app {

// The props both bands share, and each racer's own route layers.
struct CouchProps {
  std::array<RacerCarProps, 2> cars;
  std::vector<RacerCarProps> cops;          // 5
  std::vector<RacerCarProps> crashed_cops;  // 8
  std::array<Prop, 2> routes;
  std::array<std::optional<RouteKey>, 2> route_keys;
  std::array<RouteLayer, 2> centres;
  std::array<RouteLayer, 2> rails;
  std::array<RouteQuadsCache, 2> route_quads;
  std::vector<Prop> obstacles;  // 56
  std::vector<Prop> dressing;   // 20
  std::vector<Prop> buildings;  // empty on the plain spine or without buildings
  std::vector<Prop> furniture;
  std::vector<Prop> ramps;  // wedges for the ramps of a drawing in reach
  std::array<Prop, 3> flames;
  std::array<Prop, 2> dust;
  Prop ground;
  Prop beacon;
  std::array<Prop, 2> air_shadows;  // under each car while it flies
  Prop divider;
  std::uint32_t divider_rows = 0;  // the band height the divider's mesh was made for
};

// What both bands of a frame share: the map's colours and rail height and
// the cars' paints. Nothing in it depends on the view, so a frame works it
// out once for both bands.
struct CouchFrameLook {
  RaceLook race;
  std::array<std::array<Rgba, 3>, 2> paints{};
  // What each player's band follows (its car as shown, the ramps around it),
  // worked out once a frame: each band also draws the other's car.
  std::array<RaceFollow, 2> follows;
};
CouchFrameLook couch_frame_look(const CouchPlay& play);

struct CouchDemo {
  explicit CouchDemo(CouchPlay p) : play(std::move(p)) {}

  CouchPlay play;
  CouchProps props;
  render_gpu::gamepad::PadSource pads;
  std::unique_ptr<gui::Context> ui;
  gui::Painter ui_painter;
  ImDrawData* hud_draw = nullptr;
};

// Band rows in pixels for a surface of height h: (top, height) of each band;
// the second band is empty in the rival race.
struct CouchBandRows {
  std::array<std::uint32_t, 2> tops{};
  std::array<std::uint32_t, 2> heights{};
  unsigned count = 1;
};
CouchBandRows couch_band_rows(std::uint32_t height, bool rival);
// The same rows in GUI points.
CouchBands couch_bands_in_points(const CouchBandRows& rows, float pixels_per_point);

// The mode state: play, props, pads, the GUI with the menu fonts and a
// painter for `format` drawing the fonts from `atlases`, the device's shared
// cache (none: a cache of its own); the divider sized for a surface `height`
// high.
std::unique_ptr<CouchDemo> new_couch_demo(Renderer& renderer, const gpu::Device& device,
                                          gpu::TextureFormat format, std::uint32_t height,
                                          std::size_t map_index, std::optional<std::size_t> car1,
                                          std::optional<std::size_t> car2, bool rival,
                                          std::shared_ptr<gui::AtlasTextures> atlases = nullptr);

// Both racers' route layers and the pools for the current map.
void rebuild_couch_map_props(Renderer& renderer, CouchProps& props, const CouchPlay& play);

// The overlay model of this frame (an authored map's minimap roads from the
// play state's cache).
CouchRacerOverlayModel couch_overlay_model(CouchPlay& play);

// The band camera of a racer's car, shaken by `shake` (0..1) for player p at
// the runtime's tick count.
render_gpu::camera::Camera couch_band_camera(const skorv_racer_sim::racer::CarState& car,
                                             double shake, std::size_t player, std::uint64_t tick);

// Whether the two racers' cars stand in each other's footprint (seen from
// player p's band; the answer is the same from either).
bool couch_cars_overlap(const CouchProps& props,
                        const skorv_racer_sim::couch_racer::CouchRacer& couch, std::size_t p);

// Phase 1: pads by player slot, the step half, the props a map switch needs.
CouchStepOutcome couch_frame_step(CouchDemo& demo, Renderer& renderer,
                                  render_gpu::gameplay_adapter::LiveRuntime& runtime, double dt,
                                  std::optional<MenuAction>& pending);
// Phase 2: the HUD's GUI pass over `input` for a surface `height` pixels high.
void couch_frame_hud(CouchDemo& demo, const gui::FrameInput& input, std::uint32_t height,
                     std::optional<MenuAction>& pending);
// Phase 3, after the caller acquired the target: every band, then the HUD.
void couch_frame_draw(CouchDemo& demo, Renderer& renderer,
                      const render_gpu::gameplay_adapter::LiveRuntime& runtime,
                      const gpu::TextureView& target, std::uint32_t width, std::uint32_t height);

// One band's draw list for player p, every prop in it staged for the band's
// camera (exposed for tests).
std::vector<const Prop*> couch_band_scene(CouchDemo& demo, Renderer& renderer, std::size_t player,
                                          const render_gpu::camera::Camera& camera, double aspect,
                                          bool with_divider, const CouchFrameLook& look);

}  // namespace app
