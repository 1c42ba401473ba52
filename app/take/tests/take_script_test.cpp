/*
 * Tests the take-script parser, key-name lookup and the unarmed take clock by comparing parsed
 * events and error texts against expected values. The small builders make the expected
 * TimedTakeEvent values. events_of and error_of run parse_take_script once and hand back either
 * the event list or the error text. Every case table is looped with the script echoed on failure.
 * Times in milliseconds become frames at the given fps and round to the nearest frame: 500 ms at
 * 60 fps is 500 * 60 / 1000 = frame 30.
 */
#include "take/take_script.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using app::parse_take_script;
using app::take_key;
using app::TakeKey;
using app::TakeKeyEvent;
using app::TakeMark;
using app::TakeShot;
using app::TimedTakeEvent;
using N = TakeKey::Named;

TakeKey ch(const char* text) {
  return TakeKey{N::Character, text};
}
TakeKey named(N n) {
  return TakeKey{n, ""};
}
TimedTakeEvent key(std::uint64_t frame, TakeKey k, bool pressed) {
  return {frame, TakeKeyEvent{std::move(k), pressed}};
}
TimedTakeEvent mark(std::uint64_t frame, const char* name) {
  return {frame, TakeMark{name}};
}
TimedTakeEvent shot(std::uint64_t frame, const char* name) {
  return {frame, TakeShot{name}};
}

// A failed parse is recorded as a test failure and still yields an empty list, so the caller's
// comparison fails as well instead of reading a value that is not there.
std::vector<TimedTakeEvent> events_of(std::string_view text, std::uint32_t fps) {
  auto parsed = parse_take_script(text, fps);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : std::vector<TimedTakeEvent>{};
}

// An unexpected success returns the marker "(parsed)", which can never equal an expected error, so
// the case fails with a readable mismatch.
std::string error_of(std::string_view text, std::uint32_t fps = 60) {
  auto parsed = parse_take_script(text, fps);
  return parsed.ok() ? "(parsed)" : parsed.error();
}

TEST(TakeKey, Names) {
  struct Case {
    const char* word;
    TakeKey key;
  };
  // Letter case is ignored for names and single characters alike. A one-character key is stored
  // lower-cased, and this covers a two-byte upper-case letter too, not just ASCII.
  const Case cases[] = {
      {"up", named(N::ArrowUp)},
      {"DOWN", named(N::ArrowDown)},
      {"Left", named(N::ArrowLeft)},
      {"right", named(N::ArrowRight)},
      {"enter", named(N::Enter)},
      {"return", named(N::Enter)},
      {"space", named(N::Space)},
      {"shift", named(N::Shift)},
      {"tab", named(N::Tab)},
      {"esc", named(N::Escape)},
      {"ESCAPE", named(N::Escape)},
      {"w", ch("w")},
      {"W", ch("w")},
      {"1", ch("1")},
      {"\xC3\x89", ch("\xC3\xA9")},
      {"\xC3\xA9", ch("\xC3\xA9")},
  };
  for (const Case& c : cases) {
    const auto got = take_key(c.word);
    ASSERT_TRUE(got.ok()) << c.word;
    EXPECT_EQ(*got, c.key) << c.word;
  }
  // The error echoes the lower-cased word, and a word of more than one character that is not a
  // known name is unknown.
  EXPECT_EQ(take_key("PgUp").error(), "take: unknown key \"pgup\"");
  EXPECT_EQ(take_key("ww").error(), "take: unknown key \"ww\"");
}

// Traced at 60 fps: wait 500 moves the clock to frame 30. press enter goes down at 30 and up one
// frame later at 31 without moving the clock, so hold w also starts at 30. The 2000 ms hold (120
// frames) releases at 150 and leaves the clock there for mark and shot. The result is sorted by
// frame, with ties kept in script order.
TEST(TakeScript, WorkedExample) {
  const auto events =
      events_of("# a take\nwait 500\npress enter\nhold w 2000\nmark go\nshot start\n", 60);
  const std::vector<TimedTakeEvent> want = {
      key(30, named(N::Enter), true), key(30, ch("w"), true), key(31, named(N::Enter), false),
      key(150, ch("w"), false),       mark(150, "go"),        shot(150, "start"),
  };
  EXPECT_EQ(events, want);
}

TEST(TakeScript, ClockAndFrames) {
  struct Case {
    const char* script;
    std::uint32_t fps;
    std::vector<TimedTakeEvent> want;
  };
  // 8.3333 ms is 0.49999 frames and rounds to 0, while 8.3334 ms rounds to 1. A negative wait
  // moves the clock back but never below frame 0. NaN and fps 0 both give frame 0.
  const Case cases[] = {
      {"press w", 60, {key(0, ch("w"), true), key(1, ch("w"), false)}},
      {"hold a 500", 60, {key(0, ch("a"), true), key(30, ch("a"), false)}},
      {"hold a 500\nmark m", 60, {key(0, ch("a"), true), key(30, ch("a"), false), mark(30, "m")}},
      {"wait 8.3333\nmark m", 60, {mark(0, "m")}},
      {"wait 8.3334\nmark m", 60, {mark(1, "m")}},
      {"wait 100\nwait -500\nmark m", 60, {mark(0, "m")}},
      {"wait 86399000\nmark m", 60, {mark(86399 * 60, "m")}},  // the last event a day allows
      {"wait 86399000\nmark m", 1000, {mark(86399000, "m")}},
      {"wait nan\nmark m", 60, {mark(0, "m")}},
      {"wait 1000\nmark m", 0, {mark(0, "m")}},
      {"up x\ndown x", 60, {key(0, ch("x"), false), key(0, ch("x"), true)}},  // script order kept
      {"wait 100\nmark late\nwait -100\nmark early", 60, {mark(0, "early"), mark(6, "late")}},
      {"mark Go extra words", 60, {mark(0, "Go")}},
      {"  \t\xC2\xA0shot  s1  \r\n", 60, {shot(0, "s1")}},  // Unicode whitespace trims
      {"# only comments\n\n   \n#x", 60, {}},
      {"", 60, {}},
      {"mark a\r", 60, {mark(0, "a")}},  // a lone carriage return is whitespace at the end
      {"\xEF\xBB\xBFmark m\nshot s", 60, {mark(0, "m"), shot(0, "s")}},  // an editor's mark
  };
  for (const Case& c : cases) EXPECT_EQ(events_of(c.script, c.fps), c.want) << c.script;
}

TEST(TakeScript, Errors) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Commands are case-sensitive, and line numbers count blank lines too. The echo drops a trailing
  // carriage return and escapes tabs, quotes, backslashes and control bytes. The day limit applies
  // to the running clock, so 86000000 plus a 399001 hold comes to 86399001 ms, one past the limit.
  const Case cases[] = {
      {"Wait 100", "take: line 1: \"Wait 100\""},
      {"down PgUp", "take: unknown key \"pgup\""},
      {"\n\n\n\n\n\n   press", "take: line 7: \"   press\""},
      {"press w\r\nbogus\tthing\r\n", "take: line 2: \"bogus\\tthing\""},
      {"wait", "take: line 1: \"wait\""},
      {"wait 1,5", "take: line 1: \"wait 1,5\""},
      {"wait 0x10", "take: line 1: \"wait 0x10\""},
      {"hold w", "take: line 1: \"hold w\""},
      {"hold zz 100", "take: unknown key \"zz\""},  // the key is tested before the time
      {"hold zz", "take: unknown key \"zz\""},
      {"mark", "take: line 1: \"mark\""},
      {"shot", "take: line 1: \"shot\""},
      {"up", "take: line 1: \"up\""},
      {"say \"hi\\\"", "take: line 1: \"say \\\"hi\\\\\\\"\""},
      {"x\x01", "take: line 1: \"x\\u{1}\""},
      // Clocks past a day (less the second after the last event) end nowhere.
      {"wait 86399000.001", "take: line 1: \"wait 86399000.001\" (a take lasts at most a day)"},
      {"mark a\nwait 1e12\nmark b", "take: line 2: \"wait 1e12\" (a take lasts at most a day)"},
      {"wait 1e400", "take: line 1: \"wait 1e400\" (a take lasts at most a day)"},
      {"wait inf", "take: line 1: \"wait inf\" (a take lasts at most a day)"},
      {"wait 86000000\nhold w 399001",
       "take: line 2: \"hold w 399001\" (a take lasts at most a day)"},
      // Only a byte-order mark at the very start is skipped; one later is
      // shown, not echoed raw.
      {"mark a\n\xEF\xBB\xBFmark b", "take: line 2: \"\\u{feff}mark b\""},
      // A shot that can never be written is refused with the script.
      {"shot ok\nshot a/b", "take: line 2: \"shot a/b\" (a shot name must not contain '/')"},
      {"shot ..", "take: line 1: \"shot ..\" (a shot name must not be \".\" or \"..\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.script), c.error) << c.script;
  // The longest shot name leaves room for ".png" within the longest file name.
  const std::string longest(app::MAX_SHOT_NAME_BYTES, 's');
  EXPECT_EQ(events_of("shot " + longest, 60),
            (std::vector<TimedTakeEvent>{shot(0, longest.c_str())}));
  const std::string error = error_of("shot " + longest + "s");
  // Only the two ends are checked, so the test does not depend on how much of the long name the
  // echo shows.
  EXPECT_TRUE(error.starts_with("take: line 1: \"shot sss")) << error;
  EXPECT_TRUE(error.ends_with("\" (a shot name is at most 251 bytes)")) << error;
}

// This has to run while no take is armed in this process, so app_now falls through to the real
// clock and lands between two Clock::now reads.
TEST(TakeClock, UnarmedReadsTheMonotonicClock) {
  EXPECT_FALSE(app::take_armed());
  EXPECT_FALSE(app::take_size().has_value());
  const auto before = app::Clock::now();
  const auto now = app::app_now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, app::Clock::now());
}

}  // namespace
