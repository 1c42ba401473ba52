#pragma once
// The endless procedural spine: 75-unit segments laid end to end from the
// origin, each straight or a circular arc whose curvature comes from the hash
// stream of its index. Nothing is stored but a cache of running sums that
// reproduces the plain integration bit for bit.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/road_pose.h"

namespace skorv_racer_sim::road {

inline constexpr double SEGMENT_LENGTH = 75.0;
inline constexpr double STRAIGHT_SHARE = 0.45;
inline constexpr double CURVATURE_BOUND = 0.0038;

struct RoadSegment {
  std::uint64_t index = 0;
  double start_distance = 0.0;  // index * 75
  double curvature = 0.0;       // signed 1/radius; exactly 0.0 when straight
  double heading = 0.0;         // at the start, the plain sum of all earlier turns
  double x = 0.0;               // start point
  double y = 0.0;

  bool operator==(const RoadSegment&) const = default;
};

// The curvature of spine segment i: straight (exactly 0.0) for 45% of segments,
// otherwise in [-0.0038, 0.0038).
double segment_curvature(std::uint64_t index);

// Running sums of the spine integration: the start pose of every segment below
// a capacity, filled on demand one segment at a time in index order, so a
// cached pose is exactly the plain integration's. Reads are lock-free (a slot
// is written once, before the count that covers it is published); extending
// takes one mutex. Past the capacity the sums go on from the last cached pose.
class SpineSums {
 public:
  static constexpr std::uint64_t CHUNK_SIZE = 4096;

  explicit SpineSums(std::uint64_t chunk_count = 512);
  SpineSums(const SpineSums&) = delete;
  SpineSums& operator=(const SpineSums&) = delete;

  std::pair<RoadSegment, double> segment_at(std::uint64_t index);
  std::uint64_t capacity() const { return capacity_; }

 private:
  RoadPose start_of(std::uint64_t index);
  void extend_to(std::uint64_t index);
  RoadPose& slot(std::uint64_t i) { return chunks_[i / CHUNK_SIZE][i % CHUNK_SIZE]; }

  std::uint64_t capacity_;
  std::atomic<std::uint64_t> published_{0};
  std::mutex grow_;
  std::vector<std::unique_ptr<RoadPose[]>> chunks_;
};

// The segment with that index and, repeated, its start distance. Thread-safe;
// answers from the process-wide running sums (about 157 million units deep).
std::pair<RoadSegment, double> segment_at(std::uint64_t index);

// The same segment by the plain integration from segment 0, without any cache.
// Costs O(index); the reference the cache must match.
std::pair<RoadSegment, double> segment_at_plain(std::uint64_t index);

// How deep the process-wide running sums go, in segments and in road units.
// Queries by distance go no farther: a finite distance past the reach is held
// at it, and an infinite one counts as 0 like NaN, so that no query walks the
// endless road one segment at a time for ever.
inline constexpr std::uint64_t SPINE_SUM_SEGMENTS = 512 * SpineSums::CHUNK_SIZE;
inline constexpr double SPINE_REACH = SEGMENT_LENGTH * static_cast<double>(SPINE_SUM_SEGMENTS);

// A distance as the spine's queries read it: negative, NaN and infinite
// distances are 0, finite ones past SPINE_REACH are SPINE_REACH.
inline double spine_query_distance(double s) {
  if (!(s > 0.0) || s == std::numeric_limits<double>::infinity()) return 0.0;
  return s < SPINE_REACH ? s : SPINE_REACH;
}

// The spine point and heading at distance s, read as spine_query_distance(s).
RoadPose spine_point(double s);

}  // namespace skorv_racer_sim::road
