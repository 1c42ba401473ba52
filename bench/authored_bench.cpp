// Authored maps: the built-in city is compiled once per process and every
// drawing the map lint or a race profile reads is compiled once, so a compile
// should stay in the low milliseconds; scatter is asked for every step and
// frame, so a warm query (everything cached) must stay far below a frame, and a
// cold one (generating the edges around the car) should not stall a frame.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "sim/authored_graph.h"
#include "sim/road_svg.h"
#include "sim/tests/chained_drawing.h"

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;

namespace authored_bench {

void BM_CompileCity(benchmark::State& state) {
  const std::string_view text = road::skorv_city_drawing();
  for (auto _ : state) {
    auto g = road::AuthoredGraph::from_svg(text);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_CompileCity)->Unit(benchmark::kMicrosecond);

void BM_BuildCityFromDrawing(benchmark::State& state) {
  const auto drawing = road_svg::parse_road_svg(road::skorv_city_drawing());
  for (auto _ : state) {
    auto g = road::AuthoredGraph::build(*drawing);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_BuildCityFromDrawing)->Unit(benchmark::kMicrosecond);

// The most roads the compiler takes, 20,000 chained into one loop: the merge
// of their ends must stay near-linear.
void BM_BuildLargestChainedDrawing(benchmark::State& state) {
  const road_svg::RoadDrawing drawing =
      sim_test::chained_loop_drawing((road::MAX_DRAWING_ROADS - 2) / 2);
  for (auto _ : state) {
    auto g = road::AuthoredGraph::build(drawing);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_BuildLargestChainedDrawing)->Unit(benchmark::kMillisecond);

struct Query {
  road::ScatterKind kind;
  double density;
  double radius;
};
// What one race frame asks for around the car.
const std::vector<Query> kFrame = {
    {road::ScatterKind::Obstacles, 0.0, 600.0},
    {road::ScatterKind::Buildings, 0.35, 500.0},
    {road::ScatterKind::Furniture, 0.0, 500.0},
};

void BM_ScatterNearWarm(benchmark::State& state) {
  const road::SharedAuthoredGraph city = road::AuthoredMapRef::graph();
  const auto [junction, edge] = city->south_ring_start();
  const road::RoadPose at = city->edges[edge].point_at(0.0);
  for (const Query& q : kFrame) city->scatter_near(q.kind, q.density, at.x, at.y, q.radius);
  std::size_t objects = 0;
  for (auto _ : state) {
    for (const Query& q : kFrame) {
      auto list = city->scatter_near(q.kind, q.density, at.x, at.y, q.radius);
      objects += list.size();
      benchmark::DoNotOptimize(list);
    }
  }
  state.counters["objects/frame"] =
      benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScatterNearWarm)->Unit(benchmark::kMicrosecond);

void BM_ScatterNearCold(benchmark::State& state) {
  const std::string_view text = road::skorv_city_drawing();
  const road::AuthoredGraph prototype = std::move(road::AuthoredGraph::from_svg(text)).value();
  const auto [junction, edge] = prototype.south_ring_start();
  const road::RoadPose at = prototype.edges[edge].point_at(0.0);
  for (auto _ : state) {
    state.PauseTiming();
    const road::AuthoredGraph fresh = prototype;  // a copy starts with an empty cache
    state.ResumeTiming();
    for (const Query& q : kFrame) {
      auto list = fresh.scatter_near(q.kind, q.density, at.x, at.y, q.radius);
      benchmark::DoNotOptimize(list);
    }
  }
}
BENCHMARK(BM_ScatterNearCold)->Unit(benchmark::kMillisecond);

}  // namespace authored_bench
