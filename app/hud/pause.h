#pragma once
// The pause screen of both race modes: its entries, cursor and stick repeat,
// the gamepad navigation, the model the race frames hand to the GUI, and the
// sensitivity levels it edits.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "render/gamepad.h"

struct ImGuiContext;

namespace app {

enum class PauseEntry : std::uint8_t { Resume = 0, Restart = 1, Sensitivity = 2, QuitToMenu = 3 };

// "RESUME", "RESTART", "SENSITIVITY", "QUIT TO MENU".
std::string_view pause_entry_label(PauseEntry entry);

// The one list both race modes show, in this order.
inline constexpr std::array<PauseEntry, 4> PAUSE_ENTRIES = {
    PauseEntry::Resume, PauseEntry::Restart, PauseEntry::Sensitivity, PauseEntry::QuitToMenu};

// Stick sensitivity per level 0..6; a level above 6 reads as 6.
inline constexpr std::array<double, 7> SENSITIVITY_STEPS = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
inline constexpr std::uint64_t MAX_SENSITIVITY_LEVEL = 6;

// SENSITIVITY_STEPS[min(level, 6)].
double sensitivity_value(std::uint64_t level);
// The level after confirming SENSITIVITY: one up, wrapping from 6 to 0.
std::uint64_t sensitivity_level_confirmed(std::uint64_t level);
// The level after a D-pad left / right press on SENSITIVITY (held at 0 and 6).
std::uint64_t sensitivity_level_down(std::uint64_t level);
std::uint64_t sensitivity_level_up(std::uint64_t level);

// Stick thresholds and repeat timing of the pause menu.
inline constexpr double PAUSE_STICK_THRESHOLD = 0.35;
inline constexpr double PAUSE_REPEAT_DELAY = 0.4;
inline constexpr double PAUSE_REPEAT_PERIOD = 0.12;

// +1 at or above 0.35 (up), -1 at or below -0.35, else 0.
std::int8_t pause_stick_direction(double stick_y);

// The level a pause menu edits and how a change is saved. The race frames
// pass the pausing player's slot of the process-wide levels and the settings
// writer; tests pass their own.
struct SensitivitySlot {
  std::atomic<std::uint64_t>* level = nullptr;
  void (*persist)() = nullptr;
};

struct PauseState {
  std::span<const PauseEntry> entries = PAUSE_ENTRIES;
  unsigned player = 0;  // 0 player 1, anything else player 2 (nothing sets it)
  std::size_t cursor = 0;
  double repeat_timer = 0.0;  // seconds held beyond the first step
  std::int8_t held_dir = 0;   // +1 up, -1 down, 0 centred at the last update
  bool open = false;
  bool prev_up = false;
  bool prev_down = false;
  bool prev_left = false;
  bool prev_right = false;

  // The entry under the cursor (the cursor clamped to the list), or none for
  // an empty list.
  std::optional<PauseEntry> selected() const;

  // Moves the cursor by d entries, wrapping; an empty list puts it at 0.
  void step(int d);

  // One frame of pad navigation while the menu is open: the stick with its
  // repeat, D-pad up and down on their press edges, and on SENSITIVITY the
  // D-pad left and right presses, which change the slot's level and save it.
  // The caller caps dt at 0.1 s.
  void nav(const render_gpu::gamepad::PadSnapshot& pad, double dt, SensitivitySlot slot);
  // The same on the pausing player's process-wide level, saved with the
  // settings writer.
  void nav(const render_gpu::gamepad::PadSnapshot& pad, double dt);

  // While the menu is closed: remember the stick direction and the D-pad so
  // that whatever is already held when the menu opens does not act at once.
  void follow_closed(const render_gpu::gamepad::PadSnapshot& pad);

  // Escape or Start: toggles open; opening puts the cursor on the first entry.
  void toggle();
};

// What the pause panel shows this frame.
struct PauseOverlayModel {
  std::vector<PauseEntry> entries;
  std::size_t cursor = 0;
  double sensitivity = 1.0;  // SENSITIVITY_STEPS at the pausing player's level
};

// The pausing player's slot of the process-wide levels (player 2's when the
// state's player is not 0), saved with the settings writer.
SensitivitySlot pause_sensitivity_slot(const PauseState& state);

// The model for a state and a level, or for the pausing player's current level.
PauseOverlayModel pause_overlay_model(const PauseState& state, std::uint64_t level);
PauseOverlayModel pause_overlay_model(const PauseState& state);

// The pause panel's scale: 1 up to a smaller side of 640 points, then that
// side over 640, at most 2.5.
float pause_scale(float width, float height);

// Draws the pause screen into the current GUI frame, above and darkening the
// race HUD, and returns the entry clicked this frame.
std::optional<PauseEntry> pause_overlay(ImGuiContext& ctx, const PauseOverlayModel& model);

}  // namespace app
