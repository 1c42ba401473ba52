#pragma once
// Internal: the Vulkan side of instances, adapters and devices, and the
// queue-order bookkeeping (submissions retired by a timeline semaphore,
// staged writes, command pools, pending buffer mappings).
#include <vulkan/vulkan.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "contract/fatal.h"
#include "gpu/buffer.h"
#include "gpu/descriptors.h"
#include "gpu/device.h"
#include "gpu/instance.h"
#include "gpu/memory.h"

namespace gpu {

struct InstanceImpl {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  bool validation = false;
  bool debug_utils = false;
  bool surface_support = false;
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
  PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
  PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;

  InstanceImpl() = default;
  InstanceImpl(const InstanceImpl&) = delete;
  InstanceImpl& operator=(const InstanceImpl&) = delete;
  ~InstanceImpl();
};

struct AdapterImpl {
  std::shared_ptr<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  AdapterInfo info;
  Limits limits;
  uint32_t queue_family = 0;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};
  VkDeviceSize max_allocation_size = 0;
  bool swapchain_extension = false;
  // Swap-chain images that may also be viewed through their encoded twin.
  bool swapchain_mutable_format = false;
  bool sampler_anisotropy = false;
  bool depth_clamp = false;
  bool depth_bias_clamp = false;
};

// A command pool used by one encoder (or one submission's helpers) at a time,
// so recording never needs a lock; reset and reused once its work retires.
struct PooledCommands {
  VkCommandPool pool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> buffers;
  size_t used = 0;
};

// A host-visible buffer that staged writes are copied through.
struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation allocation;
  uint64_t size = 0;
  uint64_t used = 0;
};

struct Submission {
  uint64_t serial = 0;
  std::vector<std::shared_ptr<void>> keep_alive;
  std::vector<PooledCommands*> pools;
  std::vector<StagingChunk*> chunks;
  std::vector<VkSemaphore> acquire_semaphores;  // free again once retired
};

struct TextureImpl;

struct DeviceImpl {
  std::shared_ptr<InstanceImpl> instance;
  std::shared_ptr<AdapterImpl> adapter;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::string label;
  Limits limits;
  VkSemaphore timeline = VK_NULL_HANDLE;
  MemoryAllocator allocator;
  DescriptorAllocator descriptors;

  // Everything below is guarded by `mutex`.
  std::mutex mutex;
  uint64_t last_submitted = 0;
  uint64_t last_completed = 0;
  std::vector<std::unique_ptr<PooledCommands>> pools;
  std::vector<PooledCommands*> free_pools;
  std::vector<std::unique_ptr<StagingChunk>> chunks;
  std::vector<StagingChunk*> free_chunks;
  std::deque<Submission> in_flight;
  // Staged writes wait here and run first in the next submission.
  PooledCommands* pending_pool = nullptr;
  VkCommandBuffer pending_commands = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<void>> pending_keep_alive;
  std::vector<StagingChunk*> pending_chunks;
  std::vector<std::shared_ptr<BufferImpl>> pending_buffers;
  std::vector<std::shared_ptr<BufferImpl>> pending_maps;
  std::vector<VkSemaphore> free_binary_semaphores;
  bool shut_down = false;

  DeviceImpl() = default;
  DeviceImpl(const DeviceImpl&) = delete;
  DeviceImpl& operator=(const DeviceImpl&) = delete;
  ~DeviceImpl();

  void set_name(VkObjectType type, uint64_t handle, const std::string& name) const;
  // Takes the name off an object about to be destroyed. The validation
  // layer keeps every name it is given until the name is taken off, and the
  // handles it hands out are never used again, so a name left on a
  // destroyed object stays in its table for good: each trip through the
  // menus, whose modes make thousands of named objects, grew it by a
  // megabyte or two.
  void forget_name(VkObjectType type, uint64_t handle) const;
  void begin_label(VkCommandBuffer cb, const std::string& name) const;
  void end_label(VkCommandBuffer cb) const;

  // --- with `mutex` held ---
  PooledCommands* take_pool_locked();
  void give_back_pool_locked(PooledCommands* pool);
  VkCommandBuffer next_command_buffer_locked(PooledCommands* pool);
  VkCommandBuffer pending_commands_locked();
  struct StagingSlice {
    VkBuffer buffer = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint8_t* data = nullptr;
  };
  Result<StagingSlice> stage_locked(uint64_t size);
  // A chunk whose writes are done: kept for the next ones, or released.
  void give_back_chunk_locked(StagingChunk* chunk);
  VkSemaphore take_binary_semaphore_locked();
  // Collects what finished work held; the caller destroys the returned
  // values and runs the callbacks after unlocking.
  struct Retired {
    std::vector<Submission> submissions;
    std::vector<std::function<void()>> callbacks;
  };
  void retire_locked(uint64_t completed, Retired& out);
  // Submits the pending staged writes followed by `cbs`, waiting on `waits`
  // and signalling the next serial (and `binary_signals`); the submission
  // keeps what `submission` holds until it retires.
  Result<uint64_t> submit_batch_locked(std::vector<VkCommandBuffer> cbs,
                                       const std::vector<VkSemaphore>& waits,
                                       const std::vector<VkSemaphore>& binary_signals,
                                       Submission submission);
  uint64_t completed_serial() const;

  // Zero-fills or clears a new resource through the pending commands.
  void zero_buffer_locked(const std::shared_ptr<BufferImpl>& buffer);
  // Copies `data` into `buffer` at `offset` through a staging slice and the
  // pending commands. `fresh`: no command has touched the buffer yet, so the
  // copy has nothing earlier to wait for and records no barrier.
  Result<void> copy_to_buffer_locked(const std::shared_ptr<BufferImpl>& buffer, uint64_t offset,
                                     std::span<const uint8_t> data, bool fresh);
  void clear_texture_locked(const std::shared_ptr<TextureImpl>& texture);

  // Waits for all work and drops every reference held by in-flight work and
  // pending mappings (which report Aborted); called when the last device and
  // queue handle go.
  void shutdown();
};

// Owns the device on behalf of the Device and Queue handles: when both are
// gone, in-flight work is waited for and its references dropped, so that
// resources the caller still holds are the only ones left.
struct DeviceOwner {
  std::shared_ptr<DeviceImpl> impl;
  ~DeviceOwner();
};

void run_retired(DeviceImpl::Retired& retired);

// A full memory and execution dependency between everything before and
// everything after, plus any image transitions.
void record_barrier(VkCommandBuffer cb, const std::vector<VkImageMemoryBarrier2>& images);
// A transition of every subresource of `texture`.
VkImageMemoryBarrier2 layout_barrier(const TextureImpl& texture, VkImageLayout from,
                                     VkImageLayout to);

}  // namespace gpu
