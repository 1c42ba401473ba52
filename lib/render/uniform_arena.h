#pragma once
// Per-prop uniform blocks packed into shared GPU chunks of 256 slots.
//
// Every prop carries its own 320-byte CameraUniform. Rather than one buffer
// per prop, the blocks live in chunks of 256 fixed-stride slots; scene code
// stages a block into the CPU copy of its chunk whenever it changes, and once
// a frame UniformArena::flush uploads, per chunk, one contiguous range that
// covers every slot staged since the last flush. A prop's bind group points at
// its own window of the chunk buffer, so nothing is rebuilt when a block
// changes.
//
// Locks: one for the arena's chunk list, one per chunk. Whenever both are
// held the list lock is taken first (taking a slot, flushing); staging and
// releasing a slot take only the chunk lock, so both may happen from any
// thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gpu/buffer.h"
#include "gpu/device.h"

namespace render_gpu::renderer {

// The lit shader's per-prop block: f32 throughout, every member 16-byte
// aligned, matrices column-major (column c, row r at index c * 4 + r),
// uploaded as it is.
struct CameraUniform {
  std::array<float, 16> view_proj{};  // camera view-projection
  std::array<float, 16> model{};      // model to world; rotation, uniform scale, translation
  std::array<float, 4> light_dir{};   // xyz toward the key light
  std::array<float, 4> ambient{};     // rgb ambient colour and strength
  std::array<float, 4> base_color{};  // rgb surface colour, a opacity (below 1: blended)
  std::array<float, 4> cam_pos{};     // xyz camera position in world space
  std::array<float, 4> cel{};         // bands, camera rim strength, rim exponent, band softener
  std::array<float, 4> outline{};     // hull width, rim tint, z and w unused
  std::array<float, 4> line_color{};  // rgb ink colour, a ink alpha
  std::array<float, 4> fill_dir{};    // xyz toward the fill light, w fill bands (below 1: smooth)
  std::array<float, 4> fill_color{};  // rgb fill colour times strength
  std::array<float, 4> rim_dir{};     // xyz toward the rim light, w exponent (0 or less: cel.z)
  std::array<float, 4> rim_color{};   // rgb rim-light colour times strength
  std::array<float, 4> emissive{};    // rgb added after lighting, w shadow immunity 0..1

  bool operator==(const CameraUniform&) const = default;
};
static_assert(sizeof(CameraUniform) == 320, "the per-prop block is 320 bytes");
static_assert(offsetof(CameraUniform, view_proj) == 0);
static_assert(offsetof(CameraUniform, model) == 64);
static_assert(offsetof(CameraUniform, light_dir) == 128);
static_assert(offsetof(CameraUniform, ambient) == 144);
static_assert(offsetof(CameraUniform, base_color) == 160);
static_assert(offsetof(CameraUniform, cam_pos) == 176);
static_assert(offsetof(CameraUniform, cel) == 192);
static_assert(offsetof(CameraUniform, outline) == 208);
static_assert(offsetof(CameraUniform, line_color) == 224);
static_assert(offsetof(CameraUniform, fill_dir) == 240);
static_assert(offsetof(CameraUniform, fill_color) == 256);
static_assert(offsetof(CameraUniform, rim_dir) == 272);
static_assert(offsetof(CameraUniform, rim_color) == 288);
static_assert(offsetof(CameraUniform, emissive) == 304);

inline constexpr uint64_t kCameraUniformSize = sizeof(CameraUniform);
inline constexpr uint64_t kSlotsPerChunk = 256;

// 320 rounded up to the device's uniform-offset alignment (an alignment of 0
// counts as 1): 512 at 256, 320 at 64 or any other divisor of 320.
uint64_t slot_stride_for_alignment(uint64_t alignment);

// What a chunk's lock guards.
struct ChunkState {
  std::vector<uint8_t> staging;                        // CPU copy, zero at creation
  std::optional<std::pair<uint64_t, uint64_t>> dirty;  // (min, max) slots staged since a flush
  std::vector<uint64_t> free;                          // free slots, the back is taken first
};

// One GPU buffer of 256 slots and its CPU copy. Shared by the arena's list and
// by every slot on it; freed when the last of them goes.
struct Chunk {
  gpu::Buffer buffer;  // "render-gpu.prop-uniform-chunk", uniform and copy-destination
  uint64_t stride = 0;
  std::mutex lock;
  ChunkState state;
};

// One prop's window of a chunk: bytes [index * stride, index * stride + 320).
// Dropping it returns the index to the chunk (a slot freed last is reused
// first); the bytes it staged stay where they are.
class UniformSlot {
 public:
  UniformSlot() = default;
  UniformSlot(std::shared_ptr<Chunk> chunk, uint64_t index)
      : chunk_(std::move(chunk)), index_(index) {}
  UniformSlot(UniformSlot&& other) noexcept { *this = std::move(other); }
  UniformSlot& operator=(UniformSlot&& other) noexcept;
  UniformSlot(const UniformSlot&) = delete;
  UniformSlot& operator=(const UniformSlot&) = delete;
  ~UniformSlot() { release(); }

  explicit operator bool() const { return chunk_ != nullptr; }
  uint64_t index() const { return index_; }
  uint64_t offset() const;
  const gpu::Buffer& buffer() const;
  const std::shared_ptr<Chunk>& chunk() const { return chunk_; }

  // Copies the block into the slot's window of the staging copy and widens
  // the chunk's dirty range. Only the last block before a flush reaches the
  // GPU.
  void stage(const CameraUniform& block) const;

 private:
  void release();

  std::shared_ptr<Chunk> chunk_;
  uint64_t index_ = 0;
};

// Where one flushed range goes: the chunk buffer, its byte offset and bytes.
using UniformWriter =
    std::function<void(const gpu::Buffer& buffer, uint64_t offset, std::span<const uint8_t> bytes)>;

class UniformArena {
 public:
  explicit UniformArena(uint64_t stride = kCameraUniformSize);
  UniformArena(UniformArena&&) noexcept = default;
  UniformArena& operator=(UniformArena&&) noexcept = default;

  uint64_t stride() const { return stride_; }
  size_t chunk_count() const;

  struct Taken {
    UniformSlot slot;
    bool made_chunk = false;
  };
  // Takes the first free slot of the first chunk that has one (making a new
  // chunk when none has) and stages `initial` into it before the list lock is
  // let go, so a flush never sees a taken slot without its block.
  Taken take_slot(const gpu::Device& device, const CameraUniform& initial);

  // Uploads, per chunk in list order, the one range covering its dirty slots
  // and clears it; returns the number of writes issued.
  uint32_t flush(const gpu::Queue& queue);
  // The same, handing each range to `writer` instead of a queue.
  uint32_t flush_with(const UniformWriter& writer);

 private:
  struct List {
    std::mutex lock;
    std::vector<std::shared_ptr<Chunk>> chunks;
  };
  uint64_t stride_ = kCameraUniformSize;
  std::unique_ptr<List> list_;
};

}  // namespace render_gpu::renderer
