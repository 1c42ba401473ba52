// The race HUD as a take records it from the built program: on a mode's
// first frame, on the frame the countdown turns to "GO!" and on the first
// Won frame of the rival race the text is whole, the same glyph box as the
// same text a few frames later (no area hidden for a frame, none clipped to
// the width of the text before).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/run_program.h"
#include "live_program.h"
#include "render/png.h"
#include "temp_dir.h"
// Last: Xlib's macros (None, Bool, Status) would rename names after it.
#include "x_server.h"

namespace hud_take_program_test {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::read_file;
using program_test::run_program;
using program_test::TempDir;

// The box of text-white pixels inside a region of a picture.
struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << "]";
}

struct Region {
  int x0, y0, x1, y1;
};

Box glyph_box(const fs::path& png, Region r) {
  auto image = render_gpu::headless::load_png_rgba(png.string());
  EXPECT_TRUE(image.ok()) << png;
  Box b{1 << 20, 1 << 20, -1, -1};
  if (!image.ok()) return b;
  for (int y = std::max(r.y0, 0); y < std::min<int>(r.y1, image->height); ++y) {
    for (int x = std::max(r.x0, 0); x < std::min<int>(r.x1, image->width); ++x) {
      const std::uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
      if (p[0] >= 235 && p[1] >= 235 && p[2] >= 235) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
    }
  }
  return b;
}

// Holds the wall clock of a program it is preloaded into (Debian's faketime).
constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

class HudTake : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
  }
  std::vector<std::string> env(const std::string& trace) const {
    return {"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
            "SKORV_VALIDATION=1",
            "SKORV_RACER_ASSETS=" + (dir.path / "assets").string(),
            "XDG_CACHE_HOME=" + program_test::shared_art_cache().string(),
            "SKORV_MSAA=1",
            "SKORV_LIVE_TRACE=" + trace,
            "SKORV_LIVE_TRACE_EVERY=1",
            "SKORV_RACER_FULLSCREEN",
            "SKORV_FRAME_STATS",
            "SKORV_RACER_FFMPEG",
            "PATH=/nonexistent"};
  }
  TempDir dir;
};

// 20 frames a second: one shot per frame across the end of the countdown.
TEST_F(HudTake, TheFirstFrameAndTheFrameOfGoShowTheirTextWhole) {
  std::string script = "shot first\nwait 50\nshot second\nwait 50\npress 1\nwait 2700\n";
  constexpr int kShots = 16;
  for (int i = 0; i < kShots; ++i) {
    script += "shot c" + std::to_string(100 + i) + "\nwait 50\n";
  }
  script += "wait 300\nshot late\n";
  const std::string trace = (dir.path / "t.jsonl").string();
  const ProgramRun run = run_program({"--racer", "--take", dir.file("s.take", script), "--take-out",
                                      "out/r.mp4", "--take-size", "320x320", "--take-fps", "20"},
                                     env(trace), dir.path.string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("gpu validation:"), std::string::npos) << run.err;
  const fs::path shots = dir.path / "out" / "shots";

  // The lobby's first frame already holds every area the second one does.
  const Region whole{0, 0, 320, 320};
  const Box first = glyph_box(shots / "first.png", whole);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, glyph_box(shots / "second.png", whole));

  // The toast under the top edge: "1" early, "GO!" late, and every frame
  // between shows one of the two whole.
  const Region toast{40, 84, 280, 130};
  const Box one = glyph_box(shots / "c100.png", toast);
  const Box go = glyph_box(shots / "late.png", toast);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(go.empty());
  ASSERT_NE(one, go);
  int ones = 0;
  int gos = 0;
  for (int i = 0; i < kShots; ++i) {
    const std::string name = "c" + std::to_string(100 + i) + ".png";
    const Box b = glyph_box(shots / name, toast);
    ones += b == one;
    gos += b == go;
    EXPECT_TRUE(b == one || b == go)
        << name << " shows " << b << ", not 1 " << one << " or GO! " << go;
  }
  EXPECT_GT(ones, 0);
  EXPECT_GT(gos, 0);
  // The shots are the live frames: the trace saw the countdown end among them.
  bool counting = false;
  bool racing = false;
  for (const auto& j : program_test::trace_json(trace)) {
    if (j["state"]["countdown"].get<double>() > 0.0) counting = true;
    if (counting && j["state"]["countdown"].get<double>() <= 0.0) racing = true;
  }
  EXPECT_TRUE(racing);
}

// The rival race reached from the menu, recorded frame by frame (no
// encoder: numbered PNG frames). JACKAL drives to the goal while player 1
// waits; the take is stopped a little after the race is won. The goal's
// seed comes from the wall clock, and on most seeds the cops wreck JACKAL
// before it gets there, so the program runs with its wall clock held at an
// instant whose seed lets JACKAL win (the monotonic clock, which paces
// everything else, runs as ever).
TEST_F(HudTake, TheRivalRacesFirstFrameAndFirstWonFrameShowTheirTextWhole) {
  ASSERT_TRUE(fs::exists(kFaketime)) << kFaketime << " is missing (scripts/setup installs it)";
  const std::string script =
      "wait 300\npress enter\nwait 200\npress enter\nwait 200\npress enter\nwait 200\n"
      "press enter\nshot race_first\nwait 300000\nmark end\n";
  const std::string trace = (dir.path / "t.jsonl").string();
  const std::string err = (dir.path / "err.txt").string();
  std::vector<std::string> environment = env(trace);
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.insert(
      environment.end(),
      {std::string("LD_PRELOAD=") + kFaketime, "FAKETIME=2026-01-01 00:00:16",
       "FAKETIME_DONT_FAKE_MONOTONIC=1",
       // The sanitizer's runtime no longer comes first in the
       // library list, which it would otherwise refuse.
       std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
  const pid_t pid =
      program_test::spawn_program({"--take", dir.file("s.take", script), "--take-out", "out/r.mp4",
                                   "--take-size", "320x320", "--take-fps", "10"},
                                  environment, err, dir.path.string());
  ASSERT_GT(pid, 0);
  // A trace line's frame F is the take's PNG frame F - 1.
  std::int64_t first_race = -1;
  std::optional<std::int64_t> first_won;
  std::int64_t last = 0;
  bool rival_out = false;
  bool exited = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  program_test::TraceTail tail(trace);
  while (std::chrono::steady_clock::now() < give_up && !rival_out &&
         !(first_won && last >= *first_won + 10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& j : tail.read()) {
      last = j["frame"].get<std::int64_t>();
      if (j["mode"] != "race_1p_rival") continue;
      if (first_race < 0) first_race = last;
      const std::string phase = j["state"]["phase"].get<std::string>();
      if (!first_won && phase.rfind("Won", 0) == 0) first_won = last;
      const auto& halves = j["state"]["halves"];
      if (!first_won && halves.size() > 1 && halves[1]["run"] != "Running") rival_out = true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
  }
  // Ended as a player ends a take, by its window's close: cut short, it
  // keeps the frames it made (a signal stops it, and a stopped take keeps
  // none).
  if (!exited) {
    program_test::XServer x;
    std::optional<Window> window;
    program_test::wait_until([&] { return (window = x.window_of(pid)).has_value(); });
    if (window) {
      x.close(*window);
      XSync(x.display, False);
    } else {
      kill(pid, SIGKILL);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  EXPECT_FALSE(rival_out) << "JACKAL was out before anyone won: the held clock gave another seed";
  const std::string errors = read_file(err);
  EXPECT_EQ(errors.find("gpu validation:"), std::string::npos) << errors;
  ASSERT_GE(first_race, 0) << errors;
  ASSERT_TRUE(first_won) << errors;
  const std::int64_t race = first_race;
  const std::int64_t won = first_won.value_or(0);
  const fs::path frames = dir.path / "out" / "r.frames";
  const auto frame = [&](std::int64_t trace_frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(trace_frame - 1));
    return frames / name;
  };

  // The race's first frame is the shot, and it holds the band's HUD lines
  // and its "GO!" toast whole.
  const fs::path shot = dir.path / "out" / "shots" / "race_first.png";
  const Region whole{0, 0, 320, 320};
  EXPECT_EQ(glyph_box(shot, whole), glyph_box(frame(race), whole));
  const Region lines{0, 0, 320, 60};
  const Region toast{60, 94, 260, 140};
  EXPECT_FALSE(glyph_box(frame(race), toast).empty());
  EXPECT_EQ(glyph_box(frame(race), lines), glyph_box(frame(race + 3), lines));
  EXPECT_EQ(glyph_box(frame(race), toast), glyph_box(frame(race + 3), toast));

  // The first Won frame: "YOU LOSE" and the banner whole, as later on.
  const Region banner{0, 150, 320, 320};
  for (const Region& r : {toast, banner}) {
    const Box now = glyph_box(frame(won), r);
    EXPECT_FALSE(now.empty());
    EXPECT_EQ(now, glyph_box(frame(won + 8), r)) << "region from y " << r.y0;
  }
}

}  // namespace hud_take_program_test
