#include "render/crt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/tests/render_test_gpu.h"

namespace render_gpu::crt {
namespace crt_test {

using test::near_rgb;
using test::pixel;

constexpr double kPi = 3.14159265;

// The tube at rest: no curve, scanlines, mask, fringes, bloom, vignette,
// flicker or roll, the set fully open, the LED off; a bezel of 1/8 of the
// shorter edge and square glass corners.
CrtUniforms at_rest(uint32_t width, uint32_t height) {
  CrtUniforms u;
  u.size_time = {static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  u.a = {0.125f, 0.0f, 0.0f, 0.0f};
  u.b = {0.0f, 0.0f, 0.0f, 0.0f};
  u.c = {0.0f, 0.0f, 1.0f, 0.0f};
  return u;
}

// A test card: the top half red, the bottom half blue, in linear 8-bit.
std::vector<uint8_t> card(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool top = y < height / 2;
      rgba.insert(rgba.end(), {static_cast<uint8_t>(top ? 200 : 0), 0,
                               static_cast<uint8_t>(top ? 0 : 200), 255});
    }
  }
  return rgba;
}

class CrtTest : public test::GpuTest {
 protected:
  RgbaImage draw(const CrtUniforms& u, const std::vector<uint8_t>& tube_rgba, uint32_t tube_w,
                 uint32_t tube_h) {
    const uint32_t w = static_cast<uint32_t>(u.size_time[0]);
    const uint32_t h = static_cast<uint32_t>(u.size_time[1]);
    if (!pass_) pass_ = CrtPass::create(device(), gpu::TextureFormat::Rgba8Unorm);
    gpu::Texture tube = test::make_filled_texture(device(), queue(), tube_w, tube_h,
                                                  gpu::TextureFormat::Rgba8Unorm, tube_rgba);
    gpu::Texture target = test::make_target(device(), w, h);
    pass_->write_uniforms(queue(), u);
    gpu::BindGroup group = pass_->bind_group(device(), test::view_of(tube));
    gpu::CommandEncoder encoder = device().create_command_encoder("render-tests.crt");
    pass_->record(encoder, test::view_of(target), group);
    auto cb = encoder.finish();
    EXPECT_TRUE(cb.ok()) << (cb.ok() ? "" : cb.error());
    EXPECT_TRUE(queue().submit(*cb).ok());
    return test::read_back(device(), queue(), target);
  }

  std::optional<CrtPass> pass_;
};

TEST_F(CrtTest, TheObjectsCarryTheirLabels) {
  CrtPass pass = CrtPass::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(pass.pipeline.label(), "render-gpu.crt-pipeline");
  EXPECT_EQ(pass.layout.label(), "render-gpu.crt-bgl");
  EXPECT_EQ(pass.sampler.label(), "render-gpu.crt-sampler");
  EXPECT_EQ(pass.uniforms.size(), 64u);
  CrtTube tube = CrtTube::create(device(), gpu::TextureFormat::Rgba8UnormSrgb, 0, 30);
  EXPECT_EQ(tube.width, 1u);
  EXPECT_EQ(tube.height, 30u);
  EXPECT_EQ(tube.texture.label(), "render-gpu.crt-tube");
  EXPECT_EQ(tube.texture.width(), 1u);
}

TEST_F(CrtTest, AtRestTheGlassShowsTheTubeDarkenedOnlyAtItsEdge) {
  std::vector<uint8_t> flat;
  for (int i = 0; i < 16 * 16; ++i) flat.insert(flat.end(), {200, 100, 50, 255});
  const RgbaImage image = draw(at_rest(64, 64), flat, 16, 16);
  const std::array<double, 3> tube{200 / 255.0, 100 / 255.0, 50 / 255.0};
  // Well inside the glass: the tube colour itself.
  EXPECT_TRUE(near_rgb(pixel(image, 32, 32), tube));
  EXPECT_TRUE(near_rgb(pixel(image, 20, 40), tube));
  // The first glass pixel, half a pixel inside: the inner shadow's 0.45.
  EXPECT_TRUE(near_rgb(pixel(image, 8, 32), {0.45 * tube[0], 0.45 * tube[1], 0.45 * tube[2]}));
  EXPECT_TRUE(near_rgb(pixel(image, 32, 55), {0.45 * tube[0], 0.45 * tube[1], 0.45 * tube[2]}));
  // Six pixels in, the shadow is gone.
  EXPECT_TRUE(near_rgb(pixel(image, 14, 32), tube));
  // Between the edge and there it only grows.
  int last = 0;
  for (uint32_t x = 8; x <= 14; ++x) {
    EXPECT_GE(pixel(image, x, 32).r, last) << x;
    last = pixel(image, x, 32).r;
  }
}

TEST_F(CrtTest, TheBezelShowsWhateverTheTubeHolds) {
  const std::vector<uint8_t> white(4 * 4 * 4, 255);
  const RgbaImage image = draw(at_rest(64, 64), white, 4, 4);
  // Bezel pixels far from the glass: the charcoal alone, lighter toward the top.
  const double top_tone = 1.0 + 0.9 * (1.0 - 0.5 / 64.0);
  const double bottom_tone = 1.0 + 0.9 * (1.0 - 63.5 / 64.0);
  EXPECT_TRUE(
      near_rgb(pixel(image, 32, 0), {0.0062 * top_tone, 0.0069 * top_tone, 0.0062 * top_tone}));
  EXPECT_TRUE(near_rgb(pixel(image, 0, 63),
                       {0.0062 * bottom_tone, 0.0069 * bottom_tone, 0.0062 * bottom_tone}));
  // The lip just outside the glass is lit.
  EXPECT_GT(pixel(image, 7, 32).g, pixel(image, 3, 32).g);
  EXPECT_LT(pixel(image, 7, 32).g, 20);
}

TEST_F(CrtTest, TheLedLightsTheBottomRightCornerOnlyWhenOn) {
  const std::vector<uint8_t> black(4 * 4 * 4, 0);
  CrtUniforms u = at_rest(64, 64);
  const RgbaImage off = draw(u, black, 4, 4);
  u.c[3] = 1.0f;
  const RgbaImage on = draw(u, black, 4, 4);
  // The LED sits in the middle of the bezel's bottom-right corner.
  EXPECT_LT(pixel(off, 60, 60).g, 5);
  EXPECT_GT(pixel(on, 60, 60).g, 150);
  EXPECT_GT(pixel(on, 60, 60).g, pixel(on, 60, 60).r);
  // Far from it nothing changes.
  EXPECT_EQ(pixel(on, 3, 3).g, pixel(off, 3, 3).g);
}

TEST_F(CrtTest, RollShiftsTheTubeByHalfItsHeightAndWraps) {
  const std::vector<uint8_t> tube = card(16, 16);
  CrtUniforms u = at_rest(64, 64);
  const RgbaImage still = draw(u, tube, 16, 16);
  EXPECT_GT(pixel(still, 32, 20).r, 150);
  EXPECT_GT(pixel(still, 32, 44).b, 150);
  u.c[1] = 0.5f;
  const RgbaImage rolled = draw(u, tube, 16, 16);
  test::save_artefact(still, "crt_card");
  test::save_artefact(rolled, "crt_card_rolled");
  EXPECT_GT(pixel(rolled, 32, 20).b, 150);
  EXPECT_LT(pixel(rolled, 32, 20).r, 10);
  EXPECT_GT(pixel(rolled, 32, 44).r, 150);
}

TEST_F(CrtTest, APartlyOpenSetShowsOnlyABandThroughTheMiddleWithItsOvershoot) {
  std::vector<uint8_t> flat;
  for (int i = 0; i < 16; ++i) flat.insert(flat.end(), {100, 100, 100, 255});
  CrtUniforms u = at_rest(64, 64);
  u.c[2] = 0.05f;
  const RgbaImage image = draw(u, flat, 4, 4);
  const double lift = 1.0 + 0.15 * std::sin(kPi * 0.05);
  EXPECT_TRUE(
      near_rgb(pixel(image, 32, 32), {100 / 255.0 * lift, 100 / 255.0 * lift, 100 / 255.0 * lift}));
  EXPECT_TRUE(near_rgb(pixel(image, 32, 26), {0, 0, 0}));
  EXPECT_TRUE(near_rgb(pixel(image, 32, 40), {0, 0, 0}));
  // Open 0 is taken as 0.002: on this small screen no row is that close to
  // the middle, so the whole glass is dark.
  u.c[2] = 0.0f;
  const RgbaImage closed = draw(u, flat, 4, 4);
  EXPECT_TRUE(near_rgb(pixel(closed, 32, 32), {0, 0, 0}));
}

TEST_F(CrtTest, TheApertureMaskAppliesOnlyFromSixteenHundredRows) {
  std::vector<uint8_t> flat;
  for (int i = 0; i < 16; ++i) flat.insert(flat.end(), {100, 100, 100, 255});
  struct Case {
    uint32_t height;
    std::array<double, 3> at_x12;  // column 12: the red channel chosen
    std::array<double, 3> at_x13;  // column 13: green
  };
  const double g = 100 / 255.0;
  const Case cases[] = {
      {1599, {g, g, g}, {g, g, g}},
      {1600, {g * 1.4, g * 0.5, g * 0.5}, {g * 0.5, g * 1.4, g * 0.5}},
  };
  for (const Case& c : cases) {
    // Wide enough that the middle columns are clear of the inner shadow.
    CrtUniforms u = at_rest(24, c.height);
    u.a[0] = 0.0f;  // no bezel: the glass fills the target
    u.b[0] = 0.5f;
    const RgbaImage image = draw(u, flat, 4, 4);
    EXPECT_TRUE(near_rgb(pixel(image, 12, c.height / 2), c.at_x12)) << c.height;
    EXPECT_TRUE(near_rgb(pixel(image, 13, c.height / 2), c.at_x13)) << c.height;
  }
}

TEST_F(CrtTest, ScanlinesFollowATwoPixelPitchBelowSixteenHundredRows) {
  std::vector<uint8_t> flat;
  for (int i = 0; i < 16; ++i) flat.insert(flat.end(), {200, 200, 200, 255});
  CrtUniforms u = at_rest(16, 64);
  u.a[0] = 0.0f;
  u.a[3] = 1.0f;
  const RgbaImage image = draw(u, flat, 4, 4);
  // cos(pi * (y + 0.5) / 2) squared is 0.5 on every row at pitch 2.
  for (uint32_t y = 20; y < 24; ++y) {
    EXPECT_TRUE(
        near_rgb(pixel(image, 8, y), {0.5 * 200 / 255.0, 0.5 * 200 / 255.0, 0.5 * 200 / 255.0}))
        << y;
  }
}

TEST_F(CrtTest, FlickerIsExactlyOneAtTimeZero) {
  std::vector<uint8_t> flat;
  for (int i = 0; i < 16; ++i) flat.insert(flat.end(), {120, 120, 120, 255});
  CrtUniforms u = at_rest(64, 64);
  const RgbaImage plain = draw(u, flat, 4, 4);
  u.c[0] = 0.5f;
  const RgbaImage zero = draw(u, flat, 4, 4);
  EXPECT_EQ(zero.pixels, plain.pixels);
  // A quarter of a 60 Hz ripple later: the full amplitude.
  u.size_time[2] = 1.0f / 240.0f;
  const RgbaImage peak = draw(u, flat, 4, 4);
  EXPECT_TRUE(
      near_rgb(pixel(peak, 32, 32), {1.5 * 120 / 255.0, 1.5 * 120 / 255.0, 1.5 * 120 / 255.0}));
}

TEST_F(CrtTest, BloomBetweenTwoNearStemsFallsSmoothlyToTheMiddle) {
  // Two bright one-texel stems on black, a few pixels apart, one tube texel
  // per pixel (no bezel). Between them the glow falls from each stem to the
  // middle: no brighter line appears inside the gap.
  constexpr uint32_t kSize = 48;
  for (uint32_t gap = 6; gap <= 12; ++gap) {
    std::vector<uint8_t> tube(kSize * kSize * 4, 0);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x : {20u, 20u + gap}) {
        uint8_t* p = &tube[(y * kSize + x) * 4];
        p[0] = p[1] = p[2] = 255;
      }
      for (uint32_t x = 0; x < kSize; ++x) tube[(y * kSize + x) * 4 + 3] = 255;
    }
    CrtUniforms u = at_rest(kSize, kSize);
    u.a[0] = 0.0f;
    u.b[2] = 0.35f;  // the normal bloom
    const RgbaImage image = draw(u, tube, kSize, kSize);
    const uint32_t mid_left = 20 + gap / 2;
    const uint32_t mid_right = 20 + (gap + 1) / 2;
    for (uint32_t x = 21; x < mid_left; ++x) {
      EXPECT_LE(pixel(image, x + 1, 24).g, pixel(image, x, 24).g + 1) << gap << " at " << x;
    }
    for (uint32_t x = 20 + gap - 1; x > mid_right; --x) {
      EXPECT_LE(pixel(image, x - 1, 24).g, pixel(image, x, 24).g + 1) << gap << " at " << x;
    }
    // The stems do glow into the gap.
    EXPECT_GT(pixel(image, 21, 24).g, 0) << gap;
    EXPECT_GT(pixel(image, 20 + gap - 1, 24).g, 0) << gap;
  }
}

TEST_F(CrtTest, TheGlassRimIsAntialiasedAtItsCorners) {
  // Rounded corners: along a row through the corner's curve some pixels lie
  // part on the glass, between the charcoal and the shaded glass.
  std::vector<uint8_t> white(4 * 4 * 4, 255);
  CrtUniforms u = at_rest(64, 64);
  u.a[2] = 0.25f;  // corners of 16 pixels
  const RgbaImage image = draw(u, white, 4, 4);
  int between = 0;
  for (uint32_t y = 8; y < 16; ++y) {
    for (uint32_t x = 8; x < 24; ++x) {
      const int g = pixel(image, x, y).g;
      between += g > 20 && g < 100;
    }
  }
  EXPECT_GE(between, 4);
}

}  // namespace crt_test
}  // namespace render_gpu::crt
