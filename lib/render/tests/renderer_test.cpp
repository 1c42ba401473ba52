/*
 * Tests the Renderer on two levels. On the CPU it checks the helpers that order transparent props,
 * compute their depth keys and bounding boxes, cull props outside the view and pick a lit shader
 * variant. On the GPU it renders frames into 64x64 targets and reads them back to check pixels
 * against worked lighting numbers. RendererTest's make and frame build a renderer and render a
 * prop list into a fresh readable target, while draw_with records one body with a chosen pipeline
 * so two pipelines can be compared pixel for pixel. The counters add up across frames until
 * take_counters resets them, so each test reads them after a known run of frames.
 */
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/tests/render_test_gpu.h"

namespace render_gpu::renderer {
namespace renderer_test {

using test::front_block;
using test::GpuTest;
using test::near_rgb;
using test::pixel;
using test::square;

// 64 pixels square, so pixel 32 is the centre.
constexpr uint32_t kSize = 64;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------
// Transparent ordering (CPU only)

Prop prop_with_key(float key, float alpha = 0.5f) {
  // Builds a Prop with no GPU objects for the CPU-only tests. The identity view and model make the
  // depth key the centre's z, and the default alpha of 0.5 makes the prop transparent.
  Prop p;
  p.uniform.view_proj = test::kIdentity;
  p.uniform.model = test::kIdentity;
  p.center = {0, 0, key};
  p.alpha = alpha;
  return p;
}

// The pointers point into props, so that vector must not grow while they are used.
std::vector<const Prop*> pointers(const std::vector<Prop>& props) {
  std::vector<const Prop*> out;
  for (const Prop& p : props) out.push_back(&p);
  return out;
}

// Alphas of 1 and 2 both count as opaque, and with nothing transparent there is no split at all.
TEST(SplitTransparent, NothingWhenEveryPropIsOpaque) {
  std::vector<Prop> props;
  props.push_back(prop_with_key(0.2f, 1.0f));
  props.push_back(prop_with_key(0.4f, 2.0f));
  EXPECT_FALSE(split_transparent(pointers(props)).has_value());
}

// Keys 0.3, 0.9, 0.9 and 0.5 at indices 0, 2, 3 and 5 are transparent. Far to near sorts them 2,
// 3, 5, 0, keeping the tie between 2 and 3 in input order, while opaque 1 and 4 keep theirs.
TEST(SplitTransparent, OpaqueInInputOrderTransparentFarToNear) {
  std::vector<Prop> props;
  props.push_back(prop_with_key(0.3f));
  props.push_back(prop_with_key(0.1f, 1.0f));
  props.push_back(prop_with_key(0.9f));
  props.push_back(prop_with_key(0.9f));
  props.push_back(prop_with_key(0.7f, 1.0f));
  props.push_back(prop_with_key(0.5f));
  const auto ptrs = pointers(props);
  const auto split = split_transparent(ptrs);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->opaque, (std::vector<const Prop*>{ptrs[1], ptrs[4]}));
  EXPECT_EQ(split->transparent, (std::vector<const Prop*>{ptrs[2], ptrs[3], ptrs[5], ptrs[0]}));
}

// A NaN alpha fails any comparison with 1, and the split puts it with the transparent props.
TEST(SplitTransparent, ANaNAlphaCountsAsTransparent) {
  std::vector<Prop> props;
  props.push_back(prop_with_key(0.3f, 1.0f));
  props.push_back(prop_with_key(0.3f, kNaN));
  const auto ptrs = pointers(props);
  const auto split = split_transparent(ptrs);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->transparent, (std::vector<const Prop*>{ptrs[1]}));
}

TEST(TransparentDepthKey, ClipZOverWOrZAloneWhenWVanishes) {
  Prop p = prop_with_key(0.0f);
  p.center = {1, 2, 3};
  // clip = (x, y, z, 2): the key is z / w.
  p.uniform.view_proj[15] = 2.0f;
  EXPECT_FLOAT_EQ(transparent_depth_key(p), 1.5f);
  // A bottom row of zeros gives w = 0: the key is clip z.
  p.uniform.view_proj[15] = 0.0f;
  EXPECT_FLOAT_EQ(transparent_depth_key(p), 3.0f);
  // The model moves the centre before the camera sees it.
  p.uniform.view_proj[15] = 1.0f;
  // model[14] is the z translation in column-major order, so the centre moves to z 3 plus 4 while
  // w stays 1.
  p.uniform.model[14] = 4.0f;
  EXPECT_FLOAT_EQ(transparent_depth_key(p), 7.0f);
}

// Keys sort largest first with ties in input order; infinity leads, minus infinity ends the
// numbers, and every NaN follows in input order. The third row goes inf at 2, 0.5 at 0 and at 4,
// minus inf at 3, then NaN at 1.
TEST(SortBackToFront, NaNKeysGoLastInInputOrderAndNumbersKeepTheirOrder) {
  struct Case {
    std::vector<float> keys;
    std::vector<size_t> order;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {{0.3f, 0.9f, 0.9f, 0.5f}, {1, 2, 3, 0}},
      {{kNaN, 0.2f, kNaN, 0.8f}, {3, 1, 0, 2}},
      {{0.5f, kNaN, inf, -inf, 0.5f}, {2, 0, 4, 3, 1}},
      {{kNaN, kNaN, kNaN}, {0, 1, 2}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<DepthKey> keys;
    // DepthKey pairs the prop's index with its key, so the sorted indices show the order.
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back({i, c.keys[i]});
    sort_back_to_front(keys);
    std::vector<size_t> got;
    for (const DepthKey& k : keys) got.push_back(k.index);
    EXPECT_EQ(got, c.order);
  }
}

// Many NaNs among numbers would upset a comparison that is not a strict weak order; this checks
// that the sort still ends in a valid order.
TEST(SortBackToFront, ManyNaNsAmongManyKeysStillSortWithoutFault) {
  std::vector<DepthKey> keys;
  for (size_t i = 0; i < 1000; ++i) {
    // Every third key is NaN. The others are (i * 7919) % 101 over 100, values from 0 to 1 in
    // hundredths that repeat, so ties occur.
    keys.push_back({i, i % 3 == 0 ? kNaN : static_cast<float>((i * 7919) % 101) / 100.0f});
  }
  sort_back_to_front(keys);
  // Starts past the end, so a list with no NaN passes the checks below.
  size_t first_nan = keys.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (std::isnan(keys[i].key)) {
      first_nan = std::min(first_nan, i);
    } else {
      ASSERT_LT(i, first_nan) << "a number after a NaN";
      if (i > 0) {
        // Numbers descend, and equal keys keep ascending indices.
        ASSERT_TRUE(keys[i - 1].key > keys[i].key ||
                    (keys[i - 1].key == keys[i].key && keys[i - 1].index < keys[i].index));
      }
    }
  }
  // Everything after the first NaN is NaN, since any number there failed above, and it keeps input
  // order.
  for (size_t i = first_nan + 1; i < keys.size(); ++i) {
    ASSERT_LT(keys[i - 1].index, keys[i].index);
  }
}

// NaN components are skipped per axis. x from -2 and 6 gives centre 2 and half 4; y from 1 and 3
// gives 2 and 1; z from 4 and 8 gives 6 and 2. No vertices gives zeros.
TEST(BoundingBox, MiddleAndHalfSizeIgnoringNaN) {
  std::vector<mesh::Vertex> v(3);
  v[0].position = {-2, 1, kNaN};
  v[1].position = {6, kNaN, 4};
  v[2].position = {kNaN, 3, 8};
  EXPECT_EQ(bounding_box(v).center, (std::array<float, 3>{2, 2, 6}));
  EXPECT_EQ(bounding_box(v).half_extent, (std::array<float, 3>{4, 1, 2}));
  EXPECT_EQ(bounding_box({}).center, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(bounding_box({}).half_extent, (std::array<float, 3>{0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Construction

class RendererTest : public GpuTest {
 protected:
  // Defaults to one sample at 64x64, in the RGBA8 format that read_back reads.
  Renderer make(uint32_t samples = 1, uint32_t w = kSize, uint32_t h = kSize,
                gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
    return Renderer::new_multisampled(device(), queue(), format, w, h, samples);
  }

  // A new target per frame at the renderer's size, rendered into and then read back.
  RgbaImage frame(Renderer& r, const std::vector<const Prop*>& props) {
    gpu::Texture target = test::make_target(device(), r.width, r.height);
    r.render_props(test::view_of(target), props);
    return test::read_back(device(), queue(), target);
  }

  // One body drawn with exactly this pipeline, as a frame of its own.
  RgbaImage draw_with(Renderer& r, const gpu::RenderPipeline& pipeline, const Prop& p) {
    gpu::Texture target = test::make_target(device(), r.width, r.height);
    gpu::CommandEncoder encoder = device().create_command_encoder("render-tests.one-body");
    // The clear colour 0.1, 0.2, 0.3 differs from the renderer's own, so an undrawn pixel shows
    // it.
    gpu::RenderPassDescriptor d;
    d.label = "render-tests.one-body-pass";
    gpu::RenderPassColorAttachment color;
    color.view = test::view_of(target);
    color.clear_value = {0.1, 0.2, 0.3, 1};
    d.color_attachments.push_back(color);
    // The renderer's own depth view is used, so the renderer must have one sample and the target's
    // size, as make gives.
    d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{r.depth_view};
    {
      gpu::RenderPass pass = encoder.begin_render_pass(d);
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, p.bind_group);
      // Group 1 is the shadow bind group, bound here even with no shadow set.
      pass.set_bind_group(1, r.shadow_bind_group().read());
      pass.set_vertex_buffer(0, p.vertex_buffer);
      pass.set_index_buffer(p.index_buffer, gpu::IndexFormat::Uint32);
      pass.draw_indexed(p.index_count);
      pass.end();
    }
    auto cb = encoder.finish();
    EXPECT_TRUE(cb.ok());
    EXPECT_TRUE(queue().submit(*cb).ok());
    return test::read_back(device(), queue(), target);
  }
};

// Requests below 4 give one sample, and 4 or more give 4. The depth view follows, and the
// multisample colour view exists only at 4.
TEST_F(RendererTest, SampleCountsBelowFourGiveOneAndFourOrMoreGiveFour) {
  struct Case {
    uint32_t requested;
    uint32_t samples;
  };
  for (const Case c :
       {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 4}, Case{8, 4}, Case{16, 4}}) {
    Renderer r = make(c.requested, 8, 8);
    EXPECT_EQ(r.sample_count(), c.samples) << "requested " << c.requested;
    EXPECT_EQ(r.depth_view.texture().sample_count(), c.samples);
    EXPECT_EQ(r.msaa_view.has_value(), c.samples == 4);
    if (r.msaa_view) {
      EXPECT_EQ(r.msaa_view->texture().sample_count(), 4u);
    }
    // The four main pipelines carry fixed labels whatever the sample count.
    EXPECT_EQ(r.pipelines().lit.label(), "render-gpu.lit-pipeline");
    EXPECT_EQ(r.pipelines().outline.label(), "render-gpu.outline-pipeline");
    EXPECT_EQ(r.pipelines().outline_faded.label(), "render-gpu.outline-faded-pipeline");
    EXPECT_EQ(r.pipelines().transparent.label(), "render-gpu.transparent-pipeline");
    // The lean pipeline checks run once, for the request of 4.
    if (c.requested != 4) continue;
    // The lean ones are made when first asked for.
    const PipelineSet& set = r.pipelines();
    // Nothing in the lean set is made until lit_pipeline asks for it.
    EXPECT_FALSE(set.lean->made[0][0].has_value());
    EXPECT_EQ(lit_pipeline(set, LitBody::Opaque, LitVariant::Unshadowed).label(),
              "render-gpu.lit-pipeline-unshadowed");
    EXPECT_EQ(lit_pipeline(set, LitBody::Blended, LitVariant::Plain).label(),
              "render-gpu.transparent-pipeline-plain");
  }
}

// A zero width and height become one pixel, for the renderer and for the views it makes.
TEST_F(RendererTest, AZeroSizeRequestMakesOnePixelTargets) {
  Renderer r = make(4, 0, 0);
  EXPECT_EQ(r.width, 1u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_EQ(r.depth_view.texture().width(), 1u);
  EXPECT_EQ(r.depth_view.texture().height(), 1u);
  ASSERT_TRUE(r.msaa_view.has_value());
  EXPECT_EQ(r.msaa_view->texture().width(), 1u);
  EXPECT_EQ(r.msaa_view->texture().label(), "render-gpu.msaa-color");
}

TEST_F(RendererTest, TheStrideFollowsTheDeviceAlignmentAndStartsQuiet) {
  Renderer r = make(1, 8, 8);
  EXPECT_EQ(device().limits().min_uniform_buffer_offset_alignment, 256u);
  // With the 256-byte alignment, each prop's uniform slot lies 512 bytes after the one before.
  EXPECT_EQ(r.slot_stride(), 512u);
  // A new renderer has zeroed counters and no post look, shadow, HDR pipelines, post pass or
  // shadow map. Its clear colour is the 0.05, 0.06, 0.08 that the pixel checks use for background.
  EXPECT_EQ(r.counters, Counters{});
  EXPECT_FALSE(r.post_look.has_value());
  EXPECT_FALSE(r.shadow_config().has_value());
  EXPECT_FALSE(r.hdr_pipelines().has_value());
  EXPECT_FALSE(r.post_pass().has_value());
  EXPECT_FALSE(r.shadow_map_view().has_value());
  EXPECT_EQ(r.clear_color, (std::array<double, 4>{0.05, 0.06, 0.08, 1.0}));
}

// Each renderer has its own uniform arena, so both first props take slot 0, in different buffers.
TEST_F(RendererTest, TwoRenderersOnOneDeviceAreIndependent) {
  Renderer a = make(1, 8, 8);
  Renderer b = make(1, 8, 8);
  Prop pa = a.create_prop(square(2), front_block());
  EXPECT_EQ(pa.slot.index(), 0u);
  Prop pb = b.create_prop(square(2), front_block());
  EXPECT_EQ(pb.slot.index(), 0u);
  EXPECT_FALSE(pa.slot.buffer() == pb.slot.buffer());
  EXPECT_EQ(a.arena().chunk_count(), 1u);
  EXPECT_EQ(b.arena().chunk_count(), 1u);
}

// ---------------------------------------------------------------------------
// Props

TEST_F(RendererTest, ANewPropStartsPlainAndCountsItsBuffers) {
  Renderer r = make(1, 8, 8);
  CameraUniform block = front_block();
  block.base_color = {1, 0, 0, 0.25f};
  mesh::Mesh m;
  // A box centred at (2, 0, 0): 6 faces of 4 vertices and 6 indices each.
  mesh::push_box(m.vertices, m.indices, {2, 0, 0}, {4, 1, 1});
  Prop p = r.create_prop(m, block);
  EXPECT_FALSE(p.outline);
  EXPECT_FALSE(p.casts_shadow);
  EXPECT_FALSE(p.fade_buffer.has_value());
  // alpha is taken from base_color's fourth lane.
  EXPECT_EQ(p.alpha, 0.25f);
  EXPECT_EQ(p.uniform, block);
  EXPECT_EQ(p.vertex_count, 24u);
  EXPECT_EQ(p.index_count, 36u);
  EXPECT_EQ(p.center, (std::array<float, 3>{2, 0, 0}));
  EXPECT_EQ(p.vertex_buffer.label(), "render-gpu.prop-vertices");
  EXPECT_EQ(p.index_buffer.label(), "render-gpu.prop-indices");
  EXPECT_EQ(p.bind_group.label(), "render-gpu.prop-camera-bg");
  // Two buffers and the first uniform chunk.
  EXPECT_EQ(r.counters.buffers_made, 3u);
  // A second prop adds its two buffers and takes the next slot in the same chunk.
  Prop q = r.create_prop(m, block);
  EXPECT_EQ(r.counters.buffers_made, 5u);
  EXPECT_EQ(q.slot.index(), 1u);
}

TEST_F(RendererTest, AVertexRewriteCountsItsUploadAndMovesTheBoxOfEveryProp) {
  Renderer r = make(1, 8, 8);
  mesh::Mesh m = square(2);
  std::vector<mesh::Vertex> moved = m.vertices;
  // Moving every vertex 3 along x moves the centre but leaves the half extent.
  for (mesh::Vertex& v : moved) v.position[0] += 3.0f;

  Prop opaque = r.create_prop(m, front_block());
  r.update_prop_vertices(opaque, moved);
  EXPECT_EQ(opaque.center, (std::array<float, 3>{3, 0, 0}));
  EXPECT_EQ(opaque.half_extent, bounding_box(m.vertices).half_extent);
  EXPECT_EQ(r.counters.vertex_uploads, 1u);
  // The square's four vertices are 24 bytes each, so one upload is 96 bytes.
  EXPECT_EQ(r.counters.bytes_uploaded, 4u * 24u);

  CameraUniform see_through = front_block();
  see_through.base_color[3] = 0.5f;
  Prop glass = r.create_prop(m, see_through);
  // A transparent prop's box moves too.
  r.update_prop_vertices(glass, moved);
  EXPECT_EQ(glass.center, (std::array<float, 3>{3, 0, 0}));
  EXPECT_EQ(glass.half_extent, bounding_box(m.vertices).half_extent);
  EXPECT_GT(glass.half_extent[0], 0.0f);
  EXPECT_EQ(r.counters.vertex_uploads, 2u);
  // The counters add up: two uploads, eight vertices.
  EXPECT_EQ(r.counters.bytes_uploaded, 8u * 24u);
}

TEST_F(RendererTest, DroppingAPropFreesItsSlotForTheNext) {
  Renderer r = make(1, 8, 8);
  Prop a = r.create_prop(square(1), front_block());
  std::optional<Prop> b = r.create_prop(square(1), front_block());
  Prop c = r.create_prop(square(1), front_block());
  ASSERT_EQ(b->slot.index(), 1u);
  // Dropping b gives slot 1 back; the next prop takes it while a and c keep theirs.
  b.reset();
  Prop d = r.create_prop(square(1), front_block());
  EXPECT_EQ(d.slot.index(), 1u);
  EXPECT_EQ(a.slot.index(), 0u);
  EXPECT_EQ(c.slot.index(), 2u);
}

using RendererDeathTest = RendererTest;

TEST_F(RendererDeathTest, AVertexRewriteMustKeepTheCount) {
  // The threadsafe style re-runs the test binary for the death statement instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Rewriting a four-vertex square with three vertices must abort with the message below.
  EXPECT_DEATH(
      {
        Renderer r = make(1, 8, 8);
        Prop p = r.create_prop(square(1), front_block());
        std::vector<mesh::Vertex> three(3);
        r.update_prop_vertices(p, three);
      },
      "prop vertex rewrite must keep the tessellation \\(created with 4 vertices\\)");
}

TEST_F(RendererDeathTest, TheShadowCannotChangeWhileAFrameReadsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A draw list that switches the shadow off in the middle of the frame.
  const auto frame_that_changes_the_shadow = [this] {
    Renderer r = make(1, 8, 8);
    gpu::Texture target = test::make_target(device(), 8, 8);
    // The view's prop callback runs inside render_views, so set_shadow is called while the frame
    // is reading its state.
    const View view{std::nullopt, [&r] {
                      r.set_shadow(std::nullopt);
                      return std::vector<const Prop*>{};
                    }};
    r.render_views(test::view_of(target), std::span<const View>(&view, 1));
  };
  EXPECT_DEATH(frame_that_changes_the_shadow(),
               "renderer frame state written while a frame reads it");
}

// ---------------------------------------------------------------------------
// The lit shader's worked cases

struct LitCase {
  const char* name;
  // cel[0] is the band count and cel[3] the softener, as the worked rows use them.
  std::array<float, 4> cel;
  std::array<float, 4> ambient;
  std::array<float, 4> base;
  std::array<float, 4> light;  // toward the light; the square faces +z
  std::array<float, 4> emissive;
  std::array<float, 4> fill_dir;
  std::array<float, 4> fill_color;
  // A linear colour, compared within one 8-bit step.
  std::array<double, 3> want;
};

class LitCases : public RendererTest, public ::testing::WithParamInterface<LitCase> {};

// The square is 20 across and fills the view, so the centre and a pixel near the corner must show
// the same colour, at full alpha.
TEST_P(LitCases, TheSquareShowsTheBandedColour) {
  const LitCase& c = GetParam();
  Renderer r = make();
  CameraUniform block = front_block();
  block.cel = c.cel;
  block.ambient = c.ambient;
  block.base_color = c.base;
  block.light_dir = c.light;
  block.emissive = c.emissive;
  block.fill_dir = c.fill_dir;
  block.fill_color = c.fill_color;
  Prop p = r.create_prop(square(20), block);
  const RgbaImage image = frame(r, {&p});
  EXPECT_TRUE(near_rgb(pixel(image, 32, 32), c.want));
  EXPECT_EQ(pixel(image, 32, 32).a, 255);
  EXPECT_TRUE(near_rgb(pixel(image, 1, 62), c.want));
}

// In fill, the green channel gets ambient 0.3 plus the banded 0.625 plus the fill's 0.05, giving
// 0.975, while red, with no fill colour, stays at 0.925.
INSTANTIATE_TEST_SUITE_P(WorkedCases, LitCases,
                         ::testing::Values(
                             // |n.l| = 0.6 with four bands: level 2, banded 0.625, 0.3 + 0.625.
                             LitCase{"four_bands",
                                     {4, 0, 3, 0},
                                     {0.3f, 0.3f, 0.3f, 1},
                                     {1, 0, 0, 1},
                                     {0.8f, 0, 0.6f, 0},
                                     {},
                                     {},
                                     {},
                                     {0.925, 0, 0}},
                             // Lit from behind: two-sided, the same colour.
                             LitCase{"from_behind",
                                     {4, 0, 3, 0},
                                     {0.3f, 0.3f, 0.3f, 1},
                                     {1, 0, 0, 1},
                                     {0.8f, 0, -0.6f, 0},
                                     {},
                                     {},
                                     {},
                                     {0.925, 0, 0}},
                             // No band count behaves as one band: 0.5 everywhere.
                             LitCase{"zero_bands",
                                     {0, 0, 3, 0},
                                     {0, 0, 0, 1},
                                     {1, 1, 1, 1},
                                     {0, 0, 1, 0},
                                     {},
                                     {},
                                     {},
                                     {0.5, 0.5, 0.5}},
                             // Facing the light with four bands: the top band at 0.875.
                             LitCase{"top_band",
                                     {4, 0, 3, 0},
                                     {0, 0, 0, 1},
                                     {1, 1, 1, 1},
                                     {0, 0, 1, 0},
                                     {},
                                     {},
                                     {},
                                     {0.875, 0.875, 0.875}},
                             // A full softener pulls every band to 0.75.
                             LitCase{"softened",
                                     {4, 0, 3, 1},
                                     {0, 0, 0, 1},
                                     {1, 1, 1, 1},
                                     {0, 0, 1, 0},
                                     {},
                                     {},
                                     {},
                                     {0.75, 0.75, 0.75}},
                             // Emissive is added after lighting.
                             LitCase{"emissive",
                                     {4, 0, 3, 0},
                                     {0.3f, 0.3f, 0.3f, 1},
                                     {1, 0, 0, 1},
                                     {0.8f, 0, 0.6f, 0},
                                     {0, 0.5f, 0, 0},
                                     {},
                                     {},
                                     {0.925, 0.5, 0}},
                             // A fill direction shorter than 0.001 gives no fill.
                             LitCase{"short_fill",
                                     {4, 0, 3, 0},
                                     {0.3f, 0.3f, 0.3f, 1},
                                     {1, 0, 0, 1},
                                     {0.8f, 0, 0.6f, 0},
                                     {},
                                     {0.0005f, 0, 0, 0},
                                     {0.5f, 0.5f, 0.5f, 0},
                                     {0.925, 0, 0}},
                             // A smooth fill from straight ahead: wrap 1, the whole fill colour.
                             LitCase{"fill",
                                     {4, 0, 3, 0},
                                     {0.3f, 0.3f, 0.3f, 1},
                                     {1, 1, 0, 1},
                                     {0.8f, 0, 0.6f, 0},
                                     {},
                                     {0, 0, 1, 0},
                                     {0, 0.05f, 0, 0},
                                     {0.925, 0.975, 0}}),
                         [](const ::testing::TestParamInfo<LitCase>& info) {
                           // gtest allows only letters, digits and underscores in parameter names,
                           // hence the underscored case names.
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The lean fragment stages

// A rim, a light rig, or neither, on a warm dome lit from the upper right.
struct LeanCase {
  const char* name;
  float rim;              // camera rim strength, with half the surface's tint
  bool rig;               // fill and rim lights and a glow
  LitVariant shadow_off;  // the stage a frame without shadow picks
};

// Four bands and the case's rim strength, with a rim tint only when there is a rim. The rig adds a
// fill light, a rim light and a glow.
CameraUniform lean_block(const LeanCase& c) {
  CameraUniform block = front_block();
  block.cel = {4, c.rim, 2, 0};
  block.outline = {0, c.rim > 0 ? 0.5f : 0.0f, 0, 0};
  block.ambient = {0.2f, 0.2f, 0.2f, 1};
  block.base_color = {0.8f, 0.5f, 0.3f, 1};
  block.light_dir = {0.4f, 0.5f, 0.7f, 0};
  if (c.rig) {
    block.fill_dir = {-1, 0, 0.5f, 3};
    block.fill_color = {0.1f, 0.1f, 0.3f, 0};
    block.rim_dir = {0, 1, 0, 0};
    block.rim_color = {0.4f, 0.3f, 0, 0};
    block.emissive = {0.05f, 0, 0, 0};
  }
  return block;
}

class LeanStages : public RendererTest, public ::testing::WithParamInterface<LeanCase> {};

// With the shadow off each lean stage draws the whole stage's pixels bit for
// bit, opaque and blended; with it on only the whole stage draws.
TEST_P(LeanStages, DrawTheWholeStagesPixelsWhereTheyArePicked) {
  const LeanCase& c = GetParam();
  Renderer r = make(1, 48, 48);
  mesh::Mesh dome;
  mesh::push_dome(dome.vertices, dome.indices, {0, -2, 0}, 16, 8, 3.5f, 3.5f, 3.5f);
  CameraUniform block = lean_block(c);
  Prop opaque = r.create_prop(dome, block);
  // Alpha 0.6 makes the second prop a blended body with the same look.
  block.base_color[3] = 0.6f;
  Prop glass = r.create_prop(dome, block);
  // draw_with does not go through render_props, so the arena is flushed here to put the props'
  // blocks on the GPU before they are bound.
  r.arena().flush(queue());
  // Without a shadow the case's stage is picked; with one, the whole stage is.
  EXPECT_EQ(lit_variant(false, opaque.uniform), c.shadow_off);
  EXPECT_EQ(lit_variant(true, opaque.uniform), LitVariant::Full);

  struct Body {
    LitBody body;
    const Prop* prop;
  };
  // Each body, opaque and blended, is drawn once with the whole stage and once with the picked
  // lean stage.
  for (const Body& b : {Body{LitBody::Opaque, &opaque}, Body{LitBody::Blended, &glass}}) {
    const gpu::RenderPipeline& full = lit_pipeline(r.pipelines(), b.body, LitVariant::Full);
    const gpu::RenderPipeline& lean = lit_pipeline(r.pipelines(), b.body, c.shadow_off);
    // The two must be different pipelines, or the comparison below proves nothing.
    ASSERT_FALSE(full == lean);
    const RgbaImage whole = draw_with(r, full, *b.prop);
    const RgbaImage leaner = draw_with(r, lean, *b.prop);
    test::save_artefact(leaner, std::string("renderer_lean_") + c.name + "_" +
                                    std::to_string(static_cast<int>(b.body)));
    // The pixels must match bit for bit.
    EXPECT_EQ(whole.pixels, leaner.pixels) << full.label() << " against " << lean.label();
    // The dome is on the picture, its look and all.
    EXPECT_FALSE(near_rgb(pixel(whole, 24, 30), {0.1, 0.2, 0.3}, 4));
  }
  // Asking for the whole opaque stage still returns the main lit pipeline.
  EXPECT_EQ(lit_pipeline(r.pipelines(), LitBody::Opaque, LitVariant::Full).label(),
            "render-gpu.lit-pipeline");
}

INSTANTIATE_TEST_SUITE_P(Looks, LeanStages,
                         ::testing::Values(LeanCase{"rim", 0.6f, false, LitVariant::Unshadowed},
                                           LeanCase{"rig", 0.0f, true, LitVariant::Unshadowed},
                                           LeanCase{"plain", 0.0f, false, LitVariant::Plain}),
                         [](const ::testing::TestParamInfo<LeanCase>& info) {
                           return std::string(info.param.name);
                         });

// A block is plain only where rim and rig add nothing; with a shadow the whole stage is picked
// whatever the block.
TEST(LitVariant, PlainOnlyWhereTheRimAndRigAddNothing) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer.
    void (*change)(CameraUniform&);
    bool vanish;
  };
  // Zero, negative zero and negative values count as nothing, while any positive value, however
  // small, and NaN do not.
  const Case cases[] = {
      {"all zero", [](CameraUniform&) {}, true},
      {"negative zero rim", [](CameraUniform& b) { b.cel[1] = -0.0f; }, true},
      {"rig below zero",
       [](CameraUniform& b) {
         b.fill_color = {-1, -1, -1, 0};
       },
       true},
      {"rim strength", [](CameraUniform& b) { b.cel[1] = 1e-30f; }, false},
      {"rim tint", [](CameraUniform& b) { b.outline[1] = 0.5f; }, false},
      {"fill", [](CameraUniform& b) { b.fill_color[2] = 1e-30f; }, false},
      {"rim light", [](CameraUniform& b) { b.rim_color[0] = 0.1f; }, false},
      {"glow", [](CameraUniform& b) { b.emissive[1] = 0.1f; }, false},
      // The shader's sum would be 0, but the order of a sum is not ours.
      {"rig that cancels",
       [](CameraUniform& b) {
         b.fill_color = {1, -1, 0, 0};
       },
       false},
      {"NaN glow", [](CameraUniform& b) { b.emissive[0] = kNaN; }, false},
  };
  for (const Case& c : cases) {
    CameraUniform block = front_block();
    c.change(block);
    EXPECT_EQ(rim_and_rig_vanish(block), c.vanish) << c.what;
    EXPECT_EQ(lit_variant(false, block), c.vanish ? LitVariant::Plain : LitVariant::Unshadowed)
        << c.what;
    EXPECT_EQ(lit_variant(true, block), LitVariant::Full) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Outline hulls

// A red box with an ink hull 0.3 wide, 3 units across, seen from 3.5 units
// in front of its near face: the body reaches 0.43 of the half view (pixel
// 45.7 of 64); the hull's sides, pushed out to 1.8, show from behind it up to
// 0.51 (pixel 48.4).
Prop outlined_box(Renderer& r) {
  CameraUniform block = front_block();
  block.base_color = {1, 0, 0, 1};
  // Ambient 0.5 plus front_block's single band of 0.5 lights the red channel to exactly 1.
  block.ambient = {0.5f, 0.5f, 0.5f, 1};
  // outline[0] is the hull width, and line_color is the blue ink.
  block.outline = {0.3f, 0, 0, 0};
  block.line_color = {0, 0, 1, 1};
  mesh::Mesh m;
  mesh::push_box(m.vertices, m.indices, {0, 0, 0}, {1.5f, 1.5f, 1.5f});
  Prop p = r.create_prop(m, block);
  // The hull is drawn only when outline is set on the prop.
  p.outline = true;
  return p;
}

TEST_F(RendererTest, TheOutlineHullShowsOnlyAsARimAroundTheBody) {
  Renderer r = make();
  Prop box = outlined_box(r);
  const RgbaImage image = frame(r, {&box});
  test::save_artefact(image, "renderer_outline_rim");
  EXPECT_TRUE(near_rgb(pixel(image, 32, 32), {1, 0, 0}));           // body
  EXPECT_TRUE(near_rgb(pixel(image, 44, 32), {1, 0, 0}));           // body near its edge
  EXPECT_TRUE(near_rgb(pixel(image, 47, 32), {0, 0, 1}));           // rim right
  EXPECT_TRUE(near_rgb(pixel(image, 16, 32), {0, 0, 1}));           // rim left
  EXPECT_TRUE(near_rgb(pixel(image, 32, 16), {0, 0, 1}));           // rim top
  EXPECT_TRUE(near_rgb(pixel(image, 32, 47), {0, 0, 1}));           // rim bottom
  EXPECT_TRUE(near_rgb(pixel(image, 56, 32), {0.05, 0.06, 0.08}));  // clear beyond
  // One draw for the body and one for its hull, in a single pass.
  EXPECT_EQ(r.counters.draws, 2u);
  EXPECT_EQ(r.counters.passes, 1u);
}

TEST_F(RendererTest, AFadedHullInksOnlyWhereItsFadeReachesTheCut) {
  Renderer r = make();
  Prop box = outlined_box(r);
  // Fade 1 along the top of the box, 0 along its bottom.
  mesh::Mesh m;
  mesh::push_box(m.vertices, m.indices, {0, 0, 0}, {1.5f, 1.5f, 1.5f});
  std::vector<float> fades;
  // One fade per vertex of the same box: 1 on its top face, 0 on its bottom.
  for (const mesh::Vertex& v : m.vertices) fades.push_back(v.position[1] > 0 ? 1.0f : 0.0f);
  r.set_prop_fades(box, fades);
  const RgbaImage image = frame(r, {&box});
  EXPECT_TRUE(near_rgb(pixel(image, 32, 32), {1, 0, 0}));
  // Up the right rim the fade passes 0.6 a fifth of the way above the middle;
  // the top of the hull is all 1 and its bottom all 0.
  EXPECT_TRUE(near_rgb(pixel(image, 47, 22), {0, 0, 1}));
  // Below the middle the fade stays under the cut, so no ink shows.
  EXPECT_TRUE(near_rgb(pixel(image, 47, 42), {0.05, 0.06, 0.08}));
  EXPECT_TRUE(near_rgb(pixel(image, 32, 16), {0, 0, 1}));
  EXPECT_TRUE(near_rgb(pixel(image, 32, 47), {0.05, 0.06, 0.08}));
}

// ---------------------------------------------------------------------------
// Transparent props and counters

TEST_F(RendererTest, TransparentPropsBlendFarToNearWhateverTheListOrder) {
  Renderer r = make();
  CameraUniform near_block = front_block();
  near_block.ambient = {0.5f, 0.5f, 0.5f, 1};
  near_block.base_color = {0, 1, 0, 0.5f};
  CameraUniform far_block = near_block;
  far_block.base_color = {1, 0, 0, 0.5f};
  Prop near_prop = r.create_prop(square(4, 1.0f), near_block);
  Prop far_prop = r.create_prop(square(4, -1.0f), far_block);
  near_prop.outline = true;  // transparent props get no hull
  // The near prop is listed first, yet it must be drawn last.
  const RgbaImage image = frame(r, {&near_prop, &far_prop});
  // clear, then red over it at half, then green over that at half.
  const std::array<double, 3> clear{0.05, 0.06, 0.08};
  // Ambient 0.5 plus the band of 0.5 leaves each square's colour pure. Red is 0 + (0.5 + 0.025) ×
  // 0.5 = 0.2625, green 0.5 + 0.03 × 0.5 = 0.515, and blue 0.02.
  std::array<double, 3> want{};
  for (int c = 0; c < 3; ++c) {
    const double red = c == 0 ? 1.0 : 0.0;
    const double green = c == 1 ? 1.0 : 0.0;
    want[c] = green * 0.5 + (red * 0.5 + clear[c] * 0.5) * 0.5;
  }
  EXPECT_TRUE(near_rgb(pixel(image, 32, 32), want, 2));
  // Two draws: the hull asked for on near_prop is not drawn.
  EXPECT_EQ(r.counters.draws, 2u);
}

TEST_F(RendererTest, AnEmptyMeshPropNeverReachesADraw) {
  Renderer r = make();
  // An empty mesh gives a prop with outline and shadow casting set that still must draw nothing.
  Prop empty = r.create_prop(mesh::Mesh{}, front_block());
  empty.outline = true;
  empty.casts_shadow = true;
  CameraUniform glass_block = front_block();
  glass_block.base_color[3] = 0.5f;
  Prop empty_glass = r.create_prop(mesh::Mesh{}, glass_block);
  Prop body = r.create_prop(square(2), front_block());
  // With no vertices, the bounding box centre is zero.
  EXPECT_EQ(empty.center, (std::array<float, 3>{0, 0, 0}));
  // A shadow is switched on so that the empty prop's caster flag is put to the test.
  r.set_shadow(ShadowConfig{test::kIdentity, 1.0f, 0.0f});
  const RgbaImage image = frame(r, {&empty, &empty_glass, &body});
  // Only the body is drawn; the two passes are the shadow pass and the lit pass.
  EXPECT_EQ(r.counters.draws, 1u);
  EXPECT_EQ(r.counters.passes, 2u);
}

// ---------------------------------------------------------------------------
// Views

// Two bands of one target showing the same square, staged red for the top
// band and green for the bottom one, with rows between them that no view
// covers and a last view below the target.
TEST_F(RendererTest, TwoViewsShareOneTargetAndItsOneResolve) {
  struct Case {
    uint32_t samples;
    bool post;
    uint32_t passes;    // two lit passes, and the post composite once
    uint32_t resolves;  // the samples of both views at once, by the last
    uint32_t stores;    // the samples kept by the first for the last to load
  };
  for (const Case c : {Case{1, false, 2, 0, 0}, Case{4, false, 2, 1, 1}, Case{1, true, 3, 0, 0},
                       Case{4, true, 3, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.samples << " samples, post " << c.post);
    Renderer r = make(c.samples);
    if (c.post) {
      post::PostSettings look;
      look.force_post = true;
      r.post_look = look;
    }
    CameraUniform red = front_block();
    red.base_color = {1, 0, 0, 1};
    CameraUniform green = red;
    green.base_color = {0, 1, 0, 1};
    Prop square_prop = r.create_prop(square(20), red);
    std::vector<std::string> asked;
    // Returns a callback for one view that records its name and restages the one prop with that
    // view's block. The name and block are copied because the callback runs later, inside
    // render_views.
    const auto shown = [&](const char* name, const CameraUniform& block) {
      return [&, name, block] {
        asked.push_back(name);
        square_prop.restage(block);
        return std::vector<const Prop*>{&square_prop};
      };
    };
    // The top view covers rows 0 to 23. The bottom one starts at 40, its height of 99 running past
    // the target. The last starts at row 64, below a 64-row target, so it has no pixels.
    const View views[] = {
        {Viewport{0, 0, kSize, 24}, shown("top", red)},
        {Viewport{0, 40, kSize, 99}, shown("bottom", green)},
        {Viewport{0, kSize, kSize, 8}, shown("below", red)},
    };
    gpu::Texture target = test::make_target(device(), kSize, kSize);
    r.render_views(test::view_of(target), views);
    const RgbaImage image = test::read_back(device(), queue(), target);
    test::save_artefact(
        image, "renderer_two_views_" + std::to_string(c.samples) + (c.post ? "_post" : ""));

    // The view with no pixels never has its callback called.
    EXPECT_EQ(asked, (std::vector<std::string>{"top", "bottom"}));
    for (const uint32_t x : {0u, 32u, 63u}) {
      // One band of 0.5 on a base of 1 with no ambient gives 0.5.
      EXPECT_TRUE(near_rgb(pixel(image, x, 0), {0.5, 0, 0}));
      EXPECT_TRUE(near_rgb(pixel(image, x, 23), {0.5, 0, 0}));
      // Rows 24 to 39 lie between the views and keep the clear colour.
      EXPECT_TRUE(near_rgb(pixel(image, x, 24), {0.05, 0.06, 0.08}));
      EXPECT_TRUE(near_rgb(pixel(image, x, 39), {0.05, 0.06, 0.08}));
      EXPECT_TRUE(near_rgb(pixel(image, x, 40), {0, 0.5, 0}));
      EXPECT_TRUE(near_rgb(pixel(image, x, 63), {0, 0.5, 0}));
    }
    EXPECT_EQ(r.counters.passes, c.passes);
    EXPECT_EQ(r.counters.resolves, c.resolves);
    EXPECT_EQ(r.counters.sample_stores, c.stores);
    EXPECT_EQ(r.counters.draws, 2u);
    // Each view restaged the prop once, so each wrote its block once.
    EXPECT_EQ(r.counters.uniform_writes, 2u);
  }
}

TEST_F(RendererTest, NoViewWithPixelsRecordsNothing) {
  Renderer r = make(4);
  bool asked = false;
  // One view of zero width, and one starting three pixels past the right edge.
  const View views[] = {
      {Viewport{0, 0, 0, kSize}, [&] { return asked = true, std::vector<const Prop*>{}; }},
      {Viewport{kSize + 3, 0, 5, 5}, [&] { return asked = true, std::vector<const Prop*>{}; }},
  };
  gpu::Texture target = test::make_target(device(), kSize, kSize);
  r.render_views(test::view_of(target), views);
  EXPECT_FALSE(asked);
  // Not even a counter moves.
  EXPECT_EQ(r.counters, Counters{});
}

TEST_F(RendererTest, CountersFollowTheFrame) {
  Renderer r = make();
  Prop plain = r.create_prop(square(2), front_block());
  Prop inked = r.create_prop(square(2), front_block());
  inked.outline = true;
  CameraUniform glass = front_block();
  glass.base_color[3] = 0.5f;
  Prop see_through = r.create_prop(square(2), glass);
  see_through.outline = true;
  // Three props of two buffers each, plus the one uniform chunk.
  EXPECT_EQ(r.counters.buffers_made, 7u);

  frame(r, {&plain, &inked, &see_through});
  // plain draws once, inked draws body and hull, and see_through draws without its hull.
  EXPECT_EQ(r.counters.draws, 1u + 2u + 1u);
  EXPECT_EQ(r.counters.passes, 1u);
  // The three blocks staged at creation go up in one write.
  EXPECT_EQ(r.counters.uniform_writes, 1u);

  // Nothing staged: the next frame uploads nothing.
  frame(r, {&plain, &inked, &see_through});
  EXPECT_EQ(r.counters.uniform_writes, 1u);
  // Restaging inked alone gives one more write, even in a frame where only plain is drawn.
  inked.restage(front_block());
  frame(r, {&plain});
  EXPECT_EQ(r.counters.uniform_writes, 2u);
  EXPECT_EQ(r.counters.passes, 3u);
  // Four draws from each of the first two frames and one from the third.
  EXPECT_EQ(r.counters.draws, 4u + 4u + 1u);
  EXPECT_EQ(r.counters.instanced_draws, 0u);
  EXPECT_EQ(r.counters.vertex_uploads, 0u);

  // take_counters returns the totals and leaves the counters zeroed.
  const Counters taken = r.take_counters();
  EXPECT_EQ(taken.draws, 9u);
  EXPECT_EQ(taken.buffers_made, 7u);
  EXPECT_EQ(r.counters, Counters{});
}

// ---------------------------------------------------------------------------
// View culling

// A unit box seen by front_block: the view is 10 units across at z = 0, 11
// at the box's far face when the box sits at z = 0.
Prop box_at(std::array<float, 3> at, bool outline = false, float width = 0.0f) {
  // A Prop with no GPU objects: culling reads only its uniform, centre, half extent and outline.
  Prop p;
  p.uniform = front_block();
  p.uniform.model = test::kIdentity;
  p.uniform.model[12] = at[0];
  p.uniform.model[13] = at[1];
  p.uniform.model[14] = at[2];
  // The hull width in outline[0] counts only when outline is set, as the rows below show.
  p.uniform.outline[0] = width;
  p.center = {0, 0, 0};
  p.half_extent = {0.5f, 0.5f, 0.5f};
  p.outline = outline;
  return p;
}

TEST(OutsideView, OnlyABoxWhollyBeyondOnePlaneIsOut) {
  using Model = std::array<float, 16>;
  struct Case {
    const char* what;
    std::array<float, 3> at;
    bool outline;
    float width;
    void (*change)(Model&);
    bool out;
  };
  const auto same = [](Model&) {};
  // A box at x 5.4 spans 4.9 to 5.9, across the edge at 5. At 6.1 it spans 5.6 to 6.6, past even
  // the 5.5 edge at its far face, and a 0.2 hull widens it back in to 5.4. The eye sits at z 5, so
  // a box at 6 is behind it, and one at 4.6 reaches 5.1, across the near plane at 4.9.
  const Case cases[] = {
      {"in the middle", {0, 0, 0}, false, 0, same, false},
      {"across the right edge", {5.4f, 0, 0}, false, 0, same, false},
      {"just past the right edge", {6.1f, 0, 0}, false, 0, same, true},
      {"just past the left edge", {-6.1f, 0, 0}, false, 0, same, true},
      {"above", {0, 6.1f, 0}, false, 0, same, true},
      {"below", {0, -6.1f, 0}, false, 0, same, true},
      {"behind the eye", {0, 0, 6}, false, 0, same, true},
      {"across the near plane", {0, 0, 4.6f}, false, 0, same, false},
      {"beyond the far plane", {0, 0, -150}, false, 0, same, true},
      {"its hull reaching in", {6.1f, 0, 0}, true, 0.2f, same, false},
      {"a hull width without a hull", {6.1f, 0, 0}, false, 0.2f, same, true},
      // A quarter turn about y with a stretch to 3 along the box's z: its
      // x reach grows to 1.5.
      {"turned and stretched back in",
       {6.4f, 0, 0},
       false,
       0,
       [](Model& m) {
         // After the turn, the box's z axis, stretched 3 times, lies along x, so from 6.4 the box
         // reaches to 4.9.
         m[0] = 0;
         m[2] = -1;
         m[8] = 3;
         m[10] = 0;
       },
       false},
      {"NaN in its model",
       {40, 0, 0},
       false,
       0,
       [](Model& m) { m[0] = std::numeric_limits<float>::quiet_NaN(); },
       false},
  };
  // In the last row a NaN in the model keeps a box at x 40 in the view.
  for (const Case& c : cases) {
    Prop p = box_at(c.at, c.outline, c.width);
    c.change(p.uniform.model);
    EXPECT_EQ(outside_view(p), c.out) << c.what;
  }
}

TEST_F(RendererTest, APropOutsideTheViewIsLeftOutAndOneAcrossItsEdgeDrawn) {
  Renderer r = make();
  CameraUniform block = front_block();
  block.base_color = {1, 0, 0, 1};
  // Squares 2 across: one whose left edge is just past the view's right
  // edge, one across that edge, and a see-through one past the left edge.
  Prop out = r.create_prop(square(2, 0, 6.05f), block);
  Prop across = r.create_prop(square(2, 0, 4.5f), block);
  CameraUniform glass = block;
  glass.base_color[3] = 0.5f;
  Prop out_glass = r.create_prop(square(2, 0, -6.05f), glass);
  const RgbaImage image = frame(r, {&out, &across, &out_glass});
  // Only the square across the edge is drawn; the culled count includes the see-through one.
  EXPECT_EQ(r.counters.draws, 1u);
  EXPECT_EQ(r.counters.culled_props, 2u);
  // The square across the right edge reaches the last column, lit to 0.5 red.
  EXPECT_TRUE(near_rgb(pixel(image, 63, 32), {0.5, 0, 0}));
  EXPECT_TRUE(near_rgb(pixel(image, 0, 32), {0.05, 0.06, 0.08}));
}

// ---------------------------------------------------------------------------
// Shadows

// A light straight above: x and z across its box of 8 units, height 10 at
// depth 0 down to height -10 at depth 1.
std::array<float, 16> light_from_above() {
  // Column-major, with index column times 4 plus row; every other entry stays zero.
  std::array<float, 16> m{};
  m[0 * 4 + 0] = 0.25f;   // clip x = x / 4
  m[2 * 4 + 1] = -0.25f;  // clip y = -z / 4
  m[1 * 4 + 2] = -0.05f;  // clip z = (10 - y) / 20
  m[3 * 4 + 2] = 0.5f;
  m[3 * 4 + 3] = 1.0f;
  return m;
}

// A camera 2 units above the ground looking straight down: the ground from
// x = -2 to 2 fills the view; the caster hangs above the camera, out of view.
CameraUniform looking_down() {
  camera::Camera c;
  c.eye = {0, 2, 0};
  c.target = {0, 0, 0};
  // Looking straight down, up is set along -z, since it cannot lie along the view direction.
  c.up = {0, 0, -1};
  c.fovy = M_PI / 2;
  c.near = 0.1;
  c.far = 50;
  CameraUniform u = front_block();
  u.view_proj = c.view_proj_f32(1.0);
  u.cam_pos = {0, 2, 0, 1};
  // The light straight above meets the ground's +y normal head on.
  u.light_dir = {0, 1, 0, 0};
  u.ambient = {0.2f, 0.2f, 0.2f, 1};
  u.cel = {1, 0, 3, 0};
  return u;
}

mesh::Mesh ground(float half) {
  mesh::Mesh m;
  mesh::push_face4(m.vertices, m.indices, {-half, 0, half}, {half, 0, half}, {half, 0, -half},
                   {-half, 0, -half}, {0, 1, 0});
  return m;
}

struct ShadowCase {
  const char* name;
  float strength;
  float immunity;
  double shaded;  // the ground under the caster
};

class ShadowCases : public RendererTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowCases, TheShadowDarkensOnlyTheBandedDiffuse) {
  const ShadowCase& c = GetParam();
  Renderer r = make();
  CameraUniform ground_block = looking_down();
  // emissive[3] holds the immunity.
  ground_block.emissive = {0, 0, 0, c.immunity};
  Prop floor = r.create_prop(ground(8), ground_block);
  mesh::Mesh slab;
  mesh::push_box(slab.vertices, slab.indices, {2, 5, 0}, {2, 0.5f, 3});
  Prop caster = r.create_prop(slab, looking_down());
  caster.casts_shadow = true;
  r.set_shadow(ShadowConfig{light_from_above(), c.strength, 0.002f});

  // Only the whole stage has the lookup that draws the shadow.
  ASSERT_EQ(lit_variant(r.shadow_on(), floor.uniform), LitVariant::Full);
  const RgbaImage image = frame(r, {&floor, &caster});
  test::save_artefact(image, std::string("renderer_shadow_") + c.name);
  // Left half in the light: ambient 0.2 plus the one band at 0.5.
  EXPECT_TRUE(near_rgb(pixel(image, 12, 32), {0.7, 0.7, 0.7}));
  // Right half under the slab: only the banded diffuse is taken away.
  EXPECT_TRUE(near_rgb(pixel(image, 52, 32), {c.shaded, c.shaded, c.shaded}));
  // The shadow pass and the lit pass.
  EXPECT_EQ(r.counters.passes, 2u);
  // The caster casts from outside the view, where the lit pass leaves it out.
  EXPECT_EQ(r.counters.draws, 1u + 1u);
  // The caster is counted once among the culled props.
  EXPECT_EQ(r.counters.culled_props, 1u);
}

INSTANTIATE_TEST_SUITE_P(Shadow, ShadowCases,
                         ::testing::Values(ShadowCase{"full", 1.0f, 0.0f, 0.2},
                                           // Strength is capped at 1.
                                           ShadowCase{"capped", 2.5f, 0.0f, 0.2},
                                           ShadowCase{"half", 0.5f, 0.0f, 0.45},
                                           // A shadow-immune surface is never darkened.
                                           ShadowCase{"immune", 1.0f, 1.0f, 0.7}),
                         [](const ::testing::TestParamInfo<ShadowCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RendererTest, SetShadowStoresTheConfigUploadsTheCapAndMakesTheMapOnce) {
  Renderer r = make(1, 8, 8);
  r.set_shadow(ShadowConfig{light_from_above(), 2.5f, 0.01f});
  ASSERT_TRUE(r.shadow_config().has_value());
  // The config keeps the strength as given, 2.5; it is not capped here.
  EXPECT_EQ(r.shadow_config()->strength, 2.5f);
  ASSERT_TRUE(r.shadow_map_view().has_value());
  // Setting a shadow makes one buffer, and the map is 2048 wide.
  EXPECT_EQ(r.shadow_map_view()->texture().width(), 2048u);
  EXPECT_EQ(r.counters.buffers_made, 1u);
  // A second set_shadow makes nothing new.
  r.set_shadow(ShadowConfig{light_from_above(), 1.0f, 0.01f});
  EXPECT_EQ(r.counters.buffers_made, 1u);

  // A strength of 0, below 0 or NaN turns the shadow off.
  for (float off : {0.0f, -1.0f, kNaN}) {
    r.set_shadow(ShadowConfig{light_from_above(), off, 0.01f});
    EXPECT_FALSE(r.shadow_config().has_value()) << off;
  }
  // Off keeps the map but records no shadow pass.
  Prop p = r.create_prop(square(2), front_block());
  p.casts_shadow = true;
  frame(r, {&p});
  // Only the lit pass is recorded, though the prop casts a shadow.
  EXPECT_EQ(r.counters.passes, 1u);
  EXPECT_TRUE(r.shadow_map_view().has_value());
}

// With a shadow on, the shadow pass is recorded even though its only caster is transparent and
// left out of it.
TEST_F(RendererTest, AShadowPassIsRecordedEvenWithNoCasterAndSkipsTransparentCasters) {
  Renderer r = make(1, 8, 8);
  r.set_shadow(ShadowConfig{light_from_above(), 1.0f, 0.0f});
  CameraUniform glass = front_block();
  glass.base_color[3] = 0.5f;
  Prop p = r.create_prop(square(2), glass);
  p.casts_shadow = true;
  frame(r, {&p});
  EXPECT_EQ(r.counters.passes, 2u);
  EXPECT_EQ(r.counters.draws, 1u);  // the transparent draw only
}

TEST_F(RendererTest, ShadowAndMultisamplingTogetherStayValid) {
  Renderer r = make(4);
  Prop floor = r.create_prop(ground(8), looking_down());
  r.set_shadow(ShadowConfig{light_from_above(), 1.0f, 0.002f});
  floor.casts_shadow = true;
  const RgbaImage image = frame(r, {&floor});
  // The floor casts onto itself yet shows the unshadowed 0.7.
  EXPECT_TRUE(near_rgb(pixel(image, 32, 32), {0.7, 0.7, 0.7}));
}

}  // namespace renderer_test
}  // namespace render_gpu::renderer
