/*
 * Builds Vulkan graphics pipelines from a RenderPipelineDescriptor and destroys them again.
 * create_render_pipeline first checks the descriptor against the device's limits and the adapter's
 * features, so that any error names the pipeline's label before a Vulkan object exists. It then
 * fills the fixed-function create-info structs, all of them locals that must stay alive until
 * vkCreateGraphicsPipelines returns. The pipeline is built for dynamic rendering, so its
 * attachment formats travel in a VkPipelineRenderingCreateInfo chained on pNext rather than in a
 * render pass object. The RenderPipelineImpl it returns keeps the formats, sample count,
 * depth-write flag and vertex buffer count that render passes check against later.
 */
#include "gpu/pipeline.h"

#include <array>

#include "gpu/device.h"
#include "gpu/device_impl.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

// Runs when the last handle to the pipeline goes away. A pipeline whose creation failed has a null
// handle, so it skips both the name removal and the destroy.
RenderPipelineImpl::~RenderPipelineImpl() {
  if (pipeline != VK_NULL_HANDLE) {
    // The debug name is dropped before the handle is destroyed, while the handle value still
    // refers to this pipeline.
    device->forget_name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(pipeline));
    vkDestroyPipeline(device->device, pipeline, nullptr);
  }
}

Result<RenderPipeline> Device::create_render_pipeline(
    const RenderPipelineDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  const std::string where = "create_render_pipeline \"" + descriptor.label + "\": ";
  if (!descriptor.layout) return Err{where + "no pipeline layout given"};
  const VertexState& vs = descriptor.vertex;
  if (!vs.module) return Err{where + "no vertex shader module"};
  if (!vs.module.has_entry_point(vs.entry_point, ShaderStage::Vertex)) {
    return Err{where + "shader module \"" + vs.module.label() + "\" has no vertex entry point \"" +
               vs.entry_point + "\""};
  }
  if (descriptor.fragment) {
    const FragmentState& fs = *descriptor.fragment;
    if (!fs.module) return Err{where + "no fragment shader module"};
    if (!fs.module.has_entry_point(fs.entry_point, ShaderStage::Fragment)) {
      return Err{where + "shader module \"" + fs.module.label() +
                 "\" has no fragment entry point \"" + fs.entry_point + "\""};
    }
    if (fs.targets.size() > d->limits.max_color_attachments) {
      return Err{where + "more colour targets than max_color_attachments"};
    }
  }
  // Only the counts 1 and 4 are accepted. Any other value, 0 included, fails here before
  // vk::sample_count sees it.
  const uint32_t samples = descriptor.multisample.count;
  if (samples != 1 && samples != 4) return Err{where + "sample count is neither 1 nor 4"};
  if (vs.buffers.size() > d->limits.max_vertex_buffers) {
    return Err{where + "more vertex buffers than max_vertex_buffers"};
  }
  // Unclipped depth becomes depthClampEnable below, so it needs the adapter's depth_clamp feature.
  if (descriptor.primitive.unclipped_depth && !d->adapter->depth_clamp) {
    return Err{where + "unclipped depth is not supported here"};
  }

  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // One bit per shader location, shared by every buffer of the vertex state. A location reused in
  // a second buffer is caught as well as one repeated inside a single buffer.
  uint32_t location_mask = 0;
  for (uint32_t slot = 0; slot < vs.buffers.size(); ++slot) {
    const VertexBufferLayout& layout = vs.buffers[slot];
    // A stride of 20 passes this check, while a stride of 18 fails the multiple-of-4 rule.
    if (layout.array_stride > d->limits.max_vertex_buffer_array_stride ||
        layout.array_stride % 4 != 0) {
      return Err{where + "vertex buffer " + std::to_string(slot) +
                 " has a stride that is above the limit or not a multiple of 4"};
    }
    // The binding number is the slot index, so slot i of the descriptor is Vulkan binding i, which
    // is what set_vertex_buffer's slot later names.
    bindings.push_back({slot, static_cast<uint32_t>(layout.array_stride),
                        layout.step_mode == VertexStepMode::Instance
                            ? VK_VERTEX_INPUT_RATE_INSTANCE
                            : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const VertexAttribute& a : layout.attributes) {
      if (a.shader_location >= d->limits.max_vertex_attributes ||
          (location_mask & (1u << a.shader_location))) {
        return Err{where + "vertex location " + std::to_string(a.shader_location) +
                   " is out of range or used twice"};
      }
      location_mask |= 1u << a.shader_location;
      // With a stride of 16, an attribute at offset 12 whose format takes 8 bytes ends at 20 and
      // fails. A stride of 0 skips this check.
      if (layout.array_stride &&
          a.offset + vk::vertex_format_size(a.format) > layout.array_stride) {
        return Err{where + "vertex attribute at location " + std::to_string(a.shader_location) +
                   " reaches past its stride"};
      }
      attributes.push_back(
          {a.shader_location, slot, vk::vertex_format(a.format), static_cast<uint32_t>(a.offset)});
    }
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = vk::topology(descriptor.primitive.topology);

  // Viewport and scissor are dynamic states (see dynamic_states below), so only their counts are
  // given here. The render pass sets their values when it replays.
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  // Without a depth-stencil state the bias falls back to a default-constructed DepthBiasState.
  const DepthBiasState bias =
      descriptor.depth_stencil ? descriptor.depth_stencil->bias : DepthBiasState{};
  if (bias.clamp != 0.0f && !d->adapter->depth_bias_clamp) {
    return Err{where + "a depth-bias clamp is not supported here"};
  }
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.depthClampEnable = descriptor.primitive.unclipped_depth ? VK_TRUE : VK_FALSE;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = vk::cull_mode(descriptor.primitive.cull_mode);
  raster.frontFace = vk::front_face(descriptor.primitive.front_face);
  // Bias is switched on only when the constant or the slope factor is non-zero. A clamp alone
  // leaves it off.
  raster.depthBiasEnable = (bias.constant != 0 || bias.slope_scale != 0.0f) ? VK_TRUE : VK_FALSE;
  raster.depthBiasConstantFactor = static_cast<float>(bias.constant);
  raster.depthBiasSlopeFactor = bias.slope_scale;
  raster.depthBiasClamp = bias.clamp;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = vk::sample_count(samples);
  const VkSampleMask mask = descriptor.multisample.mask;
  // pSampleMask points at the local copy, which lives until vkCreateGraphicsPipelines below has
  // returned.
  multisample.pSampleMask = &mask;
  multisample.alphaToCoverageEnable = descriptor.multisample.alpha_to_coverage_enabled;

  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  TextureFormat depth_format = TextureFormat::Undefined;
  if (descriptor.depth_stencil) {
    const DepthStencilState& ds = *descriptor.depth_stencil;
    if (!is_depth_format(ds.format)) return Err{where + "the depth format is not a depth format"};
    depth_format = ds.format;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = ds.depth_write_enabled ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = vk::compare_op(ds.depth_compare);
    // Stencil is never tested or written: both faces keep every value and always pass.
    depth.front = {
        VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0, 0, 0};
    depth.back = depth.front;
  }

  std::vector<VkPipelineColorBlendAttachmentState> blends;
  std::vector<VkFormat> color_formats;
  std::vector<TextureFormat> formats;
  if (descriptor.fragment) {
    for (const ColorTargetState& t : descriptor.fragment->targets) {
      const FormatFeatures f = format_features(t.format);
      // Depth formats are refused as colour targets even when their features report
      // render_attachment.
      if (!f.render_attachment || is_depth_format(t.format)) {
        return Err{where + format_name(t.format) + " cannot be a colour target"};
      }
      if (t.blend && !f.blendable) return Err{where + format_name(t.format) + " cannot blend"};
      VkPipelineColorBlendAttachmentState b{};
      b.blendEnable = t.blend ? VK_TRUE : VK_FALSE;
      if (t.blend) {
        b.srcColorBlendFactor = vk::blend_factor(t.blend->color.src_factor);
        b.dstColorBlendFactor = vk::blend_factor(t.blend->color.dst_factor);
        b.colorBlendOp = vk::blend_op(t.blend->color.operation);
        b.srcAlphaBlendFactor = vk::blend_factor(t.blend->alpha.src_factor);
        b.dstAlphaBlendFactor = vk::blend_factor(t.blend->alpha.dst_factor);
        b.alphaBlendOp = vk::blend_op(t.blend->alpha.operation);
      }
      b.colorWriteMask = vk::color_writes(t.write_mask);
      blends.push_back(b);
      // color_formats feeds the pipeline's rendering info. formats keeps the same list in the
      // API's own enum, so that set_pipeline can compare it against a pass's attachments.
      color_formats.push_back(vk::format(t.format));
      formats.push_back(t.format);
    }
  }
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = static_cast<uint32_t>(blends.size());
  blend.pAttachments = blends.data();

  const std::array<VkDynamicState, 2> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT,
                                                        VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();

  // With dynamic rendering the pipeline states its attachment formats here instead of naming a
  // render pass. A pass that uses the pipeline must match them.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = static_cast<uint32_t>(color_formats.size());
  rendering.pColorAttachmentFormats = color_formats.data();
  rendering.depthAttachmentFormat = vk::format(depth_format);

  std::vector<VkPipelineShaderStageCreateInfo> stages;
  VkPipelineShaderStageCreateInfo vstage{};
  vstage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  vstage.stage = VK_SHADER_STAGE_VERTEX_BIT;
  vstage.module = vs.module.impl()->module;
  // pName points into the descriptor's strings, which outlive the create call.
  vstage.pName = vs.entry_point.c_str();
  stages.push_back(vstage);
  if (descriptor.fragment) {
    VkPipelineShaderStageCreateInfo fstage{};
    fstage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    fstage.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    fstage.module = descriptor.fragment->module.impl()->module;
    fstage.pName = descriptor.fragment->entry_point.c_str();
    stages.push_back(fstage);
  }

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = static_cast<uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  // A pipeline without depth-stencil state passes no depth-stencil info at all.
  info.pDepthStencilState = descriptor.depth_stencil ? &depth : nullptr;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = descriptor.layout.impl()->layout;

  // The impl is filled before creation, so on any failure it is simply dropped with a null
  // pipeline handle.
  auto impl = std::make_shared<RenderPipelineImpl>();
  impl->device = d;
  impl->label = descriptor.label;
  impl->layout = descriptor.layout.impl();
  impl->color_formats = std::move(formats);
  impl->depth_format = depth_format;
  impl->depth_write = descriptor.depth_stencil && descriptor.depth_stencil->depth_write_enabled;
  impl->sample_count = samples;
  impl->vertex_buffer_count = static_cast<uint32_t>(vs.buffers.size());
  // A null pipeline cache is passed, so no cache is used for this creation.
  VkResult r =
      vkCreateGraphicsPipelines(d->device, VK_NULL_HANDLE, 1, &info, nullptr, &impl->pipeline);
  if (r != VK_SUCCESS) {
    // Reset so that the destructor, which runs as impl goes out of scope on this return, neither
    // forgets a name nor destroys a handle.
    impl->pipeline = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateGraphicsPipelines", r)};
  }
  // The label becomes the pipeline's debug name only once creation has succeeded, which pairs with
  // the forget_name in the destructor.
  d->set_name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(impl->pipeline),
              descriptor.label);
  return RenderPipeline(std::move(impl));
}

const std::string& RenderPipeline::label() const {
  return impl_->label;
}

}  // namespace gpu
