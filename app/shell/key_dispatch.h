#pragma once
// One keyboard event turned into changes of the current mode's state. Keys
// never step the simulation: they set held flags, press edges and pending
// switches that the mode's frame consumes at its next tick or frame.
#include <optional>

#include "hud/pause.h"
#include "menu/menu_flow.h"
#include "race/couch_step.h"
#include "race/racer_demo.h"
#include "services/menu_action.h"
#include "take/take_script.h"

namespace app {

struct KeyResult {
  bool handled = false;              // the key did something: ask for a redraw
  bool restart = false;              // the pause menu's RESTART restarted the run in place
  std::optional<MenuAction> action;  // left for the application after the event
};

// A key of the one-player racer: pressed is false for a release, repeat true
// for the window system's automatic repeats. `sensitivity` is the pausing
// player's level and how a change is saved.
KeyResult dispatch_racer_key(RacerPlay& play, const TakeKey& key, bool pressed, bool repeat,
                             SensitivitySlot sensitivity);

// A key of the menu: the arrows move the cursor along the screen's axis,
// Enter activates the cursor's row (a launch or quit comes back as the
// action), Escape goes one screen back. `now` is the frame clock.
KeyResult dispatch_menu_key(MenuDemo& menu, const TakeKey& key, bool pressed, bool repeat,
                            MenuInstant now);

// A key of the couch or rival race: player 1's drive keys, the pause menu
// and the map switch.
KeyResult dispatch_couch_key(CouchPlay& play, const TakeKey& key, bool pressed, bool repeat,
                             SensitivitySlot sensitivity);

}  // namespace app
