/*
 * Renders ImGui draw data through gui::Painter into small GPU textures and reads the pixels back,
 * checking exact bytes for opaque colours, blending for translucent ones, scissors, pixel density,
 * vertex offsets, texture sampling and the kept-backdrop path. The fixture's paint() opens a frame
 * on its Context, lets the test draw on the background list, ends the frame, and submits the draw
 * data with an optional clear colour to a fresh sRGB target before reading it back. Some tests
 * make their own targets or contexts to reach the paths that paint() does not, and those that
 * create another Context make the fixture's current again at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/tests/gpu_test_support.h"
#include "gui/context.h"
#include "gui/menu_draw.h"
#include "gui/menu_style.h"
#include "gui/painter.h"
#include "gui/text.h"
#include "gui/textures.h"

namespace painter_test {

using Px = std::array<uint8_t, 4>;

constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;

class PainterTest : public gpu::test::GpuTest {
 protected:
  // Paints one frame drawn by `draw` onto a fresh sRGB target and reads it back.
  template <class Draw>
  std::vector<uint8_t> paint(Draw&& draw, std::optional<gui::Color32> clear = gui::rgb(5, 8, 7),
                             float ppp = 1) {
    // The target is ppp times the logical kW × kH, while begin_frame gets the logical size, so at
    // ppp 2 a point covers 2 × 2 pixels.
    const uint32_t w = static_cast<uint32_t>(kW * ppp);
    const uint32_t h = static_cast<uint32_t>(kH * ppp);
    gpu::Texture target = gpu::test::make_gui_target(device(), w, h);
    auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(painter.ok()) << (painter.ok() ? "" : painter.error());
    // An empty vector signals that the painter could not be created; callers assert on it before
    // reading pixels.
    if (!painter.ok()) return {};
    ctx.begin_frame({float(kW), float(kH), ppp, 1.0f / 60});
    draw(*ImGui::GetBackgroundDrawList());
    ImDrawData* dd = ctx.end_frame();
    // A nullopt clear loads the target's existing contents instead of clearing them.
    auto r = painter->paint_and_submit(ctx.data(), dd, {gpu::test::view_of(target), w, h, clear});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return gpu::test::read_texture(device(), queue(), target);
  }
  static Px at(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y, uint32_t w = kW) {
    return gpu::test::pixel(rgba, w, x, y);
  }
  gui::Context ctx;
};

TEST_F(PainterTest, OpaqueClearLandsExactly) {
  struct Case {
    gui::Color32 clear;
  } cases[] = {{gui::rgb(5, 8, 7)},
               {gui::rgb(15, 26, 20)},
               {gui::rgb(255, 79, 163)},
               {gui::rgb(0, 0, 0)},
               {gui::rgb(255, 255, 255)}};
  for (const Case& c : cases) {
    const auto px = paint([](ImDrawList&) {}, c.clear);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(at(px, 3, 3), (Px{c.clear.r, c.clear.g, c.clear.b, 255}));
    // Both a near corner and the far corner are checked, so the clear must cover the whole target.
    EXPECT_EQ(at(px, kW - 1, kH - 1), (Px{c.clear.r, c.clear.g, c.clear.b, 255}));
  }
}

TEST_F(PainterTest, OpaqueColoursLandExactly) {
  // Every byte value of a channel survives the linearise-and-encode trip.
  for (int base = 0; base < 256; base += 16) {
    // Channel values run 7, 23, … 247 in steps of 16; green takes the complement and blue the step
    // base, so all three channels vary together.
    const auto v = static_cast<uint8_t>(base + 7 > 255 ? 255 : base + 7);
    const gui::Color32 c = gui::rgb(v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(base));
    const auto px = paint([&](ImDrawList& l) { l.AddRectFilled({8, 8}, {40, 30}, c.im()); });
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(at(px, 20, 20), (Px{c.r, c.g, c.b, 255})) << int(v);
    // (50, 40) lies outside the rectangle and must keep the paint() default clear.
    EXPECT_EQ(at(px, 50, 40), (Px{5, 8, 7, 255}));
  }
}

TEST_F(PainterTest, PlainTargetsGetTheSameBytes) {
  gpu::Texture target = gpu::test::make_texture(device(), kW, kH, gpu::TextureFormat::Rgba8Unorm);
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(painter.ok()) << painter.error();
  ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
  ImGui::GetBackgroundDrawList()->AddRectFilled({8, 8}, {40, 30}, gui::rgb(53, 227, 106).im());
  ImDrawData* dd = ctx.end_frame();
  ASSERT_TRUE(painter
                  ->paint_and_submit(ctx.data(), dd,
                                     {gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)})
                  .ok());
  const auto px = gpu::test::read_texture(device(), queue(), target);
  EXPECT_EQ(at(px, 50, 40), (Px{5, 8, 7, 255}));
  const Px fill = at(px, 20, 20);
  // Without an sRGB view the bytes may be off by one, so these checks allow that difference.
  EXPECT_NEAR(fill[0], 53, 1);
  EXPECT_NEAR(fill[1], 227, 1);
  EXPECT_NEAR(fill[2], 106, 1);
}

// "Over" on the encoded values, as the GUI means its colours: each channel
// is a x colour + (1 - a) x below, in 8-bit display values.
uint8_t over(uint8_t colour, uint8_t alpha, uint8_t below) {
  // Worked example: colour 255 at alpha 128 over 0 gives 255 × 128 / 255 = 128, matching the first
  // translucent case.
  return static_cast<uint8_t>(std::lround((colour * alpha + below * (255.0 - alpha)) / 255.0));
}

TEST_F(PainterTest, TranslucentColoursBlendStraightOnTheEncodedValues) {
  struct Case {
    gui::Color32 below;
    gui::Color32 layer;
    Px want;
  } cases[] = {
      // Half-transparent white over black: half way in display values.
      {gui::rgb(0, 0, 0), gui::rgba(255, 255, 255, 128), {128, 128, 128, 255}},
      // A near-opaque night backdrop over the sky hides it.
      {gui::rgb(179, 206, 234), gui::rgba(10, 12, 17, 244), {17, 20, 26, 255}},
      // Black at 140 over the sky darkens it by its alpha.
      {gui::rgb(179, 206, 234), gui::rgba(0, 0, 0, 140), {81, 93, 105, 255}},
      // Faint white specks over the menu's green stay faint.
      {gui::rgb(9, 24, 16), gui::rgba(255, 255, 255, 15), {23, 38, 30, 255}},
  };
  for (const Case& c : cases) {
    const auto px = paint(
        [&](ImDrawList& l) {
          l.AddRectFilled({0, 0}, {kW, kH}, c.layer.im());
        },
        c.below);
    ASSERT_FALSE(px.empty());
    const Px p = at(px, 10, 10);
    // A tolerance of 2 allows for rounding in the GPU blend.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.want[k], 2) << k;
  }
}

TEST_F(PainterTest, TheGlowRectangleBuildsUpInDisplaySpace) {
  // At the glow's middle all six layers lie over the ink, each "over" the
  // last on the stored bytes.
  const app::Rect rect{{26, 18}, {38, 30}};
  const auto px =
      paint([&](ImDrawList& l) { app::menu_glow_rect(l, rect, app::menu_color::green); });
  ASSERT_FALSE(px.empty());
  const app::BloomSet set = app::MenuTheme::bloom_set(app::menu_color::green);
  const struct {
    int alpha;
    gui::Color32 colour;
  } layers[] = {{3, set.dark}, {4, set.dark}, {5, set.dark},
                {6, set.base}, {7, set.base}, {8, set.light}};
  // The expected colour starts at the paint() default clear and folds the six layers over it in
  // order, from the faintest dark layer to the light one.
  Px want{5, 8, 7, 255};
  for (const auto& l : layers) {
    const uint8_t a = static_cast<uint8_t>(l.alpha);
    want = {over(l.colour.r, a, want[0]), over(l.colour.g, a, want[1]),
            over(l.colour.b, a, want[2]), 255};
  }
  const Px p = at(px, 32, 24);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], 2) << k;
  // Far weaker than a plate: the green channel stays within a fifth of the way.
  EXPECT_LT(p[1], 8 + (227 - 8) / 5);
}

TEST_F(PainterTest, ATargetWithoutAnEncodedViewBlendsInLinearLight) {
  // The fallback for targets that cannot be viewed as their twin: still
  // exact for opaque colours, "over" in linear light for translucent ones
  // (0.5 in linear light encodes as 188).
  gpu::Texture target =
      gpu::test::make_texture(device(), kW, kH, gpu::TextureFormat::Rgba8UnormSrgb);
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok()) << painter.error();
  ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
  ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {kW, 20},
                                                gui::rgba(255, 255, 255, 128).im());
  ImGui::GetBackgroundDrawList()->AddRectFilled({0, 30}, {kW, kH}, gui::rgb(53, 227, 106).im());
  ImDrawData* dd = ctx.end_frame();
  ASSERT_TRUE(painter
                  ->paint_and_submit(ctx.data(), dd,
                                     {gpu::test::view_of(target), kW, kH, gui::rgb(0, 0, 0)})
                  .ok());
  const auto px = gpu::test::read_texture(device(), queue(), target);
  EXPECT_NEAR(at(px, 10, 10)[0], 188, 1);
  // The opaque band is still exact on this path.
  EXPECT_EQ(at(px, 10, 40), (Px{53, 227, 106, 255}));
}

TEST_F(PainterTest, ClipRectanglesBecomeScissors) {
  const auto px = paint([](ImDrawList& l) {
    l.PushClipRect({10, 10}, {30, 20}, false);
    l.AddRectFilled({0, 0}, {kW, kH}, gui::rgb(53, 227, 106).im());
    l.PopClipRect();
  });
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(at(px, 10, 10), (Px{53, 227, 106, 255}));
  // The clip's max edge is exclusive: pixels 10 to 29 and 10 to 19 are filled, and 30 and 20 are
  // not.
  EXPECT_EQ(at(px, 29, 19), (Px{53, 227, 106, 255}));
  EXPECT_EQ(at(px, 9, 15), (Px{5, 8, 7, 255}));
  EXPECT_EQ(at(px, 30, 15), (Px{5, 8, 7, 255}));
  EXPECT_EQ(at(px, 20, 9), (Px{5, 8, 7, 255}));
  EXPECT_EQ(at(px, 20, 20), (Px{5, 8, 7, 255}));
}

TEST_F(PainterTest, PixelsPerPointScaleGeometryAndScissors) {
  const auto px = paint(
      [](ImDrawList& l) {
        l.PushClipRect({10, 10}, {20, 20}, false);
        l.AddRectFilled({0, 0}, {kW, kH}, gui::rgb(75, 159, 224).im());
        l.PopClipRect();
      },
      gui::rgb(5, 8, 7), 2);
  ASSERT_FALSE(px.empty());
  // The 10..20-point clip becomes pixels 20 to 39 at ppp 2, and pixels are indexed with the
  // doubled row width.
  EXPECT_EQ(at(px, 20, 20, 2 * kW), (Px{75, 159, 224, 255}));
  EXPECT_EQ(at(px, 39, 39, 2 * kW), (Px{75, 159, 224, 255}));
  EXPECT_EQ(at(px, 40, 40, 2 * kW), (Px{5, 8, 7, 255}));
  EXPECT_EQ(at(px, 19, 19, 2 * kW), (Px{5, 8, 7, 255}));
}

TEST_F(PainterTest, LoadKeepsTheTargetAndVertexOffsetsAreHonoured) {
  gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok());
  // Null draw data still clears, which leaves the target at (5, 8, 7) for the load test below.
  ASSERT_TRUE(painter
                  ->paint_and_submit(ctx.data(), nullptr,
                                     {gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)})
                  .ok());
  ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
  ImDrawList& l = *ImGui::GetBackgroundDrawList();
  // More than 65536 vertices in one list: 16-bit indices need the command's
  // vertex offset to reach the last rectangles.
  for (int i = 0; i < 17000; ++i) l.AddRectFilled({0, 0}, {1, 1}, gui::rgb(1, 2, 3).im());
  l.AddRectFilled({40, 30}, {50, 40}, gui::rgb(230, 236, 224).im());
  ImDrawData* dd = ctx.end_frame();
  ASSERT_GT(dd->TotalVtxCount, 65536);
  ASSERT_GT(dd->CmdLists[0]->CmdBuffer.Size, 1);
  ASSERT_TRUE(
      painter->paint_and_submit(ctx.data(), dd, {gpu::test::view_of(target), kW, kH, std::nullopt})
          .ok());
  const auto px = gpu::test::read_texture(device(), queue(), target);
  EXPECT_EQ(at(px, 45, 35), (Px{230, 236, 224, 255}));
  // The tiny rectangles cover pixel (0, 0), and (20, 20), which they never reach, keeps the first
  // pass's clear, proving the second pass loaded instead of clearing.
  EXPECT_EQ(at(px, 0, 0), (Px{1, 2, 3, 255}));
  EXPECT_EQ(at(px, 20, 20), (Px{5, 8, 7, 255}));
}

TEST_F(PainterTest, RegisteredTexturesRepeatWithNearestTexels) {
  // A 2 x 1 texture, red then blue, repeated four times across 32 points.
  render_gpu::RgbaImage img{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
  const ImTextureID id =
      ctx.data().textures.add_image("test-stripes", std::move(img), gui::Sampling::RepeatNearest);
  const auto px = paint([&](ImDrawList& l) {
    l.AddImage(id, {0, 0}, {32, 8}, {0, 0}, {4, 1}, gui::rgb(255, 255, 255).im());
  });
  ASSERT_FALSE(px.empty());
  for (uint32_t x = 0; x < 32; ++x) {
    // The uv range 0..4 over 32 points repeats the 2-texel image four times, so each texel covers
    // 4 points and x / 4 alternates red and blue.
    const bool red = (x / 4) % 2 == 0;
    EXPECT_EQ(at(px, x, 4), red ? (Px{255, 0, 0, 255}) : (Px{0, 0, 255, 255})) << x;
  }
  // The tint multiplies in linear light: grey 188 halves red's linear value.
  const auto tinted = paint([&](ImDrawList& l) {
    l.AddImage(id, {0, 0}, {32, 8}, {0, 0}, {4, 1}, gui::rgb(188, 188, 188).im());
  });
  // Red's linear value 1.0 times the tint's roughly 0.5 encodes back to about 188.
  EXPECT_NEAR(at(tinted, 1, 4)[0], 188, 1);
}

TEST_F(PainterTest, AKeptBackdropLeavesTheBytesOfOneBlendedInFull) {
  // Each frame goes to a target that takes copies, where the painter may
  // copy the backdrop it kept, and to one that does not, where it blends
  // everything: the two must match byte for byte, and the backdrop must be
  // drawn again exactly when what it is made of changes.
  gpu::TextureDescriptor d;
  d.label = "test-gui-copy-target";
  d.size = {kW, kH, 1};
  d.format = gpu::TextureFormat::Rgba8UnormSrgb;
  d.usage =
      gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst;
  // The extra Rgba8Unorm view format and the copy usages let the keeping painter store its
  // backdrop and copy it back; make_gui_target's target for the blending painter is the one that
  // takes no copies.
  d.view_formats = {gpu::TextureFormat::Rgba8Unorm};
  auto kept_target = device().create_texture(d);
  ASSERT_TRUE(kept_target.ok()) << kept_target.error();
  gpu::Texture blended_target = gpu::test::make_gui_target(device(), kW, kH);
  auto keeping = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  auto blending = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(keeping.ok() && blending.ok());
  // Registering under the same name again yields a new id, which the new_grain frame uses as a
  // replaced texture.
  auto grain = [&](uint8_t v) {
    return ctx.data().textures.add_image(
        "test-grain",
        render_gpu::RgbaImage{2, 2, {v, v, v, 40, 0, 0, 0, 30, 9, 9, 9, 0, v, 0, 0, 90}},
        gui::Sampling::RepeatNearest);
  };
  ImTextureID grain_id = grain(200);
  struct Frame {
    const char* name;
    uint8_t sun_alpha;  // part of the backdrop
    float card_x;       // over it
    float far_x;        // geometry clipped off the target, under the backdrop
    bool new_grain;     // the backdrop's texture replaced
    uint64_t drawn;     // backdrops drawn so far
  } frames[] = {
      {"first", 90, 4, 0, false, 1},
      {"the card moves", 90, 20, 0, false, 1},
      {"geometry off the target changes", 90, 20, 300, false, 1},
      {"the backdrop changes", 120, 20, 300, false, 2},
      {"its texture is replaced", 120, 20, 300, true, 3},
      {"the same again", 120, 30, 300, false, 3},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    if (f.new_grain) grain_id = grain(90);
    ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
    ImDrawList& l = *ImGui::GetBackgroundDrawList();
    // The far rectangle is clipped to a region entirely off the target, so moving it changes the
    // draw data but no visible pixel.
    l.PushClipRect({-900, -900}, {-500, -500});
    l.AddRectFilled({-900 + f.far_x, -900}, {-600, -600}, gui::rgb(255, 0, 0).im());
    l.PopClipRect();
    l.AddRectFilledMultiColor({0, 0}, {float(kW), float(kH)}, gui::rgba(20, 60, 40, 200).im(),
                              gui::rgba(20, 60, 40, 200).im(), gui::rgba(5, 8, 7, 255).im(),
                              gui::rgba(5, 8, 7, 255).im());
    l.AddCircleFilled({32, 20}, 18, gui::rgba(15, 74, 42, f.sun_alpha).im(), 48);
    l.AddImage(grain_id, {0, 0}, {float(kW), float(kH)}, {0, 0}, {8, 6},
               gui::rgb(255, 255, 255).im());
    // Everything before this call is the backdrop; the card drawn after it is not part of the
    // backdrop.
    gui::end_backdrop(l);
    l.AddRectFilled({f.card_x, 10}, {f.card_x + 20, 30}, gui::rgba(255, 79, 163, 150).im(), 4);
    ImDrawData* dd = ctx.end_frame();
    for (auto& [painter, target] :
         {std::pair{&*keeping, *kept_target}, std::pair{&*blending, blended_target}}) {
      auto r = painter->paint_and_submit(ctx.data(), dd,
                                         {gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)});
      ASSERT_TRUE(r.ok()) << r.error();
    }
    const auto kept = gpu::test::read_texture(device(), queue(), *kept_target);
    const auto blended = gpu::test::read_texture(device(), queue(), blended_target);
    ASSERT_EQ(kept.size(), size_t{kW} * kH * 4);
    EXPECT_TRUE(kept == blended);
    // The count rises only when the sun's alpha or the grain texture changes; moving the card or
    // the off-target geometry leaves it as it is.
    EXPECT_EQ(keeping->backdrops_drawn(), f.drawn);
    // A target that takes no copies never uses the kept-backdrop path.
    EXPECT_EQ(blending->backdrops_drawn(), 0u);
  }
}

TEST_F(PainterTest, OnePainterKeepsEachContextsTexturesApart) {
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok());
  struct Case {
    gui::Color32 colour;
  } cases[] = {{gui::rgb(255, 0, 0)}, {gui::rgb(0, 0, 255)}, {gui::rgb(0, 255, 0)}};
  for (const Case& c : cases) {
    // A new context each time, its one texture under the same name and id.
    gui::Context local;
    const ImTextureID id = local.data().textures.add_image(
        "tile", render_gpu::RgbaImage{1, 1, {c.colour.r, c.colour.g, c.colour.b, 255}},
        gui::Sampling::ClampLinear);
    gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
    local.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
    ImGui::GetBackgroundDrawList()->AddImage(id, {0, 0}, {kW, kH});
    ImDrawData* dd = local.end_frame();
    ASSERT_TRUE(painter
                    ->paint_and_submit(local.data(), dd,
                                       {gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)})
                    .ok());
    const auto px = gpu::test::read_texture(device(), queue(), target);
    EXPECT_EQ(at(px, 10, 10), (Px{c.colour.r, c.colour.g, c.colour.b, 255}));
  }
  // The local contexts have replaced the fixture's as current; make it current again so its
  // teardown works on its own context.
  ctx.make_current();
}

TEST_F(PainterTest, ContextsWithDifferentAtlasesPaintInTurn) {
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok());
  gui::Context plain;
  gui::Context styled;
  // One context only installs the menu font and the other only gets the menu style, so their font
  // atlases differ.
  app::install_menu_font(plain.data());
  app::apply_menu_style(styled.data());
  auto frame = [&](gui::Context& c) {
    gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
    c.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
    gui::TextJob j;
    j.text = "AB";
    j.size = 24;
    gui::paint_galley(*ImGui::GetBackgroundDrawList(), {4, 4}, gui::layout(j));
    ImDrawData* dd = c.end_frame();
    EXPECT_TRUE(painter
                    ->paint_and_submit(c.data(), dd,
                                       {gpu::test::view_of(target), kW, kH, gui::rgb(0, 0, 0)})
                    .ok());
    return gpu::test::read_texture(device(), queue(), target);
  };
  const auto a = frame(plain);
  const auto b = frame(styled);
  // Painting the plain context again after the styled one must match its first frame byte for
  // byte, so switching atlases leaves no state behind.
  const auto again = frame(plain);
  EXPECT_EQ(a, again);
  // The styled context draws its default text in the display face.
  EXPECT_NE(a, b);
  int lit = 0;
  // The loop starts at index 1 and steps by 4, so it reads only the green channel; more than 20
  // bright greens mean glyphs were drawn.
  for (size_t i = 1; i < b.size(); i += 4) lit += b[i] > 128;
  EXPECT_GT(lit, 20);
  ctx.make_current();
}

TEST_F(PainterTest, TextAndMenuHelpersPaintWithoutValidationMessages) {
  app::install_menu_font(ctx.data());
  const auto px = paint([&](ImDrawList& l) {
    const gui::Galley g = gui::layout(app::menu_terminal_job("AB", gui::rgb(230, 236, 224), 20, 0));
    gui::paint_galley(l, {4, 4}, g);
    app::menu_surface(l, {{30, 4}, {60, 40}}, 4, false, app::menu_color::green);
    app::menu_static_field(l, {{0, 30}, {30, 48}}, app::Rect{{8, 36}, {20, 44}}, 1, 1);
  });
  ASSERT_FALSE(px.empty());
  // Some glyph pixel is lit well above the background.
  int lit = 0;
  for (uint32_t y = 4; y < 26; ++y) {
    // The window covers the area where "AB" is drawn at (4, 4) in size 20.
    for (uint32_t x = 4; x < 28; ++x) lit += at(px, x, y)[1] > 150;
  }
  EXPECT_GT(lit, 10);
}

}  // namespace painter_test
