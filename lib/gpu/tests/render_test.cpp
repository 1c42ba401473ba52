// Real pixels drawn on the device and read back: clears, depth, winding and
// the y-up convention, multisample resolve, row padding, texel loads, depth
// comparisons and dynamic uniform offsets.
#include <cmath>

#include "gpu/tests/flat_pipeline.h"
#include "gpu/tests/gpu_test_support.h"
#include "shaders/gpu_test_fullscreen.spv.h"
#include "shaders/gpu_test_tinted.spv.h"

namespace gpu::test {
namespace {

// Wraps the vertices in a vertex-only buffer. Size 0 lets the buffer take its size from the bytes
// given. On failure it records a non-fatal test failure and returns an empty Buffer, so the
// calling test goes on and fails at its pixel checks rather than stopping here.
Buffer vertex_buffer(const Device& device, const std::vector<FlatVertex>& vertices) {
  auto b = device.create_buffer_init({"test-vertices", 0, BufferUsage::Vertex}, bytes_of(vertices));
  EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error());
  return b.ok() ? *b : Buffer{};
}

// Sets only the view and clear value. These tests rely on the default load op clearing the
// attachment to `c`. A `{}` colour clears to transparent black (0, 0, 0, 0), which the winding
// test reads back in uncovered pixels.
RenderPassColorAttachment clear_to(const TextureView& view, Color c) {
  RenderPassColorAttachment a;
  a.view = view;
  a.clear_value = c;
  return a;
}

// ASSERT inside a void helper returns only from this helper, not from the test. A failed finish or
// submit is still reported, but the caller goes on to read back whatever the texture holds.
void submit(const Queue& queue, CommandEncoder& encoder) {
  auto cb = encoder.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(queue.submit(*cb).ok());
}

// The fixture adds nothing to GpuTest. device() and queue() come from the base class.
class RenderTest : public GpuTest {};

// The blue and alpha channels check the ends: 0.0 stays 0, and alpha 1.0 becomes 255 because alpha
// is never sRGB-encoded.
TEST_F(RenderTest, ClearColourReadsBackSrgbEncoded) {
  // Linear 0.5 and 0.25 encode to 188 and 137 in sRGB; 0 and 1 stay exact.
  Texture target = make_texture(device(), 4, 3, TextureFormat::Rgba8UnormSrgb);
  CommandEncoder encoder = device().create_command_encoder("clear");
  {
    // The pass lives only inside the braces, so it has ended before encoder.finish(). With no
    // draws recorded, the clear is all the pass does.
    RenderPass pass = encoder.begin_render_pass(
        {"clear-pass", {clear_to(view_of(target), {0.5, 0.25, 0.0, 1.0})}, std::nullopt});
  }
  submit(queue(), encoder);
  auto rgba = read_texture(device(), queue(), target);
  // Readback is tight, with no row padding: 4 wide × 3 high × 4 bytes = 48.
  ASSERT_EQ(rgba.size(), 4u * 3 * 4);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      // Every one of the 12 pixels must hold the same encoded clear.
      EXPECT_EQ(pixel(rgba, 4, x, y), (std::array<uint8_t, 4>{188, 137, 0, 255}));
    }
  }
}

TEST_F(RenderTest, NewTexturesReadAsZero) {
  // Nothing is drawn or cleared, so the readback shows the texture's initial contents. All 40
  // bytes, alpha included, must be zero.
  Texture target = make_texture(device(), 5, 2, TextureFormat::Rgba8Unorm);
  auto rgba = read_texture(device(), queue(), target);
  ASSERT_EQ(rgba.size(), 5u * 2 * 4);
  for (uint8_t b : rgba) EXPECT_EQ(b, 0);
}

TEST_F(RenderTest, NearerTriangleWinsWhicheverIsDrawnFirst) {
  // A red triangle at depth 0.3 and a green one at 0.7 cover the middle; with
  // a depth test the red one shows there in both drawing orders.
  const std::vector<FlatVertex> red = {
      {-1, -1, 0.3f, 1, 0, 0, 1}, {1, -1, 0.3f, 1, 0, 0, 1}, {0, 1, 0.3f, 1, 0, 0, 1}};
  const std::vector<FlatVertex> green = {
      {-1, 1, 0.7f, 0, 1, 0, 1}, {0, -1, 0.7f, 0, 1, 0, 1}, {1, 1, 0.7f, 0, 1, 0, 1}};
  // Both orders run on fresh textures and pipelines. The result must not depend on which triangle
  // reaches the depth buffer first.
  for (bool red_first : {true, false}) {
    SCOPED_TRACE(red_first ? "red first" : "green first");
    Texture target = make_texture(device(), 16, 16, TextureFormat::Rgba8Unorm);
    // The depth attachment is a separate single-sample texture of the same 16×16 size. It is used
    // only as a render attachment and is never read back.
    Texture depth = make_texture(device(), 16, 16, TextureFormat::Depth32Float, 1,
                                 TextureUsage::RenderAttachment);
    RenderPipeline pipeline = flat_pipeline(device(), {.depth = true});
    Buffer a = vertex_buffer(device(), red_first ? red : green);
    Buffer b = vertex_buffer(device(), red_first ? green : red);
    CommandEncoder encoder = device().create_command_encoder("depth-pair");
    {
      RenderPassDepthStencilAttachment ds;
      ds.view = view_of(depth);
      // Depth values are never read after the pass, so they need not be stored. The depth test
      // within the pass still uses them.
      ds.depth_store_op = StoreOp::Discard;
      RenderPass pass =
          encoder.begin_render_pass({"depth-pass", {clear_to(view_of(target), {0, 0, 1, 1})}, ds});
      pass.set_pipeline(pipeline);
      pass.set_vertex_buffer(0, a);
      // Both draws share one pipeline and one pass. Only the vertex buffer changes between them.
      pass.draw(3);
      pass.set_vertex_buffer(0, b);
      pass.draw(3);
    }
    submit(queue(), encoder);
    auto rgba = read_texture(device(), queue(), target);
    ASSERT_EQ(rgba.size(), 16u * 16 * 4);
    // Pixel (8, 8) has its centre at clip (0.0625, -0.0625), inside both triangles. The red one at
    // depth 0.3 wins the depth test.
    EXPECT_EQ(pixel(rgba, 16, 8, 8), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Near the top corners only the green triangle reaches.
    EXPECT_EQ(pixel(rgba, 16, 1, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(rgba, 16, 14, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  }
}

TEST_F(RenderTest, DepthBiasLetsACoplanarDrawThrough) {
  // The same triangle twice at depth 0.5 with compare Less: the second draw
  // passes only when its pipeline pulls it nearer with a depth bias.
  const std::vector<FlatVertex> red = {
      {-1, -1, 0.5f, 1, 0, 0, 1}, {3, -1, 0.5f, 1, 0, 0, 1}, {-1, 3, 0.5f, 1, 0, 0, 1}};
  const std::vector<FlatVertex> green = {
      {-1, -1, 0.5f, 0, 1, 0, 1}, {3, -1, 0.5f, 0, 1, 0, 1}, {-1, 3, 0.5f, 0, 1, 0, 1}};
  struct Case {
    int32_t bias;
    std::array<uint8_t, 4> expected;
  };
  // Bias 0: green ties red at 0.5 and fails the Less test, so red stays. Bias -100: green is
  // pulled nearer and overwrites red.
  for (const Case& c : {Case{0, {255, 0, 0, 255}}, Case{-100, {0, 255, 0, 255}}}) {
    SCOPED_TRACE(c.bias);
    Texture target = make_texture(device(), 4, 4, TextureFormat::Rgba8Unorm);
    Texture depth = make_texture(device(), 4, 4, TextureFormat::Depth32Float, 1,
                                 TextureUsage::RenderAttachment);
    RenderPipeline plain = flat_pipeline(device(), {.depth = true});
    // Only the second pipeline carries the bias. The first draw writes the reference depth of
    // exactly 0.5.
    RenderPipeline biased = flat_pipeline(device(), {.depth = true, .depth_bias = c.bias});
    Buffer a = vertex_buffer(device(), red);
    Buffer b = vertex_buffer(device(), green);
    CommandEncoder encoder = device().create_command_encoder("bias");
    {
      RenderPassDepthStencilAttachment ds;
      ds.view = view_of(depth);
      RenderPass pass =
          encoder.begin_render_pass({"bias-pass", {clear_to(view_of(target), {})}, ds});
      pass.set_pipeline(plain);
      pass.set_vertex_buffer(0, a);
      pass.draw(3);
      pass.set_pipeline(biased);
      pass.set_vertex_buffer(0, b);
      pass.draw(3);
    }
    submit(queue(), encoder);
    auto rgba = read_texture(device(), queue(), target);
    ASSERT_EQ(rgba.size(), 4u * 4 * 4);
    EXPECT_EQ(pixel(rgba, 4, 1, 1), c.expected);
  }
}

TEST_F(RenderTest, AlphaBlendingMixesOverTheClearColour) {
  // Red at alpha 0.5 over opaque blue: colour (0.5, 0, 0.5), alpha 1 * 0.5 +
  // 1 * (1 - 0.5) = 1.
  const std::vector<FlatVertex> tri = {
      {-1, -1, 0, 1, 0, 0, 0.5f}, {3, -1, 0, 1, 0, 0, 0.5f}, {-1, 3, 0, 1, 0, 0, 0.5f}};
  Texture target = make_texture(device(), 4, 4, TextureFormat::Rgba8Unorm);
  // With standard alpha blending, the result is src × srcAlpha + dst × (1 − srcAlpha).
  RenderPipeline pipeline = flat_pipeline(device(), {.blend = BlendState::alpha_blending()});
  Buffer vb = vertex_buffer(device(), tri);
  CommandEncoder encoder = device().create_command_encoder("blend");
  {
    RenderPass pass = encoder.begin_render_pass(
        {"blend-pass", {clear_to(view_of(target), {0, 0, 1, 1})}, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vb);
    pass.draw(3);
  }
  submit(queue(), encoder);
  auto rgba = read_texture(device(), queue(), target);
  ASSERT_EQ(rgba.size(), 4u * 4 * 4);
  const auto p = pixel(rgba, 4, 2, 2);
  // Red: 255 × 0.5 = 127.5, which can round either way, hence the tolerance of 1. Blue from the
  // clear: 255 × (1 − 0.5), likewise.
  EXPECT_NEAR(p[0], 128, 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_NEAR(p[2], 128, 1);
  EXPECT_EQ(p[3], 255);
}

TEST_F(RenderTest, ClipSpaceYPointsUpAndCounterClockwiseIsFront) {
  // Two triangles in the upper half of clip space (y > 0): the left one wound
  // counter-clockwise, the right one clockwise. With back faces culled only the
  // left one shows, and it shows in the top rows of the image.
  const std::vector<FlatVertex> vertices = {
      {-0.9f, 0.1f, 0, 1, 1, 1, 1}, {-0.1f, 0.1f, 0, 1, 1, 1, 1}, {-0.5f, 0.9f, 0, 1, 1, 1, 1},
      {0.1f, 0.1f, 0, 1, 1, 1, 1},  {0.5f, 0.9f, 0, 1, 1, 1, 1},  {0.9f, 0.1f, 0, 1, 1, 1, 1},
  };
  Texture target = make_texture(device(), 20, 20, TextureFormat::Rgba8Unorm);
  // Only back faces are culled. A y-down convention or a clockwise-front rule would flip which
  // triangle survives, or where it lands.
  RenderPipeline pipeline = flat_pipeline(device(), {.cull = CullMode::Back});
  Buffer vb = vertex_buffer(device(), vertices);
  CommandEncoder encoder = device().create_command_encoder("winding");
  {
    RenderPass pass =
        encoder.begin_render_pass({"winding-pass", {clear_to(view_of(target), {})}, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vb);
    // Six vertices make two independent triangles in one draw.
    pass.draw(6);
  }
  submit(queue(), encoder);
  auto rgba = read_texture(device(), queue(), target);
  ASSERT_EQ(rgba.size(), 20u * 20 * 4);
  // Clip (-0.5, 0.4) is pixel (5, 6) counted from the top-left corner.
  EXPECT_EQ(pixel(rgba, 20, 5, 6), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  // Pixel (5, 13) is at clip y = -0.35, in the lower half where nothing was drawn, so the
  // transparent clear remains.
  EXPECT_EQ(pixel(rgba, 20, 5, 13), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // Pixel (15, 6) is at clip (0.55, 0.35), inside the clockwise right triangle. Culling must leave
  // it clear.
  EXPECT_EQ(pixel(rgba, 20, 15, 6), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(RenderTest, FourTimesMultisampledEdgeResolvesToIntermediateValues) {
  // A white triangle whose long edge cuts the 8x8 target diagonally.
  const std::vector<FlatVertex> vertices = {
      {-1, -1, 0, 1, 1, 1, 1}, {1, -1, 0, 1, 1, 1, 1}, {-1, 1, 0, 1, 1, 1, 1}};
  // A 4-sample colour texture used only as an attachment. It is never read directly, only resolved
  // into `resolved`.
  Texture msaa =
      make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm, 4, TextureUsage::RenderAttachment);
  Texture resolved = make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm);
  // The pipeline's sample count must match the attachment's 4 samples.
  RenderPipeline pipeline = flat_pipeline(device(), {.samples = 4});
  Buffer vb = vertex_buffer(device(), vertices);
  CommandEncoder encoder = device().create_command_encoder("msaa");
  {
    RenderPassColorAttachment c = clear_to(view_of(msaa), {0, 0, 0, 1});
    // At the end of the pass, the 4 samples of each pixel are averaged into the single-sample
    // `resolved` texture.
    c.resolve_target = view_of(resolved);
    // The multisample contents are not needed once resolved, so they are discarded instead of
    // stored.
    c.store_op = StoreOp::Discard;
    RenderPass pass = encoder.begin_render_pass({"msaa-pass", {c}, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vb);
    pass.draw(3);
  }
  submit(queue(), encoder);
  // Readback comes from the resolve target, not from the multisample texture.
  auto rgba = read_texture(device(), queue(), resolved);
  ASSERT_EQ(rgba.size(), 8u * 8 * 4);
  EXPECT_EQ(pixel(rgba, 8, 0, 7)[0], 255);  // bottom-left: inside
  EXPECT_EQ(pixel(rgba, 8, 7, 0)[0], 0);    // top-right: outside
  // The hypotenuse x + y = 0 runs through the centres of the 8 pixels where x equals y. Their
  // samples fall on both sides, so their red lies strictly between 0 and 255.
  int partial = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t r = pixel(rgba, 8, x, y)[0];
      if (r > 0 && r < 255) ++partial;
    }
  }
  // Every pixel the diagonal crosses mixes covered and uncovered samples.
  EXPECT_GE(partial, 4);
}

TEST_F(RenderTest, OddWidthReadbackDropsRowPadding) {
  // Width 7 needs 28 bytes per row, padded to 256 for the copy: each row's
  // colour must land in its own row of the tight image.
  Texture target = make_texture(device(), 7, 5, TextureFormat::Rgba8Unorm);
  RenderPipeline pipeline = flat_pipeline(device(), {});
  std::vector<FlatVertex> vertices;
  for (int row = 0; row < 5; ++row) {
    // A band one pixel high: from the top, row r spans clip y 1 - 0.4 r .. 1 - 0.4 (r + 1).
    const float top = 1.0f - 0.4f * row, bottom = 1.0f - 0.4f * (row + 1);
    // Red runs 0, 0.25, 0.5, 0.75, 1 from top to bottom. This gives each row a distinct value, so
    // a row landing in the wrong place is detectable.
    const float c = row / 4.0f;
    FlatVertex q[4] = {{-1, bottom, 0, c, 1 - c, 0, 1},
                       {1, bottom, 0, c, 1 - c, 0, 1},
                       {1, top, 0, c, 1 - c, 0, 1},
                       {-1, top, 0, c, 1 - c, 0, 1}};
    // Each quad becomes two triangles from corners 0-1-2 and 0-2-3: 6 vertices a row, 30 in all.
    for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back(q[i]);
  }
  Buffer vb = vertex_buffer(device(), vertices);
  CommandEncoder encoder = device().create_command_encoder("rows");
  {
    RenderPass pass =
        encoder.begin_render_pass({"rows-pass", {clear_to(view_of(target), {})}, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vb);
    pass.draw(static_cast<uint32_t>(vertices.size()));
  }
  submit(queue(), encoder);
  auto rgba = read_texture(device(), queue(), target);
  ASSERT_EQ(rgba.size(), 7u * 5 * 4);
  // These are c × 255 rounded: 0, 63.75 → 64, 127.5 → 128, 191.25 → 191, 255.
  const uint8_t expected_red[5] = {0, 64, 128, 191, 255};
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 7; ++x) {
      // Every column is checked, not just the first. Leftover padding would shift later rows'
      // bytes sideways as well as down.
      EXPECT_EQ(pixel(rgba, 7, x, y)[0], expected_red[y]) << x << "," << y;
      EXPECT_EQ(pixel(rgba, 7, x, y)[3], 255);
    }
  }
}

TEST_F(RenderTest, TexelLoadReadsAPreviousPassWithoutASampler) {
  // Pass 1 renders a colour into an Rgba16Float texture; pass 2 of the same
  // encoder loads it texel by texel into the output. The layer moves the
  // texture from attachment to sampled layout between the passes.
  TextureDescriptor hdr_desc;
  hdr_desc.label = "test-hdr";
  hdr_desc.size = {6, 4, 1};
  hdr_desc.format = TextureFormat::Rgba16Float;
  // Both usages are needed: the first pass renders into the texture, and the second binds it for
  // loading.
  hdr_desc.usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding;
  auto hdr = device().create_texture(hdr_desc);
  ASSERT_TRUE(hdr.ok()) << hdr.error();
  Texture out = make_texture(device(), 6, 4, TextureFormat::Rgba8Unorm);

  auto module =
      device().create_shader_module({"test-fullscreen", skorv_shaders::gpu_test_fullscreen});
  ASSERT_TRUE(module.ok()) << module.error();
  BindGroupLayoutDescriptor bgl_desc{
      "test-load-bgl",
      {BindGroupLayoutEntry::texture(0, ShaderStage::Fragment,
                                     TextureSampleType::UnfilterableFloat)}};
  auto bgl = device().create_bind_group_layout(bgl_desc);
  ASSERT_TRUE(bgl.ok()) << bgl.error();
  auto layout = device().create_pipeline_layout({"test-load-layout", {*bgl}});
  ASSERT_TRUE(layout.ok());
  RenderPipelineDescriptor pd;
  pd.label = "test-load-pipeline";
  pd.layout = *layout;
  // The vertex state has no buffers, so vs_main must place its three vertices from the vertex
  // index alone. The draw(3) below binds no vertex buffer.
  pd.vertex = {*module, "vs_main", {}};
  // The target format must match `out`, which is Rgba8Unorm. std::nullopt means no blending, so
  // loaded values are written as they are.
  pd.fragment = FragmentState{*module, "fs_load", {{TextureFormat::Rgba8Unorm, std::nullopt}}};
  auto pipeline = device().create_render_pipeline(pd);
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  auto group = device().create_bind_group(
      {"test-load-bg", *bgl, {BindGroupEntry::of_view(0, view_of(*hdr))}});
  ASSERT_TRUE(group.ok()) << group.error();

  CommandEncoder encoder = device().create_command_encoder("load");
  {
    // This pass only clears the HDR texture to the colour the second pass must find there.
    RenderPass pass = encoder.begin_render_pass(
        {"hdr-pass", {clear_to(view_of(*hdr), {0.25, 0.5, 1.0, 1.0})}, std::nullopt});
  }
  {
    RenderPass pass =
        encoder.begin_render_pass({"load-pass", {clear_to(view_of(out), {})}, std::nullopt});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    // The second pass starts only after the first has ended, so both run in this order within one
    // command buffer.
    pass.draw(3);
  }
  submit(queue(), encoder);
  auto rgba = read_texture(device(), queue(), out);
  ASSERT_EQ(rgba.size(), 6u * 4 * 4);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 6; ++x) {
      // The half-float values 0.25, 0.5 and 1.0 convert to unorm8 as 63.75 → 64, 127.5 → 128 and
      // 255.
      EXPECT_EQ(pixel(rgba, 6, x, y), (std::array<uint8_t, 4>{64, 128, 255, 255}));
    }
  }
}

TEST_F(RenderTest, ComparisonSamplerTestsAgainstADepthMap) {
  // Sampling the depth format is required. Without it the test cannot run, so it stops here.
  ASSERT_TRUE(device().format_features(TextureFormat::Depth32Float).sampled);
  const bool linear = device().format_features(TextureFormat::Depth32Float).filterable;
  TextureDescriptor dd;
  dd.label = "test-depth-map";
  dd.size = {8, 8, 1};
  dd.format = TextureFormat::Depth32Float;
  dd.usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding;
  auto depth = device().create_texture(dd);
  ASSERT_TRUE(depth.ok()) << depth.error();
  SamplerDescriptor sd;
  sd.label = "test-compare";
  // Linear comparison filtering only where the format supports it.
  sd.mag_filter = sd.min_filter = linear ? FilterMode::Linear : FilterMode::Nearest;
  sd.compare = CompareFunction::LessEqual;
  auto sampler = device().create_sampler(sd);
  ASSERT_TRUE(sampler.ok()) << sampler.error();
  auto module =
      device().create_shader_module({"test-fullscreen", skorv_shaders::gpu_test_fullscreen});
  ASSERT_TRUE(module.ok());
  auto bgl = device().create_bind_group_layout(
      {"test-compare-bgl",
       {BindGroupLayoutEntry::texture(0, ShaderStage::Fragment, TextureSampleType::Depth),
        BindGroupLayoutEntry::sampler(1, ShaderStage::Fragment, SamplerBindingType::Comparison),
        BindGroupLayoutEntry::uniform_buffer(2, ShaderStage::Fragment)}});
  ASSERT_TRUE(bgl.ok()) << bgl.error();
  auto layout = device().create_pipeline_layout({"test-compare-layout", {*bgl}});
  RenderPipelineDescriptor pd;
  pd.label = "test-compare-pipeline";
  pd.layout = *layout;
  pd.vertex = {*module, "vs_main", {}};
  pd.fragment = FragmentState{*module, "fs_compare", {{TextureFormat::Rgba8Unorm, std::nullopt}}};
  auto pipeline = device().create_render_pipeline(pd);
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();

  // The map is cleared to 0.5: a reference of 0.4 passes less-or-equal, 0.6 fails.
  for (float reference : {0.4f, 0.6f}) {
    SCOPED_TRACE(reference);
    // Four floats fill the 16-byte uniform. Only the first is the reference; the rest pad the
    // block.
    const std::vector<float> params = {reference, 0, 0, 0};
    auto ub = device().create_buffer_init({"test-compare-params", 16, BufferUsage::Uniform},
                                          bytes_of(params));
    ASSERT_TRUE(ub.ok());
    auto group = device().create_bind_group(
        {"test-compare-bg",
         *bgl,
         {BindGroupEntry::of_view(0, view_of(*depth)), BindGroupEntry::of_sampler(1, *sampler),
          BindGroupEntry::of_buffer(2, *ub)}});
    ASSERT_TRUE(group.ok()) << group.error();
    Texture out = make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm);
    CommandEncoder encoder = device().create_command_encoder("compare");
    {
      RenderPassDepthStencilAttachment ds;
      ds.view = view_of(*depth);
      // This pass has a depth attachment and no colour attachments. It exists only to clear the
      // map to 0.5, which the next pass samples.
      ds.depth_clear_value = 0.5f;
      RenderPass pass = encoder.begin_render_pass({"depth-clear", {}, ds});
    }
    {
      RenderPass pass =
          encoder.begin_render_pass({"compare-pass", {clear_to(view_of(out), {})}, std::nullopt});
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, *group);
      pass.draw(3);
    }
    submit(queue(), encoder);
    auto rgba = read_texture(device(), queue(), out);
    ASSERT_EQ(rgba.size(), 8u * 8 * 4);
    // Under LessEqual, 0.4 ≤ 0.5 passes and is drawn as white; 0.6 fails and gives black. Alpha is
    // 255 either way.
    const uint8_t want = reference < 0.5f ? 255 : 0;
    EXPECT_EQ(pixel(rgba, 8, 3, 3), (std::array<uint8_t, 4>{want, want, want, 255}));
  }
}

// 16 floats of matrix plus 4 of colour make 80 bytes. This block is what each dynamic offset
// selects within the 256-byte slots.
struct TintBlock {
  float transform[16];
  float color[4];
};

TEST_F(RenderTest, DynamicOffsetsPickEachDrawsUniformBlock) {
  // Four blocks 256 bytes apart in one buffer, one bind group, four draws of
  // the same quad, each at its own dynamic offset: a different place and colour.
  auto module = device().create_shader_module({"test-tinted", skorv_shaders::gpu_test_tinted});
  ASSERT_TRUE(module.ok()) << module.error();
  auto bgl = device().create_bind_group_layout(
      {"test-tint-bgl",
       {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex | ShaderStage::Fragment,
                                             true)}});
  ASSERT_TRUE(bgl.ok());
  auto layout = device().create_pipeline_layout({"test-tint-layout", {*bgl}});
  RenderPipelineDescriptor pd;
  pd.label = "test-tint-pipeline";
  pd.layout = *layout;
  pd.vertex = {*module,
               "vs_main",
               {{24,
                 VertexStepMode::Vertex,
                 {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x3, 12, 1}}}}};
  pd.fragment = FragmentState{*module, "fs_main", {{TextureFormat::Rgba8Unorm, std::nullopt}}};
  auto pipeline = device().create_render_pipeline(pd);
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();

  // Four 256-byte slots make 1024 bytes. Each slot holds one 80-byte TintBlock, and the zero tail
  // pads it to the offset step.
  std::vector<uint8_t> blocks(4 * 256, 0);
  const float colors[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    TintBlock b{};
    // Scale 0.5 and move into quadrant i (x: -0.5 or 0.5, y: 0.5 or -0.5).
    b.transform[0] = b.transform[5] = b.transform[10] = 0.5f;
    b.transform[15] = 1;
    // Elements 12 and 13 hold the translation of the column-major matrix. i = 0 gives top-left, 1
    // top-right, 2 bottom-left, 3 bottom-right.
    b.transform[12] = (i % 2) ? 0.5f : -0.5f;
    b.transform[13] = (i / 2) ? -0.5f : 0.5f;
    for (int k = 0; k < 3; ++k) b.color[k] = colors[i][k];
    b.color[3] = 1;
    std::memcpy(blocks.data() + i * 256, &b, sizeof b);
  }
  auto ub = device().create_buffer_init({"test-tint-blocks", 0, BufferUsage::Uniform}, blocks);
  ASSERT_TRUE(ub.ok());
  auto group = device().create_bind_group(
      {"test-tint-bg", *bgl, {BindGroupEntry::of_buffer(0, *ub, 0, sizeof(TintBlock))}});
  ASSERT_TRUE(group.ok()) << group.error();
  // A quad facing the viewer (normal +z), two triangles, indexed.
  const std::vector<float> quad = {-1, -1, 0, 0, 0, 1, 1,  -1, 0, 0, 0, 1,
                                   1,  1,  0, 0, 0, 1, -1, 1,  0, 0, 0, 1};
  // The indices make two triangles sharing the 0–2 diagonal, over the four corners listed just
  // above.
  const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
  auto vb = device().create_buffer_init({"test-quad", 0, BufferUsage::Vertex}, bytes_of(quad));
  auto ib =
      device().create_buffer_init({"test-quad-indices", 0, BufferUsage::Index}, bytes_of(indices));
  ASSERT_TRUE(vb.ok() && ib.ok());
  Texture target = make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm);
  CommandEncoder encoder = device().create_command_encoder("tint");
  {
    RenderPass pass =
        encoder.begin_render_pass({"tint-pass", {clear_to(view_of(target), {})}, std::nullopt});
    pass.set_pipeline(*pipeline);
    pass.set_vertex_buffer(0, *vb);
    pass.set_index_buffer(*ib, IndexFormat::Uint32);
    for (uint32_t i = 0; i < 4; ++i) {
      // The offsets are 0, 256, 512 and 768. The last block ends at 768 + 80 = 848, within the
      // 1024-byte buffer.
      const uint32_t offset = i * 256;
      // Rebinding the same group with a new offset before each draw is what changes its transform
      // and colour. The vertex and index buffers stay bound.
      pass.set_bind_group(0, *group, std::span<const uint32_t>(&offset, 1));
      pass.draw_indexed(6);
    }
  }
  submit(queue(), encoder);
  auto rgba = read_texture(device(), queue(), target);
  ASSERT_EQ(rgba.size(), 8u * 8 * 4);
  // Each quad covers one 4×4 quadrant of the 8×8 target. Pixel (2, 2) lies in the top-left
  // quadrant (red), drawn by slot 0.
  EXPECT_EQ(pixel(rgba, 8, 2, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(rgba, 8, 5, 2), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(rgba, 8, 2, 5), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  // Pixel (5, 5) is bottom-right, drawn from slot 3 with colour (1, 1, 1), so it reads back as
  // opaque white.
  EXPECT_EQ(pixel(rgba, 8, 5, 5), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace gpu::test
