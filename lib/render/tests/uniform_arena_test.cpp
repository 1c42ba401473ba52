/*
 * Tests UniformArena, which hands out fixed-stride slots inside chunk buffers and uploads staged
 * uniform blocks when flushed. take_slot needs a device and stages the block it is given, stage
 * replaces a slot's pending block, and assigning an empty UniformSlot returns its index for reuse.
 * Most tests flush through flush_with with a recording callback and inspect offsets, sizes and
 * bytes. One test flushes through Renderer::render_props and checks the rendered pixels instead.
 */
#include "render/uniform_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "render/renderer.h"
#include "render/tests/render_test_gpu.h"

namespace render_gpu::renderer {
namespace uniform_arena_test {

using test::GpuTest;

// One recorded upload: the destination offset in the chunk buffer, its length, and a copy of the
// bytes so they can be inspected after the flush returns.
struct Write {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<uint8_t> bytes;
};

// Records what a flush would upload instead of sending it.
uint32_t flush_recording(UniformArena& arena, std::vector<Write>& writes) {
  return arena.flush_with([&](const gpu::Buffer&, uint64_t offset, std::span<const uint8_t> b) {
    writes.push_back({offset, b.size(), std::vector<uint8_t>(b.begin(), b.end())});
  });
}

// Builds a block whose colour and emissive alpha carry mark, so different staged blocks can be
// told apart in uploaded bytes.
CameraUniform block_marked(float mark) {
  CameraUniform u{};
  u.base_color = {mark, mark, mark, 1.0f};
  u.emissive = {0, 0, 0, mark};
  return u;
}

TEST(SlotStride, RoundsTheBlockUpToTheOffsetAlignment) {
  struct Case {
    uint64_t alignment;
    uint64_t stride;
  };
  // Each stride is 320 rounded up to a multiple of the alignment, e.g. 128 gives 384 and 256 gives
  // 512; alignments 0 and 1 leave it at 320.
  const Case cases[] = {{256, 512}, {64, 320},  {0, 320},   {1, 320},  {16, 320},
                        {32, 320},  {128, 384}, {320, 320}, {512, 512}};
  for (const Case& c : cases) {
    EXPECT_EQ(slot_stride_for_alignment(c.alignment), c.stride) << "alignment " << c.alignment;
  }
}

// Fixture supplying device() and queue() to the arena tests.
class UniformArenaTest : public GpuTest {};

TEST_F(UniformArenaTest, SlotsAreTakenInOrderAndTheTwoHundredFiftySeventhMakesAChunk) {
  UniformArena arena(512);
  std::vector<UniformSlot> slots;
  for (int i = 0; i < 256; ++i) {
    UniformArena::Taken t = arena.take_slot(device(), block_marked(1));
    // Only the first take creates a chunk, and slot i sits at i times the 512 stride.
    EXPECT_EQ(t.made_chunk, i == 0);
    EXPECT_EQ(t.slot.index(), static_cast<uint64_t>(i));
    EXPECT_EQ(t.slot.offset(), static_cast<uint64_t>(i) * 512);
    slots.push_back(std::move(t.slot));
  }
  EXPECT_EQ(arena.chunk_count(), 1u);
  // A chunk holds 256 slots, so its buffer is 256 * 512 bytes.
  EXPECT_EQ(slots[0].buffer().size(), 256u * 512u);

  // The 257th take opens a second chunk in a different buffer, whose indices start again at 0.
  for (uint64_t want = 0; want < 3; ++want) {
    UniformArena::Taken t = arena.take_slot(device(), block_marked(2));
    EXPECT_EQ(t.made_chunk, want == 0);
    EXPECT_EQ(t.slot.index(), want);
    EXPECT_FALSE(t.slot.buffer() == slots[0].buffer());
    slots.push_back(std::move(t.slot));
  }
  EXPECT_EQ(arena.chunk_count(), 2u);
}

TEST_F(UniformArenaTest, AFreedSlotIsTheNextOneTaken) {
  UniformArena arena(320);
  UniformSlot a = arena.take_slot(device(), block_marked(1)).slot;
  UniformSlot b = arena.take_slot(device(), block_marked(1)).slot;
  UniformSlot c = arena.take_slot(device(), block_marked(1)).slot;
  ASSERT_EQ(b.index(), 1u);
  // Overwriting b with an empty slot releases index 1 back to the arena.
  b = UniformSlot{};
  UniformSlot d = arena.take_slot(device(), block_marked(1)).slot;
  EXPECT_EQ(d.index(), 1u);
  // With no freed index left, the next take goes past the highest index in use, 2.
  UniformSlot e = arena.take_slot(device(), block_marked(1)).slot;
  EXPECT_EQ(e.index(), 3u);
  EXPECT_EQ(a.index(), 0u);
  EXPECT_EQ(c.index(), 2u);
}

TEST_F(UniformArenaTest, AFlushUploadsOneRangePerDirtyChunkAndNothingTwice) {
  UniformArena arena(512);
  std::vector<UniformSlot> slots;
  // 266 slots: 256 fill the first chunk and 10 start the second.
  for (int i = 0; i < 256 + 10; ++i) slots.push_back(arena.take_slot(device(), {}).slot);

  std::vector<Write> writes;
  // Taking a slot stages its first block: both chunks are dirty once.
  EXPECT_EQ(flush_recording(arena, writes), 2u);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].offset, 0u);
  // A range runs from the first to the last dirty slot: 255 full strides plus the last slot's
  // 320-byte block, not a whole stride.
  EXPECT_EQ(writes[0].size, 255u * 512 + 320);
  // The second chunk's slots 0 to 9 give 9 strides plus one block.
  EXPECT_EQ(writes[1].size, 9u * 512 + 320);

  writes.clear();
  // Nothing staged since the last flush means no ranges.
  EXPECT_EQ(flush_recording(arena, writes), 0u);
  EXPECT_TRUE(writes.empty());

  slots[3].stage(block_marked(3));
  slots[200].stage(block_marked(200));
  EXPECT_EQ(flush_recording(arena, writes), 1u);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, 3u * 512);
  // Slots 3 and 200 give a single range that also covers the clean slots between them: 197 strides
  // starting at offset 1536, plus 320.
  EXPECT_EQ(writes[0].size, (200u - 3u) * 512 + 320);
  CameraUniform first{}, last{};
  std::memcpy(&first, writes[0].bytes.data(), sizeof(first));
  // Slot 200 lies 197 strides into the copied range.
  std::memcpy(&last, writes[0].bytes.data() + 197 * 512, sizeof(last));
  EXPECT_EQ(first, block_marked(3));
  EXPECT_EQ(last, block_marked(200));
}

TEST_F(UniformArenaTest, OnlyTheLastBlockStagedBeforeAFlushIsUploaded) {
  UniformArena arena(512);
  UniformSlot slot = arena.take_slot(device(), {}).slot;
  std::vector<Write> writes;
  // Flushes away the blocks staged by take_slot so that only the two stages below are pending.
  flush_recording(arena, writes);
  writes.clear();

  slot.stage(block_marked(1));
  slot.stage(block_marked(2));
  EXPECT_EQ(flush_recording(arena, writes), 1u);
  ASSERT_EQ(writes.size(), 1u);
  // One slot gives one 320-byte range, and it holds the second block.
  EXPECT_EQ(writes[0].size, 320u);
  CameraUniform got{};
  std::memcpy(&got, writes[0].bytes.data(), sizeof(got));
  EXPECT_EQ(got, block_marked(2));
}

TEST_F(UniformArenaTest, AFlushLandsEveryStagedBlockOfAChunkOnTheGpu) {
  // Four props side by side on one chunk, each its own colour; restaging
  // one of them changes only its square in the next frame.
  Renderer r =
      Renderer::new_multisampled(device(), queue(), gpu::TextureFormat::Rgba8Unorm, 64, 16, 1);
  const std::array<float, 4> colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
  std::vector<Prop> props;
  for (int i = 0; i < 4; ++i) {
    CameraUniform block = test::front_block(4.0);
    block.base_color = colors[i];
    block.ambient = {0.5f, 0.5f, 0.5f, 1};
    props.push_back(r.create_prop(test::square(6.0f, 0.0f, -15.0f + 10.0f * i), block));
  }
  // Restaging after creation leaves one pending block per prop, all in the same chunk.
  CameraUniform changed = props[2].uniform;
  changed.base_color = {1, 1, 1, 1};
  props[2].restage(changed);
  std::vector<const Prop*> list;
  for (const Prop& p : props) list.push_back(&p);
  gpu::Texture target = test::make_target(device(), 64, 16);
  r.render_props(test::view_of(target), list);
  // All four pending blocks share one chunk, so rendering costs a single uniform write.
  EXPECT_EQ(r.counters.uniform_writes, 1u);
  const RgbaImage image = test::read_back(device(), queue(), target);
  const std::array<double, 3> want[4] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    // Samples the middle of each 16-pixel column of the 64-wide target; prop 2 must show its
    // restaged white.
    EXPECT_TRUE(test::near_rgb(test::pixel(image, 8 + 16 * i, 8), want[i])) << "prop " << i;
  }
}

TEST_F(UniformArenaTest, SlotsStageAndDropFromManyThreads) {
  UniformArena arena(512);
  std::vector<UniformSlot> slots;
  for (int i = 0; i < 64; ++i) slots.push_back(arena.take_slot(device(), {}).slot);
  std::vector<Write> writes;
  flush_recording(arena, writes);
  writes.clear();

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 100; ++round) {
        // Thread t stages only slots congruent to t mod 4, so no two threads stage the same slot.
        for (int i = t; i < 64; i += 4) slots[i].stage(block_marked(static_cast<float>(i)));
      }
      // Each thread then drops slots congruent to t mod 8, which are the 32 indices whose
      // remainder mod 8 is below 4.
      for (int i = t; i < 64; i += 8) slots[i] = UniformSlot{};
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(flush_recording(arena, writes), 1u);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, 0u);
  // One range spans all 64 slots from offset 0, even though slot 0 was dropped after being staged.
  EXPECT_EQ(writes[0].size, 63u * 512 + 320);
  // The 32 dropped slots come back before any new index.
  std::vector<UniformSlot> again;
  std::vector<bool> seen(64, false);
  for (int i = 0; i < 32; ++i) {
    again.push_back(arena.take_slot(device(), {}).slot);
    ASSERT_LT(again.back().index(), 64u);
    // A dropped index has the same remainder mod 8 as mod 4.
    EXPECT_EQ(again.back().index() % 8, again.back().index() % 4) << "a dropped slot";
    EXPECT_FALSE(seen[again.back().index()]);
    seen[again.back().index()] = true;
  }
  // Once every freed index is reused, the next take gets a fresh index, 64.
  EXPECT_EQ(arena.take_slot(device(), {}).slot.index(), 64u);
}

}  // namespace uniform_arena_test
}  // namespace render_gpu::renderer
