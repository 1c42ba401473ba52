/*
 * Drives FrameStats with a hand-moved clock and a sink that keeps each printed line, so phase
 * times and the once-a-second summary can be checked exactly. A frame is bracketed by open_frame
 * and close_frame, and stamp charges the time since the previous mark to a named phase, flagged as
 * work or wait. close_frame takes, in order, bytes uploaded, draws, instanced draws, passes,
 * uniform writes, vertex uploads and buffers made, and prints and empties the window once a second
 * has passed since it started. The thread-local LIVE instance reads SKORV_FRAME_STATS on each
 * thread's first use.
 */
#include "render/frame_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace frame_stats_test {

namespace fs = render_gpu::frame_stats;
using fs::FrameStats;
using namespace std::chrono_literals;

// A clock that stands still until the test moves it.
struct FakeClock {
  fs::Instant now = fs::Instant{} + 1000s;
  // The returned lambda points back at this object, so the clock must outlive every FrameStats
  // started with it.
  fs::Clock fn() {
    return [this] { return now; };
  }
  void advance(std::chrono::nanoseconds d) { now += d; }
};

struct Lines {
  std::vector<std::string> lines;
  // Like the clock, the sink refers to this object, which must outlive the statistics that print
  // into it.
  fs::Sink fn() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

FrameStats started(FakeClock& clock, Lines& lines, bool enabled = true) {
  return FrameStats::start(enabled, clock.fn(), lines.fn());
}

TEST(FrameStatsTest, EnvironmentValuesThatSwitchItOn) {
  struct Case {
    const char* value;
    bool on;
  };
  // Off only when unset, empty, exactly "0" or not valid UTF-8; "00", "false" and a lone space all
  // switch it on.
  const Case cases[] = {
      {nullptr, false}, {"", false},  {"0", false},  {"\xff", false},
      {"1\xc3", false}, {"1", true},  {"00", true},  {"false", true},
      {" ", true},      {"0 ", true}, {"yes", true}, {"\xc3\xa9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs::enabled_by(c.value), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(FrameStatsTest, OffRecordsAndPrintsNothing) {
  FakeClock clock;
  Lines lines;
  // Disabled statistics keep no phases, counters or summary however many frames pass.
  FrameStats s = started(clock, lines, false);
  for (int f = 0; f < 10; ++f) {
    s.open_frame();
    clock.advance(150ms);
    s.stamp("sim", false);
    s.stamp("present", true);
    clock.advance(150ms);
    s.close_frame(1024, 10, 0, 1, 2, 3, 4);
  }
  EXPECT_TRUE(s.phases.empty());
  EXPECT_TRUE(lines.lines.empty());
  EXPECT_FALSE(s.last_summary.has_value());
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(s.draws, 0u);
}

// Fifty frames of 20 ms in one second: sim, a wait for the frame target,
// draw, a wait for presenting, and the rest. Frame 7 draws slowly and waits
// less, so it is the worst.
TEST(FrameStatsTest, SummaryLineForChosenPhaseTimes) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  for (int f = 0; f < 50; ++f) {
    const bool slow = f == 7;
    s.open_frame();
    clock.advance(1250us);
    s.stamp("sim", false);
    clock.advance(10ms);
    s.stamp("acquire", true);
    clock.advance(slow ? 4500us : 2500us);
    s.stamp("draw", false);
    clock.advance(slow ? 4ms : 6ms);
    s.stamp("present", true);
    clock.advance(250us);
    s.close_frame(2048, 214, 0, 1, 3, 12, f == 0 ? 5 : 0);
    if (f < 49) {
      EXPECT_TRUE(lines.lines.empty()) << "no line before a second has passed (frame " << f << ")";
    }
  }
  // A normal frame works 1.25 + 2.5 + 0.25 = 4 ms and waits 16 ms; frame 7 works 6 and waits 14,
  // so cpu is (49*4 + 6)/50 = 4.04, wait 15.96 and draw (49*2.5 + 4.5)/50 = 2.54. Wait phases show
  // only in the wait total, and the 5 buffers of frame 0 over 50 frames give 0.1.
  const std::string text =
      "50 fps  cpu 4.04 ms (worst 6.00)  wait 15.96 ms | sim 1.25 draw 2.54 rest 0.25 | draws 214 "
      "(+0 inst)  passes 1  uniform writes 3  vertex uploads 12 (2 KiB)  buffers made 0.1";
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.lines[0], "[frame] " + text);
  EXPECT_EQ(s.last_summary, text);
  // The summary empties the window.
  EXPECT_TRUE(s.phases.empty());
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(s.worst_ms, 0.0);
  EXPECT_EQ(s.bytes_uploaded, 0u);
  EXPECT_EQ(s.draws, 0u);
  EXPECT_EQ(s.buffers_made, 0u);
  EXPECT_EQ(s.window_start, clock.now);
}

TEST(FrameStatsTest, MenuFrameShowsOnlyRestAndNoWait) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  for (int f = 0; f < 60; ++f) {
    s.open_frame();
    // 1e9/60 truncates to 16666666 ns, so sixty frames would fall 40 ns short of a second; the
    // added nanosecond makes them reach it.
    clock.advance(std::chrono::nanoseconds(1000000000 / 60 + 1));
    s.close_frame(1024, 1, 0, 1, 0, 1, 0);
  }
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.lines[0],
            "[frame] 60 fps  cpu 16.67 ms (worst 16.67)  wait 0.00 ms | rest 16.67 | draws 1 (+0 "
            "inst)  passes 1  uniform writes 0  vertex uploads 1 (1 KiB)  buffers made 0.0");
}

TEST(FrameStatsTest, RepeatedNameAddsUpInItsFirstPlace) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  s.open_frame();
  clock.advance(1ms);
  s.stamp("props", false);
  clock.advance(2ms);
  s.stamp("draw", false);
  clock.advance(3ms);
  // This second "props" mark is flagged as a wait, so its 3 ms joins the phase total but not the
  // frame's work time of 1 + 2 ms.
  s.stamp("props", true);
  ASSERT_EQ(s.phases.size(), 2u);
  EXPECT_EQ(s.phases[0].name, "props");
  EXPECT_EQ(s.phases[0].ms, 4.0);
  EXPECT_FALSE(s.phases[0].wait) << "the first wait flag stays";
  EXPECT_EQ(s.phases[1].name, "draw");
  // The frame's own work time follows the flag of each mark.
  EXPECT_EQ(s.frame_ms, 3.0);
}

TEST(FrameStatsTest, WindowClosesAtTheFirstFrameAfterOneSecond) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  for (int f = 0; f < 9; ++f) {
    s.open_frame();
    clock.advance(100ms);
    s.close_frame(0, 0, 0, 0, 0, 0, 0);
  }
  EXPECT_TRUE(lines.lines.empty()) << "0.9 s prints nothing";
  EXPECT_EQ(s.frames, 9u);
  s.open_frame();
  clock.advance(100ms);
  s.close_frame(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(lines.lines.size(), 1u);
  // Ten frames of 100 ms reach exactly one second, so the window closes on reaching the second,
  // not only after passing it.
  EXPECT_EQ(lines.lines[0].rfind("[frame] 10 fps  cpu 100.00 ms (worst 100.00)", 0), 0u)
      << lines.lines[0];
  // The next window starts afresh.
  s.open_frame();
  clock.advance(500ms);
  s.close_frame(0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(s.frames, 1u);
}

TEST(FrameStatsTest, WorstCountsWorkOnly) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  s.open_frame();
  clock.advance(3ms);
  s.stamp("sim", false);
  clock.advance(900ms);
  s.stamp("present", true);
  clock.advance(2ms);
  s.close_frame(0, 0, 0, 0, 0, 0, 0);
  // Only the 3 ms of sim and the 2 ms after the last mark are work; the 900 ms wait does not count
  // toward the worst frame.
  EXPECT_EQ(s.worst_ms, 5.0);
  s.open_frame();
  clock.advance(95ms);
  s.stamp("sim", false);
  clock.advance(1ms);
  s.close_frame(0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(lines.lines.size(), 1u);
  // Two frames in 1001 ms: cpu (5 + 96)/2 = 50.5, wait 900/2 = 450, sim (3 + 95)/2 = 49 and rest
  // (2 + 1)/2 = 1.5.
  EXPECT_EQ(lines.lines[0],
            "[frame] 2 fps  cpu 50.50 ms (worst 96.00)  wait 450.00 ms | sim 49.00 rest 1.50 | "
            "draws 0 (+0 inst)  passes 0  uniform writes 0  vertex uploads 0 (0 KiB)  buffers "
            "made 0.0");
}

TEST(FrameStatsTest, SixtyKibibytesOverSixtyFramesIsOnePerFrame) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  for (int f = 0; f < 60; ++f) {
    s.open_frame();
    clock.advance(std::chrono::nanoseconds(1000000000 / 60 + 1));
    // 61440 bytes spread over 60 frames is 1024 bytes, shown as 1 KiB per frame, while the upload
    // count stays 0.
    s.close_frame(f == 0 ? 61440 : 0, 0, 0, 0, 0, 0, 0);
  }
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_NE(lines.lines[0].find("vertex uploads 0 (1 KiB)"), std::string::npos) << lines.lines[0];
}

TEST(FrameStatsTest, ClockGoingBackCountsNothing) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  s.open_frame();
  // A clock that goes backwards is clamped to a zero-length phase rather than a negative one.
  clock.advance(-5ms);
  s.stamp("sim", false);
  ASSERT_EQ(s.phases.size(), 1u);
  EXPECT_EQ(s.phases[0].ms, 0.0);
  EXPECT_EQ(s.frame_ms, 0.0);
}

TEST(FrameStatsTest, StampsBetweenFramesStillCount) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  s.open_frame();
  clock.advance(1ms);
  s.close_frame(0, 0, 0, 0, 0, 0, 0);
  clock.advance(2ms);
  // The stamp is measured from the close of the previous frame; the first slot already holds what
  // close_frame recorded.
  s.stamp("hud", false);
  ASSERT_EQ(s.phases.size(), 2u);
  EXPECT_EQ(s.phases[1].name, "hud");
  EXPECT_EQ(s.phases[1].ms, 2.0);
  // Opening the next frame clears only the frame's own work time.
  s.open_frame();
  EXPECT_EQ(s.frame_ms, 0.0);
  EXPECT_EQ(s.phases.size(), 2u);
}

TEST(FrameStatsTest, CounterSumsWrapAround) {
  FakeClock clock;
  Lines lines;
  FrameStats s = started(clock, lines);
  s.close_frame(0, 0xFFFFFFFFu, 0, 0, 0, 0, 0);
  // The draw sum wraps modulo 2^32: 4294967295 + 2 gives 1. close_frame works without a matching
  // open_frame.
  s.close_frame(0, 2, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.draws, 1u);
}

TEST(FrameStatsTest, DefaultSinkWritesOneLineToStandardError) {
  testing::internal::CaptureStderr();
  fs::print_to_stderr("[frame] hello");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frame] hello\n");
}

// Each thread reads the variable when it first uses its statistics.
TEST(FrameStatsTest, LiveFollowsTheEnvironmentPerThread) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"00", true}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("SKORV_FRAME_STATS");
    } else {
      setenv("SKORV_FRAME_STATS", c.value, 1);
    }
    bool on = !c.on;
    size_t phases = 99;
    // A fresh thread per case, since each thread reads the variable only once; when enabled, lap
    // and wait each add one phase.
    std::thread t([&] {
      fs::lap("sim");
      fs::wait("present");
      fs::LIVE.with([&](FrameStats& s) {
        on = s.enabled;
        phases = s.phases.size();
      });
    });
    t.join();
    EXPECT_EQ(on, c.on) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(phases, c.on ? 2u : 0u);
  }
  unsetenv("SKORV_FRAME_STATS");
}

TEST(FrameStatsDeathTest, NestedLiveUseIsABrokenInvariant) {
  // Calling lap inside LIVE.with reuses the same thread's statistics, which aborts the process
  // with this message.
  EXPECT_DEATH(fs::LIVE.with([](FrameStats&) { fs::lap("sim"); }),
               "frame statistics are already in use on this thread");
}

}  // namespace frame_stats_test
