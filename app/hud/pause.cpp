/*
 * Pause-menu logic: entry labels, sensitivity level stepping, and per-frame gamepad navigation of
 * a PauseState. nav is called each frame with the pad snapshot and time step: the stick steps the
 * cursor at once and then repeats, while D-pad up/down step only on a fresh press. While
 * Sensitivity is selected, D-pad left/right change the level through a SensitivitySlot and persist
 * it. The prev_* fields and held_dir carry edge state between frames, and follow_closed records
 * them without acting. pause_overlay_model copies the state into a model for painting.
 */
#include "hud/pause.h"

#include <algorithm>
#include <cmath>

#include "services/settings.h"

namespace app {

std::string_view pause_entry_label(PauseEntry entry) {
  switch (entry) {
    case PauseEntry::Resume:
      return "RESUME";
    case PauseEntry::Restart:
      return "RESTART";
    case PauseEntry::Sensitivity:
      return "SENSITIVITY";
    case PauseEntry::QuitToMenu:
      return "QUIT TO MENU";
  }
  // Reached only for a value outside the enumerators.
  return "RESUME";
}

double sensitivity_value(std::uint64_t level) {
  // The level is clamped to MAX_SENSITIVITY_LEVEL before indexing, so larger stored levels read
  // the last step.
  return SENSITIVITY_STEPS[std::min(level, MAX_SENSITIVITY_LEVEL)];
}

std::uint64_t sensitivity_level_confirmed(std::uint64_t level) {
  // Confirming cycles, so the last level wraps to 0.
  return level < MAX_SENSITIVITY_LEVEL ? level + 1 : 0;
}

std::uint64_t sensitivity_level_down(std::uint64_t level) {
  // Clamped to the top first, then floored at 1 before the subtraction, so 0 stays 0 rather than
  // wrapping the unsigned value.
  return std::max<std::uint64_t>(std::min(level, MAX_SENSITIVITY_LEVEL), 1) - 1;
}

std::uint64_t sensitivity_level_up(std::uint64_t level) {
  // Capping at one below the top before adding keeps the top level at the top and keeps huge
  // values from overflowing.
  return std::min<std::uint64_t>(level, MAX_SENSITIVITY_LEVEL - 1) + 1;
}

std::int8_t pause_stick_direction(double stick_y) {
  if (stick_y >= PAUSE_STICK_THRESHOLD) return 1;
  if (stick_y <= -PAUSE_STICK_THRESHOLD) return -1;
  return 0;
}

std::optional<PauseEntry> PauseState::selected() const {
  if (entries.empty()) return std::nullopt;
  return entries[std::min(cursor, entries.size() - 1)];
}

void PauseState::step(int d) {
  const std::size_t n = entries.size();
  if (n == 0) {
    cursor = 0;
    return;
  }
  // Signed so a negative d wraps: with 4 entries, base 0 and d = -1, -1 % 4 is -1, and adding 4
  // gives 3.
  const long long base = static_cast<long long>(std::min(cursor, n - 1));
  const long long nn = static_cast<long long>(n);
  long long next = (base + d) % nn;
  if (next < 0) next += nn;
  cursor = static_cast<std::size_t>(next);
}

void PauseState::nav(const render_gpu::gamepad::PadSnapshot& pad, double dt, SensitivitySlot slot) {
  // Stick: one step at once, again after the delay, then every period. Up is
  // the previous entry.
  const std::int8_t dir = pause_stick_direction(pad.left_y);
  if (dir == 0) {
    held_dir = 0;
    repeat_timer = 0.0;
  } else if (dir != held_dir) {
    held_dir = dir;
    repeat_timer = 0.0;
    step(dir > 0 ? -1 : 1);
  } else {
    // The callers cap the time step at 0.1 s; capping here too keeps an
    // infinite or NaN step from spinning the repeat loop forever.
    const double step_dt = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.1) : 0.0;
    double t = repeat_timer + step_dt;
    int steps = 0;
    // A held stick first repeats once t reaches the delay; each repeat takes only a period off, so
    // the next comes a period later.
    while (t >= PAUSE_REPEAT_DELAY) {
      t -= PAUSE_REPEAT_PERIOD;
      ++steps;
    }
    for (int i = 0; i < steps; ++i) step(dir > 0 ? -1 : 1);
    repeat_timer = t;
  }

  if (pad.dpad_up && !prev_up) step(-1);
  if (pad.dpad_down && !prev_down) step(1);
  prev_up = pad.dpad_up;
  prev_down = pad.dpad_down;

  if (selected() == PauseEntry::Sensitivity && slot.level != nullptr) {
    const bool left = pad.dpad_left && !prev_left;
    const bool right = pad.dpad_right && !prev_right;
    if (left) {
      slot.level->store(sensitivity_level_down(slot.level->load()));
      if (slot.persist != nullptr) slot.persist();
    }
    if (right) {
      slot.level->store(sensitivity_level_up(slot.level->load()));
      if (slot.persist != nullptr) slot.persist();
    }
  }
  // Updated even off the Sensitivity entry, so a press held while moving onto it does not count as
  // new.
  prev_left = pad.dpad_left;
  prev_right = pad.dpad_right;
}

void PauseState::nav(const render_gpu::gamepad::PadSnapshot& pad, double dt) {
  nav(pad, dt, pause_sensitivity_slot(*this));
}

void PauseState::follow_closed(const render_gpu::gamepad::PadSnapshot& pad) {
  // Takes the pad's current state as already seen, so input held at this point does not step or
  // change the level on the next nav.
  held_dir = pause_stick_direction(pad.left_y);
  repeat_timer = 0.0;
  prev_up = pad.dpad_up;
  prev_down = pad.dpad_down;
  prev_left = pad.dpad_left;
  prev_right = pad.dpad_right;
}

void PauseState::toggle() {
  open = !open;
  // Opening always starts on the first entry.
  if (open) cursor = 0;
}

SensitivitySlot pause_sensitivity_slot(const PauseState& state) {
  // Player 0 uses the first slot, and any other player uses the second.
  return SensitivitySlot{&PAD_SENSITIVITY[state.player != 0 ? 1 : 0], &persist_settings};
}

PauseOverlayModel pause_overlay_model(const PauseState& state) {
  return pause_overlay_model(state, pause_sensitivity_slot(state).level->load());
}

PauseOverlayModel pause_overlay_model(const PauseState& state, std::uint64_t level) {
  PauseOverlayModel model;
  model.entries.assign(state.entries.begin(), state.entries.end());
  model.cursor = state.cursor;
  model.sensitivity = sensitivity_value(level);
  return model;
}

}  // namespace app
