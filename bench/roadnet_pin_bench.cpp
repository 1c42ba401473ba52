// The road-network pin as the door runs it, without the file: every check,
// the six rail drives and the document.
#include <benchmark/benchmark.h>

#include "cli/roadnet_pin.h"

namespace roadnet_pin_bench {

void BM_RoadnetPin(benchmark::State& state) {
  for (auto _ : state) {
    const auto pin = skorv_racer::compute_roadnet_pin();
    benchmark::DoNotOptimize(skorv_racer::roadnet_pin_document(*pin));
  }
}
BENCHMARK(BM_RoadnetPin)->Unit(benchmark::kMillisecond);

void BM_RailContainment60Hz(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(skorv_racer::run_rail_containment(1.0 / 60.0).worst_overrun);
  }
}
BENCHMARK(BM_RailContainment60Hz)->Unit(benchmark::kMillisecond);

}  // namespace roadnet_pin_bench
