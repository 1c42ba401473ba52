#pragma once
// One game mode in progress. The application holds at most one; a mode
// switch drops it whole before the next is built, so nothing of a mode
// survives a switch, while the window and the GPU core live on.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "gui/context.h"
#include "menu/menu_live.h"
#include "race/couch_frame.h"
#include "race/racer_frame.h"
#include "render/gamepad.h"
#include "render/live_runtime.h"
#include "render/renderer.h"
#include "services/menu_action.h"
#include "shell/gpu_core.h"
#include "sim/authored_graph.h"
#include "take/take_script.h"

namespace app {

// The menu mode: the live menu (flow, GUI, tube, art) and its own pads.
struct MenuMode {
  std::unique_ptr<MenuLive> live;
  render_gpu::gamepad::PadSource pads;
};

// The window title of the menu.
inline constexpr const char* MENU_TITLE =
    "Skorv Racer \u2014 \u2191/\u2193 select \u00b7 Enter confirm \u00b7 Esc back";

// The mode part of a State.
using Demo =
    std::variant<std::unique_ptr<RacerDemo>, std::unique_ptr<CouchDemo>, std::unique_ptr<MenuMode>>;

struct State {
  SharedWindow window;
  gpu::Surface surface;
  // The mode's render size: the armed take's size, else the window's.
  gpu::SurfaceConfiguration config;
  gpu::Device device;
  gpu::Queue queue;
  Renderer renderer;
  Demo mode;
  std::optional<MenuAction> pending;  // carried out by the application after the event
  Clock::time_point started;
  Clock::time_point last_frame;
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  // The GUI clock: seconds since this instant, and the previous reading.
  Clock::time_point ui_started;
  double ui_last_time = 0.0;

  // The one-player racer on map preset `map` (clamped), or on `graph` when
  // one is given (named `drawing_name`); the lobby opens when no car is
  // chosen.
  static std::unique_ptr<State> new_racer_impl(
      const GpuCore& core, std::size_t map, const skorv_racer_sim::road::SharedAuthoredGraph& graph,
      std::optional<std::size_t> car, const std::string& drawing_name = {});

  // The couch race of two players, or with `rival` the race against the
  // computer rival (player 2's car is then the rival's).
  static std::unique_ptr<State> new_couch_racer_impl(const GpuCore& core, std::size_t map,
                                                     std::optional<std::size_t> car1,
                                                     std::optional<std::size_t> car2, bool rival);

  // The menu on its title screen: its pads polled once so that a stick held
  // now does not move the cursor, the card tiles those the process made for
  // the first menu (from the cache or rendered).
  static std::unique_ptr<State> new_menu(const GpuCore& core);

  RacerDemo* racer() const;
  CouchDemo* couch() const;
  MenuMode* menu() const;
  // The GUI context of the current mode.
  gui::Context& ui() const;

  // One frame of the one-player racer, ending in take_present.
  void render_racer();
  // One frame of the couch or rival race, ending in take_present.
  void render_couch_racer();
  // One frame of the menu. The action it leaves is kept even when the
  // surface gives no image and nothing is drawn.
  void render_menu();
  // The pause menu's RESTART: the run rebuilt in place on its own roads.
  void restart_current_run();
  // Writes a take frame when a take is armed, then shows the frame (a
  // surface frame is presented, an off-screen one just released).
  void take_present(const FrameTarget& target);
  // One line of the live trace after a frame.
  void live_trace();
  // The window's new inner size: surface and renderer follow (not while a
  // take is armed, and never to a zero side).
  void resize(std::uint32_t width, std::uint32_t height);
  // The size of the images the surface hands out becomes the mode's render
  // size: the configuration and the renderer's targets follow it (never
  // while a take fixes the size, never to a zero side).
  void follow_surface(PixelSize size);
  // This frame's colour target through `acquire_frame`; after a failed
  // frame the mode follows the surface's new size.
  std::optional<FrameTarget> acquire_target();
};

// The frame's colour target: the take's off-screen texture while a take is
// armed, else the surface's image; nothing when the surface has none (the
// frame is skipped).
std::optional<FrameTarget> acquire_frame(const gpu::Surface& surface,
                                         const gpu::SurfaceConfiguration& config,
                                         const gpu::Device& device);

// The GUI's input for one frame: the window's size in points, its scale and
// the time step; while a take is armed the take's size at one pixel per
// point and the take's own clock.
gui::FrameInput frame_ui_input(State& state);

// The frame time in seconds between two frame-clock instants (0 when time
// seems to run backwards).
double frame_seconds(Clock::time_point from, Clock::time_point to);

}  // namespace app
