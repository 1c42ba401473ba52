#pragma once
// The game's window loop: the handler the loop drives through its resume,
// per-event and idle callbacks, the order every window event is handled in,
// one frame of the current mode per redraw, and the mode switches that a
// menu, the pause screen or a scripted key leave behind.
#include <SDL2/SDL_events.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "services/menu_action.h"
#include "shell/app_run.h"
#include "shell/gpu_core.h"
#include "shell/state.h"
#include "take/take_script.h"

namespace app {

// A window event as the handler sees it.
struct WindowEvent {
  enum class Kind { Resize, Close, Key, Redraw, Other };
  Kind kind = Kind::Other;
  std::uint32_t width = 0;  // Resize: the new inner size in pixels
  std::uint32_t height = 0;
  std::optional<TakeKey> key;  // Key: nothing for keys the game never names
  bool pressed = false;
  bool repeat = false;
  const SDL_Event* sdl = nullptr;  // the window system's event, for the GUI
};

// The handler's view of an SDL event; `window` answers the drawable size of
// a resize.
WindowEvent window_event_from_sdl(const SDL_Event& event, const Window* window);

struct App {
  std::optional<std::size_t> p1_car;
  std::optional<std::size_t> p2_car;
  // Dropped before the core: a mode's GPU objects go before the device.
  std::optional<GpuCore> gpu;
  std::unique_ptr<State> state;
  std::uint32_t launch = LAUNCH_MENU;
  LaunchPayload payload;
  std::size_t map_index = 0;
  bool exiting = false;
  bool redraw_requested = false;
  int status = 0;  // the exit status once the loop ends

  App(std::uint32_t kind, LaunchPayload what);
  ~App();

  void on_resume();
  void on_window_event(const WindowEvent& event);
  void on_idle();
  void switch_to(std::uint8_t mode);
  void dispatch_key(const TakeKey& key, bool pressed, bool repeat);

 private:
  void build_first_state();
  void apply_pending();
  void frame();
};

// The map index a launch starts with: the payload's for kinds 0 and 2, map 2
// for a drawing, map 3 for the menu.
std::size_t initial_map_index(std::uint32_t kind, const LaunchPayload& payload);

// The rival's car in the race against the computer: preset 3, or preset 4
// (modulo the presets) when player 1's resolved choice is 3 itself.
std::size_t rival_car_for(std::optional<std::size_t> p1_car);

}  // namespace app
