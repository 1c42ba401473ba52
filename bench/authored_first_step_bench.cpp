// The first race step on a drawn map builds what the race looks up around the
// car (the roadside scatter of the edges in reach, the window, the nearest
// road), so it is the step that the densest drawing the compiler accepts
// makes slow. It must stay well under 100 ms on any accepted drawing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_svg.h"
#include "sim/tests/chained_drawing.h"

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;
using skorv_racer_sim::racer::RacerSim;

namespace authored_first_step_bench {

// A ring whose first road zigzags across a 64-unit strip, one point per unit
// along it, for `squares` squares: about 4,000 units of road and 64 points in
// every square it crosses, close to what the compiler takes. The ring closes
// with a straight road back.
road_svg::RoadDrawing densest_zigzag(std::size_t squares) {
  road_svg::RoadDrawing d;
  d.scale = 1.0;
  std::vector<road_svg::Point> zig;
  const std::size_t n = 64 * squares;
  for (std::size_t i = 0; i <= n; ++i) {
    zig.push_back({static_cast<double>(i), i % 2 == 0 ? 0.5 : 63.5});
  }
  const road_svg::Point end = zig.back();
  d.roads.push_back({std::move(zig), 8.0, false});
  d.roads.push_back({{end, {end.x, 600.0}, {0.0, 600.0}, {0.0, 0.5}}, 22.0, false});
  return d;
}

// 20,000 roads 100 long chained into one loop: the most roads the compiler
// takes.
road_svg::RoadDrawing chained_loop() {
  return sim_test::chained_loop_drawing((road::MAX_DRAWING_ROADS - 2) / 2);
}

void first_step(benchmark::State& state, const road_svg::RoadDrawing& drawing) {
  auto built = road::AuthoredGraph::build(drawing);
  if (!built.ok()) {
    state.SkipWithError("the drawing does not compile");
    return;
  }
  const road::AuthoredGraph graph = std::move(built).value();
  const skorv_racer_sim::racer::GroundVehicleTuning tuning{};
  skorv_racer_sim::racer::RacerInput input;
  input.throttle = true;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh graph each time: the scatter it caches is what the first step
    // builds.
    RacerSim r = RacerSim::new_authored(9, std::make_shared<const road::AuthoredGraph>(graph));
    state.ResumeTiming();
    benchmark::DoNotOptimize(r.advance(tuning, 0.0, input, 1.0 / 60.0));
  }
}

void BM_FirstStepOnTheDensestZigzag(benchmark::State& state) {
  first_step(state, densest_zigzag(static_cast<std::size_t>(state.range(0))));
}
// 24 squares is the longest zigzag a road may be (about 97,000 units).
BENCHMARK(BM_FirstStepOnTheDensestZigzag)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond);

// The longest road the compiler takes: one ring 99,000 units round, drawn
// with 4,000 points.
void BM_FirstStepOnTheLongestRoad(benchmark::State& state) {
  road_svg::RoadDrawing d;
  d.scale = 1.0;
  std::vector<road_svg::Point> ring;
  const double radius = 99'000.0 / (2.0 * 3.141592653589793);
  for (int i = 0; i <= 4000; ++i) {
    const double a = 2.0 * 3.141592653589793 * (i % 4000) / 4000.0;
    ring.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  d.roads.push_back({std::move(ring), 22.0, false});
  first_step(state, d);
}
BENCHMARK(BM_FirstStepOnTheLongestRoad)->Unit(benchmark::kMillisecond);

void BM_FirstStepOnTheLargestChainedLoop(benchmark::State& state) {
  first_step(state, chained_loop());
}
BENCHMARK(BM_FirstStepOnTheLargestChainedLoop)->Unit(benchmark::kMillisecond);

// The way on from every edge of the largest chained drawing: with at most 16
// road ends at a junction, the whole pass stays linear in the edges.
void BM_ContinuationOverEveryEdge(benchmark::State& state) {
  auto built = road::AuthoredGraph::build(chained_loop());
  if (!built.ok()) {
    state.SkipWithError("the drawing does not compile");
    return;
  }
  const road::AuthoredGraph& g = *built;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint64_t e = 0; e < g.edges.size(); ++e) sum += g.continuation(e);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ContinuationOverEveryEdge)->Unit(benchmark::kMillisecond);

}  // namespace authored_first_step_bench
