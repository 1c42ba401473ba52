// Arming is once per process, so each case runs in a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "take/take_frames.h"
#include "take/take_script.h"

namespace {

namespace fs = std::filesystem;

// Makes a unique file from the mkstemp template, closes the descriptor and reopens it by path to
// write the text in binary mode; the caller removes the file when done.
std::string write_script(const std::string& text) {
  char tmpl[] = "/tmp/skorv-take-script-XXXXXX";
  const int fd = mkstemp(tmpl);
  ::close(fd);
  std::ofstream(tmpl, std::ios::binary) << text;
  return tmpl;
}

// Each case runs inside EXPECT_EXIT, so the verdict leaves the child only as its exit status: 0
// for pass, 1 for fail.
void check(bool ok) {
  std::exit(ok ? 0 : 1);
}

TEST(TakeArmed, WorkedExampleArmsAndTheClockFollowsTheFrames) {
  const std::string script =
      write_script("# a take\nwait 500\npress enter\nhold w 2000\nmark go\nshot start\n");
  const auto body = [&] {
    // The take runs 210 frames, which at 60 fps is the 3.5 s printed in the armed line.
    const auto armed = app::set_take(script, "target/take/walk.mp4", 60, 1920, 1080);
    const auto size = app::take_size();
    bool ok = armed.ok() && size == std::pair{1920u, 1080u};
    app::with_take([&](app::TakeState& take) {
      ok = ok && take.end_frame == 210 && take.events.size() == 6 && take.fps == 60;
      // 90 frames at 60 fps is 1500 ms, so the app clock must read clock_base plus 1500 ms, driven
      // by frames rather than wall time.
      take.frame_counter = 90;
    });
    const auto base = app::TAKE.state->clock_base;
    ok = ok && app::app_now() - base == std::chrono::milliseconds(1500);
    // A second arm is refused and the first output path stays, yet the expected output still holds
    // an armed line with this call's 30 fps and 1x1.
    const auto again = app::set_take(script, "other.mp4", 30, 1, 1);
    ok = ok && !again.ok() && again.error() == "the take was already armed";
    ok = ok && app::TAKE.state->output_path == "target/take/walk.mp4";
    check(ok);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0),
              "take: armed \xE2\x80\x94 " + script +
                  " \xE2\x86\x92 target/take/walk.mp4 @ 60 fps, 1920x1080, 6 events, 3.5 s\n"
                  "take: armed \xE2\x80\x94 .* @ 30 fps, 1x1, 6 events, 3.5 s");
  fs::remove(script);
}

TEST(TakeArmed, ZeroRateAndSizeAreRaisedToOne) {
  const std::string script = write_script("wait 1000\nmark m\n");
  const auto body = [&] {
    // Rate 0 and width 0 become 1 and height 5 is kept, while the printed line still shows the
    // requested 0 fps.
    const auto armed = app::set_take(script, "o.mp4", 0, 0, 5);
    bool ok = armed.ok();
    app::with_take([&](app::TakeState& take) {
      ok = ok && take.end_frame == 0 && take.fps == 1 && take.width == 1 && take.height == 5;
    });
    check(ok);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "@ 0 fps, 1x5, 1 events, 0.0 s");
  fs::remove(script);
}

// The longest take a script may ask for lasts exactly a day; a wait past it
// is refused by the parser (and fails the take) instead of arming a take
// that never ends.
TEST(TakeArmed, ADayLongTakeKeepsItsEvents) {
  // 86399000 ms is 86399 s; the take reports 86400.0 s and ends at 86400 × 60 = 5,184,000 frames.
  const std::string script = write_script("wait 86399000\nmark m\n");
  const auto body = [&] {
    bool ok = app::set_take(script, "o.mp4", 60, 8, 8).ok();
    app::with_take([&](app::TakeState& take) {
      ok = ok && take.end_frame == 86400u * 60u && take.events.size() == 1;
      // At the counter's starting value, a tick must not yet ask to finish the take.
      ok = ok && !app::take_tick(take).finish_due;
    });
    check(ok);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "events, 86400.0 s");
  fs::remove(script);
}

TEST(TakeArmed, AFailedScriptArmsNothing) {
  const std::string script = write_script("press w\nbogus\n");
  const auto body = [&] {
    const auto armed = app::set_take(script, "o.mp4", 60, 8, 8);
    // The parse error names the bad line, and a failed arm leaves no take and no take size behind.
    check(!armed.ok() && armed.error() == "take: line 2: \"bogus\"" && !app::take_armed() &&
          !app::take_size());
  };
  // An empty pattern matches any output, so only the exit code is checked.
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  fs::remove(script);
}

TEST(TakeArmed, AScriptTooLargeIsRefused) {
  // 16 << 20 is 16,777,216 bytes, the 16 MiB limit; one byte more is refused.
  const std::string script = write_script(std::string((16u << 20) + 1, '#'));
  const auto body = [&] {
    const auto armed = app::set_take(script, "o.mp4", 60, 8, 8);
    check(!armed.ok() && armed.error() == "read " + script + ": larger than 16 MiB");
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  fs::remove(script);
}

TEST(TakeArmed, ANonUtf8ScriptIsRefused) {
  // The byte 0xff never occurs in valid UTF-8.
  const std::string script = write_script("mark \xff\n");
  const auto body = [&] {
    const auto armed = app::set_take(script, "o.mp4", 60, 8, 8);
    check(!armed.ok() &&
          armed.error() == "read " + script + ": stream did not contain valid UTF-8");
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  fs::remove(script);
}

TEST(TakeArmed, ATakeLargerThanTheGpuIsRefused) {
  const std::string script = write_script("");
  const auto body = [&] {
    bool ok = app::set_take(script, "o.mp4", 60, 9000, 100).ok();
    // Width 9000 fits a GPU limit of 16384 but not 8192; the refused start makes take_end return 1
    // and print the FAIL line.
    ok = ok && app::take_start({16384, 1u << 30, 4, false}) &&
         !app::take_start({8192, 1u << 30, 4, false});
    check(ok && app::take_end(0) == 1);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0),
              "RESULT: FAIL \xE2\x80\x94 take size 9000x100 is above this GPU's limit 8192");
  fs::remove(script);
}

TEST(TakeArmed, ATakeCutShortSaysSo) {
  const std::string script = write_script("");
  const auto body = [&] {
    bool ok = app::set_take(script, "o.mp4", 60, 8, 8).ok();
    // An empty script at 60 fps ends at frame 60, so stopping at 12 cuts it short.
    app::with_take([](app::TakeState& take) { take.frame_counter = 12; });
    ok = ok && app::take_end(0) == 0 && app::take_end(0) == 0;
    check(ok);
  };
  // The $ anchor requires the cut-short line to end the output, so the second take_end must print
  // nothing more.
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "take: cut short at frame 12 of 60\n$");
  fs::remove(script);
}

}  // namespace
