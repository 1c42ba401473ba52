#pragma once
// Internal: the Vulkan objects behind the resource handles. Each holds its
// device, so a resource outlives the device handles that made it; each is
// freed only when no handle, bind group or in-flight submission holds it.
#include <vulkan/vulkan.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/binding.h"
#include "gpu/buffer.h"
#include "gpu/descriptors.h"
#include "gpu/memory.h"
#include "gpu/pipeline.h"
#include "gpu/shader.h"
#include "gpu/texture.h"

namespace gpu {

struct DeviceImpl;

struct BufferImpl {
  std::shared_ptr<DeviceImpl> device;
  BufferDescriptor desc;
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation allocation;
  // Guarded by the device mutex.
  uint64_t last_use = 0;  // serial of the last submission that touches it
  MapState map_state = MapState::Unmapped;
  MapMode map_mode = MapMode::Read;
  uint64_t map_offset = 0;
  uint64_t map_size = 0;
  MapCallback map_callback;

  ~BufferImpl();
};

struct TextureImpl {
  std::shared_ptr<DeviceImpl> device;
  TextureDescriptor desc;
  VkImage image = VK_NULL_HANDLE;
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspect = 0;
  Allocation allocation;
  bool owns_image = true;
  // Guarded by the device mutex: the layout after all work recorded for the
  // queue so far (submitted plus staged).
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Swap-chain images: the acquire semaphore the first use must wait on.
  bool swapchain = false;
  VkSemaphore acquire_semaphore = VK_NULL_HANDLE;
  bool acquire_waited = false;
  bool usable = true;  // false once presented or its swap chain is gone

  ~TextureImpl();
};

struct TextureViewImpl {
  std::shared_ptr<TextureImpl> texture;
  std::string label;
  VkImageView view = VK_NULL_HANDLE;
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension dimension = TextureViewDimension::D2;
  uint32_t base_mip = 0, mip_count = 1, base_layer = 0, layer_count = 1;

  ~TextureViewImpl();
};

struct SamplerImpl {
  std::shared_ptr<DeviceImpl> device;
  SamplerDescriptor desc;
  VkSampler sampler = VK_NULL_HANDLE;

  ~SamplerImpl();
};

struct BindGroupLayoutImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  uint32_t dynamic_count = 0;

  const BindGroupLayoutEntry* find(uint32_t binding) const;
  bool same_shape(const BindGroupLayoutImpl& other) const { return entries == other.entries; }
  ~BindGroupLayoutImpl();
};

struct BindGroupImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  std::shared_ptr<BindGroupLayoutImpl> layout;
  DescriptorAllocator::Set set;
  std::vector<std::shared_ptr<BufferImpl>> buffers;
  std::vector<std::shared_ptr<TextureViewImpl>> sampled_views;
  std::vector<std::shared_ptr<SamplerImpl>> samplers;
  // Per dynamic binding in binding order: the buffer's size and the bound
  // range, so that a dynamic offset can be checked against both.
  struct DynamicRange {
    uint64_t buffer_size = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  std::vector<DynamicRange> dynamic_ranges;

  ~BindGroupImpl();
};

struct PipelineLayoutImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;
  VkPipelineLayout layout = VK_NULL_HANDLE;

  ~PipelineLayoutImpl();
};

struct ShaderModuleImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  VkShaderModule module = VK_NULL_HANDLE;
  struct EntryPoint {
    std::string name;
    ShaderStage stage = ShaderStage::None;
  };
  std::vector<EntryPoint> entry_points;

  ~ShaderModuleImpl();
};

struct RenderPipelineImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  std::shared_ptr<PipelineLayoutImpl> layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::vector<TextureFormat> color_formats;
  TextureFormat depth_format = TextureFormat::Undefined;
  bool depth_write = false;
  uint32_t sample_count = 1;
  uint32_t vertex_buffer_count = 0;

  ~RenderPipelineImpl();
};

// Parses the OpEntryPoint instructions of a SPIR-V module; an error when the
// words are not SPIR-V.
Result<std::vector<ShaderModuleImpl::EntryPoint>> spirv_entry_points(
    std::span<const uint32_t> words);

}  // namespace gpu
