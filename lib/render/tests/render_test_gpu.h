#pragma once
// What the renderer's pixel tests share: the GPU layer's test device and
// fixture, colour targets and a readback, and the small scene helpers the
// tests build their frames from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/instance.h"
#include "gpu/tests/gpu_test_support.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/png.h"
#include "render/rgba_image.h"
#include "render/uniform_arena.h"

namespace render_gpu::test {

// The GPU layer's own test device and fixture: one device per process with
// the game's limits, skipped without an adapter, failed on any validation
// message (and when validation was asked for but could not be had).
class GpuTest : public gpu::test::GpuTest {
 protected:
  using gpu::test::GpuTest::device;
  using gpu::test::GpuTest::queue;
};

// Writes a frame under the test artefact folder for a person to look at.
inline void save_artefact(const RgbaImage& image, const std::string& name) {
  const char* dir = std::getenv("SKORV_TEST_OUT_DIR");
  std::filesystem::path out = dir && *dir ? dir : SKORV_TEST_OUT_DIR;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  auto saved = headless::save_png(image, out / (name + ".png"));
  if (!saved.ok()) std::fprintf(stderr, "render tests: %s\n", saved.error().c_str());
}

// A colour target the tests can read back.
inline gpu::Texture make_target(const gpu::Device& device, uint32_t width, uint32_t height,
                                gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
  gpu::TextureDescriptor d;
  d.label = "render-tests.target";
  d.size = {width, height, 1};
  d.format = format;
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc |
            gpu::TextureUsage::TextureBinding;
  auto t = device.create_texture(d);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  return t.ok() ? *t : gpu::Texture{};
}

inline gpu::TextureView view_of(const gpu::Texture& texture) {
  auto v = texture.create_view();
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : gpu::TextureView{};
}

// A texture the tests fill from the CPU (sampled and copy-destination).
inline gpu::Texture make_filled_texture(const gpu::Device& device, const gpu::Queue& queue,
                                        uint32_t width, uint32_t height, gpu::TextureFormat format,
                                        const std::vector<uint8_t>& rgba) {
  gpu::TextureDescriptor d;
  d.label = "render-tests.card";
  d.size = {width, height, 1};
  d.format = format;
  d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  auto t = device.create_texture(d);
  EXPECT_TRUE(t.ok());
  gpu::ImageCopyTexture dst;
  dst.texture = *t;
  gpu::TextureDataLayout layout;
  layout.bytes_per_row = width * 4;
  layout.rows_per_image = height;
  auto w = queue.write_texture(dst, rgba, layout, {width, height, 1});
  EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error());
  return *t;
}

// Reads an RGBA8 texture back row by row.
inline RgbaImage read_back(const gpu::Device& device, const gpu::Queue& queue,
                           const gpu::Texture& texture) {
  const uint32_t w = texture.width();
  const uint32_t h = texture.height();
  const uint32_t row = w * 4;
  const uint32_t padded = (row + 255) / 256 * 256;
  auto buffer = device.create_buffer({"render-tests.readback", uint64_t{padded} * h,
                                      gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  EXPECT_TRUE(buffer.ok());
  gpu::CommandEncoder encoder = device.create_command_encoder("render-tests.readback");
  gpu::ImageCopyTexture src;
  src.texture = texture;
  gpu::ImageCopyBuffer dst;
  dst.buffer = *buffer;
  dst.layout.bytes_per_row = padded;
  dst.layout.rows_per_image = h;
  encoder.copy_texture_to_buffer(src, dst, {w, h, 1});
  auto cb = encoder.finish();
  EXPECT_TRUE(cb.ok()) << (cb.ok() ? "" : cb.error());
  EXPECT_TRUE(queue.submit(*cb).ok());
  bool mapped = false;
  buffer->map_async(gpu::MapMode::Read, 0, gpu::kWholeSize,
                    [&](gpu::MapAsyncStatus status, std::string_view) {
                      mapped = status == gpu::MapAsyncStatus::Success;
                    });
  EXPECT_TRUE(device.poll(gpu::PollType::Wait).ok());
  EXPECT_TRUE(mapped);
  RgbaImage image;
  image.width = w;
  image.height = h;
  auto bytes = buffer->get_mapped_range();
  EXPECT_TRUE(bytes.ok());
  if (!bytes.ok()) return image;
  image.pixels.reserve(size_t{row} * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* at = bytes->data() + size_t{y} * padded;
    image.pixels.insert(image.pixels.end(), at, at + row);
  }
  buffer->unmap();
  return image;
}

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

inline Rgba pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// A linear value as an 8-bit unorm target stores it.
inline int unorm8(double v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

inline std::string describe(Rgba p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
         ", " + std::to_string(p.a) + ")";
}

// Channels within `tolerance` steps of the expected linear colour.
inline ::testing::AssertionResult near_rgb(Rgba got, std::array<double, 3> want,
                                           int tolerance = 1) {
  const int w[3] = {unorm8(want[0]), unorm8(want[1]), unorm8(want[2])};
  const int g[3] = {got.r, got.g, got.b};
  for (int c = 0; c < 3; ++c) {
    if (std::abs(g[c] - w[c]) > tolerance) {
      return ::testing::AssertionFailure() << "got " << describe(got) << ", want (" << w[0] << ", "
                                           << w[1] << ", " << w[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

inline constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A camera on +z looking at the origin with a 90 degree view: at the origin
// plane the view is 10 units across.
inline renderer::CameraUniform front_block(double aspect = 1.0) {
  camera::Camera c;
  c.eye = {0, 0, 5};
  c.target = {0, 0, 0};
  c.up = {0, 1, 0};
  c.fovy = M_PI / 2;
  c.near = 0.1;
  c.far = 100;
  renderer::CameraUniform u;
  u.view_proj = c.view_proj_f32(aspect);
  u.model = kIdentity;
  u.cam_pos = {0, 0, 5, 1};
  u.light_dir = {0, 0, 1, 0};
  u.ambient = {0, 0, 0, 1};
  u.base_color = {1, 1, 1, 1};
  u.cel = {1, 0, 3, 0};
  u.line_color = {0, 0, 0, 1};
  return u;
}

// A square of side `size` in the plane z = `z`, facing +z.
inline mesh::Mesh square(float size, float z = 0.0f, float cx = 0.0f, float cy = 0.0f) {
  mesh::Mesh m;
  const float h = size / 2;
  mesh::push_face4(m.vertices, m.indices, {cx - h, cy - h, z}, {cx + h, cy - h, z},
                   {cx + h, cy + h, z}, {cx - h, cy + h, z}, {0, 0, 1});
  return m;
}

}  // namespace render_gpu::test
