// The map lint of the built-in city drawing as the door runs it, without the
// files: import, compile, report and preview raster.
#include <benchmark/benchmark.h>

#include "cli/map_lint.h"
#include "cli/map_preview.h"
#include "sim/authored_graph.h"
#include "sim/road_svg.h"

namespace map_lint_bench {

namespace road = skorv_racer_sim::road;

void BM_MapLintCity(benchmark::State& state) {
  const std::string_view text = road::skorv_city_drawing();
  for (auto _ : state) {
    const auto drawing = skorv_racer_sim::road_svg::parse_road_svg(text);
    const auto graph = road::AuthoredGraph::build(*drawing);
    benchmark::DoNotOptimize(skorv_racer::map_lint_report(*drawing, *graph));
    benchmark::DoNotOptimize(skorv_racer::map_preview::render_preview(*graph).pixels.data());
  }
}
BENCHMARK(BM_MapLintCity)->Unit(benchmark::kMillisecond);

void BM_MapPreviewCity(benchmark::State& state) {
  const auto graph = road::AuthoredGraph::from_svg(road::skorv_city_drawing());
  for (auto _ : state) {
    benchmark::DoNotOptimize(skorv_racer::map_preview::render_preview(*graph).pixels.data());
  }
}
BENCHMARK(BM_MapPreviewCity)->Unit(benchmark::kMillisecond);

}  // namespace map_lint_bench
