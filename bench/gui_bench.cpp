// CPU time of the GUI layer: laying out a HUD's worth of text, and a whole
// GUI frame of HUD-like shapes and text built and painted (vertex upload and
// pass recording and submission) onto a 1280x720 target. Both should stay far under a
// millisecond.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "gpu/device.h"
#include "gui/context.h"
#include "gui/menu_draw.h"
#include "gui/menu_style.h"
#include "gui/painter.h"
#include "gui/text.h"
#include "render/headless.h"

namespace gui_bench {

constexpr float kW = 1280;
constexpr float kH = 720;

void draw_hud(ImDrawList& l, int frame) {
  using namespace app;
  char line[64];
  for (int i = 0; i < 12; ++i) {
    // Text changes with frame and line, so no line repeats one laid out the frame before; 12 lines
    // at 22-pixel steps end at y = 262.
    std::snprintf(line, sizeof line, "SCORE %06d  \xC2\xB7  HEAT %d", frame * 7 + i, i % 5);
    const gui::Galley g = gui::layout(menu_terminal_job(line, menu_color::light, 14, 1));
    gui::paint_galley(l, {20, 20 + 22.0f * i}, g);
  }
  const gui::Galley speed =
      gui::layout(menu_spaced_job(std::to_string(100 + frame % 60), menu_color::green, 96, 2));
  gui::paint_galley(l, {kW - 260, kH - 140}, speed);
  for (int i = 0; i < 5; ++i) {
    // Five 24 x 16 rectangles, 30 pixels apart, near the top right.
    const Rect pip{{kW - 200 + 30.0f * i, 40}, {kW - 176 + 30.0f * i, 56}};
    l.AddRectFilled(pip.min, pip.max, menu_color::green.im(), 3);
  }
  menu_surface(l, {{kW - 240, kH - 300}, {kW - 20, kH - 160}}, 6, true, std::nullopt);
  for (int i = 0; i < 40; ++i) {
    // Forty bars 5 pixels apart, their tops set by i % 7 so their heights vary.
    l.AddLine({kW - 230.0f + i * 5, kH - 290}, {kW - 225.0f + i * 5, kH - 170 - (i % 7) * 9},
              menu_color::mid.im(), 2);
  }
  l.AddCircleFilled({kW - 130, kH - 230}, 5, menu_color::blue.im());
}

void BM_LayoutHudLines(benchmark::State& state) {
  gui::Context ctx;
  app::install_menu_font(ctx.data());
  // Layout runs inside one begun frame, ended only after the loop, so each iteration times the
  // layout alone.
  ctx.begin_frame({kW, kH, 1, 1.0f / 60});
  int n = 0;
  for (auto _ : state) {
    char line[64];
    // A counter in the text makes every line differ from the last one laid out.
    std::snprintf(line, sizeof line, "SCORE %06d  \xC2\xB7  HEAT %d", n, n % 5);
    ++n;
    benchmark::DoNotOptimize(
        gui::layout(app::menu_terminal_job(line, app::menu_color::light, 14, 1)));
  }
  ctx.end_frame();
}
BENCHMARK(BM_LayoutHudLines);

void BM_HudFrameBuildAndPaint(benchmark::State& state) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  render_gpu::headless::HeadlessDevice& hd = **requested;
  auto target = render_gpu::headless::make_color_target(hd.device, uint32_t(kW), uint32_t(kH));
  auto view = target->create_view();
  auto painter = gui::Painter::create(hd.device, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!target.ok() || !view.ok() || !painter.ok()) {
    state.SkipWithError("no target or painter");
    return;
  }
  gui::Context ctx;
  app::install_menu_font(ctx.data());
  int frame = 0;
  for (auto _ : state) {
    // Each iteration is a whole frame: begin, draw the HUD into the foreground list, end for the
    // draw data, then paint and submit it to the target.
    ctx.begin_frame({kW, kH, 1, 1.0f / 60});
    draw_hud(*ImGui::GetForegroundDrawList(), frame++);
    ImDrawData* dd = ctx.end_frame();
    auto r = painter->paint_and_submit(ctx.data(), dd,
                                       {*view, uint32_t(kW), uint32_t(kH), std::nullopt});
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    // The GPU's own work is not the question here: wait for it untimed.
    state.PauseTiming();
    (void)hd.device.poll(gpu::PollType::Wait);
    // Timing resumes before the next frame begins, so only the CPU work of building and painting
    // is counted.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HudFrameBuildAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace gui_bench
