// The live window's frame pacing, measured as a player runs the game: the
// built program's one-player racer on DESERT HIGHWAY without multisampling,
// in a window of a virtual X server (run through scripts/with-xvfb), paced
// as shipped and with the pacing turned off, shown and minimised (under a
// window manager, which a minimised window needs). Reported: frames a
// second (held at the display's rate when paced) and the CPU seconds the
// program spends each second (falling with it).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shell/frame_pacer.h"
#include "shell/tests/program/x_server.h"

namespace frame_pacing_bench {

using Wall = std::chrono::steady_clock;

// User plus system CPU seconds of every thread of the process so far.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // After the name: state, then fields 4 to 13, then utime and stime.
  for (int i = 0; i < 11; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double display_refresh_hz() {
  SDL_DisplayMode mode{};
  int reported = 0;
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0) reported = mode.refresh_rate;
    SDL_Quit();
  }
  return app::refresh_rate_or_default(reported);
}

void BM_RacerLiveWindow(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run through scripts/with-xvfb");
    return;
  }
  const bool paced = state.range(0) != 0;
  const bool minimised = state.range(1) != 0;
  char tmpl[] = "/tmp/skorv-pacing-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string trace = dir + "/trace.jsonl";
  const std::vector<std::string> env = {
      "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
      "SKORV_VALIDATION",
      "SKORV_MSAA=0",
      "SKORV_RACER_ASSETS=" + dir + "/assets",
      "SKORV_LIVE_TRACE=" + trace,
      "SKORV_LIVE_TRACE_EVERY=1",
      "SKORV_RACER_FULLSCREEN",
      "SKORV_FRAME_STATS",
      paced ? "SKORV_FRAME_PACING" : "SKORV_FRAME_PACING=0"};
  std::unique_ptr<program_test::WindowManager> manager;
  if (minimised) {
    manager = std::make_unique<program_test::WindowManager>(dir + "/wm.txt");
    if (!manager->ready) {
      state.SkipWithError("openbox did not start (scripts/setup installs it)");
      return;
    }
  }
  for (auto _ : state) {
    // Each run traces afresh, never read from the last run's file.
    std::filesystem::remove(trace);
    program_test::TraceTail tail(trace);
    program_test::Child child(
        program_test::spawn_program({"--racer", "--map", "1"}, env, dir + "/err.txt"));
    // Past the start: the first frames build the scene and warm the caches.
    if (!program_test::wait_until([&] { return child.reap() || tail.last_frame() >= 60; })) {
      state.SkipWithError("the racer never drew its first frames");
      break;
    }
    if (minimised) {
      program_test::XServer x;
      const auto window = x.window_of(child.pid);
      if (!window || std::system(("xdotool windowminimize " + std::to_string(*window)).c_str())) {
        state.SkipWithError("the window could not be minimised");
        break;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const std::uint64_t f0 = tail.last_frame();
    const double cpu0 = cpu_seconds(child.pid);
    const auto t0 = Wall::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::uint64_t f1 = tail.last_frame();
    const double cpu1 = cpu_seconds(child.pid);
    const double seconds = std::chrono::duration<double>(Wall::now() - t0).count();
    kill(child.pid, SIGTERM);
    child.wait_exit();
    state.SetIterationTime(seconds);
    state.counters["fps"] = static_cast<double>(f1 - f0) / seconds;
    state.counters["cpu_per_s"] = (cpu1 - cpu0) / seconds;
    state.counters["refresh_hz"] = display_refresh_hz();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_RacerLiveWindow)
    ->ArgNames({"paced", "minimised"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace frame_pacing_bench
