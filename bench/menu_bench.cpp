// The menu's drawing cost: one menu GUI frame on the CPU (layout, panel,
// cards, text, ImGui's tessellation), and the eight menu shots as a whole on
// the headless device.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/menu_style.h"
#include "menu/menu_panel.h"
#include "menu/menu_shots.h"

namespace menu_bench {

const std::vector<std::string> kCars = {"standard", "muscle", "dune", "phantom", "hornet"};

void BM_MenuGuiFrame(benchmark::State& state) {
  gui::Context context;
  context.make_current();
  app::apply_menu_style(context.data());
  const std::vector<app::NamedMenuView> views = app::menu_shot_views_for(kCars);
  const app::FlowView& view = views[static_cast<std::size_t>(state.range(0))].view;
  const gui::FrameInput input{900, 900, 1, 1.0f / 60.0f};
  for (int i = 0; i < 3; ++i) {  // fonts baked, textures made
    context.begin_frame(input);
    app::menu_panel(app::Rect{{0, 0}, {900, 900}}, view);
    context.end_frame();
  }
  for (auto _ : state) {
    context.begin_frame(input);
    app::menu_panel(app::Rect{{0, 0}, {900, 900}}, view);
    ImDrawData* draw = context.end_frame();
    benchmark::DoNotOptimize(draw->TotalVtxCount);
  }
}
// 0 title, 4 the player 2 cars, 5 READY for two.
BENCHMARK(BM_MenuGuiFrame)->Arg(0)->Arg(4)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_MenuShotsWhole(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "skorv-menu-bench";
  std::vector<app::MenuShotJob> jobs;
  for (app::NamedMenuView& v : app::menu_shot_views_for(kCars)) {
    jobs.push_back({(dir / ("menu-" + v.name + ".png")).string(), std::move(v.view)});
  }
  for (auto _ : state) {
    const app::MenuShotOutcome out = app::render_menu_views_sized(jobs, 900, 900);
    if (out.kind != app::MenuShotOutcome::Kind::Written) {
      state.SkipWithError(out.kind == app::MenuShotOutcome::Kind::NoAdapter ? "no GPU adapter"
                                                                            : out.error.c_str());
      break;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_MenuShotsWhole)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace menu_bench
