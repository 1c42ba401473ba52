#pragma once
// The 29 spine segments around a racer's driven distance, and what they answer:
// the roadside obstacle boxes that stop cops and decide takedowns, where cops
// may appear, and the large dressing objects scene building stands beside each
// segment. All are pure functions of the segment indices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/anchor_range.h"
#include "sim/obstacle.h"
#include "sim/road_spine.h"

namespace skorv_racer_sim::road {

inline constexpr std::size_t WINDOW_SEGMENTS = 29;
inline constexpr std::uint64_t WINDOW_SEGMENTS_BEHIND = 4;
inline constexpr double ROAD_HALF_WIDTH = 11.0;
// The shoulder beside every road's asphalt, in every window: the band a car
// is held in reaches this far beyond the half width, the rails stand outside
// that band and the roadside keeps clear of it (and of the rails).
inline constexpr double WINDOW_SHOULDER = 3.5;
inline constexpr std::size_t OBSTACLES_PER_SEGMENT = 8;
inline constexpr int OBSTACLE_DRAWS_PER_SEGMENT = 128;

struct RoadWindow;

// Two anchors per segment in window order, +12.75 then -12.75, at the segment's
// middle; both of a pair share the spine pose read for the first.
struct SpineAnchorRule {
  RoadPose pose{};
  static std::size_t count(const RoadWindow& window);
  SpawnAnchor anchor(const RoadWindow& window, std::size_t n);
};
using SpawnAnchors = AnchorRange<RoadWindow, SpineAnchorRule>;

struct RoadWindow {
  std::vector<RoadSegment> segments;  // 29 consecutive spine segments in index order
  double half_width = ROAD_HALF_WIDTH;
  double shoulder = WINDOW_SHOULDER;

  // The window around driven distance d: segments floor(d / 75) - 4 (not below
  // 0) onwards; a negative or NaN distance counts as 0.
  static RoadWindow around(double d);

  // Roadside obstacles, segment by segment in window order, within a segment
  // in draw order; all clear of the road and its shoulder.
  std::vector<Obstacle> obstacle_aabbs() const;

  SpawnAnchors cop_spawn_anchors() const { return SpawnAnchors(*this); }

  bool operator==(const RoadWindow&) const = default;
};

// The index of the first segment of the window around d.
std::uint64_t window_first_segment(double d);

// The two large dressing objects beside one spine segment, 70 to 260 out.
std::array<Obstacle, 2> segment_dressing(const RoadSegment& segment);

}  // namespace skorv_racer_sim::road
