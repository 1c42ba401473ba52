#pragma once
// The menu's object in the live trace: where the menu stands and what has
// been chosen so far.
#include <optional>

#include "menu/menu_flow.h"
#include "menu/menu_frame.h"
#include "trace/live_trace.h"

namespace app {

// The mode word of the menu's trace lines.
inline constexpr const char* MENU_TRACE_MODE = "menu";

// screen, cursor, mode, players (2 for couch play), map and the two cars
// (null while unchosen).
trace::Json menu_trace_state(const MenuDemo& menu);

// A line's "click" for the menu's answer to a click: "at" the point on the
// panel ([x, y], null off the glass), "row" the row or card it activated
// (null for none); null when the frame answered no click.
trace::Json menu_trace_click(const std::optional<MenuClickAnswer>& answer);

}  // namespace app
