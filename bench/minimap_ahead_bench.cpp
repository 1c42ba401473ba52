// What the minimap's roads made ahead take from the work beside them. On one
// core (the calling thread pinned, and every thread it starts with it), the
// time of a fixed piece of the racer's set-up: the minimap of the built-in
// city made and thinned afresh, 64 times (about as long as the thread takes).
// Arg 0: alone; 1: beside the roads of a 50 x 50 zigzag grid turned 30
// degrees made ahead as the racer makes them (below the game's priority);
// 2: beside the same roads made on a thread of the game's own priority, as
// they were made before.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <utility>

#include "hud/minimap.h"
#include "race/race_map_models.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_svg.h"
#include "sim/tests/grid_drawings.h"

namespace minimap_ahead_bench {

namespace road = skorv_racer_sim::road;
using skorv_racer_sim::racer::RacerSim;

std::shared_ptr<const road::AuthoredGraph> built(
    skorv3d_contract::Result<road::AuthoredGraph, skorv_racer_sim::road_svg::MapImportError> made) {
  if (!made.ok()) return nullptr;
  return std::make_shared<const road::AuthoredGraph>(std::move(made).value());
}

// The calling thread kept on the core it runs on for the bench's life.
struct OneCore {
  cpu_set_t before{};
  bool pinned = false;
  OneCore() {
    if (pthread_getaffinity_np(pthread_self(), sizeof before, &before) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~OneCore() {
    if (pinned) (void)pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;
};

void BM_SetUpBesideTheMinimapThread(benchmark::State& state) {
  const auto zigzag =
      built(road::AuthoredGraph::build(sim_test::zigzag_grid_drawing(50, 150.0, 12.5, 30.0)));
  const auto city = built(road::AuthoredGraph::from_svg(road::skorv_city_drawing()));
  if (!zigzag || !city) {
    state.SkipWithError("the drawings do not build");
    return;
  }
  const RacerSim beside = RacerSim::new_authored(9, zigzag);
  const RacerSim work = RacerSim::new_authored(9, city);
  const app::MapLineBudget budget = app::minimap_line_budget(1.0f);
  const OneCore core;
  if (!core.pinned) {
    state.SkipWithError("the thread cannot be pinned");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    app::MinimapRoadCache ahead;
    std::thread plain;
    if (state.range(0) == 1) app::make_minimap_roads_ahead(ahead, beside, budget);
    if (state.range(0) == 2) {
      plain = std::thread([&] {
        app::MinimapRoadCache made;
        benchmark::DoNotOptimize(app::racer_minimap_model(beside, made).roads.shown(budget));
      });
    }
    state.ResumeTiming();
    for (int i = 0; i < 64; ++i) {
      app::MinimapRoadCache fresh;
      benchmark::DoNotOptimize(app::racer_minimap_model(work, fresh).roads.shown(budget));
    }
    state.PauseTiming();
    if (ahead.ahead) ahead.ahead->wait();
    if (plain.joinable()) plain.join();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetUpBesideTheMinimapThread)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace minimap_ahead_bench
