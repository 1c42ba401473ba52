/*
 * Serves spine segments from one process-wide SpineSums cache, which fills start poses lazily in
 * index order under a mutex and reads them lock-free afterwards. Indices past its capacity
 * continue from the last cached pose, segment_at_plain recomputes from the origin as the
 * reference, and spine_point clamps a distance and steps into its segment.
 */
#include "sim/road_spine.h"

#include "sim/road_hash.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::road {
namespace {

std::pair<RoadSegment, double> make_segment(std::uint64_t index, const RoadPose& start) {
  const double start_distance = static_cast<double>(index) * SEGMENT_LENGTH;
  RoadSegment seg{index, start_distance, segment_curvature(index), start.heading, start.x, start.y};
  return {seg, start_distance};
}

// Continues the plain integration from the start pose of segment from: one
// addition per segment per coordinate, segment after segment.
RoadPose integrate(RoadPose p, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) p = arc_step(p, segment_curvature(i), SEGMENT_LENGTH);
  return p;
}

SpineSums& process_sums() {
  // 512 chunks of 4096 poses; a function-local static is constructed once, even under concurrent
  // first calls.
  static SpineSums sums(SPINE_SUM_SEGMENTS / SpineSums::CHUNK_SIZE);
  return sums;
}

}  // namespace

double segment_curvature(std::uint64_t index) {
  const std::uint32_t s1 = hash_stream(index, SPINE_CURVATURE_SEED);
  // The first draw alone decides straightness, so a straight segment's curvature is exactly 0.0;
  // only curved segments use the second draw.
  if (lcg_unit(s1) < STRAIGHT_SHARE) return 0.0;
  const double u2 = lcg_unit(lcg_next(s1));
  return (2.0 * u2 - 1.0) * CURVATURE_BOUND;
}

SpineSums::SpineSums(std::uint64_t chunk_count)
    : capacity_((chunk_count > 0 ? chunk_count : 1) * CHUNK_SIZE),
      chunks_(chunk_count > 0 ? chunk_count : 1) {}

std::pair<RoadSegment, double> SpineSums::segment_at(std::uint64_t index) {
  if (index < capacity_) return make_segment(index, start_of(index));
  // Nothing past the capacity is cached, so every such call repeats index - capacity + 1 steps.
  return make_segment(index, integrate(start_of(capacity_ - 1), capacity_ - 1, index));
}

RoadPose SpineSums::start_of(std::uint64_t index) {
  // Acquire pairs with the release store in extend_to, so every slot below the published count is
  // seen fully written.
  if (index >= published_.load(std::memory_order_acquire)) extend_to(index);
  return slot(index);
}

void SpineSums::extend_to(std::uint64_t index) {
  std::lock_guard<std::mutex> hold(grow_);
  std::uint64_t known = published_.load(std::memory_order_relaxed);
  // Another thread may have extended past index while this one waited for the lock.
  if (index < known) return;
  if (known == 0) {
    chunks_[0] = std::make_unique<RoadPose[]>(CHUNK_SIZE);
    slot(0) = RoadPose{};
    known = 1;
  }
  RoadPose p = slot(known - 1);
  for (std::uint64_t i = known; i <= index; ++i) {
    p = arc_step(p, segment_curvature(i - 1), SEGMENT_LENGTH);
    // A slot whose index is a multiple of 4096 starts a new chunk, e.g. i = 4096 allocates
    // chunks_[1].
    if (i % CHUNK_SIZE == 0) chunks_[i / CHUNK_SIZE] = std::make_unique<RoadPose[]>(CHUNK_SIZE);
    slot(i) = p;
  }
  published_.store(index + 1, std::memory_order_release);
}

std::pair<RoadSegment, double> segment_at(std::uint64_t index) {
  return process_sums().segment_at(index);
}

std::pair<RoadSegment, double> segment_at_plain(std::uint64_t index) {
  return make_segment(index, integrate(RoadPose{}, 0, index));
}

RoadPose spine_point(double s) {
  const double d = spine_query_distance(s);
  // E.g. d = 160 picks segment 2, which starts at 150, and steps 10 units into it.
  const auto [seg, start] = segment_at(saturating_u64(d / SEGMENT_LENGTH));
  return arc_step(RoadPose{seg.x, seg.y, seg.heading}, seg.curvature, d - start);
}

}  // namespace skorv_racer_sim::road
