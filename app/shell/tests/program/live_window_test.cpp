// The live window as a player meets it: the built program in full screen in
// every mode, with and without a window manager, its titles as the X server
// holds them, a minimised window, and memory across many trips through the
// menus, each closed the way a desktop closes it. Judged by the exit code,
// the live trace, stderr, the X server and the program's resident memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contract/sanitized.h"
#include "temp_dir.h"

// Last: Xlib's macros (None, Bool, Status) would rename the game's own names.
#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using program_test::Child;
using program_test::read_file;
using program_test::TempDir;
using program_test::trace_json;
using program_test::TraceTail;
using program_test::wait_until;
using program_test::XServer;

// One mode as the command line starts it.
struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  const char* trace_mode;
  const char* title;
};

const char* const MENU_TITLE = "Skorv Racer — ↑/↓ select · Enter confirm · Esc back";
const char* const RACER_TITLE =
    "Skorv Racer — WASD drive · Shift taps nitrous · Space drift · ram the heat · Esc pause";
const char* const COUCH_TITLE =
    "Skorv Racer — COUCH VS · P1 keyboard/pad 1 · P2 pad 2 · first to the goal wins · M map · "
    "Esc pause";
const char* const RIVAL_TITLE =
    "Skorv Racer — RIVAL RACE · beat JACKAL to the goal · WASD/pad drive · Shift/Cross nitrous · "
    "Esc pause";

const ModeCase MODES[] = {
    {"menu", {}, "menu", MENU_TITLE},
    {"racer", {"--racer"}, "racer_solo", RACER_TITLE},
    {"couch", {"--racer-vs"}, "race_2p", COUCH_TITLE},
};

// Real X11 input and window-manager requests, as xdotool sends them.
int xdotool(const std::string& args) {
  return std::system(("xdotool " + args).c_str());
}

class LiveWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
    ASSERT_NE(x.display, nullptr);
  }
  std::string trace_path() const { return (dir.path / "trace.jsonl").string(); }
  std::string err_path() const { return (dir.path / "err.txt").string(); }
  // The software driver with validation, private saves and tile cache,
  // single sampling to keep frames cheap, every frame traced, no take.
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    std::vector<std::string> e = {"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                  "SKORV_VALIDATION=1",
                                  "SKORV_RACER_ASSETS=" + (dir.path / "assets").string(),
                                  "XDG_CACHE_HOME=" + program_test::shared_art_cache().string(),
                                  "SKORV_MSAA=1",
                                  "SKORV_LIVE_TRACE=" + trace_path(),
                                  "SKORV_LIVE_TRACE_EVERY=1",
                                  "SKORV_RACER_FULLSCREEN",
                                  "SKORV_FRAME_STATS",
                                  "SKORV_RACER_MENU_STATS",
                                  "SKORV_FRAME_PACING"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // Starts the program fresh (no trace yet) and waits for its window and
  // its first traced frame.
  std::unique_ptr<Child> start(const std::vector<std::string>& args,
                               const std::vector<std::string>& environment) {
    std::error_code ec;
    fs::remove(trace_path(), ec);
    tail.emplace(trace_path());
    auto child =
        std::make_unique<Child>(program_test::spawn_program(args, environment, err_path()));
    EXPECT_GT(child->pid, 0);
    window = std::nullopt;
    const bool up = wait_until([&] {
      if (child->reap()) return true;
      if (!window) window = x.window_of(child->pid);
      return window && tail->last_frame() >= 1;
    });
    EXPECT_TRUE(up && !child->status) << read_file(err_path());
    return child;
  }
  // Waits until the program has traced `frames` frames (false when it ended
  // or stalled first).
  bool run_frames(Child& child, std::uint64_t frames) {
    return wait_until([&] { return child.reap() || tail->last_frame() >= frames; }) &&
           !child.status;
  }
  // Closes the window as a desktop does and expects a clean exit with no
  // validation message.
  void close_and_expect_clean_exit(Child& child) {
    ASSERT_TRUE(window);
    x.close(*window);
    const auto status = child.wait_exit();
    const std::string err = read_file(err_path());
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("gpu validation:"), std::string::npos) << err;
  }
  std::string net_wm_name() const {
    const std::string out = program_test::command_output("LC_ALL=C.UTF-8 xprop -notype -id " +
                                                         std::to_string(*window) + " _NET_WM_NAME");
    const std::string prefix = "_NET_WM_NAME = \"";
    if (out.rfind(prefix, 0) != 0 || out.size() < prefix.size() + 2) return out;
    return out.substr(prefix.size(), out.size() - prefix.size() - 2);  // the quote and line feed
  }
  // Every mode asked for full screen covers the whole screen, whether a
  // manager grants the request or none runs to answer it. The couch race
  // asks through SKORV_RACER_FULLSCREEN, the others through the flag. Each
  // waits for the event it needs rather than a count of frames: the window
  // at the screen's size and corner (and, under a manager, the manager's
  // answer in _NET_WM_STATE), then frames drawn after that, and the window
  // still covers the screen.
  void full_screen_in_every_mode(bool with_manager) {
    const int screen_w = DisplayWidth(x.display, DefaultScreen(x.display));
    const int screen_h = DisplayHeight(x.display, DefaultScreen(x.display));
    for (const ModeCase& m : MODES) {
      SCOPED_TRACE(m.name);
      std::vector<std::string> args = m.args;
      std::vector<std::string> ask;
      if (std::string(m.name) == "couch") {
        ask.push_back("SKORV_RACER_FULLSCREEN=1");
      } else {
        args.push_back("--fullscreen");
      }
      auto child = start(args, env(ask));
      ASSERT_TRUE(window);
      const auto full_screen = [&] {
        return x.size(*window) == std::pair{screen_w, screen_h} &&
               x.origin(*window) == std::pair{0, 0} &&
               (!with_manager || x.has_state(*window, "_NET_WM_STATE_FULLSCREEN"));
      };
      const auto where = [&] {
        return std::to_string(x.size(*window).first) + "x" +
               std::to_string(x.size(*window).second) + " at " +
               std::to_string(x.origin(*window).first) + "," +
               std::to_string(x.origin(*window).second) +
               (x.has_state(*window, "_NET_WM_STATE_FULLSCREEN") ? ", full screen state"
                                                                 : ", no full screen state");
      };
      EXPECT_TRUE(wait_until(full_screen, std::chrono::seconds(30))) << where();
      // Frames go on at that size. The program hears of the change of size
      // before the X server answers this test, and reads its events before
      // each frame: the second frame after the one last traced is the first
      // begun after the change, so it is drawn at the new size.
      const std::uint64_t seen = tail->last_frame();
      ASSERT_TRUE(run_frames(*child, seen + 2)) << read_file(err_path());
      EXPECT_TRUE(full_screen()) << where();
      close_and_expect_clean_exit(*child);
      for (const auto& j : trace_json(trace_path())) EXPECT_EQ(j["mode"], m.trace_mode);
    }
  }

  TempDir dir;
  XServer x;
  std::optional<Window> window;
  std::optional<TraceTail> tail;  // the running program's trace
};

TEST_F(LiveWindow, FullScreenRunsEveryModeWithoutAWindowManager) {
  ASSERT_FALSE(x.has_window_manager());
  full_screen_in_every_mode(false);
}

TEST_F(LiveWindow, FullScreenRunsEveryModeUnderAWindowManager) {
  program_test::WindowManager manager((dir.path / "wm.txt").string());
  ASSERT_TRUE(manager.ready) << "openbox did not start (scripts/setup installs it)";
  full_screen_in_every_mode(true);
}

TEST_F(LiveWindow, EveryModeShowsItsTitleToTheXServerWhateverTheLocale) {
  // No locale at all, the C locale asked for outright, and a UTF-8 one.
  const std::vector<std::string> locales[] = {
      {"LANG", "LC_ALL", "LC_CTYPE"},
      {"LANG", "LC_ALL=C", "LC_CTYPE"},
      {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"},
  };
  for (std::size_t i = 0; i < std::size(MODES); ++i) {
    const ModeCase& m = MODES[i];
    SCOPED_TRACE(m.name);
    auto child = start(m.args, env(locales[i]));
    ASSERT_TRUE(window);
    EXPECT_EQ(net_wm_name(), m.title);
    if (std::string(m.name) == "racer") {
      // Escape held down, auto-repeated by the X server as a player's held
      // key is: the pause opens once and stays open.
      ASSERT_EQ(xdotool("windowfocus --sync " + std::to_string(*window) +
                        " keydown Escape sleep 1.5 keyup Escape"),
                0);
      ASSERT_TRUE(run_frames(*child, tail->last_frame() + 5));
      int flips = 0;
      bool paused = false;
      for (const auto& j : tail->lines) {
        const bool now = j["state"].value("paused", false);
        flips += now != paused;
        paused = now;
      }
      EXPECT_EQ(flips, 1);
      EXPECT_TRUE(paused);
    }
    if (m.args.empty()) {
      // RACE, the map, the car and GO, pressed on the window, each once the
      // screen the last one opened is traced: the race against the rival
      // names itself.
      for (const char* screen : {"Map", "VehP1", "Ready"}) {
        ASSERT_EQ(xdotool("key --window " + std::to_string(*window) + " Return"), 0);
        ASSERT_TRUE(wait_until([&] {
                      tail->read();
                      return child->reap() ||
                             (!tail->lines.empty() &&
                              tail->lines.back()["state"].value("screen", "") == screen);
                    }) &&
                    !child->status)
            << screen << ": " << read_file(err_path());
      }
      ASSERT_EQ(xdotool("key --window " + std::to_string(*window) + " Return"), 0);
      EXPECT_TRUE(wait_until([&] {
        tail->read();
        return !tail->lines.empty() && tail->lines.back()["mode"] == "race_1p_rival";
      }));
      EXPECT_EQ(net_wm_name(), RIVAL_TITLE);
    }
    close_and_expect_clean_exit(*child);
  }
}

TEST_F(LiveWindow, AMinimisedWindowSkipsItsFramesReportsThemEverySixtiethTimeAndSwitchesModes) {
  program_test::WindowManager manager((dir.path / "wm.txt").string());
  ASSERT_TRUE(manager.ready) << "openbox did not start (scripts/setup installs it)";
  auto child = start({"--racer"}, env());
  ASSERT_TRUE(window);
  ASSERT_TRUE(run_frames(*child, 10));
  const std::string id = std::to_string(*window);
  ASSERT_EQ(xdotool("windowminimize " + id), 0);
  // Frames go on being asked for and fail while nobody can see them.
  const auto failures = [&] {
    std::vector<std::uint64_t> numbers;
    const std::string head = "surface: no frame (Occluded) — failure ";
    const std::string err = read_file(err_path());
    for (std::size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
      numbers.push_back(std::strtoull(err.c_str() + at + head.size(), nullptr, 10));
    }
    return numbers;
  };
  ASSERT_TRUE(wait_until([&] { return failures().size() >= 2 || child->reap(); }))
      << read_file(err_path());
  // The pause menu's QUIT TO MENU while nobody can see the window: the menu
  // is built without a surface to draw on and starts drawing once shown.
  ASSERT_EQ(xdotool("key --window " + id + " Escape Down Down Down Return"), 0);
  EXPECT_TRUE(wait_until([&] {
    tail->read();
    return child->reap() || (!tail->lines.empty() && tail->lines.back()["mode"] == "menu");
  })) << read_file(err_path());
  ASSERT_EQ(xdotool("windowactivate " + id), 0);
  const std::uint64_t seen = tail->last_frame();
  ASSERT_TRUE(run_frames(*child, seen + 30)) << read_file(err_path());
  close_and_expect_clean_exit(*child);
  const std::vector<std::uint64_t> numbers = failures();
  ASSERT_GE(numbers.size(), 2u);
  for (std::size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], 1 + 60 * k);
}

// The resident bytes of a process, 0 when it cannot be read.
std::size_t resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(LiveWindow, MemoryComesToAPlateauAcrossModeSwitchesByRealKeys) {
  // The sanitizer keeps freed memory poisoned rather than reusing it.
  if (skorv3d_contract::ADDRESS_SANITIZED)
    GTEST_SKIP() << "resident memory means nothing under the address sanitizer";
  // Each round leaves the title for one of its modes by keys, draws a few
  // frames there, and comes back through the pause screen's QUIT TO MENU:
  // two switches a round. A small window keeps the frames cheap.
  struct Trip {
    const char* keys;
    const char* mode;
  };
  const Trip trips[] = {
      {"Return Return Return Return", "race_1p_rival"},             // RACE
      {"Down Return Return Return Return", "racer_solo"},           // CHASE
      {"Down Down Return Return Return Return Return", "race_2p"},  // COUCH VS
      {"Down Down Down Return", "racer_solo"},                      // GARAGE
  };
  // Measured on the software driver: from the fifth round to the thirtieth
  // under 1.5 MB now; 4 to 14 MB while every burst of uploads kept its staging
  // room and every menu read its art again.
  constexpr int kRounds = 30;
  constexpr std::size_t kMaxGrowth = 4u << 20;
  // The game's own memory: the validation layer's records of every live
  // object are no part of a player's game. (With the layer on, the trips
  // grew by a megabyte or two each while the game left the names it gives its
  // objects in the layer's table when it destroyed them; it takes them off
  // now, and the trips come to a plateau with the layer on too.)
  std::vector<std::string> environment = env();
  std::replace(environment.begin(), environment.end(), std::string("SKORV_VALIDATION=1"),
               std::string("SKORV_VALIDATION"));
  // One malloc arena: with one per thread, how much of the freed heap each
  // arena holds on to depends on which thread ran when, which on a busy
  // machine took the growth from about 1 MB to 3.5 MB in one run of six;
  // with one the same runs grow 0.05 to 1.5 MB.
  environment.push_back("MALLOC_ARENA_MAX=1");
  auto child = start({}, environment);
  ASSERT_TRUE(window);
  const std::string id = std::to_string(*window);
  ASSERT_EQ(xdotool("windowsize " + id + " 96 96"), 0);
  // Waits until the last few traced frames are all of `mode`.
  const auto settled_in = [&](const std::string& mode) {
    return wait_until([&] {
             tail->read();
             const auto& lines = tail->lines;
             if (child->reap() || lines.size() < 3) return child->status.has_value();
             for (std::size_t k = lines.size() - 3; k < lines.size(); ++k) {
               if (lines[k]["mode"] != mode) return false;
             }
             return true;
           }) &&
           !child->status;
  };
  ASSERT_TRUE(settled_in("menu")) << read_file(err_path());
  std::vector<std::size_t> resident;
  for (int round = 0; round < kRounds; ++round) {
    const Trip& trip = trips[round % std::size(trips)];
    SCOPED_TRACE(std::string("round ") + std::to_string(round + 1) + ", " + trip.mode);
    ASSERT_EQ(xdotool("key --window " + id + " " + trip.keys), 0);
    ASSERT_TRUE(settled_in(trip.mode)) << read_file(err_path());
    ASSERT_EQ(xdotool("key --window " + id + " Escape Down Down Down Return"), 0);
    ASSERT_TRUE(settled_in("menu")) << read_file(err_path());
    resident.push_back(resident_bytes(child->pid));
  }
  ASSERT_NE(resident.front(), 0u) << "/proc/<pid>/statm unreadable";
  std::string figures;
  for (std::size_t r : resident) figures += std::to_string(r >> 10) + " ";
  RecordProperty("resident_kib_at_the_title", figures);
  EXPECT_LE(resident.back(), resident[4] + kMaxGrowth) << "KiB back at the title: " << figures;
  close_and_expect_clean_exit(*child);
  // The menu's art was made once: every later menu showed the same tiles.
  const std::string err = read_file(err_path());
  const std::string ready = " tile(s) ready in ";
  const std::size_t first = err.find(ready);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(ready, first + 1), std::string::npos) << err;
}

}  // namespace
