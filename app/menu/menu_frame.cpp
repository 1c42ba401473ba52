/*
 * Turns pad and pointer input into menu steps and actions, and computes each frame's animation
 * values, without a window. menu_pad_steps keeps the stick hold time and previous D-pad state in
 * MenuPadNav, so it must be called once a frame with the same nav. menu_frame_buttons wraps
 * menu_pad_buttons with a double-click guard kept in MenuClickRun. menu_animation maps elapsed
 * times to fade, roll, title reveal, static and tube values, and MenuStats sums work time over
 * 300-frame windows.
 */
#include "menu/menu_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

namespace {

bool is_card_screen(MenuScreen s) {
  return s == MenuScreen::Map || s == MenuScreen::VehP1 || s == MenuScreen::VehP2;
}

// How many steps a stick direction gives this frame, carrying the held time.
int repeat_count(int direction, int held, double& repeat, double dt) {
  // A new direction, including a push from neutral, steps once at once and restarts the hold time.
  if (direction != held) {
    repeat = 0.0;
    return 1;
  }
  double t = std::max(dt, 0.0) + repeat;
  int count = 0;
  // First repeat at 0.4 s held; subtracting 0.12 leaves 0.28, so later repeats come every 0.12 s.
  // Example: repeat 0.35, dt 0.1 gives t 0.45, one step, repeat 0.33.
  while (t >= 0.4) {
    ++count;
    t -= 0.12;
  }
  repeat = t;
  return count;
}

}  // namespace

int menu_stick_direction(double axis) {
  if (axis >= 0.35) return 1;
  if (axis <= -0.35) return -1;
  return 0;
}

// Seeds held directions and D-pad state from the current poll, so anything already held counts as
// held, not as a fresh push.
MenuPadNav MenuPadNav::from_first_poll(const render_gpu::gamepad::PadSnapshot& pad) {
  MenuPadNav nav;
  nav.held_y = menu_stick_direction(pad.left_y);
  nav.held_x = menu_stick_direction(pad.left_x);
  nav.dpad_prev = {pad.dpad_up, pad.dpad_down, pad.dpad_left, pad.dpad_right};
  return nav;
}

std::vector<std::int32_t> menu_pad_steps(MenuPadNav& nav, MenuScreen screen,
                                         const render_gpu::gamepad::PadSnapshot& pad, double dt) {
  const int dy = menu_stick_direction(pad.left_y);
  const int dx = menu_stick_direction(pad.left_x);
  std::vector<std::int32_t> steps;
  const bool cards = is_card_screen(screen);
  if (cards) {
    // On card screens only the x axis moves; a centred x clears both hold timers.
    if (dx == 0) {
      nav.repeat_x = 0.0;
      nav.repeat_y = 0.0;
    } else {
      const int count = repeat_count(dx, nav.held_x, nav.repeat_x, dt);
      nav.repeat_y = 0.0;
      steps.insert(steps.end(), static_cast<std::size_t>(count), dx > 0 ? 1 : -1);
    }
  } else {
    int count = 0;
    double t = 0.0;
    // With the stick centred t stays 0, which clears repeat_y.
    if (dy != 0) {
      t = nav.repeat_y;
      count = repeat_count(dy, nav.held_y, t, dt);
    }
    nav.repeat_y = t;
    nav.repeat_x = 0.0;
    // Up on the stick is up the list.
    steps.insert(steps.end(), static_cast<std::size_t>(count), dy > 0 ? -1 : 1);
  }
  // Held values update for both axes whatever the screen, so an axis held across a screen change
  // waits the 0.4 s delay instead of stepping at once.
  nav.held_y = dy;
  nav.held_x = dx;

  const std::array<bool, 4> now = {pad.dpad_up, pad.dpad_down, pad.dpad_left, pad.dpad_right};
  std::array<bool, 4> edge{};
  // Only a button that was up last frame counts; the D-pad never repeats.
  for (int i = 0; i < 4; ++i) edge[i] = now[i] && !nav.dpad_prev[i];
  nav.dpad_prev = now;
  // Cards use left and right (indices 2 and 3); lists use up and down (0 and 1).
  if (cards) {
    if (edge[2]) steps.push_back(-1);
    if (edge[3]) steps.push_back(1);
  } else {
    if (edge[0]) steps.push_back(-1);
    if (edge[1]) steps.push_back(1);
  }
  return steps;
}

std::optional<MenuAction> menu_pad_buttons(MenuDemo& demo,
                                           const render_gpu::gamepad::PadSnapshot& pad,
                                           std::optional<std::size_t> clicked, MenuInstant now) {
  // Back wins: a click or cross in the same frame is ignored.
  if (pad.circle_edge) {
    menu_back(demo, now);
    return std::nullopt;
  }
  if (clicked) return demo.activate(*clicked, now);
  if (pad.cross_edge) return demo.activate(demo.cursor, now);
  return std::nullopt;
}

std::optional<MenuAction> menu_frame_buttons(MenuDemo& demo, MenuClickRun& run,
                                             const render_gpu::gamepad::PadSnapshot& pad,
                                             bool pressed, std::optional<std::size_t> clicked,
                                             double double_click, MenuInstant now) {
  if (pressed) {
    // Recomputed only on the frame a press begins and kept on later frames, so the click finishing
    // that press is still dropped.
    run.press_dropped =
        run.opened_at && std::chrono::duration<double>(now - *run.opened_at).count() < double_click;
  }
  if (run.press_dropped) clicked.reset();
  const MenuScreen before = demo.screen;
  std::optional<MenuAction> action = menu_pad_buttons(demo, pad, clicked, now);
  // Only a screen change touches the run: a change by click records its instant so a quick second
  // press on the new screen is dropped, while a change by back or cross clears it.
  if (demo.screen != before) {
    // The pad's back comes before a click.
    const bool by_click = clicked && !pad.circle_edge;
    run.opened_at = by_click ? std::optional<MenuInstant>(now) : std::nullopt;
    run.press_dropped = false;
  }
  return action;
}

float menu_clock_at(double seconds) {
  const float clock = static_cast<float>(seconds);
  // Floors the clock at 0.001 so it is never zero.
  return clock >= 0.001f ? clock : 0.001f;
}

MenuAnimation menu_animation(MenuScreen screen, float view_static,
                             std::optional<double> since_change, std::optional<double> since_title,
                             double since_start, float menu_clock) {
  MenuAnimation a;
  a.static_amount = view_static;
  float kick = 0.0f;
  if (since_change) {
    const float e = static_cast<float>(std::max(*since_change, 0.0));
    // For 0.12 s after a change, fade is 3(1 - u) clamped, holding 1 until u = 2/3 (0.08 s) then
    // falling to 0; kick is a half-sine roll peaking at 0.08 at 0.06 s.
    if (e < 0.12f) {
      const float u = e / 0.12f;
      a.fade = std::clamp(3.0f * (1.0f - u), 0.0f, 1.0f);
      kick = 0.08f * std::sin(static_cast<float>(M_PI) * u);
    }
  }
  float flash = 0.0f;
  if (screen == MenuScreen::Title) {
    if (since_title) {
      const float e = static_cast<float>(std::max(*since_title, 0.0));
      // Title timeline: up to 0.4 s blank with full static; 0.4 to 0.7 s reveal rises linearly,
      // with a 0.004 roll flash for about the first 0.033 s; 0.7 to 1.0 s static eases from 1.0 to
      // 0.55; then it holds 0.55.
      if (e < 0.4f) {
        a.reveal = 0.0f;
        a.static_amount = 1.0f;
      } else if (e < 0.7f) {
        a.reveal = (e - 0.4f) / 0.3f;
        a.static_amount = 1.0f;
        if (e < 0.43333334f) flash = 0.004f;
      } else if (e < 1.0f) {
        a.reveal = 1.0f;
        a.static_amount = 1.0f + ((e - 0.7f) / -0.3f) * 0.45f;
      } else {
        a.reveal = 1.0f;
        a.static_amount = 0.55f;
      }
    } else {
      a.reveal = 1.0f;
      a.static_amount = 0.55f;
    }
  }
  a.roll = kick + flash;
  a.crt.time = menu_clock;
  a.crt.pulse =
      menu_clock == 0.0f ? 1.0f : 1.0f + 0.15f * std::sin(static_cast<float>(M_PI) * menu_clock);
  a.crt.roll = a.roll;
  const double e = std::max(since_start, 0.0);
  // Power-on curve: open = 1 - (1 - e / 0.35)^3, floored at 0.004; e 0.175 gives k 0.5 and open
  // 0.875.
  if (e >= 0.35) {
    a.crt.open = 1.0f;
  } else {
    const double k = 1.0 - std::min(e / 0.35, 1.0);
    a.crt.open = static_cast<float>(std::max(1.0 - k * k * k, 0.004));
  }
  a.crt.led = true;
  return a;
}

std::optional<std::string> MenuStats::add(double work_ms, std::uint32_t width, std::uint32_t height,
                                          bool report) {
  ++frames;
  total_ms += work_ms;
  max_ms = std::max(max_ms, work_ms);
  // Frames below 300 only accumulate; the 300th reports if asked and resets the sums.
  if (frames < 300) return std::nullopt;
  std::optional<std::string> line;
  if (report) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "menu frame: avg %.2f ms, max %.2f ms over %u frames (%ux%u)\n",
                  total_ms / frames, max_ms, frames, width, height);
    line = buf;
  }
  total_ms = 0.0;
  max_ms = 0.0;
  frames = 0;
  return line;
}

}  // namespace app
