// Whole live frames on the software driver, as a player sees them: the
// default 720 x 720 target with 4x MSAA, every phase the application state
// runs (step, HUD, scene, draw and HUD paint) and the wait for the GPU, frame
// after frame. One run per mode and map: the one-player racer on each of the
// four maps, on the largest drawing the compiler takes and on the worst
// drawing of each hostile family the drawing budget still takes (dense
// points on one long road, straight roads of short curves, tiny pieces
// folded on one spot, a wide zig-zag, a wide roundabout: compare their fps
// with SKORV CITY's, BM_LiveRacer/3/4, in the same run), racing and with the
// view map open on SKORV CITY and on the drawings that ask the whole-map
// views for the most (BM_LiveWholeMap), the couch versus race on each map;
// and every screen once on the
// first map (the CRT menu, the flat menu, the racer, its pause screen, the
// couch and the rival race).
//
// Reported per run: frames per second (wall clock), CPU per frame (every
// thread of the process, the driver's raster threads included), the main
// thread's time in each phase of the frame (`route_ms` and the others, the
// wait for the GPU at the frame's end as `present_ms`, and the worst frame's
// route time, `route_worst_ms`), the
// largest single allocation made after the first ten frames, both through
// the C++ allocator (`max_new_kib`) and through malloc from anywhere in the
// process (`max_malloc_kib`), with the count of allocations over 64 KiB; and
// the resident memory after the first and the last measured frame with its
// fitted growth a frame, over all the frames and over their second half.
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

#include "render/frame_stats.h"
#include "render/headless.h"
#include "shell/tests/mode_frames.h"
#include "sim/authored_graph.h"
#include "sim/tests/chained_drawing.h"
#include "sim/tests/hostile_drawings.h"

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
// allocation watch on, and reports the figures, resident memory included.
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
  std::vector<std::size_t> resident;
  resident.reserve(static_cast<std::size_t>(frames));
  double route_worst = 0.0;
  for (auto _ : state) {
    resident.clear();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    g_watch = true;
    for (int i = 0; i < frames; ++i) {
      const double route_before = route_ms_so_far();
      frame();
      route_worst = std::max(route_worst, route_ms_so_far() - route_before);
      resident.push_back(mode_frames::resident_bytes());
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
  if (!resident.empty()) {
    const mode_frames::HalvesGrowth growth = mode_frames::halves_growth(resident);
    state.counters["rss_first_mib"] = static_cast<double>(resident.front()) / (1 << 20);
    state.counters["rss_last_mib"] = static_cast<double>(resident.back()) / (1 << 20);
    state.counters["rss_kib_per_frame"] = mode_frames::growth_per_frame(resident) / 1024.0;
    state.counters["rss_kib_per_frame_2nd_half"] = growth.second / 1024.0;
  }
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

// One mode at 720 x 720 on a device of its own, handed to `body`.
template <typename Body>
void with_mode_run(benchmark::State& state, const mode_frames::ModeSetup& setup, Body&& body) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok() || !requested->has_value()) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  std::string error;
  auto run = mode_frames::make_mode_run(**requested, setup, error);
  if (!run) {
    state.SkipWithError(error.c_str());
    return;
  }
  body(*run);
}

// One mode, measured.
void mode_frames_run(benchmark::State& state, const mode_frames::ModeSetup& setup) {
  with_mode_run(state, setup,
                [&](mode_frames::ModeRun& run) { measure(state, [&] { run.frame(); }); });
}

mode_frames::ModeSetup setup_of(mode_frames::Mode mode, std::int64_t map, std::int64_t samples) {
  mode_frames::ModeSetup setup;
  setup.mode = mode;
  setup.side = kSide;
  setup.map = static_cast<std::size_t>(map);
  setup.samples = static_cast<std::uint32_t>(samples);
  return setup;
}

// The one-player racer on a map, driving at full throttle from the start.
void BM_LiveRacer(benchmark::State& state) {
  mode_frames_run(state, setup_of(mode_frames::Mode::Racer, state.range(0), state.range(1)));
}
// The same on the largest drawing.
void BM_LiveRacerLargestDrawing(benchmark::State& state) {
  mode_frames::ModeSetup setup = setup_of(mode_frames::Mode::Racer, 3, state.range(1));
  setup.graph = largest_drawing();
  if (!setup.graph) {
    state.SkipWithError("the drawing does not compile");
    return;
  }
  mode_frames_run(state, setup);
}
// The worst accepted drawing of a hostile family, by its index in
// sim_test::hostile_families(); one the compiler refuses is skipped with the
// refusal.
void BM_LiveRacerHostile(benchmark::State& state) {
  namespace road = skorv_racer_sim::road;
  const std::vector<sim_test::HostileFamily> families = sim_test::hostile_families();
  const sim_test::HostileFamily& family = families.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(family.name));
  auto built = road::AuthoredGraph::from_svg(family.inside);
  if (!built.ok()) {
    state.SkipWithError(("refused: " + built.error().to_string()).c_str());
    return;
  }
  mode_frames::ModeSetup setup = setup_of(mode_frames::Mode::Racer, 3, state.range(1));
  setup.graph = std::make_shared<const road::AuthoredGraph>(std::move(built).value());
  mode_frames_run(state, setup);
}
// The view map and the minimap on the drawings that ask them for the most:
// the first argument picks SKORV CITY (0) or a whole-map drawing by its index
// in sim_test::whole_map_drawings() plus one, the second races (0) or keeps
// the view map open (1). With the view map, the resident memory is also
// taken after 30 racing frames before it opens (`rss_before_open_mib`) and
// 30 frames after it closes (`rss_after_close_mib`).
void BM_LiveWholeMap(benchmark::State& state) {
  namespace road = skorv_racer_sim::road;
  mode_frames::ModeSetup setup = setup_of(mode_frames::Mode::Racer, 3, 4);
  const auto drawing = static_cast<std::size_t>(state.range(0));
  if (drawing > 0) {
    const sim_test::WholeMapDrawing d = sim_test::whole_map_drawings().at(drawing - 1);
    state.SetLabel(std::string(d.name));
    auto built = road::AuthoredGraph::from_svg(d.svg);
    if (!built.ok()) {
      state.SkipWithError(("refused: " + built.error().to_string()).c_str());
      return;
    }
    setup.graph = std::make_shared<const road::AuthoredGraph>(std::move(built).value());
  } else {
    state.SetLabel("SKORV CITY");
  }
  const bool view_map = state.range(1) != 0;
  with_mode_run(state, setup, [&](mode_frames::ModeRun& run) {
    const auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) run.frame();
      return static_cast<double>(mode_frames::resident_bytes()) / (1 << 20);
    };
    const double before = frames(view_map ? 30 : 0);
    run.racer->play.view_map = view_map;
    measure(state, [&] { run.frame(); });
    if (!view_map) return;
    run.racer->play.view_map = false;
    state.counters["rss_before_open_mib"] = before;
    state.counters["rss_after_close_mib"] = frames(30);
  });
}

// The couch versus race on a map, both players at full throttle past the
// countdown.
void BM_LiveCouchVersus(benchmark::State& state) {
  mode_frames_run(state, setup_of(mode_frames::Mode::Couch, state.range(0), state.range(1)));
}
// Every screen on the first map with the races' default 4 samples, for the
// resident memory over the frames: the CRT menu, the flat menu, the racer,
// its pause screen, the couch race and the rival race.
void BM_LiveScreen(benchmark::State& state) {
  const auto mode = mode_frames::ALL_MODES[state.range(0)];
  state.SetLabel(mode_frames::mode_name(mode));
  mode_frames_run(state, setup_of(mode, 0, 4));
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
// Arguments: the family, then the samples per pixel.
BENCHMARK(BM_LiveRacerHostile)
    ->ArgsProduct({benchmark::CreateDenseRange(
                       0, static_cast<int>(sim_test::hostile_families().size()) - 1, 1),
                   {4}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveWholeMap)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveCouchVersus)
    ->ArgsProduct({{0, 1, 2, 3}, {4, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Argument: the screen, in the order above.
BENCHMARK(BM_LiveScreen)
    ->DenseRange(0, static_cast<int>(std::size(mode_frames::ALL_MODES)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
