#pragma once
// The heat: the police that chases a racer. The director and its cops live
// inside the racer; the racer step runs the director in two phases (spawning
// and driving, then contact with the player's car). Every cop is a small
// controller over the same car model the player drives: it waits in ambush
// until the player comes near, follows a point behind the player (or along
// the route on a road graph), rams when the player is right in front, uses
// its two nitro charges at higher heat and turns around in reverse when it
// faces the wrong way.
//
// All of the director's randomness comes from one SplitMix64 stream started at
// the racer's seed, so a racer's cops are deterministic.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gameplay/car.h"
#include "sim/graph_source.h"
#include "sim/obstacle.h"
#include "sim/road_window.h"

namespace skorv_racer_sim::cop {

using skorv3d_gameplay::car::CarState;

inline constexpr std::uint32_t COP_NITRO_CHARGES = 2;
inline constexpr std::uint32_t COP_COUNTER = 3;
inline constexpr double COP_LANE = 3.5;
inline constexpr std::uint8_t MAX_HEAT_LEVEL = 5;
inline constexpr double FIRST_SPAWN_DELAY = 5.0;
// A spawn loop that has caught up this many intervals in one step gives up and
// starts the next interval afresh, so no step length can keep it busy.
inline constexpr std::uint32_t MAX_SPAWN_ROUNDS = 100000;

// What a cop did in its last driving step.
enum class CopMode : std::uint8_t { Chase = 0, Tailgate = 1, Ram = 2, Waiting = 3, TurnAround = 4 };

struct CopState {
  double lane = COP_LANE;  // +3.5 or -3.5: how far to the side of its aim point it drives
  CarState car;            // placed with 2 charges, gear 1, on the ground
  std::uint32_t counter = COP_COUNTER;  // 3 whenever placed; nothing changes it
  CopMode mode = CopMode::Chase;
  bool nitro_ready = true;  // nitro burning or a charge left
  bool waiting = false;     // parked ahead, waiting for the player to come near
  bool turning = false;     // in a reverse turn-around

  bool operator==(const CopState&) const = default;
};

// Contact bookkeeping of one cop, kept by the racer at the cop's index.
struct CopTrack {
  double cooldown = 0.0;       // seconds before this cop can damage the player again
  bool touching = false;       // touched the player's car in the last step
  bool near_armed = false;     // inside the near-miss band
  bool near_eligible = false;  // a near miss can still be scored for this pass

  bool operator==(const CopTrack&) const = default;
};

// A taken-down cop left on the road: it tumbles, settles and is cleared.
struct CrashedCop {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double heading = 0.0;
  double tumble = 0.0;     // 0 to 1
  double settle = 0.0;     // seconds
  std::uint8_t phase = 1;  // 1 tumbling, 2 settling, 3 settled

  // One step of the tumble and settle animation.
  void animate(double dt);

  bool operator==(const CrashedCop&) const = default;
};

struct HeatDirector {
  std::vector<CopState> cops;          // active cops in spawn order
  std::vector<std::size_t> relocated;  // cops relocated in the current step
  double spawn_timer = FIRST_SPAWN_DELAY;
  std::uint64_t rng = 0;  // SplitMix64 state, started at the racer's seed
  std::uint8_t level = 1;

  HeatDirector() = default;
  explicit HeatDirector(std::uint64_t seed) : rng(seed) {}

  // One draw of the spawn stream.
  std::uint64_t draw();

  bool eq(const HeatDirector& other) const { return *this == other; }
  bool operator==(const HeatDirector&) const = default;
};

// Aggression of a heat level: 0 at level 1 to 1 at level 5.
double aggression(std::uint8_t level);
// The heat level of a score and a scored distance: one level per 250 points
// and per 1550 units, 1 to 5.
std::uint8_t heat_level(std::uint64_t score, double distance);
// Seconds between spawn attempts: 5.0, 3.9, 2.8, 1.7 and 1.5 at levels 1 to 5.
double spawn_interval(std::uint8_t level);
// Most cops at once: 1 at level 1, then min(level, 4) + 1.
std::size_t cop_cap(std::uint8_t level);

// Lane of a draw: bit 32 set gives -3.5, clear +3.5.
double lane_of_draw(std::uint64_t r);
// A cop parked at an anchor, shifted by its lane and facing along the road.
CopState place_waiting(const road::SpawnAnchor& anchor, std::uint64_t r, double ground_y);
// A cop at exactly the anchor, facing the player.
CopState place_chasing(const road::SpawnAnchor& anchor, std::uint64_t r, const CarState& player,
                       double ground_y);

// The route position of a ground point on a window: from its nearest station,
// the station's distance plus the point's along offset; none when the point is
// more than 75 along the road from that station.
std::optional<double> route_position(const road::GraphWindow& window, double x, double z);

// Moves a car standing strictly inside any box (enlarged by 0.75 on every
// side), in box order, out onto the nearest side of that box.
void push_out_of_boxes(CarState& car, const std::vector<road::Obstacle>& boxes);

// What the cops see of the chase in one step.
struct ChaseView {
  const CarState& player;                     // after its own car step
  double aggression = 0.0;                    // of the current heat level
  const road::GraphWindow* window = nullptr;  // the racer's window on a road graph, else null
  const std::vector<road::Obstacle>& boxes;   // this step's obstacle boxes
  double ground_y = 0.0;
  double dt = 0.0;
};

// Every cop chooses its input and drives one step with the default tuning,
// in order, then is pushed out of the obstacle boxes.
void drive_cops(std::vector<CopState>& cops, const ChaseView& view);

}  // namespace skorv_racer_sim::cop
