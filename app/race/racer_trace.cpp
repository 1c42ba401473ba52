/*
 * Snapshots the one-player racer for the live trace as a JSON object: countdown, pause flag, car
 * position and speed, and the run state's name.
 */
#include "race/racer_trace.h"

#include <string>

namespace app {

trace::Json racer_trace_state(const RacerPlay& play) {
  const auto& car = play.sim.car;
  trace::Json state = trace::Json::object();
  state["countdown"] = play.countdown;
  state["paused"] = play.pause.open;
  state["pos"] = trace::Json::array({car.x, car.y, car.z});
  state["speed"] = car.speed;
  state["run"] = std::string(skorv_racer_sim::racer::run_state_name(play.sim.run_state));
  return state;
}

}  // namespace app
