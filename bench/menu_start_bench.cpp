// What a launch costs before the first menu picture, less the window: the
// art tiles (from a filled cache, or all rendered into an empty one), the
// device, the menu state with its placeholder renderer, and one 720 x 720
// menu frame finished on the GPU. Then the CPU side of one live menu frame:
// the GUI half and the draw submission, the GPU's own work left out.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "gpu/device.h"
#include "menu/menu_art.h"
#include "menu/menu_flow.h"
#include "menu/menu_live.h"
#include "render/headless.h"
#include "render/renderer.h"

namespace menu_start_bench {

namespace fs = std::filesystem;
using render_gpu::gamepad::PadSnapshot;

constexpr std::uint32_t kSide = 720;

// A private cache folder for the art tiles, pointed at by XDG_CACHE_HOME for
// the process's life and shared by every run (a filled cache is worth
// keeping: filling it renders every tile); the caller's own variable comes
// back at exit.
struct ScratchCache {
  fs::path root;
  std::optional<std::string> previous;

  ScratchCache() {
    if (const char* v = std::getenv("XDG_CACHE_HOME")) previous = v;
    std::string pattern = (fs::temp_directory_path() / "skorv-menu-start-XXXXXX").string();
    if (mkdtemp(pattern.data())) root = pattern;
    if (!root.empty()) setenv("XDG_CACHE_HOME", root.c_str(), 1);
  }
  ~ScratchCache() {
    if (previous) {
      setenv("XDG_CACHE_HOME", previous->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  ScratchCache(const ScratchCache&) = delete;
  ScratchCache& operator=(const ScratchCache&) = delete;

  void empty() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
  }
};

const ScratchCache& scratch_cache() {
  static const ScratchCache cache;
  return cache;
}

// Everything the first menu frame leaves alive; dropped menu first, device
// last, so that nothing outlives the device it was made on.
struct Started {
  std::optional<render_gpu::headless::HeadlessDevice> gpu;
  std::optional<render_gpu::renderer::Renderer> renderer;
  std::unique_ptr<app::MenuLive> menu;
  std::optional<gpu::Texture> target;

  ~Started() {
    target.reset();
    menu.reset();
    renderer.reset();
    gpu.reset();
  }
};

// The launch up to the first finished menu frame. The art comes first: its
// tile renders take the process's one headless device for themselves, which
// the game's windowed device never competes with.
std::optional<std::string> start_menu(Started& s, std::size_t& tiles) {
  auto art =
      std::make_shared<const app::MenuArt>(app::MenuArt::render(app::FlowCards::gather().names));
  tiles = art->tiles.size();
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok()) return requested.error();
  if (!requested->has_value()) return std::string("no GPU adapter");
  s.gpu.emplace(std::move(**requested));
  const gpu::Device& device = s.gpu->device;
  const gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;

  // The game's menu state keeps a one-triangle renderer to stay whole.
  s.renderer.emplace(render_gpu::renderer::Renderer::new_multisampled(device, s.gpu->queue, format,
                                                                      kSide, kSide, 1));
  const app::MenuInstant now = std::chrono::steady_clock::now();
  auto live = app::new_menu_live(device, format, PadSnapshot{}, std::move(art), now);
  if (!live.ok()) return live.error();
  s.menu = std::move(*live);

  auto target = render_gpu::headless::make_color_target(device, kSide, kSide);
  if (!target.ok()) return target.error();
  s.target.emplace(std::move(*target));
  auto view = s.target->create_view();
  if (!view.ok()) return view.error();
  const gui::FrameInput input{float(kSide), float(kSide), 1, 1.0f / 60.0f};
  app::MenuFrameUi ui = app::menu_frame_ui(*s.menu, PadSnapshot{}, 1.0 / 60.0, input, now);
  auto drawn =
      app::menu_frame_draw(*s.menu, ui, device, s.gpu->queue, *view, kSide, kSide, 1.0f, false);
  if (!drawn.ok()) return drawn.error();
  if (auto done = device.poll(gpu::PollType::Wait); !done.ok()) return done.error();
  return std::nullopt;
}

// Arg 0: warm cache (filled once, untimed); 1: cold (emptied before every
// launch, so all the tiles are rendered and stored again).
void BM_MenuStartToFirstFrame(benchmark::State& state) {
  const bool cold = state.range(0) == 1;
  const ScratchCache& cache = scratch_cache();
  if (cache.root.empty()) {
    state.SkipWithError("no scratch cache folder");
    return;
  }
  if (!cold) (void)app::MenuArt::render(app::FlowCards::gather().names);
  std::size_t tiles = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      cache.empty();
      state.ResumeTiming();
    }
    auto s = std::make_unique<Started>();
    if (auto why = start_menu(*s, tiles)) {
      state.SkipWithError(why->c_str());
      break;
    }
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_MenuStartToFirstFrame)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MenuStartToFirstFrame)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One live menu frame on the CPU: pad, animation, the GUI pass over the
// panel, then the painter's and the tube's submissions. The GPU wait between
// frames is untimed. Arg 0: the title; 1: the map cards with their tiles.
void BM_MenuLiveFrameCpu(benchmark::State& state) {
  const ScratchCache& cache = scratch_cache();
  if (cache.root.empty()) {
    state.SkipWithError("no scratch cache folder");
    return;
  }
  auto art =
      std::make_shared<const app::MenuArt>(app::MenuArt::render(app::FlowCards::gather().names));
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  render_gpu::headless::HeadlessDevice& gpu = **requested;
  app::MenuInstant now = std::chrono::steady_clock::now();
  auto live =
      app::new_menu_live(gpu.device, gpu::TextureFormat::Rgba8UnormSrgb, PadSnapshot{}, art, now);
  auto target = render_gpu::headless::make_color_target(gpu.device, kSide, kSide);
  if (!live.ok() || !target.ok()) {
    state.SkipWithError("no menu or target");
    return;
  }
  auto view = target->create_view();
  if (!view.ok()) {
    state.SkipWithError("no target view");
    return;
  }
  app::MenuLive& menu = **live;
  const gui::FrameInput input{float(kSide), float(kSide), 1, 1.0f / 60.0f};
  bool failed = false;
  auto frame = [&](const PadSnapshot& pad) {
    now += std::chrono::milliseconds(16);
    app::MenuFrameUi ui = app::menu_frame_ui(menu, pad, 0.016, input, now);
    auto drawn =
        app::menu_frame_draw(menu, ui, gpu.device, gpu.queue, *view, kSide, kSide, 1.0f, false);
    if (!drawn.ok()) failed = true;
  };
  auto settle = [&] { (void)gpu.device.poll(gpu::PollType::Wait); };
  if (state.range(0) == 1) {
    // Down to CHASE and across: the map screen, whose cards show tiles.
    PadSnapshot down;
    down.left_y = -0.9;
    PadSnapshot cross;
    cross.cross_edge = true;
    for (const PadSnapshot& pad : {PadSnapshot{}, down, PadSnapshot{}, cross}) {
      frame(pad);
      settle();
    }
    if (menu.demo.screen != app::MenuScreen::Map) {
      state.SkipWithError("the map screen was not reached");
      return;
    }
  }
  // Past the screen's fade and reveal, tube made, tiles uploaded.
  for (int i = 0; i < 120; ++i) {
    frame(PadSnapshot{});
    settle();
  }
  for (auto _ : state) {
    frame(PadSnapshot{});
    state.PauseTiming();
    settle();
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("a menu frame failed to draw");
  settle();
  live->reset();
}
BENCHMARK(BM_MenuLiveFrameCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace menu_start_bench
