// Real X11 pointer input (XTest, as xdotool sends it) on the live menu
// window of the built program, with the CRT on: a click on a title row's
// drawn text and one on a map card change the screen, clicks just outside
// the row do nothing. The rows and cards are found by the panel's own
// layout run in this process with the same look, and placed on the window
// through the glass's mapping, so the aim follows the layout and the glass.
// Each click is judged on the trace line of the frame that answered it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/run_program.h"
#include "live_program.h"
#include "menu/crt_composite.h"
#include "menu/menu_flow.h"
#include "menu/tests/menu_hit_probe.h"
#include "services/look_flags.h"
#include "temp_dir.h"

namespace menu_click_program_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using program_test::read_file;
using program_test::TempDir;

// A command's standard output (the display is this process's).
std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool have_xdotool() {
  return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

struct Look {
  const char* name;
  std::vector<std::string> args;
  bool fat;
  float bezel;
};

// The look flags of the case in this process, so that the layout probe and
// the glass see what the program sees.
struct LookFlags {
  explicit LookFlags(const Look& l) {
    app::CRT_ON = true;
    app::CRT_FAT = l.fat;
    app::CRT_BEZEL = l.bezel;
    app::CRT_CURVE = NAN;
    app::TV_MODE = false;
  }
  ~LookFlags() {
    app::CRT_FAT = false;
    app::CRT_BEZEL = NAN;
  }
};

class MenuClickProgram : public ::testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (scripts/setup adds it)";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts the menu with the look's arguments, standard error into a file.
  void start(const std::vector<std::string>& args) {
    trace_ = (dir_.path / "t.jsonl").string();
    tail_.emplace(trace_);
    err_ = (dir_.path / "err.txt").string();
    const std::vector<std::string> env = {
        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
        "SKORV_VALIDATION=1",
        "SKORV_RACER_ASSETS=" + (dir_.path / "assets").string(),
        "XDG_CACHE_HOME=" + program_test::shared_art_cache().string(),
        "SKORV_LIVE_TRACE=" + trace_,
        "SKORV_LIVE_TRACE_EVERY",
        "SKORV_RACER_FULLSCREEN",
        "SKORV_FRAME_STATS",
        "SKORV_RACER_MENU_STATS",
        "PATH=/nonexistent"};
    pid_ = program_test::spawn_program(args, env, err_);
  }

  // Waits until the trace's last line passes `seconds` of menu time;
  // returns that line.
  nlohmann::json wait_trace(double seconds) {
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < give_up) {
      const auto& lines = tail_->lines;
      tail_->read();
      if (!lines.empty() && lines.back()["t"].get<double>() >= seconds) {
        return lines.back();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ADD_FAILURE() << "the trace stopped: " << read_file(err_);
    return {};
  }

  // Waits for the line of the frame that answered a click, past frame
  // `after`: the menu writes it on that frame, with what the click did.
  nlohmann::json wait_click(std::uint64_t after) {
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < give_up) {
      tail_->read();
      for (const auto& j : tail_->lines) {
        if (j["frame"].get<std::uint64_t>() > after && j.contains("click")) return j;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ADD_FAILURE() << "no click answered: " << read_file(err_);
    return {};
  }

  // Waits for a line whose screen is `screen`.
  bool wait_screen(const std::string& screen) {
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < give_up) {
      tail_->read();
      for (const auto& j : tail_->lines) {
        if (j["state"]["screen"] == screen) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }

  std::string window() {
    std::istringstream ids(run_text("xdotool search --sync --onlyvisible --pid " +
                                    std::to_string(pid_) + " 2>/dev/null"));
    std::string id;
    ids >> id;
    return id;
  }

  // A real primary click at a window point, as a user's pointer makes it.
  void click(const std::string& win, ImVec2 at) {
    const std::string cmd = "xdotool mousemove --window " + win + " " +
                            std::to_string(std::lround(at.x)) + " " +
                            std::to_string(std::lround(at.y)) + " click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  TempDir dir_;
  pid_t pid_ = -1;
  std::string trace_;
  std::optional<program_test::TraceTail> tail_;  // the trace, read as it grows
  std::string err_;
};

TEST_P(MenuClickProgram, ARowAndACardTakeTheClickDrawnOnThemAndTheRowsSurroundingsDoNot) {
  const Look look = GetParam();
  const LookFlags flags(look);
  start(look.args);
  ASSERT_GT(pid_, 0);
  // Past the power-on and the title's reveal: the glass is at rest.
  wait_trace(1.5);
  const std::string win = window();
  ASSERT_FALSE(win.empty()) << read_file(err_);
  const std::string geometry = run_text("xdotool getwindowgeometry " + win);
  unsigned w = 0, h = 0;
  const auto at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %ux%u", &w, &h), 2) << geometry;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);

  const auto glass = app::crt_glass(w, h, app::crt_settings_from_flags(), app::CrtFrameState{});
  const auto on_window = [&](ImVec2 tube) {
    const auto p = app::crt_frame_point(glass, tube, 1.0f);
    EXPECT_TRUE(p) << tube.x << "," << tube.y;
    return p.value_or(ImVec2(0, 0));
  };

  menu_probe::PanelProbe probe(fw, fh);
  app::MenuDemo demo = app::new_menu_demo(app::FlowCards::gather(), app::MenuInstant{});
  const app::FlowView title = app::flow_view(app::MenuScreen::Title, 0, demo, demo.cards);
  const auto chase = probe.row_rect(title, fw / 2, 1);
  ASSERT_TRUE(chase);

  // The click landed on the panel where it was aimed, give or take the
  // window pixel it was rounded to.
  const auto expect_at = [&](const nlohmann::json& line, ImVec2 aim) {
    const auto& at = line["click"]["at"];
    ASSERT_TRUE(at.is_array()) << line;
    EXPECT_NEAR(at[0].get<double>(), aim.x, 2.0) << line;
    EXPECT_NEAR(at[1].get<double>(), aim.y, 2.0) << line;
  };

  // Just outside the drawn row: nothing happens. The frame that answered the
  // click says so on its line, and the screen is the title still.
  const ImVec2 c = chase->center();
  const ImVec2 outside[] = {{chase->min.x - 4.0f, c.y}, {c.x, chase->min.y - 3.0f}};
  for (const ImVec2& o : outside) {
    SCOPED_TRACE(std::string(look.name) + " at " + std::to_string(o.x) + "," + std::to_string(o.y));
    const std::uint64_t before = tail_->last_frame();
    click(win, on_window(o));
    const auto line = wait_click(before);
    EXPECT_EQ(line["state"]["screen"], "Title");
    EXPECT_EQ(line["state"]["mode"], "Race");
    EXPECT_TRUE(line["click"]["row"].is_null()) << line;
    expect_at(line, o);
  }

  // On the row's text: CHASE opens the map screen, on the frame that
  // answered the click.
  const std::uint64_t before_chase = tail_->last_frame();
  click(win, on_window(c));
  ASSERT_TRUE(wait_screen("Map")) << look.name << ": " << read_file(err_);
  const auto chosen = wait_click(before_chase);
  EXPECT_EQ(chosen["click"]["row"], 1) << chosen;
  EXPECT_EQ(chosen["state"]["screen"], "Map") << chosen;
  expect_at(chosen, c);

  // A map card, once the screen change has settled.
  demo.activate(1, app::MenuInstant{});
  ASSERT_EQ(demo.screen, app::MenuScreen::Map);
  const app::FlowView maps = app::flow_view(demo.screen, demo.cursor, demo, demo.cards);
  // Down a few columns, since one may run through the gap between cards.
  std::optional<gui::Rect> card;
  for (const float x : {0.5f, 0.3f, 0.7f}) {
    if (!card) card = probe.row_rect(maps, x * fw);
  }
  ASSERT_TRUE(card);
  const auto last = tail_->lines.back();
  wait_trace(last["t"].get<double>() + 0.5);
  const std::uint64_t before_card = tail_->last_frame();
  click(win, on_window(card->center()));
  ASSERT_TRUE(wait_screen("VehP1")) << look.name << ": " << read_file(err_);
  const auto picked = wait_click(before_card);
  EXPECT_EQ(picked["click"]["row"], probe.index()) << picked;
  EXPECT_EQ(picked["state"]["screen"], "VehP1") << picked;
  for (const auto& j : tail_->lines) {
    if (j["state"]["screen"] == "VehP1") {
      EXPECT_EQ(j["state"]["map"], probe.index()) << look.name;
      break;
    }
  }

  // Closed as a desktop would; a clean exit with no validation message.
  kill(pid_, SIGTERM);
  int wstatus = 0;
  while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  const std::string err = read_file(err_);
  EXPECT_EQ(err.find("gpu validation:"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    CrtOn, MenuClickProgram,
    ::testing::Values(Look{"default", {}, false, NAN},
                      Look{"fat_bezel", {"--crt-fat", "--crt-bezel", "0.5"}, true, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace menu_click_program_test
