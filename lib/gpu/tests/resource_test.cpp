// The guarantees callers rely on: zeroed new resources, initial contents
// landing whole with the rest of the buffer zero, staged writes in queue
// order, mappings completed by polling, layouts tracked across encoders,
// objects kept alive while the GPU uses them, harmless empty work,
// thousands of small resources sharing a few memory blocks, staged writes
// that give their room back once done, and names that go with their objects.
#include <malloc.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "contract/sanitized.h"
#include "gpu/tests/flat_pipeline.h"
#include "gpu/tests/gpu_test_support.h"
#include "shaders/gpu_test_tinted.spv.h"

namespace gpu::test {
namespace {

class ResourceTest : public GpuTest {
 protected:
  Buffer buffer(uint64_t size, BufferUsage usage, const char* label = "test-buffer") {
    auto b = device().create_buffer({label, size, usage});
    EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error());
    return b.ok() ? *b : Buffer{};
  }
  // Copies `source` into a fresh map-read buffer and returns its bytes.
  std::vector<uint8_t> read_buffer(const Buffer& source) {
    Buffer staging = buffer(source.size(), BufferUsage::MapRead | BufferUsage::CopyDst);
    CommandEncoder e = device().create_command_encoder("test-read-buffer");
    e.copy_buffer_to_buffer(source, 0, staging, 0, source.size());
    auto cb = e.finish();
    EXPECT_TRUE(cb.ok());
    EXPECT_TRUE(queue().submit(*cb).ok());
    return map_all(staging);
  }
  std::vector<uint8_t> map_all(const Buffer& b) {
    MapAsyncStatus status = MapAsyncStatus::Aborted;
    b.map_async(MapMode::Read, 0, kWholeSize,
                [&](MapAsyncStatus s, std::string_view) { status = s; });
    EXPECT_TRUE(device().poll(PollType::Wait).ok());
    EXPECT_EQ(status, MapAsyncStatus::Success);
    auto range = b.get_mapped_range();
    EXPECT_TRUE(range.ok());
    std::vector<uint8_t> out;
    if (range.ok()) out.assign(range->begin(), range->end());
    b.unmap();
    return out;
  }
};

TEST_F(ResourceTest, NewBuffersReadAsZero) {
  for (BufferUsage usage :
       {BufferUsage::Uniform | BufferUsage::CopySrc, BufferUsage::Vertex | BufferUsage::CopySrc}) {
    Buffer b = buffer(1000, usage);
    const auto bytes = read_buffer(b);
    ASSERT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 1000);
  }
  Buffer mappable = buffer(64, BufferUsage::MapRead | BufferUsage::CopyDst);
  const auto bytes = map_all(mappable);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 64);
}

TEST_F(ResourceTest, WritesLandInQueueOrder) {
  // write 1, copy, write 2, copy: each copy sees the write before it. A copy
  // recorded before the second write but submitted after it sees write 2,
  // since writes land before the next submission.
  Buffer b = buffer(16, BufferUsage::CopySrc | BufferUsage::CopyDst);
  Buffer r1 = buffer(16, BufferUsage::MapRead | BufferUsage::CopyDst, "r1");
  Buffer r2 = buffer(16, BufferUsage::MapRead | BufferUsage::CopyDst, "r2");
  Buffer r3 = buffer(16, BufferUsage::MapRead | BufferUsage::CopyDst, "r3");
  const std::vector<uint8_t> ones(16, 1), twos(16, 2);
  ASSERT_TRUE(queue().write_buffer(b, 0, ones).ok());
  CommandEncoder e1 = device().create_command_encoder("copy-1");
  e1.copy_buffer_to_buffer(b, 0, r1, 0, 16);
  CommandEncoder e3 = device().create_command_encoder("copy-3");
  e3.copy_buffer_to_buffer(b, 0, r3, 0, 16);
  ASSERT_TRUE(queue().submit(*e1.finish()).ok());
  ASSERT_TRUE(queue().write_buffer(b, 0, twos).ok());
  CommandEncoder e2 = device().create_command_encoder("copy-2");
  e2.copy_buffer_to_buffer(b, 0, r2, 0, 16);
  ASSERT_TRUE(queue().submit({*e2.finish(), *e3.finish()}).ok());
  EXPECT_EQ(map_all(r1), ones);
  EXPECT_EQ(map_all(r2), twos);
  EXPECT_EQ(map_all(r3), twos);
}

TEST_F(ResourceTest, PartialWritesKeepTheRest) {
  Buffer b = buffer(12, BufferUsage::CopySrc | BufferUsage::CopyDst);
  const std::vector<uint8_t> mid = {9, 9, 9, 9};
  ASSERT_TRUE(queue().write_buffer(b, 4, mid).ok());
  EXPECT_EQ(read_buffer(b), (std::vector<uint8_t>{0, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0}));
}

TEST_F(ResourceTest, InitialContentsLandWholeWithTheRestZero) {
  // Contents that fill their buffer go up without a zero fill, so the memory
  // under each case first holds a dropped buffer's 0xff bytes.
  const struct {
    size_t contents;
    uint64_t size;
  } cases[] = {{16, 0}, {16, 16}, {13, 0}, {13, 16}, {13, 32}, {8, 64}, {1, 0}, {0, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.contents) + " bytes into " + std::to_string(c.size));
    const uint64_t size = std::max<uint64_t>(c.size, (c.contents + 3) & ~size_t{3});
    {
      auto dirty = device().create_buffer_init({"test-dirty", 0, BufferUsage::Vertex},
                                               std::vector<uint8_t>(size + 64, 0xff));
      ASSERT_TRUE(dirty.ok());
      ASSERT_TRUE(queue().submit(std::vector<CommandBuffer>{}).ok());
    }
    ASSERT_TRUE(device().poll(PollType::Wait).ok());
    std::vector<uint8_t> contents(c.contents);
    std::iota(contents.begin(), contents.end(), uint8_t{1});
    auto b = device().create_buffer_init({"test-init", c.size, BufferUsage::CopySrc}, contents);
    ASSERT_TRUE(b.ok()) << b.error();
    std::vector<uint8_t> want(size, 0);
    std::copy(contents.begin(), contents.end(), want.begin());
    EXPECT_EQ(read_buffer(*b), want);
  }
}

TEST_F(ResourceTest, MappingCompletesOnlyInsideAPoll) {
  Buffer b = buffer(32, BufferUsage::MapRead | BufferUsage::CopyDst);
  Buffer src = buffer(32, BufferUsage::CopySrc | BufferUsage::CopyDst);
  CommandEncoder e = device().create_command_encoder("fill");
  e.copy_buffer_to_buffer(src, 0, b, 0, 32);
  ASSERT_TRUE(queue().submit(*e.finish()).ok());
  int calls = 0;
  MapAsyncStatus status = MapAsyncStatus::Aborted;
  b.map_async(MapMode::Read, 0, 32, [&](MapAsyncStatus s, std::string_view) {
    ++calls;
    status = s;
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(b.map_state(), MapState::Pending);
  EXPECT_FALSE(b.get_mapped_range().ok());
  ASSERT_TRUE(device().poll(PollType::Wait).ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, MapAsyncStatus::Success);
  EXPECT_EQ(b.map_state(), MapState::Mapped);
  ASSERT_TRUE(device().poll(PollType::Wait).ok());
  EXPECT_EQ(calls, 1);
  // A mapped buffer may not be used by a submission or written.
  CommandEncoder again = device().create_command_encoder("while-mapped");
  again.copy_buffer_to_buffer(src, 0, b, 0, 32);
  auto submitted = queue().submit(*again.finish());
  ASSERT_FALSE(submitted.ok());
  EXPECT_NE(submitted.error().find("is mapped"), std::string::npos) << submitted.error();
  b.unmap();
  EXPECT_EQ(b.map_state(), MapState::Unmapped);
}

TEST_F(ResourceTest, MappingMisuseIsReportedThroughTheCallback) {
  struct Case {
    const char* name;
    BufferUsage usage;
    uint64_t offset, size;
    const char* error;
  };
  const Case cases[] = {
      {"no map-read usage", BufferUsage::CopyDst | BufferUsage::Uniform, 0, kWholeSize,
       "lacks map-read usage"},
      {"past the end", BufferUsage::MapRead | BufferUsage::CopyDst, 8, 64, "reaches past"},
      {"unaligned", BufferUsage::MapRead | BufferUsage::CopyDst, 4, 8, "multiple of 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = buffer(32, c.usage);
    MapAsyncStatus status = MapAsyncStatus::Success;
    std::string message;
    b.map_async(MapMode::Read, c.offset, c.size, [&](MapAsyncStatus s, std::string_view m) {
      status = s;
      message = m;
    });
    EXPECT_EQ(status, MapAsyncStatus::ValidationError);
    EXPECT_NE(message.find(c.error), std::string::npos) << message;
  }
  // Unmapping a pending request aborts it.
  Buffer b = buffer(32, BufferUsage::MapRead | BufferUsage::CopyDst);
  MapAsyncStatus status = MapAsyncStatus::Success;
  b.map_async(MapMode::Read, 0, kWholeSize,
              [&](MapAsyncStatus s, std::string_view) { status = s; });
  b.unmap();
  EXPECT_EQ(status, MapAsyncStatus::Aborted);
}

TEST_F(ResourceTest, ObjectsDroppedWhileInUseLiveUntilTheWorkIsDone) {
  // Everything a draw uses is dropped right after the submission; the
  // validation layer would report any object destroyed under the GPU.
  Texture kept_target = make_texture(device(), 32, 32, TextureFormat::Rgba8Unorm);
  {
    RenderPipeline pipeline =
        flat_pipeline(device(), {.label = "dropped-pipeline", .blend = std::nullopt});
    const std::vector<float> tri = {-1, -1, 0, 1, 0, 0, 1, 1, -1, 0, 1,
                                    0,  0,  1, 0, 1, 0, 1, 0, 0,  1};
    auto vb =
        device().create_buffer_init({"dropped-vertices", 0, BufferUsage::Vertex}, bytes_of(tri));
    Texture scratch = make_texture(device(), 32, 32, TextureFormat::Rgba8Unorm);
    CommandEncoder e = device().create_command_encoder("dropped");
    for (const Texture& t : {scratch, kept_target}) {
      RenderPassColorAttachment a;
      a.view = view_of(t);
      RenderPass pass = e.begin_render_pass({"dropped-pass", {a}, std::nullopt});
      pass.set_pipeline(pipeline);
      pass.set_vertex_buffer(0, *vb);
      pass.draw(3);
    }
    ASSERT_TRUE(queue().submit(*e.finish()).ok());
    // An encoder and a command buffer that are never submitted.
    CommandEncoder unused = device().create_command_encoder("never-submitted");
    unused.copy_buffer_to_buffer(buffer(8, BufferUsage::CopySrc), 0,
                                 buffer(8, BufferUsage::CopyDst), 0, 8);
    auto never = unused.finish();
    ASSERT_TRUE(never.ok());
  }
  ASSERT_TRUE(device().poll(PollType::Wait).ok());
  auto rgba = read_texture(device(), queue(), kept_target);
  ASSERT_EQ(rgba.size(), 32u * 32 * 4);
  EXPECT_EQ(pixel(rgba, 32, 16, 20)[0], 255);
}

TEST_F(ResourceTest, LayoutsAreTrackedAcrossEncodersSubmittedOutOfOrder) {
  // The copy is recorded before the pass that fills the texture, and the
  // write of the texture's data comes between: the submission order decides.
  TextureDescriptor d;
  d.label = "tracked";
  d.size = {3, 2, 1};
  d.format = TextureFormat::Rgba8Unorm;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst;
  auto tex = device().create_texture(d);
  ASSERT_TRUE(tex.ok());
  Buffer out = buffer(256 * 2, BufferUsage::MapRead | BufferUsage::CopyDst);
  CommandEncoder copy = device().create_command_encoder("copy-first-recorded");
  ImageCopyTexture src;
  src.texture = *tex;
  copy.copy_texture_to_buffer(src, {out, {0, 256, 2}}, {3, 2, 1});
  CommandEncoder paint = device().create_command_encoder("paint");
  {
    RenderPassColorAttachment a;
    a.view = view_of(*tex);
    a.clear_value = {1, 0, 0, 1};
    RenderPass pass = paint.begin_render_pass({"paint-pass", {a}, std::nullopt});
  }
  auto copy_cb = copy.finish();
  auto paint_cb = paint.finish();
  ASSERT_TRUE(copy_cb.ok() && paint_cb.ok());
  ASSERT_TRUE(queue().submit(*paint_cb).ok());
  // Then overwrite one texel (a 12-byte row: tight rows are fine here).
  const std::vector<uint8_t> green = {0, 255, 0, 255};
  ImageCopyTexture dst;
  dst.texture = *tex;
  dst.origin = {2, 1, 0};
  ASSERT_TRUE(queue().write_texture(dst, green, {0, 4, 1}, {1, 1, 1}).ok());
  ASSERT_TRUE(queue().submit(*copy_cb).ok());
  const auto bytes = map_all(out);
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 256 + 8, bytes.begin() + 256 + 12), green);
}

TEST_F(ResourceTest, ATextureCopiedOntoAnotherLandsItsTexelsWhereAsked) {
  // A 2x1 region from (1, 0) of a written texture onto (2, 1) of a cleared
  // one, after which the destination is drawn on again: the copy's texels
  // and the clear around them both stay.
  const TextureUsage usage =
      TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst;
  Texture from = make_texture(device(), 4, 2, TextureFormat::Rgba8Unorm, 1, usage);
  Texture onto = make_texture(device(), 4, 3, TextureFormat::Rgba8Unorm, 1, usage);
  std::vector<uint8_t> texels;
  for (uint8_t i = 0; i < 8; ++i) texels.insert(texels.end(), {i, uint8_t(10 * i), 7, 255});
  ImageCopyTexture from_copy;
  from_copy.texture = from;
  ASSERT_TRUE(queue().write_texture(from_copy, texels, {0, 16, 2}, {4, 2, 1}).ok());
  CommandEncoder e = device().create_command_encoder("texture-copy");
  {
    RenderPassColorAttachment a;
    a.view = view_of(onto);
    a.clear_value = {0, 0, 1, 1};
    RenderPass clear = e.begin_render_pass({"clear", {a}, std::nullopt});
  }
  ImageCopyTexture src;
  src.texture = from;
  src.origin = {1, 0, 0};
  ImageCopyTexture dst;
  dst.texture = onto;
  dst.origin = {2, 1, 0};
  e.copy_texture_to_texture(src, dst, {2, 1, 1});
  {
    RenderPassColorAttachment a;
    a.view = view_of(onto);
    a.load_op = LoadOp::Load;
    RenderPass after = e.begin_render_pass({"after", {a}, std::nullopt});
  }
  auto cb = e.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(queue().submit(*cb).ok());
  const auto rgba = read_texture(device(), queue(), onto);
  ASSERT_EQ(rgba.size(), 4u * 3 * 4);
  EXPECT_EQ(pixel(rgba, 4, 2, 1), (std::array<uint8_t, 4>{1, 10, 7, 255}));
  EXPECT_EQ(pixel(rgba, 4, 3, 1), (std::array<uint8_t, 4>{2, 20, 7, 255}));
  for (const auto& [x, y] : {std::pair{1u, 1u}, std::pair{2u, 0u}, std::pair{3u, 2u}}) {
    EXPECT_EQ(pixel(rgba, 4, x, y), (std::array<uint8_t, 4>{0, 0, 255, 255})) << x << "," << y;
  }
}

TEST_F(ResourceTest, EmptyBuffersAndDrawsAreHarmless) {
  Buffer empty = buffer(0, BufferUsage::Vertex | BufferUsage::CopyDst);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(queue().write_buffer(empty, 0, {}).ok());
  RenderPipeline pipeline =
      flat_pipeline(device(), {.label = "empty-draws", .blend = std::nullopt});
  Buffer empty_index = buffer(0, BufferUsage::Index);
  Texture target = make_texture(device(), 4, 4, TextureFormat::Rgba8Unorm);
  CommandEncoder e = device().create_command_encoder("empty");
  {
    RenderPassColorAttachment a;
    a.view = view_of(target);
    a.clear_value = {0, 0, 1, 1};
    RenderPass pass = e.begin_render_pass({"empty-pass", {a}, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, empty);
    pass.set_index_buffer(empty_index, IndexFormat::Uint32);
    pass.draw(0);
    pass.draw(3, 0);
    pass.draw_indexed(0);
    pass.set_viewport(0, 0, 0, 0);
  }
  auto cb = e.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(queue().submit(*cb).ok());
  ASSERT_TRUE(queue().submit(std::vector<CommandBuffer>{}).ok());
  auto rgba = read_texture(device(), queue(), target);
  EXPECT_EQ(pixel(rgba, 4, 2, 2), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(ResourceTest, ARaceSceneOfPropsSharesAFewMemoryBlocks) {
  // 1,100 props with a vertex buffer, an index buffer and a bind group each
  // (over windows of shared uniform chunks, 512 bytes apart), drawn in one
  // pass: far more objects than a driver allows separate allocations for.
  const MemoryStats before = device().memory_stats();
  auto module = device().create_shader_module({"test-tinted", skorv_shaders::gpu_test_tinted});
  auto bgl = device().create_bind_group_layout(
      {"prop-bgl",
       {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex | ShaderStage::Fragment)}});
  ASSERT_TRUE(bgl.ok());
  auto layout = device().create_pipeline_layout({"prop-layout", {*bgl}});
  RenderPipelineDescriptor pd;
  pd.label = "prop-pipeline";
  pd.layout = *layout;
  pd.vertex = {*module,
               "vs_main",
               {{24,
                 VertexStepMode::Vertex,
                 {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x3, 12, 1}}}}};
  pd.fragment = FragmentState{*module, "fs_main", {{TextureFormat::Rgba8Unorm, {}}}};
  auto pipeline = device().create_render_pipeline(pd);
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();

  constexpr int kProps = 1100;
  constexpr int kSlots = 256;
  std::vector<Buffer> chunks;
  for (int c = 0; c < (kProps + kSlots - 1) / kSlots; ++c) {
    std::vector<float> blocks(kSlots * 128, 0.0f);  // 512 bytes per slot
    for (int s = 0; s < kSlots; ++s) {
      float* m = &blocks[s * 128];
      m[0] = m[5] = m[10] = 0.02f;
      m[15] = 1;
      const int i = c * kSlots + s;
      m[12] = -0.95f + 0.057f * (i % 34);
      m[13] = -0.95f + 0.057f * (i / 34);
      m[16] = 1;
      m[19] = 1;
    }
    auto chunk = device().create_buffer_init(
        {"prop-uniform-chunk", 0, BufferUsage::Uniform | BufferUsage::CopyDst}, bytes_of(blocks));
    ASSERT_TRUE(chunk.ok());
    chunks.push_back(*chunk);
  }
  struct Prop {
    Buffer vertices, indices;
    BindGroup group;
  };
  std::vector<Prop> props;
  const std::vector<float> quad = {-1, -1, 0, 0, 0, 1, 1,  -1, 0, 0, 0, 1,
                                   1,  1,  0, 0, 0, 1, -1, 1,  0, 0, 0, 1};
  const std::vector<uint32_t> idx = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < kProps; ++i) {
    Prop p;
    auto vb = device().create_buffer_init(
        {"prop-vertices", 0, BufferUsage::Vertex | BufferUsage::CopyDst}, bytes_of(quad));
    auto ib = device().create_buffer_init({"prop-indices", 0, BufferUsage::Index}, bytes_of(idx));
    ASSERT_TRUE(vb.ok() && ib.ok());
    p.vertices = *vb;
    p.indices = *ib;
    auto g = device().create_bind_group(
        {"prop-camera-bg",
         *bgl,
         {BindGroupEntry::of_buffer(0, chunks[i / kSlots], uint64_t(i % kSlots) * 512, 320)}});
    ASSERT_TRUE(g.ok()) << g.error();
    p.group = *g;
    props.push_back(std::move(p));
  }
  const MemoryStats during = device().memory_stats();
  EXPECT_LE(during.device_memory_blocks - before.device_memory_blocks, 6u);
  EXPECT_GE(during.live_allocations - before.live_allocations, uint64_t{2 * kProps});
  EXPECT_GT(during.descriptor_pools, 1u);  // the pools grew as groups were made

  Texture target = make_texture(device(), 64, 64, TextureFormat::Rgba8Unorm);
  CommandEncoder e = device().create_command_encoder("props");
  {
    RenderPassColorAttachment a;
    a.view = view_of(target);
    RenderPass pass = e.begin_render_pass({"props-pass", {a}, std::nullopt});
    pass.set_pipeline(*pipeline);
    for (const Prop& p : props) {
      pass.set_bind_group(0, p.group);
      pass.set_vertex_buffer(0, p.vertices);
      pass.set_index_buffer(p.indices, IndexFormat::Uint32);
      pass.draw_indexed(6);
    }
  }
  auto cb = e.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(queue().submit(*cb).ok());
  auto rgba = read_texture(device(), queue(), target);
  // Prop 0 sits at the bottom-left corner: clip (-0.95, -0.95).
  EXPECT_EQ(pixel(rgba, 64, 1, 62)[0], 255);
  props.clear();
  chunks.clear();
  ASSERT_TRUE(device().poll(PollType::Wait).ok());
  EXPECT_LE(device().memory_stats().live_allocations, before.live_allocations + 4);
}

TEST_F(ResourceTest, AFreshDeviceMapsASmallBlockFirstAndLargerOnesAsItFills) {
  // A device of its own, so that the blocks counted are this test's.
  DeviceDescriptor d;
  d.label = "skorv-gpu.tests.blocks";
  d.required_limits = game_limits();
  auto fresh = test_device().adapter.request_device(d);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  const auto made = [&](uint64_t size) {
    auto b = fresh->create_buffer({"test-block-buffer", size, BufferUsage::Vertex});
    EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error());
    return b.ok() ? *b : Buffer{};
  };
  constexpr uint64_t MiB = 1u << 20;
  const MemoryStats before = fresh->memory_stats();
  std::vector<Buffer> held = {made(256)};
  const MemoryStats first = fresh->memory_stats();
  EXPECT_EQ(first.device_memory_blocks, before.device_memory_blocks + 1);
  EXPECT_EQ(first.device_memory_bytes - before.device_memory_bytes, 4 * MiB);
  // 24 MiB more, a mebibyte at a time: each new block twice the last, so a
  // handful of blocks holds it all and none is more than twice what it took.
  for (int i = 0; i < 24; ++i) held.push_back(made(MiB));
  const MemoryStats filled = fresh->memory_stats();
  const uint64_t blocks = filled.device_memory_blocks - before.device_memory_blocks;
  const uint64_t bytes = filled.device_memory_bytes - before.device_memory_bytes;
  EXPECT_GE(blocks, 2u);
  EXPECT_LE(blocks, 4u);
  EXPECT_GE(bytes, 25 * MiB);
  EXPECT_LE(bytes, 4 * MiB + 8 * MiB + 16 * MiB + 32 * MiB);
  // Larger than half the largest block: memory of its own, as before.
  held.push_back(made(20 * MiB));
  EXPECT_EQ(fresh->memory_stats().device_memory_bytes - filled.device_memory_bytes, 20 * MiB);
  held.clear();
  ASSERT_TRUE(fresh->poll(PollType::Wait).ok());
}

TEST_F(ResourceTest, ABurstOfStagedWritesGivesItsRoomBackOnceDone) {
  // What a mode's build uploads at once: many writes of the usual size and
  // a few larger than a staging chunk, all waiting for one submission. Once
  // done, the staging room left is a few chunks, whatever the burst took.
  ASSERT_TRUE(device().poll(PollType::Wait).ok());
  const MemoryStats before = device().memory_stats();
  Buffer target = buffer(6u << 20, BufferUsage::CopyDst | BufferUsage::CopySrc);
  const std::vector<uint8_t> small(1u << 20, 7);
  const std::vector<uint8_t> large(6u << 20, 9);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(queue().write_buffer(target, 0, small).ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue().write_buffer(target, 0, large).ok());
    ASSERT_TRUE(queue().submit(std::vector<CommandBuffer>{}).ok());
    ASSERT_TRUE(device().poll(PollType::Wait).ok());
    // Whatever a later write needs, the room that is kept stays the same.
    const MemoryStats after = device().memory_stats();
    EXPECT_LE(after.live_allocations, before.live_allocations + 1 + 3) << "round " << round;
  }
  EXPECT_EQ(read_buffer(target)[(6u << 20) - 1], 9);
}

// The validation layer keeps the name of every object it is told of until
// the name is taken off, and never hands out a handle twice: objects that
// took their names to their end would leave them in its table for good, as
// every trip through the game's menus did, a megabyte or two a trip. Many named
// objects made and dropped one after another leave the heap as it was.
TEST_F(ResourceTest, NamedObjectsTakeTheirNamesAlongWhenDropped) {
  if (!validation_requested()) GTEST_SKIP() << "SKORV_VALIDATION is not 1";
  if (skorv3d_contract::ADDRESS_SANITIZED)
    GTEST_SKIP() << "the sanitizer keeps freed memory from the heap's figures";
  const std::string label(64, 'n');
  const auto make_and_drop = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Buffer b = buffer(16, BufferUsage::Uniform, label.c_str());
      SamplerDescriptor sd;
      sd.label = label;
      auto sampler = device().create_sampler(sd);
      ASSERT_TRUE(sampler.ok());
      // What was dropped ends once the device has looked at its work.
      if (i % 100 == 99) {
        ASSERT_TRUE(device().poll(PollType::Wait).ok());
      }
    }
  };
  const auto heap_in_use = [] {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  make_and_drop(1000);
  const std::size_t before = heap_in_use();
  constexpr int kObjects = 5000;
  make_and_drop(kObjects);
  const std::size_t after = heap_in_use();
  // Kept names would be well over a hundred bytes each: a megabyte and more.
  EXPECT_LT(after, before + (std::size_t{256} << 10))
      << "the heap grew by " << (after - before) / 1024 << " KiB over " << kObjects
      << " buffers and as many samplers";
}

}  // namespace
}  // namespace gpu::test
