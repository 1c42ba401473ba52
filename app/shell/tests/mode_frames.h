#pragma once
// Whole live frames of every screen a player meets, on a headless device and
// without a window: the CRT title menu, the flat menu (--no-crt), the
// one-player racer, its pause screen, the couch versus race and the race
// against the rival. Each frame runs the phases the application's state runs
// (step, GUI, scene, draw, HUD paint) and waits for the GPU, as presenting to
// the window would. Shared by the memory test and the live frame benchmark.
//
// Also the process's resident memory and a robust measure of its growth.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "gpu/device.h"
#include "gpu/texture.h"
#include "gui/atlas_textures.h"
#include "menu/menu_live.h"
#include "race/couch_frame.h"
#include "race/racer_frame.h"
#include "render/frame_stats.h"
#include "render/headless.h"
#include "render/live_runtime.h"
#include "services/look_flags.h"
#include "sim/authored_graph.h"

namespace mode_frames {

enum class Mode { CrtMenu, FlatMenu, Racer, Pause, Couch, Rival };

inline constexpr Mode ALL_MODES[] = {Mode::CrtMenu, Mode::FlatMenu, Mode::Racer,
                                     Mode::Pause,   Mode::Couch,    Mode::Rival};

inline const char* mode_name(Mode m) {
  switch (m) {
    case Mode::CrtMenu:
      return "CrtMenu";
    case Mode::FlatMenu:
      return "FlatMenu";
    case Mode::Racer:
      return "Racer";
    case Mode::Pause:
      return "Pause";
    case Mode::Couch:
      return "Couch";
    case Mode::Rival:
      return "Rival";
  }
  return "?";
}

struct ModeSetup {
  Mode mode = Mode::Racer;
  std::uint32_t side = 720;   // the square target's side in pixels
  std::uint32_t samples = 4;  // the races' samples per pixel
  std::size_t map = 0;        // by menu index
  // A drawing in place of the map's roads (the racer only).
  skorv_racer_sim::road::SharedAuthoredGraph graph;
  // The device's font atlases as the game shares them between its modes;
  // none gives the mode's painter a cache of its own.
  std::shared_ptr<gui::AtlasTextures> atlases;
};

// One mode's state, its target and the frame loop's clocks.
struct ModeRun {
  static constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba8UnormSrgb;

  render_gpu::headless::HeadlessDevice& gpu;
  ModeSetup setup;
  gpu::Texture target;
  gpu::TextureView view;
  gui::FrameInput input;
  std::optional<app::Renderer> renderer;
  std::unique_ptr<app::RacerDemo> racer;
  std::unique_ptr<app::CouchDemo> couch;
  std::unique_ptr<app::MenuLive> menu;
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  std::optional<app::MenuAction> pending;
  app::MenuInstant menu_now{};
  bool crt_before = true;

  ModeRun(render_gpu::headless::HeadlessDevice& device, ModeSetup s)
      : gpu(device), setup(std::move(s)), crt_before(app::CRT_ON.load()) {}
  ModeRun(const ModeRun&) = delete;
  ModeRun& operator=(const ModeRun&) = delete;
  ~ModeRun() { app::CRT_ON.store(crt_before); }

  bool is_menu() const { return setup.mode == Mode::CrtMenu || setup.mode == Mode::FlatMenu; }

  // One frame of 1/60 s.
  void frame() {
    const std::uint32_t side = setup.side;
    if (menu) {
      app::CRT_ON.store(setup.mode == Mode::CrtMenu);
      menu_now += std::chrono::microseconds(16667);
      const app::MenuFrameUi ui = app::menu_frame_ui(*menu, {}, 1.0 / 60.0, input, menu_now);
      auto drawn =
          app::menu_frame_draw(*menu, ui, gpu.device, gpu.queue, view, side, side, 1.0f, false);
      if (!drawn.ok()) std::fprintf(stderr, "mode frames: menu: %s\n", drawn.error().c_str());
    } else if (racer) {
      app::racer_frame_step(*racer, *renderer, runtime, 1.0 / 60.0, pending);
      app::racer_frame_hud(*racer, input, pending);
      app::racer_frame_scene(*racer, *renderer, 1.0);
      app::racer_frame_draw(*racer, *renderer, view, side, side);
    } else if (couch) {
      app::couch_frame_step(*couch, *renderer, runtime, 1.0 / 60.0, pending);
      app::couch_frame_hud(*couch, input, side, pending);
      app::couch_frame_draw(*couch, *renderer, runtime, view, side, side);
    }
    (void)gpu.device.poll(gpu::PollType::Wait);
    // The wait for the GPU is the frame's present, a wait as in the live
    // game: unstamped, it would count as the next frame's first work phase.
    render_gpu::frame_stats::wait("present");
    if (renderer) renderer->take_counters();
  }
};

// The mode built on `device` with its target; none (and the reason in
// `error`) when a part cannot be made. The racer and the pause screen drive
// at full throttle from the start; the couch races are run past their
// countdown so that both cars are on their way.
inline std::unique_ptr<ModeRun> make_mode_run(render_gpu::headless::HeadlessDevice& device,
                                              const ModeSetup& setup, std::string& error) {
  auto run = std::make_unique<ModeRun>(device, setup);
  const std::uint32_t side = setup.side;
  auto target = render_gpu::headless::make_color_target(device.device, side, side);
  if (!target.ok()) {
    error = target.error();
    return nullptr;
  }
  auto view = target->create_view();
  if (!view.ok()) {
    error = view.error();
    return nullptr;
  }
  run->target = std::move(*target);
  run->view = std::move(*view);
  run->input.width = static_cast<float>(side);
  run->input.height = static_cast<float>(side);
  run->input.pixels_per_point = 1.0f;
  run->input.dt = 1.0f / 60.0f;
  if (run->is_menu()) {
    auto live = app::new_menu_live(device.device, ModeRun::kFormat, {}, nullptr, run->menu_now,
                                   setup.atlases);
    if (!live.ok()) {
      error = live.error();
      return nullptr;
    }
    run->menu = std::move(*live);
    return run;
  }
  run->renderer.emplace(app::new_racer_renderer(device.device, device.queue, ModeRun::kFormat, side,
                                                side, setup.samples));
  if (setup.mode == Mode::Racer || setup.mode == Mode::Pause) {
    run->racer = app::new_racer_demo(*run->renderer, device.device, ModeRun::kFormat, setup.map,
                                     setup.graph, 0, {}, 1.0f, setup.atlases);
    run->racer->play.countdown = 0.0;
    run->racer->play.key_w = true;
    if (setup.mode == Mode::Pause) run->racer->play.pause.toggle();
    return run;
  }
  run->couch = app::new_couch_demo(*run->renderer, device.device, ModeRun::kFormat, side, setup.map,
                                   0, 1, setup.mode == Mode::Rival, setup.atlases);
  run->couch->play.key_w = true;
  for (int i = 0; i < 200; ++i) {
    app::couch_frame_step(*run->couch, *run->renderer, run->runtime, 1.0 / 60.0, run->pending);
  }
  return run;
}

// The process's resident memory in bytes (0 when it cannot be read). Read
// without the C library's buffered files, so that it allocates nothing in
// the middle of a run whose allocations are counted.
inline std::size_t resident_bytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  unsigned long size = 0, resident = 0;
  if (std::sscanf(text, "%lu %lu", &size, &resident) != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The least-squares slope of `samples` (bytes, one per frame) in bytes per
// frame: a steady climb shows in it while a single step late or early in the
// run counts for little; 0 for fewer than two samples.
inline double growth_per_frame(std::span<const std::size_t> samples) {
  const std::size_t n = samples.size();
  if (n < 2) return 0.0;
  double mean_x = 0.0, mean_y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mean_x += static_cast<double>(i);
    mean_y += static_cast<double>(samples[i]);
  }
  mean_x /= static_cast<double>(n);
  mean_y /= static_cast<double>(n);
  double sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = static_cast<double>(i) - mean_x;
    sxy += dx * (static_cast<double>(samples[i]) - mean_y);
    sxx += dx * dx;
  }
  return sxy / sxx;
}

// The growth of a run in its two halves, bytes per frame each: a steady
// climb shows in both, a single step (a pool filled, a buffer doubled) in one
// only.
struct HalvesGrowth {
  double first = 0.0;
  double second = 0.0;

  // Whether memory rose by more than `bytes_per_frame` a frame in both
  // halves.
  bool climbs(double bytes_per_frame) const {
    return first > bytes_per_frame && second > bytes_per_frame;
  }
};

inline HalvesGrowth halves_growth(std::span<const std::size_t> samples) {
  const std::size_t half = samples.size() / 2;
  return {growth_per_frame(samples.first(half)), growth_per_frame(samples.subspan(half))};
}

}  // namespace mode_frames
