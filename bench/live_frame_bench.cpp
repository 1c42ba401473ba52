// Whole live race frames on the software driver, as a player sees them: the
// default 720 x 720 target with 4x MSAA, every phase the application state
// runs (step, HUD, scene, draw and HUD paint) and the wait for the GPU, frame
// after frame. One run per mode and map: the one-player racer on each of the
// four maps, on the largest drawing the compiler takes and on the hostile
// drawing families (dense points on one long ring, tiny wide pieces on one
// spot, a wide zig-zag, a wide roundabout, a long straight ring of short
// curves), the couch versus race on each map.
//
// Reported per run: frames per second (wall clock), CPU per frame (every
// thread of the process, the driver's raster threads included), the main
// thread's time in each phase of the frame (`route_ms` and the others, and
// the worst frame's route time, `route_worst_ms`), and the
// largest single allocation made after the first ten frames, both through
// the C++ allocator (`max_new_kib`) and through malloc from anywhere in the
// process (`max_malloc_kib`), with the count of allocations over 64 KiB.
//
// SKORV_BENCH_FRAMES sets the frames measured (240 by default). For the
// two-core figures run the program under `taskset -c 0,1`.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "race/couch_frame.h"
#include "race/racer_frame.h"
#include "render/frame_stats.h"
#include "render/headless.h"
#include "scene/tests/hostile_drawings.h"
#include "scene/tests/racer_run.h"
#include "sim/authored_graph.h"
#include "sim/tests/chained_drawing.h"

// The allocation watch ------------------------------------------------------------

namespace {

std::atomic<bool> g_watch{false};
std::atomic<std::size_t> g_max_new{0};
std::atomic<std::size_t> g_max_malloc{0};
std::atomic<std::size_t> g_big_new{0};
std::atomic<std::size_t> g_big_malloc{0};
constexpr std::size_t kBig = 64 * 1024;

void note(std::atomic<std::size_t>& max, std::atomic<std::size_t>& big, std::size_t n) {
  if (!g_watch.load(std::memory_order_relaxed)) return;
  std::size_t seen = max.load(std::memory_order_relaxed);
  while (n > seen && !max.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  if (n > kBig) big.fetch_add(1, std::memory_order_relaxed);
}

void* counted_new(std::size_t n) {
  note(g_max_new, g_big_new, n);
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* counted_new_aligned(std::size_t n, std::align_val_t a) {
  note(g_max_new, g_big_new, n);
  const std::size_t al = static_cast<std::size_t>(a);
  void* p = std::aligned_alloc(al, (n + al - 1) / al * al);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) {
  return counted_new(n);
}
void* operator new[](std::size_t n) {
  return counted_new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) {
  return counted_new_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return counted_new_aligned(n, a);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

// malloc from every library of the process (the driver's too), passed on to
// the C library's own heap.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
  note(g_max_malloc, g_big_malloc, n);
  return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
  note(g_max_malloc, g_big_malloc, k * n);
  return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
  note(g_max_malloc, g_big_malloc, n);
  return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
  note(g_max_malloc, g_big_malloc, n);
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
  note(g_max_malloc, g_big_malloc, n);
  return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  note(g_max_malloc, g_big_malloc, n);
  void* p = __libc_memalign(a, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {

constexpr std::uint32_t kSide = 720;
constexpr int kWarmFrames = 10;

int measured_frames() {
  if (const char* v = std::getenv("SKORV_BENCH_FRAMES")) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return 240;
}

// The milliseconds this thread's frames have spent in each phase since the
// statistics were last started.
std::vector<std::pair<std::string, double>> phase_ms_so_far() {
  return render_gpu::frame_stats::LIVE.with([](render_gpu::frame_stats::FrameStats& s) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& p : s.phases) out.emplace_back(p.name, p.ms);
    return out;
  });
}

double route_ms_so_far() {
  return render_gpu::frame_stats::LIVE.with([](render_gpu::frame_stats::FrameStats& s) {
    for (const auto& p : s.phases) {
      if (p.name == "route") return p.ms;
    }
    return 0.0;
  });
}

// Phase times on and summed over every measured frame: no summary line, no
// window ever closed.
void start_phase_times() {
  render_gpu::frame_stats::LIVE.with([](render_gpu::frame_stats::FrameStats& s) {
    s = render_gpu::frame_stats::FrameStats::start(true, render_gpu::frame_stats::steady_now,
                                                   [](std::string_view) {});
  });
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs `frame` for the warm frames, then for the measured frames with the
// allocation watch on, and reports the figures.
template <typename Frame>
void measure(benchmark::State& state, Frame&& frame) {
  for (int i = 0; i < kWarmFrames; ++i) frame();
  const int frames = measured_frames();
  g_max_new = 0;
  g_max_malloc = 0;
  g_big_new = 0;
  g_big_malloc = 0;
  start_phase_times();
  double wall = 0.0;
  double cpu = 0.0;
  double route_worst = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    g_watch = true;
    for (int i = 0; i < frames; ++i) {
      const double route_before = route_ms_so_far();
      frame();
      route_worst = std::max(route_worst, route_ms_so_far() - route_before);
    }
    g_watch = false;
    cpu += cpu_seconds() - c0;
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    wall += w;
    state.SetIterationTime(w);
  }
  const double n = static_cast<double>(frames) * static_cast<double>(state.iterations());
  state.counters["fps"] = n / wall;
  state.counters["cpu_ms_per_frame"] = cpu / n * 1e3;
  state.counters["wall_ms_per_frame"] = wall / n * 1e3;
  // Each phase of the frame, "route" among them.
  for (const auto& [name, ms] : phase_ms_so_far()) state.counters[name + "_ms"] = ms / n;
  state.counters["route_worst_ms"] = route_worst;
  state.counters["max_new_kib"] = static_cast<double>(g_max_new.load()) / 1024.0;
  state.counters["max_malloc_kib"] = static_cast<double>(g_max_malloc.load()) / 1024.0;
  state.counters["new_over_64k"] = static_cast<double>(g_big_new.load());
  state.counters["malloc_over_64k"] = static_cast<double>(g_big_malloc.load());
}

// 20,000 roads 100 long chained into one loop: the most roads the compiler
// takes.
skorv_racer_sim::road::SharedAuthoredGraph largest_drawing() {
  namespace road = skorv_racer_sim::road;
  auto built =
      road::AuthoredGraph::build(sim_test::chained_loop_drawing((road::MAX_DRAWING_ROADS - 2) / 2));
  if (!built.ok()) return nullptr;
  return std::make_shared<const road::AuthoredGraph>(std::move(built).value());
}

// What every run shares: the device, the mode's renderer at 720 x 720 with
// `samples` samples, the target and the frame's GUI input.
struct Rig {
  render_gpu::headless::HeadlessDevice device;
  app::Renderer renderer;
  gpu::Texture target;
  gpu::TextureView view;
  gui::FrameInput input;
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  std::optional<app::MenuAction> pending;

  static constexpr gpu::TextureFormat kFormat = gpu::TextureFormat::Rgba8UnormSrgb;

  // The frame's GPU work finished and its counters taken, as presenting
  // to the window would wait for it.
  void finish() {
    (void)device.device.poll(gpu::PollType::Wait);
    renderer.take_counters();
  }
};

std::unique_ptr<Rig> make_rig(benchmark::State& state, std::uint32_t samples) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return nullptr;
  }
  render_gpu::headless::HeadlessDevice device = std::move(**requested);
  app::Renderer renderer = app::new_racer_renderer(device.device, device.queue, Rig::kFormat, kSide,
                                                   kSide, app::racer_car_choice(0).spec, samples);
  auto target = render_gpu::headless::make_color_target(device.device, kSide, kSide);
  auto view = target->create_view();
  gui::FrameInput input;
  input.width = kSide;
  input.height = kSide;
  return std::make_unique<Rig>(Rig{std::move(device),
                                   std::move(renderer),
                                   std::move(*target),
                                   std::move(*view),
                                   input,
                                   {},
                                   std::nullopt});
}

// The one-player racer on map `map` (or on `graph` when one is given),
// driving at full throttle from the start.
void racer_frames(benchmark::State& state, std::size_t map,
                  const skorv_racer_sim::road::SharedAuthoredGraph& graph, std::uint32_t samples) {
  std::unique_ptr<Rig> rig = make_rig(state, samples);
  if (!rig) return;
  app::Renderer& renderer = rig->renderer;
  auto demo = app::new_racer_demo(renderer, rig->device.device, Rig::kFormat, map, graph, 0);
  demo->play.countdown = 0.0;
  demo->play.key_w = true;
  measure(state, [&] {
    app::racer_frame_step(*demo, renderer, rig->runtime, 1.0 / 60.0, rig->pending);
    app::racer_frame_hud(*demo, rig->input, rig->pending);
    app::racer_frame_scene(*demo, renderer, 1.0);
    app::racer_frame_draw(*demo, renderer, rig->view, kSide, kSide);
    rig->finish();
  });
}

// The couch versus race on map `map`, both players at full throttle.
void couch_frames(benchmark::State& state, std::size_t map, std::uint32_t samples) {
  std::unique_ptr<Rig> rig = make_rig(state, samples);
  if (!rig) return;
  app::Renderer& renderer = rig->renderer;
  auto demo =
      app::new_couch_demo(renderer, rig->device.device, Rig::kFormat, kSide, map, 0, 1, false);
  demo->play.key_w = true;
  // Past the countdown, so that both cars are on their way.
  for (int i = 0; i < 200; ++i)
    app::couch_frame_step(*demo, renderer, rig->runtime, 1.0 / 60.0, rig->pending);
  measure(state, [&] {
    app::couch_frame_step(*demo, renderer, rig->runtime, 1.0 / 60.0, rig->pending);
    app::couch_frame_hud(*demo, rig->input, kSide, rig->pending);
    app::couch_frame_draw(*demo, renderer, rig->runtime, rig->view, kSide, kSide);
    rig->finish();
  });
}

std::uint32_t samples_of(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(1));
}

void BM_LiveRacer(benchmark::State& state) {
  racer_frames(state, static_cast<std::size_t>(state.range(0)), nullptr, samples_of(state));
}
void BM_LiveRacerLargestDrawing(benchmark::State& state) {
  const skorv_racer_sim::road::SharedAuthoredGraph graph = largest_drawing();
  if (!graph) {
    state.SkipWithError("the drawing does not compile");
    return;
  }
  racer_frames(state, 3, graph, samples_of(state));
}
// A hostile family by its index in scene_test::hostile::families(); one the
// compiler refuses is skipped with the refusal.
void BM_LiveRacerHostile(benchmark::State& state) {
  namespace road = skorv_racer_sim::road;
  std::vector<scene_test::hostile::Family> families = scene_test::hostile::families();
  scene_test::hostile::Family& family = families.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(family.name));
  auto built = road::AuthoredGraph::build(family.drawing);
  if (!built.ok()) {
    state.SkipWithError(("refused: " + built.error().to_string()).c_str());
    return;
  }
  racer_frames(state, 3, std::make_shared<const road::AuthoredGraph>(std::move(built).value()),
               samples_of(state));
}
void BM_LiveCouchVersus(benchmark::State& state) {
  couch_frames(state, static_cast<std::size_t>(state.range(0)), samples_of(state));
}

// Arguments: the map by menu index (0 DESERT HIGHWAY, 1 CANYON FORKS, 2 CITY,
// 3 SKORV CITY), then the samples per pixel (4, the default, and 1 to show
// what rasterising costs).
BENCHMARK(BM_LiveRacer)
    ->ArgsProduct({{0, 1, 2, 3}, {4, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveRacerLargestDrawing)
    ->ArgsProduct({{3}, {4, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveRacerHostile)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {4}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveCouchVersus)
    ->ArgsProduct({{0, 1, 2, 3}, {4, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
