/*
 * Tests the menu's look flags: how parse_f32 reads a float, which argument lists menu_only_flags
 * accepts, what apply_menu_tv_flags writes into the app's shared settings, and which shot clocks
 * menu_clock_problem refuses. apply_menu_tv_flags works through globals in app (CRT_ON, CRT_FAT,
 * CRT_BEZEL, CRT_CURVE, STATIC_FRAME, MENU_CLOCK), so its test seeds them, applies, then reads
 * them back, case by case.
 */
#include "cli/tv_look_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using skorv_racer::apply_menu_tv_flags;
using skorv_racer::Args;
using skorv_racer::menu_only_flags;
using skorv_racer::parse_f32;

// The text must be all number: a sign, digits with a dot on either side or none, and an exponent
// that has digits; inf, infinity and nan in any case. "1e50" is past the largest float and reads
// as infinity rather than failing.
TEST(LookFlags, FloatGrammar) {
  struct Case {
    const char* text;
    std::optional<float> value;  // NaN compares by isnan
  };
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"0.4", 0.4f},
      {"-1", -1.0f},
      {"+2.5", 2.5f},
      {"1.", 1.0f},
      {".5", 0.5f},
      {"1e3", 1000.0f},
      {"1E-1", 0.1f},
      {"2.5e+1", 25.0f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"NaN", nan},
      {"+nan", nan},
      {"1e50", inf},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1p3", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infin", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_f32(c.text);
    // An assertion, so a case where only one side holds a value stops here before either is
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (!got) continue;
    // NaN never equals itself, so EXPECT_EQ would fail on a correct NaN.
    if (std::isnan(*c.value))
      EXPECT_TRUE(std::isnan(*got)) << c.text;
    else
      EXPECT_EQ(*got, *c.value) << c.text;
  }
}

// True only when every word after the program path is a look or take flag; a flag's value is
// skipped without being read. An empty list and "--take" at the end both pass, while any other
// word, "--clock" or a flag in other case does not.
TEST(LookFlags, MenuOnlyTest) {
  struct Case {
    Args args;
    bool menu;
  };
  const Case cases[] = {
      {{}, true},
      {{"p"}, true},
      {{"p", "--tv", "--no-crt", "--fullscreen", "--crt-fat"}, true},
      {{"p", "--take"}, true},  // last and only: nothing to skip
      {{"p", "--take", "s.take", "--take-out", "o.mp4", "--take-fps", "30", "--take-size", "2"},
       true},
      {{"p", "--crt-bezel", "0.1", "--crt-curve", "x"}, true},
      {{"p", "--take-out", "--some-word", "--tv"}, true},  // the value is skipped unchecked
      {{"p", "--take-out", "--racer"}, true},
      {{"p", "--clock", "2"}, false},
      {{"p", "--static-frame", "3"}, false},
      {{"p", "--map", "2"}, false},
      {{"p", "--tv", "extra"}, false},
      {{"p", "--TV"}, false},
  };
  // The size of the list names the failing case.
  for (const Case& c : cases) EXPECT_EQ(menu_only_flags(c.args), c.menu) << c.args.size();
}

// One reading of the settings apply_menu_tv_flags writes.
struct Looks {
  bool crt_on;
  bool crt_fat;
  float bezel;  // NaN: the preset's
  float curve;
  std::int32_t static_frame;
  float clock;
};

Looks read_looks() {
  return {app::CRT_ON.load(),    app::CRT_FAT.load(),      app::CRT_BEZEL.load(),
          app::CRT_CURVE.load(), app::STATIC_FRAME.load(), app::MENU_CLOCK.load()};
}

void expect_float(float got, float want, const char* what) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << what << " " << got;
  else
    EXPECT_EQ(got, want) << what;
}

// Each call writes every look setting, falling back to its default (CRT on, thin, NaN bezel and
// curve, frame -1) for a missing or unreadable value, while the clock changes only when a number
// is given. A negative frame keeps -1; "4294967298", which is 2^32 + 2, is expected as 2.
TEST(LookFlags, ApplyWritesEverySettingOnEveryCall) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Args args;
    Looks want;
  };
  // The clock starts each case at 7 to show whether the call wrote it.
  const Case cases[] = {
      {{}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--no-crt", "--no-crt"}, {false, false, nan, nan, -1, 7.0f}},
      {{"p", "--crt-fat", "--crt-bezel", "0.4", "--crt-curve", "0.75"},
       {true, true, 0.4f, 0.75f, -1, 7.0f}},  // clamping is the reader's
      {{"p", "--crt-bezel", "-1"}, {true, false, -1.0f, nan, -1, 7.0f}},
      {{"p", "--crt-bezel", "--tv"}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--crt-bezel", "wide"}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--static-frame", "3"}, {true, false, nan, nan, 3, 7.0f}},
      {{"p", "--static-frame", "11"}, {true, false, nan, nan, 11, 7.0f}},
      {{"p", "--static-frame", "-2"}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--static-frame", "q"}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--static-frame", ""}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--static-frame", "4294967295"}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--static-frame", "4294967298"}, {true, false, nan, nan, 2, 7.0f}},
      {{"p", "--clock", "1.5"}, {true, false, nan, nan, -1, 1.5f}},
      {{"p", "--clock", "soon"}, {true, false, nan, nan, -1, 7.0f}},
      {{"p", "--clock", "inf"},
       {true, false, nan, nan, -1, std::numeric_limits<float>::infinity()}},
  };
  for (const Case& c : cases) {
    // Seeded with values no default matches, so any setting the call leaves unwritten fails its
    // check.
    app::CRT_ON.store(false);
    app::CRT_FAT.store(true);
    app::CRT_BEZEL.store(9.0f);
    app::CRT_CURVE.store(9.0f);
    app::STATIC_FRAME.store(99);
    app::MENU_CLOCK.store(7.0f);
    apply_menu_tv_flags(c.args);
    const Looks got = read_looks();
    // The last argument labels the case, or "empty" for no arguments.
    const std::string what = c.args.empty() ? "empty" : c.args.back();
    EXPECT_EQ(got.crt_on, c.want.crt_on) << what;
    EXPECT_EQ(got.crt_fat, c.want.crt_fat) << what;
    expect_float(got.bezel, c.want.bezel, what.c_str());
    expect_float(got.curve, c.want.curve, what.c_str());
    EXPECT_EQ(got.static_frame, c.want.static_frame) << what;
    expect_float(got.clock, c.want.clock, what.c_str());
  }
}

// A clock is refused only when it reads as a number outside 0 to 86400 seconds inclusive, NaN or
// infinite; "1e39" reads as infinity. "-0" counts as zero, but "-1e-30" is under it.
TEST(LookFlags, TheShotClockMustBeATimeTheMenuCanShow) {
  struct Case {
    Args args;
    bool refused;
  };
  const Case cases[] = {
      {{"p"}, false},
      {{"p", "--clock", "0"}, false},
      {{"p", "--clock", "-0"}, false},
      {{"p", "--clock", "86400"}, false},
      {{"p", "--clock", "soon"}, false},  // no number: the clock stays
      {{"p", "--clock", "--tv"}, false},  // no value at all
      {{"p", "--clock", "-1e-30"}, true},
      {{"p", "--clock", "86400.01"}, true},
      {{"p", "--clock", "1e39"}, true},  // past the largest float
      {{"p", "--clock", "NaN"}, true},
      {{"p", "--clock", "-Infinity"}, true},
  };
  for (const Case& c : cases) {
    // Every case holds at least the program path, so back() has an element.
    EXPECT_EQ(skorv_racer::menu_clock_problem(c.args).has_value(), c.refused) << c.args.back();
  }
}

}  // namespace
