/*
 * Builds the pipeline and records the single pass that fullscreen effects share. The pipeline
 * takes no vertex buffers and has no depth state, and the pass draws three vertices with one
 * colour attachment. The triangle's shape therefore comes entirely from the module's vs_main.
 */
#include "render/fullscreen.h"

#include "render/gpu_must.h"

namespace render_gpu::fullscreen {

gpu::RenderPipeline pipeline(const gpu::Device& device, const gpu::ShaderModule& module,
                             const gpu::PipelineLayout& layout, const std::string& label,
                             const std::string& fragment, gpu::TextureFormat format) {
  gpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = layout;
  d.vertex = {module, "vs_main", {}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.primitive.front_face = gpu::FrontFace::Ccw;
  // No culling, so the triangle's winding can never drop it.
  d.primitive.cull_mode = gpu::CullMode::None;
  d.multisample.count = 1;
  gpu::ColorTargetState target;
  target.format = format;
  // Replace blending overwrites each target pixel rather than mixing with the clear colour record
  // loads.
  target.blend = gpu::BlendState::replace();
  target.write_mask = gpu::ColorWrites::All;
  d.fragment = gpu::FragmentState{module, fragment, {target}};
  return detail::must(device.create_render_pipeline(d), label);
}

void record(gpu::CommandEncoder& encoder, const std::string& label, const gpu::TextureView& target,
            const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group) {
  gpu::RenderPassDescriptor d;
  d.label = label;
  gpu::RenderPassColorAttachment color;
  color.view = target;
  color.load_op = gpu::LoadOp::Clear;
  color.store_op = gpu::StoreOp::Store;
  color.clear_value = {0.0, 0.0, 0.0, 1.0};
  d.color_attachments.push_back(color);
  gpu::RenderPass pass = encoder.begin_render_pass(d);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  // Three vertices, one instance, starting at vertex and instance 0, with no vertex buffers bound.
  pass.draw(3, 1, 0, 0);
  pass.end();
}

}  // namespace render_gpu::fullscreen
