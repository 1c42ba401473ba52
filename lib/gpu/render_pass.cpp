// A render pass, from its opening to its replay: begin_render_pass checks
// the attachments, each call checks itself against what the pass has seen
// so far and adds one command to the pass's list, and the pass's end moves
// every texture it draws into or samples into the layout it needs, then
// replays the list into Vulkan. The encoder's copies (command.cpp) record
// straight into the command buffer; a pass records nothing there until it
// ends.
#include <algorithm>

#include "gpu/command.h"
#include "gpu/command_impl.h"
#include "gpu/label.h"
#include "gpu/vk_convert.h"

namespace gpu {

namespace {

// The command list of the last pass this thread recorded, kept for its room:
// a scene of a few thousand draws records the same few hundred kilobytes of
// commands every frame, and a list that starts with that room never regrows.
thread_local std::vector<PassCommand> spare_pass_commands;

}  // namespace

// Always returns a pass, even when the descriptor is refused. In that case the failure goes to the
// encoder and the pass is marked invalid, so every later call on it returns at once and only its
// end() still acts, clearing pass_open. A valid pass records width, height and sample count from
// its first attachment. It also records the set of textures it renders into, which set_bind_group
// checks sampled views against.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  CommandEncoderImpl& e = *impl_;
  auto pass = std::make_shared<RenderPassImpl>();
  // Takes the thread's spare list for its capacity; clear drops any entries it still held but
  // keeps the room.
  pass->commands.swap(spare_pass_commands);
  pass->commands.clear();
  pass->encoder = impl_;
  pass->label = descriptor.label;
  pass->desc = descriptor;
  const std::string where = "begin_render_pass " + quoted_label(descriptor.label) + ": ";
  // Errors are reported through the encoder, not returned from this call.
  auto invalid = [&](const std::string& why) {
    e.fail(where + why);
    pass->valid = false;
    return RenderPass(pass);
  };
  if (e.finished) return invalid("the encoder is finished");
  if (e.pass_open) return invalid("another pass of the encoder is still open");
  // Set before the remaining checks, so a pass refused by them still counts as open until it ends.
  e.pass_open = true;
  const Limits& limits = e.device->limits;
  if (descriptor.color_attachments.empty() && !descriptor.depth_stencil_attachment) {
    return invalid("a pass needs at least one attachment");
  }
  if (descriptor.color_attachments.size() > limits.max_color_attachments) {
    return invalid("more colour attachments than max_color_attachments");
  }
  // The first attachment note_size sees, colour or depth, fixes the pass's size and sample count;
  // every later one must equal it.
  bool first = true;
  // Returns an empty string when the view can be an attachment, otherwise the reason, prefixed
  // with the view's role.
  auto check_target = [&](const TextureView& view, const char* role) -> std::string {
    if (!view) return std::string(role) + " has no view";
    const TextureViewImpl& v = *view.impl();
    const TextureImpl& t = *v.texture;
    if (!has_any(t.desc.usage, TextureUsage::RenderAttachment)) {
      return std::string(role) + " texture " + quoted_label(t.desc.label) +
             " lacks render-attachment usage";
    }
    if (v.mip_count != 1 || v.layer_count != 1) {
      return std::string(role) + " view covers more than one level or layer";
    }
    if (!t.usable) return std::string(role) + " texture " + quoted_label(t.desc.label) + " is gone";
    return {};
  };
  auto note_size = [&](const TextureView& view) -> std::string {
    const TextureViewImpl& v = *view.impl();
    // Size is measured at the view's base mip level, not at the texture's full size.
    const uint32_t w = mip_extent(v.texture->desc.size.width, v.base_mip);
    const uint32_t h = mip_extent(v.texture->desc.size.height, v.base_mip);
    const uint32_t s = v.texture->desc.sample_count;
    if (first) {
      pass->width = w;
      pass->height = h;
      pass->sample_count = s;
      first = false;
      return {};
    }
    if (w != pass->width || h != pass->height) {
      return "attachments differ in size (" + size_text(w, h) + " and " +
             size_text(pass->width, pass->height) + ")";
    }
    if (s != pass->sample_count) return "attachments differ in sample count";
    return {};
  };
  for (const RenderPassColorAttachment& c : descriptor.color_attachments) {
    if (auto why = check_target(c.view, "colour attachment"); !why.empty()) return invalid(why);
    if (is_depth_format(c.view.format())) return invalid("a depth view as colour attachment");
    if (auto why = note_size(c.view); !why.empty()) return invalid(why);
    pass->color_formats.push_back(c.view.format());
    // The set holds textures, not views, so sampling any view of an attachment texture is refused
    // later.
    pass->attachments.insert(c.view.impl()->texture.get());
    if (c.resolve_target) {
      if (auto why = check_target(c.resolve_target, "resolve target"); !why.empty()) {
        return invalid(why);
      }
      const TextureViewImpl& r = *c.resolve_target.impl();
      // A resolve needs a multisampled source and a single-sampled target with the same format and
      // size.
      if (c.view.impl()->texture->desc.sample_count == 1) {
        return invalid("a resolve target for a single-sampled attachment");
      }
      if (r.texture->desc.sample_count != 1) return invalid("the resolve target is multisampled");
      if (r.format != c.view.format()) return invalid("the resolve target's format differs");
      const uint32_t w = mip_extent(r.texture->desc.size.width, r.base_mip);
      const uint32_t h = mip_extent(r.texture->desc.size.height, r.base_mip);
      if (w != pass->width || h != pass->height)
        return invalid("the resolve target's size differs");
      pass->attachments.insert(r.texture.get());
    }
  }
  if (descriptor.depth_stencil_attachment) {
    const RenderPassDepthStencilAttachment& d = *descriptor.depth_stencil_attachment;
    if (auto why = check_target(d.view, "depth attachment"); !why.empty()) return invalid(why);
    if (!is_depth_format(d.view.format())) return invalid("the depth attachment is no depth view");
    if (auto why = note_size(d.view); !why.empty()) return invalid(why);
    pass->depth_format = d.view.format();
    // Read-only depth makes set_pipeline refuse pipelines that write depth, and selects the
    // read-only layout when the pass ends.
    pass->depth_read_only = d.depth_read_only;
    pass->attachments.insert(d.view.impl()->texture.get());
  }
  return RenderPass(pass);
}

// --- RenderPass ---------------------------------------------------------------

void RenderPassImpl::fail(const std::string& message) {
  encoder->fail("render pass " + quoted_label(label) + ": " + message);
}

// Checks the state a draw depends on, in this order: a pipeline, a fitting bind group for every
// group of its layout, a vertex buffer in every slot it reads, and, for indexed draws, an index
// buffer. The first thing missing fails the encoder and makes this return false.
bool RenderPassImpl::ready_to_draw(bool indexed) {
  if (!pipeline) {
    fail("draw without a pipeline");
    return false;
  }
  const auto& layouts = pipeline->layout->groups;
  for (size_t i = 0; i < layouts.size(); ++i) {
    const BindGroupImpl* g = groups[i];
    if (!g) {
      fail("draw without bind group " + std::to_string(i) + " of pipeline " +
           quoted_label(pipeline->label));
      return false;
    }
    // A group made from a different layout object still fits if same_shape says the two layouts
    // match.
    if (g->layout != layouts[i] && !g->layout->same_shape(*layouts[i])) {
      fail("bind group " + quoted_label(g->label) + " does not fit group " + std::to_string(i) +
           " of pipeline " + quoted_label(pipeline->label));
      return false;
    }
  }
  for (uint32_t slot = 0; slot < pipeline->vertex_buffer_count; ++slot) {
    // vertex_slots holds one bit per slot set by set_vertex_buffer. A pipeline with 2 vertex
    // buffers needs bits 0 and 1.
    if (!(vertex_slots & (1u << slot))) {
      fail("draw without vertex buffer " + std::to_string(slot));
      return false;
    }
  }
  if (indexed && !index_set) {
    fail("indexed draw without an index buffer");
    return false;
  }
  return true;
}

// Assigning over a pass ends it first, so its commands are replayed before the impl is replaced.
RenderPass& RenderPass::operator=(RenderPass&& other) {
  if (this != &other) {
    end();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// Ends a pass that was never ended, so dropping a pass still records it. end() does nothing on an
// empty or already ended pass.
RenderPass::~RenderPass() {
  end();
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  // Calls on an invalid pass return silently; the encoder already holds the error from
  // begin_render_pass.
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("set_pipeline after end");
  if (!pipeline) return p.fail("set_pipeline with no pipeline");
  const RenderPipelineImpl& r = *pipeline.impl();
  // Formats are compared as whole lists, so the order and count of colour targets must match the
  // pass's attachments exactly.
  if (r.color_formats != p.color_formats || r.depth_format != p.depth_format ||
      r.sample_count != p.sample_count) {
    return p.fail("pipeline " + quoted_label(r.label) +
                  " does not match the pass's attachment formats or sample count");
  }
  // A pipeline that writes depth is refused in a pass whose depth attachment is read-only.
  if (p.depth_read_only && r.depth_write) {
    return p.fail("pipeline " + quoted_label(r.label) + " writes a read-only depth attachment");
  }
  p.pipeline = pipeline.impl();
  // The encoder keeps the pipeline alive, so the raw pointer stored in the command stays valid
  // until replay.
  p.encoder->keep_alive.push_back(pipeline.impl());
  PassCommand c;
  c.kind = PassCommand::Kind::Pipeline;
  c.pipeline = &r;
  p.commands.push_back(c);
}

void RenderPass::set_bind_group(uint32_t index, const BindGroup& group,
                                std::span<const uint32_t> dynamic_offsets) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("set_bind_group after end");
  const Limits& limits = p.encoder->device->limits;
  // The index is also bounded by p.groups, whose size may be below max_bind_groups.
  if (index >= limits.max_bind_groups || index >= p.groups.size()) {
    return p.fail("bind group index " + std::to_string(index) + " is above max_bind_groups");
  }
  if (!group) return p.fail("set_bind_group with no bind group");
  const BindGroupImpl& g = *group.impl();
  if (dynamic_offsets.size() != g.dynamic_ranges.size()) {
    return p.fail("bind group " + quoted_label(g.label) + " takes " +
                  std::to_string(g.dynamic_ranges.size()) + " dynamic offsets, not " +
                  std::to_string(dynamic_offsets.size()));
  }
  // dynamic_offsets[k] and dynamic_ranges[k] pair with the k-th layout entry that has a dynamic
  // offset, in layout order.
  size_t k = 0;
  for (const auto& entry : g.layout->entries) {
    if (!entry.has_dynamic_offset) continue;
    const uint64_t alignment = entry.type == BindingType::UniformBuffer
                                   ? limits.min_uniform_buffer_offset_alignment
                                   : limits.min_storage_buffer_offset_alignment;
    const uint64_t offset = dynamic_offsets[k];
    const auto& range = g.dynamic_ranges[k];
    if (offset % alignment != 0) {
      return p.fail("dynamic offset " + std::to_string(offset) + " is not a multiple of " +
                    std::to_string(alignment));
    }
    // For example, a binding at range offset 0 of size 256 in a 1024-byte buffer accepts a dynamic
    // offset of 768 but not one of 1024.
    if (range.offset + offset + range.size > range.buffer_size) {
      return p.fail("dynamic offset " + std::to_string(offset) +
                    " moves the binding past the end of its buffer");
    }
    ++k;
  }
  // Sampled textures are collected so the pass's end can move them to shader-read layout. A
  // texture already attached in this pass is refused.
  for (const auto& view : g.sampled_views) {
    if (p.attachments.count(view->texture.get())) {
      return p.fail("texture " + quoted_label(view->texture->desc.label) +
                    " is both an attachment and bound for sampling");
    }
    p.sampled.push_back(view->texture);
  }
  for (const auto& b : g.buffers) p.encoder->use_buffer(b);
  p.encoder->keep_alive.push_back(group.impl());
  // groups keeps the latest group per index for ready_to_draw. The command keeps a raw pointer,
  // which the encoder's keep_alive above holds alive.
  p.groups[index] = &g;
  PassCommand c;
  c.kind = PassCommand::Kind::BindGroup;
  c.group = &g;
  c.index = index;
  // The offsets of every set_bind_group call share one array; each command records its start and
  // count within it.
  c.offsets_begin = static_cast<uint32_t>(p.offsets.size());
  c.offsets_count = static_cast<uint32_t>(dynamic_offsets.size());
  p.offsets.insert(p.offsets.end(), dynamic_offsets.begin(), dynamic_offsets.end());
  p.commands.push_back(c);
}

void RenderPass::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset,
                                   uint64_t size) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("set_vertex_buffer after end");
  // vertex_slots is a 32-bit mask, hence the second bound.
  if (slot >= p.encoder->device->limits.max_vertex_buffers || slot >= 32) {
    return p.fail("vertex buffer slot " + std::to_string(slot) + " is above max_vertex_buffers");
  }
  if (!buffer) return p.fail("set_vertex_buffer with no buffer");
  const BufferImpl& b = *buffer.impl();
  if (!has_any(b.desc.usage, BufferUsage::Vertex)) {
    return p.fail("buffer " + quoted_label(b.desc.label) + " lacks vertex usage");
  }
  if (offset % 4 != 0 || offset > b.desc.size ||
      (size != kWholeSize && size > b.desc.size - offset)) {
    return p.fail("vertex buffer range outside buffer " + quoted_label(b.desc.label));
  }
  p.encoder->use_buffer(buffer.impl());
  // Bits are only ever set, never cleared, so a slot stays satisfied for the rest of the pass.
  p.vertex_slots |= 1u << slot;
  PassCommand c;
  c.kind = PassCommand::Kind::VertexBuffer;
  c.index = slot;
  c.buffer = b.buffer;
  // A zero-size buffer still has a few real bytes underneath; binding at 0
  // keeps Vulkan's offset-inside-the-buffer rule.
  c.offset = offset < std::max<uint64_t>(b.desc.size, 1) ? offset : 0;
  p.commands.push_back(c);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset,
                                  uint64_t size) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("set_index_buffer after end");
  if (!buffer) return p.fail("set_index_buffer with no buffer");
  const BufferImpl& b = *buffer.impl();
  if (!has_any(b.desc.usage, BufferUsage::Index)) {
    return p.fail("buffer " + quoted_label(b.desc.label) + " lacks index usage");
  }
  const uint64_t stride = format == IndexFormat::Uint16 ? 2 : 4;
  if (offset % stride != 0 || offset > b.desc.size ||
      (size != kWholeSize && size > b.desc.size - offset)) {
    return p.fail("index buffer range outside buffer " + quoted_label(b.desc.label));
  }
  const uint64_t bytes = size == kWholeSize ? b.desc.size - offset : size;
  p.encoder->use_buffer(buffer.impl());
  p.index_set = true;
  // The size is stored in indices, not bytes: a whole 100-byte buffer at offset 4 in Uint32 format
  // holds 24 indices.
  p.index_buffer_size = bytes / stride;
  PassCommand c;
  c.kind = PassCommand::Kind::IndexBuffer;
  c.buffer = b.buffer;
  c.offset = offset < std::max<uint64_t>(b.desc.size, 1) ? offset : 0;
  c.index_type = format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
  p.commands.push_back(c);
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth,
                              float max_depth) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("set_viewport after end");
  // Because the comparisons are negated as a whole, NaN arguments are also rejected, since every
  // comparison with NaN is false.
  if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= float(p.width) &&
        y + height <= float(p.height) && min_depth >= 0 && max_depth <= 1 &&
        min_depth <= max_depth)) {
    return p.fail("viewport outside the " + size_text(p.width, p.height) +
                  " attachments or depth range outside 0..1");
  }
  PassCommand c;
  c.kind = PassCommand::Kind::Viewport;
  // Flipped (negative height) so that clip-space y points up, as in WebGPU;
  // the same flip keeps counter-clockwise faces front-facing.
  c.viewport = {x, y + height, width, -height, min_depth, max_depth};
  // An empty viewport draws nothing; Vulkan would refuse its zero width.
  c.count = (width > 0 && height > 0) ? 1 : 0;
  p.commands.push_back(c);
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("set_scissor_rect after end");
  // The sums are 64-bit, so x + width cannot wrap past the check.
  if (uint64_t{x} + width > p.width || uint64_t{y} + height > p.height) {
    return p.fail("scissor rectangle outside the " + size_text(p.width, p.height) + " attachments");
  }
  PassCommand c;
  c.kind = PassCommand::Kind::Scissor;
  c.scissor = {{static_cast<int32_t>(x), static_cast<int32_t>(y)}, {width, height}};
  p.commands.push_back(c);
}

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                      uint32_t first_instance) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("draw after end");
  // Validation comes before the zero-count skip, so an empty draw with missing state still fails
  // the encoder.
  if (!p.ready_to_draw(false)) return;
  if (vertex_count == 0 || instance_count == 0) return;
  PassCommand c;
  c.kind = PassCommand::Kind::Draw;
  c.count = vertex_count;
  c.instances = instance_count;
  c.first = first_vertex;
  c.first_instance = first_instance;
  p.commands.push_back(c);
}

void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                              int32_t base_vertex, uint32_t first_instance) {
  if (!impl_ || !impl_->valid) return;
  RenderPassImpl& p = *impl_;
  if (p.ended) return p.fail("draw_indexed after end");
  if (!p.ready_to_draw(true)) return;
  // With 24 indices bound, first_index 20 with index_count 4 passes, but index_count 5 fails.
  if (uint64_t{first_index} + index_count > p.index_buffer_size) {
    return p.fail("indexed draw reads past the end of the index buffer");
  }
  if (index_count == 0 || instance_count == 0) return;
  PassCommand c;
  c.kind = PassCommand::Kind::DrawIndexed;
  c.count = index_count;
  c.instances = instance_count;
  c.first = first_index;
  c.base_vertex = base_vertex;
  c.first_instance = first_instance;
  p.commands.push_back(c);
}

// Acts only once; later calls, the destructor's included, return at once. An invalid pass only
// releases the encoder's pass_open flag, while a valid one is replayed into the encoder's command
// buffer.
void RenderPass::end() {
  if (!impl_ || impl_->ended) return;
  RenderPassImpl& p = *impl_;
  p.ended = true;
  if (!p.valid) {
    p.encoder->pass_open = false;
    return;
  }
  p.encoder->pass_open = false;
  p.record_end();
}

// Replays the pass in three steps: barriers for every attachment and sampled texture, then the
// dynamic-rendering scope with its attachments, then the recorded commands, with bind groups bound
// only when a draw needs them.
void RenderPassImpl::record_end() {
  CommandEncoderImpl& e = *encoder;
  DeviceImpl& d = *e.device;
  std::vector<VkImageMemoryBarrier2> barriers;
  // Each use_texture call is handed the barrier list, and the list is recorded in one go before
  // rendering begins, since layouts cannot change inside the rendering scope.
  for (const auto& c : desc.color_attachments) {
    e.use_texture(c.view.impl()->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, barriers);
    e.keep_alive.push_back(c.view.impl());
    if (c.resolve_target) {
      e.use_texture(c.resolve_target.impl()->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    barriers);
      e.keep_alive.push_back(c.resolve_target.impl());
    }
  }
  if (desc.depth_stencil_attachment) {
    const auto& ds = *desc.depth_stencil_attachment;
    e.use_texture(ds.view.impl()->texture,
                  ds.depth_read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                     : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                  barriers);
    e.keep_alive.push_back(ds.view.impl());
  }
  for (const auto& t : sampled) {
    e.use_texture(t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, barriers);
  }
  record_barrier(e.cb, barriers);
  // The debug label brackets the barriers-free rendering scope and its commands, closed by
  // end_label after vkCmdEndRendering.
  d.begin_label(e.cb, label);

  std::vector<VkRenderingAttachmentInfo> colors;
  for (const auto& c : desc.color_attachments) {
    VkRenderingAttachmentInfo a{};
    a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    a.imageView = c.view.impl()->view;
    a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (c.resolve_target) {
      // The multisampled colour is averaged into the resolve target when rendering ends.
      a.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      a.resolveImageView = c.resolve_target.impl()->view;
      a.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    a.loadOp =
        c.load_op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = c.store_op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                             : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.clearValue.color.float32[0] = static_cast<float>(c.clear_value.r);
    a.clearValue.color.float32[1] = static_cast<float>(c.clear_value.g);
    a.clearValue.color.float32[2] = static_cast<float>(c.clear_value.b);
    a.clearValue.color.float32[3] = static_cast<float>(c.clear_value.a);
    colors.push_back(a);
  }
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  if (desc.depth_stencil_attachment) {
    const auto& ds = *desc.depth_stencil_attachment;
    depth.imageView = ds.view.impl()->view;
    depth.imageLayout = ds.depth_read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                           : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = ds.depth_load_op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                     : VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = ds.depth_store_op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                        : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Only the depth value is used; the pass sets no stencil attachment.
    depth.clearValue.depthStencil = {ds.depth_clear_value, 0};
  }
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  // The render area is the whole attachment size noted at begin.
  info.renderArea = {{0, 0}, {width, height}};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<uint32_t>(colors.size());
  info.pColorAttachments = colors.data();
  info.pDepthAttachment = desc.depth_stencil_attachment ? &depth : nullptr;
  vkCmdBeginRendering(e.cb, &info);

  // Every pass starts with the whole attachment as its viewport and scissor, flipped in the same
  // way that set_viewport flips its own.
  VkViewport viewport{0, float(height), float(width), -float(height), 0, 1};
  VkRect2D scissor{{0, 0}, {width, height}};
  vkCmdSetViewport(e.cb, 0, 1, &viewport);
  vkCmdSetScissor(e.cb, 0, 1, &scissor);

  // Replay state: the pipeline last bound, the latest bind-group command per index, and which
  // indices still need binding.
  const RenderPipelineImpl* current = nullptr;
  std::array<const PassCommand*, 8> bound{};
  std::array<bool, 8> dirty{};
  bool viewport_empty = false;
  for (const PassCommand& c : commands) {
    switch (c.kind) {
      case PassCommand::Kind::Pipeline:
        vkCmdBindPipeline(e.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, c.pipeline->pipeline);
        // A new layout invalidates every group binding, so all are rebound at the next draw; a
        // pipeline with the same layout keeps them.
        if (!current || current->layout != c.pipeline->layout) dirty.fill(true);
        current = c.pipeline;
        break;
      case PassCommand::Kind::BindGroup:
        // The group is only remembered here and is bound at the next draw, so a group replaced
        // before any draw is never bound.
        bound[c.index] = &c;
        dirty[c.index] = true;
        break;
      case PassCommand::Kind::VertexBuffer: {
        VkDeviceSize offset = c.offset;
        vkCmdBindVertexBuffers(e.cb, c.index, 1, &c.buffer, &offset);
        break;
      }
      case PassCommand::Kind::IndexBuffer:
        vkCmdBindIndexBuffer(e.cb, c.buffer, c.offset, c.index_type);
        break;
      case PassCommand::Kind::Viewport:
        viewport_empty = c.count == 0;
        if (!viewport_empty) vkCmdSetViewport(e.cb, 0, 1, &c.viewport);
        break;
      case PassCommand::Kind::Scissor:
        vkCmdSetScissor(e.cb, 0, 1, &c.scissor);
        break;
      case PassCommand::Kind::Draw:
      case PassCommand::Kind::DrawIndexed: {
        // Under an empty viewport the draw is dropped, and its pending bind groups stay dirty for
        // the next draw.
        if (viewport_empty) break;
        const auto& layouts = current->layout->groups;
        for (uint32_t i = 0; i < layouts.size(); ++i) {
          // Indices beyond the current pipeline's layout stay dirty for a later pipeline.
          if (!dirty[i] || !bound[i]) continue;
          const PassCommand& g = *bound[i];
          vkCmdBindDescriptorSets(e.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, current->layout->layout, i,
                                  1, &g.group->set.set, g.offsets_count,
                                  g.offsets_count ? offsets.data() + g.offsets_begin : nullptr);
          dirty[i] = false;
        }
        if (c.kind == PassCommand::Kind::Draw) {
          vkCmdDraw(e.cb, c.count, c.instances, c.first, c.first_instance);
        } else {
          vkCmdDrawIndexed(e.cb, c.count, c.instances, c.first, c.base_vertex, c.first_instance);
        }
        break;
      }
    }
  }
  vkCmdEndRendering(e.cb);
  d.end_label(e.cb);
  // Sampled textures join keep_alive only now, after the replay.
  for (const auto& t : sampled) e.keep_alive.push_back(t);
  // Replayed: the list's room goes to the next pass.
  if (commands.capacity() > spare_pass_commands.capacity()) {
    commands.clear();
    spare_pass_commands.swap(commands);
  }
}

}  // namespace gpu
