#pragma once
// The 29 spine segments around a racer's driven distance, and what they answer:
// the roadside obstacle boxes that stop cops and decide takedowns, where cops
// may appear, and the large dressing objects scene building stands beside each
// segment. All are pure functions of the segment indices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "sim/obstacle.h"
#include "sim/road_spine.h"

namespace skorv_racer_sim::road {

inline constexpr std::size_t WINDOW_SEGMENTS = 29;
inline constexpr std::uint64_t WINDOW_SEGMENTS_BEHIND = 4;
inline constexpr double ROAD_HALF_WIDTH = 11.0;
inline constexpr double ROAD_SHOULDER = 3.5;
inline constexpr std::size_t OBSTACLES_PER_SEGMENT = 8;
inline constexpr int OBSTACLE_DRAWS_PER_SEGMENT = 128;

// Where a cop may appear: ground position, road heading (not a car heading),
// distance along the spine and the lateral offset used.
struct SpawnAnchor {
  double x = 0.0;
  double z = 0.0;
  double heading = 0.0;
  double s = 0.0;
  double lateral = 0.0;

  bool operator==(const SpawnAnchor&) const = default;
};

struct RoadWindow;

// The lazy sequence of a window's spawn anchors: two per segment in window
// order, +12.75 then -12.75. Borrows the window, which must outlive it.
class SpawnAnchors {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = SpawnAnchor;
    using difference_type = std::ptrdiff_t;
    using pointer = const SpawnAnchor*;
    using reference = const SpawnAnchor&;

    iterator() = default;
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return position_ == o.position_; }

   private:
    friend class SpawnAnchors;
    iterator(const RoadWindow* window, std::size_t position);
    void load();

    const RoadWindow* window_ = nullptr;
    std::size_t position_ = 0;  // anchor number, two per segment
    RoadPose pose_{};           // spine pose of the current segment's anchor pair
    SpawnAnchor current_{};
  };

  explicit SpawnAnchors(const RoadWindow& window) : window_(&window) {}
  iterator begin() const;
  iterator end() const;
  std::size_t size() const;

 private:
  const RoadWindow* window_;
};

struct RoadWindow {
  std::vector<RoadSegment> segments;  // 29 consecutive spine segments in index order
  double half_width = ROAD_HALF_WIDTH;
  double shoulder = ROAD_SHOULDER;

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
