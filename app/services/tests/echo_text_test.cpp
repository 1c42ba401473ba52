#include "services/echo_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(EchoText, EscapesControlsAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string plain;   // escaped()
    std::string quoted;  // debug_quoted()
  };
  const Case cases[] = {
      {"", "", R"("")"},
      {"  press", "  press", R"("  press")"},
      {"a\"b\\c\td\n\r", "a\"b\\c\\td\\n\\r", R"("a\"b\\c\td\n\r")"},
      {"\0\x1b\x7f"s, R"(\0\u{1b}\u{7f})", R"("\0\u{1b}\u{7f}")"},
      {"out/\x1b[2Jx.png", R"(out/\u{1b}[2Jx.png)", R"("out/\u{1b}[2Jx.png")"},
      // U+009B (CSI) and U+0085 in UTF-8; U+00A0 and U+00E9 stay.
      {"a\xC2\x9B"
       "b\xC2\x85",
       R"(a\u{9b}b\u{85})", R"("a\u{9b}b\u{85}")"},
      {"\xC2\xA0\xC3\xA9\xE2\x80\x94\xF0\x9F\x9A\x97",
       "\xC2\xA0\xC3\xA9\xE2\x80\x94\xF0\x9F\x9A\x97",
       "\"\xC2\xA0\xC3\xA9\xE2\x80\x94\xF0\x9F\x9A\x97\""},
      // The byte-order mark shows as nothing; U+FEFE beside it stays.
      {"\xEF\xBB\xBFwait 1\xEF\xBB\xBE", "\\u{feff}wait 1\xEF\xBB\xBE",
       "\"\\u{feff}wait 1\xEF\xBB\xBE\""},
      // Bytes outside well-formed UTF-8: a lone C1 byte, a cut sequence,
      // an overlong form, a surrogate, past U+10FFFF.
      {"\x9B"
       "1m",
       R"(\x{9b}1m)", R"("\x{9b}1m")"},
      {"a\xC2", R"(a\x{c2})", R"("a\x{c2}")"},
      {"\xC0\x9B", R"(\x{c0}\x{9b})", R"("\x{c0}\x{9b}")"},
      {"\xED\xA0\x80", R"(\x{ed}\x{a0}\x{80})", R"("\x{ed}\x{a0}\x{80}")"},
      {"\xF4\x90\x80\x80", R"(\x{f4}\x{90}\x{80}\x{80})", R"("\x{f4}\x{90}\x{80}\x{80}")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::escaped(c.text), c.plain) << c.quoted;
    EXPECT_EQ(app::debug_quoted(c.text), c.quoted) << c.quoted;
    // An echo has nothing left for a terminal to act on, and echoing it
    // again changes nothing.
    for (const char ch : app::escaped(c.text)) {
      const auto u = static_cast<unsigned char>(ch);
      EXPECT_FALSE(u < 0x20 || u == 0x7f) << c.quoted;
    }
    EXPECT_EQ(app::escaped(app::escaped(c.text)), app::escaped(c.text)) << c.quoted;
  }
}

}  // namespace
