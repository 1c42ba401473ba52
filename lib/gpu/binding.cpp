/*
 * Validates bind-group layouts, bind groups and pipeline layouts against the device limits and
 * against each other, then builds the matching Vulkan descriptor-set layouts, descriptor sets and
 * pipeline layouts. A layout keeps its entries sorted by binding number. create_bind_group depends
 * on that order to look entries up and to place each dynamic-offset range in the slot that matches
 * its rank among the layout's dynamic entries. Each impl holds shared pointers to the device and
 * to the objects it refers to, so buffers, samplers, views and set layouts outlive whatever uses
 * them. Each destructor drops the debug name before it releases its Vulkan handle.
 */
#include "gpu/binding.h"

#include <algorithm>

#include "gpu/device.h"
#include "gpu/device_impl.h"
#include "gpu/label.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

namespace {

// Maps a layout entry to its Vulkan descriptor type. The dynamic-offset flag changes the type only
// for the buffer kinds, and read-only storage shares the plain storage type. Example: a uniform
// buffer with has_dynamic_offset gives UNIFORM_BUFFER_DYNAMIC.
VkDescriptorType descriptor_type(const BindGroupLayoutEntry& e) {
  switch (e.type) {
    case BindingType::UniformBuffer:
      return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                  : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::StorageBuffer:
    case BindingType::ReadOnlyStorageBuffer:
      return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                  : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingType::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingType::Texture:
      break;
  }
  // Textures are bound without a sampler of their own, so that shaders can
  // both sample them and load single texels.
  return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

// True for the three buffer kinds. It is used both to reject dynamic offsets on other kinds and to
// pick the buffer branch when building descriptors.
bool is_buffer(BindingType t) {
  return t == BindingType::UniformBuffer || t == BindingType::StorageBuffer ||
         t == BindingType::ReadOnlyStorageBuffer;
}

}  // namespace

// Linear scan over the sorted entries. It returns null when the binding is not in the layout,
// which create_bind_group reports as an error.
const BindGroupLayoutEntry* BindGroupLayoutImpl::find(uint32_t binding) const {
  for (const auto& e : entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}

// A null layout means creation failed and reset the handle, so there is nothing to destroy.
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
  if (layout == VK_NULL_HANDLE) return;
  device->forget_name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(layout));
  vkDestroyDescriptorSetLayout(device->device, layout, nullptr);
}

// Hands the set back to the device's descriptor allocator instead of destroying it. The name is
// forgotten first so it never outlives the handle.
BindGroupImpl::~BindGroupImpl() {
  device->forget_name(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<uint64_t>(set.set));
  device->descriptors.free(set);
}

PipelineLayoutImpl::~PipelineLayoutImpl() {
  if (layout == VK_NULL_HANDLE) return;
  device->forget_name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<uint64_t>(layout));
  vkDestroyPipelineLayout(device->device, layout, nullptr);
}

Result<BindGroupLayout> Device::create_bind_group_layout(
    const BindGroupLayoutDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  const std::string where = "create_bind_group_layout " + quoted_label(descriptor.label) + ": ";
  auto impl = std::make_shared<BindGroupLayoutImpl>();
  impl->device = d;
  impl->label = descriptor.label;
  impl->entries = descriptor.entries;
  // Sorting puts equal bindings side by side for the duplicate check below. It also fixes the
  // order in which dynamic entries are counted, and create_bind_group derives dynamic range slots
  // from that same order.
  std::sort(impl->entries.begin(), impl->entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  // The limit counts entries, not the highest binding number, so bindings 0 and 100 together count
  // as two.
  if (impl->entries.size() > d->limits.max_bindings_per_bind_group) {
    return Err{where + "more entries than max_bindings_per_bind_group"};
  }
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (size_t i = 0; i < impl->entries.size(); ++i) {
    const BindGroupLayoutEntry& e = impl->entries[i];
    // This neighbour check is enough only because of the sort: equal binding numbers can only be
    // adjacent.
    if (i > 0 && impl->entries[i - 1].binding == e.binding) {
      return Err{where + "binding " + std::to_string(e.binding) + " appears twice"};
    }
    if (e.has_dynamic_offset && !is_buffer(e.type)) {
      return Err{where + "binding " + std::to_string(e.binding) +
                 " has a dynamic offset but is no buffer"};
    }
    // A multisampled texture may only use a non-filterable sample type, and Float is the
    // filterable one.
    if (e.type == BindingType::Texture && e.multisampled &&
        e.sample_type == TextureSampleType::Float) {
      return Err{where + "a multisampled texture cannot be filterable"};
    }
    // dynamic_count sizes the dynamic range table of every bind group made from this layout.
    if (e.has_dynamic_offset) ++impl->dynamic_count;
    VkDescriptorSetLayoutBinding b{};
    b.binding = e.binding;
    b.descriptorType = descriptor_type(e);
    // One descriptor per binding; arrays of resources are not expressed here.
    b.descriptorCount = 1;
    b.stageFlags = vk::shader_stages(e.visibility);
    bindings.push_back(b);
  }
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = static_cast<uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  VkResult r = vkCreateDescriptorSetLayout(d->device, &info, nullptr, &impl->layout);
  if (r != VK_SUCCESS) {
    // Resetting the handle lets the destructor, which runs when impl is dropped on this return,
    // skip vkDestroyDescriptorSetLayout.
    impl->layout = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateDescriptorSetLayout", r)};
  }
  d->set_name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(impl->layout),
              descriptor.label);
  return BindGroupLayout(std::move(impl));
}

const std::string& BindGroupLayout::label() const {
  return impl_->label;
}
const std::vector<BindGroupLayoutEntry>& BindGroupLayout::entries() const {
  return impl_->entries;
}

Result<BindGroup> Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  const std::string where = "create_bind_group " + quoted_label(descriptor.label) + ": ";
  // An empty layout handle is rejected before it is dereferenced.
  if (!descriptor.layout) return Err{where + "no layout given"};
  const BindGroupLayoutImpl& layout = *descriptor.layout.impl();
  // Equal counts, together with the later checks that each binding is in the layout and appears
  // once, mean every layout binding gets exactly one resource.
  if (descriptor.entries.size() != layout.entries.size()) {
    return Err{where + std::to_string(descriptor.entries.size()) + " entries for a layout of " +
               std::to_string(layout.entries.size())};
  }
  auto impl = std::make_shared<BindGroupImpl>();
  impl->device = d;
  impl->label = descriptor.label;
  impl->layout = descriptor.layout.impl();

  // Holds the buffer or image info for one descriptor. The Vulkan writes built later point into
  // these elements, so this vector must not change after the loop.
  struct Write {
    VkDescriptorBufferInfo buffer{};
    VkDescriptorImageInfo image{};
    VkDescriptorType type{};
    uint32_t binding = 0;
  };
  std::vector<Write> writes;
  // One slot per dynamic-offset entry in the layout, filled below in binding order.
  std::vector<BindGroupImpl::DynamicRange> dynamic(layout.dynamic_count);
  std::vector<uint32_t> seen;
  for (const BindGroupEntry& entry : descriptor.entries) {
    const std::string at = where + "binding " + std::to_string(entry.binding) + ": ";
    const BindGroupLayoutEntry* le = layout.find(entry.binding);
    if (!le) return Err{at + "not in the layout"};
    if (std::find(seen.begin(), seen.end(), entry.binding) != seen.end()) {
      return Err{at + "given twice"};
    }
    seen.push_back(entry.binding);
    Write w;
    w.type = descriptor_type(*le);
    w.binding = entry.binding;
    if (is_buffer(le->type)) {
      if (!entry.buffer) return Err{at + "the layout wants a buffer"};
      const BufferImpl& b = *entry.buffer.impl();
      const bool uniform = le->type == BindingType::UniformBuffer;
      const BufferUsage need = uniform ? BufferUsage::Uniform : BufferUsage::Storage;
      if (!has_any(b.desc.usage, need)) {
        return Err{at + "buffer " + quoted_label(b.desc.label) +
                   (uniform ? " lacks uniform usage" : " lacks storage usage")};
      }
      // Both the offset alignment and the maximum range depend on whether the binding is uniform
      // or storage; read-only storage takes the storage limits.
      const uint64_t alignment = uniform ? d->limits.min_uniform_buffer_offset_alignment
                                         : d->limits.min_storage_buffer_offset_alignment;
      if (entry.offset % alignment != 0) {
        return Err{at + "offset " + std::to_string(entry.offset) + " is not a multiple of " +
                   std::to_string(alignment)};
      }
      // Testing the offset first keeps the subtractions below from wrapping.
      if (entry.offset > b.desc.size) return Err{at + "offset past the end of the buffer"};
      // kWholeSize takes the rest of the buffer. Example: a 256-byte buffer at offset 64 gives 192
      // bytes, while an explicit size of 256 at that offset fails the next check because 256 >
      // 192.
      const uint64_t size = entry.size == kWholeSize ? b.desc.size - entry.offset : entry.size;
      if (size == 0) return Err{at + "an empty buffer range"};
      if (size > b.desc.size - entry.offset) {
        return Err{at + "range " + std::to_string(entry.offset) + "+" + std::to_string(size) +
                   " reaches past the buffer's " + std::to_string(b.desc.size) + " bytes"};
      }
      const uint64_t max_size = uniform ? d->limits.max_uniform_buffer_binding_size
                                        : d->limits.max_storage_buffer_binding_size;
      if (size > max_size) {
        return Err{at + "range of " + std::to_string(size) + " bytes is above the limit " +
                   std::to_string(max_size)};
      }
      // A zero min_binding_size means the layout sets no minimum.
      if (le->min_binding_size && size < le->min_binding_size) {
        return Err{at + "range is smaller than the layout's minimum binding size"};
      }
      w.buffer = {b.buffer, entry.offset, size};
      // The group holds the buffer so the buffer cannot be destroyed while the descriptor still
      // refers to it.
      impl->buffers.push_back(entry.buffer.impl());
      if (le->has_dynamic_offset) {
        // The slot is the number of dynamic entries with a lower binding, which matches the sorted
        // layout order. Example: with dynamic bindings 1, 3 and 5, binding 3 lands in slot 1.
        size_t index = 0;
        for (const auto& other : layout.entries) {
          if (other.binding == le->binding) break;
          if (other.has_dynamic_offset) ++index;
        }
        // Records the buffer's full size together with the bound offset and range.
        dynamic[index] = {b.desc.size, entry.offset, size};
      }
    } else if (le->type == BindingType::Sampler) {
      if (!entry.sampler) return Err{at + "the layout wants a sampler"};
      const Sampler& s = entry.sampler;
      // The comparison kind must match both ways: a comparison layout takes only comparison
      // samplers, and other layouts reject them.
      if (le->sampler_type == SamplerBindingType::Comparison && !s.is_comparison()) {
        return Err{at + "the layout wants a comparison sampler"};
      }
      if (le->sampler_type != SamplerBindingType::Comparison && s.is_comparison()) {
        return Err{at + "a comparison sampler where the layout wants a plain one"};
      }
      // Filtering layouts accept both kinds of sampler; only NonFiltering layouts reject filtering
      // ones.
      if (le->sampler_type == SamplerBindingType::NonFiltering && s.is_filtering()) {
        return Err{at + "a filtering sampler where the layout wants a non-filtering one"};
      }
      w.image.sampler = s.impl()->sampler;
      impl->samplers.push_back(s.impl());
    } else {
      if (!entry.texture_view) return Err{at + "the layout wants a texture view"};
      const TextureViewImpl& v = *entry.texture_view.impl();
      const TextureImpl& t = *v.texture;
      if (!has_any(t.desc.usage, TextureUsage::TextureBinding)) {
        return Err{at + "texture " + quoted_label(t.desc.label) + " lacks texture-binding usage"};
      }
      // Whether the texture is multisampled must match the layout in both directions.
      if ((t.desc.sample_count > 1) != le->multisampled) {
        return Err{at + "texture " + quoted_label(t.desc.label) +
                   (le->multisampled ? " is not multisampled" : " is multisampled")};
      }
      if (v.dimension != le->view_dimension) return Err{at + "the view dimension differs"};
      const bool depth = is_depth_format(v.format);
      switch (le->sample_type) {
        case TextureSampleType::Depth:
          if (!depth) return Err{at + "the layout wants a depth texture"};
          break;
        case TextureSampleType::Float:
          // Float needs a non-depth format whose features say it is filterable. UnfilterableFloat
          // accepts any non-depth format.
          if (depth || !format_features(v.format).filterable) {
            return Err{at + std::string(format_name(v.format)) + " is not filterable here"};
          }
          break;
        case TextureSampleType::UnfilterableFloat:
          if (depth) return Err{at + "a depth texture where the layout wants a float one"};
          break;
        // Integer sample types are always rejected here, whatever the format.
        case TextureSampleType::Sint:
        case TextureSampleType::Uint:
          return Err{at + std::string(format_name(v.format)) + " is not an integer format"};
      }
      w.image.imageView = v.view;
      // The descriptor assumes the view is in the shader-read-only layout whenever the group is
      // used.
      w.image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      impl->sampled_views.push_back(entry.texture_view.impl());
    }
    writes.push_back(w);
  }
  impl->dynamic_ranges = std::move(dynamic);

  // The set is allocated only after every entry has passed its checks, so a validation failure
  // never takes a descriptor set.
  auto set = d->descriptors.allocate(layout.layout);
  if (!set) return Err{where + set.error()};
  impl->set = *set;
  std::vector<VkWriteDescriptorSet> vk_writes;
  for (const Write& w : writes) {
    VkWriteDescriptorSet v{};
    v.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    v.dstSet = impl->set.set;
    v.dstBinding = w.binding;
    v.descriptorCount = 1;
    v.descriptorType = w.type;
    // Sampler and sampled-image writes take image info; every buffer type takes buffer info.
    if (w.type == VK_DESCRIPTOR_TYPE_SAMPLER || w.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
      v.pImageInfo = &w.image;
    } else {
      v.pBufferInfo = &w.buffer;
    }
    vk_writes.push_back(v);
  }
  // All descriptors are written in one call, with no descriptor copies.
  vkUpdateDescriptorSets(d->device, static_cast<uint32_t>(vk_writes.size()), vk_writes.data(), 0,
                         nullptr);
  d->set_name(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<uint64_t>(impl->set.set),
              descriptor.label);
  return BindGroup(std::move(impl));
}

const std::string& BindGroup::label() const {
  return impl_->label;
}

Result<PipelineLayout> Device::create_pipeline_layout(
    const PipelineLayoutDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  const std::string where = "create_pipeline_layout " + quoted_label(descriptor.label) + ": ";
  // Checked before any work, so an oversized request creates nothing.
  if (descriptor.bind_group_layouts.size() > d->limits.max_bind_groups) {
    return Err{where + "more bind groups than max_bind_groups"};
  }
  auto impl = std::make_shared<PipelineLayoutImpl>();
  impl->device = d;
  impl->label = descriptor.label;
  std::vector<VkDescriptorSetLayout> sets;
  uint32_t dynamic_uniform = 0, dynamic_storage = 0;
  for (const BindGroupLayout& l : descriptor.bind_group_layouts) {
    // An empty handle is rejected before its entries or impl are read.
    if (!l) return Err{where + "an empty bind-group layout"};
    for (const auto& e : l.entries()) {
      // Counts dynamic entries across all groups. Only UniformBuffer goes to the uniform counter,
      // so read-only storage buffers count against the storage limit.
      if (!e.has_dynamic_offset) continue;
      (e.type == BindingType::UniformBuffer ? dynamic_uniform : dynamic_storage) += 1;
    }
    // The pipeline layout holds each group layout so that the set layouts it was built from stay
    // alive.
    impl->groups.push_back(l.impl());
    sets.push_back(l.impl()->layout);
  }
  // The limits apply to the totals over all groups. Example: two groups with 4 dynamic uniform
  // buffers each need a limit of at least 8.
  if (dynamic_uniform > d->limits.max_dynamic_uniform_buffers_per_pipeline_layout ||
      dynamic_storage > d->limits.max_dynamic_storage_buffers_per_pipeline_layout) {
    return Err{where + "more dynamic buffers than the device's limits allow"};
  }
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = static_cast<uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  VkResult r = vkCreatePipelineLayout(d->device, &info, nullptr, &impl->layout);
  if (r != VK_SUCCESS) {
    // Resetting the handle lets the destructor skip vkDestroyPipelineLayout when impl is dropped
    // on this return.
    impl->layout = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreatePipelineLayout", r)};
  }
  d->set_name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<uint64_t>(impl->layout),
              descriptor.label);
  return PipelineLayout(std::move(impl));
}

const std::string& PipelineLayout::label() const {
  return impl_->label;
}

}  // namespace gpu
