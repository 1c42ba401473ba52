/*
 * Checks the menu's font setup from definitions through baked atlas to laid-out text: which faces
 * each family names and in what order, that installing twice changes nothing, what styling
 * reorders and colours, which glyphs each family draws, and that the replacement mark matches
 * ImGui's own bake texel for texel. Most tests make a fresh gui::Context, call install_menu_font
 * and then, optionally, apply_menu_style; a begin_frame/end_frame pair is run before reading the
 * atlas, generation or dirty state, so those reflect a built atlas. The fonts are then queried
 * through the registry or through layout and measure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/menu_style.h"
#include "gui/text.h"

namespace fonts_test {

// Returns the family's face list, or a reference to a static empty vector when the name is absent,
// so callers can compare or test for emptiness without a lookup that throws; the static keeps the
// returned reference alive after the call.
const std::vector<std::string>& family(const gui::FontDefinitions& d, std::string_view name) {
  static const std::vector<std::string> none;
  auto it = d.families.find(std::string(name));
  return it == d.families.end() ? none : it->second;
}

// Both values of `first` are tried: the two named families list their menu face then dejavu-sans
// either way, and only `first == true` puts the menu faces at the front of the generic
// proportional and monospace families.
TEST(MenuFonts, DefinitionsNameBothFamiliesWithProportionalFallback) {
  for (bool first : {false, true}) {
    const gui::FontDefinitions d = app::menu_font_definitions(first);
    const std::vector<std::string> display{"kestrix-display", "dejavu-sans"};
    const std::vector<std::string> terminal{"kestrix-terminal", "dejavu-sans"};
    EXPECT_EQ(family(d, app::kDisplayFamily), display);
    EXPECT_EQ(family(d, app::kTerminalFamily), terminal);
    EXPECT_FALSE(d.faces.at("kestrix-display").empty());
    EXPECT_FALSE(d.faces.at("kestrix-terminal").empty());
    const auto& prop = family(d, gui::kProportional);
    const auto& mono = family(d, gui::kMonospace);
    ASSERT_FALSE(prop.empty());
    ASSERT_FALSE(mono.empty());
    EXPECT_EQ(prop.front() == "kestrix-display", first);
    EXPECT_EQ(mono.front() == "kestrix-terminal", first);
  }
}

TEST(MenuFonts, EmbeddedFacesAreTrueType) {
  const gui::FontDefinitions d = app::menu_font_definitions(true);
  for (const auto& [name, bytes] : d.faces) {
    // ASSERT rather than EXPECT, so a face shorter than four bytes ends the test here instead of
    // reading past its end below.
    ASSERT_GE(bytes.size(), 4u) << name;
    // Version 1.0 sfnt.
    EXPECT_EQ(bytes[0], 0) << name;
    EXPECT_EQ(bytes[1], 1) << name;
    EXPECT_EQ(bytes[2], 0) << name;
    EXPECT_EQ(bytes[3], 0) << name;
  }
}

// The second install must leave the registry clean, so the following frame rebuilds nothing and
// the generation read after the first frame is unchanged.
TEST(MenuFonts, InstallTwiceSetsFontsOnce) {
  gui::Context ctx;
  EXPECT_FALSE(app::menu_font_installed(ctx.data()));
  app::install_menu_font(ctx.data());
  EXPECT_TRUE(app::menu_font_installed(ctx.data()));
  ctx.begin_frame({320, 200, 1, 1.0f / 60});
  ctx.end_frame();
  // Read after a frame, so it is the generation of the atlas the first install built.
  const uint64_t generation = ctx.data().fonts.generation();
  app::install_menu_font(ctx.data());
  EXPECT_FALSE(ctx.data().fonts.dirty());
  ctx.begin_frame({320, 200, 1, 1.0f / 60});
  ctx.end_frame();
  EXPECT_EQ(ctx.data().fonts.generation(), generation);
  // Install alone keeps the default faces first.
  EXPECT_EQ(family(ctx.data().fonts.definitions(), gui::kProportional).front(), "dejavu-sans");
}

TEST(MenuFonts, StyleMovesMenuFacesFirstAndSetsPalette) {
  gui::Context ctx;
  app::install_menu_font(ctx.data());
  app::apply_menu_style(ctx.data());
  EXPECT_TRUE(app::menu_font_installed(ctx.data()));
  EXPECT_EQ(family(ctx.data().fonts.definitions(), gui::kProportional).front(), "kestrix-display");
  EXPECT_EQ(family(ctx.data().fonts.definitions(), gui::kMonospace).front(), "kestrix-terminal");
  const ImGuiStyle& style = ImGui::GetStyle();
  // Rounds each float channel to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.0, so 128, which
  // lets the palette be compared as exact integers.
  auto bytes = [](const ImVec4& v) {
    return std::array<int, 4>{int(v.x * 255 + 0.5f), int(v.y * 255 + 0.5f), int(v.z * 255 + 0.5f),
                              int(v.w * 255 + 0.5f)};
  };
  EXPECT_EQ(bytes(style.Colors[ImGuiCol_WindowBg]), (std::array<int, 4>{5, 8, 7, 255}));
  EXPECT_EQ(bytes(style.Colors[ImGuiCol_PopupBg]), (std::array<int, 4>{15, 26, 20, 255}));
  EXPECT_EQ(bytes(style.Colors[ImGuiCol_Text]), (std::array<int, 4>{110, 154, 122, 255}));
  // Only alpha is checked here: a button and a frame background of alpha 0 draw nothing under
  // their content.
  EXPECT_EQ(bytes(style.Colors[ImGuiCol_Button])[3], 0);
  EXPECT_EQ(bytes(style.Colors[ImGuiCol_FrameBg])[3], 0);
}

TEST(MenuFonts, AtlasFitsTheGameDeviceAndFallsBackForMissingGlyphs) {
  gui::Context ctx;
  app::apply_menu_style(ctx.data());
  ctx.begin_frame({640, 360, 1, 1.0f / 60});
  ctx.end_frame();
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // The atlas is baked after the frame; only its width and height are used, recorded as a test
  // property and held to at most 4096 each.
  ctx.data().fonts.atlas()->GetTexDataAsAlpha8(&px, &w, &h);
  RecordProperty("atlas", std::to_string(w) + "x" + std::to_string(h));
  EXPECT_LE(w, 4096);
  EXPECT_LE(h, 4096);
  for (std::string_view fam : {app::kDisplayFamily, app::kTerminalFamily, gui::kProportional}) {
    for (float px_size : {11.0f, 48.0f, 200.0f}) {
      ImFont* font = ctx.data().fonts.font(fam, px_size);
      ASSERT_NE(font, nullptr);
      // Dashes, the ellipsis, the middle dot and arrows come from a face of
      // the family (the fallback when the menu face lacks them).
      for (ImWchar c : {ImWchar(0x2013), ImWchar(0x2014), ImWchar(0x2026), ImWchar(0xB7),
                        ImWchar(0x2190), ImWchar(0x2192), ImWchar('A')}) {
        // FindGlyphNoFallback returns null for a codepoint the font has no glyph of instead of the
        // fallback, so a non-null result proves a face of the family really supplies the dash,
        // ellipsis, dot or arrow at that size.
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << fam << " " << px_size << " " << c;
      }
    }
  }
}

// A drawing's name is drawn with the glyphs the faces have, Latin
// Extended-A among them; a glyph no face has (CJK here, or an emoji past the
// 16-bit glyph space) is drawn as the replacement mark, never as "?", which
// would read as part of the name.
TEST(GuiFonts, NamesShowTheirGlyphsAndAMarkForTheRest) {
  // `drawn` holds, for each codepoint of `text` in order, the codepoint of the glyph expected on
  // screen: the same codepoint when baked, 0xFFFD when not.
  struct Case {
    const char* text;
    std::vector<ImWchar> drawn;  // the glyph each codepoint is drawn with
  } cases[] = {
      {"\u0160korv", {0x160, 'k', 'o', 'r', 'v'}},
      {"\u0159\u0119\u017c\u0101\u0148\u0111", {0x159, 0x119, 0x17C, 0x101, 0x148, 0x111}},
      {"\u0394\u0436", {0xFFFD, 0xFFFD}},  // Greek, Cyrillic: not baked
      {"\u6771\u4eac", {0xFFFD, 0xFFFD}},
      {"\U0001F697.svg", {0xFFFD, '.', 's', 'v', 'g'}},
  };
  for (const bool styled : {false, true}) {
    gui::Context ctx;
    app::install_menu_font(ctx.data());
    if (styled) app::apply_menu_style(ctx.data());
    ctx.make_current();
    for (std::string_view fam :
         {gui::kProportional, gui::kMonospace, app::kDisplayFamily, app::kTerminalFamily}) {
      for (const float size : {11.0f, 20.0f, 26.0f, 48.0f}) {
        for (const Case& c : cases) {
          gui::TextJob j;
          j.text = c.text;
          j.family = std::string(fam);
          j.size = size;
          const gui::Galley g = gui::layout(j);
          ASSERT_NE(g.font, nullptr);
          // The fallback must be the replacement mark in every family and at every size, styled or
          // not.
          EXPECT_EQ(g.font->FallbackChar, ImWchar(0xFFFD)) << fam << " " << size;
          ASSERT_EQ(g.rows.size(), 1u);
          ASSERT_EQ(g.rows[0].glyphs.size(), c.drawn.size()) << c.text;
          for (std::size_t i = 0; i < c.drawn.size(); ++i) {
            const ImFontGlyph* glyph = g.font->FindGlyph(g.rows[0].glyphs[i].codepoint);
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(static_cast<ImWchar>(glyph->Codepoint), c.drawn[i])
                << c.text << " #" << i << " in " << fam << " at " << size
                << (styled ? " styled" : "");
            EXPECT_TRUE(glyph->Visible) << c.text << " #" << i;
            EXPECT_GT(g.rows[0].glyphs[i].advance, 0.0f) << c.text << " #" << i;
          }
        }
      }
    }
  }
}

// The replacement mark is baked beside the atlas's glyphs rather than among
// them (so that no font's codepoint index reaches U+FFFD): each family at
// each size draws it exactly as ImGui bakes it into a font of the same faces
// at that size, pixel for pixel, in the same place on the line and with the
// same advance; and the fonts' indexes stop short of it.
TEST(GuiFonts, TheReplacementMarkIsTheOneImGuiBakes) {
  for (const bool styled : {false, true}) {
    gui::Context ctx;
    app::install_menu_font(ctx.data());
    if (styled) app::apply_menu_style(ctx.data());
    ctx.begin_frame({320, 200, 1, 1.0f / 60});
    ctx.end_frame();
    const gui::FontRegistry& fonts = ctx.data().fonts;
    ImFontAtlas& atlas = *fonts.atlas();
    for (const auto& [fam, faces] : fonts.definitions().families) {
      for (const float px : gui::baked_sizes()) {
        const std::string where =
            fam + " at " + std::to_string(int(px)) + (styled ? " styled" : "");
        ImFont* font = fonts.font(fam, px);
        ASSERT_NE(font, nullptr) << where;
        // font() can hand back a smaller size when the family is not baked this large; that font
        // was checked at its own size, so it is skipped here.
        if (font->FontSize != px) continue;  // the family stops below this size
        // The codepoint index stays below 0x3000, so U+FFFD and U+4E1C both lie past it, yet
        // FindGlyph still returns the mark for them, and 0x1FFF, inside the index but without a
        // glyph, gets the mark's advance too.
        EXPECT_LT(font->IndexLookup.Size, 0x3000) << where;
        const ImFontGlyph* mark = font->FindGlyph(0xFFFD);
        ASSERT_NE(mark, nullptr) << where;
        ASSERT_EQ(mark->Codepoint, 0xFFFDu) << where;
        EXPECT_EQ(font->FindGlyph(0x4E1C), mark) << where;
        EXPECT_EQ(font->GetCharAdvance(0x4E1C), mark->AdvanceX) << where;
        EXPECT_EQ(font->GetCharAdvance(0x1FFF), mark->AdvanceX) << where;  // inside the index

        // ImGui's own bake of the mark, the space keeping every face in.
        ImFontAtlas reference;
        // Keeps the reference atlas height from being rounded up to a power of two; only texel
        // positions derived from its own width and height are used below.
        reference.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
        static const ImWchar kRanges[] = {0x20, 0x20, 0xFFFD, 0xFFFD, 0};
        ImFont* dst = nullptr;
        for (const std::string& face : faces) {
          const auto bytes = fonts.definitions().faces.at(face);
          ImFontConfig cfg;
          cfg.FontData = const_cast<uint8_t*>(bytes.data());
          cfg.FontDataSize = static_cast<int>(bytes.size());
          // The reference atlas must not free bytes that still belong to the registry's
          // definitions.
          cfg.FontDataOwnedByAtlas = false;
          cfg.SizePixels = px;
          // Same oversampling as the real font, so the rasteriser produces the same texels.
          cfg.OversampleH = font->ConfigData->OversampleH;
          cfg.OversampleV = font->ConfigData->OversampleV;
          cfg.GlyphRanges = kRanges;
          // The first face creates the font and each later face merges into it, filling in the
          // glyphs the earlier faces lack, as the family's fallback order does.
          cfg.MergeMode = dst != nullptr;
          ImFont* added = reference.AddFont(&cfg);
          if (dst == nullptr) dst = added;
        }
        unsigned char* ref_px = nullptr;
        int rw = 0, rh = 0;
        reference.GetTexDataAsAlpha8(&ref_px, &rw, &rh);
        const ImFontGlyph* want = dst->FindGlyphNoFallback(0xFFFD);
        ASSERT_NE(want, nullptr) << where;
        EXPECT_FLOAT_EQ(mark->X0, want->X0) << where;
        EXPECT_FLOAT_EQ(mark->Y0, want->Y0) << where;
        EXPECT_FLOAT_EQ(mark->X1, want->X1) << where;
        EXPECT_FLOAT_EQ(mark->Y1, want->Y1) << where;
        EXPECT_FLOAT_EQ(mark->AdvanceX, want->AdvanceX) << where;
        unsigned char* our_px = nullptr;
        int ow = 0, oh = 0;
        atlas.GetTexDataAsAlpha8(&our_px, &ow, &oh);
        // UV extents times texture size give texel counts: a span of 0.0125 on a 1024-wide atlas
        // rounds to 13 texels; both atlases must agree on these counts before texels are compared.
        const int w = static_cast<int>(std::lround((want->U1 - want->U0) * rw));
        const int h = static_cast<int>(std::lround((want->V1 - want->V0) * rh));
        ASSERT_EQ(static_cast<int>(std::lround((mark->U1 - mark->U0) * ow)), w) << where;
        ASSERT_EQ(static_cast<int>(std::lround((mark->V1 - mark->V0) * oh)), h) << where;
        const int ox = static_cast<int>(std::lround(mark->U0 * ow));
        const int oy = static_cast<int>(std::lround(mark->V0 * oh));
        const int rx = static_cast<int>(std::lround(want->U0 * rw));
        const int ry = static_cast<int>(std::lround(want->V0 * rh));
        int differ = 0;
        // One texel round it too: the mark keeps the atlas's padding.
        for (int y = -1; y <= h; ++y) {
          for (int x = -1; x <= w; ++x) {
            const auto at = [](const unsigned char* p, int stride, int px_x, int px_y) {
              return p[static_cast<size_t>(px_y) * stride + px_x];
            };
            // Ring texels that would fall outside the real atlas are skipped rather than read.
            if (ox + x < 0 || oy + y < 0 || ox + x >= ow || oy + y >= oh) continue;
            const bool inside = x >= 0 && y >= 0 && x < w && y < h;
            const int theirs = inside ? at(ref_px, rw, rx + x, ry + y) : 0;
            differ += at(our_px, ow, ox + x, oy + y) != theirs;
          }
        }
        EXPECT_EQ(differ, 0) << where << ", a " << w << "x" << h << " mark";
      }
    }
  }
}

}  // namespace fonts_test

namespace fonts_test {

// The width in points that measure gives for `text` set in `family` at `size`.
float width_of(const char* text, std::string_view family, float size) {
  gui::TextJob j;
  j.text = text;
  j.family = std::string(family);
  j.size = size;
  return gui::measure(j).x;
}

// Unstyled, the generic families keep their default faces and measure differently from the menu
// families; styled, they lead with the menu faces, so the widths match exactly.
TEST(MenuFonts, StyledDefaultTextUsesTheMenuFaces) {
  struct Case {
    bool styled;
    bool proportional_is_display;
    bool monospace_is_terminal;
  } cases[] = {{false, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    gui::Context ctx;
    app::install_menu_font(ctx.data());
    if (c.styled) app::apply_menu_style(ctx.data());
    for (float size : {12.0f, 40.0f}) {
      const float display = width_of("SKORV RACER", app::kDisplayFamily, size);
      const float terminal = width_of("SKORV RACER", app::kTerminalFamily, size);
      // Exact float equality holds only because the same font lays out the same text to the same
      // advances.
      EXPECT_EQ(width_of("SKORV RACER", gui::kProportional, size) == display,
                c.proportional_is_display)
          << size;
      EXPECT_EQ(width_of("SKORV RACER", gui::kMonospace, size) == terminal, c.monospace_is_terminal)
          << size;
      // The two named families are there either way, and differ.
      EXPECT_NE(display, terminal);
    }
  }
}

}  // namespace fonts_test
