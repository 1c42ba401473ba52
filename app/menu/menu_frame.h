#pragma once
// The parts of one live menu frame that need no window: the pad's stick
// repeat and D-pad edges turned into cursor steps, the pad's back and confirm
// buttons, the screen's animation amounts (transition fade and roll, the
// title's reveal and static, the tube's power-on), and the frame-time stats.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "menu/crt_composite.h"
#include "menu/menu_flow.h"
#include "render/gamepad.h"

namespace app {

// What the pad navigation keeps between frames. Built from a first poll, so
// that a stick held while the menu opens does not move the cursor at once.
struct MenuPadNav {
  double repeat_y = 0.0;
  double repeat_x = 0.0;
  int held_y = 0;
  int held_x = 0;
  std::array<bool, 4> dpad_prev{};  // up, down, left, right

  static MenuPadNav from_first_poll(const render_gpu::gamepad::PadSnapshot& pad);
};

// +1 at 0.35 or more, -1 at -0.35 or less, else 0.
int menu_stick_direction(double axis);

// Steps the pad asks for this frame on `screen` (dt already capped at 0.1 s):
// the card screens move left and right, Title and Ready up and down; a fresh
// push steps at once, a held stick again after 0.4 s and then every 0.12 s.
// The returned list is the deltas in order (stick steps, then D-pad edges).
std::vector<std::int32_t> menu_pad_steps(MenuPadNav& nav, MenuScreen screen,
                                         const render_gpu::gamepad::PadSnapshot& pad, double dt);

// The pad's back, pointer and confirm, in that priority: back moves one
// screen back (no activation); else a clicked row is activated; else a cross
// press activates the cursor row. The action left for the application.
std::optional<MenuAction> menu_pad_buttons(MenuDemo& demo,
                                           const render_gpu::gamepad::PadSnapshot& pad,
                                           std::optional<std::size_t> clicked, MenuInstant now);

// What keeps a double click on the screen it began on: the instant a click
// last opened the screen shown, and whether the press held now came so soon
// after it that it belongs to that click.
struct MenuClickRun {
  std::optional<MenuInstant> opened_at;
  bool press_dropped = false;
};

// The menu's answer to a primary click, for the live trace: where the
// release landed on the panel (none off the glass) and the row or card it
// activated (none for a click on nothing, the dropped second half of a
// double click, or a click the pad's back went before).
struct MenuClickAnswer {
  std::optional<ImVec2> at;
  std::optional<std::size_t> row;
};

// menu_pad_buttons for a frame in which the pointer was `pressed` (a press
// began this frame) and `clicked` a row: a press that comes within
// `double_click` seconds of the click that opened this screen is the second
// half of that click, and its click is dropped.
std::optional<MenuAction> menu_frame_buttons(MenuDemo& demo, MenuClickRun& run,
                                             const render_gpu::gamepad::PadSnapshot& pad,
                                             bool pressed, std::optional<std::size_t> clicked,
                                             double double_click, MenuInstant now);

// The view's animation amounts and the tube's values for this frame.
struct MenuAnimation {
  float fade = 0.0f;
  float roll = 0.0f;
  float reveal = 1.0f;
  float static_amount = 0.08f;
  CrtFrameState crt;
};

// `since_change`: seconds since the last screen change (none: never);
// `since_title`: seconds since the title was entered (none: never);
// `since_start`: seconds since the menu state was built; `menu_clock` the
// frame's menu clock.
MenuAnimation menu_animation(MenuScreen screen, float view_static,
                             std::optional<double> since_change, std::optional<double> since_title,
                             double since_start, float menu_clock);

// The menu clock of a frame: seconds since the state began, at least 0.001.
float menu_clock_at(double seconds_since_start);

// Work-time statistics, one line every 300 frames when asked for.
struct MenuStats {
  double total_ms = 0.0;
  double max_ms = 0.0;
  std::uint32_t frames = 0;

  // Adds a frame; every 300th returns the line ("menu frame: avg ..."),
  // when `report` is set, and restarts the sums either way.
  std::optional<std::string> add(double work_ms, std::uint32_t width, std::uint32_t height,
                                 bool report);
};

}  // namespace app
