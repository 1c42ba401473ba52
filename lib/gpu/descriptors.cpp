/*
 * Hands out descriptor sets from a list of pools under one mutex, and creates a larger pool when
 * every existing one is full or refuses. The live count of each pool is kept here, and it holds a
 * pool to its stated capacity. free lowers that count, and release_all destroys every pool at
 * once.
 */
#include "gpu/descriptors.h"

#include <algorithm>
#include <array>

#include "gpu/vk_convert.h"

namespace gpu {

namespace {
constexpr uint32_t kMaxPoolCapacity = 8192;
// Room per set for each descriptor type; a bind group of the game holds at
// most a handful of each.
constexpr uint32_t kDescriptorsPerSet = 4;
}  // namespace

DescriptorAllocator::~DescriptorAllocator() {
  release_all();
}

Result<uint32_t> DescriptorAllocator::grow() {
  const uint32_t capacity = next_capacity_;
  // Capacities run 64, 128, 256 and so on, stopping at 8192. The cap applies to the next pool, not
  // to this one.
  next_capacity_ = std::min(next_capacity_ * 2, kMaxPoolCapacity);
  const std::array<VkDescriptorType, 7> types = {
      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
      VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,  VK_DESCRIPTOR_TYPE_SAMPLER,
      VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
  };
  std::array<VkDescriptorPoolSize, 7> sizes{};
  // Each type gets four descriptors per set, so a 64-set pool holds 256 of each type.
  for (size_t i = 0; i < types.size(); ++i) sizes[i] = {types[i], capacity * kDescriptorsPerSet};
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Needed so that free can hand single sets back to their pool.
  info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  info.maxSets = capacity;
  info.poolSizeCount = static_cast<uint32_t>(sizes.size());
  info.pPoolSizes = sizes.data();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkResult r = vkCreateDescriptorPool(device_, &info, nullptr, &pool);
  if (r != VK_SUCCESS) return Err{vk::failure("vkCreateDescriptorPool", r)};
  pools_.push_back({pool, capacity, 0});
  return static_cast<uint32_t>(pools_.size() - 1);
}

Result<DescriptorAllocator::Set> DescriptorAllocator::allocate(VkDescriptorSetLayout layout) {
  std::lock_guard lock(mutex_);
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  // Newest pools first: the older ones are likely full.
  for (size_t i = pools_.size(); i-- > 0;) {
    if (pools_[i].live >= pools_[i].capacity) continue;
    info.descriptorPool = pools_[i].pool;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkResult r = vkAllocateDescriptorSets(device_, &info, &set);
    if (r == VK_SUCCESS) {
      ++pools_[i].live;
      return Set{set, static_cast<uint32_t>(i)};
    }
    // Only a full or fragmented pool moves the search on to the next one; any other failure ends
    // the call.
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) {
      return Err{vk::failure("vkAllocateDescriptorSets", r)};
    }
  }
  auto pool = grow();
  if (!pool) return Err{pool.error()};
  info.descriptorPool = pools_[*pool].pool;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkResult r = vkAllocateDescriptorSets(device_, &info, &set);
  if (r != VK_SUCCESS) return Err{vk::failure("vkAllocateDescriptorSets", r)};
  ++pools_[*pool].live;
  return Set{set, *pool};
}

void DescriptorAllocator::free(const Set& set) {
  if (set.set == VK_NULL_HANDLE) return;
  std::lock_guard lock(mutex_);
  // A set whose pool index no longer exists, as after release_all, is ignored.
  if (set.pool >= pools_.size()) return;
  vkFreeDescriptorSets(device_, pools_[set.pool].pool, 1, &set.set);
  --pools_[set.pool].live;
}

void DescriptorAllocator::release_all() {
  std::lock_guard lock(mutex_);
  // Destroying a pool frees every set in it; next_capacity_ is not reset, so later pools keep
  // growing from where they were.
  for (const Pool& p : pools_) vkDestroyDescriptorPool(device_, p.pool, nullptr);
  pools_.clear();
}

uint32_t DescriptorAllocator::pool_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(pools_.size());
}

}  // namespace gpu
