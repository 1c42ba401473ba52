#pragma once
// The generated road network: the spine cut into blocks of six segments (450
// units), plus occasional secret side roads. Block k owns junction k, its MAIN
// edge to junction k + 1 and perhaps a secret edge that leaves junction k as a
// smooth double arc and rejoins the spine at junction k + 2. Everything is a
// pure function of the block index and the ramp density, so blocks are dropped
// and rebuilt on demand, bit for bit.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sim/obstacle.h"
#include "sim/ramp.h"
#include "sim/road_pose.h"
#include "sim/route_edge.h"

namespace skorv_racer_sim::road {

inline constexpr std::uint64_t BLOCK_SEGMENTS = 6;
inline constexpr double BLOCK_LENGTH = 450.0;
inline constexpr std::uint64_t SECRET_PERIOD = 3;
inline constexpr double SECRET_CHANCE = 0.85;
inline constexpr double MAIN_HALF_WIDTH = 11.0;
inline constexpr double SECRET_HALF_WIDTH = 6.0;
inline constexpr std::size_t MAX_RESIDENT_BLOCKS = 128;

// The largest block index whose segments (up to 6k + 12) and junctions (up to
// k + 2) are all representable. Every block query saturates to it, so indices
// near the top of the 64-bit range never wrap into other blocks.
inline constexpr std::uint64_t MAX_BLOCK = (UINT64_MAX - 12) / 6;

inline constexpr std::uint64_t bounded_block(std::uint64_t k) {
  return k < MAX_BLOCK ? k : MAX_BLOCK;
}

// The junction of a block: the spine pose at distance 450 k.
struct BlockJunction {
  std::uint64_t index = 0;
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;
  double spine_distance = 0.0;

  bool operator==(const BlockJunction&) const = default;
};

// One materialised block: MAIN edge first, then the secret edge when there is
// one; the ramps of those edges in edge order; then the junction's fields.
struct StoredBlock {
  std::vector<RouteEdge> edges;
  std::vector<RampSpec> ramps;
  std::uint64_t index = 0;
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;
  double spine_distance = 0.0;

  BlockJunction junction() const { return {index, x, y, heading, spine_distance}; }
  bool operator==(const StoredBlock&) const = default;
};

// The MAIN edge of block k: the six spine segments 6k .. 6k + 5.
RouteEdge main_edge(std::uint64_t k);

// The secret edge leaving junction k for junction k + 2, when block k has one:
// only blocks k > 0 divisible by 3, at a chance of 85%, and only when the
// equal-tangent double arc between the junctions is gentle and short enough.
std::optional<RouteEdge> secret_edge(std::uint64_t k);

// The ramp of an edge at a ramp density (zero or one element). A NaN density
// counts as 0, so a network never grows ramps from it.
std::vector<RampSpec> edge_ramps(const RouteEdge& edge, double density);

// The three billboards standing before the fork of block k on the side the
// secret edge turns toward; none when the block has no secret edge.
std::vector<Obstacle> fork_billboards(std::uint64_t k);

StoredBlock materialize_block(std::uint64_t k, double density);

// How far a secret side road's corridor reaches from its centre line: the
// road and its shoulder (WINDOW_SHOULDER), the band a car is held in.
double secret_corridor_reach(const RouteEdge& edge);

// Whether a circular prop footprint touches the corridor of the secret edge
// of block k; false when the block has none.
bool block_secret_corridor_hit(std::uint64_t k, double centre_x, double centre_y, double radius);

// block_secret_corridor_hit over the blocks first to last inclusive.
bool prop_reaches_a_secret_corridor(std::uint64_t first, std::uint64_t last, double centre_x,
                                    double centre_y, double radius);

// The shared, lazily filled store of materialised blocks: at most 128
// consecutive blocks behind one lock; anything older is rebuilt on demand.
// Every query copies its answer out. Shared by std::shared_ptr; any thread may
// query.
class NetworkGraph {
 public:
  // Density clamped to [0, 1] (NaN counts as 0); blocks 0 to 127 materialised.
  explicit NetworkGraph(double ramp_density);
  NetworkGraph(const NetworkGraph&) = delete;
  NetworkGraph& operator=(const NetworkGraph&) = delete;

  double ramp_density() const { return ramp_density_; }

  // The first edge of block k with that kind; none when there is no such edge.
  std::optional<RouteEdge> edge_by_id(std::uint64_t k, std::uint8_t kind) const;
  BlockJunction junction(std::uint64_t k) const;
  // A copy of the whole block (edges, ramps, junction).
  StoredBlock block(std::uint64_t k) const;
  // The point of the MAIN road at spine distance s; equals road::spine_point(s).
  RoadPose spine_point(double s) const;
  // The edge of block k that best closes toward a target point: least edge
  // length plus distance from its end junction to the target, MAIN on a tie.
  RouteEdge closing_branch(std::uint64_t k, double target_x, double target_y) const;

  // The resident range: first block index and count.
  std::pair<std::uint64_t, std::size_t> resident() const;

 private:
  class Held;
  Held lock() const;
  // Runs f on block b under the residency rules: served from the store, or
  // rebuilt transiently (outside the lock) when b is behind it.
  template <class F>
  auto with_block(std::uint64_t b, F&& f) const;

  const double ramp_density_;
  mutable std::mutex residency_;
  mutable bool poisoned_ = false;  // guarded by residency_
  mutable std::deque<StoredBlock> blocks_;
  mutable std::uint64_t first_resident_ = 0;
};

}  // namespace skorv_racer_sim::road
