// Also one couch frame with both bands on the CANYON FORKS network (both
// scenes posed and submitted, without the GPU wait), aimed under 6 ms.
//
// One live one-player racer frame on the CITY network at the top heat with
// five cops after the car: the tick, the HUD model and GUI pass, the scene
// posing and prop staging, and the draw and HUD submissions, all on the
// software driver, without waiting for the GPU to finish (that wait is
// outside the timing). The aim is under 4 ms, a quarter of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "race/couch_frame.h"
#include "race/racer_frame.h"
#include "render/headless.h"
#include "scene/tests/racer_run.h"
#include "sim/authored_graph.h"
#include "sim/tests/hand_drawn.h"

namespace racer_frame_bench {

// One timed racer frame: the tick, the HUD, the scene and the draw; the
// GPU's finishing it is left out of the timing.
template <class Demo, class View>
void racer_frame(benchmark::State& state, render_gpu::headless::HeadlessDevice& device,
                 app::Renderer& renderer, Demo& demo,
                 render_gpu::gameplay_adapter::LiveRuntime& runtime,
                 std::optional<app::MenuAction>& pending, const gui::FrameInput& input, View& view,
                 std::uint32_t w, std::uint32_t h) {
  const auto outcome = app::racer_frame_step(demo, renderer, runtime, 1.0 / 60.0, pending);
  app::racer_frame_hud(demo, input, pending);
  app::racer_frame_scene(demo, renderer, 1.0);
  app::racer_frame_draw(demo, renderer, view, w, h);
  benchmark::DoNotOptimize(outcome);
  state.PauseTiming();
  (void)device.device.poll(gpu::PollType::Wait);
  renderer.take_counters();
  state.ResumeTiming();
}

void BM_RacerFrameCityHeat5(benchmark::State& state) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  render_gpu::headless::HeadlessDevice& device = **requested;
  constexpr std::uint32_t w = 720, h = 720;
  const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
  app::Renderer renderer = app::new_racer_renderer(device.device, device.queue, format, w, h, 4);
  auto demo = app::new_racer_demo(renderer, device.device, format, 2, nullptr, 0);
  demo->play.sim = scene_test::run_on_map(2, 1200, true).with_goal_seed(99);
  demo->play.countdown = 0.0;
  demo->play.key_w = true;
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  auto target = render_gpu::headless::make_color_target(device.device, w, h);
  auto view = target->create_view();
  std::optional<app::MenuAction> pending;
  gui::FrameInput input;
  input.width = w;
  input.height = h;
  for (auto _ : state) {
    racer_frame(state, device, renderer, *demo, runtime, pending, input, *view, w, h);
  }
  state.counters["cops"] = static_cast<double>(demo->play.sim.heat.cops.size());
}
BENCHMARK(BM_RacerFrameCityHeat5)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CouchFrameTwoBands(benchmark::State& state) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  render_gpu::headless::HeadlessDevice& device = **requested;
  constexpr std::uint32_t w = 720, h = 720;
  const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
  app::Renderer renderer = app::new_racer_renderer(device.device, device.queue, format, w, h, 4);
  auto demo = app::new_couch_demo(renderer, device.device, format, h, 1, 0, 1, false);
  demo->play.key_w = true;
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  std::optional<app::MenuAction> pending;
  for (int i = 0; i < 240; ++i)
    app::couch_frame_step(*demo, renderer, runtime, 1.0 / 60.0, pending);
  auto target = render_gpu::headless::make_color_target(device.device, w, h);
  auto view = target->create_view();
  gui::FrameInput input;
  input.width = w;
  input.height = h;
  for (auto _ : state) {
    app::couch_frame_step(*demo, renderer, runtime, 1.0 / 60.0, pending);
    app::couch_frame_hud(*demo, input, h, pending);
    app::couch_frame_draw(*demo, renderer, runtime, *view, w, h);
    state.PauseTiming();
    (void)device.device.poll(gpu::PollType::Wait);
    renderer.take_counters();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CouchFrameTwoBands)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A racer frame on a freehand loop of 3,000 points 2.5 apart whose route is
// built again: each frame the car is put down at the next of 16 places
// round the loop, so that every frame rebuilds the route in reach.
void BM_RacerFrameFreehandNewReach(benchmark::State& state) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  auto compiled = skorv_racer_sim::road::AuthoredGraph::from_svg(sim_test::freehand_loop(3000));
  if (!compiled.ok()) {
    state.SkipWithError("the drawing did not read");
    return;
  }
  const auto graph =
      std::make_shared<const skorv_racer_sim::road::AuthoredGraph>(std::move(compiled).value());
  render_gpu::headless::HeadlessDevice& device = **requested;
  constexpr std::uint32_t w = 720, h = 720;
  const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
  app::Renderer renderer = app::new_racer_renderer(device.device, device.queue, format, w, h, 4);
  auto demo = app::new_racer_demo(renderer, device.device, format, 3, graph, 0);
  demo->play.countdown = 0.0;
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  auto target = render_gpu::headless::make_color_target(device.device, w, h);
  auto view = target->create_view();
  std::optional<app::MenuAction> pending;
  gui::FrameInput input;
  input.width = w;
  input.height = h;
  const std::vector<skorv_racer_sim::road::EdgePiece>& pieces = graph->edges[0].pieces;
  std::size_t place = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const skorv_racer_sim::road::EdgePiece& p = pieces[(place++ % 16) * pieces.size() / 16];
    demo->play.sim.car.x = p.x;
    demo->play.sim.car.z = p.y;
    demo->play.sim.car.heading = std::atan2(std::cos(p.heading), std::sin(p.heading));
    state.ResumeTiming();
    racer_frame(state, device, renderer, *demo, runtime, pending, input, *view, w, h);
  }
}
BENCHMARK(BM_RacerFrameFreehandNewReach)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace racer_frame_bench
