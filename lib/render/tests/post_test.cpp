/*
 * Tests the post-processing look on two levels: on the CPU, which PostSettings count as at rest
 * and how post_uniforms packs them, and on the GPU, whole frames rendered through a Renderer whose
 * post_look is set and then read back as pixels. The PostTest fixture makes a 32x32 renderer. It
 * draws black unlit squares whose only colour is their emissive glow, each frame into a fresh
 * readable target, so a pixel's value is the glow after the post stages. Renderer counters add up
 * across frames, so tests take buffers_made before a frame and compare it after to see what that
 * frame built.
 */
#include "render/post.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/renderer.h"
#include "render/tests/render_test_gpu.h"

namespace render_gpu::post {
namespace post_test {

using renderer::CameraUniform;
using renderer::Prop;
using renderer::Renderer;
using test::near_rgb;
using test::pixel;

// NaN and infinity probe how each knob treats a value that compares false with everything or has
// no end.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// The rest test and the uniform block

TEST(PostRest, EveryKnobHasOneRestAndNaNIsNeverAtRest) {
  // One look, and whether at_rest should find that it has no effect on the frame.
  struct Case {
    const char* name;
    PostSettings look;
    bool rest;
  };
  // Starts from default settings and applies one change, so each row states only how it differs;
  // the parameter is auto because every row passes a lambda of its own type.
  auto with = [](auto change) {
    PostSettings s;
    change(s);
    return s;
  };
  // Read together, the rows say several things. The default threshold is infinite. Bloom counts
  // only with a threshold below infinity and a strength above zero, and a negative vignette is
  // off. NaN in threshold, strength, exposure or vignette is never at rest. blur_radius and
  // force_post alone leave the look at rest.
  const Case cases[] = {
      {"defaults", PostSettings{}, true},
      {"finite threshold, no strength", with([](PostSettings& s) { s.bloom_threshold = 1; }), true},
      {"infinite threshold, strength", with([](PostSettings& s) { s.bloom_strength = 0.5f; }),
       true},
      {"negative strength", with([](PostSettings& s) {
         s.bloom_threshold = 1;
         s.bloom_strength = -1;
       }),
       true},
      {"bloom", with([](PostSettings& s) {
         s.bloom_threshold = 1;
         s.bloom_strength = 0.5f;
       }),
       false},
      {"minus infinity threshold", with([](PostSettings& s) {
         // A threshold of minus infinity lets every pixel through, so with a strength this is
         // bloom.
         s.bloom_threshold = -kInf;
         s.bloom_strength = 0.5f;
       }),
       false},
      {"NaN threshold", with([](PostSettings& s) {
         // Not at rest, even though ANaNThresholdKeepsThePostPathWithoutBloom shows that no bloom
         // is drawn for it.
         s.bloom_threshold = kNaN;
         s.bloom_strength = 0.5f;
       }),
       false},
      {"NaN strength", with([](PostSettings& s) {
         s.bloom_threshold = 1;
         s.bloom_strength = kNaN;
       }),
       false},
      {"tonemap", with([](PostSettings& s) { s.tonemap = true; }), false},
      {"exposure", with([](PostSettings& s) { s.exposure = 1.5f; }), false},
      {"NaN exposure", with([](PostSettings& s) { s.exposure = kNaN; }), false},
      {"vignette", with([](PostSettings& s) { s.vignette = 0.1f; }), false},
      {"negative vignette", with([](PostSettings& s) { s.vignette = -0.1f; }), true},
      {"NaN vignette", with([](PostSettings& s) { s.vignette = kNaN; }), false},
      {"lift", with([](PostSettings& s) { s.lift = 0.01f; }), false},
      {"gamma", with([](PostSettings& s) { s.gamma = 2.2f; }), false},
      {"gain", with([](PostSettings& s) { s.gain = 0.9f; }), false},
      {"radius alone", with([](PostSettings& s) { s.blur_radius = 8; }), true},
      {"force alone", with([](PostSettings& s) { s.force_post = true; }), true},
  };
  // The row name rides on the failure message so the failing case can be found.
  for (const Case& c : cases) EXPECT_EQ(at_rest(c.look), c.rest) << c.name;
}

// post_uniforms puts the target size in size[0] and size[1] as floats, the blur radius in size[2]
// and the bloom strength in a[0].
TEST(PostUniformBlock, RadiusClampedStrengthOnlyWithBloomOn) {
  struct Case {
    const char* name;
    float threshold, strength, radius;
    float want_radius, want_strength;
  };
  // The radius is clamped to 0 to 24, with NaN going to 0 and 2.5 kept as is. The strength is
  // written only while bloom is on, so an infinite or NaN threshold, or a strength of 0, gives 0.
  const Case cases[] = {
      {"radius 30", 1.0f, 0.5f, 30.0f, 24.0f, 0.5f},
      {"radius -3", 1.0f, 0.5f, -3.0f, 0.0f, 0.5f},
      {"radius NaN", 1.0f, 0.5f, kNaN, 0.0f, 0.5f},
      {"radius 2.5 kept", 1.0f, 0.5f, 2.5f, 2.5f, 0.5f},
      {"infinite threshold", kInf, 0.5f, 4.0f, 4.0f, 0.0f},
      {"NaN threshold", kNaN, 0.5f, 4.0f, 4.0f, 0.0f},
      {"no strength", 1.0f, 0.0f, 4.0f, 4.0f, 0.0f},
  };
  for (const Case& c : cases) {
    PostSettings s;
    s.bloom_threshold = c.threshold;
    s.bloom_strength = c.strength;
    s.blur_radius = c.radius;
    // 640 by 360 is not square, so a swapped width and height would show.
    const PostUniforms u = post_uniforms(s, 640, 360);
    EXPECT_EQ(u.size[0], 640.0f) << c.name;
    EXPECT_EQ(u.size[1], 360.0f) << c.name;
    EXPECT_EQ(u.size[2], c.want_radius) << c.name;
    EXPECT_EQ(u.a[0], c.want_strength) << c.name;
  }
  // Bloom is left off here, so a[0] must stay 0 while the composite knobs are packed.
  PostSettings s;
  s.tonemap = true;
  s.vignette = 0.3f;
  s.lift = 0.02f;
  s.gamma = 2.2f;
  s.gain = 1.1f;
  s.exposure = 1.4f;
  const PostUniforms u = post_uniforms(s, 1, 1);
  // a holds the strength, tonemap as 1, vignette and lift.
  EXPECT_EQ(u.a, (std::array<float, 4>{0.0f, 1.0f, 0.3f, 0.02f}));
  // b holds gamma, gain and exposure, with the last lane 0.
  EXPECT_EQ(u.b, (std::array<float, 4>{2.2f, 1.1f, 1.4f, 0.0f}));
}

// ---------------------------------------------------------------------------
// Frames through the post path

constexpr uint32_t kSize = 32;

class PostTest : public test::GpuTest {
 protected:
  // One sample by default; the multisampled cases pass 4.
  Renderer make(uint32_t samples = 1) {
    return Renderer::new_multisampled(device(), queue(), gpu::TextureFormat::Rgba8Unorm, kSize,
                                      kSize, samples);
  }

  // A black unlit square glowing with `glow`, `size` units across (the view
  // is 10 across).
  Prop glowing(Renderer& r, float glow, float size = 20.0f) {
    // A black base colour leaves lighting nothing to add, so the emissive glow alone is the scene
    // colour, and a glow above 1 is what a bloom threshold of 1 picks up.
    CameraUniform block = test::front_block();
    block.base_color = {0, 0, 0, 1};
    block.emissive = {glow, glow, glow, 0};
    return r.create_prop(test::square(size), block);
  }

  // Each call makes a target at the renderer's current size, so it follows a resize.
  RgbaImage frame(Renderer& r, const std::vector<const Prop*>& props) {
    gpu::Texture target = test::make_target(device(), r.width, r.height);
    r.render_props(test::view_of(target), props);
    return test::read_back(device(), queue(), target);
  }
};

TEST_F(PostTest, ALookAtRestRendersLikeNoLookAndMakesNothing) {
  Renderer r = make();
  Prop p = glowing(r, 0.4f, 4.0f);
  // Rendered while post_look is still empty, as a new renderer starts.
  const RgbaImage plain = frame(r, {&p});
  const uint32_t made = r.counters.buffers_made;
  // Default settings are at rest by the table in PostRest.
  r.post_look = PostSettings{};
  const RgbaImage rested = frame(r, {&p});
  EXPECT_EQ(rested.pixels, plain.pixels);
  EXPECT_FALSE(r.hdr_pipelines().has_value());
  EXPECT_FALSE(r.post_pass().has_value());
  // No buffer was made for the second frame, and no post objects exist.
  EXPECT_EQ(r.counters.buffers_made, made);
  // One pass for each of the two frames: the rested frame added no post pass.
  EXPECT_EQ(r.counters.passes, 2u);
}

TEST_F(PostTest, AForcedPassThroughIsTexelExactAndBuildsThePostObjectsOnce) {
  // Run at one sample and at four, since only the four-sample renderer makes an HDR multisample
  // view.
  for (uint32_t samples : {1u, 4u}) {
    Renderer r = make(samples);
    Prop p = glowing(r, 0.4f, 4.0f);
    const RgbaImage plain = frame(r, {&p});
    PostSettings look;
    look.force_post = true;
    r.post_look = look;
    const uint32_t made = r.counters.buffers_made;
    const RgbaImage forced = frame(r, {&p});
    EXPECT_TRUE(r.hdr_pipelines().has_value());
    EXPECT_TRUE(r.post_pass().has_value());
    // The first forced frame builds three buffers for the post path.
    EXPECT_EQ(r.counters.buffers_made, made + 3);
    // One pass from the plain frame, then two from the forced frame: the scene pass and the
    // composite.
    EXPECT_EQ(r.counters.passes, 1u + 2u);
    // The HDR multisample view exists only when the renderer has four samples.
    EXPECT_EQ(r.hdr_msaa_view().read().has_value(), samples == 4);
    ASSERT_EQ(forced.pixels.size(), plain.pixels.size());
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const test::Rgba want = pixel(plain, x, y);
        // The plain pixel is turned back into a linear value by dividing by 255, so near_rgb
        // compares within one 8-bit step.
        ASSERT_TRUE(near_rgb(pixel(forced, x, y), {want.r / 255.0, want.g / 255.0, want.b / 255.0}))
            << "samples " << samples << " at " << x << ", " << y;
      }
    }
    // A third frame at the same size must reuse what the second built.
    frame(r, {&p});
    EXPECT_EQ(r.counters.buffers_made, made + 3) << "same size: nothing remade";
  }
}

TEST_F(PostTest, BloomBrightensAroundAnEmissiveProp) {
  Renderer r = make();
  // Four units of a ten-unit view: pixels 10 to 21 of 32.
  Prop p = glowing(r, 4.0f, 4.0f);
  const RgbaImage plain = frame(r, {&p});
  PostSettings look;
  look.bloom_threshold = 1.0f;
  look.bloom_strength = 1.0f;
  // Pixel 7 lies three pixels outside the square's edge at 10, inside this radius.
  look.blur_radius = 6.0f;
  r.post_look = look;
  const RgbaImage bloomed = frame(r, {&p});
  test::save_artefact(bloomed, "post_bloom");
  // Without post, the pixel beside the square is the clear colour.
  EXPECT_TRUE(near_rgb(pixel(plain, 7, 16), {0.05, 0.06, 0.08}));
  const test::Rgba beside = pixel(bloomed, 7, 16);
  // More than ten steps above the plain value counts as a visible halo.
  EXPECT_GT(beside.r, pixel(plain, 7, 16).r + 10) << test::describe(beside);
  EXPECT_GT(beside.g, pixel(plain, 7, 16).g + 10) << test::describe(beside);
  // Far corners are out of the blur's reach.
  EXPECT_TRUE(near_rgb(pixel(bloomed, 0, 0), {0.05, 0.06, 0.08}));
  // A glow of 4 saturates the square's centre to 255.
  EXPECT_EQ(pixel(bloomed, 16, 16).r, 255);
}

TEST_F(PostTest, ANaNThresholdKeepsThePostPathWithoutBloom) {
  Renderer r = make();
  Prop p = glowing(r, 4.0f, 4.0f);
  PostSettings look;
  look.bloom_threshold = kNaN;
  look.bloom_strength = 1.0f;
  look.blur_radius = 6.0f;
  r.post_look = look;
  const RgbaImage image = frame(r, {&p});
  // A NaN threshold is not at rest, so the post pass is built.
  EXPECT_TRUE(r.post_pass().has_value());
  // Scene pass and composite only: no bloom passes.
  EXPECT_EQ(r.counters.passes, 2u);
  EXPECT_TRUE(near_rgb(pixel(image, 7, 16), {0.05, 0.06, 0.08}));

  // Drawn on its own the chain records only the composite.
  const PostPass& pass = *r.post_pass();
  const PostTargets& targets = *r.post_targets().read();
  gpu::Texture target = test::make_target(device(), kSize, kSize);
  gpu::CommandEncoder encoder = device().create_command_encoder("render-tests.post");
  EXPECT_EQ(pass.draw(device(), queue(), encoder, targets, test::view_of(target), look), 1u);
  // An infinite threshold with a strength is bloom off: composite only.
  PostSettings infinite = look;
  infinite.bloom_threshold = kInf;
  infinite.bloom_strength = 0.5f;
  EXPECT_EQ(pass.draw(device(), queue(), encoder, targets, test::view_of(target), infinite), 1u);
  // A finite threshold with strength 0.5 turns bloom on and adds two passes to the composite.
  PostSettings on = infinite;
  on.bloom_threshold = 1.0f;
  EXPECT_EQ(pass.draw(device(), queue(), encoder, targets, test::view_of(target), on), 3u);
  // Submitting the encoder has the device validate the passes recorded above.
  auto cb = encoder.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(queue().submit(*cb).ok());
}

// Each row's square is 20 units across and fills the view, so the centre pixel shows the glow
// after the one stage the row sets.
TEST_F(PostTest, CompositeStagesWorkOnTheSceneColour) {
  struct Case {
    const char* name;
    float glow;
    PostSettings look;
    double want;
  };
  auto with = [](auto change) {
    PostSettings s;
    change(s);
    return s;
  };
  // Exposure multiplies: 0.25 times 2 is 0.5. Gamma raises to 1 over gamma: 0.25 to the power 0.5
  // is 0.5. A lift of -1 takes 0.5 below zero, and the result is held at 0.
  const Case cases[] = {
      // The knee leaves 0.8 alone and bends 1.0 to about 0.926.
      {"tone at knee", 0.8f, with([](PostSettings& s) { s.tonemap = true; }), 0.8},
      {"tone above knee", 1.0f, with([](PostSettings& s) { s.tonemap = true; }),
       0.8 + 0.2 * (1.0 - std::exp(-1.0))},
      {"tone far above", 50.0f, with([](PostSettings& s) { s.tonemap = true; }), 1.0},
      {"exposure", 0.25f, with([](PostSettings& s) { s.exposure = 2.0f; }), 0.5},
      // Gamma 0.01 counts as 0.05: exponent 20.
      {"gamma floor", 0.9f, with([](PostSettings& s) { s.gamma = 0.01f; }), std::pow(0.9, 20.0)},
      {"gamma", 0.25f, with([](PostSettings& s) { s.gamma = 2.0f; }), 0.5},
      {"gain and lift", 0.5f, with([](PostSettings& s) {
         // Gain comes before lift: 0.5 times 0.5 plus 0.1 is 0.35, where lift first would give
         // 0.3.
         s.gain = 0.5f;
         s.lift = 0.1f;
       }),
       0.35},
      {"lift never below 0", 0.5f, with([](PostSettings& s) { s.lift = -1.0f; }), 0.0},
  };
  for (const Case& c : cases) {
    // A new renderer per row keeps each look on its own.
    Renderer r = make();
    Prop p = glowing(r, c.glow);
    r.post_look = c.look;
    const RgbaImage image = frame(r, {&p});
    EXPECT_TRUE(near_rgb(pixel(image, 16, 16), {c.want, c.want, c.want})) << c.name;
  }
}

TEST_F(PostTest, TheVignetteDarkensTheCornersOnly) {
  Renderer r = make();
  Prop p = glowing(r, 0.5f);
  PostSettings look;
  look.vignette = 1.0f;
  r.post_look = look;
  const RgbaImage image = frame(r, {&p});
  // The centre keeps its glow of 0.5.
  EXPECT_TRUE(near_rgb(pixel(image, 16, 16), {0.5, 0.5, 0.5}));
  // At full strength the corner falls below 100 of 255.
  EXPECT_LT(pixel(image, 0, 0).r, 100);
}

TEST_F(PostTest, ASizeChangeRemakesTheTargetsAndTheHdrMsaaViewOnce) {
  // Four samples, so the HDR multisample view is among what a resize must remake.
  Renderer r = make(4);
  Prop p = glowing(r, 0.5f);
  PostSettings look;
  look.force_post = true;
  r.post_look = look;
  frame(r, {&p});
  // Taken after the first frame has built the post objects at 32x32.
  const uint32_t made = r.counters.buffers_made;
  r.resize(20, 12);
  frame(r, {&p});
  // A resize remakes the same three buffers once.
  EXPECT_EQ(r.counters.buffers_made, made + 3);
  ASSERT_TRUE(r.post_targets().read().has_value());
  EXPECT_EQ(r.post_targets().read()->width, 20u);
  EXPECT_EQ(r.post_targets().read()->height, 12u);
  ASSERT_TRUE(r.hdr_msaa_view().read().has_value());
  EXPECT_EQ(r.hdr_msaa_view().read()->texture().width(), 20u);
  EXPECT_EQ(r.hdr_msaa_view().read()->texture().height(), 12u);
  // A second frame at the new size makes nothing more.
  frame(r, {&p});
  EXPECT_EQ(r.counters.buffers_made, made + 3);
}

TEST_F(PostTest, TheHdrMsaaViewIsClampedLikeThePostTargets) {
  Renderer r = make(4);
  Prop p = glowing(r, 0.5f);
  PostSettings look;
  look.force_post = true;
  r.post_look = look;
  // An owner that writes a zero size straight into the public fields.
  r.width = 0;
  r.height = 0;
  // The depth and multisample views are made for a zero size through the renderer's own helpers.
  r.depth_view = renderer::create_depth_view(device(), 0, 0, 4);
  r.msaa_view = renderer::create_msaa_view(device(), r.color_format, 0, 0, 4);
  ASSERT_TRUE(r.msaa_view.has_value());
  // create_msaa_view gives a zero-size request one pixel.
  EXPECT_EQ(r.msaa_view->texture().width(), 1u);
  gpu::Texture target = test::make_target(device(), 1, 1);
  // The frame is rendered while width and height are still zero.
  r.render_props(test::view_of(target), std::vector<const Prop*>{&p});
  ASSERT_TRUE(r.hdr_msaa_view().read().has_value());
  EXPECT_EQ(r.hdr_msaa_view().read()->texture().width(), 1u);
  EXPECT_EQ(r.hdr_msaa_view().read()->texture().height(), 1u);
  EXPECT_EQ(r.post_targets().read()->width, 1u);
  const RgbaImage image = test::read_back(device(), queue(), target);
  // The one pixel shows the glow of 0.5 through the post path.
  EXPECT_TRUE(near_rgb(pixel(image, 0, 0), {0.5, 0.5, 0.5}));
}

}  // namespace post_test
}  // namespace render_gpu::post
