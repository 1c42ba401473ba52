// The one-player racer as a user runs it: the built program under a virtual
// X server on the software driver, judged by its exit code, its lines, the
// files it writes and its pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/run_program.h"
#include "render/png.h"
#include "sim/authored_graph.h"
#include "temp_dir.h"

namespace racer_program_test {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::read_file;
using program_test::run_program;

using program_test::TempDir;

// Splits text at each newline with getline, so a trailing newline adds no empty last entry:
// "a\nb\n" gives two lines and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// rfind with start position 0 can only match at the very beginning, so this counts lines that open
// with the prefix; the bool adds 0 or 1 per line.
int count_lines_starting(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines_of(text)) n += l.rfind(prefix, 0) == 0;
  return n;
}

// gtest builds a new fixture for each test, so every test gets its own TempDir and leaves nothing
// behind for the next.
class RacerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp marks the test skipped and its body never runs, so a machine without an
    // X display reports skips rather than failures.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
  }
  // The environment of every run: the software driver with validation, a
  // private saves folder, single sampling to keep frames cheap.
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    // The assets path lies inside the test's folder, so files the program saves there, such as
    // saves/settings.json read further down, belong to this test alone.
    std::vector<std::string> e = {"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                  "SKORV_VALIDATION=1",
                                  "SKORV_RACER_ASSETS=" + (dir.path / "assets").string(),
                                  "SKORV_MSAA=1",
                                  "SKORV_LIVE_TRACE",
                                  "SKORV_RACER_FULLSCREEN",
                                  "SKORV_FRAME_STATS"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // Any stderr line opening with "gpu validation:" fails the test, and the whole stderr is printed
  // so the message can be read.
  static void expect_no_validation(const ProgramRun& run) {
    EXPECT_EQ(count_lines_starting(run.err, "gpu validation:"), 0) << run.err;
  }
  // The tests pass dir.path as the last argument of run_program and then look for the program's
  // relative outputs, such as out/take, under dir.path.
  TempDir dir;
};

// Closes the lobby with car 1, waits out the countdown, drives with throttle
// and steering, pauses and resumes, with a shot in each phase.
constexpr const char* DRIVE_SCRIPT =
    "wait 100\n"
    "press 1\n"
    "wait 3200\n"
    "mark go\n"
    "down w\n"
    "down d\n"
    "wait 700\n"
    "shot driving\n"
    "up d\n"
    "press esc\n"
    "wait 400\n"
    "shot paused\n"
    "press esc\n"
    "wait 300\n"
    "up w\n";

TEST_F(RacerProgram, ScriptedDriveTakeRecordsTheRunThroughTheEncoderOrPngFrames) {
  const std::string script = dir.file("drive.take", DRIVE_SCRIPT);
  const std::string trace = (dir.path / "t.jsonl").string();
  // The shell's `command -v` exits 0 only when ffmpeg is found on PATH, which decides whether the
  // encoded checks or the PNG-frame checks apply.
  const bool have_ffmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
  const std::vector<std::string> args = {
      "--racer",     "--map",   "2",          "--take", script, "--take-out", "out/take/drive.mp4",
      "--take-size", "320x180", "--take-fps", "30"};
  // With the encoder when there is one, the PNG frames otherwise (a short
  // take below checks those whenever the encoder is present).
  std::vector<std::vector<std::string>> envs;
  // Either branch pushes a single environment, so the loop below runs once and `encoded` equals
  // have_ffmpeg.
  if (have_ffmpeg) {
    envs.push_back(env({"SKORV_LIVE_TRACE=" + trace, "SKORV_RACER_FFMPEG"}));
  } else {
    // With PATH pointing at a folder that does not exist, no encoder can be found through PATH.
    envs.push_back(env({"SKORV_LIVE_TRACE=" + trace, "SKORV_RACER_FFMPEG", "PATH=/nonexistent"}));
  }
  for (std::size_t k = 0; k < envs.size(); ++k) {
    const bool encoded = have_ffmpeg && k == 0;
    SCOPED_TRACE(encoded ? "encoder" : "png frames");
    std::error_code ec;
    // Outputs and trace from a previous pass are cleared first, so the existence checks only see
    // this run; the error_code overloads keep a missing path from throwing.
    fs::remove_all(dir.path / "out", ec);
    fs::remove(trace, ec);
    const ProgramRun run = run_program(args, envs[k], dir.path.string());
    ASSERT_EQ(run.status, 0) << run.err;
    expect_no_validation(run);
    // The last event falls on frame 141 (4.7 s); a take runs one second
    // past it: 171 frames, 5.70 s.
    const std::regex pass(
        "RESULT: PASS — take out/take/drive\\.mp4 — 171 frames, 5\\.70 s at 30 fps, "
        "[0-9]+\\.[0-9] s wall; marks out/take/marks\\.json\n");
    // regex_match has to cover all of stdout, trailing newline included, so any extra stdout line
    // fails; the wall time must have exactly one decimal digit.
    EXPECT_TRUE(std::regex_match(run.out, pass)) << run.out;
    // The mark follows 100 + 3200 ms of waits, which is 3.3 s; 3.3 s × 30 fps gives frame 99, and
    // marks.json must hold the same 3.3.
    EXPECT_NE(run.err.find("take: mark go at 3.30 s (frame 99)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("take: shot out/take/shots/driving.png"), std::string::npos);
    EXPECT_NE(run.err.find("take: shot out/take/shots/paused.png"), std::string::npos);
    EXPECT_NE(run.err.find("app: resumed (core false, state false)"), std::string::npos);
    EXPECT_NE(run.err.find("(Vulkan) · surface "), std::string::npos);
    EXPECT_NE(run.err.find(" · 320x180 · TAKE (COPY_SRC)"), std::string::npos);
    // Compared byte for byte: a two-space indent and no trailing newline.
    EXPECT_EQ(read_file((dir.path / "out/take/marks.json").string()), "{\n  \"go\": 3.3\n}");
    if (encoded) {
      const std::string probe =
          "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
          "stream=nb_read_frames -of csv=p=0 " +
          (dir.path / "out/take/drive.mp4").string() + " > " + (dir.path / "n.txt").string();
      // If ffprobe is missing or fails, the frame count check is skipped rather than failed.
      if (std::system(probe.c_str()) == 0) {
        EXPECT_EQ(read_file((dir.path / "n.txt").string()), "171\n");
      }
    } else {
      EXPECT_NE(run.err.find("take: no ffmpeg found"), std::string::npos);
      // Frames are numbered from zero with five digits, so 171 frames end at frame_00170 and
      // frame_00171 must not exist.
      const fs::path frames = dir.path / "out/take/drive.frames";
      EXPECT_TRUE(fs::exists(frames / "frame_00000.png"));
      EXPECT_TRUE(fs::exists(frames / "frame_00170.png"));
      EXPECT_FALSE(fs::exists(frames / "frame_00171.png"));
    }

    // The trace: every line's keys in byte order, the countdown run out,
    // the car moving under throttle, and the tick standing still while the
    // pause menu is open.
    const std::vector<std::string> lines = lines_of(read_file(trace));
    ASSERT_GT(lines.size(), 10u);
    bool counted_down = false, paused_seen = false;
    double max_x = 0, max_speed = 0;
    std::optional<std::uint64_t> paused_tick;
    for (const std::string& line : lines) {
      const nlohmann::json j = nlohmann::json::parse(line);
      // nlohmann::json keeps object keys sorted and dump() writes compactly, so the re-dump equals
      // the line only if the program wrote sorted keys with no spaces.
      EXPECT_EQ(j.dump(), line);  // sorted keys, compact
      EXPECT_EQ(j["mode"], "racer_solo");
      const auto& s = j["state"];
      // An exact comparison with 0.0 is used, so the countdown must reach zero itself, not merely
      // come close to it.
      if (s["countdown"].get<double>() == 0.0) counted_down = true;
      // The absolute value means movement in either direction along x counts.
      max_x = std::max(max_x, std::abs(s["pos"][0].get<double>()));
      max_speed = std::max(max_speed, s["speed"].get<double>());
      // The script pauses once, so every paused line must carry the tick of the paused line before
      // it; a tick that advances while paused fails here.
      if (s["paused"].get<bool>()) {
        paused_seen = true;
        const auto tick = j["tick"].get<std::uint64_t>();
        if (paused_tick) {
          EXPECT_EQ(tick, *paused_tick) << line;
        }
        paused_tick = tick;
      }
    }
    EXPECT_TRUE(counted_down);
    EXPECT_TRUE(paused_seen);
    EXPECT_GT(max_x, 1.0);
    EXPECT_GT(max_speed, 5.0);

    // Shots are the frames as drawn: the take's size.
    auto shot =
        render_gpu::headless::load_png_rgba((dir.path / "out/take/shots/driving.png").string());
    // This is an ASSERT, so a failed load stops the test before `shot->` is dereferenced.
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->width, 320u);
    EXPECT_EQ(shot->height, 180u);
  }
}

TEST_F(RacerProgram, WithoutAnEncoderTheTakeWritesNumberedPngFrames) {
  const std::string script = dir.file("s.take", "wait 100\n");
  const ProgramRun run =
      run_program({"--racer", "--take", script, "--take-out", "out/take/walk.mp4", "--take-size",
                   "48x32", "--take-fps", "10"},
                  env({"SKORV_RACER_FFMPEG", "PATH=/nonexistent"}), dir.path.string());
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  EXPECT_NE(run.err.find("take: no ffmpeg found (SKORV_RACER_FFMPEG / PATH / homebrew) — writing "
                         "PNG frames"),
            std::string::npos)
      << run.err;
  // A script without events records exactly one second: 10 frames.
  EXPECT_NE(run.out.find("RESULT: PASS — take out/take/walk.mp4 — 10 frames"), std::string::npos)
      << run.out;
  const fs::path frames = dir.path / "out/take/walk.frames";
  auto first = render_gpu::headless::load_png_rgba((frames / "frame_00000.png").string());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->width, 48u);
  EXPECT_EQ(first->height, 32u);
  // Ten frames are numbered 00000 to 00009.
  EXPECT_TRUE(fs::exists(frames / "frame_00009.png"));
  EXPECT_FALSE(fs::exists(frames / "frame_00010.png"));
  // A script with no mark lines still writes marks.json, as an empty object.
  EXPECT_EQ(read_file((dir.path / "out/take/marks.json").string()), "{}");
}

TEST_F(RacerProgram, AnEncoderThatDiesEarlyFailsTheTake) {
  const std::string script = dir.file("s.take", "wait 300\n");
  const std::string fake = dir.file("fake-ffmpeg", "#!/bin/sh\nexit 3\n");
  fs::permissions(fake, fs::perms::owner_all);
  const ProgramRun run = run_program({"--racer", "--take", script, "--take-out", "out/v.mp4",
                                      "--take-size", "64x64", "--take-fps", "30"},
                                     env({"SKORV_RACER_FFMPEG=" + fake}), dir.path.string());
  // The failed take must end with status 1, report FAIL on stderr and print no PASS on stdout.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("take: encoder write failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("RESULT: FAIL — take out/v.mp4 — "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("RESULT: PASS"), std::string::npos);
  expect_no_validation(run);
}

TEST_F(RacerProgram, ATakeAboveTheDeviceLimitFailsWithoutDrawing) {
  const std::string script = dir.file("s.take", "wait 100\n");
  // No --take-fps is given here; the width alone is what must be refused.
  const ProgramRun run = run_program(
      {"--racer", "--take", script, "--take-out", "out/v.mp4", "--take-size", "100000x16"},
      env({"SKORV_RACER_FFMPEG", "PATH=/nonexistent"}), dir.path.string());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("RESULT: FAIL — take size 100000x16 is above this GPU's limit "),
            std::string::npos)
      << run.err;
  // No out folder may exist afterwards, so the size is refused before anything is written.
  EXPECT_FALSE(fs::exists(dir.path / "out"));
  expect_no_validation(run);
}

TEST_F(RacerProgram, PauseLevelChangeWritesTheSixLineSettingsFile) {
  // Pick a car, open the pause menu, down twice to SENSITIVITY, one right.
  const std::string script =
      dir.file("s.take",
               "wait 100\npress 1\nwait 100\npress esc\nwait 50\npress down\nwait 50\n"
               "press down\nwait 50\npress right\nwait 100\n");
  const ProgramRun run =
      run_program({"--racer", "--take", script, "--take-out", "out/v.mp4", "--take-size", "64x64",
                   "--take-fps", "30"},
                  env({"SKORV_RACER_FFMPEG", "PATH=/nonexistent"}), dir.path.string());
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  const std::string settings = read_file((dir.path / "assets/saves/settings.json").string());
  // Six lines: the opening brace, the key line, "4,", "3", the closing bracket and the closing
  // brace, as the count below checks.
  EXPECT_EQ(settings, "{\n  \"pad_sensitivity_idx\": [\n    4,\n    3\n  ]\n}");
  EXPECT_EQ(lines_of(settings).size(), 6u);
}

TEST_F(RacerProgram, ADrawnMapRunsItsOwnRoads) {
  // The drawing built into the sim library is written to an SVG file, so it loads through
  // --map-file like any file a user would pass.
  const std::string map =
      dir.file("city.svg", std::string(skorv_racer_sim::road::skorv_city_drawing()));
  const std::string script = dir.file("s.take", "wait 100\npress 2\nwait 300\nshot drawn\n");
  const ProgramRun run =
      run_program({"--racer", "--map-file", map, "--take", script, "--take-out", "out/v.mp4",
                   "--take-size", "96x64", "--take-fps", "30"},
                  env({"SKORV_RACER_FFMPEG", "PATH=/nonexistent"}), dir.path.string());
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  // The shot falls at 100 + 300 ms = 0.4 s; one second more at 30 fps gives 1.4 × 30 = 42 frames.
  EXPECT_NE(run.out.find("RESULT: PASS — take out/v.mp4 — 42 frames"), std::string::npos)
      << run.out;
}

TEST_F(RacerProgram, CouchRaceTakeSwitchesTheMapOnceForTwoPressesAndDrives) {
  const std::string script =
      dir.file("couch.take", "wait 100\npress m\npress m\ndown w\nwait 3600\nshot couch\n");
  const std::string trace = (dir.path / "c.jsonl").string();
  const ProgramRun run = run_program({"--racer-vs", "--map", "2", "--take", script, "--take-out",
                                      "out/c.mp4", "--take-size", "128x72", "--take-fps", "15"},
                                     env({"SKORV_LIVE_TRACE=" + trace, "SKORV_LIVE_TRACE_EVERY=1",
                                          "SKORV_RACER_FFMPEG", "PATH=/nonexistent"}),
                                     dir.path.string());
  ASSERT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
  EXPECT_NE(run.out.find("RESULT: PASS — take out/c.mp4 — "), std::string::npos) << run.out;
  std::set<std::int64_t> maps;
  std::vector<std::string> lifecycle;
  double max_speed = 0;
  for (const std::string& line : lines_of(read_file(trace))) {
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["mode"], "race_2p");
    const auto& s = j["state"];
    maps.insert(s["map"].get<std::int64_t>());
    // Every traced line must report both pad slots as false.
    EXPECT_EQ(s["pad_slots"], nlohmann::json::parse("[false,false]"));
    const std::string l = s["feedback"]["lifecycle"].get<std::string>();
    // Only non-empty values that differ from the last kept one are recorded, so a trace of a, a,
    // b, b becomes [a, b]; the final value must be "racing".
    if (!l.empty() && (lifecycle.empty() || lifecycle.back() != l)) lifecycle.push_back(l);
    // Only the first half's speed is tracked, and it must exceed 1.0 at some tick.
    max_speed = std::max(max_speed, s["halves"][0]["speed"].get<double>());
  }
  // Across the whole trace the map must take the values 1 and 2 and no other.
  EXPECT_EQ(maps, (std::set<std::int64_t>{1, 2}));
  ASSERT_FALSE(lifecycle.empty());
  EXPECT_EQ(lifecycle.back(), "racing");
  EXPECT_GT(max_speed, 1.0);
}

TEST_F(RacerProgram, CouchRaceOnAOnePixelHighTakeDrawsNoEmptyBand) {
  const std::string script = dir.file("s.take", "wait 200\n");
  // A one-pixel-high take leaves very little height to split between two halves; the test asks
  // only for a clean exit with no validation messages.
  const ProgramRun run =
      run_program({"--racer-vs", "--take", script, "--take-out", "out/c.mp4", "--take-size", "64x1",
                   "--take-fps", "15"},
                  env({"SKORV_RACER_FFMPEG", "PATH=/nonexistent"}), dir.path.string());
  EXPECT_EQ(run.status, 0) << run.err;
  expect_no_validation(run);
}

TEST_F(RacerProgram, MapFileProblemsEndBeforeAnyWindow) {
  fs::create_directory(dir.path / "folder");
  const std::string broken = dir.file("broken.svg", "<svg>not a road</svg>");
  // The explicit length of 7 keeps the zero byte and the bytes after it; built from the pointer
  // alone, the string would stop at the zero byte.
  const std::string binary = dir.file("binary.svg", std::string("\xff\xfe\x00<svg", 7));
  struct Case {
    std::string path;
    int status;
    std::string prefix;
  };
  // Paths that cannot be read (missing, a folder, the bytes above, an endless device) exit with 2
  // and name the path; a readable file that is not a road exits with 1.
  const Case cases[] = {
      {(dir.path / "missing.svg").string(), 2,
       "--map-file: cannot read " + (dir.path / "missing.svg").string() + ": "},
      {(dir.path / "folder").string(), 2,
       "--map-file: cannot read " + (dir.path / "folder").string() + ": "},
      {binary, 2, "--map-file: cannot read " + binary + ": "},
      {"/dev/zero", 2, "--map-file: cannot read /dev/zero: "},
      {broken, 1, "--map-file: "},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_program({"--racer", "--map-file", c.path}, env());
    EXPECT_EQ(run.status, c.status) << c.path << "\n" << run.err;
    // rfind at position 0 returning 0 means stderr starts with the expected prefix.
    EXPECT_EQ(run.err.rfind(c.prefix, 0), 0u) << run.err;
    // One stderr line, with no "app: resumed", shows the program ended before opening any window.
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.find("app: resumed"), std::string::npos);
  }
}

}  // namespace racer_program_test
