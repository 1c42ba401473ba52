#pragma once
// Internal: device memory sub-allocated from large blocks. A race scene holds
// thousands of small buffers, far past the driver's limit on separate
// allocations, so each resource takes a range of a shared block instead.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu_result.h"

namespace gpu {

enum class MemoryUse {
  DeviceLocal,  // GPU-only; filled through the queue
  Upload,       // host-visible and coherent, mapped: staging and map-write
  Readback,     // host-visible and coherent, preferably cached, mapped: map-read
};

struct Allocation {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  uint8_t* mapped = nullptr;  // start of this range when the block is mapped
  uint32_t block = ~0u;
};

class MemoryAllocator {
 public:
  // A kind's first shared block is kFirstBlockSize, each further one twice
  // the one before, up to kBlockSize: a small device (a shot, a short take)
  // maps a few megabytes, not a whole large block of each kind it uses.
  static constexpr VkDeviceSize kFirstBlockSize = VkDeviceSize{4} << 20;
  static constexpr VkDeviceSize kBlockSize = VkDeviceSize{32} << 20;

  MemoryAllocator() = default;
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;
  ~MemoryAllocator();

  void init(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
            VkDeviceSize max_allocation_size);
  // `linear` separates buffers from optimally tiled images, so that no block
  // mixes them and buffer-image granularity never matters.
  Result<Allocation> allocate(const VkMemoryRequirements& requirements, MemoryUse use, bool linear);
  void free(const Allocation& allocation);
  void release_all();

  uint32_t block_count() const;
  uint64_t block_bytes() const;
  uint64_t live_allocations() const;

 private:
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint8_t* mapped = nullptr;
    uint32_t type = 0;
    MemoryUse use = MemoryUse::DeviceLocal;
    bool linear = true;
    bool dedicated = false;
    std::map<VkDeviceSize, VkDeviceSize> free_ranges;  // offset -> size
    uint64_t live = 0;
  };

  int choose_type(uint32_t type_bits, MemoryUse use) const;
  VkDeviceSize shared_block_size(uint32_t type, MemoryUse use, bool linear,
                                 VkDeviceSize span) const;
  bool carve(Block& block, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize* offset);
  Result<uint32_t> new_block(uint32_t type, MemoryUse use, bool linear, VkDeviceSize size,
                             bool dedicated);

  VkDevice device_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties properties_{};
  VkDeviceSize max_allocation_size_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Block>> blocks_;
  uint64_t live_ = 0;
};

}  // namespace gpu
