#pragma once
// The menu's object in the live trace: where the menu stands and what has
// been chosen so far.
#include "menu/menu_flow.h"
#include "trace/live_trace.h"

namespace app {

// The mode word of the menu's trace lines.
inline constexpr const char* MENU_TRACE_MODE = "menu";

// screen, cursor, mode, players (2 for couch play), map and the two cars
// (null while unchosen).
trace::Json menu_trace_state(const MenuDemo& menu);

}  // namespace app
