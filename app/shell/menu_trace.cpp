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
  state["players"] = menu.mode == FlowMode::CouchVs ? 2 : 1;
  state["map"] = menu.map;
  state["vehicles"] = trace::Json::array({car_or_null(menu.p1_car), car_or_null(menu.p2_car)});
  return state;
}

}  // namespace app
