// A network racer creates its graph once per race and queries MAIN edges every
// tick; both must stay cheap.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/road_network.h"
#include "sim/road_spine.h"
#include "sim/road_window.h"

namespace road = skorv_racer_sim::road;

namespace road_network_bench {

// The warm-up call sits outside the timed loop, so the spine's running sums are already built.
// Each pass then times a whole NetworkGraph built from nothing, and reading ramp_density keeps it
// from being optimised away.
void BM_NetworkGraphFirst128Blocks(benchmark::State& state) {
  benchmark::DoNotOptimize(road::segment_at(6 * 128 + 12));  // warm spine sums
  for (auto _ : state) {
    road::NetworkGraph graph(1.0);
    benchmark::DoNotOptimize(graph.ramp_density());
  }
}
BENCHMARK(BM_NetworkGraphFirst128Blocks)->Unit(benchmark::kMicrosecond);

void BM_MainEdgeWarm(benchmark::State& state) {
  // Warms the edge at 5000 before timing. The loop then cycles k through the eleven ids 4990 to
  // 5000 and wraps from 5000 back to 4990.
  benchmark::DoNotOptimize(road::main_edge(5000));
  std::uint64_t k = 4990;
  for (auto _ : state) {
    benchmark::DoNotOptimize(road::main_edge(k));
    k = k == 5000 ? 4990 : k + 1;
  }
}
BENCHMARK(BM_MainEdgeWarm);

void BM_GraphEdgeByIdResident(benchmark::State& state) {
  // Built once outside the loop, so only edge_by_id lookups are timed.
  const road::NetworkGraph graph(0.0);
  std::uint64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(graph.edge_by_id(k, 0));
    // k runs 0, 1, ..., 127 and then back to 0, so every lookup stays among the first 128 ids.
    k = (k + 1) % 128;
  }
}
BENCHMARK(BM_GraphEdgeByIdResident);

void BM_SecretEdge(benchmark::State& state) {
  std::uint64_t k = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(road::secret_edge(k));
    // There is no warm-up here. k steps 3, 6, ..., 600; once it reaches 600 it goes back to 3,
    // giving 200 distinct ids.
    k = k >= 600 ? 3 : k + 3;
  }
}
BENCHMARK(BM_SecretEdge);

void BM_RoadWindowObstacles(benchmark::State& state) {
  // The window is built once around 20,000, so each pass times only obstacle_aabbs.
  const road::RoadWindow window = road::RoadWindow::around(20'000.0);
  for (auto _ : state) benchmark::DoNotOptimize(window.obstacle_aabbs());
}
BENCHMARK(BM_RoadWindowObstacles)->Unit(benchmark::kMicrosecond);

}  // namespace road_network_bench
