#pragma once
// The one-player racer frame, in the phases the application's state runs in
// this order every redraw:
//   1. racer_frame_step: pad poll, switches, pause, lobby and the fixed ticks
//      (stamps "sim");
//   2. racer_frame_hud: the HUD model, the GUI pass and its clicks ("hud");
//   3. racer_frame_scene: camera, ground, route, city and props posed into
//      this frame's draw list ("ground", "route", "city", "props");
//   then the caller acquires the frame target (a skipped frame simply stops
//   here) and stamps "acquire";
//   4. racer_frame_draw: the scene and the HUD onto the target ("draw",
//      "hud paint");
//   then the caller presents or hands the frame to the take.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/texture.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "hud/racer_overlay.h"
#include "race/racer_demo.h"
#include "race/racer_step.h"
#include "render/camera.h"
#include "render/gamepad.h"
#include "render/live_runtime.h"
#include "render/renderer.h"
#include "scene/chase_camera.h"
#include "services/menu_action.h"

namespace app {

// The one-player racer's whole mode state.
struct RacerDemo {
  RacerPlay play;
  RacerProps props;
  render_gpu::gamepad::PadSource pads;
  std::unique_ptr<gui::Context> ui;  // the mode's own GUI, menu fonts installed
  gui::Painter ui_painter;
  // This frame's pad snapshot (the look-back button is read from it).
  render_gpu::gamepad::PadSnapshot pad;
  // This frame's scene, in draw order; pointers into `props`, valid until
  // the next scene phase or a prop rebuild.
  std::vector<const Prop*> draw_list;
  // The GUI output of this frame's HUD pass, painted by the draw phase.
  ImDrawData* hud_draw = nullptr;
  float hud_pixels_per_point = 1.0f;
  // In the garage on an authored map, the budget its minimap's roads are to
  // be made ahead for once the first frame is shown (the frame after it
  // starts them), so that their thread never shares the cores with it.
  std::optional<MapLineBudget> minimap_roads_after_first_frame;
  bool first_frame_drawn = false;
};

// The mode state for a new racer: the play state (lobby open exactly when no
// car was chosen), the props on `renderer`, the pads (first poll taken), a
// GUI context with the menu fonts and a painter for `format` drawing the
// fonts from `atlases`, the device's shared cache (none: a cache of its
// own). Fatal when the painter cannot be made. On an authored map the
// minimap's roads are made on a thread of their own, for a HUD laid out at
// `pixels_per_point` (MinimapRoadsAhead): meanwhile for a race that starts
// at once, after the first frame in the garage.
std::unique_ptr<RacerDemo> new_racer_demo(Renderer& renderer, const gpu::Device& device,
                                          gpu::TextureFormat format, std::size_t map_index,
                                          const skorv_racer_sim::road::SharedAuthoredGraph& graph,
                                          std::optional<std::size_t> car_choice,
                                          const std::string& drawing_name = {},
                                          float pixels_per_point = 1.0f,
                                          std::shared_ptr<gui::AtlasTextures> atlases = nullptr);

// The pause restart with the props: the run restarted in place and the
// side-road props dropped.
void racer_pause_restart(RacerDemo& demo);

// Phase 1. `dt` is the frame time in seconds; a QUIT TO MENU lands in
// `pending`.
RacerStepOutcome racer_frame_step(RacerDemo& demo, Renderer& renderer,
                                  render_gpu::gameplay_adapter::LiveRuntime& runtime, double dt,
                                  std::optional<MenuAction>& pending);

// Phase 2: the HUD over `input` (display size in points, pixels per point,
// time step).
void racer_frame_hud(RacerDemo& demo, const gui::FrameInput& input,
                     std::optional<MenuAction>& pending);

// Phase 3 at the frame's aspect ratio (width / height).
void racer_frame_scene(RacerDemo& demo, Renderer& renderer, double aspect);

// Phase 4 onto the target view of width x height pixels.
void racer_frame_draw(RacerDemo& demo, Renderer& renderer, const gpu::TextureView& target,
                      std::uint32_t width, std::uint32_t height);

// Pieces ----------------------------------------------------------------------

// Whether the player looks back this frame: R held or the pad's look-back
// button (triangle) held.
bool racer_looking_back(const RacerPlay& play, const render_gpu::gamepad::PadSnapshot& pad);

// The distance to the goal the HUD shows: along the spine, or straight to the
// goal point on a road graph (0 once reached).
double racer_distance_left(const skorv_racer_sim::racer::RacerSim& sim);

// Miles per hour of a speed in world units per second, rounded half away
// from zero.
long long racer_speed_mph(double speed);

// The HUD model of this frame (the view map built or taken from the cache).
RacerOverlayModel racer_overlay_model(RacerPlay& play, bool looking_back);

// The pause panel's model, while the pause menu is open and the view map
// closed.
std::optional<PauseOverlayModel> racer_pause_model(const RacerPlay& play);

// The HUD's clicks.
void racer_apply_hud_clicks(RacerPlay& play, const RacerOverlayResponse& response,
                            std::optional<PauseEntry> pause_clicked, SensitivitySlot sensitivity,
                            RacerStepOutcome& outcome);

}  // namespace app
