#pragma once
// The logical device and its queue: resource creation, submission, staged
// writes and the poll that completes buffer mappings.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/binding.h"
#include "gpu/buffer.h"
#include "gpu/command.h"
#include "gpu/gpu_result.h"
#include "gpu/pipeline.h"
#include "gpu/shader.h"
#include "gpu/texture.h"
#include "gpu/types.h"

namespace gpu {

struct DeviceImpl;
struct DeviceOwner;
class Queue;

// What a format can do on this device, checked rather than assumed.
struct FormatFeatures {
  bool sampled = false;
  bool filterable = false;  // linear filtering, also of depth comparisons
  bool render_attachment = false;
  bool blendable = false;
  bool multisample_4x = false;
  bool resolve = false;
};

struct MemoryStats {
  uint32_t device_memory_blocks = 0;  // Vulkan allocations made
  uint64_t device_memory_bytes = 0;
  uint64_t live_allocations = 0;  // sub-allocations handed out
  uint32_t descriptor_pools = 0;
};

enum class PollType { Poll, Wait };

class Device {
 public:
  Device() = default;
  explicit Device(std::shared_ptr<DeviceOwner> owner);
  explicit operator bool() const { return owner_ != nullptr; }
  const std::shared_ptr<DeviceImpl>& impl() const;

  const std::string& label() const;
  // The limits the device was requested with.
  const Limits& limits() const;
  FormatFeatures format_features(TextureFormat format) const;
  MemoryStats memory_stats() const;
  Queue queue() const;

  Result<Buffer> create_buffer(const BufferDescriptor& descriptor) const;
  // A buffer filled with the given bytes through the queue (the write lands
  // before any later submission).
  Result<Buffer> create_buffer_init(const BufferDescriptor& descriptor,
                                    std::span<const uint8_t> contents) const;
  Result<Texture> create_texture(const TextureDescriptor& descriptor) const;
  Result<Sampler> create_sampler(const SamplerDescriptor& descriptor) const;
  Result<BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor) const;
  Result<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) const;
  Result<PipelineLayout> create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  Result<ShaderModule> create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  Result<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(const std::string& label) const;

  // Retires finished work and runs the callbacks of completed mappings;
  // Wait blocks until everything submitted so far is done.
  Result<void> poll(PollType type) const;

 private:
  std::shared_ptr<DeviceOwner> owner_;
};

class Queue {
 public:
  Queue() = default;
  explicit Queue(std::shared_ptr<DeviceOwner> owner) : owner_(std::move(owner)) {}
  explicit operator bool() const { return owner_ != nullptr; }

  // Runs the command buffers in order after every earlier write and submit.
  // An invalid command buffer rejects the whole submission.
  Result<void> submit(std::vector<CommandBuffer> command_buffers) const;
  Result<void> submit(CommandBuffer command_buffer) const;
  // Staged: the bytes are copied now and land in queue order, before the next
  // submission runs, never under work the GPU is still doing. Offset and
  // size must be multiples of 4.
  Result<void> write_buffer(const Buffer& buffer, uint64_t offset,
                            std::span<const uint8_t> data) const;
  Result<void> write_texture(const ImageCopyTexture& destination, std::span<const uint8_t> data,
                             const TextureDataLayout& layout, Extent3d size) const;

 private:
  std::shared_ptr<DeviceOwner> owner_;
};

}  // namespace gpu
