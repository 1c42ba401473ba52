// CPU time of the race HUD: the one-player overlay of a live race frame built
// as a GUI frame (model, layout, tessellation) and painted (vertex upload,
// pass recording and submission) onto a 720x720 target, which should stay
// well under a millisecond; and the map models the race frames build.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gpu/device.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "hud/minimap.h"
#include "hud/racer_overlay.h"
#include "hud/view_map.h"
#include "race/race_map_models.h"
#include "render/headless.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace hud_bench {

using skorv_racer_sim::racer::RacerSim;
namespace road = skorv_racer_sim::road;

constexpr float kSide = 720;

RacerSim network_run() {
  return RacerSim::new_map(61474, road::map_presets()[1].second);
}

app::RacerOverlayModel hud_model(const RacerSim& sim, int frame) {
  app::RacerOverlayModel m;
  char line[64];
  std::snprintf(line, sizeof line, "SPEED %3d MPH", 100 + frame % 60);
  m.lines = {line,      "GEAR 4", "HP 4/5", "HEAT 3", "SCORE " + std::to_string(2350 + frame),
             "CHAIN x2"};
  m.toast = "TAKEDOWN  +750";
  m.minimap = app::racer_minimap_model(sim);
  m.arrow_heading = 0.55 + 0.01 * frame;
  m.arrow_label = "GOAL 1.2 MI";
  m.hit_flash = 0.5;
  m.pips = {1.0f, 0.55f, 0.0f};
  return m;
}

void BM_RacerHudGuiFrame(benchmark::State& state) {
  const RacerSim sim = network_run();
  gui::Context ctx;
  int frame = 0;
  for (auto _ : state) {
    ctx.begin_frame({kSide, kSide, 1, 1.0f / 60});
    benchmark::DoNotOptimize(app::racer_overlay(*ctx.imgui(), hud_model(sim, frame++)));
    benchmark::DoNotOptimize(ctx.end_frame());
  }
}
BENCHMARK(BM_RacerHudGuiFrame)->Unit(benchmark::kMicrosecond);

void BM_RacerHudBuildAndPaint(benchmark::State& state) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  render_gpu::headless::HeadlessDevice& hd = **requested;
  auto target =
      render_gpu::headless::make_color_target(hd.device, uint32_t(kSide), uint32_t(kSide));
  auto painter = gui::Painter::create(hd.device, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!target.ok() || !painter.ok()) {
    state.SkipWithError("no target or painter");
    return;
  }
  auto view = target->create_view();
  if (!view.ok()) {
    state.SkipWithError("no view");
    return;
  }
  const RacerSim sim = network_run();
  gui::Context ctx;
  int frame = 0;
  for (auto _ : state) {
    ctx.begin_frame({kSide, kSide, 1, 1.0f / 60});
    (void)app::racer_overlay(*ctx.imgui(), hud_model(sim, frame++));
    ImDrawData* dd = ctx.end_frame();
    auto r = painter->paint_and_submit(ctx.data(), dd,
                                       {*view, uint32_t(kSide), uint32_t(kSide), std::nullopt});
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    // The GPU's own work is not the question here: wait for it untimed.
    state.PauseTiming();
    (void)hd.device.poll(gpu::PollType::Wait);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RacerHudBuildAndPaint)->Unit(benchmark::kMicrosecond);

void BM_MinimapModelNetwork(benchmark::State& state) {
  const RacerSim sim = network_run();
  for (auto _ : state) benchmark::DoNotOptimize(app::racer_minimap_model(sim));
}
BENCHMARK(BM_MinimapModelNetwork);

void BM_MinimapModelAuthored(benchmark::State& state) {
  const RacerSim sim = RacerSim::new_map(61474, road::map_presets()[3].second);
  for (auto _ : state) benchmark::DoNotOptimize(app::racer_minimap_model(sim));
}
BENCHMARK(BM_MinimapModelAuthored);

// What the race frames pay: the authored roads from the run's cache.
void BM_MinimapModelAuthoredCached(benchmark::State& state) {
  const RacerSim sim = RacerSim::new_map(61474, road::map_presets()[3].second);
  app::MinimapRoadCache cache;
  for (auto _ : state) benchmark::DoNotOptimize(app::racer_minimap_model(sim, cache));
}
BENCHMARK(BM_MinimapModelAuthoredCached);

// The view map of a network walks 161 points from the start; the cache keeps
// them while the map stays open.
void BM_ViewMapNetworkUncached(benchmark::State& state) {
  const RacerSim sim = network_run();
  for (auto _ : state) benchmark::DoNotOptimize(app::view_map_model(sim, "MAP 2"));
}
BENCHMARK(BM_ViewMapNetworkUncached);

void BM_ViewMapNetworkCached(benchmark::State& state) {
  const RacerSim sim = network_run();
  app::ViewMapRoadCache cache;
  for (auto _ : state) benchmark::DoNotOptimize(app::view_map_model(sim, "MAP 2", cache));
}
BENCHMARK(BM_ViewMapNetworkCached);

}  // namespace hud_bench
