// The renderer's speed on the software driver.
//
// RenderPropsCpu: the CPU time of one render_props call for a race scene's
// worth of outlined props (about 1,100) into a tiny target, so that the
// driver's rasterising stays out of it (it runs on the driver's own threads,
// and the wait for it is outside the timing); what is left is the renderer
// and the GPU layer recording the frame.
//
// Frame720Msaa4 / BareFrame720Msaa4: a whole frame at 720 x 720 with 4x
// MSAA, waited for, of one mesh field (boxes on a grid, each an outlined
// prop). The bare frame records exactly the same draws straight on the GPU
// layer with the renderer's own pipelines, buffers and bind groups, without
// the renderer's flush, split and bookkeeping; the renderer's overhead is the
// difference between the two (aim: under 15%).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "render/camera.h"
#include "render/headless.h"
#include "render/mesh.h"
#include "render/renderer.h"

namespace render_bench {

using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;
using render_gpu::renderer::Renderer;

std::optional<render_gpu::headless::HeadlessDevice>& bench_device() {
  static std::optional<render_gpu::headless::HeadlessDevice> device = [] {
    auto request = render_gpu::headless::request_headless_device();
    if (!request.ok()) {
      std::fprintf(stderr, "render bench: %s\n", request.error().c_str());
      return std::optional<render_gpu::headless::HeadlessDevice>{};
    }
    return std::move(request).value();
  }();
  return device;
}

CameraUniform field_block(int i, int side) {
  render_gpu::camera::Camera c;
  c.eye = {0, 30, 40};
  c.target = {0, 0, 0};
  c.up = {0, 1, 0};
  c.fovy = 1.0;
  c.near = 0.5;
  c.far = 200;
  CameraUniform u;
  u.view_proj = c.view_proj_f32(1.0);
  const float x = static_cast<float>(i % side - side / 2) * 2.5f;
  const float z = static_cast<float>(i / side - side / 2) * 2.5f;
  u.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
  u.light_dir = {0.3f, 1.0f, 0.4f, 0};
  u.ambient = {0.3f, 0.3f, 0.3f, 1};
  u.base_color = {0.8f, 0.3f + 0.002f * static_cast<float>(i % 200), 0.2f, 1};
  u.cam_pos = {0, 30, 40, 1};
  u.cel = {4, 0.2f, 3, 0};
  u.outline = {0.05f, 0, 0, 0};
  u.line_color = {0.02f, 0.02f, 0.03f, 1};
  return u;
}

struct Field {
  std::optional<Renderer> renderer;
  std::vector<Prop> props;
  std::vector<const Prop*> list;
  gpu::Texture target;
  gpu::TextureView target_view;
};

Field make_field(const render_gpu::headless::HeadlessDevice& hd, uint32_t size, uint32_t samples,
                 int count) {
  Field f;
  f.renderer.emplace(Renderer::new_multisampled(
      hd.device, hd.queue, gpu::TextureFormat::Rgba8UnormSrgb, size, size, samples));
  render_gpu::mesh::Mesh box;
  render_gpu::mesh::push_box(box.vertices, box.indices, {0, 0.5f, 0}, {0.8f, 0.5f, 0.8f});
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  f.props.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    f.props.push_back(f.renderer->create_prop(box, field_block(i, side)));
    f.props.back().outline = true;
  }
  for (const Prop& p : f.props) f.list.push_back(&p);
  auto target = render_gpu::headless::make_color_target(hd.device, size, size);
  f.target = *target;
  f.target_view = *f.target.create_view();
  return f;
}

void restage_all(Field& f) {
  for (Prop& p : f.props) p.restage(p.uniform);
}

void BM_RenderPropsCpu(benchmark::State& state) {
  auto& hd = bench_device();
  if (!hd) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  Field f = make_field(*hd, static_cast<uint32_t>(state.range(1)),
                       static_cast<uint32_t>(state.range(2)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    restage_all(f);
    state.ResumeTiming();
    f.renderer->render_props(f.target_view, f.list);
    state.PauseTiming();
    (void)hd->device.poll(gpu::PollType::Wait);
    state.ResumeTiming();
  }
  state.counters["draws/frame"] =
      static_cast<double>(f.renderer->counters.draws) / static_cast<double>(state.iterations());
}
// Arguments: props, target size, sample count.
BENCHMARK(BM_RenderPropsCpu)
    ->Args({1100, 16, 1})
    ->Args({1100, 16, 4})
    ->Unit(benchmark::kMillisecond);

void BM_Frame720Msaa4(benchmark::State& state) {
  auto& hd = bench_device();
  if (!hd) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  Field f = make_field(*hd, 720, 4, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    restage_all(f);
    f.renderer->render_props(f.target_view, f.list);
    (void)hd->device.poll(gpu::PollType::Wait);
  }
}
BENCHMARK(BM_Frame720Msaa4)->Arg(400)->Arg(1100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame recorded straight on the GPU layer.
void BM_BareFrame720Msaa4(benchmark::State& state) {
  auto& hd = bench_device();
  if (!hd) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  Field f = make_field(*hd, 720, 4, static_cast<int>(state.range(0)));
  Renderer& r = *f.renderer;
  r.arena().flush(hd->queue);
  const gpu::BindGroup shadow_group = r.shadow_bind_group().read();
  for (auto _ : state) {
    gpu::CommandEncoder encoder = hd->device.create_command_encoder("bench.bare-frame");
    gpu::RenderPassDescriptor d;
    d.label = "bench.bare-pass";
    gpu::RenderPassColorAttachment color;
    color.view = *r.msaa_view;
    color.resolve_target = f.target_view;
    color.store_op = gpu::StoreOp::Discard;
    color.clear_value = {0.05, 0.06, 0.08, 1.0};
    d.color_attachments.push_back(color);
    d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        r.depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Discard, 1.0f, false};
    {
      gpu::RenderPass pass = encoder.begin_render_pass(d);
      for (const Prop* p : f.list) {
        pass.set_pipeline(r.pipelines().outline);
        pass.set_bind_group(0, p->bind_group);
        pass.set_bind_group(1, shadow_group);
        pass.set_vertex_buffer(0, p->vertex_buffer);
        pass.set_index_buffer(p->index_buffer, gpu::IndexFormat::Uint32);
        pass.draw_indexed(p->index_count);
        pass.set_pipeline(r.pipelines().lit);
        pass.draw_indexed(p->index_count);
      }
      pass.end();
    }
    (void)hd->queue.submit(*encoder.finish());
    (void)hd->device.poll(gpu::PollType::Wait);
  }
}
BENCHMARK(BM_BareFrame720Msaa4)->Arg(400)->Arg(1100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace render_bench
