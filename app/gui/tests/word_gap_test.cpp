/*
 * Draws two words on the GPU and reads the pixels back to prove the space between them shows
 * nothing but the background. The WordGapTest fixture adds a menu-font context to the GPU test
 * base; gap_of turns a galley's glyph positions and the font's ink boxes into screen columns that
 * lie strictly between the two words. The test lays a word pair out, paints it, shifts the new
 * vertices by a fraction of a pixel, renders it through a Painter into a small target and counts
 * the pixels in those columns that differ from the background.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gpu/tests/gpu_test_support.h"
#include "gui/context.h"
#include "gui/menu_style.h"
#include "gui/painter.h"
#include "gui/text.h"

namespace word_gap_test {

// Target size in pixels; the frame below is begun with the same width and height, so points map to
// pixels one to one.
constexpr uint32_t kW = 160;
constexpr uint32_t kH = 28;
// The pixel check compares against exactly these channel bytes with an alpha of 255.
constexpr gui::Color32 kBack = gui::rgb(15, 26, 20);

class WordGapTest : public gpu::test::GpuTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first and provides the device() and queue() the test draws and reads
    // back with.
    gpu::test::GpuTest::SetUp();
    app::install_menu_font(ctx.data());
    ctx.make_current();
  }
  gui::Context ctx;
};

// The screen span between the ink boxes of the glyphs either side of the
// first space of a one-row galley painted at `pos`.
struct Gap {
  float left = 0;
  float right = 0;
};
// Uses the first space that has a glyph on both sides (the loop skips the first and last glyph);
// the left edge is where the earlier glyph's ink ends (X1) and the right edge where the later
// glyph's ink begins (X0). Both are scaled from baked pixels to points. With no such space it
// returns {0, 0}, which fails the x1 > x0 check.
Gap gap_of(const gui::Galley& g, ImVec2 pos) {
  const std::vector<gui::PlacedGlyph>& row = g.rows.front().glyphs;
  const float scale = g.size / g.font->FontSize;
  for (size_t i = 1; i + 1 < row.size(); ++i) {
    if (row[i].codepoint != ' ') continue;
    const ImFontGlyph* before = g.font->FindGlyph(row[i - 1].codepoint);
    const ImFontGlyph* after = g.font->FindGlyph(row[i + 1].codepoint);
    return {pos.x + row[i - 1].x + before->X1 * scale, pos.x + row[i + 1].x + after->X0 * scale};
  }
  return {};
}

// Between two words nothing but the background shows, whatever baked size
// the text is drawn from and wherever it lands between pixels.
TEST_F(WordGapTest, NothingShowsBetweenWords) {
  struct Case {
    const char* text;
    float points;
    float spacing;
  } cases[] = {{"CANYON FORKS", 15, 0.8f},  {"SKORV CITY", 15, 0.8f},
               {"PLANET EARTH", 15, 0.8f},  {"CANYON FORKS", 13.5f, 0.5f},
               {"SKORV CITY", 14.2f, 0.8f}, {"PLANET EARTH", 12, 0.2f},
               {"SKORV CITY", 19, 1}};
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok()) << painter.error();
  for (const Case& c : cases) {
    // Whole, third, half and most of a pixel, so the ink falls across pixel boundaries in
    // different ways.
    for (float dx : {0.0f, 0.3f, 0.5f, 0.8f}) {
      gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
      gui::TextJob job;
      job.text = c.text;
      job.family = std::string(app::kDisplayFamily);
      job.size = c.points;
      job.letter_spacing = c.spacing;
      job.color = gui::rgb(230, 236, 224);
      // A frame must be open for the background draw list to take vertices and for end_frame to
      // return draw data.
      ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
      const gui::Galley g = gui::layout(job);
      ASSERT_NE(g.font, nullptr);
      // Painted at whole pixels (text snaps), then nudged like a shadow
      // copy or a scrolled card would be.
      const ImVec2 pos{4, 4};
      ImDrawList& list = *ImGui::GetBackgroundDrawList();
      // Remembers where this galley's vertices start, so the nudge below moves only those.
      const int first = list.VtxBuffer.Size;
      gui::paint_galley(list, pos, g);
      // paint_galley has already snapped pos to whole pixels, so shifting afterwards is the only
      // way to place text between pixels.
      for (int i = first; i < list.VtxBuffer.Size; ++i) list.VtxBuffer[i].pos.x += dx;
      ImDrawData* dd = ctx.end_frame();
      auto r =
          painter->paint_and_submit(ctx.data(), dd, {gpu::test::view_of(target), kW, kH, kBack});
      ASSERT_TRUE(r.ok()) << r.error();
      const auto px = gpu::test::read_texture(device(), queue(), target);
      const Gap gap = gap_of(g, ImVec2(pos.x + dx, pos.y));
      // ceil and floor keep only whole columns inside the gap, so partly covered edge pixels of
      // the neighbouring ink are not counted.
      const auto x0 = static_cast<uint32_t>(std::ceil(gap.left));
      const auto x1 = static_cast<uint32_t>(std::floor(gap.right));
      ASSERT_GT(x1, x0) << c.text << " " << c.points;
      int lit = 0;
      for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
          const auto p = gpu::test::pixel(px, kW, x, y);
          // A pixel counts as lit when any channel differs from the background, including alpha.
          lit += p != std::array<uint8_t, 4>{kBack.r, kBack.g, kBack.b, 255};
        }
      }
      EXPECT_EQ(lit, 0) << c.text << " at " << c.points << " pt, nudged " << dx << ", columns "
                        << x0 << ".." << x1;
    }
  }
}

}  // namespace word_gap_test
