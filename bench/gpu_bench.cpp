// Frames per second of the GPU layer on a headless device: a 720x720 frame of
// a field of boxes drawn with 4x multisampling (one draw per box, each with
// its own dynamic uniform offset), and the readback of such a frame. The
// numbers to compare the renderer with once it draws real scenes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "render/headless.h"
#include "shaders/gpu_test_tinted.spv.h"

namespace gpu_bench {

using render_gpu::headless::HeadlessDevice;

// The target side in pixels: every texture here, the readback size and the bytes counted in
// BM_Readback720 (720 x 720 x 4 = 2,073,600 a frame) follow from it.
constexpr uint32_t kSize = 720;
constexpr int kGrid = 24;  // 576 boxes
// Bytes between two boxes' blocks in the uniform buffer: each block is 80 bytes (20 floats), so
// box i's dynamic offset is i * 256, and the buffer holds 576 * 256 = 147,456 bytes.
constexpr uint32_t kStride = 256;

// Everything one frame needs, built once by make_scene and reused by every iteration. Members are
// destroyed in reverse order, so hd, declared first, outlives every resource made from its device.
struct Scene {
  HeadlessDevice hd;
  // msaa and depth are the 4-sample attachments drawn into; target is the single-sample texture
  // they resolve to and the one read back.
  gpu::Texture target, msaa, depth;
  gpu::TextureView target_view, msaa_view, depth_view;
  gpu::RenderPipeline pipeline;
  gpu::Buffer vertices, indices, blocks;
  gpu::BindGroup group;
  uint32_t index_count = 0;
};

// A unit box with flat-shaded faces: 24 vertices (position, normal), 36
// indices, each face wound counter-clockwise seen from outside (u x w = n).
void box_mesh(std::vector<float>& v, std::vector<uint32_t>& i) {
  struct Face {
    float n[3], u[3], w[3];
  };
  const Face faces[6] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Face& f : faces) {
    // Each vertex is 6 floats, so this is the index of this face's first vertex.
    const uint32_t base = static_cast<uint32_t>(v.size() / 6);
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const auto& c : corners) {
      // Corner position is the face centre n * 0.5 plus the corner along u and w: for the +x face
      // the corner (-0.5, -0.5) lands at (0.5, -0.5, -0.5).
      for (int k = 0; k < 3; ++k) v.push_back(f.n[k] * 0.5f + f.u[k] * c[0] + f.w[k] * c[1]);
      for (int k = 0; k < 3; ++k) v.push_back(f.n[k]);
    }
    // Two triangles over the four corners, sharing the diagonal from corner 0 to corner 2.
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) i.push_back(base + k);
  }
}

template <class T>
T must(gpu::Result<T> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "gpu bench: %s: %s\n", what, r.error().c_str());
    std::abort();
  }
  return std::move(r).value();
}

gpu::Texture texture(const gpu::Device& d, const char* label, gpu::TextureFormat format,
                     uint32_t samples) {
  gpu::TextureDescriptor t;
  t.label = label;
  t.size = {kSize, kSize, 1};
  t.sample_count = samples;
  t.format = format;
  t.usage = gpu::TextureUsage::RenderAttachment;
  return must(d.create_texture(t), label);
}

std::optional<Scene> make_scene() {
  auto r = render_gpu::headless::request_headless_device();
  // No adapter (a failed request or an empty result) gives nullopt so the benchmarks can skip;
  // anything failing after this aborts through must.
  if (!r.ok() || !r->has_value()) return std::nullopt;
  Scene s;
  s.hd = std::move(**r);
  const gpu::Device& d = s.hd.device;
  s.target = must(render_gpu::headless::make_color_target(d, kSize, kSize), "target");
  s.msaa = texture(d, "bench.msaa", gpu::TextureFormat::Rgba8UnormSrgb, 4);
  s.depth = texture(d, "bench.depth", gpu::TextureFormat::Depth32Float, 4);
  s.target_view = must(s.target.create_view(), "view");
  s.msaa_view = must(s.msaa.create_view(), "view");
  s.depth_view = must(s.depth.create_view(), "view");

  auto module =
      must(d.create_shader_module({"bench.tinted", skorv_shaders::gpu_test_tinted}), "module");
  // One uniform binding seen by both stages; its last argument lets each draw pass its own offset
  // into the block buffer.
  auto bgl = must(d.create_bind_group_layout(
                      {"bench.prop-bgl",
                       {gpu::BindGroupLayoutEntry::uniform_buffer(
                           0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, true)}}),
                  "bgl");
  auto layout = must(d.create_pipeline_layout({"bench.layout", {bgl}}), "layout");
  gpu::RenderPipelineDescriptor pd;
  pd.label = "bench.pipeline";
  pd.layout = layout;
  // Stride 24 bytes per vertex: position at offset 0 to location 0, normal at offset 12 to
  // location 1, matching box_mesh's layout.
  pd.vertex = {module,
               "vs_main",
               {{24,
                 gpu::VertexStepMode::Vertex,
                 {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x3, 12, 1}}}}};
  pd.depth_stencil = gpu::DepthStencilState{};
  // Must match the 4 samples of the msaa and depth textures it draws into.
  pd.multisample.count = 4;
  pd.fragment = gpu::FragmentState{module, "fs_main", {{gpu::TextureFormat::Rgba8UnormSrgb, {}}}};
  s.pipeline = must(d.create_render_pipeline(pd), "pipeline");

  std::vector<float> v;
  std::vector<uint32_t> idx;
  box_mesh(v, idx);
  s.index_count = static_cast<uint32_t>(idx.size());
  s.vertices =
      must(d.create_buffer_init({"bench.vertices", 0, gpu::BufferUsage::Vertex},
                                {reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4}),
           "vertices");
  s.indices =
      must(d.create_buffer_init({"bench.indices", 0, gpu::BufferUsage::Index},
                                {reinterpret_cast<const uint8_t*>(idx.data()), idx.size() * 4}),
           "indices");
  // One block per box: a tilted, scaled placement in the field and a colour.
  std::vector<uint8_t> blocks(size_t{kGrid} * kGrid * kStride, 0);
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      float m[20] = {};
      // The angle grows along the diagonal, from 0.6 at the first box to 0.6 + 0.05 * 46 = 2.9 at
      // the last, so neighbouring boxes turn differently.
      const float a = 0.6f + 0.05f * float(x + y), c = std::cos(a), sn = std::sin(a);
      const float scale = 1.5f / kGrid;
      // Rotation about y then x, scaled; depth kept inside 0..1.
      m[0] = c * scale;
      m[2] = -sn * scale * 0.5f;
      m[4] = sn * 0.5f * scale;
      m[5] = 0.8f * scale;
      m[6] = c * 0.25f * scale;
      m[8] = sn * scale;
      m[9] = -0.5f * scale;
      m[10] = c * 0.25f * scale;
      // Cell centres span clip space: x = 0 gives -1 + 1/24, about -0.958, and x = 23 gives -1 +
      // 47/24, about 0.958.
      m[12] = -1.0f + (2.0f * x + 1.0f) / kGrid;
      m[13] = -1.0f + (2.0f * y + 1.0f) / kGrid;
      m[14] = 0.5f;
      m[15] = 1.0f;
      // After the 16 matrix floats come four colour floats, red rising with x and blue with y,
      // from 0.3 to about 0.97.
      m[16] = 0.3f + 0.7f * float(x) / kGrid;
      m[17] = 0.4f;
      m[18] = 0.3f + 0.7f * float(y) / kGrid;
      m[19] = 1.0f;
      std::memcpy(&blocks[size_t(y * kGrid + x) * kStride], m, sizeof m);
    }
  }
  s.blocks =
      must(d.create_buffer_init({"bench.blocks", 0, gpu::BufferUsage::Uniform}, blocks), "blocks");
  s.group = must(d.create_bind_group(
                     {"bench.prop-bg", bgl, {gpu::BindGroupEntry::of_buffer(0, s.blocks, 0, 80)}}),
                 "group");
  return s;
}

void draw_frame(const Scene& s) {
  gpu::CommandEncoder e = s.hd.device.create_command_encoder("bench.frame");
  {
    gpu::RenderPassColorAttachment c;
    c.view = s.msaa_view;
    c.resolve_target = s.target_view;
    // Only the resolved target is kept, so the multisampled colour and the depth are discarded
    // once the pass ends.
    c.store_op = gpu::StoreOp::Discard;
    c.clear_value = {0.05, 0.06, 0.08, 1.0};
    gpu::RenderPassDepthStencilAttachment ds;
    ds.view = s.depth_view;
    ds.depth_store_op = gpu::StoreOp::Discard;
    gpu::RenderPass pass = e.begin_render_pass({"bench.pass", {c}, ds});
    pass.set_pipeline(s.pipeline);
    pass.set_vertex_buffer(0, s.vertices);
    pass.set_index_buffer(s.indices, gpu::IndexFormat::Uint32);
    for (uint32_t i = 0; i < uint32_t(kGrid * kGrid); ++i) {
      const uint32_t offset = i * kStride;
      // Each box reads the block at its own offset, so one bind group serves all 576 draws.
      pass.set_bind_group(0, s.group, std::span<const uint32_t>(&offset, 1));
      pass.draw_indexed(s.index_count);
    }
  }
  auto cb = must(e.finish(), "finish");
  if (!s.hd.queue.submit(std::move(cb)).ok()) std::abort();
  // Waiting for the device makes each timed iteration include the GPU's whole frame, not just its
  // recording.
  if (!s.hd.device.poll(gpu::PollType::Wait).ok()) std::abort();
}

void BM_MeshFieldFrame720Msaa4(benchmark::State& state) {
  auto scene = make_scene();
  if (!scene) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  for (auto _ : state) draw_frame(*scene);
  // A rate counter divides the iteration count by the elapsed time, giving frames per second.
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws"] = kGrid * kGrid;
}
// Real time, since much of a frame passes in the GPU wait rather than this thread's CPU time.
BENCHMARK(BM_MeshFieldFrame720Msaa4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Readback720(benchmark::State& state) {
  auto scene = make_scene();
  if (!scene) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  // One frame drawn before timing so the target holds a real image; the loop then times only the
  // readback.
  draw_frame(*scene);
  for (auto _ : state) {
    auto image = render_gpu::headless::read_color_texture(scene->hd.device, scene->hd.queue,
                                                          scene->target, kSize, kSize);
    if (!image.ok()) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    // Keeps the read pixels from being optimised away.
    benchmark::DoNotOptimize(image->pixels.data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}
BENCHMARK(BM_Readback720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace gpu_bench
