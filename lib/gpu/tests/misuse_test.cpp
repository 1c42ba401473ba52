// Misuse is reported to the caller as an error text, never silently ignored
// and never left for the driver to trip over.
#include <functional>

#include "gpu/tests/flat_pipeline.h"
#include "gpu/tests/gpu_test_support.h"
#include "shaders/gpu_test_fullscreen.spv.h"
#include "shaders/gpu_test_tinted.spv.h"

namespace gpu::test {
namespace {

// Helpers that build the pieces the misuse cases need, on the shared test device.
class MisuseTest : public GpuTest {
 protected:
  // Blending is switched off; passing another format gives a pipeline whose colour target cannot
  // match pass_error's Rgba8Unorm target.
  RenderPipeline flat(TextureFormat format = TextureFormat::Rgba8Unorm) {
    return flat_pipeline(device(),
                         {.label = "misuse-flat", .format = format, .blend = std::nullopt});
  }
  // The result is dereferenced unchecked, so callers pass only sizes and usages that create
  // without error.
  Buffer buffer(uint64_t size, BufferUsage usage) {
    return *device().create_buffer({"misuse", size, usage});
  }
  // Records `body` into a pass over a fresh 8x8 target and returns the
  // encoder's error (empty when it finished cleanly).
  std::string pass_error(const std::function<void(RenderPass&)>& body) {
    // The 8x8 extent is what the viewport and scissor errors are phrased against.
    Texture target = make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm, 1,
                                  TextureUsage::RenderAttachment | TextureUsage::TextureBinding);
    CommandEncoder e = device().create_command_encoder("misuse");
    {
      RenderPassColorAttachment a;
      a.view = view_of(target);
      // The pass lives in its own scope so it is gone before finish runs.
      RenderPass pass = e.begin_render_pass({"misuse-pass", {a}, std::nullopt});
      body(pass);
    }
    auto cb = e.finish();
    return cb.ok() ? std::string() : cb.error();
  }
};

// Each case tries to create something invalid and returns the error text; only the expected phrase
// has to appear as a substring.
TEST_F(MisuseTest, CreationErrorsNameTheProblem) {
  struct Case {
    const char* name;
    std::function<std::string()> attempt;
    const char* error;
  };
  // On success this yields an empty string, which contains no expected phrase, so the case fails.
  auto err = [](const auto& r) { return r.ok() ? std::string() : r.error(); };
  const uint32_t kWords[] = {1, 2, 3, 4, 5, 6};
  const std::vector<Case> cases = {
      {"texture above the device limit",
       [&] {
         TextureDescriptor d;
         d.label = "huge";
         // 8192 is twice the 4096 that game_limits asks for, so the error quotes the device's
         // limit rather than the adapter's.
         d.size = {8192, 16, 1};
         d.format = TextureFormat::Rgba8Unorm;
         d.usage = TextureUsage::RenderAttachment;
         return err(device().create_texture(d));
       },
       "above max_texture_dimension_2d 4096"},
      {"empty texture",
       [&] {
         TextureDescriptor d;
         d.label = "empty";
         d.size = {0, 16, 1};
         d.format = TextureFormat::Rgba8Unorm;
         d.usage = TextureUsage::CopySrc;
         return err(device().create_texture(d));
       },
       "is empty"},
      {"multisampled texture that is sampled",
       [&] {
         TextureDescriptor d;
         d.label = "msaa";
         d.size = {4, 4, 1};
         // Four samples with only copy usage is refused, since a multisampled texture must be a
         // render attachment.
         d.sample_count = 4;
         d.format = TextureFormat::Rgba8Unorm;
         d.usage = TextureUsage::CopySrc;
         return err(device().create_texture(d));
       },
       "multisampled texture is a single-level, single-layer render attachment"},
      {"buffer above max_buffer_size",
       [&] {
         // 1 << 31 is 2 GiB.
         return err(device().create_buffer({"huge", uint64_t{1} << 31, BufferUsage::Vertex}));
       },
       "is above max_buffer_size"},
      {"map-read with uniform usage",
       [&] {
         return err(
             device().create_buffer({"bad", 16, BufferUsage::MapRead | BufferUsage::Uniform}));
       },
       "map-read combines only with copy-destination"},
      {"words that are not SPIR-V",
       [&] {
         return err(device().create_shader_module({"junk", kWords}));
       },
       "not a SPIR-V module"},
      {"missing entry point",
       [&] {
         auto module = device().create_shader_module({"test-flat", skorv_shaders::gpu_test_flat});
         RenderPipelineDescriptor d;
         d.label = "no-entry";
         d.layout = *device().create_pipeline_layout({"l", {}});
         // The module itself is valid; only the entry point name is one it lacks.
         d.vertex = {*module, "vs_nowhere", {}};
         return err(device().create_render_pipeline(d));
       },
       "has no vertex entry point \"vs_nowhere\""},
      {"uniform binding without uniform usage",
       [&] {
         auto bgl = device().create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex)}});
         return err(device().create_bind_group(
             {"g", *bgl, {BindGroupEntry::of_buffer(0, buffer(256, BufferUsage::Vertex))}}));
       },
       "lacks uniform usage"},
      {"uniform window past the buffer",
       [&] {
         auto bgl = device().create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex)}});
         return err(device().create_bind_group(
             {"g",
              *bgl,
              {BindGroupEntry::of_buffer(0, buffer(512, BufferUsage::Uniform), 256, 320)}}));
       },
       "reaches past the buffer's 512 bytes"},
      {"uniform offset off the 256-byte alignment",
       [&] {
         auto bgl = device().create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex)}});
         return err(device().create_bind_group(
             {"g",
              *bgl,
              {BindGroupEntry::of_buffer(0, buffer(1024, BufferUsage::Uniform), 320, 320)}}));
       },
       "is not a multiple of 256"},
      {"plain sampler where a comparison one is wanted",
       [&] {
         auto bgl = device().create_bind_group_layout(
             {"l",
              {BindGroupLayoutEntry::sampler(0, ShaderStage::Fragment,
                                             SamplerBindingType::Comparison)}});
         // A sampler with default settings, which is not a comparison sampler.
         auto s = device().create_sampler({});
         return err(device().create_bind_group({"g", *bgl, {BindGroupEntry::of_sampler(0, *s)}}));
       },
       "wants a comparison sampler"},
      {"write of an unaligned size",
       [&] {
         const std::vector<uint8_t> three = {1, 2, 3};
         return err(queue().write_buffer(buffer(16, BufferUsage::CopyDst), 0, three));
       },
       "multiples of 4"},
      {"write past the end",
       [&] {
         const std::vector<uint8_t> eight(8, 0);
         // Offset 12 plus 8 bytes ends at byte 20 of a 16-byte buffer.
         return err(queue().write_buffer(buffer(16, BufferUsage::CopyDst), 12, eight));
       },
       "reach past the buffer's 16"},
      {"write without copy-destination usage",
       [&] {
         const std::vector<uint8_t> four(4, 0);
         return err(queue().write_buffer(buffer(16, BufferUsage::Vertex), 0, four));
       },
       "lacks copy-destination usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = c.attempt();
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
}

// Recording the bad command raises nothing on the spot; the problem comes back as the error text
// of finish, which pass_error returns.
TEST_F(MisuseTest, EncoderErrorsComeBackFromFinish) {
  struct Case {
    const char* name;
    std::function<void(RenderPass&)> body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"draw without a pipeline", [](RenderPass& p) { p.draw(3); }, "draw without a pipeline"},
      {"pipeline for another format",
       [&](RenderPass& p) { p.set_pipeline(flat(TextureFormat::Rgba16Float)); },
       "does not match the pass's attachment formats"},
      {"draw without its vertex buffer",
       [&](RenderPass& p) {
         p.set_pipeline(flat());
         p.draw(3);
       },
       "draw without vertex buffer 0"},
      {"vertex buffer without vertex usage",
       [&](RenderPass& p) { p.set_vertex_buffer(0, buffer(64, BufferUsage::Index)); },
       "lacks vertex usage"},
      {"indexed draw past the index buffer",
       [&](RenderPass& p) {
         p.set_pipeline(flat());
         // 84 bytes holds three 28-byte FlatVertex records, so the vertex side is well formed.
         p.set_vertex_buffer(0, buffer(84, BufferUsage::Vertex));
         p.set_index_buffer(buffer(12, BufferUsage::Index), IndexFormat::Uint32);
         // Six 32-bit indices need 24 bytes, but the index buffer holds 12, which is only three.
         p.draw_indexed(6);
       },
       "reads past the end of the index buffer"},
      {"viewport outside the target", [](RenderPass& p) { p.set_viewport(4, 4, 8, 8); },
       "viewport outside the 8x8 attachments"},
      {"scissor outside the target", [](RenderPass& p) { p.set_scissor_rect(0, 0, 9, 1); },
       "scissor rectangle outside the 8x8 attachments"},
      {"dynamic offset off alignment",
       [&](RenderPass& p) {
         auto bgl = device().create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex, true)}});
         auto g = device().create_bind_group(
             {"g",
              *bgl,
              {BindGroupEntry::of_buffer(0, buffer(1024, BufferUsage::Uniform), 0, 80)}});
         // 128 is not a multiple of the 256-byte alignment the device reports.
         const uint32_t offset = 128;
         p.set_bind_group(0, *g, std::span<const uint32_t>(&offset, 1));
       },
       "dynamic offset 128 is not a multiple of 256"},
      {"dynamic offset past the buffer",
       [&](RenderPass& p) {
         auto bgl = device().create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex, true)}});
         auto g = device().create_bind_group(
             {"g",
              *bgl,
              {BindGroupEntry::of_buffer(0, buffer(1024, BufferUsage::Uniform), 0, 80)}});
         // 1024 is aligned, but an 80-byte window starting there lies past the end of the
         // 1024-byte buffer.
         const uint32_t offset = 1024;
         p.set_bind_group(0, *g, std::span<const uint32_t>(&offset, 1));
       },
       "past the end of its buffer"},
      {"missing dynamic offset",
       [&](RenderPass& p) {
         auto bgl = device().create_bind_group_layout(
             {"l", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex, true)}});
         auto g = device().create_bind_group(
             {"g",
              *bgl,
              {BindGroupEntry::of_buffer(0, buffer(1024, BufferUsage::Uniform), 0, 80)}});
         // No offsets at all for a layout with one dynamic binding.
         p.set_bind_group(0, *g);
       },
       "takes 1 dynamic offsets, not 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = pass_error(c.body);
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
}

// Each case records a copy or a pass that cannot be carried out into a fresh encoder; finish must
// fail and name the problem.
TEST_F(MisuseTest, CopiesAndPassesThatCannotBe) {
  // make_texture's default usage gives RenderAttachment and CopySrc, so small can be a copy source
  // but never a copy destination.
  Texture small = make_texture(device(), 16, 16, TextureFormat::Rgba8Unorm);
  // 256-byte rows times 32 rows; a 32x32 Rgba8Unorm row needs 128 of each 256.
  Buffer out = buffer(256 * 32, BufferUsage::CopyDst | BufferUsage::MapRead);
  struct Case {
    const char* name;
    std::function<void(CommandEncoder&)> record;
    const char* error;
  };
  ImageCopyTexture src;
  src.texture = small;
  const std::vector<Case> cases = {
      {"copy larger than the texture",
       [&](CommandEncoder& e) {
         // A 32x32 region taken from a 16x16 texture.
         e.copy_texture_to_buffer(src, {out, {0, 256, 32}}, {32, 32, 1});
       },
       "the 32x32 region at (0, 0) reaches past mip 0 of texture \"test-target\" (16x16)"},
      {"row pitch off 256",
       [&](CommandEncoder& e) {
         // 16 texels of 4 bytes make a 64-byte row, which does not meet the 256-byte row pitch.
         e.copy_texture_to_buffer(src, {out, {0, 64, 16}}, {16, 16, 1});
       },
       "bytes per row 64 is not a multiple of 256"},
      {"buffer too small for the copy",
       [&](CommandEncoder& e) {
         // Fifteen padded rows plus a last tight row need 15 x 256 + 64 = 3904 bytes, while the
         // buffer holds 256.
         e.copy_texture_to_buffer(src, {buffer(256, BufferUsage::CopyDst), {0, 256, 16}},
                                  {16, 16, 1});
       },
       "the copy needs 3904 bytes"},
      {"texture copy onto a texture of another format",
       [&](CommandEncoder& e) {
         ImageCopyTexture dst;
         // Same size, but Bgra8Unorm against the source's Rgba8Unorm.
         dst.texture =
             make_texture(device(), 16, 16, TextureFormat::Bgra8Unorm, 1, TextureUsage::CopyDst);
         e.copy_texture_to_texture(src, dst, {16, 16, 1});
       },
       "differ in format"},
      {"texture copy onto itself",
       [&](CommandEncoder& e) {
         Texture both = make_texture(device(), 16, 16, TextureFormat::Rgba8Unorm, 1,
                                     TextureUsage::CopySrc | TextureUsage::CopyDst);
         ImageCopyTexture side;
         side.texture = both;
         // Even a 1x1 region is refused when source and destination are one texture.
         e.copy_texture_to_texture(side, side, {1, 1, 1});
       },
       "a texture cannot be copied onto itself"},
      {"texture copy onto a texture that takes no copies",
       [&](CommandEncoder& e) {
         ImageCopyTexture dst;
         // Default usage again, so this destination lacks CopyDst; its label is make_texture's
         // "test-target".
         dst.texture = make_texture(device(), 16, 16, TextureFormat::Rgba8Unorm);
         e.copy_texture_to_texture(src, dst, {16, 16, 1});
       },
       "texture \"test-target\" lacks copy-destination usage"},
      {"texture copy past its destination",
       [&](CommandEncoder& e) {
         ImageCopyTexture dst;
         dst.texture =
             make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm, 1, TextureUsage::CopyDst);
         // Starting at x 4, an 8-wide region ends at x 12 of an 8-wide texture.
         dst.origin = {4, 0, 0};
         e.copy_texture_to_texture(src, dst, {8, 8, 1});
       },
       "the 8x8 region at (4, 0) reaches past mip 0 of texture \"test-target\" (8x8)"},
      {"two passes open at once",
       [&](CommandEncoder& e) {
         RenderPassColorAttachment a;
         a.view = view_of(small);
         RenderPass first = e.begin_render_pass({"first", {a}, std::nullopt});
         // first is still in scope, so its pass is open when second begins.
         RenderPass second = e.begin_render_pass({"second", {a}, std::nullopt});
       },
       "another pass of the encoder is still open"},
      {"attachments of different sizes",
       [&](CommandEncoder& e) {
         RenderPassColorAttachment a, b;
         a.view = view_of(small);
         // One 16x16 and one 8x8 attachment in a single pass.
         b.view = view_of(make_texture(device(), 8, 8, TextureFormat::Rgba8Unorm));
         RenderPass pass = e.begin_render_pass({"sizes", {a, b}, std::nullopt});
       },
       "attachments differ in size"},
      {"sampling the pass's own attachment",
       [&](CommandEncoder& e) {
         Texture t = make_texture(device(), 4, 4, TextureFormat::Rgba8Unorm, 1,
                                  TextureUsage::RenderAttachment | TextureUsage::TextureBinding);
         auto bgl = device().create_bind_group_layout(
             {"l",
              {BindGroupLayoutEntry::texture(0, ShaderStage::Fragment,
                                             TextureSampleType::UnfilterableFloat)}});
         auto g = device().create_bind_group({"g", *bgl, {BindGroupEntry::of_view(0, view_of(t))}});
         RenderPassColorAttachment a;
         a.view = view_of(t);
         RenderPass pass = e.begin_render_pass({"feedback", {a}, std::nullopt});
         // The group samples a view of t while another view of t is the pass's colour attachment.
         pass.set_bind_group(0, *g);
       },
       "is both an attachment and bound for sampling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandEncoder e = device().create_command_encoder("misuse-copy");
    c.record(e);
    auto cb = e.finish();
    // Stops the test at the first case whose finish succeeds, before error() is read.
    ASSERT_FALSE(cb.ok());
    EXPECT_NE(cb.error().find(c.error), std::string::npos) << "got: " << cb.error();
  }
}

// A finished command buffer may be submitted only once, and an encoder may be finished only once;
// the second attempt at either comes back as an error text.
TEST_F(MisuseTest, ACommandBufferRunsOnce) {
  Texture t = make_texture(device(), 4, 4, TextureFormat::Rgba8Unorm);
  CommandEncoder e = device().create_command_encoder("once");
  {
    RenderPassColorAttachment a;
    a.view = view_of(t);
    RenderPass pass = e.begin_render_pass({"once-pass", {a}, std::nullopt});
  }
  auto cb = e.finish();
  ASSERT_TRUE(cb.ok());
  ASSERT_TRUE(queue().submit(*cb).ok());
  // The same command buffer again, after a submit that succeeded.
  auto again = queue().submit(*cb);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("was submitted already"), std::string::npos) << again.error();
  // e already produced cb.
  auto twice = e.finish();
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("finished already"), std::string::npos);
}

}  // namespace
}  // namespace gpu::test
