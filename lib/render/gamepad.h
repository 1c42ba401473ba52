#pragma once
// Game controllers, read once per frame. Every game state owns a PadSource;
// the menus and the one-player race merge every pad into one snapshot, the
// couch race gives each player the pad that first showed activity.
//
// Pads come from SDL's game-controller layer (its own mapping database, so
// the buttons are named the same on every pad). SDL shares one event queue
// between pads, the window and the keyboard, so a poll never takes anything
// from that queue except pad events: it reads controller state after an
// update and finds pads that came and went by scanning the device list.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace render_gpu::gamepad {

// Stick values of this size or less read as centred.
inline constexpr double DEAD_ZONE = 0.12;
// A trigger pulled further than this counts as pressed.
inline constexpr double TRIGGER_PRESS = 0.2;

// The pad state at one poll: every connected pad merged, or one player's pad
// in the couch race. The all-zero snapshot stands for no pad. An edge is true
// for exactly one poll per press: held now, not held at the previous poll of
// the same kind. The face buttons carry the names the pad probe prints.
struct PadSnapshot {
  double left_x = 0.0;         // -1..1, right positive
  double left_y = 0.0;         // -1..1, up positive
  double right_x = 0.0;        // -1..1, right positive
  double right_y = 0.0;        // -1..1, up positive
  double left_trigger = 0.0;   // 0..1, 0 on a pad without one
  double right_trigger = 0.0;  // 0..1
  bool cross = false;          // bottom face button
  bool square = false;         // left face button
  bool cross_edge = false;
  bool square_edge = false;
  bool circle = false;  // right face button
  bool circle_edge = false;
  bool triangle = false;  // top face button
  bool triangle_edge = false;
  bool start = false;
  bool start_edge = false;
  bool dpad_up = false;
  bool dpad_down = false;
  bool dpad_left = false;
  bool dpad_right = false;
  bool left_shoulder = false;
  bool right_shoulder = false;
  bool connected = false;  // at least one pad contributed

  bool operator==(const PadSnapshot&) const = default;
};

// One stick axis after the square dead zone: 0 up to DEAD_ZONE, then
// rescaled so that the edge of the dead zone is 0 and full travel is 1.
// Anything that is not a number reads as centred.
double dead_zone(double v);

// One pad as it is now: sticks after the dead zone, triggers 0..1, the
// eleven buttons held, every edge false, connected true.
PadSnapshot snapshot_pad(SDL_GameController* controller);

// Whether an unclaimed pad shows that someone is holding it: a stick off
// centre, a trigger past TRIGGER_PRESS, or cross, square, a D-pad direction
// or a shoulder held. Start, circle and triangle alone do not count.
bool shows_activity(const PadSnapshot& s);

// SDL's instance id of a pad: it stays with the pad while it is plugged in,
// unlike the device index, which shifts when another pad is unplugged.
using ControllerId = std::int32_t;

// The monotonic clock rumble ends are measured on.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A rumble playing on one pad until `end`.
struct RumbleEffect {
  ControllerId controller = 0;
  double strength = 0.0;  // 0..1
  std::chrono::steady_clock::time_point end;
};

// The merged held state of the five buttons that report edges.
struct HeldButtons {
  bool cross = false;
  bool square = false;
  bool start = false;
  bool circle = false;
  bool triangle = false;
};

// One couch player's held state of the three buttons with edges there.
struct PlayerHeld {
  bool cross = false;
  bool square = false;
  bool start = false;
};

// One pad as the pad library lists it.
struct ListedPad {
  std::string name;  // as the library reports it; empty when it has none
  bool connected = false;
};

// The started pad library and the pads it has open (defined with SDL).
struct PadBackend;
struct PadBackendDeleter {
  void operator()(PadBackend* backend) const;
};

struct PadSource {
  // The pads claimed by player 1 and player 2 of a couch race.
  std::array<std::optional<ControllerId>, 2> player_pads;
  // Empty when the pad library failed to start: every poll then reads no pad.
  std::unique_ptr<PadBackend, PadBackendDeleter> backend;
  std::vector<RumbleEffect> rumbles;
  HeldButtons held;                       // at the previous poll()
  std::array<PlayerHeld, 2> player_held;  // at the previous poll_pair()
  MonotonicClock clock = std::chrono::steady_clock::now;

  // Starts the pad library. Never fails: without it the game goes on with
  // the keyboard, after one notice on standard error. Buttons already held
  // now give no edge on the first poll.
  static PadSource open(MonotonicClock clock = std::chrono::steady_clock::now);
  // A source without pads for a pad library that could not start with
  // `library_error`: prints the notice and reads no pad.
  static PadSource unavailable(std::string_view library_error,
                               MonotonicClock clock = std::chrono::steady_clock::now);

  PadSource() = default;
  PadSource(PadSource&&) noexcept = default;
  PadSource& operator=(PadSource&& other) noexcept;
  PadSource(const PadSource&) = delete;
  PadSource& operator=(const PadSource&) = delete;
  // Stops the rumbles still playing, so that a pad does not buzz on after
  // its game state has gone.
  ~PadSource();

  // Every connected pad merged into one snapshot. On each stick axis the
  // larger deflection wins (the earlier pad on a tie), triggers take the
  // larger pull, buttons are ORed. Edges of cross, square, Start, circle
  // and triangle.
  PadSnapshot poll();

  // Player 1's and player 2's pads. An unclaimed pad that moves a stick,
  // pulls a trigger past TRIGGER_PRESS or holds cross, square, a D-pad
  // direction or a shoulder is claimed: with `second_human` by player 2
  // first, then player 1; without, by player 1 only. The claiming press
  // gives no edge. A player whose pad was unplugged claims the next active
  // pad, which is how a pad plugged back in finds its player again. Edges
  // of cross, square and Start only.
  std::array<PadSnapshot, 2> poll_pair(bool second_human);

  // The pads the library has open, in the library's device order; empty
  // without the library. For listing them by name, as the pad probe does.
  std::vector<ListedPad> listed_pads() const;

  // Rumbles player `player`'s (0 or 1) claimed pad, where the pad has
  // rumble, at `strength` (0..1) for `duration_ms`. A rumble already
  // playing on that pad is not cut short: the pad plays the stronger of the
  // two until the later end.
  void rumble(unsigned player, double strength, std::uint32_t duration_ms);

  // Stops and forgets the rumbles whose end has come.
  void retire_rumbles();

 private:
  void retire_rumbles_at(std::chrono::steady_clock::time_point now);
  void stop_all_rumbles();
};

}  // namespace render_gpu::gamepad
