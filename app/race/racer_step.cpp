/*
 * Runs the step half of a racer frame. racer_step first applies the pending map and car switches
 * while the pause menu is closed. It then reads the frame's pad snapshot for the pause toggle, the
 * pause cursor or the garage picker, and asks the runtime how many fixed ticks this frame owes.
 * Each tick goes through racer_tick, which holds the countdown, builds input from the tick's pad
 * sample and the key flags, and advances the sim. racer_after_step then updates the flames, dust,
 * toasts and hit flash. All state lives in the shared RacerPlay.
 */
#include "race/racer_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "scene/car_effects.h"
#include "services/settings.h"
#include "sim/map_spec.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
using render_gpu::gamepad::PadSnapshot;
using skorv_racer_sim::racer::RacerInput;
using skorv_racer_sim::racer::RacerSim;
using skorv_racer_sim::racer::RunState;

// Turns a stick axis into -1, 0 or 1 with a dead zone of RACER_STICK_HOLD: 0.35 gives 1, 0.2 gives
// 0, -0.5 gives -1.
std::int8_t hold_dir(double v) {
  if (v >= RACER_STICK_HOLD) return 1;
  if (v <= -RACER_STICK_HOLD) return -1;
  return 0;
}

// The current index is clamped first, so an index past the list counts as the last one. The double
// modulo keeps a negative sum in range: current 0, step -1, n 5 gives -1 % 5 = -1, then (-1 + 5) %
// 5 = 4. An empty list gives 0.
std::size_t wrap_step(std::size_t current, int step, std::size_t n) {
  if (n == 0) return 0;
  const auto cur = static_cast<long long>(std::min(current, n - 1));
  const auto len = static_cast<long long>(n);
  return static_cast<std::size_t>((((cur + step) % len) + len) % len);
}

void show_toast(RacerPlay& play, std::string text) {
  // A new toast replaces any toast already showing, so the latest message wins and its timer
  // restarts.
  play.toast = RacerToast{std::move(text), RACER_TOAST_SECONDS};
}

// The lobby's map stick: one step per push, no repeat.
void lobby_map_stick(RacerPlay& play, const PadSnapshot& pad, std::size_t maps) {
  const std::int8_t d = hold_dir(pad.left_x);
  // Only a change to a non-zero direction steps, so a held stick moves one map. The choice waits
  // in pending_map until the next racer_step takes it at its start.
  if (d != 0 && d != play.map_stick_dir) {
    play.pending_map = wrap_step(play.map_index, d, maps);
  }
  play.map_stick_dir = d;
}

// With no picker open the sticks and D-pad are only remembered, so that a
// stick held when the lobby or a later pause opens does not act at once.
void remember_sticks(RacerPlay& play, const PadSnapshot& pad) {
  play.car_stick_dir = hold_dir(pad.left_y);
  play.car_repeat = 0.0;
  play.map_stick_dir = hold_dir(pad.left_x);
  play.dpad_up_prev = pad.dpad_up;
  play.dpad_down_prev = pad.dpad_down;
}

void garage_picker(RacerPlay& play, const PadSnapshot& pad, double gui_dt) {
  const std::size_t cars = racer_mesh::car_presets().size();
  const std::size_t maps = road::map_presets().size();
  // Up the list is -1: the stick pushed up (y >= 0.35) moves the highlight up.
  const std::int8_t dir = hold_dir(pad.left_y);
  int steps = 0;  // signed sum of single steps
  const int step = dir > 0 ? -1 : 1;
  if (dir == 0) {
    play.car_stick_dir = 0;
    play.car_repeat = 0.0;
  } else if (dir != play.car_stick_dir) {
    play.car_stick_dir = dir;
    play.car_repeat = 0.0;
    steps += step;
  } else {
    // Auto-repeat: the first repeat fires once the hold reaches RACER_LOBBY_REPEAT_DELAY (0.4 s).
    // Because the period is subtracted rather than the delay, t drops to 0.28, so each later
    // repeat comes 0.12 s apart. A long gui_dt can fire several steps in one frame. A negative dt
    // adds nothing.
    double t = play.car_repeat + std::max(gui_dt, 0.0);
    if (t < RACER_LOBBY_REPEAT_DELAY) {
      play.car_repeat = t;
    } else {
      while (t >= RACER_LOBBY_REPEAT_DELAY) {
        t -= RACER_LOBBY_REPEAT_PERIOD;
        steps += step;
      }
      play.car_repeat = t;
    }
  }
  // The D-pad counts only on the frame it goes down, compared with the state stored at the end of
  // the previous frame.
  if (pad.dpad_up && !play.dpad_up_prev) steps -= 1;
  if (pad.dpad_down && !play.dpad_down_prev) steps += 1;
  // Each step wraps on its own, which a signed sum does too.
  while (steps != 0) {
    const int one = steps > 0 ? 1 : -1;
    play.car_index = wrap_step(play.car_index, one, cars);
    steps -= one;
  }
  // Cross hands the highlighted car to pending_car. racer_step applies it next frame, which also
  // closes the lobby.
  if (pad.cross_edge) play.pending_car = play.car_index;
  if (pad.square_edge) play.view_map = true;
  lobby_map_stick(play, pad, maps);
  play.dpad_up_prev = pad.dpad_up;
  play.dpad_down_prev = pad.dpad_down;
}

}  // namespace

RacerInput racer_pad_input(const PadSnapshot& s) {
  RacerInput in;
  // A cross press sets both nitrous and restart, while square is read as held for the handbrake.
  in.throttle = s.right_trigger > RACER_TRIGGER_HOLD;
  in.brake = s.left_trigger > RACER_TRIGGER_HOLD;
  in.left = s.left_x <= -RACER_STICK_HOLD;
  in.right = s.left_x >= RACER_STICK_HOLD;
  in.nitro = s.cross_edge;
  in.handbrake = s.square;
  in.restart = s.cross_edge;
  return in;
}

RacerInput racer_keys_over(RacerInput in, bool w, bool s, bool a, bool d, bool space,
                           bool shift_pressed, bool space_pressed) {
  // Keys are OR-ed over the pad, so either device alone can drive each control.
  in.throttle = in.throttle || w;
  in.brake = in.brake || s;
  in.left = in.left || a;
  in.right = in.right || d;
  in.nitro = in.nitro || shift_pressed;
  in.handbrake = in.handbrake || space;
  in.restart = in.restart || space_pressed;
  return in;
}

RacerInput racer_tick_input(RacerPlay& play, const PadSnapshot& tick) {
  // The press flags are cleared before the lobby check, so a Shift or Space pressed in the lobby
  // does not fire on the first tick after it. Only the first tick of a frame sees a press.
  const bool shift = std::exchange(play.key_shift_pressed, false);
  const bool space = std::exchange(play.key_space_pressed, false);
  if (play.lobby) return RacerInput{};
  return racer_keys_over(racer_pad_input(tick), play.key_w, play.key_s, play.key_a, play.key_d,
                         play.key_space, shift, space);
}

SensitivitySlot racer_sensitivity_slot(const PauseState& pause) {
  // Player 0 edits slot 0; any other player edits slot 1.
  return SensitivitySlot{&PAD_SENSITIVITY[pause.player != 0 ? 1 : 0], &persist_settings};
}

void racer_confirm_sensitivity(SensitivitySlot sensitivity) {
  // With no level there is nothing to settle or save.
  if (sensitivity.level == nullptr) return;
  sensitivity.level->store(sensitivity_level_confirmed(sensitivity.level->load()));
  if (sensitivity.persist != nullptr) sensitivity.persist();
}

void racer_pause_confirm(RacerPlay& play, PauseEntry entry, SensitivitySlot sensitivity,
                         RacerStepOutcome& outcome) {
  switch (entry) {
    case PauseEntry::Resume:
      play.pause.open = false;
      break;
    case PauseEntry::Restart:
      racer_pause_restart(play);
      outcome.restarted = true;
      break;
    case PauseEntry::Sensitivity:
      racer_confirm_sensitivity(sensitivity);
      break;
    case PauseEntry::QuitToMenu:
      // Only the action is set here; the caller leaves the mode.
      outcome.action = MenuAction{MenuGoto{MODE_MENU}};
      break;
  }
}

void racer_step_effects(const skorv_racer_sim::racer::StepReport& report, const RacerSim& sim,
                        double car_length, bool arm, double tick, double& flame_timer,
                        std::array<playtest::EffectPose, 3>& flame_xforms, double& dust_timer,
                        std::array<playtest::EffectPose, 2>& dust_xforms) {
  const std::array<double, 3> pos = {report.x, report.y, report.z};
  // With `arm` false the effects are never relit; they only fade.
  if (arm && report.nitro_burning) {
    flame_timer = RACER_EFFECT_LINGER;
    flame_xforms = playtest::racer_flame_tongues(pos, report.heading, sim.car.nitro_time,
                                                 sim.driven, car_length);
  } else {
    // The timer runs down to zero but never below it. The old poses stay for the lingering frames.
    flame_timer = std::max(flame_timer - tick, 0.0);
  }
  if (arm && report.sliding) {
    dust_timer = RACER_EFFECT_LINGER;
    dust_xforms =
        playtest::racer_drift_dust(pos, report.heading, sim.car.lateral, sim.driven, car_length);
  } else {
    dust_timer = std::max(dust_timer - tick, 0.0);
  }
}

void racer_fade_toast(std::optional<RacerToast>& toast, double tick) {
  if (!toast) return;
  toast->seconds -= tick;
  if (toast->seconds <= 0.0) toast.reset();
}

double racer_hit_flash_after(double flash, bool hit, double tick) {
  // A hit relights the flash at 0.35 s. Otherwise it fades by one tick each step: at 60 Hz that is
  // about 21 ticks to zero.
  return hit ? 0.35 : std::max(flash - tick, 0.0);
}

void racer_after_step(RacerPlay& play, const skorv_racer_sim::racer::StepReport& report,
                      RunState before, double tick) {
  const RunState after = report.run_state;
  racer_step_effects(report, play.sim, play.car.normalized().length, true, tick, play.flame_timer,
                     play.flame_xforms, play.dust_timer, play.dust_xforms);
  // The fade runs before the new toasts, so a toast shown this step keeps its full time. If a
  // takedown and the goal come in the same step, GOAL! replaces TAKEDOWN.
  racer_fade_toast(play.toast, tick);
  if (report.takedowns > 0) show_toast(play, "TAKEDOWN  +" + std::to_string(report.points));
  if (before == RunState::Running && after == RunState::Victory) show_toast(play, "GOAL!");
  play.hit_flash = racer_hit_flash_after(play.hit_flash, report.hit, tick);
}

void racer_tick(RacerPlay& play, const PadSnapshot& sample, double tick) {
  // While the countdown runs, each tick only counts down and returns without stepping the sim. The
  // tick that brings it below 1e-9, absorbing rounding, snaps it to zero, shows GO! and steps the
  // sim at once.
  if (play.countdown > 0.0) {
    play.countdown = std::max(play.countdown - tick, 0.0);
    if (play.countdown < 1e-9) {
      play.countdown = 0.0;
      show_toast(play, "GO!");
    } else {
      return;
    }
  }
  const RacerInput input = racer_tick_input(play, sample);
  // +1 steers left, -1 steers right, and both or neither give 0.
  play.wheel_steer = static_cast<double>(input.left) - static_cast<double>(input.right);
  const RunState before = play.sim.run_state;
  const skorv_racer_sim::racer::StepReport report =
      play.sim.advance(skorv_racer_sim::racer::racer_tuning(), 0.0, input, tick);
  const RunState after = play.sim.run_state;
  if (before == RunState::Summary && after == RunState::Running) {
    // The run restarted itself from the summary screen.
    if (!play.sim.on_authored()) play.sim.car.heading = std::numbers::pi / 2.0;
    play.countdown = RACER_COUNTDOWN;
  }
  racer_after_step(play, report, before, tick);
}

double race_frame_seconds(double dt) {
  // NaN, infinity and negative times all become 0.
  return std::isfinite(dt) && dt >= 0.0 ? dt : 0.0;
}

std::optional<MapChoice> take_pending_map(std::optional<std::size_t>& pending, bool paused) {
  // While paused the pending index is kept for a later frame.
  if (paused) return std::nullopt;
  const std::optional<std::size_t> i = std::exchange(pending, std::nullopt);
  if (!i) return std::nullopt;
  auto presets = road::map_presets();
  if (*i >= presets.size()) return std::nullopt;
  // The preset list is copied by value, so the chosen map can be moved out of it.
  return MapChoice{*i, std::move(presets[*i].second)};
}

RacerStepOutcome racer_step(RacerPlay& play, render_gpu::gameplay_adapter::LiveRuntime& runtime,
                            double dt, const PadSnapshot& pad, SensitivitySlot sensitivity) {
  RacerStepOutcome outcome;
  dt = race_frame_seconds(dt);

  if (std::optional<MapChoice> next = take_pending_map(play.pending_map, play.pause.open)) {
    play.map_index = next->index;
    play.map = std::move(next->map);
    // A map switch starts a fresh run and clears the per-run drawing, toast, flash and effect
    // timers. The countdown starts again.
    play.sim = new_racer_run(play.map, nullptr);
    play.drawing.reset();
    play.toast.reset();
    play.hit_flash = 0.0;
    play.flame_timer = 0.0;
    play.dust_timer = 0.0;
    play.countdown = RACER_COUNTDOWN;
    outcome.map_switched = true;
  }
  if (!play.pause.open) {
    // The pending car is cleared even when its index is past the list, which switches nothing.
    if (const std::optional<std::size_t> i = std::exchange(play.pending_car, std::nullopt)) {
      const auto presets = racer_mesh::car_presets();
      if (*i < presets.size()) {
        play.car_index = *i;
        play.car = presets[*i].second;
        play.lobby = false;
        play.view_map = false;
        outcome.car_switched = true;
      }
    }
  }

  // Start toggles the pause before the pad handling below, so this frame's pad already goes to the
  // newly opened or closed state.
  if (pad.start_edge) play.pause.toggle();
  // The cap keeps one long frame from jumping the picker and the pause cursor by many steps.
  const double gui_dt = std::min(dt, RACER_GUI_STEP_CAP);

  if (!play.pause.open) {
    play.pause.follow_closed(pad);
    if (play.lobby && !play.view_map) {
      garage_picker(play, pad, gui_dt);
    } else if (play.lobby) {
      lobby_map_stick(play, pad, road::map_presets().size());
      if (pad.square_edge) play.view_map = false;
      play.car_stick_dir = hold_dir(pad.left_y);
      play.car_repeat = 0.0;
      play.dpad_up_prev = pad.dpad_up;
      play.dpad_down_prev = pad.dpad_down;
    } else {
      remember_sticks(play, pad);
    }
  } else {
    // Presses made while paused are dropped, so they do not fire after resuming.
    play.key_shift_pressed = false;
    play.key_space_pressed = false;
    if (!play.view_map) {
      play.pause.nav(pad, gui_dt, sensitivity);
      if (pad.square_edge) play.view_map = true;
      if (pad.cross_edge) {
        if (const std::optional<PauseEntry> entry = play.pause.selected()) {
          racer_pause_confirm(play, *entry, sensitivity, outcome);
        }
      }
    } else if (pad.square_edge) {
      play.view_map = false;
    }
    // Remembering the sticks here keeps a stick held at resume from acting at once.
    remember_sticks(play, pad);
  }

  const bool suspended = play.pause.open || play.lobby;
  const auto ticks = runtime.begin(suspended, {pad, PadSnapshot{}}, dt);
  outcome.ticks = ticks.ticks;
  // A runtime rate of 0 counts as 60 Hz, so a tick is 1/60 s. One pad sample is taken per tick.
  const double tick = 1.0 / static_cast<double>(runtime.rate == 0 ? 60 : runtime.rate);
  for (std::uint32_t k = 0; k < ticks.ticks; ++k) {
    const PadSnapshot sample = runtime.pads[0].take();
    racer_tick(play, sample, tick);
  }
  return outcome;
}

std::optional<std::string> racer_countdown_text(const RacerPlay& play) {
  if (play.lobby || play.countdown <= 0.0) return std::nullopt;
  // Rounding up maps 2.3 to "3", 1.01 to "2" and 0.4 to "1". Any value above 3 still shows "3".
  const double c = std::ceil(play.countdown);
  if (c >= 3.0) return std::string("3");
  if (c >= 2.0) return std::string("2");
  return std::string("1");
}

}  // namespace app
