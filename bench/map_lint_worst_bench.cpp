// The map lint on the drawings that once kept it busy for hours: a ring one
// unit wide and 200 or 40,000 long, whose few runs cover the whole picture
// with discs thousands of pixels across, and a stroke wide enough to reach
// past any picture, which the reader now refuses. Each must lint (read,
// compile, report, preview) well inside half a second.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/map_lint.h"
#include "cli/map_preview.h"
#include "sim/authored_graph.h"
#include "sim/road_svg.h"

namespace map_lint_worst_bench {

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;

std::string slim_ring(const std::string& length, const std::string& stroke) {
  return R"(<svg><line id="scale:1" x1="0" y1="0" x2="1" y2="0"/>)"
         R"(<path class="ring" stroke-width=")" +
         stroke + R"(" d="M 0 0 L 0 )" + length + " L 1 " + length + R"( L 1 0 z"/></svg>)";
}

void lint(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const auto drawing = road_svg::parse_road_svg(text);
    if (!drawing) {
      benchmark::DoNotOptimize(drawing.error().to_string());
      continue;
    }
    const auto graph = road::AuthoredGraph::build(*drawing);
    if (!graph) {
      benchmark::DoNotOptimize(graph.error().to_string());
      continue;
    }
    benchmark::DoNotOptimize(skorv_racer::map_lint_report(*drawing, *graph));
    benchmark::DoNotOptimize(skorv_racer::map_preview::render_preview(*graph).pixels.data());
  }
}

void BM_MapLintSlimRing200(benchmark::State& state) {
  lint(state, slim_ring("200", "6"));
}
BENCHMARK(BM_MapLintSlimRing200)->Unit(benchmark::kMillisecond);

void BM_MapLintSlimRing40000(benchmark::State& state) {
  lint(state, slim_ring("40000", "6"));
}
BENCHMARK(BM_MapLintSlimRing40000)->Unit(benchmark::kMillisecond);

void BM_MapLintHugeStroke(benchmark::State& state) {
  lint(state, slim_ring("200", "1e300"));
}
BENCHMARK(BM_MapLintHugeStroke)->Unit(benchmark::kMillisecond);

}  // namespace map_lint_worst_bench
