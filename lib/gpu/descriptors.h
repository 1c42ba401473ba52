#pragma once
// Internal: descriptor sets from pools that grow as bind groups are made, so
// that a scene of any size never runs a pool dry.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "gpu/gpu_result.h"

namespace gpu {

class DescriptorAllocator {
 public:
  DescriptorAllocator() = default;
  DescriptorAllocator(const DescriptorAllocator&) = delete;
  DescriptorAllocator& operator=(const DescriptorAllocator&) = delete;
  ~DescriptorAllocator();

  void init(VkDevice device) { device_ = device; }
  struct Set {
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint32_t pool = 0;
  };
  Result<Set> allocate(VkDescriptorSetLayout layout);
  void free(const Set& set);
  void release_all();
  uint32_t pool_count() const;

 private:
  Result<uint32_t> grow();

  VkDevice device_ = VK_NULL_HANDLE;
  mutable std::mutex mutex_;
  struct Pool {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    uint32_t capacity = 0;
    uint32_t live = 0;
  };
  // Counted here rather than left to the driver, which may let a pool run
  // past its stated size.
  std::vector<Pool> pools_;
  uint32_t next_capacity_ = 64;
};

}  // namespace gpu
