#pragma once
// One racer's whole simulated state: its car, its road source, the cops
// chasing it, its score, hit points, goal and run state. A plain value with one
// owner, advanced only by RacerSim::advance and fully deterministic: the same
// constructor arguments and the same inputs and step lengths keep two racers
// equal field for field.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "gameplay/car.h"
#include "sim/cop.h"
#include "sim/graph_source.h"
#include "sim/map_spec.h"
#include "sim/road_window.h"
#include "sim/route_edge.h"

namespace skorv_racer_sim::road {
class AuthoredGraph;
}

namespace skorv_racer_sim::racer {

using skorv3d_gameplay::car::CarState;
using skorv3d_gameplay::car::GroundVehicleTuning;

// The racer's input: seven flags, packed one per byte into a 64-bit word by
// pack() (byte 0 throttle, 1 brake, 2 left, 3 right, 4 nitro tap, 5 handbrake,
// 6 restart; byte 7 is 0). Restart is honoured only on the summary screen.
using RacerInput = skorv3d_gameplay::car::InputFlags;

// The tuning the player's car drives with, in every mode and in every picture
// of a run (the default record is the racer's own).
GroundVehicleTuning racer_tuning();

inline constexpr std::uint32_t START_HIT_POINTS = 5;
inline constexpr double GOAL_RADIUS = 30.0;
inline constexpr double END_DELAY = 2.0;        // seconds from a wreck or a win to the summary
inline constexpr double HIT_FLASH = 0.35;       // seconds of hit flash after a damaging ram
inline constexpr double CHAIN_WINDOW = 4.0;     // seconds a takedown chain stays open
inline constexpr double WINDOW_REFRESH = 10.0;  // distance between window rebuilds
// The longest step a racer takes: no race profile steps less than once a
// second, and a longer step would fling the car across the map (and the road
// queries after it) in one go.
inline constexpr double MAX_STEP = 1.0;

enum class RunState : std::uint8_t { Running = 0, Wrecked = 1, Victory = 2, Summary = 3 };

// "Running", "Wrecked", "Victory" or "Summary".
std::string_view run_state_name(RunState state);
std::ostream& operator<<(std::ostream& out, RunState state);

// Only the ram ever wrecks a run; Obstacle exists for the record's sake.
enum class WreckCause : std::uint8_t { Ram = 0, Obstacle = 1 };

struct Goal {
  double x = 0.0;  // the goal point
  double z = 0.0;
  double radius = GOAL_RADIUS;
  // Plain spine: the distance to drive. Network: the spine distance of the
  // goal block's start. Authored: the straight distance from the start
  // junction to the goal.
  double distance = 0.0;

  // The goal of an authored run: a junction at least half as far from the
  // south-ring start as the farthest one, chosen by the seed.
  static Goal authored(std::uint64_t seed, const road::AuthoredGraph& graph);
  // The junctions that goal is chosen from, by index in junction order.
  static std::vector<std::size_t> authored_choices(const road::AuthoredGraph& graph);

  // Whether a point (x, z) on the ground lies inside the goal circle: the
  // test a run on a road network is won by.
  bool covers(double px, double pz) const {
    const double dx = px - x;
    const double dz = pz - z;
    return dx * dx + dz * dz <= radius * radius;
  }

  bool operator==(const Goal&) const = default;
};

struct ScoreBoard {
  std::uint64_t score = 0;
  double distance = 0.0;     // distance that earned points
  double chain_timer = 0.0;  // seconds left in the current takedown chain
  double carry = 0.0;        // fractional points not yet added to score
  std::uint32_t takedowns = 0;
  std::uint32_t near_misses = 0;
  std::uint32_t best_chain = 0;
  std::uint32_t chain = 0;  // current chain length

  bool eq(const ScoreBoard& other) const { return *this == other; }
  bool operator==(const ScoreBoard&) const = default;
};

// The road graph a racer drives on.
struct NetworkState {
  road::GraphSource source;
  road::GraphWindow window;          // the 117 stations around the car
  road::RouteCursor cursor;          // the car's position on the source
  double route_distance = 0.0;       // forward distance travelled along the route
  double window_refreshed_at = 0.0;  // route_distance when window was last rebuilt

  // Same source (by the source's rule), window, cursor and distances.
  bool eq(const NetworkState& other) const;
  bool operator==(const NetworkState& other) const { return eq(other); }
};

// The fixed-size result of one step.
struct StepReport {
  std::uint64_t points = 0;  // takedowns, near misses, sliding and air (not distance)
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double heading = 0.0;
  double speed = 0.0;
  std::uint64_t score = 0;
  double goal_x = 0.0;
  double goal_y = 0.0;  // always 0
  double goal_z = 0.0;
  // Plain spine: distance still to drive. Road graph: 0 once the goal is
  // reached, else the straight distance from the car to the goal point.
  double distance_left = 0.0;
  double elapsed = 0.0;
  std::uint32_t takedowns = 0;
  std::uint32_t near_misses = 0;
  std::uint32_t hit_points = 0;
  std::uint32_t chain = 0;
  std::uint8_t gear = 1;
  std::uint8_t heat = 1;
  RunState run_state = RunState::Running;
  bool nitro_burning = false;
  bool sliding = false;
  bool hit = false;  // a damaging cop ram happened in this step
  bool airborne = false;

  bool operator==(const StepReport&) const = default;
};

struct RacerSim {
  std::optional<NetworkState> network;  // absent on the plain spine
  cop::HeatDirector heat;
  std::vector<cop::CrashedCop> crashed_cops;
  road::RoadWindow road_window;           // spine segments around the driven distance
  std::vector<cop::CopTrack> cop_tracks;  // one per cop, same order
  CarState car;
  std::uint64_t seed = 0;       // restart rebuilds from it
  std::uint64_t goal_seed = 0;  // the goal was derived from it
  ScoreBoard board;
  double hit_flash = 0.0;
  std::uint32_t hit_points = START_HIT_POINTS;
  Goal goal;
  double driven = 0.0;  // forward distance driven
  double window_refreshed_at = 0.0;
  double elapsed = 0.0;    // seconds of play while moving forward or chased
  double end_timer = 0.0;  // seconds before Wrecked or Victory turns into Summary
  bool goal_reached = false;
  std::optional<WreckCause> wreck_cause;
  RunState run_state = RunState::Running;

  // A racer on the plain spine, its car at the origin with heading 0 (callers
  // turn it to pi/2, along the spine) and its goal 9000 to 9525 along it.
  explicit RacerSim(std::uint64_t seed);

  // A racer on a new generated network with blocks 0 to 127 built for the
  // ramp density (clamped to [0, 1]), heading pi/2, its goal at the start of
  // block 30 to 33.
  static RacerSim new_network_spec(std::uint64_t seed, double ramp_density);
  // new_network_spec without ramps.
  static RacerSim new_network(std::uint64_t seed);
  // A racer on a shared authored graph, at the start of its south ring road.
  static RacerSim new_authored(std::uint64_t seed,
                               std::shared_ptr<const road::AuthoredGraph> graph);
  // The racer a map preset asks for (normalised first): the built-in city when
  // authored, a network with the preset's ramps, or the plain spine.
  static RacerSim new_map(std::uint64_t seed, const road::MapSpec& map);

  // The racer with goal_seed set and the goal re-derived from it as its
  // constructor did; nothing else changes.
  RacerSim with_goal_seed(std::uint64_t new_goal_seed) &&;
  RacerSim with_goal_seed(std::uint64_t new_goal_seed) const&;

  // Advances one step of dt seconds (a step that is negative or not finite
  // counts as 0, one longer than MAX_STEP as MAX_STEP) and reports what
  // happened. The tuning drives the player's
  // car only; cops always drive the default tuning.
  StepReport advance(const GroundVehicleTuning& tuning, double ground_y, const RacerInput& input,
                     double dt);

  // The report of a racer that was not stepped.
  StepReport resting_report() const;

  // Whether the racer runs on an authored graph.
  bool on_authored() const { return network && network->source.is_authored(); }

  // A deep copy; the road graph is shared, not copied.
  RacerSim clone() const { return *this; }
  // Every field equal: floats as floats, lists element by element, the road
  // graph by the source's rule.
  bool eq(const RacerSim& other) const;
  bool operator==(const RacerSim& other) const { return eq(other); }

  // A fresh racer at the start of generated roads (a network, or the plain
  // spine seen as a graph), heading pi/2, with the network goal.
  static RacerSim on_generated_roads(std::uint64_t seed, road::GraphSource source);
  // The racer a restart builds: the constructor matching its roads, from its
  // own seed, on the same shared graph.
  RacerSim rebuilt() const;
};

}  // namespace skorv_racer_sim::racer
