/*
 * Checks the UTF-8 validator, the decimal grammar and the bounded file reader. The reader is
 * tested against a temporary folder holding a small file, an oversized file, invalid bytes and a
 * FIFO, and also against /dev/zero.
 */
#include "take/text_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

TEST(TextInput, Utf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // An embedded NUL byte is valid UTF-8, so the length-three string keeps it.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x9A\x97", true},
      {"\xff", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\x80", false},              // a lone continuation
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(app::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(TextInput, DecimalNumbers) {
  EXPECT_EQ(app::parse_decimal("500"), 500.0);
  EXPECT_EQ(app::parse_decimal("-2.5e1"), -25.0);
  EXPECT_EQ(app::parse_decimal("+.5"), 0.5);
  EXPECT_EQ(app::parse_decimal("INF"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*app::parse_decimal("nan")));
  // Each of these is something strtod would accept at least in part, such as a leading space,
  // hexadecimal or "nan(...)", and the grammar refuses them all.
  for (const char* bad :
       {"", "+", "-", ".", "1e", "0x10", " 5", "5 ", "1_000", "infinit", "nan(2)"})
    EXPECT_EQ(app::parse_decimal(bad), std::nullopt) << bad;
}

TEST(TextInput, BoundedReads) {
  char tmpl[] = "/tmp/skorv-text-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "ok.txt") << "hello";
  std::ofstream(dir / "big.txt") << std::string(2000, 'a');
  std::ofstream(dir / "bad.txt") << "\xff";
  ::mkfifo((dir / "fifo").c_str(), 0600);
  EXPECT_EQ(*app::read_text_file(dir / "ok.txt", 100), "hello");
  // The size in the message is rounded down to whole MiB, so a 1000-byte bound reads "0 MiB".
  EXPECT_EQ(app::read_text_file(dir / "big.txt", 1000).error(), "larger than 0 MiB");
  EXPECT_EQ(app::read_text_file(dir / "bad.txt", 100).error(),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(app::read_text_file(dir / "none", 100).error(), "No such file or directory");
  EXPECT_EQ(app::read_text_file(dir, 100).error(), "Is a directory");
  EXPECT_EQ(app::read_text_file(dir / "fifo", 100).error(), "not a regular file");
  // A character device that never ends is refused by its file type before any read.
  EXPECT_EQ(app::read_text_file("/dev/zero", 100).error(), "not a regular file");
  std::filesystem::remove_all(dir);
}

}  // namespace
