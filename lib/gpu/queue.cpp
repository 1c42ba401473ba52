/*
 * Moves work and data onto the device's queue. submit validates every command buffer before
 * touching any state. It then records layout-transition barriers into a pooled fixup command
 * buffer placed ahead of each one, and hands the batch, with any swap-chain acquire waits, to the
 * device. Each command buffer's references move into the submission. write_buffer and
 * write_texture check their arguments outside the device mutex and take it only to copy.
 * write_texture stages the bytes and records a barrier plus a buffer-to-image copy into the
 * device's pending command buffer.
 */
#include <cstring>

#include "gpu/command_impl.h"
#include "gpu/device.h"
#include "gpu/device_impl.h"
#include "gpu/label.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

// Wraps the single buffer in a list, so the batch path does all the checking and recording.
Result<void> Queue::submit(CommandBuffer command_buffer) const {
  std::vector<CommandBuffer> list;
  list.push_back(std::move(command_buffer));
  return submit(std::move(list));
}

Result<void> Queue::submit(std::vector<CommandBuffer> command_buffers) const {
  DeviceImpl& d = *owner_->impl;
  DeviceImpl::Retired retired;
  {
    // The lock is held across validation, recording and submission. No other submit or write can
    // change texture layouts or buffer map state between the checks and the batch.
    std::lock_guard lock(d.mutex);
    // Check everything first: a rejected submission runs nothing.
    for (const CommandBuffer& c : command_buffers) {
      if (!c) return Err{std::string("submit: an empty command buffer")};
      const CommandBufferImpl& cb = *c.impl();
      if (cb.device.get() != &d) {
        return Err{"submit: command buffer " + quoted_label(cb.label) +
                   " belongs to another device"};
      }
      if (cb.submitted) {
        return Err{"submit: command buffer " + quoted_label(cb.label) + " was submitted already"};
      }
      for (const auto& b : cb.buffers) {
        if (b->map_state != MapState::Unmapped) {
          return Err{"submit: buffer " + quoted_label(b->desc.label) +
                     " is mapped or has a mapping pending while " + quoted_label(cb.label) +
                     " uses it"};
        }
      }
      for (const auto& t : cb.textures) {
        if (!t.texture->usable) {
          return Err{"submit: texture " + quoted_label(t.texture->desc.label) + " used by " +
                     quoted_label(cb.label) + " was presented or its swap chain is gone"};
        }
      }
    }
    Submission submission;
    std::vector<VkCommandBuffer> cbs;
    std::vector<VkSemaphore> waits;
    PooledCommands* fixups = nullptr;
    for (const CommandBuffer& c : command_buffers) {
      CommandBufferImpl& cb = *c.impl();
      // Bring each texture into the layout this command buffer starts from.
      std::vector<VkImageMemoryBarrier2> barriers;
      for (const TextureUse& use : cb.textures) {
        TextureImpl& t = *use.texture;
        // t.layout tracks the layout the texture will have after the work already queued. Setting
        // it to use.current here means a later command buffer in the same batch takes its barrier
        // from this one's final layout.
        if (t.layout != use.initial) barriers.push_back(layout_barrier(t, t.layout, use.initial));
        t.layout = use.current;
        // A swap-chain texture's acquire semaphore is waited on once, by the first command buffer
        // that uses it. acquire_waited stops a second wait in this or any later submission.
        if (t.swapchain && !t.acquire_waited) {
          waits.push_back(t.acquire_semaphore);
          submission.acquire_semaphores.push_back(t.acquire_semaphore);
          t.acquire_waited = true;
        }
      }
      if (!barriers.empty()) {
        // One fixup pool serves the whole batch. It is taken at the first barrier, and each later
        // command buffer that needs a barrier draws another command buffer from it.
        if (!fixups) {
          fixups = d.take_pool_locked();
          submission.pools.push_back(fixups);
        }
        VkCommandBuffer fix = d.next_command_buffer_locked(fixups);
        record_barrier(fix, barriers);
        vkEndCommandBuffer(fix);
        // The fixup buffer goes into cbs just before the command buffer it prepares, so its
        // transitions run first.
        cbs.push_back(fix);
      }
      cbs.push_back(cb.cb);
      cb.submitted = true;
      submission.pools.push_back(cb.pool);
      // The pool now belongs to the submission. Clearing it here stops the command buffer from
      // also releasing it.
      cb.pool = nullptr;
      for (auto& k : cb.keep_alive) submission.keep_alive.push_back(std::move(k));
      for (auto& t : cb.textures) submission.keep_alive.push_back(t.texture);
      for (auto& b : cb.buffers) {
        // last_submitted is read before submit_batch_locked runs below, so each buffer is stamped
        // with the serial one past it.
        b->last_use = d.last_submitted + 1;
        submission.keep_alive.push_back(b);
      }
      // A submitted command buffer holds nothing: the submission does.
      cb.keep_alive.clear();
      cb.buffers.clear();
      cb.textures.clear();
    }
    auto serial = d.submit_batch_locked(std::move(cbs), waits, {}, std::move(submission));
    if (!serial) return Err{"submit: " + serial.error()};
    // Cheap housekeeping, so that callers who never poll still get their
    // finished work released.
    d.retire_locked(d.completed_serial(), retired);
  }
  run_retired(retired);
  return {};
}

Result<void> Queue::write_buffer(const Buffer& buffer, uint64_t offset,
                                 std::span<const uint8_t> data) const {
  DeviceImpl& d = *owner_->impl;
  if (!buffer) return Err{std::string("write_buffer: no buffer")};
  const std::shared_ptr<BufferImpl>& b = buffer.impl();
  const std::string where = "write_buffer " + quoted_label(b->desc.label) + ": ";
  if (!has_any(b->desc.usage, BufferUsage::CopyDst)) {
    return Err{where + "the buffer lacks copy-destination usage"};
  }
  if (offset % 4 != 0 || data.size() % 4 != 0) {
    return Err{where + "offset and size must be multiples of 4"};
  }
  // Written so that offset + size never overflows: offset is checked against the size first, then
  // data.size() against what is left. For example, a 256-byte buffer takes 16 bytes at offset 240
  // but not at 244.
  if (offset > b->desc.size || data.size() > b->desc.size - offset) {
    return Err{where + std::to_string(data.size()) + " bytes at " + std::to_string(offset) +
               " reach past the buffer's " + std::to_string(b->desc.size)};
  }
  // An empty write is still checked against usage, alignment and range above, then does nothing.
  if (data.empty()) return {};
  std::lock_guard lock(d.mutex);
  // map_state is checked under the mutex, as submit also reads it under the mutex.
  if (b->map_state != MapState::Unmapped) {
    return Err{where + "the buffer is mapped or has a mapping pending"};
  }
  auto copied = d.copy_to_buffer_locked(b, offset, data, false);
  if (!copied) return Err{where + copied.error()};
  return {};
}

Result<void> Queue::write_texture(const ImageCopyTexture& destination,
                                  std::span<const uint8_t> data, const TextureDataLayout& layout,
                                  Extent3d size) const {
  DeviceImpl& d = *owner_->impl;
  if (!destination.texture) return Err{std::string("write_texture: no texture")};
  const std::shared_ptr<TextureImpl>& t = destination.texture.impl();
  const std::string where = "write_texture " + quoted_label(t->desc.label) + ": ";
  if (!has_any(t->desc.usage, TextureUsage::CopyDst)) {
    return Err{where + "the texture lacks copy-destination usage"};
  }
  if (t->desc.sample_count != 1) return Err{where + "the texture is multisampled"};
  if (destination.mip_level >= t->desc.mip_level_count) {
    return Err{where + "mip level outside the texture"};
  }
  // Mip size halves per level, down to 1: a 100-wide texture is 25 wide at level 2 and 1 wide at
  // level 7.
  const uint32_t mw = std::max(t->desc.size.width >> destination.mip_level, 1u);
  const uint32_t mh = std::max(t->desc.size.height >> destination.mip_level, 1u);
  if (uint64_t{destination.origin.x} + size.width > mw ||
      uint64_t{destination.origin.y} + size.height > mh ||
      uint64_t{destination.origin.z} + size.depth_or_array_layers >
          t->desc.size.depth_or_array_layers) {
    return Err{where + "the region reaches past the texture"};
  }
  // A zero-sized copy succeeds after the bounds check and stages nothing.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return {};
  const uint32_t texel = bytes_per_texel(t->desc.format);
  const uint64_t row = uint64_t{size.width} * texel;
  // A bytes_per_row or rows_per_image of zero means tightly packed.
  const uint32_t bytes_per_row = layout.bytes_per_row ? layout.bytes_per_row : uint32_t(row);
  if (bytes_per_row < row || bytes_per_row % texel != 0) {
    return Err{where + "bytes per row must hold a row and be a multiple of the texel size"};
  }
  const uint32_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
  if (rows < size.height) return Err{where + "rows per image is less than the height"};
  // The last row of the last image counts only its texels, not the full pitch. For a 4×3 copy of 2
  // layers at 4 bytes per texel, row = 16, pitch = 16 and rows = 3, so need = 16 × (3 × 1 + 2) +
  // 16 = 96.
  const uint64_t need = uint64_t{bytes_per_row} *
                            (uint64_t{rows} * (size.depth_or_array_layers - 1) + size.height - 1) +
                        row;
  // Subtracting, instead of adding, keeps layout.offset + need from overflowing.
  if (layout.offset > data.size() || need > data.size() - layout.offset) {
    return Err{where + "the data holds " + std::to_string(data.size()) + " bytes, the copy needs " +
               std::to_string(layout.offset + need)};
  }
  std::lock_guard lock(d.mutex);
  auto slice = d.stage_locked(need);
  if (!slice) return Err{where + slice.error()};
  std::memcpy(slice->data, data.data() + layout.offset, need);
  VkCommandBuffer cb = d.pending_commands_locked();
  // The texture moves to transfer-destination layout from whatever t->layout last recorded.
  // t->layout is then updated, so later barriers start from there.
  record_barrier(cb, {layout_barrier(*t, t->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)});
  t->layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  VkBufferImageCopy region{};
  region.bufferOffset = slice->offset;
  // Vulkan measures row length in texels, so the byte pitch is divided by the texel size; the
  // check above made that division exact.
  region.bufferRowLength = bytes_per_row / texel;
  region.bufferImageHeight = rows;
  // The z origin and depth select array layers, and each layer is copied with an extent depth of
  // 1.
  region.imageSubresource = {t->aspect, destination.mip_level, destination.origin.z,
                             size.depth_or_array_layers};
  region.imageOffset = {static_cast<int32_t>(destination.origin.x),
                        static_cast<int32_t>(destination.origin.y), 0};
  region.imageExtent = {size.width, size.height, 1};
  vkCmdCopyBufferToImage(cb, slice->buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &region);
  // The texture is held in pending_keep_alive alongside the pending commands that write into it.
  d.pending_keep_alive.push_back(t);
  return {};
}

}  // namespace gpu
