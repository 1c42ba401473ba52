#pragma once
// The couch race (COUCH VS) and the race against the rival JACKAL: the play
// state of both variants and the first half of their frame. The match itself
// (countdown, phases, the rival's driving, events) is the simulation's race
// match; this is what the game keeps around it: the pause, the pads' player
// slots fed in, the map switch, the players' inputs, the live feedback and
// each player's toast, hit flash, flames, dust and wheel steer. No GPU here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "hud/pause.h"
#include "race/racer_demo.h"
#include "race/racer_step.h"
#include "render/gamepad.h"
#include "render/live_runtime.h"
#include "scene/car_effects.h"
#include "scene/car_spec.h"
#include "services/menu_action.h"
#include "sim/race_match.h"

namespace app {

inline constexpr const char* COUCH_VS_TITLE =
    "Skorv Racer \u2014 COUCH VS \u00b7 P1 keyboard/pad 1 \u00b7 P2 pad 2 \u00b7 first to the "
    "goal wins \u00b7 M map \u00b7 Esc pause";
inline constexpr const char* RIVAL_RACE_TITLE =
    "Skorv Racer \u2014 RIVAL RACE \u00b7 beat JACKAL to the goal \u00b7 WASD/pad drive \u00b7 "
    "Shift/Cross nitrous \u00b7 Esc pause";

struct CouchPlay {
  // A match has no empty state, so the play state starts from one.
  explicit CouchPlay(skorv_racer_sim::race::RaceMatch match) : race(std::move(match)) {}

  skorv_racer_sim::race::RaceMatch race;
  bool rival = false;  // the race against JACKAL (racer 2 drives itself)
  std::array<racer_mesh::CarSpec, 2> cars;
  skorv_racer_sim::road::MapSpec map;  // the preset as listed
  std::size_t map_index = 0;
  std::array<std::optional<RacerToast>, 2> toasts;
  PauseState pause;
  std::optional<std::size_t> pending_map;  // applied at the next unpaused frame
  // An authored map's roads on the minimap, shared by both racers' halves.
  MinimapRoadCache minimap_roads;
  std::array<double, 2> flame_timer{};
  std::array<std::array<playtest::EffectPose, 3>, 2> flame_xforms{};
  std::array<double, 2> dust_timer{};
  std::array<std::array<playtest::EffectPose, 2>, 2> dust_xforms{};
  std::array<double, 2> wheel_steer{};
  std::array<double, 2> hit_flash{};
  bool key_w = false;
  bool key_s = false;
  bool key_a = false;
  bool key_d = false;
  bool key_space = false;
  bool key_shift_pressed = false;
  bool key_space_pressed = false;
};

// The race profile of the mode: "live_couch_vs" or "live_rival_race" on the
// normalised preset, the racer tuning, seed 61474, 60 ticks a second.
skorv_racer_sim::race::RaceSpec couch_race_spec(const skorv_racer_sim::road::MapSpec& preset,
                                                bool rival);

// The play state at construction: the clamped map, racer 1's car (choice or
// preset 0) and racer 2's (choice or preset 1), the match with a fresh goal
// seed, both toasts "GO!".
CouchPlay new_couch_play(std::size_t map_index, std::optional<std::size_t> car1,
                         std::optional<std::size_t> car2, bool rival);

struct CouchStepOutcome {
  bool map_switched = false;  // remake both racers' route props and the pools
  std::optional<MenuAction> action;
  std::uint32_t ticks = 0;
  std::vector<render_gpu::gameplay_adapter::RumbleRequest> rumbles;
};

// The pause restart: the menu closed, the press flags cleared, the match
// rebuilt for a new goal seed, toasts and timers back to the start. The live
// feedback stays.
void couch_pause_restart(CouchPlay& play);

// A pause entry confirmed (cross on the cursor, or a click on the panel); the
// quit entry leaves its menu action in `pending`.
void couch_pause_confirm(CouchPlay& play, PauseEntry entry, SensitivitySlot sensitivity,
                         std::optional<MenuAction>& pending);

// The pause menu's stick, cross and D-pad from both players.
render_gpu::gamepad::PadSnapshot couch_merged_pad(const render_gpu::gamepad::PadSnapshot& p1,
                                                  const render_gpu::gamepad::PadSnapshot& p2);

// Player 1's input (keyboard and pad) and player 2's (pad only) of one tick;
// reading clears the two press flags.
skorv_racer_sim::racer::RacerInput couch_player1_input(CouchPlay& play,
                                                       const render_gpu::gamepad::PadSnapshot& s);
skorv_racer_sim::racer::RacerInput couch_player2_input(const render_gpu::gamepad::PadSnapshot& s);

// One frame's step half with the players' pad snapshots of this frame (from
// the pad source's player slots).
CouchStepOutcome couch_step(CouchPlay& play, render_gpu::gameplay_adapter::LiveRuntime& runtime,
                            double dt, const std::array<render_gpu::gamepad::PadSnapshot, 2>& pads,
                            SensitivitySlot sensitivity);

// The frame's step half read from the pad source's player slots: expired
// rumbles stopped, the pads polled, the step, then each of its rumble
// requests played on the pad of the player it names (the rival's racer makes
// none).
CouchStepOutcome couch_step_with_pads(CouchPlay& play, render_gpu::gamepad::PadSource& pads,
                                      render_gpu::gameplay_adapter::LiveRuntime& runtime, double dt,
                                      SensitivitySlot sensitivity);

// The band's countdown label ("3", "2", "1") while the match counts down.
std::optional<std::string> couch_countdown_text(const CouchPlay& play);

}  // namespace app
