#pragma once
// What the route and map prop tests share: the renderer tests' GPU fixture
// (one device per process, skipped without an adapter, failed on any
// validation message), a small renderer, a frame read back, and a camera
// looking straight down on the road.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "render/camera.h"
#include "render/renderer.h"
#include "render/tests/render_test_gpu.h"

namespace route_test {

using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;
using render_gpu::renderer::Renderer;

inline constexpr uint32_t kFrameSize = 64;

class RouteGpuTest : public render_gpu::test::GpuTest {
 protected:
  Renderer make_renderer(uint32_t size = kFrameSize) {
    return Renderer::new_multisampled(device(), queue(), gpu::TextureFormat::Rgba8Unorm, size, size,
                                      1);
  }

  render_gpu::RgbaImage frame(Renderer& r, const std::vector<const Prop*>& props) {
    gpu::Texture target = render_gpu::test::make_target(device(), r.width, r.height);
    r.render_props(render_gpu::test::view_of(target), props);
    return render_gpu::test::read_back(device(), queue(), target);
  }
};

// 60 above the point, looking straight down with +x to the right and -z up
// the image: at the ground the view is about 69 units across.
inline render_gpu::camera::Camera top_camera(double x = 0.0, double z = 0.0) {
  render_gpu::camera::Camera c;
  c.eye = {x, 60.0, z};
  c.target = {x, 0.0, z};
  c.up = {0.0, 0.0, -1.0};
  c.fovy = std::numbers::pi / 3.0;
  c.near = 0.5;
  c.far = 500.0;
  return c;
}

// A lit block for a camera: the race frames' lights and ink, a colour.
inline CameraUniform lit_block(const render_gpu::camera::Camera& c, std::array<float, 4> color) {
  CameraUniform b{};
  b.view_proj = c.view_proj_f32(1.0);
  b.model = render_gpu::test::kIdentity;
  b.light_dir = {0.4f, 0.8f, 0.45f, 0.0f};
  b.ambient = {0.34f, 0.36f, 0.40f, 0.0f};
  b.base_color = color;
  b.cam_pos = {static_cast<float>(c.eye[0]), static_cast<float>(c.eye[1]),
               static_cast<float>(c.eye[2]), 1.0f};
  b.cel = {4.0f, 0.28f, 3.0f, 0.0f};
  b.outline = {0.02f, 0.0f, 0.0f, 0.0f};
  b.line_color = {0.05f, 0.05f, 0.06f, 1.0f};
  return b;
}

}  // namespace route_test
