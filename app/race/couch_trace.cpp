/*
 * Builds what the live trace reports about a couch race or a rival race. It gives a mode name
 * taken from the match's rival flag, and a JSON state object. That object is read from the match's
 * couch demo, the runtime's live feedback and the two pad slots. couch_trace_state only reads its
 * inputs.
 */
#include "race/couch_trace.h"

#include <cmath>
#include <string>

#include "contract/fatal.h"
#include "sim/rival.h"

namespace app {

const char* couch_trace_mode(const CouchPlay& play) {
  return play.race.rival ? "race_1p_rival" : "race_2p";
}

trace::Json couch_trace_state(const CouchPlay& play,
                              const render_gpu::gameplay_adapter::LiveRuntime& runtime,
                              const std::array<bool, 2>& pad_slots) {
  using trace::Json;
  const auto* couch = play.race.couch();
  // Everything below reads through `couch`, so a match that holds no couch demo stops here
  // fatally.
  if (couch == nullptr) skorv3d_contract::fatal(skorv_racer_sim::race::NOT_A_COUCH_DEMO);
  Json s = Json::object();
  s["map"] = play.map_index;
  s["phase"] = couch->phase.debug_text();
  // The winner is written as a racer index, or null while no one has won.
  s["winner"] = couch->winner ? Json(static_cast<unsigned>(*couch->winner)) : Json(nullptr);
  s["countdown"] = play.race.countdown;
  s["paused"] = play.pause.open;

  const auto& fb = runtime.feedback;
  Json feedback = Json::object();
  feedback["lifecycle"] = fb.lifecycle;
  Json counts = Json::object();
  for (const auto& [cue, n] : fb.counts) counts[cue] = n;
  feedback["counts"] = counts;
  feedback["shake"] = Json::array({fb.shake[0], fb.shake[1]});
  Json captions = Json::array();
  // Empty caption slots become null, so each caption keeps its position in the array.
  for (const auto& c : fb.captions) captions.push_back(c ? Json(c->text) : Json(nullptr));
  feedback["captions"] = captions;
  s["feedback"] = feedback;

  s["pad_slots"] = Json::array({pad_slots[0], pad_slots[1]});

  {
    const auto& r1 = couch->racers[0];
    skorv_racer_sim::racer::RivalPlan plan =
        skorv_racer_sim::racer::RivalPlan::from_goal_seed(r1.goal_seed);
    // The hint is computed for one tick of 1/60 s on racer 1's current car.
    const auto hint = skorv_racer_sim::racer::rival_cmd(plan, r1, 1.0 / 60.0);
    Json pilot = Json::object();
    pilot["throttle"] = hint.throttle;
    pilot["brake"] = hint.brake;
    pilot["left"] = hint.left;
    pilot["right"] = hint.right;
    pilot["handbrake"] = hint.handbrake;
    s["pilot_hint"] = pilot;
  }

  Json remaining = Json::array();
  Json toasts = Json::array();
  Json halves = Json::array();
  for (std::size_t p = 0; p < 2; ++p) {
    const auto& sim = couch->racers[p];
    double left = 0.0;
    // On the spine, the distance left is the goal distance minus the distance driven, clamped at
    // zero: a goal at 1000 with 1200 driven gives 0. On a network, it is the straight-line
    // distance to the goal, and 0 once the goal is reached.
    if (!sim.network) {
      left = std::max(sim.goal.distance - sim.driven, 0.0);
    } else if (!sim.goal_reached) {
      left = std::hypot(sim.goal.x - sim.car.x, sim.goal.z - sim.car.z);
    }
    remaining.push_back(left);
    toasts.push_back(play.toasts[p] ? Json(play.toasts[p]->text) : Json(nullptr));
    Json r = Json::object();
    r["pos"] = Json::array({sim.car.x, sim.car.y, sim.car.z});
    r["speed"] = sim.car.speed;
    r["yaw"] = sim.car.heading;
    r["gear"] = sim.car.gear;
    r["pips"] = sim.car.nitro_charges;
    r["route_s"] = sim.driven;
    r["hp"] = sim.hit_points;
    r["run"] = std::string(skorv_racer_sim::racer::run_state_name(sim.run_state));
    r["won"] = sim.goal_reached;
    r["score"] = sim.board.score;
    r["takedowns"] = sim.board.takedowns;
    r["cops"] = sim.heat.cops.size();
    halves.push_back(r);
  }
  s["goal_remaining"] = remaining;
  s["toasts"] = toasts;
  s["halves"] = halves;
  return s;
}

}  // namespace app
