#include "sim/couch_racer.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "contract/fatal.h"
#include "sim/authored_graph.h"

namespace skorv_racer_sim::couch_racer {

using racer::RunState;

std::string CouchPhase::debug_text() const {
  switch (kind) {
    case Racing:
      return "Racing";
    case Won:
      return "Won(" + std::to_string(static_cast<unsigned>(winner)) + ")";
    case Summary:
      return "Summary";
  }
  return "Racing";
}

std::ostream& operator<<(std::ostream& out, const CouchPhase& phase) {
  return out << phase.debug_text();
}

road::MapSpec authored_default_map() {
  // Spelled out rather than taken from MapSpec's defaults: this is what a
  // drawing's race reports, whatever the default preset becomes.
  road::MapSpec m;
  m.style = "open";
  m.ground = "desert";
  m.road_half_width = 11.0;
  m.shoulder_width = 3.5;
  m.segment_length = 75.0;
  m.fork_chance = 0.0;
  m.block_segments = 6.0;
  m.scatter_scale = 1.0;
  m.building_density = 0.0;
  m.ramp_density = 0.0;
  m.spine_seed = 0xF022D5u;
  m.scatter_seed = 0xB57AC1Eu;
  m.fork_seed = 0xF0A11E7u;
  m.fork_period = 3;
  m.network = false;
  m.authored = false;
  return m;
}

CouchRacer::CouchRacer(std::uint64_t seed, const road::MapSpec& map)
    : racers{RacerSim::new_map(seed, map), RacerSim::new_map(seed, map)}, map(map), seed(seed) {}

CouchRacer CouchRacer::create(std::uint64_t seed, const road::MapSpec& map) {
  return CouchRacer(seed, map);
}

CouchRacer CouchRacer::new_authored(std::uint64_t seed,
                                    std::shared_ptr<const road::AuthoredGraph> graph) {
  if (!graph) skorv3d_contract::fatal("an authored couch race needs its graph");
  CouchRacer race(seed, authored_default_map());
  race.racers[0] = RacerSim::new_authored(seed, graph);
  race.racers[1] = RacerSim::new_authored(seed, graph);
  race.graph = std::move(graph);
  return race;
}

CouchRacer CouchRacer::with_goal_seed(std::uint64_t goal_seed) && {
  for (RacerSim& r : racers) r = std::move(r).with_goal_seed(goal_seed);
  return std::move(*this);
}

std::array<StepReport, 2> CouchRacer::step(const std::array<RacerInput, 2>& inputs,
                                           const GroundVehicleTuning& tuning, double dt) {
  const double dt_step = std::fmax(dt, 0.0);  // fmax drops a NaN step

  if (phase.kind == CouchPhase::Racing) {
    std::array<StepReport, 2> out;
    for (std::size_t i = 0; i < 2; ++i) {
      RacerSim& r = racers[i];
      const RunState before = r.run_state;
      out[i] = r.advance(tuning, 0.0, inputs[i], dt_step);
      // A player whose own run reached its summary while the other still
      // races restarts alone inside the racer step, which rebuilds a spine
      // racer facing across the road; turn it along the road as a fresh race
      // does. Authored racers start along their first edge already.
      if (before == RunState::Summary && r.run_state == RunState::Running && !r.on_authored()) {
        r.car.heading = std::numbers::pi / 2.0;
        out[i].heading = r.car.heading;
      }
    }
    reports = {out[0], out[1]};

    std::optional<std::uint8_t> w;
    if (racers[0].run_state == RunState::Victory) {
      w = 0;
    } else if (racers[1].run_state == RunState::Victory) {
      w = 1;
    }
    if (w) {
      winner = w;
      phase = CouchPhase::won(*w);
      phase_timer = WON_SECONDS;
    } else if (racers[0].run_state == RunState::Summary &&
               racers[1].run_state == RunState::Summary) {
      phase = CouchPhase::summary();  // a draw: nobody reached the goal
    }
    return out;
  }

  if (phase.kind == CouchPhase::Won && phase_timer > 0.0) {
    phase_timer = std::fmax(phase_timer - dt_step, 0.0);
    if (phase_timer == 0.0) phase = CouchPhase::summary();
  }
  // A frozen step: nothing moves.
  if (!reports[0] || !reports[1]) {
    skorv3d_contract::fatal("frozen couch phases only follow a Racing frame");
  }
  return {*reports[0], *reports[1]};
}

}  // namespace skorv_racer_sim::couch_racer
