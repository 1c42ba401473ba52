#pragma once
// The one-player racer's mode state and its builder. The state is in two
// halves: `RacerPlay` holds the run and everything the keys, the pad and the
// fixed-step ticks change (no GPU object, so the step half of a frame can be
// driven in tests without a device), `RacerProps` holds every prop the scene
// half poses. `RacerDemo` puts them together with the pad source and the
// mode's own GUI.
//
// Key dispatch writes only the held-key flags, the two press flags and the
// pending switches of `RacerPlay`; the frame consumes them at its next tick or
// frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/device.h"
#include "gpu/texture.h"
#include "hud/map_models.h"
#include "hud/pause.h"
#include "race/race_map_models.h"
#include "render/gamepad.h"
#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "scene/car_effects.h"
#include "scene/car_mesh.h"
#include "scene/car_props.h"
#include "scene/car_spec.h"
#include "scene/route_props.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace app {

// Every run of this mode, and the previews of other maps, use this seed.
inline constexpr std::uint64_t RACER_SEED = 61474;
inline constexpr const char* RACER_TITLE =
    "Skorv Racer \u2014 WASD drive \u00b7 Shift taps nitrous \u00b7 Space drift \u00b7 ram the "
    "heat \u00b7 Esc pause";
// The sky behind the race.
inline constexpr std::array<double, 4> RACER_CLEAR_COLOR = {0.45, 0.62, 0.82, 1.0};
inline constexpr double RACER_COUNTDOWN = 3.0;

// The toast line of the HUD and how long it still shows.
struct RacerToast {
  std::string text;
  double seconds = 0.0;
  bool operator==(const RacerToast&) const = default;
};

// The run and all play state of the one-player racer.
struct RacerPlay {
  skorv_racer_sim::racer::RacerSim sim{RACER_SEED};
  racer_mesh::CarSpec car;
  skorv_racer_sim::road::MapSpec map;  // the preset as listed, not normalised
  // The drawing's file name while the run is on a drawing (until a preset is
  // picked), as given: the views name the drawing by it, escaped.
  std::optional<std::string> drawing;
  // The view map of another map being previewed, with that map's index.
  std::optional<std::pair<std::size_t, ViewMapModel>> view_map_cache;
  ViewMapRoadCache view_map_roads;  // the live run's view map roads
  MinimapRoadCache minimap_roads;   // an authored map's roads on the minimap
  std::optional<RacerToast> toast;
  PauseState pause;
  std::optional<std::size_t> pending_car;  // applied at the next unpaused frame
  std::optional<std::size_t> pending_map;
  double flame_timer = 0.0;
  std::array<playtest::EffectPose, 3> flame_xforms{};
  double dust_timer = 0.0;
  std::array<playtest::EffectPose, 2> dust_xforms{};
  double hit_flash = 0.0;
  double car_repeat = 0.0;   // lobby: seconds the stick has been held one way
  double wheel_steer = 0.0;  // -1, 0 or 1
  double countdown = RACER_COUNTDOWN;
  std::size_t car_index = 0;
  std::size_t map_index = 0;
  bool key_w = false;
  bool key_s = false;
  bool key_a = false;
  bool key_d = false;
  bool key_space = false;
  bool dpad_up_prev = false;
  bool dpad_down_prev = false;
  bool key_shift_pressed = false;  // since the last tick (nitro tap)
  bool key_r = false;              // held: look back
  bool key_space_pressed = false;  // since the last tick (restart on the summary)
  bool lobby = false;              // the garage picker is open; the run does not advance
  bool view_map = false;
  std::int8_t car_stick_dir = 0;
  std::int8_t map_stick_dir = 0;
};

// Every prop of the racer's scene, made on the mode's renderer.
struct RacerProps {
  RacerCarProps car;
  std::vector<RacerCarProps> cops;          // COP_POOL
  std::vector<RacerCarProps> crashed_cops;  // CRASHED_COP_POOL
  Prop route;
  std::optional<RouteKey> route_key;
  RouteLayer centre;
  RouteLayer rail;
  RouteQuadsCache route_quads;  // what the three route layers are built from
  std::vector<Prop> obstacles;  // OBSTACLE_POOL, mesh by index modulo 4
  std::vector<Prop> dressing;   // DRESSING_POOL mesas
  std::vector<Prop> ramps;      // RAMP_POOL wedges for the ramps in reach
  Prop ground;
  std::array<Prop, 3> flames;
  std::array<Prop, 2> dust;
  std::vector<Prop> billboards;
  std::vector<Prop> buildings;
  std::vector<Prop> furniture;
  std::vector<Prop> midground;
  Prop beacon;
  Prop air_shadow;  // under the car while it flies
  SideRoadProps side_roads;
};

// The car choice resolved: the preset index and its look (no choice: index 0
// and the standard look).
struct RacerCarChoice {
  std::size_t index = 0;
  racer_mesh::CarSpec spec;
};
RacerCarChoice racer_car_choice(std::optional<std::size_t> choice);

// SKORV_MSAA: exactly "0" or "1" gives one sample, anything else (unset
// included) four.
std::uint32_t racer_sample_count(const char* msaa_env);

// The mode's renderer, the sky as its clear colour.
Renderer new_racer_renderer(const gpu::Device& device, const gpu::Queue& queue,
                            gpu::TextureFormat format, std::uint32_t width, std::uint32_t height,
                            std::uint32_t samples);

// The run a map asks for at the racer seed, or the drawing's run when a graph
// is given; the plain spine turned along the road; a fresh goal seed.
skorv_racer_sim::racer::RacerSim new_racer_run(
    const skorv_racer_sim::road::MapSpec& map,
    const skorv_racer_sim::road::SharedAuthoredGraph& graph);

// The play state at construction: the clamped map index and its preset, the
// run (on the graph when one is given), the car, the lobby open exactly when
// no car was chosen, the stick and D-pad memories from the first pad poll.
RacerPlay new_racer_play(std::size_t map_index,
                         const skorv_racer_sim::road::SharedAuthoredGraph& graph,
                         std::optional<std::size_t> car_choice,
                         const render_gpu::gamepad::PadSnapshot& first_poll,
                         const std::string& drawing_name = {});

// The props the one-player racer and the couch race make alike, in the order
// both make them: the cop pools, then (after the route layers) the goal beacon
// with the obstacle and mesa pools, then the ground, flames and dust.
void make_racer_cop_props(Renderer& renderer, const CameraUniform& block,
                          std::vector<RacerCarProps>& cops,
                          std::vector<RacerCarProps>& crashed_cops);
void make_racer_roadside_props(Renderer& renderer, const CameraUniform& block, Prop& beacon,
                               std::vector<Prop>& obstacles, std::vector<Prop>& dressing);
void make_racer_effect_props(Renderer& renderer, const CameraUniform& block, Prop& ground,
                             std::array<Prop, 3>& flames, std::array<Prop, 2>& dust);
// The pool of RAMP_POOL inked ramp wedges.
std::vector<Prop> racer_ramp_props(Renderer& renderer, const CameraUniform& block);
// The dark spot under a flying car, without the outline.
Prop racer_air_shadow_prop(Renderer& renderer, const CameraUniform& block);
// A prop of `mesh` staged with `block`, drawn with or without the outline.
Prop racer_outlined_prop(Renderer& renderer, const render_gpu::mesh::Mesh& mesh,
                         const CameraUniform& block, bool outline);

// Every prop of the scene for the play state's run, map and car.
RacerProps new_racer_props(Renderer& renderer, const RacerPlay& play);
// The map's props again after a map switch (route, rail, centre line,
// billboards, pools, backdrop); side roads dropped.
void rebuild_racer_map_props(Renderer& renderer, RacerProps& props, const RacerPlay& play);
// The player's car props again after a car switch.
void rebuild_racer_car_props(Renderer& renderer, RacerProps& props, const RacerPlay& play);

// Restarts the one-player run in place (the pause menu's RESTART): pause and
// view map closed, press flags cleared, a new run of the same roads with a new
// goal seed, timers and toast cleared, the countdown back to 3 s. Map, car,
// lobby and the props stay; the caller drops the side-road props
// (`SideRoadProps` built for no block).
void racer_pause_restart(RacerPlay& play);

}  // namespace app
