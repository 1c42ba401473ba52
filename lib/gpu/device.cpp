// The device: its making (request_device, with the limits it must meet),
// its public face, and what it hands out and takes back under its one mutex:
// command pools, staging chunks for buffer and texture writes, binary
// semaphores for surface acquires, the staged writes themselves and the
// submissions that carry them, each retired once the timeline passes its
// serial. One file on purpose: those are one piece of bookkeeping.
// Everything handed out here comes back through this file's own functions
// (give_back_pool_locked, give_back_chunk_locked, retire_locked, shutdown)
// under the same lock, and a cut between the handing out and the taking back
// would leave each pair's rule (what a free list may hold, when a chunk is
// kept spare or freed) in two files. The making is short and only fills
// that state, and the public face is a few lines over it. The two barrier
// helpers every recorder shares (record_barrier, layout_barrier) sit beside
// the staged writes, their device-side user.
#include "gpu/device.h"

#include <algorithm>
#include <cstring>

#include "gpu/command_impl.h"
#include "gpu/device_impl.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

namespace {

// Four mebibytes: the usual staging chunk size, and the largest chunk kept spare.
constexpr uint64_t kStagingChunkSize = uint64_t{4} << 20;
// Enough for the writes of the frames in flight.
constexpr size_t kSpareStagingChunks = 3;

// Rounds up to a multiple of 16: 1 becomes 16, 16 stays 16, and 17 becomes 32.
uint64_t align16(uint64_t v) {
  return (v + 15) & ~uint64_t{15};
}

// Zero is rejected. A power of two has exactly one bit set, so clearing its lowest set bit with v
// - 1 leaves 0.
bool is_power_of_two(uint64_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Every requested limit checked against what the adapter offers; the first
// shortfall is the reason the device cannot be made.
Result<void> check_limits(const Limits& want, const Limits& have) {
  struct Max {
    const char* name;
    uint64_t want, have;
  };
  // The macro turns each field name into a string, so an error names the limit as Limits spells
  // it, and it widens both values to 64 bits.
  const Max maxima[] = {
#define MAX(f) {#f, uint64_t(want.f), uint64_t(have.f)}
      MAX(max_texture_dimension_1d),
      MAX(max_texture_dimension_2d),
      MAX(max_texture_dimension_3d),
      MAX(max_texture_array_layers),
      MAX(max_bind_groups),
      MAX(max_bindings_per_bind_group),
      MAX(max_dynamic_uniform_buffers_per_pipeline_layout),
      MAX(max_dynamic_storage_buffers_per_pipeline_layout),
      MAX(max_sampled_textures_per_shader_stage),
      MAX(max_samplers_per_shader_stage),
      MAX(max_storage_buffers_per_shader_stage),
      MAX(max_storage_textures_per_shader_stage),
      MAX(max_uniform_buffers_per_shader_stage),
      MAX(max_binding_array_elements_per_shader_stage),
      MAX(max_binding_array_acceleration_structure_elements_per_shader_stage),
      MAX(max_uniform_buffer_binding_size),
      MAX(max_storage_buffer_binding_size),
      MAX(max_vertex_buffers),
      MAX(max_buffer_size),
      MAX(max_vertex_attributes),
      MAX(max_vertex_buffer_array_stride),
      MAX(max_inter_stage_shader_variables),
      MAX(max_color_attachments),
      MAX(max_color_attachment_bytes_per_sample),
      MAX(max_compute_workgroup_storage_size),
      MAX(max_compute_invocations_per_workgroup),
      MAX(max_compute_workgroup_size_x),
      MAX(max_compute_workgroup_size_y),
      MAX(max_compute_workgroup_size_z),
      MAX(max_compute_workgroups_per_dimension),
      MAX(max_immediate_size),
      MAX(max_non_sampler_bindings),
#undef MAX
  };
  for (const Max& m : maxima) {
    if (m.want > m.have) {
      return Err{std::string("limit ") + m.name + " of " + std::to_string(m.want) +
                 " is beyond the adapter's " + std::to_string(m.have)};
    }
  }
  struct Align {
    const char* name;
    uint64_t want, have;
  };
  const Align alignments[] = {
      {"min_uniform_buffer_offset_alignment", want.min_uniform_buffer_offset_alignment,
       have.min_uniform_buffer_offset_alignment},
      {"min_storage_buffer_offset_alignment", want.min_storage_buffer_offset_alignment,
       have.min_storage_buffer_offset_alignment},
  };
  // An alignment is a minimum, so a smaller request is stricter than the adapter allows. With an
  // adapter at 256, asking 64 fails and asking 512 passes.
  for (const Align& a : alignments) {
    if (!is_power_of_two(a.want)) {
      return Err{std::string("limit ") + a.name + " of " + std::to_string(a.want) +
                 " is not a power of two"};
    }
    if (a.want < a.have) {
      return Err{std::string("limit ") + a.name + " of " + std::to_string(a.want) +
                 " is finer than the adapter's " + std::to_string(a.have)};
    }
  }
  return {};
}

}  // namespace

// Makes every write before it visible to any read or write after it, at every stage, in the same
// call as the given image transitions. Callers need not say what each command touches.
void record_barrier(VkCommandBuffer cb, const std::vector<VkImageMemoryBarrier2>& images) {
  VkMemoryBarrier2 memory{};
  memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  memory.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  memory.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  memory.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  memory.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &memory;
  dep.imageMemoryBarrierCount = static_cast<uint32_t>(images.size());
  dep.pImageMemoryBarriers = images.data();
  vkCmdPipelineBarrier2(cb, &dep);
}

// Covers every mip level and array layer, so a texture's layout is tracked as one value for the
// whole image. It carries the same broad memory dependency as record_barrier.
VkImageMemoryBarrier2 layout_barrier(const TextureImpl& texture, VkImageLayout from,
                                     VkImageLayout to) {
  VkImageMemoryBarrier2 b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = texture.image;
  b.subresourceRange = {texture.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  return b;
}

// --- DeviceImpl -----------------------------------------------------------

DeviceImpl::~DeviceImpl() {
  // shutdown waits for the GPU and retires everything first, so nothing destroyed below is still
  // in use. Descriptor pools and memory go before the device they belong to.
  shutdown();
  for (auto& pool : pools) vkDestroyCommandPool(device, pool->pool, nullptr);
  for (auto& chunk : chunks) {
    vkDestroyBuffer(device, chunk->buffer, nullptr);
    allocator.free(chunk->allocation);
  }
  for (VkSemaphore s : free_binary_semaphores) vkDestroySemaphore(device, s, nullptr);
  if (timeline) vkDestroySemaphore(device, timeline, nullptr);
  descriptors.release_all();
  allocator.release_all();
  vkDestroyDevice(device, nullptr);
}

namespace device {

// Names an object, or takes its name off when `name` is null.
void name_object(const DeviceImpl& d, VkObjectType type, uint64_t handle, const char* name) {
  // Does nothing when the debug-utils naming entry point is absent or the handle is null.
  if (!d.instance->set_object_name || handle == 0) return;
  VkDebugUtilsObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name;
  d.instance->set_object_name(d.device, &info);
}

}  // namespace device

void DeviceImpl::set_name(VkObjectType type, uint64_t handle, const std::string& name) const {
  if (!name.empty()) device::name_object(*this, type, handle, name.c_str());
}

void DeviceImpl::forget_name(VkObjectType type, uint64_t handle) const {
  device::name_object(*this, type, handle, nullptr);
}

void DeviceImpl::begin_label(VkCommandBuffer cb, const std::string& name) const {
  if (!instance->begin_label || name.empty()) return;
  VkDebugUtilsLabelEXT label{};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name.c_str();
  instance->begin_label(cb, &label);
}

void DeviceImpl::end_label(VkCommandBuffer cb) const {
  if (instance->end_label) instance->end_label(cb);
}

// Reuses a returned pool when one is free. New pools are owned by pools, whose unique_ptrs keep
// the raw pointers handed out valid as the vector grows; each is transient, its buffers reset
// together.
PooledCommands* DeviceImpl::take_pool_locked() {
  if (!free_pools.empty()) {
    PooledCommands* p = free_pools.back();
    free_pools.pop_back();
    return p;
  }
  auto p = std::make_unique<PooledCommands>();
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  info.queueFamilyIndex = adapter->queue_family;
  if (vkCreateCommandPool(device, &info, nullptr, &p->pool) != VK_SUCCESS) {
    skorv3d_contract::fatal("gpu: vkCreateCommandPool failed");
  }
  pools.push_back(std::move(p));
  return pools.back().get();
}

void DeviceImpl::give_back_pool_locked(PooledCommands* pool) {
  if (!pool) return;
  // Resetting the pool returns all its command buffers to their initial state, so used can drop to
  // 0 and next_command_buffer_locked reuses them in order.
  vkResetCommandPool(device, pool->pool, 0);
  pool->used = 0;
  free_pools.push_back(pool);
}

VkCommandBuffer DeviceImpl::next_command_buffer_locked(PooledCommands* pool) {
  // A buffer is allocated only when every one the pool has is in use since its last reset.
  // Example: after a reset, with used 0 of 3, buffer 0 is taken without an allocation.
  if (pool->used == pool->buffers.size()) {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool->pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &info, &cb) != VK_SUCCESS) {
      skorv3d_contract::fatal("gpu: vkAllocateCommandBuffers failed");
    }
    pool->buffers.push_back(cb);
  }
  VkCommandBuffer cb = pool->buffers[pool->used++];
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  // Every buffer comes back already begun, for a single submission.
  vkBeginCommandBuffer(cb, &begin);
  return cb;
}

// Lazily opens the one command buffer that collects staged writes, zero fills and clears. It uses
// a pool of its own, and submit_batch_locked puts it in front of the next batch and hands that
// pool to the submission.
VkCommandBuffer DeviceImpl::pending_commands_locked() {
  if (pending_commands == VK_NULL_HANDLE) {
    pending_pool = take_pool_locked();
    pending_commands = next_command_buffer_locked(pending_pool);
    set_name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<uint64_t>(pending_commands),
             label + ".staged-writes");
  }
  return pending_commands;
}

Result<DeviceImpl::StagingSlice> DeviceImpl::stage_locked(uint64_t size) {
  // Slices are 16-byte aligned and at least 16 bytes, even for an empty write: sizes 0 and 1 take
  // 16, and 20 takes 32.
  const uint64_t need = align16(std::max<uint64_t>(size, 1));
  StagingChunk* chunk = pending_chunks.empty() ? nullptr : pending_chunks.back();
  // The newest pending chunk is filled first. When the slice does not fit, the rest of that chunk
  // goes unused, and a spare chunk big enough, or a new one, is started.
  if (!chunk || chunk->used + need > chunk->size) {
    chunk = nullptr;
    for (size_t i = 0; i < free_chunks.size(); ++i) {
      if (free_chunks[i]->size >= need) {
        chunk = free_chunks[i];
        free_chunks.erase(free_chunks.begin() + static_cast<long>(i));
        break;
      }
    }
    if (!chunk) {
      auto c = std::make_unique<StagingChunk>();
      // A write larger than a usual chunk gets a chunk of its own size: a 5 MiB write makes a 5
      // MiB chunk, which give_back_chunk_locked later frees instead of keeping.
      c->size = std::max(kStagingChunkSize, need);
      VkBufferCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
      info.size = c->size;
      info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
      VkResult r = vkCreateBuffer(device, &info, nullptr, &c->buffer);
      if (r != VK_SUCCESS) return Err{vk::failure("vkCreateBuffer", r)};
      VkMemoryRequirements req;
      vkGetBufferMemoryRequirements(device, c->buffer, &req);
      auto a = allocator.allocate(req, MemoryUse::Upload, true);
      // The buffer is destroyed when no memory is found for it, so a failed call leaves nothing
      // behind.
      if (!a) {
        vkDestroyBuffer(device, c->buffer, nullptr);
        return Err{a.error()};
      }
      c->allocation = *a;
      vkBindBufferMemory(device, c->buffer, a->memory, a->offset);
      set_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(c->buffer), label + ".staging");
      chunks.push_back(std::move(c));
      chunk = chunks.back().get();
    }
    // A spare or new chunk starts empty and joins pending_chunks, which submit_batch_locked hands
    // to the next submission.
    chunk->used = 0;
    pending_chunks.push_back(chunk);
  }
  // The pointer is into the chunk's mapped memory, at the same offset the copy command reads from.
  StagingSlice slice{chunk->buffer, chunk->used, chunk->allocation.mapped + chunk->used};
  chunk->used += need;
  return slice;
}

void DeviceImpl::give_back_chunk_locked(StagingChunk* chunk) {
  // A burst of uploads (a mode being built, a large texture) needs more
  // room than frames do; what it took beyond a few spare chunks of the
  // usual size goes back to the allocator, or every such burst would keep
  // its room, and the blocks under it, for good.
  if (chunk->size <= kStagingChunkSize && free_chunks.size() < kSpareStagingChunks) {
    chunk->used = 0;
    free_chunks.push_back(chunk);
    return;
  }
  forget_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(chunk->buffer));
  vkDestroyBuffer(device, chunk->buffer, nullptr);
  allocator.free(chunk->allocation);
  // Dropping the unique_ptr frees the StagingChunk itself, so the caller's pointer must not be
  // used afterwards.
  std::erase_if(chunks,
                [chunk](const std::unique_ptr<StagingChunk>& c) { return c.get() == chunk; });
}

// Reuses a semaphore that retire_locked took back from a completed submission's acquire list, else
// creates a binary one.
VkSemaphore DeviceImpl::take_binary_semaphore_locked() {
  if (!free_binary_semaphores.empty()) {
    VkSemaphore s = free_binary_semaphores.back();
    free_binary_semaphores.pop_back();
    return s;
  }
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkSemaphore s = VK_NULL_HANDLE;
  vkCreateSemaphore(device, &info, nullptr, &s);
  return s;
}

// Reads the timeline counter, which each submission's signal raises to that submission's serial;
// it takes no lock.
uint64_t DeviceImpl::completed_serial() const {
  uint64_t value = 0;
  vkGetSemaphoreCounterValue(device, timeline, &value);
  return value;
}

void DeviceImpl::retire_locked(uint64_t completed, Retired& out) {
  // Kept as a maximum, so an older reading never moves it back.
  last_completed = std::max(last_completed, completed);
  // in_flight is in serial order, so retirement stops at the first submission the GPU has not
  // passed. Example: serials 5, 6 and 7 with 6 completed retire 5 and 6 and leave 7.
  while (!in_flight.empty() && in_flight.front().serial <= last_completed) {
    Submission& s = in_flight.front();
    for (PooledCommands* p : s.pools) give_back_pool_locked(p);
    for (StagingChunk* c : s.chunks) give_back_chunk_locked(c);
    for (VkSemaphore sem : s.acquire_semaphores) free_binary_semaphores.push_back(sem);
    s.pools.clear();
    s.chunks.clear();
    s.acquire_semaphores.clear();
    // Pools, chunks and semaphores go back under the lock. The submission itself, with what it
    // keeps alive, moves to out and is dropped by run_retired after the lock is released, since
    // destructors such as CommandBufferImpl's take this same mutex.
    out.submissions.push_back(std::move(s));
    in_flight.pop_front();
  }
  for (size_t i = 0; i < pending_maps.size();) {
    std::shared_ptr<BufferImpl> b = pending_maps[i];
    // A pending map becomes mapped once the last submission that used the buffer has completed;
    // with last_use 7 it waits while the timeline reads 6. Buffers no longer pending were unmapped
    // meanwhile and are only dropped from the list.
    if (b->map_state == MapState::Pending && b->last_use <= last_completed) {
      b->map_state = MapState::Mapped;
      MapCallback cb = std::move(b->map_callback);
      b->map_callback = nullptr;
      // The callback is queued, not run, so user code never runs under the device mutex.
      if (cb) out.callbacks.push_back([cb] { cb(MapAsyncStatus::Success, ""); });
      pending_maps.erase(pending_maps.begin() + static_cast<long>(i));
    } else if (b->map_state != MapState::Pending) {
      pending_maps.erase(pending_maps.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void run_retired(DeviceImpl::Retired& retired) {
  // Kept objects are released before any callback runs.
  retired.submissions.clear();
  for (auto& cb : retired.callbacks) cb();
  retired.callbacks.clear();
}

void DeviceImpl::zero_buffer_locked(const std::shared_ptr<BufferImpl>& buffer) {
  VkCommandBuffer cb = pending_commands_locked();
  record_barrier(cb, {});
  // The fill goes into the staged writes, which join the next submission, so last_use is the
  // serial that submission will get. With last_submitted 4 it is 5, and a map of this buffer waits
  // for it.
  vkCmdFillBuffer(cb, buffer->buffer, 0, VK_WHOLE_SIZE, 0);
  pending_keep_alive.push_back(buffer);
  buffer->last_use = last_submitted + 1;
}

Result<void> DeviceImpl::copy_to_buffer_locked(const std::shared_ptr<BufferImpl>& buffer,
                                               uint64_t offset, std::span<const uint8_t> data,
                                               bool fresh) {
  auto slice = stage_locked(data.size());
  if (!slice) return Err{slice.error()};
  std::memcpy(slice->data, data.data(), data.size());
  VkCommandBuffer cb = pending_commands_locked();
  // The staging slice is new too, so a fresh buffer's copy waits on nothing.
  // A barrier here would cost more than the copy: the validation layer's
  // synchronisation checks walk every range the pending commands have
  // touched, once per barrier.
  if (!fresh) record_barrier(cb, {});
  VkBufferCopy region{slice->offset, offset, data.size()};
  vkCmdCopyBuffer(cb, slice->buffer, buffer->buffer, 1, &region);
  pending_keep_alive.push_back(buffer);
  buffer->last_use = last_submitted + 1;
  return {};
}

void DeviceImpl::clear_texture_locked(const std::shared_ptr<TextureImpl>& texture) {
  VkCommandBuffer cb = pending_commands_locked();
  record_barrier(cb,
                 {layout_barrier(*texture, texture->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)});
  VkImageSubresourceRange range{texture->aspect, 0, VK_REMAINING_MIP_LEVELS, 0,
                                VK_REMAINING_ARRAY_LAYERS};
  // A depth texture is cleared through the depth-stencil call and any other through the color
  // call, both to zero, across all mips and layers.
  if (texture->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) {
    VkClearDepthStencilValue zero{0.0f, 0};
    vkCmdClearDepthStencilImage(cb, texture->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                &range);
  } else {
    VkClearColorValue zero{};
    vkCmdClearColorImage(cb, texture->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                         &range);
  }
  // The new layout is recorded at once, since the staged clear runs before anything submitted
  // later.
  texture->layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  pending_keep_alive.push_back(texture);
}

Result<uint64_t> DeviceImpl::submit_batch_locked(std::vector<VkCommandBuffer> cbs,
                                                 const std::vector<VkSemaphore>& waits,
                                                 const std::vector<VkSemaphore>& binary_signals,
                                                 Submission submission) {
  std::vector<VkCommandBufferSubmitInfo> infos;
  // The staged writes are ended and placed first in the batch, so they run before the caller's
  // command buffers.
  if (pending_commands != VK_NULL_HANDLE) {
    vkEndCommandBuffer(pending_commands);
    infos.push_back({VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, pending_commands, 0});
  }
  for (VkCommandBuffer cb : cbs) {
    infos.push_back({VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, cb, 0});
  }
  std::vector<VkSemaphoreSubmitInfo> wait_infos;
  // Each wait holds back every stage of this batch until its binary semaphore is signalled.
  for (VkSemaphore s : waits) {
    VkSemaphoreSubmitInfo w{};
    w.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    w.semaphore = s;
    w.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    wait_infos.push_back(w);
  }
  // Serials start at 1 because the timeline starts at 0, and each batch signals the next one:
  // after 4 batches this is serial 5.
  const uint64_t serial = last_submitted + 1;
  std::vector<VkSemaphoreSubmitInfo> signal_infos;
  VkSemaphoreSubmitInfo t{};
  t.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  t.semaphore = timeline;
  t.value = serial;
  t.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  signal_infos.push_back(t);
  for (VkSemaphore s : binary_signals) {
    VkSemaphoreSubmitInfo b{};
    b.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    b.semaphore = s;
    b.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signal_infos.push_back(b);
  }
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.waitSemaphoreInfoCount = static_cast<uint32_t>(wait_infos.size());
  submit.pWaitSemaphoreInfos = wait_infos.data();
  submit.commandBufferInfoCount = static_cast<uint32_t>(infos.size());
  submit.pCommandBufferInfos = infos.data();
  submit.signalSemaphoreInfoCount = static_cast<uint32_t>(signal_infos.size());
  submit.pSignalSemaphoreInfos = signal_infos.data();
  VkResult r = vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE);
  if (r != VK_SUCCESS) return Err{vk::failure("vkQueueSubmit2", r)};
  // Only a successful submission advances last_submitted and takes over the pending pool, chunks
  // and kept objects.
  last_submitted = serial;
  submission.serial = serial;
  if (pending_commands != VK_NULL_HANDLE) {
    submission.pools.push_back(pending_pool);
    pending_pool = nullptr;
    pending_commands = VK_NULL_HANDLE;
  }
  for (StagingChunk* c : pending_chunks) submission.chunks.push_back(c);
  pending_chunks.clear();
  for (auto& k : pending_keep_alive) submission.keep_alive.push_back(std::move(k));
  pending_keep_alive.clear();
  // Appended in serial order, the order retire_locked relies on.
  in_flight.push_back(std::move(submission));
  return serial;
}

void DeviceImpl::shutdown() {
  {
    std::lock_guard lock(mutex);
    // The first caller marks the device shut down; any later call, the destructor's included,
    // returns at once.
    if (shut_down) return;
    shut_down = true;
  }
  // The wait runs without the lock, so other threads can finish their calls, and after it the
  // timeline reading covers every submission.
  vkDeviceWaitIdle(device);
  Retired retired;
  {
    std::lock_guard lock(mutex);
    retire_locked(completed_serial(), retired);
    // Staged writes that never reached a submission go with the device.
    if (pending_commands != VK_NULL_HANDLE) {
      vkEndCommandBuffer(pending_commands);
      give_back_pool_locked(pending_pool);
      pending_pool = nullptr;
      pending_commands = VK_NULL_HANDLE;
    }
    // Unsubmitted chunks go straight to the spare list whatever their size; the destructor frees
    // every chunk in chunks anyway.
    for (StagingChunk* c : pending_chunks) free_chunks.push_back(c);
    pending_chunks.clear();
    Submission leftovers;
    // The unsubmitted kept objects are wrapped as a submission, so they too are released outside
    // the lock, by run_retired.
    leftovers.keep_alive = std::move(pending_keep_alive);
    pending_keep_alive.clear();
    retired.submissions.push_back(std::move(leftovers));
    for (auto& b : pending_maps) {
      // Maps still waiting become unmapped and their callbacks report Aborted; buffers in any
      // other state need nothing.
      if (b->map_state != MapState::Pending) continue;
      b->map_state = MapState::Unmapped;
      MapCallback cb = std::move(b->map_callback);
      b->map_callback = nullptr;
      if (cb) {
        retired.callbacks.push_back(
            [cb] { cb(MapAsyncStatus::Aborted, "the device was dropped before the mapping"); });
      }
    }
    pending_maps.clear();
  }
  run_retired(retired);
}

DeviceOwner::~DeviceOwner() {
  // Shuts the device down when the last handle sharing this owner goes, even while encoders and
  // command buffers, which hold the DeviceImpl directly, keep it alive.
  if (impl) impl->shutdown();
}

// --- Adapter::request_device -----------------------------------------------

Result<Device> Adapter::request_device(const DeviceDescriptor& descriptor) const {
  if (!impl_) return Err{std::string("no adapter")};
  const AdapterImpl& a = *impl_;
  // Limits are checked before anything is created, so a shortfall costs no Vulkan call.
  if (auto ok = check_limits(descriptor.required_limits, a.limits); !ok) return Err{ok.error()};

  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = a.queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;

  // The chain runs features, then the 1.2 struct, then the 1.3 struct. The timeline semaphore and
  // the barrier and submit calls of the synchronization2 kind used in this file need the timeline
  // and synchronization2 features requested here.
  VkPhysicalDeviceVulkan13Features f13{};
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  f13.dynamicRendering = VK_TRUE;
  f13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceVulkan12Features f12{};
  f12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  f12.timelineSemaphore = VK_TRUE;
  f12.pNext = &f13;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &f12;
  // The optional core features are enabled exactly as the adapter reports them.
  features.features.samplerAnisotropy = a.sampler_anisotropy;
  features.features.depthClamp = a.depth_clamp;
  features.features.depthBiasClamp = a.depth_bias_clamp;

  std::vector<const char*> extensions;
  // The swapchain extension is enabled only when the instance can present and the adapter has it,
  // and the mutable-format extension only together with it.
  if (a.instance->surface_support && a.swapchain_extension) {
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (a.swapchain_mutable_format) {
      extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
    }
  }
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue_info;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();

  auto impl = std::make_shared<DeviceImpl>();
  VkResult r = vkCreateDevice(a.physical, &info, nullptr, &impl->device);
  if (r != VK_SUCCESS) {
    impl->device = VK_NULL_HANDLE;
    // Nothing else to release: mark it shut down so the destructor skips
    // the wait.
    impl->shut_down = true;
    return Err{vk::failure("vkCreateDevice", r)};
  }
  impl->instance = a.instance;
  impl->adapter = impl_;
  impl->label = descriptor.label;
  impl->limits = descriptor.required_limits;
  vkGetDeviceQueue(impl->device, a.queue_family, 0, &impl->queue);

  VkSemaphoreTypeCreateInfo type_info{};
  type_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  type_info.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  // Starting at 0, the counter matches last_submitted before any submission, so poll has nothing
  // to wait for.
  type_info.initialValue = 0;
  VkSemaphoreCreateInfo sem_info{};
  sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  sem_info.pNext = &type_info;
  r = vkCreateSemaphore(impl->device, &sem_info, nullptr, &impl->timeline);
  // From here a failure leaves a live device in impl, and the DeviceImpl destructor waits on it
  // and destroys it.
  if (r != VK_SUCCESS) return Err{vk::failure("vkCreateSemaphore", r)};
  impl->allocator.init(impl->device, a.memory, a.max_allocation_size);
  impl->descriptors.init(impl->device);

  impl->set_name(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<uint64_t>(impl->device), impl->label);
  impl->set_name(VK_OBJECT_TYPE_QUEUE, reinterpret_cast<uint64_t>(impl->queue),
                 impl->label + ".queue");
  impl->set_name(VK_OBJECT_TYPE_SEMAPHORE, reinterpret_cast<uint64_t>(impl->timeline),
                 impl->label + ".timeline");
  // The Device holds the owner, not the DeviceImpl, so the owner's destructor marks when the
  // public handles are gone.
  auto owner = std::make_shared<DeviceOwner>();
  owner->impl = std::move(impl);
  return Device(std::move(owner));
}

// --- Device ------------------------------------------------------------------

Device::Device(std::shared_ptr<DeviceOwner> owner) : owner_(std::move(owner)) {}

const std::shared_ptr<DeviceImpl>& Device::impl() const {
  return owner_->impl;
}
const std::string& Device::label() const {
  return owner_->impl->label;
}
const Limits& Device::limits() const {
  return owner_->impl->limits;
}
Queue Device::queue() const {
  return Queue(owner_);
}

FormatFeatures Device::format_features(TextureFormat format) const {
  FormatFeatures out;
  const VkFormat f = vk::format(format);
  // A format with no Vulkan equivalent reports no features at all.
  if (f == VK_FORMAT_UNDEFINED) return out;
  VkFormatProperties props{};
  vkGetPhysicalDeviceFormatProperties(owner_->impl->adapter->physical, f, &props);
  // Only optimal-tiling features are consulted.
  const VkFormatFeatureFlags o = props.optimalTilingFeatures;
  out.sampled = o & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  out.filterable = o & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
  out.render_attachment =
      o & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
  out.blendable = o & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
  const VkPhysicalDeviceLimits& l = owner_->impl->adapter->properties.limits;
  // Sample counts come from the framebuffer's depth or color list according to the format. 4x also
  // needs the format to be renderable, and resolve is offered for any renderable format that is
  // not depth.
  const VkSampleCountFlags counts =
      is_depth_format(format) ? l.framebufferDepthSampleCounts : l.framebufferColorSampleCounts;
  out.multisample_4x = out.render_attachment && (counts & VK_SAMPLE_COUNT_4_BIT);
  out.resolve = !is_depth_format(format) && out.render_attachment;
  return out;
}

MemoryStats Device::memory_stats() const {
  MemoryStats s;
  s.device_memory_blocks = owner_->impl->allocator.block_count();
  s.device_memory_bytes = owner_->impl->allocator.block_bytes();
  s.live_allocations = owner_->impl->allocator.live_allocations();
  s.descriptor_pools = owner_->impl->descriptors.pool_count();
  return s;
}

CommandEncoder Device::create_command_encoder(const std::string& label) const {
  DeviceImpl& d = *owner_->impl;
  auto e = std::make_shared<CommandEncoderImpl>();
  e->device = owner_->impl;
  e->label = label;
  {
    // Each encoder takes a pool of its own, so recording into it needs no lock; only taking the
    // pool and buffer does.
    std::lock_guard lock(d.mutex);
    e->pool = d.take_pool_locked();
    e->cb = d.next_command_buffer_locked(e->pool);
  }
  d.set_name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<uint64_t>(e->cb), label);
  d.begin_label(e->cb, label);
  return CommandEncoder(std::move(e));
}

Result<void> Device::poll(PollType type) const {
  DeviceImpl& d = *owner_->impl;
  uint64_t target = 0;
  {
    std::lock_guard lock(d.mutex);
    // Staged writes alone (a write followed by a map) still have to run.
    if (type == PollType::Wait && d.pending_commands != VK_NULL_HANDLE) {
      // An empty batch carries just the staged writes, which gives them a serial that the wait
      // below covers.
      auto s = d.submit_batch_locked({}, {}, {}, Submission{});
      if (!s) return Err{s.error()};
    }
    target = d.last_submitted;
  }
  // The wait runs without the lock so other threads can keep submitting; a target of 0 means
  // nothing was ever submitted.
  if (type == PollType::Wait && target > 0) {
    VkSemaphoreWaitInfo wait{};
    wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    wait.semaphoreCount = 1;
    wait.pSemaphores = &d.timeline;
    wait.pValues = &target;
    // UINT64_MAX waits with no time limit.
    VkResult r = vkWaitSemaphores(d.device, &wait, UINT64_MAX);
    if (r != VK_SUCCESS) return Err{vk::failure("vkWaitSemaphores", r)};
  }
  DeviceImpl::Retired retired;
  {
    std::lock_guard lock(d.mutex);
    // Both kinds of poll retire whatever has completed, and the callbacks then run outside the
    // lock, on the calling thread.
    d.retire_locked(d.completed_serial(), retired);
  }
  run_retired(retired);
  return {};
}

}  // namespace gpu
