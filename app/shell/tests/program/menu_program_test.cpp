// The game as it starts for a user: the built program without a door opens
// the CRT menu in a window (a virtual X server, the software driver with
// validation), and scripted presses lead from it into the modes and back.
// Judged by the exit code, the live trace, stderr and a shot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/run_program.h"
#include "live_program.h"
#include "render/png.h"
#include "temp_dir.h"

namespace menu_program_test {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::read_file;
using program_test::run_program;
using program_test::spawn_program;

using program_test::TempDir;

std::vector<nlohmann::json> trace_lines(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// The mode words in the order they first appear after one another.
std::vector<std::string> mode_runs(const std::vector<nlohmann::json>& lines) {
  std::vector<std::string> runs;
  for (const auto& j : lines) {
    const std::string mode = j["mode"].get<std::string>();
    if (runs.empty() || runs.back() != mode) runs.push_back(mode);
  }
  return runs;
}

class MenuProgram : public ::testing::Test {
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
            "SKORV_LIVE_TRACE_EVERY",
            "SKORV_RACER_FULLSCREEN",
            "SKORV_FRAME_STATS",
            "SKORV_RACER_MENU_STATS",
            "SKORV_RACER_FFMPEG",
            "PATH=/nonexistent"};
  }
  // A short, small take of `script` from the menu launch.
  ProgramRun take(const std::string& script, const std::string& trace) const {
    const std::string path = dir.file("s.take", script);
    return run_program(
        {"--take", path, "--take-out", "out/m.mp4", "--take-size", "320x320", "--take-fps", "15"},
        env(trace), dir.path.string());
  }
  static void expect_no_validation(const ProgramRun& run) {
    EXPECT_EQ(run.err.find("gpu validation:"), std::string::npos) << run.err;
  }
  TempDir dir;
};

TEST_F(MenuProgram, TheGameOpensOnTheTitleAndQuitEndsIt) {
  const std::string trace = (dir.path / "t.jsonl").string();
  // Up wraps from RACE to QUIT.
  const ProgramRun run = take("wait 600\nshot title\npress up\npress enter\nwait 2000\n", trace);
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  const auto lines = trace_lines(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["frame"], 1);
  EXPECT_EQ(lines.front()["mode"], "menu");
  EXPECT_EQ(lines.front()["state"], nlohmann::json::parse(R"({"cursor":0,"map":3,"mode":"Race",
            "players":1,"screen":"Title","vehicles":[null,null]})"));
  EXPECT_EQ(mode_runs(lines), std::vector<std::string>{"menu"});
  // Quit came long before the script's end.
  EXPECT_NE(run.err.find("take: cut short at frame "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("RESULT: PASS"), std::string::npos);

  // The shot shows the live menu at the take's size, not one flat colour.
  auto shot = render_gpu::headless::load_png_rgba((dir.path / "out/shots/title.png").string());
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ(shot->width, 320u);
  EXPECT_EQ(shot->height, 320u);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < shot->pixels.size(); i += 4) {
    colours.insert(shot->pixels[i] | shot->pixels[i + 1] << 8 | shot->pixels[i + 2] << 16);
  }
  EXPECT_GT(colours.size(), 16u);
}

TEST_F(MenuProgram, RaceMapCarAndGoReachTheRivalRaceAndQuitToMenuComesBack) {
  const std::string trace = (dir.path / "t.jsonl").string();
  // RACE, the city, the first car, GO; then the pause menu's fourth entry.
  const ProgramRun run = take(
      "wait 300\npress enter\nwait 200\npress enter\nwait 200\npress enter\nwait 200\n"
      "press enter\nwait 500\npress esc\nwait 100\npress down\npress down\npress down\n"
      "press enter\nwait 300\n",
      trace);
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  EXPECT_NE(run.out.find("RESULT: PASS — take out/m.mp4 — "), std::string::npos) << run.out;
  const auto lines = trace_lines(trace);
  EXPECT_EQ(mode_runs(lines), (std::vector<std::string>{"menu", "race_1p_rival", "menu"}));
  for (const auto& j : lines) {
    if (j["mode"] == "race_1p_rival") {
      EXPECT_EQ(j["state"]["map"], 3);
    }
  }
  // The menu is new again after the race: back on its title.
  EXPECT_EQ(lines.back()["state"]["screen"], "Title");
}

TEST_F(MenuProgram, CouchVsAndGarageReachTheirModes) {
  struct Case {
    const char* name;
    const char* script;
    const char* mode;
  };
  const Case cases[] = {
      // COUCH VS, the city, player 1's first car, player 2's first free car, GO.
      {"couch",
       "wait 200\npress down\npress down\npress enter\nwait 150\npress enter\nwait 150\n"
       "press enter\nwait 150\npress enter\nwait 150\npress enter\nwait 300\n",
       "race_2p"},
      // GARAGE: the one-player racer without a car, so in its lobby.
      {"garage", "wait 200\npress up\npress up\npress enter\nwait 400\n", "racer_solo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = (dir.path / (std::string(c.name) + ".jsonl")).string();
    const ProgramRun run = take(c.script, trace);
    ASSERT_EQ(run.status, 0) << run.err;
    expect_no_validation(run);
    const auto lines = trace_lines(trace);
    EXPECT_EQ(mode_runs(lines), (std::vector<std::string>{"menu", c.mode}));
    for (const auto& j : lines) {
      if (j["mode"] == "race_2p") {
        EXPECT_EQ(j["state"]["map"], 3);
      }
      // The lobby holds the run before its countdown.
      if (j["mode"] == "racer_solo") {
        EXPECT_EQ(j["state"]["countdown"], 3.0);
      }
    }
  }
}

TEST_F(MenuProgram, EscapeGoesBackAScreen) {
  const std::string trace = (dir.path / "t.jsonl").string();
  const ProgramRun run =
      take("wait 200\npress down\npress down\npress enter\nwait 200\npress esc\nwait 300\n", trace);
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  std::vector<std::string> screens;
  for (const auto& j : trace_lines(trace)) {
    const std::string s = j["state"]["screen"].get<std::string>();
    if (screens.empty() || screens.back() != s) screens.push_back(s);
  }
  EXPECT_EQ(screens, (std::vector<std::string>{"Title", "Map", "Title"}));
}

TEST_F(MenuProgram, TheStatsLineComesEveryThreeHundredFramesWhenAskedEvenByAnEmptyValue) {
  const std::string script = dir.file("s.take", "wait 4100\nmark end\n");
  std::vector<std::string> e = env((dir.path / "t.jsonl").string());
  e.push_back("SKORV_RACER_MENU_STATS=");
  const ProgramRun run = run_program(
      {"--take", script, "--take-out", "out/s.mp4", "--take-size", "64x64", "--take-fps", "60"}, e,
      dir.path.string());
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  // 306 frames: one line, after the 300th.
  const std::regex line(
      "menu frame: avg [0-9]+\\.[0-9]{2} ms, max [0-9]+\\.[0-9]{2} ms over 300 "
      "frames \\(64x64\\)\n");
  std::ptrdiff_t found = 0;
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), line);
       it != std::sregex_iterator(); ++it) {
    ++found;
  }
  EXPECT_EQ(found, 1) << run.err;
}

TEST_F(MenuProgram, TakeAloneOpensTheMenuWithoutATakeMessage) {
  // "--take" without a value arms nothing and counts as a menu-launch flag.
  const std::string trace = (dir.path / "t.jsonl").string();
  const std::string err = (dir.path / "err.txt").string();
  const pid_t pid = program_test::spawn_program({"--take"}, env(trace), err);
  ASSERT_GT(pid, 0);
  // The first traced frame says the menu is up; then the window is asked to
  // close as a desktop would (the window system turns SIGTERM into a quit).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (read_file(trace).empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGTERM);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  const auto lines = trace_lines(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["mode"], "menu");
  const std::string text = read_file(err);
  EXPECT_EQ(text.find("take"), std::string::npos) << text;
  EXPECT_EQ(text.find("RESULT"), std::string::npos) << text;
  EXPECT_EQ(text.find("gpu validation:"), std::string::npos) << text;
}

}  // namespace menu_program_test
