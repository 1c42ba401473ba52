/*
 * Builds the GPU objects behind the menus' CRT look and records its draw. CrtTube::create makes
 * the off-screen texture the menu is painted into. CrtPass::create builds, once per target format,
 * a bind group layout, a sampler, a 64-byte uniform buffer and a fullscreen pipeline from the crt
 * shader. Each draw_and_submit writes the uniform block, binds the current tube view and records
 * one fullscreen pass. The bind group is rebuilt on every call because the tube, and so its view,
 * is remade on size changes.
 */
#include "render/crt.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "render/fullscreen.h"
#include "render/gpu_must.h"
#include "render/sampler.h"
#include "render/shader_code.h"

namespace render_gpu::crt {

using detail::must;

CrtTube CrtTube::create(const gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                        uint32_t height) {
  CrtTube tube;
  // A zero width or height becomes 1, so the texture descriptor always has a non-empty size and
  // the stored size matches the texture.
  tube.width = std::max(width, 1u);
  tube.height = std::max(height, 1u);
  gpu::TextureDescriptor d;
  d.label = "render-gpu.crt-tube";
  d.size = {tube.width, tube.height, 1};
  d.format = format;
  // The GUI paints the tube on its stored bytes, and copies a backdrop it
  // kept onto it.
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding |
            gpu::TextureUsage::CopyDst;
  // The format gpu::encoded_twin gives for `format` is listed as an allowed view format, so views
  // of the tube in that format can be made besides the default one.
  d.view_formats = {gpu::encoded_twin(format)};
  tube.texture = must(device.create_texture(d), "render-gpu.crt-tube");
  tube.view = must(tube.texture.create_view(), "render-gpu.crt-tube");
  return tube;
}

CrtPass CrtPass::create(const gpu::Device& device, gpu::TextureFormat target_format) {
  CrtPass p;
  const gpu::ShaderStage fragment = gpu::ShaderStage::Fragment;
  // Binding numbers and stages here must match the entries bind_group fills and the crt shader's
  // declarations; all three bindings are visible only to the fragment stage.
  p.layout = must(
      device.create_bind_group_layout(
          {"render-gpu.crt-bgl",
           {gpu::BindGroupLayoutEntry::uniform_buffer(0, fragment),
            gpu::BindGroupLayoutEntry::texture(1, fragment, gpu::TextureSampleType::Float),
            gpu::BindGroupLayoutEntry::sampler(2, fragment, gpu::SamplerBindingType::Filtering)}}),
      "render-gpu.crt-bgl");
  p.sampler = must(device.create_sampler(clamp_linear_sampler("render-gpu.crt-sampler")),
                   "render-gpu.crt-sampler");
  p.uniforms = must(device.create_buffer({"render-gpu.crt-uniforms", sizeof(CrtUniforms),
                                          gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                    "render-gpu.crt-uniforms");
  const gpu::ShaderModule module =
      must(device.create_shader_module({"render-gpu.crt", shader_code::crt()}), "render-gpu.crt");
  const gpu::PipelineLayout layout =
      must(device.create_pipeline_layout({"render-gpu.crt-pipeline-layout", {p.layout}}),
           "render-gpu.crt-pipeline-layout");
  p.pipeline = fullscreen::pipeline(device, module, layout, "render-gpu.crt-pipeline", "fs_main",
                                    target_format);
  return p;
}

void CrtPass::write_uniforms(const gpu::Queue& queue, const CrtUniforms& block) const {
  uint8_t bytes[sizeof(CrtUniforms)];
  // The block is copied into a byte array of exactly its 64 bytes, which fills the uniform buffer
  // made in create starting at offset 0.
  std::memcpy(bytes, &block, sizeof(bytes));
  must(queue.write_buffer(uniforms, 0, bytes), "crt uniforms");
}

// A new bind group on each call, since the tube view it names changes whenever the tube is remade.
gpu::BindGroup CrtPass::bind_group(const gpu::Device& device,
                                   const gpu::TextureView& tube_view) const {
  gpu::BindGroupDescriptor d;
  d.label = "render-gpu.crt-bg";
  d.layout = layout;
  d.entries = {gpu::BindGroupEntry::of_buffer(0, uniforms),
               gpu::BindGroupEntry::of_view(1, tube_view),
               gpu::BindGroupEntry::of_sampler(2, sampler)};
  return must(device.create_bind_group(d), "render-gpu.crt-bg");
}

void CrtPass::record(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                     const gpu::BindGroup& group) const {
  fullscreen::record(encoder, "render-gpu.crt-pass", target, pipeline, group);
}

skorv3d_contract::Result<void> CrtPass::draw_and_submit(const gpu::Device& device,
                                                        const gpu::Queue& queue,
                                                        const gpu::TextureView& target,
                                                        const gpu::TextureView& tube_view,
                                                        const CrtUniforms& block) const {
  gpu::CommandEncoder encoder = device.create_command_encoder("render-gpu.menu-crt");
  // The block is written on the same queue before the recorded commands are submitted on it, so
  // the pass reads this call's values.
  write_uniforms(queue, block);
  gpu::BindGroup group = bind_group(device, tube_view);
  record(encoder, target, group);
  auto commands = encoder.finish();
  // A failed finish returns its error without submitting; the uniform write has already been
  // queued by then.
  if (!commands.ok()) return skorv3d_contract::Err{commands.error()};
  return queue.submit(std::move(*commands));
}

}  // namespace render_gpu::crt
