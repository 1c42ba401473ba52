/*
 * Sub-allocates Vulkan device memory. Each Block is one VkDeviceMemory with a map from free offset
 * to length, and allocations come from blocks of matching memory type, use and linearity. allocate
 * picks a memory type and tries every shared block first-fit. If none fits, it makes a new block
 * sized by shared_block_size, or a dedicated block for a large request. free merges the range with
 * its neighbours and may give the block back. One mutex guards the blocks and counters, and init
 * must run before allocate.
 */
#include "gpu/memory.h"

#include <algorithm>
#include <iterator>

#include "gpu/vk_convert.h"

namespace gpu {

namespace {

// For example, align_up(100, 64) = 128. An alignment of 0 or 1 returns the value unchanged, so the
// division is never by zero.
VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

MemoryAllocator::~MemoryAllocator() {
  release_all();
}

void MemoryAllocator::init(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                           VkDeviceSize max_allocation_size) {
  device_ = device;
  properties_ = properties;
  max_allocation_size_ = max_allocation_size;
}

// Every non-device-local use requires host-visible coherent memory. Returns the first allowed type
// that also has the preferred flag, else the first allowed type, else -1. For Readback with a
// coherent type 2 and a coherent cached type 3, the result is 3.
int MemoryAllocator::choose_type(uint32_t type_bits, MemoryUse use) const {
  const VkMemoryPropertyFlags host =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  VkMemoryPropertyFlags required = use == MemoryUse::DeviceLocal ? 0 : host;
  VkMemoryPropertyFlags preferred =
      use == MemoryUse::DeviceLocal ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
      : use == MemoryUse::Readback  ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                    : 0;
  int fallback = -1;
  for (uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
    // Bit i of memoryTypeBits allows memory type i.
    if (!(type_bits & (1u << i))) continue;
    const VkMemoryPropertyFlags flags = properties_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return static_cast<int>(i);
    if (fallback < 0) fallback = static_cast<int>(i);
  }
  return fallback;
}

Result<uint32_t> MemoryAllocator::new_block(uint32_t type, MemoryUse use, bool linear,
                                            VkDeviceSize size, bool dedicated) {
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = size;
  info.memoryTypeIndex = type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory);
  if (r != VK_SUCCESS) return Err{vk::failure("vkAllocateMemory", r)};
  void* mapped = nullptr;
  // Host-used blocks are mapped whole once and stay mapped, so each allocation's pointer is the
  // block's base plus its offset.
  if (use != MemoryUse::DeviceLocal) {
    r = vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (r != VK_SUCCESS) {
      vkFreeMemory(device_, memory, nullptr);
      return Err{vk::failure("vkMapMemory", r)};
    }
  }
  auto block = std::make_unique<Block>();
  block->memory = memory;
  block->size = size;
  block->mapped = static_cast<uint8_t*>(mapped);
  block->type = type;
  block->use = use;
  block->linear = linear;
  block->dedicated = dedicated;
  // A new block starts as one free range covering all of it.
  block->free_ranges[0] = size;
  // Empty slots are reused rather than compacted, so the block indices held by live allocations
  // stay valid.
  for (uint32_t i = 0; i < blocks_.size(); ++i) {
    if (!blocks_[i]) {
      blocks_[i] = std::move(block);
      return i;
    }
  }
  blocks_.push_back(std::move(block));
  return static_cast<uint32_t>(blocks_.size() - 1);
}

// Grows geometrically. The size is at least twice the largest block of the same kind, capped at
// kBlockSize, and doubles further until span fits or the cap is reached.
VkDeviceSize MemoryAllocator::shared_block_size(uint32_t type, MemoryUse use, bool linear,
                                                VkDeviceSize span) const {
  VkDeviceSize size = kFirstBlockSize;
  for (const auto& b : blocks_) {
    if (b && !b->dedicated && b->type == type && b->use == use && b->linear == linear)
      size = std::max(size, std::min(b->size * 2, kBlockSize));
  }
  while (size < span && size < kBlockSize) size *= 2;
  return size;
}

bool MemoryAllocator::carve(Block& block, VkDeviceSize size, VkDeviceSize alignment,
                            VkDeviceSize* offset) {
  // First fit in offset order.
  for (auto it = block.free_ranges.begin(); it != block.free_ranges.end(); ++it) {
    const VkDeviceSize start = align_up(it->first, alignment);
    const VkDeviceSize end = it->first + it->second;
    // Example: a free range at 40 of length 200 with alignment 64 gives start 64 and end 240. A
    // 128-byte request fits and leaves free ranges [40,64) and [192,240).
    if (start + size > end) continue;
    const VkDeviceSize range_start = it->first;
    block.free_ranges.erase(it);
    if (start > range_start) block.free_ranges[range_start] = start - range_start;
    if (start + size < end) block.free_ranges[start + size] = end - (start + size);
    *offset = start;
    return true;
  }
  return false;
}

Result<Allocation> MemoryAllocator::allocate(const VkMemoryRequirements& requirements,
                                             MemoryUse use, bool linear) {
  std::lock_guard lock(mutex_);
  const int type = choose_type(requirements.memoryTypeBits, use);
  if (type < 0) return Err{std::string("no memory type fits the resource")};
  // A zero-size request takes one byte, so each allocation owns a distinct range.
  const VkDeviceSize size = requirements.size == 0 ? 1 : requirements.size;
  // A zero cap means no limit was reported and the check is skipped.
  if (max_allocation_size_ && size > max_allocation_size_) {
    return Err{"an allocation of " + std::to_string(size) + " bytes is beyond the device's " +
               std::to_string(max_allocation_size_)};
  }
  // Mapped ranges stay aligned to what any CPU copy likes.
  const VkDeviceSize alignment = std::max<VkDeviceSize>(requirements.alignment, 16);
  // Requests over half a block get a block of their own, sized exactly.
  const bool dedicated = size > kBlockSize / 2;
  // A shared range ends on its alignment, so the next one of that alignment
  // starts where it ends: otherwise each would leave a gap too small to use
  // before it, and every later carve would walk them all.
  const VkDeviceSize span = dedicated ? size : align_up(size, alignment);
  if (!dedicated) {
    for (uint32_t i = 0; i < blocks_.size(); ++i) {
      Block* b = blocks_[i].get();
      if (!b || b->dedicated || b->type != static_cast<uint32_t>(type) || b->use != use ||
          b->linear != linear) {
        continue;
      }
      VkDeviceSize offset = 0;
      if (carve(*b, span, alignment, &offset)) {
        ++b->live;
        ++live_;
        return Allocation{b->memory, offset, span, b->mapped ? b->mapped + offset : nullptr, i};
      }
    }
  }
  const VkDeviceSize block_size =
      dedicated ? size : shared_block_size(static_cast<uint32_t>(type), use, linear, span);
  auto index = new_block(static_cast<uint32_t>(type), use, linear, block_size, dedicated);
  if (!index) return Err{index.error()};
  Block& b = *blocks_[*index];
  VkDeviceSize offset = 0;
  // The fresh block's only free range starts at offset 0, which meets any alignment.
  carve(b, span, alignment, &offset);
  ++b.live;
  ++live_;
  return Allocation{b.memory, offset, span, b.mapped ? b.mapped + offset : nullptr, *index};
}

void MemoryAllocator::free(const Allocation& allocation) {
  // An empty Allocation, with null memory, is ignored.
  if (allocation.memory == VK_NULL_HANDLE) return;
  std::lock_guard lock(mutex_);
  // An index outside the table or pointing at an emptied slot is ignored.
  if (allocation.block >= blocks_.size() || !blocks_[allocation.block]) return;
  Block& b = *blocks_[allocation.block];
  --b.live;
  --live_;
  VkDeviceSize start = allocation.offset;
  VkDeviceSize size = allocation.size;
  // lower_bound finds the first free range at or after start, and the range before it may end
  // exactly at start. Freeing [64,128) between free [0,64) and [128,192) leaves one range [0,192).
  auto next = b.free_ranges.lower_bound(start);
  if (next != b.free_ranges.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      size += prev->second;
      b.free_ranges.erase(prev);
    }
  }
  if (next != b.free_ranges.end() && start + size == next->first) {
    size += next->second;
    b.free_ranges.erase(next);
  }
  b.free_ranges[start] = size;
  // A block that still holds allocations stays in place.
  if (b.live > 0) return;
  // Keep one empty shared block of each kind for the next resources; give
  // dedicated and surplus blocks back.
  bool another_empty = false;
  for (const auto& other : blocks_) {
    if (other && other.get() != &b && !other->dedicated && other->live == 0 &&
        other->type == b.type && other->use == b.use && other->linear == b.linear) {
      another_empty = true;
    }
  }
  // The one empty shared block kept of each kind stays allocated and mapped.
  if (b.dedicated || another_empty) {
    vkFreeMemory(device_, b.memory, nullptr);
    blocks_[allocation.block].reset();
  }
}

// Frees every block whatever it still holds, so no Allocation from this allocator may be used
// afterwards.
void MemoryAllocator::release_all() {
  std::lock_guard lock(mutex_);
  for (auto& b : blocks_) {
    if (b) vkFreeMemory(device_, b->memory, nullptr);
    b.reset();
  }
  blocks_.clear();
}

// Counts occupied slots; emptied slots left by free are not counted.
uint32_t MemoryAllocator::block_count() const {
  std::lock_guard lock(mutex_);
  uint32_t n = 0;
  for (const auto& b : blocks_) n += b ? 1 : 0;
  return n;
}

uint64_t MemoryAllocator::block_bytes() const {
  std::lock_guard lock(mutex_);
  uint64_t n = 0;
  for (const auto& b : blocks_) n += b ? b->size : 0;
  return n;
}

uint64_t MemoryAllocator::live_allocations() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace gpu
