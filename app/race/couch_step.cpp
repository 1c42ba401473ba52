/*
 * Creates the couch race's play state and advances it once per frame. couch_step_with_pads polls
 * both pads, hands them to couch_step, then sends the rumbles it collected back to the pads.
 * couch_step first handles a queued map switch and the pause menu, then asks the runtime how many
 * fixed ticks to run. Each tick reads both pad queues, builds each player's input, steps the race,
 * and updates per-player toasts, hit flash and flame and dust effects. A new play, a restart and a
 * map switch all reset toasts and timers the same way.
 */
#include "race/couch_step.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "contract/fatal.h"
#include "services/goal_nonce.h"
#include "sim/map_spec.h"
#include "sim/rival.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
namespace race = skorv_racer_sim::race;
using render_gpu::gamepad::PadSnapshot;
using skorv_racer_sim::couch_racer::CouchPhase;
using skorv_racer_sim::racer::RacerInput;

// Both players get the same "GO!" toast for RACER_TOAST_SECONDS.
void start_toasts(CouchPlay& play) {
  for (auto& t : play.toasts) t = RacerToast{"GO!", RACER_TOAST_SECONDS};
}

// Only the timers return to zero; the flame and dust transforms keep their last values.
void zero_timers(CouchPlay& play) {
  play.hit_flash = {};
  play.flame_timer = {};
  play.dust_timer = {};
}

// Takes the chosen car, else the fallback, clamped to the last preset: with 4 presets a choice of
// 9 gives 3, and an empty list gives 0.
std::size_t clamp_car(std::optional<std::size_t> choice, std::size_t fallback, std::size_t n) {
  if (n == 0) return 0;
  return std::min(choice.value_or(fallback), n - 1);
}

}  // namespace

// Both modes run two racers on the normalized preset with the fixed seed and 60 ticks a second.
// Here only the spec name tells them apart; the rival flag goes to couch_match separately.
race::RaceSpec couch_race_spec(const road::MapSpec& preset, bool rival) {
  race::RaceSpec spec;
  spec.name = rival ? "live_rival_race" : "live_couch_vs";
  spec.map = preset.normalized();
  spec.map_drawing = std::nullopt;
  spec.tuning = skorv_racer_sim::racer::racer_tuning();
  spec.seed = RACER_SEED;
  spec.version = 1;
  spec.tick_rate = 60;
  spec.two_racers = true;
  return spec;
}

// An out-of-range map index falls to the last preset (99 with 5 presets gives 4). Player 1
// defaults to the first car, and player 2 to the second when there is more than one.
CouchPlay new_couch_play(std::size_t map_index, std::optional<std::size_t> car1,
                         std::optional<std::size_t> car2, bool rival) {
  const auto presets = road::map_presets();
  const std::size_t index = std::min(map_index, presets.size() - 1);
  const auto cars = racer_mesh::car_presets();
  const std::size_t n = cars.size();
  CouchPlay play(
      race::couch_match(couch_race_spec(presets[index].second, rival), racer_goal_nonce(), rival));
  play.rival = rival;
  play.cars = {cars[clamp_car(car1, 0, n)].second, cars[clamp_car(car2, n > 1 ? 1 : 0, n)].second};
  play.map = presets[index].second;
  play.map_index = index;
  start_toasts(play);
  return play;
}

// Resume, Restart and Sensitivity act at once on the play or the slot; QuitToMenu only queues a
// menu return in pending for the caller to carry out.
void couch_pause_confirm(CouchPlay& play, PauseEntry entry, SensitivitySlot sensitivity,
                         std::optional<MenuAction>& pending) {
  switch (entry) {
    case PauseEntry::Resume:
      play.pause.open = false;
      break;
    case PauseEntry::Restart:
      couch_pause_restart(play);
      break;
    case PauseEntry::Sensitivity:
      racer_confirm_sensitivity(sensitivity);
      break;
    case PauseEntry::QuitToMenu:
      pending = MenuAction{MenuGoto{MODE_MENU}};
      break;
  }
}

// Latched one-shot keys are dropped so a press made before the restart does not fire in the
// rebuilt race, which gets a fresh goal nonce.
void couch_pause_restart(CouchPlay& play) {
  play.pause.open = false;
  play.key_shift_pressed = false;
  play.key_space_pressed = false;
  play.race.rebuild(racer_goal_nonce());
  start_toasts(play);
  zero_timers(play);
}

// One pad view for the shared pause menu: the stick deflected further wins, player 1 on a tie, and
// each button counts if either player pressed it. Fields not copied keep PadSnapshot's defaults.
PadSnapshot couch_merged_pad(const PadSnapshot& p1, const PadSnapshot& p2) {
  PadSnapshot m;
  m.left_y = std::abs(p2.left_y) > std::abs(p1.left_y) ? p2.left_y : p1.left_y;
  m.cross_edge = p1.cross_edge || p2.cross_edge;
  m.dpad_up = p1.dpad_up || p2.dpad_up;
  m.dpad_down = p1.dpad_down || p2.dpad_down;
  m.dpad_left = p1.dpad_left || p2.dpad_left;
  m.dpad_right = p1.dpad_right || p2.dpad_right;
  return m;
}

RacerInput couch_player1_input(CouchPlay& play, const PadSnapshot& s) {
  // std::exchange reads and clears the latched Shift and Space presses, so each press reaches
  // exactly one tick.
  const bool shift = std::exchange(play.key_shift_pressed, false);
  const bool space = std::exchange(play.key_space_pressed, false);
  return racer_keys_over(racer_pad_input(s), play.key_w, play.key_s, play.key_a, play.key_d,
                         play.key_space, shift, space);
}

RacerInput couch_player2_input(const PadSnapshot& s) {
  return racer_pad_input(s);
}

CouchStepOutcome couch_step(CouchPlay& play, render_gpu::gameplay_adapter::LiveRuntime& runtime,
                            double dt, const std::array<PadSnapshot, 2>& pads,
                            SensitivitySlot sensitivity) {
  CouchStepOutcome outcome;
  dt = race_frame_seconds(dt);

  // The feedback is cleared along with the map so no shake, caption or event from the old map
  // carries over; map_switched tells the caller to rebuild props.
  if (std::optional<MapChoice> next = take_pending_map(play.pending_map, play.pause.open)) {
    play.map_index = next->index;
    play.map = std::move(next->map);
    play.race.switch_map(play.map, racer_goal_nonce());
    start_toasts(play);
    zero_timers(play);
    auto& fb = runtime.feedback;
    fb.last_event.reset();
    fb.lifecycle.clear();
    fb.shake = {};
    fb.captions = {};
    outcome.map_switched = true;
  }

  // Start on either pad toggles the pause, so both players share one menu.
  if (pads[0].start_edge || pads[1].start_edge) play.pause.toggle();
  const PadSnapshot merged = couch_merged_pad(pads[0], pads[1]);
  if (play.pause.open) {
    play.pause.nav(merged, std::min(dt, RACER_GUI_STEP_CAP), sensitivity);
    // Key presses latched while paused are dropped so they don't fire on resume.
    play.key_shift_pressed = false;
    play.key_space_pressed = false;
    if (merged.cross_edge) {
      if (const std::optional<PauseEntry> entry = play.pause.selected()) {
        couch_pause_confirm(play, *entry, sensitivity, outcome.action);
      }
    }
  } else {
    play.pause.follow_closed(merged);
  }

  const auto ticks = runtime.begin(play.pause.open, {pads[0], pads[1]}, dt);
  outcome.ticks = ticks.ticks;
  // Tick length used for fading and decay; a runtime rate of 0 falls back to 60, so t is 1/60 s.
  const double t = 1.0 / static_cast<double>(runtime.rate == 0 ? 60 : runtime.rate);
  for (std::uint32_t k = 0; k < ticks.ticks; ++k) {
    const PadSnapshot s1 = runtime.pads[0].take();
    const PadSnapshot s2 = runtime.pads[1].take();
    const RacerInput in1 = couch_player1_input(play, s1);
    RacerInput in2 = couch_player2_input(s2);
    auto* couch = play.race.couch();
    if (couch == nullptr) skorv3d_contract::fatal(race::NOT_A_COUCH_DEMO);
    const CouchPhase::Kind phase_before = couch->phase.kind;
    // The rival's wheel follows the input its driver gives this step; a
    // copy of the plan asks it without disturbing the race's own.
    RacerInput applied2 = in2;
    // In the rival race the step still gets pad 2's input, with restart cleared so that pad cannot
    // restart the race. applied2 only feeds the second wheel's drawn steer, and it is idle outside
    // Racing.
    if (play.race.rival) {
      applied2 = RacerInput{};
      if (phase_before == CouchPhase::Racing) {
        skorv_racer_sim::racer::RivalPlan plan = *play.race.rival;
        applied2 =
            skorv_racer_sim::racer::rival_cmd(plan, couch->racers[1], play.race.step_length());
      }
      in2.restart = false;
    }

    race::StepOutcome step = play.race.step(in1, in2);
    // Rumbles from every tick are collected in the outcome for couch_step_with_pads to send.
    const std::vector<render_gpu::gameplay_adapter::RumbleRequest> rumbles =
        runtime.feedback.apply(step.events.events, !play.rival);
    outcome.rumbles.insert(outcome.rumbles.end(), rumbles.begin(), rumbles.end());
    runtime.feedback.decay(t);

    if (step.restarted) {
      start_toasts(play);
      zero_timers(play);
    }
    // A countdown step moves nothing, and toasts (the "GO!" among them)
    // keep their time.
    if (play.race.countdown > 0.0) continue;

    couch = play.race.couch();
    // Wheel steer is left minus right: full left gives 1, full right -1, and both together 0.
    play.wheel_steer[0] = static_cast<double>(in1.left) - static_cast<double>(in1.right);
    play.wheel_steer[1] = static_cast<double>(applied2.left) - static_cast<double>(applied2.right);
    // Won and Summary hand back the last racing reports again and again:
    // they must not re-arm a hit, a takedown toast, flames or dust every tick.
    const bool repeat = phase_before != CouchPhase::Racing && !step.restarted;
    // Also bounded by the report count, so a step with fewer than two reports updates only those
    // players.
    for (std::size_t p = 0; p < 2 && p < step.reports.size(); ++p) {
      const skorv_racer_sim::racer::StepReport& r = step.reports[p];
      const auto& car = couch->racers[p];
      auto& toast = play.toasts[p];
      // Every tick past the countdown fades the toast by one tick, and a fresh takedown replaces
      // it with the points scored.
      racer_fade_toast(toast, t);
      if (!repeat && r.takedowns > 0) {
        toast = RacerToast{"TAKEDOWN  +" + std::to_string(r.points), RACER_TOAST_SECONDS};
      }
      play.hit_flash[p] = racer_hit_flash_after(play.hit_flash[p], !repeat && r.hit, t);
      racer_step_effects(r, car, play.cars[p].normalized().length, !repeat, t, play.flame_timer[p],
                         play.flame_xforms[p], play.dust_timer[p], play.dust_xforms[p]);
    }
  }
  return outcome;
}

CouchStepOutcome couch_step_with_pads(CouchPlay& play, render_gpu::gamepad::PadSource& pads,
                                      render_gpu::gameplay_adapter::LiveRuntime& runtime, double dt,
                                      SensitivitySlot sensitivity) {
  pads.retire_rumbles();
  const std::array<PadSnapshot, 2> snapshots = pads.poll_pair(!play.rival);
  CouchStepOutcome outcome = couch_step(play, runtime, dt, snapshots, sensitivity);
  for (const render_gpu::gameplay_adapter::RumbleRequest& r : outcome.rumbles) {
    pads.rumble(r.player, r.strength, r.duration_ms);
  }
  return outcome;
}

// ceil rounds the time left up, so 2.3 s shows "3", 1.2 s shows "2" and 0.4 s shows "1"; anything
// above 3 s still shows "3", and zero or less shows nothing.
std::optional<std::string> couch_countdown_text(const CouchPlay& play) {
  if (play.race.countdown <= 0.0) return std::nullopt;
  const double c = std::ceil(play.race.countdown);
  if (c >= 3.0) return std::string("3");
  if (c >= 2.0) return std::string("2");
  return std::string("1");
}

}  // namespace app
