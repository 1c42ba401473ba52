#pragma once
#include <string>

#include "cli/args.h"
#include "cli/launch.h"

namespace skorv_racer {

// The doors in the order they are tried: the first whose flag is among the
// arguments wins, and the flags of every later door are then ignored.
enum class Door {
  Couch,             // "--racer-vs"
  Racer,             // "--racer"
  MenuUiShot,        // "--menu-ui-shot"
  RacerUiShot,       // "--racer-ui-shot"
  CouchRacerUiShot,  // "--couch-racer-ui-shot"
  ViewMapUiShot,     // "--view-map-ui-shot"
  RearShot,          // "--racer-rear-shot"
  RoadnetPin,        // "--roadnet-pin"
  MapLint,           // "--map-lint"
  PadProbe,          // "--pad-probe"
  Menu,              // only menu-launch flags, or none
  Unrecognized,
};

// The door the arguments open.
Door choose_door(const Args& args);

// Runs the door the arguments open (the global options are already applied)
// and returns the exit status. A door that opens the window arms `take`
// first (launch); the harness doors record no take, and unrecognized
// arguments end the run before it is armed.
int run_door(const Args& args, PendingTake& take);

// The unrecognized-arguments text for the arguments after the program path:
// ["a", "b"] with quotes, backslashes and control characters escaped.
std::string quoted_list(const Args& args);

}  // namespace skorv_racer
