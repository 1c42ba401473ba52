#pragma once
// The roadside of an authored map, populated per forward road edge rather than
// per spine segment: small obstacles (whose boxes stop cops and decide
// takedowns), building plots and street furniture. Each kind is a pure function
// of one edge (and, for buildings, a density), cleared of every other road near
// it by the graph, and kept in the graph's scatter cache so that later frames
// and other racers on the same shared graph reuse it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "sim/obstacle.h"
#include "sim/route_edge.h"

namespace skorv_racer_sim::road {

enum class ScatterKind : std::uint8_t {
  Obstacles = 0,
  Buildings = 1,
  Furniture = 2,
};

// The extra margin each kind keeps beyond the band it clears (the road and
// the window's shoulder, WINDOW_SHOULDER: the band the hold and the rails
// read).
inline constexpr double OBSTACLE_MARGIN = 0.8;
inline constexpr double FURNITURE_MARGIN = 0.9;
// The clearance searches assume a road of this half width when they look for
// neighbouring roads.
inline constexpr double CLEARANCE_ROAD_HALF_WIDTH = 11.0;

// The obstacle draws of one edge before they are cleared of other roads: the
// spine's roadside rule stretched over the edge, ceil(length / 75) times 8
// obstacles from at most 128 draws each.
std::vector<Obstacle> edge_obstacles(const RouteEdge& edge);

// The building plots of one edge before clearance: floor(density x
// ceil(length / 75) x 5) plots, density clamped to [0, 1] (NaN: none). Plots of
// a lower density are the first plots of a higher one.
std::vector<Obstacle> edge_buildings(const RouteEdge& edge, double density);

// The street furniture of one edge before clearance: three items per started 75
// units, evenly spread and alternating sides.
std::vector<Obstacle> edge_furniture(const RouteEdge& edge);

// 1.6 for a corner plot (near the start of its edge, chosen by a hash of the
// edge key and the plot's distance), else 1.0. A corner plot's gas station is
// this many times as long as it is deep, and the plot stands that much
// farther out.
double building_corner_factor(std::uint64_t key, double s);

// The ground a drawn building or piece of furniture covers: a box about its
// centre (x, y), half_x and half_y across, square to the world axes. Every
// part of its mesh lies inside it.
struct Footprint {
  double x = 0.0;
  double y = 0.0;
  double half_x = 0.0;
  double half_y = 0.0;
};

// A plot's building: a square of its half size, a gas station's stretched by
// the corner factor along its own x, which its quarter turns lay along the
// world's x or y.
Footprint building_footprint(const Obstacle& plot);
// A piece of furniture: a square of its half size.
Footprint furniture_footprint(const Obstacle& item);

// The distance from a footprint to a straight piece whose heading has cosine
// c and sine s; 0 where they meet.
double footprint_distance(const Footprint& f, const EdgePiece& p, double c, double s);

// The scatter already generated for a graph, keyed by kind, forward edge id and
// the bit pattern of the density (so 0.0 and -0.0 are separate entries).
// Entries are added, never removed. The lock is held only for a lookup or an
// insertion, never while a list is generated.
//
// A copy of a graph starts with an empty cache: everything in it is a pure
// function of the graph and is generated again, bit for bit, on demand.
class ScatterCache {
 public:
  using Key = std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>;
  using List = std::shared_ptr<const std::vector<Obstacle>>;

  ScatterCache() = default;
  ScatterCache(const ScatterCache&) {}
  ScatterCache(ScatterCache&&) noexcept {}
  ScatterCache& operator=(const ScatterCache&) { return *this; }
  ScatterCache& operator=(ScatterCache&&) noexcept { return *this; }

  // The stored list, or none.
  List find(const Key& key) const;
  // Stores a list, replacing whatever another caller stored meanwhile.
  void insert(const Key& key, List list) const;
  // How many lists were generated for this cache so far (each miss generates
  // once, so two callers racing for one entry both count).
  std::uint64_t generated() const { return generated_.load(std::memory_order_relaxed); }
  void count_generation() const { generated_.fetch_add(1, std::memory_order_relaxed); }
  // Number of stored entries.
  std::size_t size() const;

  // The cache holds nothing that the graph could not make again.
  bool operator==(const ScatterCache&) const { return true; }

 private:
  class Held;

  mutable std::mutex lock_;
  mutable bool broken_ = false;        // guarded by lock_: a holder failed mid-update
  mutable std::map<Key, List> lists_;  // guarded by lock_
  mutable std::atomic<std::uint64_t> generated_{0};
};

}  // namespace skorv_racer_sim::road
