// The racer step runs up to six times per displayed frame per racer; with the
// heat at its highest (five cops) it must stay well under 100 microseconds so
// that the simulation costs under 1% of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "gameplay/car.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_spine.h"

namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
using racer::RacerInput;
using racer::RacerSim;

namespace racer_bench {

constexpr double kDt = 1.0 / 60.0;

// Throttle, nitro now and then, and steering back toward the road's centre
// line from one road pose: cheap next to the step it feeds.
RacerInput drive_on(const RacerSim& r, std::uint64_t tick) {
  road::RoadPose p;
  if (r.network) {
    const road::GraphWindow& w = r.network->window;
    const road::RouteStation& st = w.stations[w.nearest_station(r.car.x, r.car.z)];
    p = {st.x, st.y, st.heading};
  } else {
    p = road::spine_point(r.driven);
  }
  const double lateral =
      (r.car.x - p.x) * -std::sin(p.heading) + (r.car.z - p.y) * std::cos(p.heading);
  const double wanted =
      std::numbers::pi / 2.0 - (p.heading - std::clamp(0.06 * lateral, -0.7, 0.7));
  const double err = skorv3d_gameplay::car::wrap_heading(wanted - r.car.heading);
  return RacerInput{
      .throttle = true, .left = err > 0.02, .right = err < -0.02, .nitro = tick % 600 == 0};
}

// Keeps the run going with the heat at level 5: the goal out of reach, the
// hit points topped up.
void keep_chasing(RacerSim& r) {
  r.goal.x = 1e9;
  r.goal.z = 1e9;
  r.goal.distance = 1e12;
  r.hit_points = racer::START_HIT_POINTS;
  r.board.score = std::max<std::uint64_t>(r.board.score, 1000);
}

RacerSim built(int kind) {
  switch (kind) {
    case 0: {
      RacerSim r(61474);
      r.car.heading = std::numbers::pi / 2.0;
      return r;
    }
    case 1:
      return RacerSim::new_network_spec(61474, 0.6);
    default:
      return RacerSim::new_authored(61474, road::AuthoredMapRef::graph());
  }
}

void BM_RacerAdvanceAtFullHeat(benchmark::State& state) {
  const racer::GroundVehicleTuning tuning{};
  RacerSim r = built(static_cast<int>(state.range(0)));
  std::uint64_t tick = 0;
  // Warm up until five cops give chase.
  while (r.heat.cops.size() < 5 && tick < 60 * 120) {
    keep_chasing(r);
    r.advance(tuning, 0.0, drive_on(r, tick), kDt);
    ++tick;
  }
  if (r.heat.cops.size() < 5) state.SkipWithError("the heat never reached five cops");
  std::uint64_t cops = 0;
  for (auto _ : state) {
    keep_chasing(r);
    benchmark::DoNotOptimize(r.advance(tuning, 0.0, drive_on(r, tick), kDt));
    cops += r.heat.cops.size();
    ++tick;
  }
  state.counters["cops"] =
      benchmark::Counter(static_cast<double>(cops), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RacerAdvanceAtFullHeat)
    ->ArgName("spine0_network1_authored2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

// Building a racer: a network racer materialises 128 blocks.
void BM_RacerConstruction(benchmark::State& state) {
  const auto city = road::AuthoredMapRef::graph();
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(RacerSim(61474));
        break;
      case 1:
        benchmark::DoNotOptimize(RacerSim::new_network(61474));
        break;
      default:
        benchmark::DoNotOptimize(RacerSim::new_authored(61474, city));
        break;
    }
  }
}
BENCHMARK(BM_RacerConstruction)
    ->ArgName("spine0_network1_authored2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace racer_bench
