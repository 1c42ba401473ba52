#include "render/crt.h"

#include <algorithm>
#include <cstring>

#include "render/gpu_must.h"
#include "render/shader_code.h"

namespace render_gpu::crt {

using detail::must;

CrtTube CrtTube::create(const gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                        uint32_t height) {
  CrtTube tube;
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
  d.view_formats = {gpu::encoded_twin(format)};
  tube.texture = must(device.create_texture(d), "render-gpu.crt-tube");
  tube.view = must(tube.texture.create_view(), "render-gpu.crt-tube");
  return tube;
}

CrtPass CrtPass::create(const gpu::Device& device, gpu::TextureFormat target_format) {
  CrtPass p;
  const gpu::ShaderStage fragment = gpu::ShaderStage::Fragment;
  p.layout = must(
      device.create_bind_group_layout(
          {"render-gpu.crt-bgl",
           {gpu::BindGroupLayoutEntry::uniform_buffer(0, fragment),
            gpu::BindGroupLayoutEntry::texture(1, fragment, gpu::TextureSampleType::Float),
            gpu::BindGroupLayoutEntry::sampler(2, fragment, gpu::SamplerBindingType::Filtering)}}),
      "render-gpu.crt-bgl");
  gpu::SamplerDescriptor s;
  s.label = "render-gpu.crt-sampler";
  s.address_mode_u = s.address_mode_v = s.address_mode_w = gpu::AddressMode::ClampToEdge;
  s.mag_filter = gpu::FilterMode::Linear;
  s.min_filter = gpu::FilterMode::Linear;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  s.max_anisotropy = 1;
  p.sampler = must(device.create_sampler(s), "render-gpu.crt-sampler");
  p.uniforms = must(device.create_buffer({"render-gpu.crt-uniforms", sizeof(CrtUniforms),
                                          gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                    "render-gpu.crt-uniforms");
  const gpu::ShaderModule module =
      must(device.create_shader_module({"render-gpu.crt", shader_code::crt()}), "render-gpu.crt");
  const gpu::PipelineLayout layout =
      must(device.create_pipeline_layout({"render-gpu.crt-pipeline-layout", {p.layout}}),
           "render-gpu.crt-pipeline-layout");
  gpu::RenderPipelineDescriptor d;
  d.label = "render-gpu.crt-pipeline";
  d.layout = layout;
  d.vertex = {module, "vs_main", {}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.primitive.front_face = gpu::FrontFace::Ccw;
  d.primitive.cull_mode = gpu::CullMode::None;
  d.multisample.count = 1;
  gpu::ColorTargetState target;
  target.format = target_format;
  target.blend = gpu::BlendState::replace();
  target.write_mask = gpu::ColorWrites::All;
  d.fragment = gpu::FragmentState{module, "fs_main", {target}};
  p.pipeline = must(device.create_render_pipeline(d), "render-gpu.crt-pipeline");
  return p;
}

void CrtPass::write_uniforms(const gpu::Queue& queue, const CrtUniforms& block) const {
  uint8_t bytes[sizeof(CrtUniforms)];
  std::memcpy(bytes, &block, sizeof(bytes));
  must(queue.write_buffer(uniforms, 0, bytes), "crt uniforms");
}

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
  gpu::RenderPassDescriptor d;
  d.label = "render-gpu.crt-pass";
  gpu::RenderPassColorAttachment color;
  color.view = target;
  color.load_op = gpu::LoadOp::Clear;
  color.store_op = gpu::StoreOp::Store;
  color.clear_value = {0.0, 0.0, 0.0, 1.0};
  d.color_attachments.push_back(color);
  gpu::RenderPass pass = encoder.begin_render_pass(d);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3, 1, 0, 0);
  pass.end();
}

}  // namespace render_gpu::crt
