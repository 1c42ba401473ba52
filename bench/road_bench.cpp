// The spine is asked for hundreds of points per tick; a warm query must stay
// well under a microsecond however far the racer has driven.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/road_hash.h"
#include "sim/road_spine.h"

namespace road = skorv_racer_sim::road;

namespace road_bench {

void BM_SegmentAtFarIndexWarm(benchmark::State& state) {
  const std::uint64_t index = static_cast<std::uint64_t>(state.range(0));
  benchmark::DoNotOptimize(road::segment_at(index));  // warm the running sums
  std::uint64_t i = index;
  for (auto _ : state) {
    benchmark::DoNotOptimize(road::segment_at(i));
    i = i == index ? index - 7 : index;  // alternate two far segments
  }
}
BENCHMARK(BM_SegmentAtFarIndexWarm)->Arg(10'000)->Arg(1'000'000);

void BM_SegmentAtPlain(benchmark::State& state) {
  const std::uint64_t index = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(road::segment_at_plain(index));
}
BENCHMARK(BM_SegmentAtPlain)->Arg(1'000);

void BM_SpinePoint(benchmark::State& state) {
  benchmark::DoNotOptimize(road::spine_point(400'000.0));
  double s = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(road::spine_point(s));
    s += 37.3;
    if (s > 400'000.0) s = 0.0;
  }
}
BENCHMARK(BM_SpinePoint);

void BM_HashStream(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(road::hash_stream(i++, road::SCATTER_SEED));
}
BENCHMARK(BM_HashStream);

}  // namespace road_bench
