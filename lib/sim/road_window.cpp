/*
 * Builds the stretch of road around a driven distance as a fixed run of segments, scatters
 * obstacles beside it and lays out spawn anchors along it. Obstacles and dressing are seeded by
 * hashing each segment's index, so a segment gets the same scenery whenever a window containing it
 * is rebuilt. Spawn anchors come in pairs per segment, and the first anchor of each pair computes
 * the pose that the second reuses.
 */
#include "sim/road_window.h"

#include <cmath>

#include "sim/road_hash.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::road {

std::uint64_t window_first_segment(double d) {
  const double driven = spine_query_distance(d);
  // The distance is converted to a whole segment index; if it falls out of range, the cast
  // saturates rather than wrapping.
  const std::uint64_t here = saturating_u64(driven / SEGMENT_LENGTH);
  // Starts WINDOW_SEGMENTS_BEHIND segments back, clamped at segment 0 near the start of the road.
  const std::uint64_t first = here > WINDOW_SEGMENTS_BEHIND ? here - WINDOW_SEGMENTS_BEHIND : 0;
  // Keep the last index of the window representable.
  constexpr std::uint64_t last_first = UINT64_MAX - (WINDOW_SEGMENTS - 1);
  return first < last_first ? first : last_first;
}

RoadWindow RoadWindow::around(double d) {
  RoadWindow w;
  const std::uint64_t first = window_first_segment(d);
  w.segments.reserve(WINDOW_SEGMENTS);
  for (std::uint64_t i = 0; i < WINDOW_SEGMENTS; ++i)
    w.segments.push_back(segment_at(first + i).first);
  return w;
}

std::vector<Obstacle> RoadWindow::obstacle_aabbs() const {
  // Anything closer than this would touch the road or its shoulder.
  const double band = half_width + shoulder + 0.8;
  std::vector<Obstacle> out;
  out.reserve(segments.size() * OBSTACLES_PER_SEGMENT);
  for (const RoadSegment& seg : segments) {
    // The stream depends only on the segment index and SCATTER_SEED, so rebuilding the window
    // repeats the same obstacles.
    std::uint32_t x = hash_stream(seg.index, SCATTER_SEED);
    std::size_t kept = 0;
    // Tries are capped at OBSTACLE_DRAWS_PER_SEGMENT, and the loop stops once
    // OBSTACLES_PER_SEGMENT are kept. A draw that returns nothing uses up a try without adding an
    // obstacle.
    for (int draw = 0; draw < OBSTACLE_DRAWS_PER_SEGMENT && kept < OBSTACLES_PER_SEGMENT; ++draw) {
      const std::optional<ObstacleDraw> o = draw_obstacle(x, SEGMENT_LENGTH, band);
      if (!o) continue;
      const double s = seg.start_distance + o->along;
      out.push_back(place_obstacle(seg.index, s, o->lateral, o->half_size, spine_point(s)));
      ++kept;
    }
  }
  return out;
}

std::array<Obstacle, 2> segment_dressing(const RoadSegment& segment) {
  // One hashed seed is chained into eight values, four per dressing object: position along the
  // segment, side, distance out and size.
  std::uint32_t x[8];
  x[0] = hash_stream(segment.index, DRESSING_SEED);
  for (int i = 1; i < 8; ++i) x[i] = lcg_next(x[i - 1]);
  std::array<Obstacle, 2> out;
  for (int j = 0; j < 2; ++j) {
    const std::uint32_t* d = x + 4 * j;
    const double s = segment.start_distance + 75.0 * lcg_unit(d[0]);
    const double side = (d[1] & 0x1000000u) != 0 ? -1.0 : 1.0;
    const double out_distance = 70.0 + 190.0 * lcg_unit(d[2]);
    const double half_size = 6.0 + 10.0 * lcg_unit(d[3]);
    out[j] = place_obstacle(segment.index, s, side * out_distance, half_size, spine_point(s));
  }
  return out;
}

std::size_t SpineAnchorRule::count(const RoadWindow& window) {
  // Two anchors per segment, one on each side.
  return 2 * window.segments.size();
}

SpawnAnchor SpineAnchorRule::anchor(const RoadWindow& window, std::size_t n) {
  // n / 2 picks the segment and n % 2 picks the side.
  const RoadSegment& seg = window.segments[n / 2];
  const double s = seg.start_distance + 37.5;
  // Both anchors of a pair share the pose, read from the spine itself rather
  // than from the window's copy of the segment.
  if (n % 2 == 0) pose = spine_point(s);
  // Anchors sit halfway across the shoulder: the even one at positive lateral offset, the odd one
  // at negative.
  const double o = window.half_width + window.shoulder * 0.5;
  const double lateral = n % 2 == 0 ? o : -o;
  const PlanePoint p = lateral_offset(pose, lateral);
  return SpawnAnchor{p.x, p.y, pose.heading, s, lateral};
}

}  // namespace skorv_racer_sim::road
