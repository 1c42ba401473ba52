#include "shell/key_dispatch.h"

#include <algorithm>
#include <cstddef>

#include "scene/car_spec.h"
#include "sim/map_spec.h"

namespace app {

namespace {

using N = TakeKey::Named;

bool is_char(const TakeKey& key, char c) {
  return key.named == N::Character && key.text.size() == 1 && key.text[0] == c;
}

bool is_arrow(N n) {
  return n == N::ArrowUp || n == N::ArrowDown || n == N::ArrowLeft || n == N::ArrowRight;
}

// The keys that switch something (the pause, the view map, the map) rather
// than hold it: they act on a fresh press only.
bool is_switch_key(const TakeKey& key) {
  return key.named == N::Escape || is_char(key, 'm') || is_char(key, 'v');
}

void change_level(SensitivitySlot slot, std::uint64_t (*rule)(std::uint64_t)) {
  if (slot.level == nullptr) return;
  slot.level->store(rule(slot.level->load()));
  if (slot.persist) slot.persist();
}

// The pause menu's own keys (presses of named keys while it is open and the
// view map is not); false when the key is not one of them.
bool pause_key(PauseState& pause, N key, bool repeat, SensitivitySlot slot, KeyResult& out) {
  switch (key) {
    case N::ArrowUp:
      pause.step(-1);
      return true;
    case N::ArrowDown:
      pause.step(+1);
      return true;
    case N::ArrowLeft:
    case N::ArrowRight:
      if (!repeat && pause.selected() == PauseEntry::Sensitivity) {
        change_level(slot, key == N::ArrowLeft ? sensitivity_level_down : sensitivity_level_up);
      }
      return true;
    case N::Enter:
      if (repeat) return true;
      switch (pause.selected().value_or(PauseEntry::Resume)) {
        case PauseEntry::Resume:
          pause.open = false;
          break;
        case PauseEntry::Restart:
          // The state restarts the run with its props.
          out.restart = true;
          break;
        case PauseEntry::Sensitivity:
          change_level(slot, sensitivity_level_confirmed);
          break;
        case PauseEntry::QuitToMenu:
          out.action = MenuGoto{MODE_MENU};
          break;
      }
      return true;
    default:
      return false;
  }
}

// Space holds the drift and Shift taps nitrous in both race modes; a fresh
// press (not an auto-repeat) also leaves its edge for the next tick.
template <typename Play>
bool drift_or_nitro_key(Play& play, N key, bool pressed, bool repeat) {
  if (key == N::Space) {
    play.key_space = pressed;
    if (pressed && !repeat) play.key_space_pressed = true;
    return true;
  }
  if (key == N::Shift) {
    if (pressed && !repeat) play.key_shift_pressed = true;
    return true;
  }
  return false;
}

// The view map lies over the pause menu only in the one-player racer.
bool view_map_open(const RacerPlay& play) {
  return play.view_map;
}
bool view_map_open(const CouchPlay&) {
  return false;
}

// The held key a character names: W, S, A and D drive in both race modes, R
// looks back in the one-player racer.
template <typename Play>
bool* drive_key(Play& play, const TakeKey& key) {
  if (is_char(key, 'w')) return &play.key_w;
  if (is_char(key, 's')) return &play.key_s;
  if (is_char(key, 'a')) return &play.key_a;
  if (is_char(key, 'd')) return &play.key_d;
  return nullptr;
}
bool* held_key(RacerPlay& play, const TakeKey& key) {
  return is_char(key, 'r') ? &play.key_r : drive_key(play, key);
}
bool* held_key(CouchPlay& play, const TakeKey& key) {
  return drive_key(play, key);
}

// What both race modes do with a key before their own switches: held keys
// follow press and release; the pause menu takes its keys (all swallowed
// while the view map lies over it, so that the hidden menu does not move);
// drift and nitrous work also while paused (the frame clears the edges
// then); and a held key's auto-repeats switch nothing, since a held Escape
// would flash the pause open and shut, a held M or V flip through maps and
// the view map. True when the key ends here; false leaves a fresh press to
// the mode's own switches.
template <typename Play>
bool race_key(Play& play, const TakeKey& key, bool pressed, bool repeat,
              SensitivitySlot sensitivity, KeyResult& out) {
  if (key.named == N::Character) {
    if (bool* held = held_key(play, key)) {
      *held = pressed;
      out.handled = true;
      return true;
    }
    if (!pressed) return true;
  } else {
    if (pressed && play.pause.open) {
      if (view_map_open(play)) {
        if (is_arrow(key.named) || key.named == N::Enter) {
          out.handled = true;
          return true;
        }
      } else if (pause_key(play.pause, key.named, repeat, sensitivity, out)) {
        out.handled = true;
        return true;
      }
    }
    if (drift_or_nitro_key(play, key.named, pressed, repeat)) {
      out.handled = true;
      return true;
    }
  }
  if (!pressed) return true;
  if (repeat && is_switch_key(key)) {
    out.handled = true;
    return true;
  }
  return false;
}

}  // namespace

KeyResult dispatch_racer_key(RacerPlay& play, const TakeKey& key, bool pressed, bool repeat,
                             SensitivitySlot sensitivity) {
  KeyResult out;
  if (race_key(play, key, pressed, repeat, sensitivity, out)) return out;
  if (key.named == N::Escape) {
    if (play.view_map) {
      play.view_map = false;
    } else {
      play.pause.toggle();
    }
    out.handled = true;
  } else if (is_char(key, 'm') && (play.lobby || play.view_map)) {
    const std::size_t maps = std::max<std::size_t>(skorv_racer_sim::road::map_presets().size(), 1);
    play.pending_map = (play.pending_map.value_or(play.map_index) + 1) % maps;
    out.handled = true;
  } else if (is_char(key, 'v') && (play.lobby || play.pause.open)) {
    play.view_map = !play.view_map;
    out.handled = true;
  } else if (key.named == N::Character && key.text.size() == 1 && key.text[0] >= '1' &&
             key.text[0] <= '9' && play.lobby && !play.view_map) {
    // '0' is below the range checked above, so it never wraps to a car.
    const auto car = static_cast<std::size_t>(key.text[0] - '1');
    if (car < racer_mesh::car_presets().size()) {
      play.pending_car = car;
      out.handled = true;
    }
  }
  return out;
}

KeyResult dispatch_menu_key(MenuDemo& menu, const TakeKey& key, bool pressed, bool repeat,
                            MenuInstant now) {
  KeyResult out;
  // Releases never act in the menu, and character keys are not its own.
  if (!pressed || key.named == N::Character) return out;
  // The picker screens run left and right, the lists up and down; the
  // other axis is taken without effect so it never reaches anything else.
  const bool picker = menu.screen == MenuScreen::Map || menu.screen == MenuScreen::VehP1 ||
                      menu.screen == MenuScreen::VehP2;
  const N back = picker ? N::ArrowLeft : N::ArrowUp;
  const N forward = picker ? N::ArrowRight : N::ArrowDown;
  if (key.named == back || key.named == forward) {
    menu.step(key.named == back ? -1 : +1);
    out.handled = true;
  } else if (is_arrow(key.named)) {
    out.handled = true;
  } else if (key.named == N::Enter) {
    if (!repeat) out.action = menu.activate(menu.cursor, now);
    out.handled = true;
  } else if (key.named == N::Escape && menu.screen != MenuScreen::Title) {
    // One screen back a press: a held Escape does not run back to the title.
    if (!repeat) menu_back(menu, now);
    out.handled = true;
  }
  return out;
}

KeyResult dispatch_couch_key(CouchPlay& play, const TakeKey& key, bool pressed, bool repeat,
                             SensitivitySlot sensitivity) {
  KeyResult out;
  if (race_key(play, key, pressed, repeat, sensitivity, out)) return out;
  if (key.named == N::Escape) {
    play.pause.toggle();
    out.handled = true;
  } else if (is_char(key, 'm')) {
    // Both presses of a quick double tap start from the current map: the
    // switch happens once, at the next frame.
    const std::size_t maps = std::max<std::size_t>(skorv_racer_sim::road::map_presets().size(), 1);
    play.pending_map = (play.map_index + 1) % maps;
    out.handled = true;
  }
  return out;
}

}  // namespace app
