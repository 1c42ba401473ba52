#pragma once
// The game's window loop, as the command line's interactive doors start it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/authored_graph.h"

namespace app {

// Launch kinds: what the first mode of the window is.
inline constexpr std::uint32_t LAUNCH_RACER = 0;     // one-player racer on a map preset
inline constexpr std::uint32_t LAUNCH_AUTHORED = 1;  // one-player racer on a drawn road graph
inline constexpr std::uint32_t LAUNCH_COUCH = 2;     // couch race of two players
inline constexpr std::uint32_t LAUNCH_MENU = 3;      // the menu (any kind above 3 too)

// What goes with a launch kind: the map index for kinds 0 and 2, the compiled
// drawing and its file name (as given, the views escape it) for kind 1; the
// menu needs neither.
struct LaunchPayload {
  std::size_t map_index = 0;
  skorv_racer_sim::road::SharedAuthoredGraph graph;
  std::string drawing_name;
};

// Opens the window and runs the game until the loop ends (close, quit, or
// the end of a take), then returns the process exit status: 0, or 1 when an
// armed take failed (its FAIL line already printed). Called once per
// process, on the main thread. A fatal failure inside the loop ends the
// process.
int run_with(std::uint32_t kind, LaunchPayload payload = {});

}  // namespace app
