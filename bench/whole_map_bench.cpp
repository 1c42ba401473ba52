// The whole-map views on large drawings: what the minimap's and the view
// map's models cost to thin for a 720 x 720 screen, the race's first frame
// with the minimap (its roads made ahead while the racer is set up, or on
// the frame), the first frame with the view map open (its lines made on
// the frame, or made ahead and taken in), the view map's lines made ahead,
// the racer's set-up on the software driver with its first frame after it,
// a frame of the view map opened again after closing it (which should
// cost no thinning), and the car's street on a minimap frame, looked for
// afresh or kept while it is provably the same. The drawings are made here from a fixed seed: a 70
// x 70 grid of jagged streets, a 50 x 50 grid of zigzag streets turned 30 degrees, the built-in
// city, a 100 x 100 street grid and a jagged 70 x 70 grid of 9,660 streets of 10 points each, 3.7
// million units long, near the most road the lint accepts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "hud/map_line_geometry.h"
#include "hud/map_lines.h"
#include "hud/minimap.h"
#include "hud/racer_overlay.h"
#include "hud/view_map.h"
#include "race/race_map_models.h"
#include "race/racer_frame.h"
#include "render/headless.h"
#include "render/live_runtime.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_svg.h"
#include "sim/tests/grid_drawings.h"

namespace whole_map_bench {

namespace road = skorv_racer_sim::road;
using skorv_racer_sim::racer::RacerSim;

constexpr float kSide = 720.0f;

// How far aside the jagged streets' inner points stand, in gaps.
constexpr double JAG = 0.3;

constexpr std::int64_t DRAWINGS = 5;

// The drawing a benchmark's first argument names, built once.
std::shared_ptr<const road::AuthoredGraph> drawing(std::int64_t which) {
  static std::shared_ptr<const road::AuthoredGraph> built[DRAWINGS];
  std::shared_ptr<const road::AuthoredGraph>& g = built[which];
  if (!g) {
    auto made =
        which == 0 ? road::AuthoredGraph::build(
                         sim_test::jagged_grid_drawing(70, 120.0, 8, JAG, 0x5EED5EEDull))
        : which == 1
            ? road::AuthoredGraph::build(sim_test::zigzag_grid_drawing(50, 150.0, 12.5, 30.0))
        : which == 2 ? road::AuthoredGraph::from_svg(road::skorv_city_drawing())
        : which == 3 ? road::AuthoredGraph::build(sim_test::street_grid_drawing(100, 120.0))
                     : road::AuthoredGraph::build(
                           sim_test::jagged_grid_drawing(70, 186.0, 10, JAG, 0x5EED5EEDull));
    if (made.ok()) g = std::make_shared<const road::AuthoredGraph>(std::move(made).value());
  }
  return g;
}

// Which of the drawings a run is on.
std::int64_t which_drawing(const RacerSim& sim) {
  const auto graph = sim.network->source.authored_graph();
  for (std::int64_t i = 0; i < DRAWINGS; ++i) {
    if (drawing(i) == graph) return i;
  }
  return 0;
}

const char* const kNames[] = {"jagged 70x70", "zigzag 50x50 turned 30", "SKORV CITY",
                              "grid 100x100", "jagged 70x70 of 10 points"};

std::optional<RacerSim> race_on(benchmark::State& state) {
  const auto graph = drawing(state.range(0));
  if (!graph) {
    state.SkipWithError("the drawing does not build");
    return std::nullopt;
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["length"] = graph->total_length;
  return RacerSim::new_authored(9, graph);
}

// The view map's model thinned for a 720 x 720 screen, from its placed
// lines (a fresh copy each time, so that nothing kept is reused).
void BM_ViewMapThinning(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  const RacerSim& sim = *run;
  const std::vector<app::MapPolyline> lines = app::view_map_model(sim, "T").polylines.lines();
  const app::MapLineBudget budget = app::view_map_line_budget(kSide, kSide, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(app::thin_map_lines(lines, budget));
}
BENCHMARK(BM_ViewMapThinning)->DenseRange(0, DRAWINGS - 1)->Unit(benchmark::kMillisecond);

void BM_MinimapThinning(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  const RacerSim& sim = *run;
  const std::vector<app::MapPolyline> lines = app::racer_minimap_model(sim).roads.lines();
  const app::MapLineBudget budget = app::minimap_line_budget(1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(app::thin_map_lines(lines, budget));
}
BENCHMARK(BM_MinimapThinning)->DenseRange(0, DRAWINGS - 1)->Unit(benchmark::kMillisecond);

// The car's street on a minimap frame, the car driving along the street
// in the panel farthest from every street shown, a hundredth of a point a
// frame (about 40 units a second on the 70 x 70 grids, whose whole map
// fills the panel): looked for afresh each frame (street_under, as every
// frame once did), or kept with the roads while it is provably the same
// (second argument 1). "looks" counts the frames that looked afresh.
void BM_MinimapCarsStreet(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  const app::MapPolylines roads = app::racer_minimap_model(*run).roads;
  const app::MapLineBudget budget = app::minimap_line_budget(1.0f);
  const std::vector<app::MapPolyline>& shown = roads.shown(budget);
  const auto off_shown = [&](app::MapPoint p) {
    float best = INFINITY;
    for (const app::MapPolyline& line : shown) {
      for (std::size_t i = 0; i + 1 < line.size(); ++i)
        best = std::fmin(best, app::map_lines::to_segment(p, line[i], line[i + 1]));
    }
    return best;
  };
  app::MapPoint from, to;
  float off = -1.0f;
  for (const app::MapPolyline& line : roads) {
    const app::MapPoint a = line.front(), b = line.back();
    const app::MapPoint mid{0.5f * (a.x + b.x), 0.5f * (a.y + b.y)};
    if (std::fabs(mid.x) > app::MINIMAP_HALF || std::fabs(mid.y) > app::MINIMAP_HALF) continue;
    const float d = off_shown(mid);
    if (d > off) {
      off = d;
      const float len = std::hypot(b.x - a.x, b.y - a.y);
      const app::MapPoint way{(b.x - a.x) / len, (b.y - a.y) / len};
      from = {mid.x - 1.2f * way.x, mid.y - 1.2f * way.y};
      to = {mid.x + 1.2f * way.x, mid.y + 1.2f * way.y};
    }
  }
  const float tolerance = app::map_line_level(budget, roads.shown_level(budget)).tolerance;
  const bool kept = state.range(1) == 1;
  const std::uint64_t looks = roads.street_looks();
  int frame = 0;
  for (auto _ : state) {
    // There and back along 2.4 points of it, 240 frames each way.
    const int k = frame++ % 480;
    const float t = static_cast<float>(k < 240 ? k : 480 - k) / 240.0f;
    const app::MapPoint car{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)};
    if (kept) {
      benchmark::DoNotOptimize(roads.street_under(budget, car).size());
    } else {
      benchmark::DoNotOptimize(app::street_under(roads.lines(), shown, car, 0.5f * budget.pixel,
                                                 budget.spacing, tolerance));
    }
  }
  state.counters["off shown"] = off;
  state.counters["looks"] =
      benchmark::Counter(static_cast<double>(kept ? roads.street_looks() - looks : frame),
                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MinimapCarsStreet)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One GUI frame of the race overlay of a fresh run of the racer, built from
// its play state: the race's first frame (minimap), or with the view map
// open.
void overlay_frame(gui::Context& ctx, app::RacerPlay& play) {
  ctx.begin_frame({kSide, kSide, 1, 1.0f / 60});
  benchmark::DoNotOptimize(app::racer_overlay(*ctx.imgui(), app::racer_overlay_model(play, false)));
  benchmark::DoNotOptimize(ctx.end_frame());
}

// The minimap's roads of a run as the racer sets it up: made ahead for a
// 720 x 720 HUD a pixel a point and taken in (the racer's set-up waits for
// them before a race that starts at once: BM_RacerSetUp). Made once; each
// fresh play is handed the same roads, with what the panel shows of them.
const app::MinimapRoadCache& roads_made_ahead(const RacerSim& sim) {
  static app::MinimapRoadCache made[DRAWINGS];
  static bool done[DRAWINGS] = {};
  const std::size_t i = static_cast<std::size_t>(which_drawing(sim));
  if (!done[i]) {
    app::make_minimap_roads_ahead(made[i], sim, app::minimap_line_budget(1.0f));
    if (made[i].ahead) made[i] = made[i].ahead->take();
    done[i] = true;
  }
  return made[i];
}

// A run's play state, the minimap's roads made ahead unless `ahead` is
// false.
std::unique_ptr<app::RacerPlay> fresh_play(const RacerSim& sim, bool view_map, bool ahead = true) {
  auto play = std::make_unique<app::RacerPlay>();
  play->sim = sim;
  play->drawing = "drawing.svg";
  play->view_map = view_map;
  if (ahead) {
    const app::MinimapRoadCache& made = roads_made_ahead(sim);
    play->minimap_roads.graph = made.graph;
    play->minimap_roads.roads = made.roads;
    play->minimap_roads.cx = made.cx;
    play->minimap_roads.cy = made.cy;
    play->minimap_roads.k = made.k;
  }
  return play;
}

// The second argument: 0 the race's first frame (its minimap), 1 the first
// frame with the view map open, its lines made on the frame, 2 the race's
// first frame with nothing made ahead (the minimap's roads made and thinned
// on the frame), 3 the first frame with the view map open, its lines made
// ahead for the screen (as the race makes them once its first frame is
// shown) and taken in.
void BM_FirstFrame(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  gui::Context ctx;
  const bool view_map = state.range(1) == 1 || state.range(1) == 3;
  for (auto _ : state) {
    state.PauseTiming();
    auto play = fresh_play(*run, view_map, state.range(1) != 2);
    if (state.range(1) == 3) {
      app::make_view_map_roads_ahead(play->view_map_roads, play->sim,
                                     app::view_map_line_budget(kSide, kSide, 1.0f));
      if (play->view_map_roads.ahead) play->view_map_roads.ahead->wait();
    }
    state.ResumeTiming();
    overlay_frame(ctx, *play);
  }
}
BENCHMARK(BM_FirstFrame)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
// Each of these waits out the lines' making, untimed: a few suffice.
BENCHMARK(BM_FirstFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {3}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The view map's lines made ahead, from the start of the thread to their
// being taken in by the frame the map opens on: what the thread does while
// the race runs.
void BM_ViewMapRoadsAhead(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  const RacerSim& sim = *run;
  const app::MapLineBudget budget = app::view_map_line_budget(kSide, kSide, 1.0f);
  for (auto _ : state) {
    app::ViewMapRoadCache cache;
    app::make_view_map_roads_ahead(cache, sim, budget);
    benchmark::DoNotOptimize(app::view_map_model(sim, "T", cache).polylines.shown(budget));
    state.PauseTiming();
    cache = app::ViewMapRoadCache{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ViewMapRoadsAhead)->DenseRange(0, DRAWINGS - 1)->Unit(benchmark::kMillisecond);

// The minimap's roads made ahead, from the start of the thread to their
// being taken in: what the thread does while the racer is set up.
void BM_MinimapRoadsAhead(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  const RacerSim& sim = *run;
  for (auto _ : state) {
    app::MinimapRoadCache cache;
    app::make_minimap_roads_ahead(cache, sim, app::minimap_line_budget(1.0f));
    benchmark::DoNotOptimize(app::racer_minimap_model(sim, cache));
    state.PauseTiming();
    cache = app::MinimapRoadCache{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MinimapRoadsAhead)->DenseRange(0, DRAWINGS - 1)->Unit(benchmark::kMillisecond);

// The racer set up on the drawing the way the game sets it up (the play
// state, the props, the GUI and its painter on the software driver, the
// minimap's roads made meanwhile), then its first frame: the time of the
// first frame's HUD pass is the iteration's, that of the set-up the counter
// "set_up_ms" and that of the first frame's step (its tick) "step_ms". The
// second argument: 0 a car chosen, the race starting at once (its set-up
// waits for the roads); 1 no car chosen, as a drawing opens, in the garage
// (the roads are made while the player picks a car).
void BM_RacerSetUp(benchmark::State& state) {
  const auto graph = drawing(state.range(0));
  if (!graph) {
    state.SkipWithError("the drawing does not build");
    return;
  }
  state.SetLabel(kNames[state.range(0)]);
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  render_gpu::headless::HeadlessDevice& device = **requested;
  constexpr std::uint32_t side = static_cast<std::uint32_t>(kSide);
  const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
  app::Renderer renderer =
      app::new_racer_renderer(device.device, device.queue, format, side, side, 1);
  gui::FrameInput input;
  input.width = kSide;
  input.height = kSide;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  // The process's first GUI frame bakes the font atlas (the game bakes it
  // ahead at launch): done once before the timing.
  {
    auto warm = app::new_racer_demo(renderer, device.device, format, 0, graph, 0, "drawing.svg");
    std::optional<app::MenuAction> pending;
    app::racer_frame_hud(*warm, input, pending);
  }
  const std::optional<std::size_t> car =
      state.range(1) == 0 ? std::optional<std::size_t>(0) : std::nullopt;
  double set_up = 0.0;
  double step = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto demo = app::new_racer_demo(renderer, device.device, format, 0, graph, car, "drawing.svg");
    const auto made = Clock::now();
    render_gpu::gameplay_adapter::LiveRuntime runtime;
    std::optional<app::MenuAction> pending;
    benchmark::DoNotOptimize(app::racer_frame_step(*demo, renderer, runtime, 1.0 / 60.0, pending));
    const auto stepped = Clock::now();
    app::racer_frame_hud(*demo, input, pending);
    const auto framed = Clock::now();
    state.SetIterationTime(ms(stepped, framed) / 1000.0);
    set_up += ms(start, made);
    step += ms(made, stepped);
    demo.reset();
    (void)device.device.poll(gpu::PollType::Wait);
  }
  state.counters["set_up_ms"] = benchmark::Counter(set_up, benchmark::Counter::kAvgIterations);
  state.counters["step_ms"] = benchmark::Counter(step, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RacerSetUp)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The view map opened, closed for a frame and opened again: the frame timed
// is the one it opens again in.
void BM_ViewMapReopenedFrame(benchmark::State& state) {
  const std::optional<RacerSim> run = race_on(state);
  if (!run) return;
  const RacerSim& sim = *run;
  gui::Context ctx;
  auto play = fresh_play(sim, true);
  overlay_frame(ctx, *play);
  for (auto _ : state) {
    state.PauseTiming();
    play->view_map = false;
    overlay_frame(ctx, *play);
    play->view_map = true;
    state.ResumeTiming();
    overlay_frame(ctx, *play);
  }
}
BENCHMARK(BM_ViewMapReopenedFrame)->DenseRange(0, DRAWINGS - 1)->Unit(benchmark::kMillisecond);

}  // namespace whole_map_bench
