/*
 * Creates buffers, optionally filled with initial contents, and keeps the mapping state through
 * which the host reads or writes mappable buffers. new_buffer validates usage and size, creates
 * the Vulkan buffer, binds memory chosen by usage, and zeroes it unless the caller's own copy will
 * cover every byte. create_buffer_init adds copy-destination usage and uploads the contents under
 * the device mutex. map_async moves a buffer from Unmapped to Pending and queues it on the device.
 * get_mapped_range needs the Mapped state, and unmap returns the buffer to Unmapped, aborting a
 * pending request; all map state is read and written under the device mutex.
 */
#include "gpu/buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/device.h"
#include "gpu/device_impl.h"
#include "gpu/label.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

// The allocation is released whatever the handle state. new_buffer stores it before binding
// memory, so a failed bind still gives the memory back when impl is dropped.
BufferImpl::~BufferImpl() {
  if (buffer != VK_NULL_HANDLE) {
    device->forget_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(buffer));
    vkDestroyBuffer(device->device, buffer, nullptr);
  }
  device->allocator.free(allocation);
}

namespace {

// A new buffer; `zeroed` false only where the caller's own write covers every
// byte before anything reads it.
Result<Buffer> new_buffer(const std::shared_ptr<DeviceImpl>& d, const BufferDescriptor& descriptor,
                          bool zeroed) {
  const std::string where = "create_buffer " + quoted_label(descriptor.label) + ": ";
  const BufferUsage usage = descriptor.usage;
  if (usage == BufferUsage::None) return Err{where + "no usage given"};
  // Map-read buffers may also be copy destinations and nothing else; map-write buffers may also be
  // copy sources and nothing else.
  if (has_any(usage, BufferUsage::MapRead) &&
      (usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst)) != BufferUsage::None) {
    return Err{where + "map-read combines only with copy-destination"};
  }
  if (has_any(usage, BufferUsage::MapWrite) &&
      (usage & ~(BufferUsage::MapWrite | BufferUsage::CopySrc)) != BufferUsage::None) {
    return Err{where + "map-write combines only with copy-source"};
  }
  // The limit is checked against the requested size, before any rounding.
  if (descriptor.size > d->limits.max_buffer_size) {
    return Err{where + "size " + std::to_string(descriptor.size) + " is above max_buffer_size " +
               std::to_string(d->limits.max_buffer_size)};
  }
  auto impl = std::make_shared<BufferImpl>();
  impl->device = d;
  impl->desc = descriptor;
  // Zero-size buffers are legal and harmless: they get a tiny real buffer so
  // that binding one never hands Vulkan a null handle.
  const uint64_t vk_size = std::max<uint64_t>((descriptor.size + 3) & ~uint64_t{3}, 4);
  // vk_size rounds up to a multiple of 4 with a floor of 4, so 0 gives 4 and 5 gives 8. desc keeps
  // the requested size, so size() and all range checks use that size.
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = vk_size;
  info.usage = vk::buffer_usage(usage);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(d->device, &info, nullptr, &impl->buffer);
  if (r != VK_SUCCESS) {
    // Resetting the handle keeps the destructor from destroying a buffer that was never created.
    impl->buffer = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateBuffer", r)};
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(d->device, impl->buffer, &req);
  // Map-read buffers get readback memory, map-write buffers get upload memory, and everything else
  // gets device-local memory.
  const MemoryUse use = has_any(usage, BufferUsage::MapRead)    ? MemoryUse::Readback
                        : has_any(usage, BufferUsage::MapWrite) ? MemoryUse::Upload
                                                                : MemoryUse::DeviceLocal;
  auto a = d->allocator.allocate(req, use, true);
  if (!a) return Err{where + a.error()};
  impl->allocation = *a;
  r = vkBindBufferMemory(d->device, impl->buffer, a->memory, a->offset);
  if (r != VK_SUCCESS) return Err{where + vk::failure("vkBindBufferMemory", r)};
  d->set_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(impl->buffer), descriptor.label);
  // Without zeroing, the buffer is returned as it is; the caller must write every byte before
  // anything reads it.
  if (!zeroed) return Buffer(std::move(impl));
  // A non-null mapped pointer means host-visible memory. The memset also covers the padding up to
  // vk_size.
  if (impl->allocation.mapped) {
    // Host-visible memory nobody uses yet: zero it directly.
    std::memset(impl->allocation.mapped, 0, vk_size);
  } else {
    // Memory that is not host-mapped is zeroed through the device, which needs the device mutex
    // held.
    std::lock_guard lock(d->mutex);
    d->zero_buffer_locked(impl);
  }
  return Buffer(std::move(impl));
}

}  // namespace

Result<Buffer> Device::create_buffer(const BufferDescriptor& descriptor) const {
  return new_buffer(owner_->impl, descriptor, true);
}

Result<Buffer> Device::create_buffer_init(const BufferDescriptor& descriptor,
                                          std::span<const uint8_t> contents) const {
  BufferDescriptor desc = descriptor;
  // Copy-destination usage is added because the contents go in by a copy.
  desc.usage = desc.usage | BufferUsage::CopyDst;
  if (has_any(desc.usage, BufferUsage::MapRead | BufferUsage::MapWrite)) {
    return Err{"create_buffer_init " + quoted_label(descriptor.label) +
               ": mappable buffers are filled by mapping them"};
  }
  // Sized to hold the contents, rounded up to the 4-byte copy granularity.
  desc.size = (std::max<uint64_t>(desc.size, contents.size()) + 3) & ~uint64_t{3};
  // Contents that fill the buffer leave nothing to zero, and the buffer no
  // command has touched takes them with no barrier: a scene makes a thousand
  // props at a time, and a fill and two barriers each would cost more than
  // the copies.
  const bool filled = !contents.empty() && ((contents.size() + 3) & ~uint64_t{3}) == desc.size;
  // Example: size 0 with 10 bytes of contents gives a 12-byte buffer, and the contents also round
  // to 12, so the buffer counts as filled and skips zeroing. Size 64 with the same contents keeps
  // 64 bytes and is zeroed first.
  auto buffer = new_buffer(owner_->impl, desc, !filled);
  // On failure, or when there are no contents, the (zeroed) buffer result is returned as it
  // stands.
  if (!buffer || contents.empty()) return buffer;
  // Whole words go up as they are; only a ragged tail needs a padded copy.
  std::vector<uint8_t> padded;
  std::span<const uint8_t> words = contents;
  // Example: 10 bytes are copied into a 12-byte vector whose last two bytes are zero.
  if (contents.size() % 4 != 0) {
    padded.assign(contents.begin(), contents.end());
    padded.resize((padded.size() + 3) & ~size_t{3}, 0);
    words = padded;
  }
  DeviceImpl& d = *owner_->impl;
  std::lock_guard lock(d.mutex);
  // Past a zero fill the copy waits for it; alone it waits on nothing.
  auto copied = d.copy_to_buffer_locked(buffer->impl(), 0, words, filled);
  if (!copied) {
    return Err{"create_buffer_init " + quoted_label(descriptor.label) + ": " + copied.error()};
  }
  return buffer;
}

const std::string& Buffer::label() const {
  return impl_->desc.label;
}
uint64_t Buffer::size() const {
  return impl_->desc.size;
}
BufferUsage Buffer::usage() const {
  return impl_->desc.usage;
}

MapState Buffer::map_state() const {
  std::lock_guard lock(impl_->device->mutex);
  return impl_->map_state;
}

void Buffer::map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) const {
  BufferImpl& b = *impl_;
  DeviceImpl& d = *b.device;
  const std::string where = "map_async " + quoted_label(b.desc.label) + ": ";
  // Validation failures reach the caller only through the callback, which is called at once;
  // without a callback they are dropped.
  auto reject = [&](const std::string& why) {
    if (callback) callback(MapAsyncStatus::ValidationError, where + why);
  };
  const BufferUsage need = mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite;
  if (!has_any(b.desc.usage, need)) {
    return reject(mode == MapMode::Read ? "the buffer lacks map-read usage"
                                        : "the buffer lacks map-write usage");
  }
  // kWholeSize maps from offset to the end of the buffer, so a 256-byte buffer at offset 64 gives
  // 192. An offset past the end yields 0 here and is then rejected by the range check.
  if (size == kWholeSize) size = offset <= b.desc.size ? b.desc.size - offset : 0;
  if (offset % 8 != 0 || size % 4 != 0) {
    return reject("offset must be a multiple of 8 and size a multiple of 4");
  }
  // The offset is tested first so the subtraction cannot wrap.
  if (offset > b.desc.size || size > b.desc.size - offset) {
    return reject("range " + std::to_string(offset) + "+" + std::to_string(size) +
                  " reaches past the buffer's " + std::to_string(b.desc.size) + " bytes");
  }
  {
    std::lock_guard lock(d.mutex);
    // Only an Unmapped buffer accepts a request. The mode, range and callback are stored with the
    // queued buffer.
    if (b.map_state == MapState::Unmapped) {
      b.map_state = MapState::Pending;
      b.map_mode = mode;
      b.map_offset = offset;
      b.map_size = size;
      b.map_callback = std::move(callback);
      d.pending_maps.push_back(impl_);
      return;
    }
  }
  // This runs after the lock is released, so the callback is never called with the device mutex
  // held.
  reject("the buffer is already mapped or has a mapping pending");
}

// Read-only view over get_mapped_range_mut, with the same checks.
Result<std::span<const uint8_t>> Buffer::get_mapped_range(uint64_t offset, uint64_t size) const {
  auto r = get_mapped_range_mut(offset, size);
  if (!r) return Err{r.error()};
  return std::span<const uint8_t>(r->data(), r->size());
}

Result<std::span<uint8_t>> Buffer::get_mapped_range_mut(uint64_t offset, uint64_t size) const {
  BufferImpl& b = *impl_;
  std::lock_guard lock(b.device->mutex);
  const std::string where = "get_mapped_range " + quoted_label(b.desc.label) + ": ";
  if (b.map_state != MapState::Mapped) return Err{where + "the buffer is not mapped"};
  // kWholeSize runs from offset to the end of the mapped range. Example: with 128 bytes mapped at
  // 64, offset 96 gives 96 bytes.
  if (size == kWholeSize)
    size = offset <= b.map_offset + b.map_size ? b.map_offset + b.map_size - offset : 0;
  // Offsets are absolute within the buffer, not relative to the mapped range, and the returned
  // span starts at mapped + offset.
  if (offset < b.map_offset || offset + size > b.map_offset + b.map_size) {
    return Err{where + "the range lies outside the mapped range"};
  }
  return std::span<uint8_t>(b.allocation.mapped + offset, size);
}

void Buffer::unmap() const {
  BufferImpl& b = *impl_;
  MapCallback aborted;
  {
    std::lock_guard lock(b.device->mutex);
    // A Pending request's callback is taken so it can be told of the abort. A Mapped buffer simply
    // returns to Unmapped.
    if (b.map_state == MapState::Pending) aborted = std::move(b.map_callback);
    b.map_callback = nullptr;
    b.map_state = MapState::Unmapped;
  }
  // Called outside the lock, as in map_async.
  if (aborted) aborted(MapAsyncStatus::Aborted, "the buffer was unmapped before the mapping");
}

}  // namespace gpu
