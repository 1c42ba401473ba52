/*
 * Reads game controllers through SDL's game-controller API and turns them into PadSnapshot values,
 * either merged for one player or split between two claimed players. It also plays rumble on
 * claimed pads. PadSource::open starts the subsystem and a PadBackend that keeps the open pads
 * keyed by instance id. Each poll or poll_pair first retires finished rumbles, then refreshes the
 * backend, reads every open pad, and derives press edges from the held-button state kept between
 * calls. rumble merges requests per pad into one SDL effect recorded in rumbles, which
 * stop_all_rumbles silences on destruction or move assignment.
 */
#include "render/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace render_gpu::gamepad {

namespace {

using Clock = std::chrono::steady_clock;

// A stick axis as SDL reports it, -1..1 with both ends reachable.
double stick_value(SDL_GameController* controller, SDL_GameControllerAxis axis) {
  const Sint16 raw = SDL_GameControllerGetAxis(controller, axis);
  // Dividing negatives by 32768 and positives by 32767 maps -32768 to exactly -1 and 32767 to
  // exactly 1.
  return raw < 0 ? raw / 32768.0 : raw / 32767.0;
}

// A trigger as SDL reports it, 0..1.
double trigger_value(SDL_GameController* controller, SDL_GameControllerAxis axis) {
  const Sint16 raw = SDL_GameControllerGetAxis(controller, axis);
  // Negative raw values clamp to 0, so a trigger never reads below rest.
  return std::clamp(raw / 32767.0, 0.0, 1.0);
}

bool button(SDL_GameController* controller, SDL_GameControllerButton which) {
  return SDL_GameControllerGetButton(controller, which) != 0;
}

// A rumble strength as SDL's motor level; anything not a number is off.
Uint16 motor_level(double strength) {
  // The negated test sends NaN, zero and negatives alike to 0.
  if (!(strength > 0.0)) return 0;
  // Strengths above 1 are capped; e.g. 0.5 gives lround(32767.5) = 32768.
  return static_cast<Uint16>(std::lround(std::fmin(strength, 1.0) * 65535.0));
}

void merge_axis(double& into, double value) {
  // The value of larger magnitude wins and keeps its sign; on a tie the value already there stays,
  // so the pad earlier in the map wins.
  if (std::fabs(value) > std::fabs(into)) into = value;
}

void merge_into(PadSnapshot& into, const PadSnapshot& pad) {
  merge_axis(into.left_x, pad.left_x);
  merge_axis(into.left_y, pad.left_y);
  merge_axis(into.right_x, pad.right_x);
  merge_axis(into.right_y, pad.right_y);
  // Triggers take the larger pull, and each button reads pressed if any pad presses it.
  into.left_trigger = std::fmax(into.left_trigger, pad.left_trigger);
  into.right_trigger = std::fmax(into.right_trigger, pad.right_trigger);
  into.cross |= pad.cross;
  into.square |= pad.square;
  into.circle |= pad.circle;
  into.triangle |= pad.triangle;
  into.start |= pad.start;
  into.dpad_up |= pad.dpad_up;
  into.dpad_down |= pad.dpad_down;
  into.dpad_left |= pad.dpad_left;
  into.dpad_right |= pad.dpad_right;
  into.left_shoulder |= pad.left_shoulder;
  into.right_shoulder |= pad.right_shoulder;
  // Merging any pad marks the result connected, which is how poll tells no pads from idle pads.
  into.connected = true;
}

}  // namespace

// The started game-controller subsystem and the pads open on it, in
// ascending instance id, which is the order pads were plugged in.
struct PadBackend {
  std::map<ControllerId, SDL_GameController*> controllers;

  PadBackend() = default;
  PadBackend(const PadBackend&) = delete;
  PadBackend& operator=(const PadBackend&) = delete;
  // Each open pad is closed before the subsystem is quit, balancing the SDL_InitSubSystem call in
  // PadSource::open.
  ~PadBackend() {
    for (auto& [id, controller] : controllers) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  SDL_GameController* find(ControllerId id) const {
    const auto it = controllers.find(id);
    return it == controllers.end() ? nullptr : it->second;
  }

  // Brings controller state up to date and follows pads plugged in and
  // unplugged. Only pad events leave the shared queue: they are dropped,
  // being already folded into the state read here, while window and
  // keyboard events stay for the window's own loop.
  void refresh() {
    SDL_GameControllerUpdate();
    // Detached pads are closed and erased first, so the scan below can open such a device again if
    // it reappears.
    for (auto it = controllers.begin(); it != controllers.end();) {
      if (SDL_GameControllerGetAttached(it->second)) {
        ++it;
      } else {
        SDL_GameControllerClose(it->second);
        it = controllers.erase(it);
      }
    }
    bool opened = false;
    const int devices = SDL_NumJoysticks();
    for (int index = 0; index < devices; ++index) {
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      // Negative ids, pads already open and joysticks SDL cannot treat as game controllers are
      // skipped.
      if (id < 0 || controllers.count(id) != 0 || !SDL_IsGameController(index)) continue;
      if (SDL_GameController* controller = SDL_GameControllerOpen(index)) {
        controllers.emplace(id, controller);
        opened = true;
      }
    }
    // A pad opened just now reads its first state on the next update.
    if (opened) SDL_GameControllerUpdate();
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
  }
};

void PadBackendDeleter::operator()(PadBackend* backend) const {
  delete backend;
}

double dead_zone(double v) {
  const double magnitude = std::fabs(v);
  // Magnitudes up to DEAD_ZONE, and NaN, read as 0; above it the range DEAD_ZONE..1 is stretched
  // to 0..1 with the sign kept, so output starts at 0 at the zone's edge and reaches 1 at full
  // tilt.
  if (!(magnitude > DEAD_ZONE)) return 0.0;
  return std::copysign(std::fmin((magnitude - DEAD_ZONE) / (1.0 - DEAD_ZONE), 1.0), v);
}

bool shows_activity(const PadSnapshot& s) {
  // Circle, triangle and start are not counted, so pressing only those never lets poll_pair give
  // the pad to a player.
  return s.left_x != 0.0 || s.left_y != 0.0 || s.right_x != 0.0 || s.right_y != 0.0 ||
         s.left_trigger > TRIGGER_PRESS || s.right_trigger > TRIGGER_PRESS || s.cross || s.square ||
         s.dpad_up || s.dpad_down || s.dpad_left || s.dpad_right || s.left_shoulder ||
         s.right_shoulder;
}

PadSnapshot snapshot_pad(SDL_GameController* controller) {
  PadSnapshot s;
  // SDL's y axes grow downward; the game's grow upward.
  s.left_x = dead_zone(stick_value(controller, SDL_CONTROLLER_AXIS_LEFTX));
  s.left_y = dead_zone(-stick_value(controller, SDL_CONTROLLER_AXIS_LEFTY));
  s.right_x = dead_zone(stick_value(controller, SDL_CONTROLLER_AXIS_RIGHTX));
  s.right_y = dead_zone(-stick_value(controller, SDL_CONTROLLER_AXIS_RIGHTY));
  s.left_trigger = trigger_value(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  s.right_trigger = trigger_value(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  // SDL's A, X, B and Y positions fill cross, square, circle and triangle.
  s.cross = button(controller, SDL_CONTROLLER_BUTTON_A);
  s.square = button(controller, SDL_CONTROLLER_BUTTON_X);
  s.circle = button(controller, SDL_CONTROLLER_BUTTON_B);
  s.triangle = button(controller, SDL_CONTROLLER_BUTTON_Y);
  s.start = button(controller, SDL_CONTROLLER_BUTTON_START);
  s.dpad_up = button(controller, SDL_CONTROLLER_BUTTON_DPAD_UP);
  s.dpad_down = button(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  s.dpad_left = button(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  s.dpad_right = button(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  s.left_shoulder = button(controller, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  s.right_shoulder = button(controller, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  s.connected = true;
  return s;
}

PadSource PadSource::open(MonotonicClock clock) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    const std::string error = SDL_GetError();
    return unavailable(error, std::move(clock));
  }
  PadSource source;
  source.clock = std::move(clock);
  source.backend.reset(new PadBackend());
  source.backend->refresh();
  // Buttons already down at open are recorded as held, so the first poll reports no press edge for
  // them.
  for (const auto& [id, controller] : source.backend->controllers) {
    const PadSnapshot s = snapshot_pad(controller);
    source.held.cross |= s.cross;
    source.held.square |= s.square;
    source.held.start |= s.start;
    source.held.circle |= s.circle;
    source.held.triangle |= s.triangle;
  }
  return source;
}

PadSource PadSource::unavailable(std::string_view library_error, MonotonicClock clock) {
  std::fprintf(stderr, "gamepad: SDL2 unavailable (%.*s); keyboard-only.\n",
               static_cast<int>(library_error.size()), library_error.data());
  // No backend is made: polls return default snapshots, rumble returns early and listed_pads
  // returns an empty list.
  PadSource source;
  source.clock = std::move(clock);
  return source;
}

std::vector<ListedPad> PadSource::listed_pads() const {
  std::vector<ListedPad> pads;
  if (!backend) return pads;
  // The map is ordered by instance id; the library's own order is the device
  // index, which is what its tools print.
  const int devices = SDL_NumJoysticks();
  std::vector<ControllerId> listed;
  // Pads come first in device-index order; open pads with no device index any more follow, in
  // instance-id order.
  for (int index = 0; index < devices; ++index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    SDL_GameController* controller = backend->find(id);
    if (controller == nullptr) continue;
    const char* name = SDL_GameControllerName(controller);
    pads.push_back({name != nullptr ? name : "", SDL_GameControllerGetAttached(controller) != 0});
    listed.push_back(id);
  }
  // Open pads the device list no longer shows (unplugged since the last poll).
  for (const auto& [id, controller] : backend->controllers) {
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    const char* name = SDL_GameControllerName(controller);
    pads.push_back({name != nullptr ? name : "", SDL_GameControllerGetAttached(controller) != 0});
  }
  return pads;
}

PadSource& PadSource::operator=(PadSource&& other) noexcept {
  if (this != &other) {
    // This source's rumbles are stopped while its own backend can still reach their pads, before
    // that backend is replaced.
    stop_all_rumbles();
    player_pads = other.player_pads;
    backend = std::move(other.backend);
    rumbles = std::move(other.rumbles);
    // The moved-from source is left with no effects, so its destructor has nothing to stop.
    other.rumbles.clear();
    held = other.held;
    player_held = other.player_held;
    clock = std::move(other.clock);
  }
  return *this;
}

PadSource::~PadSource() {
  stop_all_rumbles();
}

PadSnapshot PadSource::poll() {
  // Every poll first retires rumbles whose end has passed.
  retire_rumbles();
  if (!backend) return PadSnapshot{};
  backend->refresh();

  PadSnapshot merged;
  for (const auto& [id, controller] : backend->controllers) {
    merge_into(merged, snapshot_pad(controller));
  }
  // With no pad open, held is cleared, so a button still down when a pad returns counts as a new
  // press.
  if (!merged.connected) {
    held = HeldButtons{};
    return PadSnapshot{};
  }
  // An edge is a button down now that was not down at the previous poll; only these five buttons
  // carry edges.
  merged.cross_edge = merged.cross && !held.cross;
  merged.square_edge = merged.square && !held.square;
  merged.start_edge = merged.start && !held.start;
  merged.circle_edge = merged.circle && !held.circle;
  merged.triangle_edge = merged.triangle && !held.triangle;
  held = HeldButtons{merged.cross, merged.square, merged.start, merged.circle, merged.triangle};
  return merged;
}

std::array<PadSnapshot, 2> PadSource::poll_pair(bool second_human) {
  retire_rumbles();
  if (!backend) return {};
  backend->refresh();

  // A claim whose pad is no longer plugged in is free to be taken again.
  std::array<bool, 2> has_pad{};
  for (unsigned p = 0; p < 2; ++p) {
    // A claim counts only while its pad is still open; otherwise the slot is free below, and its
    // stored id is overwritten if the slot is claimed again.
    has_pad[p] = player_pads[p] && backend->find(*player_pads[p]) != nullptr;
  }

  std::array<PadSnapshot, 2> result{};
  for (const auto& [id, controller] : backend->controllers) {
    const PadSnapshot s = snapshot_pad(controller);
    if (has_pad[0] && *player_pads[0] == id) {
      result[0] = s;
      continue;
    }
    if (has_pad[1] && *player_pads[1] == id) {
      result[1] = s;
      continue;
    }
    // Unclaimed pads are read, but only an active one claims a slot.
    if (!shows_activity(s)) continue;
    std::optional<unsigned> claimer;
    // With a second human, the first active unclaimed pad takes player 1 while that slot is free,
    // then player 0; without one, only player 0 can claim. A pad active when no slot is free is
    // ignored.
    if (second_human && !has_pad[1]) {
      claimer = 1;
    } else if (!has_pad[0]) {
      claimer = 0;
    }
    if (!claimer) continue;
    player_pads[*claimer] = id;
    has_pad[*claimer] = true;
    // The claiming snapshot's buttons are stored as held, so the press that claimed the pad gives
    // no edge.
    player_held[*claimer] = PlayerHeld{s.cross, s.square, s.start};
    result[*claimer] = s;
  }

  for (unsigned p = 0; p < 2; ++p) {
    PadSnapshot& r = result[p];
    PlayerHeld& was = player_held[p];
    // A player without a pad this poll keeps the default snapshot, and its held state is cleared.
    if (!r.connected) {
      was = PlayerHeld{};
      continue;
    }
    // Per-player edges cover cross, square and start only.
    r.cross_edge = r.cross && !was.cross;
    r.square_edge = r.square && !was.square;
    r.start_edge = r.start && !was.start;
    was = PlayerHeld{r.cross, r.square, r.start};
  }
  return result;
}

void PadSource::rumble(unsigned player, double strength, std::uint32_t duration_ms) {
  const Clock::time_point now = clock();
  // Expired effects are retired first, so an ended rumble is never merged into the new one.
  retire_rumbles_at(now);
  // Only players 0 and 1 that hold a claimed pad can rumble.
  if (!backend || player > 1 || !player_pads[player]) return;
  const Uint16 level = motor_level(strength);
  // Zero, negative or non-numeric strength, or zero duration, asks for nothing and leaves any
  // playing effect unchanged.
  if (level == 0 || duration_ms == 0) return;
  const ControllerId id = *player_pads[player];
  SDL_GameController* controller = backend->find(id);
  // A pad that is no longer open, or that has no rumble motors, is skipped.
  if (controller == nullptr || !SDL_GameControllerHasRumble(controller)) return;

  // SDL keeps one rumble per pad, so a new request replaces the one playing;
  // keep the stronger of the two and the later end instead.
  Clock::time_point end = now + std::chrono::milliseconds(duration_ms);
  // e.g. a request of 0.3 for 500 ms while a 0.8 effect has 200 ms left plays 0.8 for the full 500
  // ms.
  double play = std::fmin(strength, 1.0);
  auto playing = std::find_if(rumbles.begin(), rumbles.end(),
                              [id](const RumbleEffect& e) { return e.controller == id; });
  if (playing != rumbles.end()) {
    play = std::fmax(play, playing->strength);
    end = std::max(end, playing->end);
  }
  // The remaining time is rounded up to whole milliseconds and kept within SDL's 32-bit range,
  // never below 1.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
  const Uint32 sdl_ms = static_cast<Uint32>(std::clamp<long long>(left, 1, 0xFFFFFFFFLL));
  const Uint16 motors = motor_level(play);
  // If SDL refuses the rumble, the recorded effect stays as it was.
  if (SDL_GameControllerRumble(controller, motors, motors, sdl_ms) != 0) return;
  if (playing != rumbles.end()) {
    playing->strength = play;
    playing->end = end;
  } else {
    rumbles.push_back(RumbleEffect{id, play, end});
  }
}

void PadSource::retire_rumbles() {
  // With no effects, the clock is not read at all.
  if (rumbles.empty()) return;
  retire_rumbles_at(clock());
}

void PadSource::retire_rumbles_at(Clock::time_point now) {
  std::erase_if(rumbles, [&](const RumbleEffect& e) {
    // Effects not yet over stay. An ended one has its motors set to zero on its pad if that pad is
    // still open, and is removed.
    if (e.end > now) return false;
    if (backend) {
      if (SDL_GameController* controller = backend->find(e.controller)) {
        SDL_GameControllerRumble(controller, 0, 0, 0);
      }
    }
    return true;
  });
}

// Every recorded effect is silenced on its pad if that pad is still open, then the list is
// emptied.
void PadSource::stop_all_rumbles() {
  if (backend) {
    for (const RumbleEffect& e : rumbles) {
      if (SDL_GameController* controller = backend->find(e.controller)) {
        SDL_GameControllerRumble(controller, 0, 0, 0);
      }
    }
  }
  rumbles.clear();
}

}  // namespace render_gpu::gamepad
