/*
 * Exercises the argument helpers against tables of cases. has_flag needs a whole, case-sensitive
 * argument. arg_after takes the word after the first occurrence of a flag. parse_u32 and parse_u64
 * accept only plain decimal with an optional plus. parse_res reads "WxH" or a single side.
 * map_index turns the 1-based --map value into an index.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using skorv_racer::arg_after;
using skorv_racer::Args;
using skorv_racer::has_flag;
using skorv_racer::map_index;
using skorv_racer::parse_res;
using skorv_racer::parse_u32;
using skorv_racer::parse_u64;

TEST(Args, FlagsMatchWholeArgumentsOnly) {
  const Args args = {"prog", "--racer-vs", "--map-file", "--take-out", "--TV"};
  EXPECT_TRUE(has_flag(args, "--racer-vs"));
  // "--racer" is a prefix of "--racer-vs" but does not match it; neither does "--take" match
  // "--take-out".
  EXPECT_FALSE(has_flag(args, "--racer"));
  EXPECT_FALSE(has_flag(args, "--map"));
  EXPECT_FALSE(has_flag(args, "--take"));
  // Case matters: "--TV" is not "--tv".
  EXPECT_FALSE(has_flag(args, "--tv"));
  EXPECT_TRUE(has_flag(Args{"--tv"}, "--tv"));  // the program path counts too
  // No "flag=value" form exists; "--map=2" is just another argument.
  EXPECT_FALSE(has_flag(Args{"prog", "--map=2"}, "--map"));
}

TEST(Args, ValueIsTheArgumentAfterTheFirstFlag) {
  struct Case {
    Args args;
    std::optional<std::string> value;
  };
  // A following word starting with "--" (the bare "--" too) is refused as a value, while "-",
  // "-2", "-x" and the empty string are taken as they stand.
  const Case cases[] = {
      {{"p", "--map", "2"}, "2"},
      {{"p", "--map", "2", "--map", "3"}, "2"},
      {{"p", "--map"}, std::nullopt},
      {{"p", "--map", "--tv"}, std::nullopt},
      {{"p", "--map", "--map", "3"}, std::nullopt},  // a later repetition is never looked at
      {{"p", "--map", "-"}, "-"},
      {{"p", "--map", "-2"}, "-2"},
      {{"p", "--map", ""}, ""},
      {{"p", "--map", "--"}, std::nullopt},
      {{"p", "--map", "-x"}, "-x"},
      {{"p"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Streaming the size tells apart which case failed.
    EXPECT_EQ(arg_after(c.args, "--map"), c.value) << c.args.size();
  }
}

TEST(Args, UnsignedNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // A single leading plus and leading zeros are allowed. Whitespace, a second sign, a minus,
  // fractions, hex and exponents are refused, and 2^32 overflows to none.
  const Case cases[] = {
      {"0", 0u},
      {"42", 42u},
      {"+7", 7u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << c.text;
  // parse_u64 keeps the same rules up to its own maximum; 2^64 is refused.
  EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64("4294967296"), 4294967296ull);
}

TEST(Args, Sizes) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    const char* text;
    std::optional<Size> size;
  };
  // Lower-case 'x' only. A single number gives a square, and each side is parsed like parse_u32,
  // so "+8" is accepted, 0 is kept and 2^32 is refused.
  const Case cases[] = {
      {"640x360", Size{640, 360}},
      {"1280", Size{1280, 1280}},
      {"0x0", Size{0, 0}},
      {"+8x+9", Size{8, 9}},
      {"640X360", std::nullopt},
      {"640x360x2", std::nullopt},
      {"x360", std::nullopt},
      {"640x", std::nullopt},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"-1x2", std::nullopt},
      {"4294967296x1", std::nullopt},
      {"4294967295x1", Size{4294967295u, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_res(c.text), c.size) << c.text;
}

TEST(Args, MapIndex) {
  struct Case {
    Args args;
    std::size_t index;
  };
  // --map 2 becomes index 1 and 0 becomes index 0. An absent, missing or unparsed value also gives
  // 0, and "99" gives 98 with no clamping here. "--map-file" is skipped because only the whole
  // "--map" word matches. u64 max gives max − 1, while 2^64 fails to parse and gives 0.
  const Case cases[] = {
      {{"p", "--racer", "--map", "0"}, 0},
      {{"p", "--racer", "--map", "1"}, 0},
      {{"p", "--racer", "--map", "2"}, 1},
      {{"p", "--racer", "--map", "99"}, 98},  // passed on; the game states clamp it
      {{"p", "--racer", "--map", "-2"}, 0},
      {{"p", "--racer", "--map"}, 0},
      {{"p", "--racer"}, 0},
      {{"p", "--racer", "--map", "2", "--map", "3"}, 1},
      {{"p", "--racer", "--map-file", "--map", "2"}, 1},
      {{"p", "--map", "18446744073709551615"}, static_cast<std::size_t>(18446744073709551614ull)},
      {{"p", "--map", "18446744073709551616"}, 0},
  };
  // The last argument labels the failing case.
  for (const Case& c : cases) EXPECT_EQ(map_index(c.args), c.index) << c.args.back();
}

}  // namespace
