/*
 * Builds and records the HDR post pass. make_post_targets makes the scene and two bloom textures
 * at one size. init_post_pass compiles one shader module into three fullscreen pipelines sharing
 * one layout: a uniform block and two unfilterable float textures. draw writes the uniform block
 * through the queue, then records bright and vertical blur between bloom_a and bloom_b while the
 * bloom is on, and always the composite into the caller's target.
 */
#include "render/post.h"

#include <algorithm>
#include <cstring>

#include "render/fullscreen.h"
#include "render/gpu_must.h"
#include "render/shader_code.h"

namespace render_gpu::post {

using detail::must;

// A NaN strength fails `> 0`, so it also keeps the bloom off.
bool bloom_on(const PostSettings& look) {
  return std::isfinite(look.bloom_threshold) && look.bloom_strength > 0.0f;
}

bool at_rest(const PostSettings& look) {
  // Written so that a NaN in any knob fails its comparison.
  const bool bloom_rest = look.bloom_threshold == INFINITY || look.bloom_strength <= 0.0f;
  return bloom_rest && !look.tonemap && look.exposure == 1.0f && look.vignette <= 0.0f &&
         look.lift == 0.0f && look.gamma == 1.0f && look.gain == 1.0f;
}

PostUniforms post_uniforms(const PostSettings& look, uint32_t width, uint32_t height) {
  // The NaN test comes first because std::clamp passes NaN through. Example: 30 gives 24, and -3
  // gives 0.
  const float radius =
      std::isnan(look.blur_radius) ? 0.0f : std::clamp(look.blur_radius, 0.0f, kMaxBlurRadius);
  PostUniforms u;
  u.size = {static_cast<float>(width), static_cast<float>(height), radius, look.bloom_threshold};
  // The strength is zeroed whenever the bloom is off. Example: threshold +infinity with strength
  // 0.5 gives 0, so the composite adds no bloom.
  u.a = {bloom_on(look) ? look.bloom_strength : 0.0f, look.tonemap ? 1.0f : 0.0f, look.vignette,
         look.lift};
  u.b = {look.gamma, look.gain, look.exposure, 0.0f};
  return u;
}

namespace {

void make_target(const gpu::Device& device, const char* label, uint32_t w, uint32_t h,
                 gpu::Texture& texture, gpu::TextureView& view) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {w, h, 1};
  d.format = kHdrFormat;
  // Both usages are needed: a target is drawn into by one pass and sampled by a later one.
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
  texture = must(device.create_texture(d), label);
  view = must(texture.create_view(), label);
}

// Binding 0 is the uniform block, 1 the scene, and 2 the given bloom view, in the layout's order.
// A new bind group is made for each recorded pass.
gpu::BindGroup post_group(const gpu::Device& device, const PostPass& pass,
                          const gpu::TextureView& scene, const gpu::TextureView& bloom) {
  gpu::BindGroupDescriptor d;
  d.label = "render-gpu.post-bg";
  d.layout = pass.layout;
  d.entries = {gpu::BindGroupEntry::of_buffer(0, pass.uniforms),
               gpu::BindGroupEntry::of_view(1, scene), gpu::BindGroupEntry::of_view(2, bloom)};
  return must(device.create_bind_group(d), "render-gpu.post-bg");
}

}  // namespace

PostTargets make_post_targets(const gpu::Device& device, uint32_t width, uint32_t height) {
  PostTargets t;
  // A zero side becomes 1; the stored size is what draw puts in the uniforms.
  t.width = std::max(width, 1u);
  t.height = std::max(height, 1u);
  make_target(device, "render-gpu.post-scene", t.width, t.height, t.scene, t.scene_view);
  make_target(device, "render-gpu.post-bloom-a", t.width, t.height, t.bloom_a, t.bloom_a_view);
  make_target(device, "render-gpu.post-bloom-b", t.width, t.height, t.bloom_b, t.bloom_b_view);
  return t;
}

PostPass init_post_pass(const gpu::Device& device, gpu::TextureFormat color_format) {
  PostPass p;
  p.module = must(device.create_shader_module({"render-gpu.post", shader_code::post()}),
                  "render-gpu.post");
  const gpu::ShaderStage fragment = gpu::ShaderStage::Fragment;
  // The entries' binding numbers must match post_group's entries and the shader's bindings.
  p.layout = must(device.create_bind_group_layout(
                      {"render-gpu.post-bgl",
                       {gpu::BindGroupLayoutEntry::uniform_buffer(0, fragment),
                        gpu::BindGroupLayoutEntry::texture(
                            1, fragment, gpu::TextureSampleType::UnfilterableFloat),
                        gpu::BindGroupLayoutEntry::texture(
                            2, fragment, gpu::TextureSampleType::UnfilterableFloat)}}),
                  "render-gpu.post-bgl");
  const gpu::PipelineLayout layout =
      must(device.create_pipeline_layout({"render-gpu.post-pipeline-layout", {p.layout}}),
           "render-gpu.post-pipeline-layout");
  // The bloom pipelines draw in the HDR format; only the composite uses the target's colour
  // format.
  p.bright = fullscreen::pipeline(device, p.module, layout, "render-gpu.post-bright", "fs_bright",
                                  kHdrFormat);
  p.blur_v = fullscreen::pipeline(device, p.module, layout, "render-gpu.post-blur-v", "fs_blur_v",
                                  kHdrFormat);
  p.composite = fullscreen::pipeline(device, p.module, layout, "render-gpu.post-composite",
                                     "fs_composite", color_format);
  // CopyDst is needed for the queue.write_buffer in draw.
  p.uniforms = must(device.create_buffer({"render-gpu.post-uniforms", sizeof(PostUniforms),
                                          gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                    "render-gpu.post-uniforms");
  return p;
}

uint32_t PostPass::draw(const gpu::Device& device, const gpu::Queue& queue,
                        gpu::CommandEncoder& encoder, const PostTargets& targets,
                        const gpu::TextureView& target, const PostSettings& look) const {
  const PostUniforms u = post_uniforms(look, targets.width, targets.height);
  uint8_t bytes[sizeof(PostUniforms)];
  // The block's 48-byte layout is fixed by the static_asserts beside PostUniforms, so its bytes
  // are copied as they stand.
  std::memcpy(bytes, &u, sizeof(bytes));
  must(queue.write_buffer(uniforms, 0, bytes), "post uniforms");

  uint32_t passes = 0;
  if (bloom_on(look)) {
    // Bright draws into bloom_a while bloom_b fills slot 2, so no pass binds the texture it draws
    // into.
    fullscreen::record(encoder, "render-gpu.post-bright", targets.bloom_a_view, bright,
                       post_group(device, *this, targets.scene_view, targets.bloom_b_view));
    // Blur must follow bright, since it samples bloom_a through slot 2 while drawing into bloom_b.
    fullscreen::record(encoder, "render-gpu.post-blur-v", targets.bloom_b_view, blur_v,
                       post_group(device, *this, targets.scene_view, targets.bloom_a_view));
    passes += 2;
  }
  // The composite binds bloom_b, which holds the blur result when the bloom ran; with the bloom
  // off the uniform strength is 0.
  fullscreen::record(encoder, "render-gpu.post-composite", target, composite,
                     post_group(device, *this, targets.scene_view, targets.bloom_b_view));
  // Returns 3 with the bloom on, else 1.
  return passes + 1;
}

}  // namespace render_gpu::post
