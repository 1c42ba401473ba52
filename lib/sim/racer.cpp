/*
 * Builds racers and their goals on the plain spine, a generated network or an authored graph. The
 * constructor lays down plain-spine defaults, and each factory builds through it before replacing
 * the heading, the goal and the NetworkState. That state's window is built from its cursor only
 * after the source is moved in. rebuilt picks the factory that matches the racer's own source, and
 * with_goal_seed re-derives the goal by that same rule. resting_report copies the racer's state
 * into a StepReport with every per-step counter and flag cleared.
 */
#include "sim/racer.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "contract/fatal.h"
#include "sim/authored_graph.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace skorv_racer_sim::racer {
namespace {

// The plain spine's goal: 9000 to 9525 along it, on a segment boundary.
Goal spine_goal(std::uint64_t seed) {
  const std::uint64_t r = road::splitmix64(seed);
  // r & 7 is 0 to 7, so d is 9000 plus 75 steps: a low value of 3 gives 9225, and 7 gives the 9525
  // maximum.
  const double d = 9000.0 + 75.0 * static_cast<double>(r & 7);
  const road::RoadPose p = road::spine_point(d);
  return Goal{p.x, p.y, GOAL_RADIUS, d};
}

// A network's goal: the start of block 30 to 33 (its MAIN edge's start).
Goal network_goal(std::uint64_t seed) {
  const std::uint64_t r = road::splitmix64(seed);
  // r & 3 selects one of four blocks, 30 to 33, and the goal distance is the spine distance at
  // that block's first segment.
  const std::uint64_t block = 30 + (r & 3);
  const auto [segment, start] = road::segment_at(road::BLOCK_SEGMENTS * block);
  return Goal{segment.x, segment.y, GOAL_RADIUS, start};
}

double straight_distance(double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::string_view run_state_name(RunState state) {
  switch (state) {
    case RunState::Running:
      return "Running";
    case RunState::Wrecked:
      return "Wrecked";
    case RunState::Victory:
      return "Victory";
    case RunState::Summary:
      return "Summary";
  }
  // Reached only for a value outside the enumerators, for example one cast in from a raw byte.
  return "Running";
}

std::ostream& operator<<(std::ostream& out, RunState state) {
  return out << run_state_name(state);
}

std::vector<std::size_t> Goal::authored_choices(const road::AuthoredGraph& graph) {
  const auto [start_junction, start_edge] = graph.south_ring_start();
  (void)start_edge;
  const auto& p0 = graph.junctions[static_cast<std::size_t>(start_junction)];
  // The start junction contributes 0, so if every junction sits on the start, farthest stays 0 and
  // all of them pass the >= test below.
  double farthest = 0.0;
  for (const auto& j : graph.junctions) {
    farthest = std::fmax(farthest, straight_distance(p0.x, p0.y, j.x, j.y));
  }
  // Candidates: every junction at least half as far as the farthest, in
  // junction order. The farthest itself always qualifies.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < graph.junctions.size(); ++i) {
    const auto& j = graph.junctions[i];
    // With the farthest junction at 800, every junction at 400 or more from the start is a
    // candidate.
    if (straight_distance(p0.x, p0.y, j.x, j.y) >= farthest / 2.0) candidates.push_back(i);
  }
  return candidates;
}

Goal Goal::authored(std::uint64_t seed, const road::AuthoredGraph& graph) {
  const std::vector<std::size_t> candidates = authored_choices(graph);
  if (candidates.empty()) skorv3d_contract::fatal("a compiled graph always has junctions");
  const auto& p0 = graph.junctions[static_cast<std::size_t>(graph.south_ring_start().first)];
  const std::uint64_t r = road::splitmix64(seed);
  // The seed's hash modulo the candidate count picks the goal, so the same seed and graph always
  // give the same junction.
  const auto& goal = graph.junctions[candidates[r % candidates.size()]];
  // The stored distance is straight-line from the start junction, not a driving distance.
  return Goal{goal.x, goal.y, GOAL_RADIUS, straight_distance(p0.x, p0.y, goal.x, goal.y)};
}

bool NetworkState::eq(const NetworkState& other) const {
  return source.eq(other.source) && window == other.window && cursor == other.cursor &&
         route_distance == other.route_distance && window_refreshed_at == other.window_refreshed_at;
}

RacerSim::RacerSim(std::uint64_t seed_)
    : heat(seed_),
      road_window(road::RoadWindow::around(0.0)),
      seed(seed_),
      goal_seed(seed_),
      goal(spine_goal(seed_)) {
  // The car state is reset, then given three nitro charges, first gear and ground contact.
  car = CarState{};
  car.nitro_charges = 3;
  car.gear = 1;
  car.grounded = true;
}

RacerSim RacerSim::new_network_spec(std::uint64_t seed, double ramp_density) {
  // The graph clamps the density into [0, 1] (a NaN counts as 0).
  return on_generated_roads(seed, road::GraphSource::of_network(
                                      std::make_shared<const road::NetworkGraph>(ramp_density)));
}

RacerSim RacerSim::on_generated_roads(std::uint64_t seed, road::GraphSource source) {
  RacerSim r(seed);
  r.car.heading = std::numbers::pi / 2.0;
  r.goal = network_goal(seed);
  NetworkState n;
  n.source = std::move(source);
  n.cursor = road::RouteCursor{0.0, 0, 0};
  // This must follow the move into n.source, because the window is read from that source.
  n.window = n.source.window_around(n.cursor);
  r.network = std::move(n);
  return r;
}

RacerSim RacerSim::rebuilt() const {
  if (!network) return RacerSim(seed);
  if (network->source.is_authored()) return new_authored(seed, network->source.authored_graph());
  // The run starts again on the same shared roads, ramps and all.
  return on_generated_roads(seed, network->source);
}

RacerSim RacerSim::new_network(std::uint64_t seed) {
  return new_network_spec(seed, 0.0);
}

RacerSim RacerSim::new_authored(std::uint64_t seed,
                                std::shared_ptr<const road::AuthoredGraph> graph) {
  if (!graph) skorv3d_contract::fatal("an authored racer drives on a graph");
  RacerSim r(seed);
  const auto [start_junction, start_edge] = graph->south_ring_start();
  (void)start_junction;
  NetworkState n;
  // The cursor sits at distance 0 on the south ring's start edge.
  n.cursor = road::RouteCursor{0.0, static_cast<std::uint64_t>(start_edge), 0};
  const road::RoadPose p = graph->edges[static_cast<std::size_t>(start_edge)].point_at(0.0);
  r.car.x = p.x;
  r.car.z = p.y;
  // Turns the road's heading into the car's convention, where forward is (sin h, cos h); a road
  // heading of 0, along +x, gives a car heading of pi/2.
  r.car.heading = std::numbers::pi / 2.0 - p.heading;
  // The goal is derived while graph still holds the pointer, because the next line moves it into
  // the source.
  r.goal = Goal::authored(seed, *graph);
  n.source = road::GraphSource::of_authored(std::move(graph));
  n.window = n.source.window_around(n.cursor);
  r.network = std::move(n);
  return r;
}

RacerSim RacerSim::new_map(std::uint64_t seed, const road::MapSpec& map) {
  const road::MapSpec m = map.normalized();
  // The authored preset always drives the shared built-in graph.
  if (m.authored) return new_authored(seed, road::AuthoredMapRef::graph());
  if (m.network) return new_network_spec(seed, m.ramp_density);
  return RacerSim(seed);
}

// Only goal_seed and goal change, so a restart can keep this goal while seed rebuilds everything
// else.
RacerSim RacerSim::with_goal_seed(std::uint64_t new_goal_seed) && {
  goal_seed = new_goal_seed;
  if (!network) {
    goal = spine_goal(new_goal_seed);
  } else if (network->source.is_authored()) {
    goal = Goal::authored(new_goal_seed, *network->source.authored_graph());
  } else {
    goal = network_goal(new_goal_seed);
  }
  return std::move(*this);
}

RacerSim RacerSim::with_goal_seed(std::uint64_t new_goal_seed) const& {
  RacerSim copy = *this;
  // The copy lets a const racer reuse the rvalue overload.
  return std::move(copy).with_goal_seed(new_goal_seed);
}

StepReport RacerSim::resting_report() const {
  StepReport r;
  r.points = 0;
  r.x = car.x;
  r.y = car.y;
  r.z = car.z;
  r.heading = car.heading;
  r.speed = car.speed;
  r.score = board.score;
  r.goal_x = goal.x;
  r.goal_y = 0.0;
  r.goal_z = goal.z;
  if (!network) {
    // On the spine the remaining distance is clamped at 0 once driven passes the goal.
    r.distance_left = std::fmax(goal.distance - driven, 0.0);
  } else {
    // On a graph the value is 0 once the goal has been reached, otherwise the straight distance
    // from the car to the goal point.
    r.distance_left = goal_reached ? 0.0 : straight_distance(car.x, car.z, goal.x, goal.z);
  }
  r.elapsed = elapsed;
  // The per-step counters and flags start cleared, and advance overwrites them for a real step.
  r.takedowns = 0;
  r.near_misses = 0;
  r.hit_points = hit_points;
  r.chain = board.chain;
  r.gear = car.gear;
  r.heat = heat.level;
  r.run_state = run_state;
  r.nitro_burning = false;
  r.sliding = false;
  r.hit = false;
  r.airborne = !car.grounded;
  return r;
}

GroundVehicleTuning racer_tuning() {
  return GroundVehicleTuning{};
}

bool RacerSim::eq(const RacerSim& o) const {
  // The network field is compared through NetworkState::eq, which follows the source's own rule
  // for the shared graph.
  return network == o.network && heat.eq(o.heat) && crashed_cops == o.crashed_cops &&
         road_window == o.road_window && cop_tracks == o.cop_tracks && car.eq(o.car) &&
         seed == o.seed && goal_seed == o.goal_seed && board.eq(o.board) &&
         hit_flash == o.hit_flash && hit_points == o.hit_points && goal == o.goal &&
         driven == o.driven && window_refreshed_at == o.window_refreshed_at &&
         elapsed == o.elapsed && end_timer == o.end_timer && goal_reached == o.goal_reached &&
         wreck_cause == o.wreck_cause && run_state == o.run_state;
}

}  // namespace skorv_racer_sim::racer
