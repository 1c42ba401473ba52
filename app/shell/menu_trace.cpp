/*
 * Builds the menu's JSON objects for the live trace: one with the menu's screen, cursor and
 * choices so far, one with where a click landed and which row it activated.
 */
#include "shell/menu_trace.h"

#include <string>

namespace app {

namespace {

trace::Json car_or_null(const std::optional<std::size_t>& car) {
  return car ? trace::Json(*car) : trace::Json(nullptr);
}

}  // namespace

trace::Json menu_trace_state(const MenuDemo& menu) {
  trace::Json state = trace::Json::object();
  state["screen"] = std::string(menu_screen_name(menu.screen));
  state["cursor"] = menu.cursor;
  state["mode"] = std::string(flow_mode_name(menu.mode));
  // Only couch play seats two players; every other flow mode counts one.
  state["players"] = menu.mode == FlowMode::CouchVs ? 2 : 1;
  state["map"] = menu.map;
  state["vehicles"] = trace::Json::array({car_or_null(menu.p1_car), car_or_null(menu.p2_car)});
  return state;
}

trace::Json menu_trace_click(const std::optional<MenuClickAnswer>& answer) {
  if (!answer) return nullptr;
  trace::Json click = trace::Json::object();
  // A missing part of the answer is written as null rather than left out, so every click object
  // has both keys.
  click["at"] = answer->at ? trace::Json::array({static_cast<double>(answer->at->x),
                                                 static_cast<double>(answer->at->y)})
                           : trace::Json(nullptr);
  click["row"] = answer->row ? trace::Json(*answer->row) : trace::Json(nullptr);
  return click;
}

}  // namespace app
