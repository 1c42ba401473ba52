#pragma once
// The first half of a one-player racer frame: the pending map and car
// switches, the pad's pause and garage picker, the fixed-step ticks with the
// player's input, and what each step leaves for the HUD and the effects
// (countdown, toasts, flames, dust, hit flash). Pure play state: no GPU, no
// window, no clock of its own, so tests drive it tick by tick.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hud/pause.h"
#include "race/racer_demo.h"
#include "render/gamepad.h"
#include "render/live_runtime.h"
#include "services/menu_action.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace app {

inline constexpr double RACER_TOAST_SECONDS = 1.6;
inline constexpr double RACER_EFFECT_LINGER = 0.06;
inline constexpr double RACER_GUI_STEP_CAP = 0.1;
inline constexpr double RACER_STICK_HOLD = 0.35;
inline constexpr double RACER_TRIGGER_HOLD = 0.2;
inline constexpr double RACER_LOBBY_REPEAT_DELAY = 0.4;
inline constexpr double RACER_LOBBY_REPEAT_PERIOD = 0.12;

// What the frame's scene half has to do after the step half.
struct RacerStepOutcome {
  bool map_switched = false;         // remake the map props
  bool car_switched = false;         // remake the player's car props
  bool restarted = false;            // a pause restart: drop the side-road props
  std::optional<MenuAction> action;  // QUIT TO MENU
  std::uint32_t ticks = 0;
};

// One tick's input from the pad sample alone: triggers, stick, cross (nitrous
// and restart on its press) and square (handbrake).
skorv_racer_sim::racer::RacerInput racer_pad_input(const render_gpu::gamepad::PadSnapshot& s);

// The held keys and the two press flags laid over a pad input: W, S, A, D
// and Space held, Shift (nitrous) and Space (restart) pressed.
skorv_racer_sim::racer::RacerInput racer_keys_over(skorv_racer_sim::racer::RacerInput in, bool w,
                                                   bool s, bool a, bool d, bool space,
                                                   bool shift_pressed, bool space_pressed);

// One tick's input from the key flags and the tick's pad sample; all zero in
// the lobby. Reads and clears the two press flags (also in the lobby).
skorv_racer_sim::racer::RacerInput racer_tick_input(RacerPlay& play,
                                                    const render_gpu::gamepad::PadSnapshot& tick);

// A frame's elapsed seconds as both race modes step them: a time that is
// negative or not finite (a clock that jumped) counts as none.
double race_frame_seconds(double dt);

// A map preset by its index in the list.
struct MapChoice {
  std::size_t index = 0;
  skorv_racer_sim::road::MapSpec map;
};

// The map a pending switch asks for, taken at the first frame the pause menu
// is closed: `pending` is cleared then, also when its index is past the list,
// which switches nothing. None while paused or with nothing pending.
std::optional<MapChoice> take_pending_map(std::optional<std::size_t>& pending, bool paused);

// The pausing player's sensitivity level and its saving.
SensitivitySlot racer_sensitivity_slot(const PauseState& pause);

// One frame's step half: switches (only while the pause menu is closed), the
// pad snapshot's pause and lobby handling, then the runtime's ticks for dt
// seconds. `sensitivity` is the level the SENSITIVITY entry edits.
RacerStepOutcome racer_step(RacerPlay& play, render_gpu::gameplay_adapter::LiveRuntime& runtime,
                            double dt, const render_gpu::gamepad::PadSnapshot& pad,
                            SensitivitySlot sensitivity);

// The SENSITIVITY entry confirmed: the slot's level settles and is saved.
void racer_confirm_sensitivity(SensitivitySlot sensitivity);

// A pause entry confirmed (cross on the cursor, or a click on the panel).
void racer_pause_confirm(RacerPlay& play, PauseEntry entry, SensitivitySlot sensitivity,
                         RacerStepOutcome& outcome);

// One car's flames and dust after a step: posed anew and lit for the linger
// time while the report burns nitrous or slides (only when `arm`), else
// fading by `tick`. `sim` is the car's run after the step.
void racer_step_effects(const skorv_racer_sim::racer::StepReport& report,
                        const skorv_racer_sim::racer::RacerSim& sim, double car_length, bool arm,
                        double tick, double& flame_timer,
                        std::array<playtest::EffectPose, 3>& flame_xforms, double& dust_timer,
                        std::array<playtest::EffectPose, 2>& dust_xforms);

// A toast running down by `tick`, gone once its time is out.
void racer_fade_toast(std::optional<RacerToast>& toast, double tick);

// The hit flash after a step: fading by `tick`, lit again by a hit.
double racer_hit_flash_after(double flash, bool hit, double tick);

// What one step leaves for the HUD and the effects: flame and dust timers
// and poses, the toast's time, the TAKEDOWN and GOAL! toasts, the hit flash.
// `before` is the run state before the step.
void racer_after_step(RacerPlay& play, const skorv_racer_sim::racer::StepReport& report,
                      skorv_racer_sim::racer::RunState before, double tick);

// One fixed tick of `tick` seconds with the tick's pad sample.
void racer_tick(RacerPlay& play, const render_gpu::gamepad::PadSnapshot& sample, double tick);

// The countdown digit the HUD shows ("3", "2", "1"), or none once it is over
// or while the lobby is open.
std::optional<std::string> racer_countdown_text(const RacerPlay& play);

}  // namespace app
