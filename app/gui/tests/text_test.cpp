/*
 * Checks the text layer against the menu fonts: which baked size a point size is drawn from, how
 * letter spacing, monospaced advances, wrapping, row caps and ellipses shape a galley, how broken
 * UTF-8 decodes, how the two width cuts keep the longest end or start that fits, and how rotation
 * turns emitted vertices. Most tests use the TextTest fixture, which installs the menu families
 * into a fresh context and makes it current before any layout, because layout, measure and the
 * cuts all read the current context's fonts and pixels_per_point. Each test loops over a table of
 * cases and streams the case into every expectation, so a failure names its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/menu_style.h"
#include "gui/text.h"

namespace text_test {

// One context per test with the menu families, built outside any frame.
class TextTest : public ::testing::Test {
 protected:
  // Runs outside any frame, so when layout finds the fonts changed, font_for may build the atlas
  // on the spot instead of waiting for a frame to end.
  void SetUp() override {
    app::install_menu_font(ctx.data());
    ctx.make_current();
  }
  gui::Context ctx;
};

// Only text, family, size and spacing are set; colour, the infinite wrap width and max_rows of 0
// (no cap) keep their TextJob defaults.
gui::TextJob job(std::string text, std::string family, float size, float spacing = 0) {
  gui::TextJob j;
  j.text = std::move(text);
  j.family = std::move(family);
  j.size = size;
  j.letter_spacing = spacing;
  return j;
}

// The chosen size is the smallest listed one at or above the request, or the largest when the
// request is above them all: 8.01 gives 11, while 21 and 500 both give 20; an empty list gives 0.
TEST(BakedSize, PicksSmallestAtOrAbove) {
  const float sizes[] = {8, 11, 15, 20};
  struct Case {
    float request;
    float expected;
  } cases[] = {{1, 8}, {8, 8}, {8.01f, 11}, {11, 11}, {14, 15}, {19.5f, 20}, {21, 20}, {500, 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(gui::baked_size_for(sizes, c.request), c.expected) << c.request;
  }
  EXPECT_EQ(gui::baked_size_for({}, 12), 0);
}

// Each baked size may be at most 1.5 times the one below it, and the set must reach 8 or lower and
// 210 or higher.
TEST(BakedSize, CoversSevenToTwoHundredTenPoints) {
  const auto sizes = gui::baked_sizes();
  EXPECT_LE(sizes.front(), 8);
  EXPECT_GE(sizes.back(), 210);
  for (size_t i = 1; i < sizes.size(); ++i) {
    // Never shrink a glyph by more than 1.5 to draw a size in between.
    EXPECT_LE(sizes[i] / sizes[i - 1], 1.5f) << sizes[i];
  }
}

// The font is chosen for points times pixels_per_point: 14 pt at 2 asks for 28 pixels and gets the
// 36 baked size, yet the galley height stays 14, because heights are in points and not baked
// pixels.
TEST_F(TextTest, DrawsFromSmallestBakedSizeAtOrAbove) {
  struct Case {
    float points;
    float ppp;
    float baked;
  } cases[] = {{7, 1, 8}, {14, 1, 15}, {15, 1, 15}, {16, 1, 20}, {14, 2, 36}, {210, 1, 224}};
  for (const Case& c : cases) {
    // layout reads pixels_per_point on every call, so each case sees its own scale without a new
    // context.
    ctx.data().pixels_per_point = c.ppp;
    const gui::Galley g = gui::layout(job("A", std::string(app::kDisplayFamily), c.points));
    ASSERT_NE(g.font, nullptr);
    EXPECT_EQ(g.font->FontSize, c.baked) << c.points << " pt at " << c.ppp;
    EXPECT_FLOAT_EQ(g.height, c.points);
  }
}

// Spacing goes only between neighbours: "READY" has five glyphs, so spacing 6 widens it by 4 × 6 =
// 24, while one glyph or empty text gains nothing.
TEST_F(TextTest, LetterSpacingGoesBetweenGlyphs) {
  struct Case {
    const char* text;
    float spacing;
  } cases[] = {{"BACK", 2}, {"READY", 6}, {"A", 4}, {"SKORV RACER", 1.5f}, {"", 3}};
  for (const Case& c : cases) {
    const std::string fam(app::kTerminalFamily);
    const float plain = gui::measure(job(c.text, fam, 14)).x;
    const float spaced = gui::measure(job(c.text, fam, 14, c.spacing)).x;
    // Codepoints, not bytes, decide the gap count, since place() adds spacing once per glyph.
    const size_t n = gui::decode_utf8(c.text).size();
    const float gaps = n > 1 ? static_cast<float>(n - 1) : 0.0f;
    EXPECT_NEAR(spaced - plain, c.spacing * gaps, 1e-3) << c.text;
  }
}

// In the terminal family ten M's measure ten single widths; going from 20 to 40 points may change
// the baked font, yet the width must still double within 2%.
TEST_F(TextTest, MonospacedWidthIsGlyphCountTimesAdvance) {
  const std::string fam(app::kTerminalFamily);
  const float one = gui::measure(job("M", fam, 20)).x;
  EXPECT_GT(one, 5);
  EXPECT_NEAR(gui::measure(job("MMMMMMMMMM", fam, 20)).x, 10 * one, 1e-3);
  // Size scales linearly within one baked size and across them.
  EXPECT_NEAR(gui::measure(job("M", fam, 40)).x, 2 * one, 0.02 * one);
}

// With one row allowed and a wrap width below the full width, the row is shortened and ends in the
// ellipsis; a wrap one point wider than the text leaves it whole at exactly the full width.
TEST_F(TextTest, OneRowEllipsis) {
  const std::string fam(gui::kProportional);
  const std::string text = "A RATHER LONG LINE OF TEXT THAT CANNOT FIT";
  const float full = gui::measure(job(text, fam, 16)).x;
  struct Case {
    float wrap;
    bool elided;
  } cases[] = {{full * 0.5f, true}, {full * 0.9f, true}, {full + 1, false}, {30, true}};
  for (const Case& c : cases) {
    gui::TextJob j = job(text, fam, 16);
    j.wrap_width = c.wrap;
    j.max_rows = 1;
    const gui::Galley g = gui::layout(j);
    ASSERT_EQ(g.rows.size(), 1u) << c.wrap;
    EXPECT_EQ(g.elided, c.elided) << c.wrap;
    EXPECT_LE(g.width, c.wrap + 1e-3) << c.wrap;
    if (c.elided) {
      ASSERT_FALSE(g.rows[0].glyphs.empty());
      // Expecting U+2026 assumes the proportional font has that glyph; without it layout ends the
      // row in three dots.
      EXPECT_EQ(g.rows[0].glyphs.back().codepoint, 0x2026);
      // As much text as fits: one more glyph would not.
      EXPECT_GT(g.width, c.wrap * 0.5f) << c.wrap;
    } else {
      // An uncut row keeps every glyph, so its width equals the width measured with no wrap.
      EXPECT_FLOAT_EQ(g.width, full);
    }
  }
}

// The wrap width is that of "THREE FOUR" plus one point, which forces at least three rows; every
// row must fit, and none may begin or end with a space, because the space a row breaks at is
// dropped.
TEST_F(TextTest, WrapsAtSpacesAndKeepsRowsWithinWidth) {
  const std::string fam(gui::kProportional);
  gui::TextJob j = job("ONE TWO THREE FOUR FIVE SIX", fam, 14);
  const float word = gui::measure(job("THREE FOUR", fam, 14)).x;
  j.wrap_width = word + 1;
  const gui::Galley g = gui::layout(j);
  ASSERT_GE(g.rows.size(), 3u);
  for (const gui::TextRow& r : g.rows) {
    EXPECT_LE(r.width, j.wrap_width);
    ASSERT_FALSE(r.glyphs.empty());
    EXPECT_NE(r.glyphs.front().codepoint, ' ');
    EXPECT_NE(r.glyphs.back().codepoint, ' ');
  }
  // Height is rows times the point size, since row_height equals the size.
  EXPECT_FLOAT_EQ(g.height, static_cast<float>(g.rows.size()) * 14);
  // Two rows capped at one keeps the first and ends in the ellipsis.
  j.max_rows = 2;
  // With a cap of two the second row holds what follows of its paragraph, shortened until the
  // ellipsis fits.
  const gui::Galley capped = gui::layout(j);
  ASSERT_EQ(capped.rows.size(), 2u);
  EXPECT_TRUE(capped.elided);
  EXPECT_EQ(capped.rows[1].glyphs.back().codepoint, 0x2026);
  // Line feeds always break.
  EXPECT_EQ(gui::layout(job("A\nB\n\nC", fam, 10)).rows.size(), 4u);
}

// Empty text still has one row without glyphs: width 0, and the height of one row of 12.
TEST_F(TextTest, EmptyTextHasOneEmptyRow) {
  const gui::Galley g = gui::layout(job("", std::string(app::kTerminalFamily), 12));
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(g.width, 0);
  EXPECT_FLOAT_EQ(g.height, 12);
}

// Valid two- and three-byte sequences keep their codepoints; an invalid lead byte, an overlong
// form and a four-byte form each give one U+FFFD, while the cut-short sequence gives two, because
// the decoder skips one byte on failure and the stray continuation byte then fails on its own.
TEST_F(TextTest, BrokenUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string text;
    std::vector<ImWchar> expected;
  } cases[] = {
      {"A\xC2\xB7"
       "B",
       {'A', 0xB7, 'B'}},
      {"\xE2\x80\x94", {0x2014}},
      {"\xFF", {0xFFFD}},
      {"\xC0\x80", {0xFFFD}},          // overlong
      {"\xE2\x80", {0xFFFD, 0xFFFD}},  // cut short
      {"\xF0\x9F\x9A\x97", {0xFFFD}},  // beyond the glyph space
  };
  for (const Case& c : cases) EXPECT_EQ(gui::decode_utf8(c.text), c.expected);
}

// A name cut to its space keeps its end behind an ellipsis, as long an end
// as fits: names of every script the fonts draw and some they do not, at
// widths from generous to narrower than the ellipsis itself.
TEST_F(TextTest, CutKeepingEndKeepsTheLongestEndThatFits) {
  const std::string fam(gui::kProportional);
  // Repeats the pattern until there are at least 120 bytes, cuts it at 120 and adds ".svg", giving
  // a name of exactly 124 bytes.
  std::string long124;
  while (long124.size() < 120) long124 += "street-grid-";
  long124 = long124.substr(0, 120) + ".svg";
  ASSERT_EQ(long124.size(), 124u);
  std::string long200(196, 'w');
  long200 += ".svg";
  struct Case {
    std::string text;
    float width;
    float spacing;
  } cases[] = {
      {"town.svg", 400, 0},
      {long124, 300, 0},
      {long200, 300, 0},
      {long200, 1200, 0},
      {long124, 300, 2.5f},
      {"\u0160korv-\u0159\u0119\u017c\u0101\u0148-city.svg", 80, 0},  // Latin Extended-A
      {"\u6771\u4eac\u306e\u5730\u56f3\u3067\u3059.svg", 50, 0},      // CJK: no face has it
      {"map-\U0001F697\U0001F697-\U0001F3C1.svg", 40, 0},             // emoji
      {"\xFF\xFE broken bytes.svg", 60, 0},
      {long124, 3, 0},  // narrower than the ellipsis
      {long124, 0, 0},
  };
  for (const Case& c : cases) {
    // The style job's text is empty; only its family, size and spacing affect the cut.
    const gui::TextJob style = job("", fam, 18, c.spacing);
    const std::string cut = gui::cut_keeping_end(c.text, style, c.width);
    const float whole = gui::measure(job(c.text, fam, 18, c.spacing)).x;
    const float shown = gui::measure(job(cut, fam, 18, c.spacing)).x;
    const std::string ellipsis = "\u2026";
    // A text that fits is returned unchanged, whatever the case.
    if (whole <= c.width) {
      EXPECT_EQ(cut, c.text) << c.text;
      continue;
    }
    // rfind at position 0 checks that the cut starts with the ellipsis.
    ASSERT_EQ(cut.rfind(ellipsis, 0), 0u) << c.text << " -> " << cut;
    const std::string kept = cut.substr(ellipsis.size());
    // Its end, whole bytes of it.
    ASSERT_LE(kept.size(), c.text.size()) << c.text;
    // What follows the ellipsis must be the original's final bytes exactly.
    EXPECT_EQ(c.text.compare(c.text.size() - kept.size(), kept.size(), kept), 0) << cut;
    if (kept.empty()) {
      // Only where nothing more fits beside the mark (or the mark alone
      // does not fit).
      const std::string last = c.text.substr(c.text.size() - 1);
      // The last byte stands for the last codepoint here, which holds because every case ends in
      // ".svg".
      EXPECT_GT(gui::measure(job(ellipsis + last, fam, 18, c.spacing)).x, c.width) << c.text;
      continue;
    }
    EXPECT_LE(shown, c.width + 1e-3f) << cut;
    // One codepoint more would not fit.
    const std::vector<ImWchar> kept_cps = gui::decode_utf8(kept);
    const std::vector<ImWchar> all = gui::decode_utf8(c.text);
    ASSERT_LT(kept_cps.size(), all.size()) << cut;
    // Steps back over continuation bytes (10xxxxxx) to the previous lead byte, so `longer` is
    // exactly one whole codepoint longer than what was kept.
    std::size_t start = c.text.size() - kept.size();
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(c.text[start]) & 0xC0) == 0x80);
    const std::string longer = ellipsis + c.text.substr(start);
    // One more codepoint beside the ellipsis must overflow, which proves the kept end is the
    // longest that fits.
    EXPECT_GT(gui::measure(job(longer, fam, 18, c.spacing)).x, c.width) << cut;
  }
}

// A title cut at its end keeps as long a start as fits before the
// ellipsis, whole codepoints of it, and is whole where it fits.
TEST_F(TextTest, CutKeepingStartKeepsTheLongestStartThatFits) {
  const std::string fam(gui::kProportional);
  const std::string ellipsis = "\u2026";
  const struct {
    std::string text;
    float width;
  } cases[] = {{"MAP 1 \u2014 DESERT HIGHWAY", 1000},
               {"MAP 1 \u2014 DESERT HIGHWAY", 150},
               {"\u0160korv \u0159\u0119\u017c\u0101\u0148 city", 60},
               {"MAP 1", 3}};
  for (const auto& c : cases) {
    // The style job again contributes only family and size; its text is ignored.
    const std::string cut = gui::cut_keeping_start(c.text, job("", fam, 18), c.width);
    if (gui::measure(job(c.text, fam, 18)).x <= c.width) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    ASSERT_TRUE(cut.ends_with(ellipsis)) << cut;
    const std::string kept = cut.substr(0, cut.size() - ellipsis.size());
    ASSERT_TRUE(c.text.starts_with(kept)) << cut;
    // When nothing is kept, only the ellipsis prefix check applies.
    if (kept.empty()) continue;
    EXPECT_LE(gui::measure(job(cut, fam, 18)).x, c.width + 1e-3f) << cut;
    // Extends the kept start by one codepoint, moving past any continuation bytes; if a two-byte
    // letter follows what was kept, end lands two bytes past it.
    std::size_t end = kept.size() + 1;
    while (end < c.text.size() && (static_cast<unsigned char>(c.text[end]) & 0xC0) == 0x80) ++end;
    EXPECT_GT(gui::measure(job(c.text.substr(0, end) + ellipsis, fam, 18)).x, c.width) << cut;
  }
}

TEST_F(TextTest, RotationTurnsEmittedVertices) {
  // A standalone draw list on ImGui's shared data needs a reset, a clip rect and a texture pushed
  // before primitives can be added to it.
  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  list.PushClipRectFullScreen();
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  const gui::Galley g = gui::layout(job("I", std::string(gui::kProportional), 20));
  // Paints "I" with its top-left at the pivot, snapshots the vertex positions, then turns them a
  // quarter turn about (100, 100).
  gui::paint_galley(list, ImVec2(100, 100), g);
  const int n = list.VtxBuffer.Size;
  ASSERT_GT(n, 0);
  std::vector<ImVec2> before;
  for (int i = 0; i < n; ++i) before.push_back(list.VtxBuffer[i].pos);
  // A quarter turn clockwise on screen (y down): (dx, dy) -> (-dy, dx).
  gui::rotate_vertices(list, 0, static_cast<float>(M_PI / 2), ImVec2(100, 100));
  for (int i = 0; i < n; ++i) {
    // A vertex at (110, 105) has dx 10 and dy 5, so it must move to (95, 110).
    EXPECT_NEAR(list.VtxBuffer[i].pos.x, 100 - (before[i].y - 100), 1e-3);
    EXPECT_NEAR(list.VtxBuffer[i].pos.y, 100 + (before[i].x - 100), 1e-3);
  }
}

}  // namespace text_test

namespace text_test {

// NaN, negative, zero or infinite sizes, non-finite or negative spacing, and NaN, negative or zero
// wrap widths must still give a finite width and a height of at least zero; a NaN size, for
// example, becomes 0, finds no font and gives one empty row of height 0.
TEST_F(TextTest, OutsideNumbersNeverMakeNonFiniteSizes) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size, spacing, wrap;
  } cases[] = {{nan, 0, inf},  {-4, 0, inf},   {0, 2, inf},   {inf, 0, inf},
               {12, nan, inf}, {12, inf, inf}, {12, -3, inf}, {12, 0, nan},
               {12, 0, -5},    {12, 0, 0},     {1e6f, 0, inf}};
  for (const Case& c : cases) {
    gui::TextJob j = job("SKORV RACER", std::string(gui::kProportional), c.size, c.spacing);
    j.wrap_width = c.wrap;
    j.max_rows = 1;
    const gui::Galley g = gui::layout(j);
    EXPECT_TRUE(std::isfinite(g.width)) << c.size << " " << c.spacing << " " << c.wrap;
    EXPECT_TRUE(std::isfinite(g.height)) << c.size << " " << c.spacing << " " << c.wrap;
    EXPECT_GE(g.height, 0);
  }
}

}  // namespace text_test
