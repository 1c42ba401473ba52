/*
 * Hands out fixed-stride windows of shared GPU chunk buffers, keeps a CPU staging copy of each
 * chunk, and uploads only what changed. take_slot holds the list lock and then a chunk's lock to
 * pop a free index, or builds a new chunk; stage and release take only that chunk's lock;
 * flush_with takes the list lock and then each chunk's lock in turn. Each UniformSlot shares
 * ownership of its chunk, so a chunk lives on while any slot holds it.
 */
#include "render/uniform_arena.h"

#include <algorithm>
#include <cstring>

#include "render/gpu_must.h"

namespace render_gpu::renderer {

using detail::must;

// Example: alignment 256 gives (320 + 255) / 256 * 256 = 512; alignment 0 is treated as 1 and
// gives 320.
uint64_t slot_stride_for_alignment(uint64_t alignment) {
  const uint64_t a = alignment == 0 ? 1 : alignment;
  return (kCameraUniformSize + a - 1) / a * a;
}

UniformSlot& UniformSlot::operator=(UniformSlot&& other) noexcept {
  if (this != &other) {
    // This slot's own index goes back to its chunk first; clearing other.chunk_ below keeps
    // other's destructor from freeing the moved index a second time.
    release();
    chunk_ = std::move(other.chunk_);
    index_ = other.index_;
    other.chunk_ = nullptr;
    other.index_ = 0;
  }
  return *this;
}

uint64_t UniformSlot::offset() const {
  return chunk_ ? index_ * chunk_->stride : 0;
}

const gpu::Buffer& UniformSlot::buffer() const {
  // A static empty buffer lets an empty slot still return a reference.
  static const gpu::Buffer none;
  return chunk_ ? chunk_->buffer : none;
}

void UniformSlot::stage(const CameraUniform& block) const {
  if (!chunk_) return;
  std::lock_guard<std::mutex> hold(chunk_->lock);
  ChunkState& s = chunk_->state;
  const uint64_t o = index_ * chunk_->stride;
  std::memcpy(s.staging.data() + o, &block, kCameraUniformSize);
  // The dirty range is one (min, max) pair: staging slot 5 and then slot 2 gives (2, 5), so the
  // flush also re-sends the unchanged slots 3 and 4.
  if (!s.dirty) {
    s.dirty = std::pair{index_, index_};
  } else {
    s.dirty->first = std::min(s.dirty->first, index_);
    s.dirty->second = std::max(s.dirty->second, index_);
  }
}

void UniformSlot::release() {
  if (!chunk_) return;
  {
    std::lock_guard<std::mutex> hold(chunk_->lock);
    // Pushed on the back, so the next take_slot on this chunk reuses it first.
    chunk_->state.free.push_back(index_);
  }
  chunk_ = nullptr;
}

UniformArena::UniformArena(uint64_t stride)
    : stride_(std::max(stride, kCameraUniformSize)), list_(std::make_unique<List>()) {}

size_t UniformArena::chunk_count() const {
  std::lock_guard<std::mutex> hold(list_->lock);
  return list_->chunks.size();
}

UniformArena::Taken UniformArena::take_slot(const gpu::Device& device,
                                            const CameraUniform& initial) {
  std::lock_guard<std::mutex> hold(list_->lock);
  for (const std::shared_ptr<Chunk>& chunk : list_->chunks) {
    std::optional<uint64_t> index;
    {
      std::lock_guard<std::mutex> chunk_hold(chunk->lock);
      if (!chunk->state.free.empty()) {
        index = chunk->state.free.back();
        chunk->state.free.pop_back();
      }
    }
    if (index) {
      Taken taken{UniformSlot(chunk, *index), false};
      taken.slot.stage(initial);
      return taken;
    }
  }

  auto chunk = std::make_shared<Chunk>();
  chunk->stride = stride_;
  chunk->buffer =
      must(device.create_buffer({"render-gpu.prop-uniform-chunk", kSlotsPerChunk * stride_,
                                 gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
           "uniform chunk");
  chunk->state.staging.assign(kSlotsPerChunk * stride_, 0);
  // Slot 0 goes to the caller; later pops hand out 1, 2, 3 ... in order.
  chunk->state.free.reserve(kSlotsPerChunk);
  // Pushes 255 down to 1, so the back is 1; the unsigned loop ends once i reaches 0.
  for (uint64_t i = kSlotsPerChunk - 1; i >= 1; --i) chunk->state.free.push_back(i);
  list_->chunks.push_back(chunk);
  Taken taken{UniformSlot(chunk, 0), true};
  taken.slot.stage(initial);
  return taken;
}

uint32_t UniformArena::flush(const gpu::Queue& queue) {
  return flush_with(
      [&](const gpu::Buffer& buffer, uint64_t offset, std::span<const uint8_t> bytes) {
        must(queue.write_buffer(buffer, offset, bytes), "uniform upload");
      });
}

uint32_t UniformArena::flush_with(const UniformWriter& writer) {
  std::lock_guard<std::mutex> hold(list_->lock);
  uint32_t writes = 0;
  for (const std::shared_ptr<Chunk>& chunk : list_->chunks) {
    std::lock_guard<std::mutex> chunk_hold(chunk->lock);
    ChunkState& s = chunk->state;
    if (!s.dirty) continue;
    const auto [lo, hi] = *s.dirty;
    // Cleared under the chunk lock, so a stage made after this point marks a new range for the
    // next flush.
    s.dirty.reset();
    const uint64_t begin = lo * chunk->stride;
    // The range ends at the last slot's 320 bytes, not at its stride: with stride 512, lo 2 and hi
    // 5 it covers bytes 1024 to 2880, 1856 bytes.
    const uint64_t end = hi * chunk->stride + kCameraUniformSize;
    writer(chunk->buffer, begin,
           std::span<const uint8_t>(s.staging.data() + begin, static_cast<size_t>(end - begin)));
    ++writes;
  }
  return writes;
}

}  // namespace render_gpu::renderer
