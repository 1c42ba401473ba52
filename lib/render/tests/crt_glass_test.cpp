#include "render/crt_glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "render/crt.h"
#include "render/tests/render_test_gpu.h"

namespace render_gpu::crt {
namespace crt_glass_test {

// The glass of every look the menu offers: the normal and fat presets, the
// widest bezel, no curve and the strongest curve, on square, wide and tall
// frames; then the power-on opening and a roll.
std::vector<CrtGlass> looks() {
  struct Look {
    double bezel, curve, corner;
  };
  const Look shapes[] = {{0.045, 0.07, 0.06}, {0.09, 0.07, 0.09}, {0.25, 0.07, 0.06},
                         {0.045, 0.0, 0.06},  {0.045, 0.5, 0.06}, {0.0, 0.07, 0.0}};
  const double sizes[][2] = {{720, 720}, {1280, 720}, {600, 900}};
  std::vector<CrtGlass> out;
  for (const Look& l : shapes) {
    for (const auto& s : sizes) {
      CrtGlass g;
      g.width = s[0];
      g.height = s[1];
      g.bezel = l.bezel;
      g.curve = l.curve;
      g.corner = l.corner;
      out.push_back(g);
    }
  }
  CrtGlass opening = out[0];
  opening.open = 0.4;
  out.push_back(opening);
  CrtGlass rolled = out[0];
  rolled.roll = 0.08;
  out.push_back(rolled);
  return out;
}

TEST(CrtGlass, EveryShownPixelMapsBackToItself) {
  for (const CrtGlass& g : looks()) {
    int shown = 0;
    for (double y = 0.5; y < g.height; y += 7.0) {
      for (double x = 0.5; x < g.width; x += 7.0) {
        const auto uv = tube_at_frame(g, {x, y});
        if (!uv) continue;
        ++shown;
        const auto back = frame_at_tube(g, *uv);
        ASSERT_TRUE(back) << g.width << "x" << g.height << " at " << x << "," << y;
        EXPECT_NEAR(back->x, x, 1e-6) << g.bezel << " " << g.curve;
        EXPECT_NEAR(back->y, y, 1e-6) << g.bezel << " " << g.curve;
      }
    }
    EXPECT_GT(shown, 100) << g.bezel << " " << g.curve;
  }
}

TEST(CrtGlass, EveryTubePointShownLandsBackOnItself) {
  for (const CrtGlass& g : looks()) {
    // Points off the tube's very edge, which sits on the glass's boundary.
    for (double v = 0.03125; v < 1.0; v += 0.0625) {
      for (double u = 0.03125; u < 1.0; u += 0.0625) {
        const auto px = frame_at_tube(g, {u, v});
        if (!px) continue;  // behind the rounded corners of the glass
        const auto uv = tube_at_frame(g, *px);
        ASSERT_TRUE(uv) << u << "," << v;
        EXPECT_NEAR(uv->x, u, 1e-9);
        // The roll wraps the picture: the top and bottom rows are one.
        EXPECT_NEAR(std::remainder(uv->y - v, 1.0), 0.0, 1e-9);
      }
    }
  }
}

TEST(CrtGlass, TheTubeSitsInsideTheBezelAndBulgesOutward) {
  CrtGlass g;
  g.width = 720;
  g.height = 720;
  g.bezel = 0.045;
  g.curve = 0.07;
  g.corner = 0.06;
  // The centre is the centre.
  const auto centre = tube_at_frame(g, {360, 360});
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 0.5, 1e-12);
  EXPECT_NEAR(centre->y, 0.5, 1e-12);
  // The bezel shows nothing of the tube.
  EXPECT_FALSE(tube_at_frame(g, {10, 360}));
  EXPECT_FALSE(tube_at_frame(g, {360, 715}));
  // A tube point off the centre shows nearer the centre than it would
  // flat, so a flat pointer would land beyond what is drawn under it.
  const auto shown = frame_at_tube(g, {0.5, 0.9});
  ASSERT_TRUE(shown);
  const double flat_y = 32.4 + 0.9 * (720 - 64.8);
  EXPECT_LT(shown->y, flat_y - 10.0);
  EXPECT_NEAR(shown->x, 360.0, 1e-9);
  // Outside the tube's square there is nothing to show.
  EXPECT_FALSE(frame_at_tube(g, {1.2, 0.5}));
  // A set still opening shows the middle rows only.
  g.open = 0.1;
  EXPECT_FALSE(tube_at_frame(g, {360, 200}));
  EXPECT_TRUE(tube_at_frame(g, {360, 360}));
}

// The pass itself draws with this mapping: a tube whose texels carry their
// own coordinates, drawn with every colour effect off, shows at each frame
// pixel the tube texel the mirror names.
class CrtGlassGpuTest : public test::GpuTest {};

TEST_F(CrtGlassGpuTest, ThePassShowsTheTubePointTheMirrorNames) {
  constexpr uint32_t n = 256;
  std::vector<uint8_t> coords;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      coords.insert(coords.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
    }
  }
  struct Case {
    float bezel, curve, corner, roll, open;
  };
  const Case cases[] = {{0.045f, 0.07f, 0.06f, 0.0f, 1.0f},
                        {0.25f, 0.5f, 0.09f, 0.0f, 1.0f},
                        {0.09f, 0.07f, 0.09f, 0.05f, 0.7f}};
  CrtPass pass = CrtPass::create(device(), gpu::TextureFormat::Rgba8Unorm);
  gpu::Texture tube =
      test::make_filled_texture(device(), queue(), n, n, gpu::TextureFormat::Rgba8Unorm, coords);
  for (const Case& c : cases) {
    CrtUniforms u;
    u.size_time = {static_cast<float>(n), static_cast<float>(n), 0.0f, 1.0f};
    u.a = {c.bezel, c.curve, c.corner, 0.0f};
    u.b = {0.0f, 0.0f, 0.0f, 0.0f};
    u.c = {0.0f, c.roll, c.open, 0.0f};
    gpu::Texture target = test::make_target(device(), n, n);
    pass.write_uniforms(queue(), u);
    gpu::BindGroup group = pass.bind_group(device(), test::view_of(tube));
    gpu::CommandEncoder encoder = device().create_command_encoder("render-tests.crt-glass");
    pass.record(encoder, test::view_of(target), group);
    auto cb = encoder.finish();
    ASSERT_TRUE(cb.ok());
    ASSERT_TRUE(queue().submit(*cb).ok());
    const RgbaImage image = test::read_back(device(), queue(), target);
    const CrtGlass g = CrtGlass::from_uniforms(u);
    // A set still opening glows a little brighter.
    const double lift = c.open < 0.999 ? 1.0 + 0.15 * std::sin(3.14159265 * c.open) : 1.0;
    int checked = 0;
    for (uint32_t y = 2; y < n; y += 9) {
      for (uint32_t x = 2; x < n; x += 9) {
        const auto uv = tube_at_frame(g, {x + 0.5, y + 0.5});
        if (!uv) continue;
        // Clear of the shade inside the glass's lip (6 pixels, more near
        // its rounded corners), where the texel colour is intact, and of the
        // tube's edges and the roll's seam.
        const double lip = c.bezel * n + 8.0;
        const double corner = lip + c.corner * n;
        const auto near_edge = [&](double v, double edge) { return v < edge || v > n - edge; };
        if (near_edge(x, lip) || near_edge(y, lip)) continue;
        if (near_edge(x, corner) && near_edge(y, corner)) continue;
        const double ex = uv->x * n - 0.5;
        const double ey = uv->y * n - 0.5;
        if (ex < 2 || ey < 2 || (ex + 3) * lift > n || (ey + 3) * lift > n) continue;
        const auto p = test::pixel(image, x, y);
        ++checked;
        EXPECT_NEAR(p.r / lift, ex, 1.5) << x << "," << y << " bezel " << c.bezel;
        EXPECT_NEAR(p.g / lift, ey, 1.5) << x << "," << y << " bezel " << c.bezel;
      }
    }
    EXPECT_GT(checked, 80) << c.bezel;
  }
}

}  // namespace crt_glass_test
}  // namespace render_gpu::crt
