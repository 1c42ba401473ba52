#pragma once
// What the layer's tests share: one device per test process on whatever driver
// the loader picks (Mesa's software one in CI), a fixture that fails any test
// leaving a validation message behind, and small helpers to make targets,
// pipelines and read pixels back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/instance.h"

namespace gpu::test {

struct TestDevice {
  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
  std::string failure;  // why there is no device, when there is none
};

inline bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// The limits the game's headless device asks for: a 256-byte uniform offset
// alignment whatever the driver could do.
inline Limits game_limits() {
  Limits l;
  l.max_texture_dimension_1d = 2048;
  l.max_texture_dimension_2d = 4096;
  l.max_texture_dimension_3d = 256;
  l.max_uniform_buffer_binding_size = 16384;
  l.max_inter_stage_shader_variables = 15;
  l.max_color_attachments = 4;
  l.max_compute_workgroup_storage_size = 16352;
  return l;
}

inline TestDevice& test_device() {
  static TestDevice t = [] {
    TestDevice out;
    auto instance = Instance::create(InstanceDescriptor::from_env());
    if (!instance) {
      out.failure = instance.error();
      return out;
    }
    out.instance = *instance;
    auto adapter = out.instance.request_adapter({});
    if (!adapter) {
      out.failure = "no adapter";
      return out;
    }
    out.adapter = *adapter;
    DeviceDescriptor d;
    d.label = "skorv-gpu.tests";
    d.required_limits = game_limits();
    auto device = out.adapter.request_device(d);
    if (!device) {
      out.failure = device.error();
      return out;
    }
    out.device = *device;
    out.queue = out.device.queue();
    return out;
  }();
  return t;
}

// Skips without a GPU (but fails when validation was asked for and could not
// be had); fails a test that left any validation message behind.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDevice& t = test_device();
    if (!t.device) {
      if (validation_requested() || !t.instance) {
        FAIL() << "no GPU device: " << t.failure;
      }
      GTEST_SKIP() << "no GPU adapter";
    }
    if (validation_requested()) {
      ASSERT_TRUE(t.instance.validation_enabled()) << "validation asked for but not on";
    }
    take_validation_messages();
    issues_before_ = validation_issue_count();
  }
  void TearDown() override {
    if (!test_device().device) return;
    ASSERT_TRUE(device().poll(PollType::Wait).ok());
    const uint64_t issues = validation_issue_count() - issues_before_;
    if (issues != 0) {
      std::string all;
      for (const auto& m : take_validation_messages()) all += m + "\n";
      ADD_FAILURE() << issues << " validation message(s):\n" << all;
    }
  }
  // For tests that provoke a validation message on purpose.
  void forgive_validation_messages() {
    take_validation_messages();
    issues_before_ = validation_issue_count();
  }
  const Device& device() { return test_device().device; }
  const Queue& queue() { return test_device().queue; }

 private:
  uint64_t issues_before_ = 0;
};

inline Texture make_texture(const Device& device, uint32_t w, uint32_t h, TextureFormat format,
                            uint32_t samples = 1,
                            TextureUsage usage = TextureUsage::RenderAttachment |
                                                 TextureUsage::CopySrc) {
  TextureDescriptor d;
  d.label = "test-target";
  d.size = {w, h, 1};
  d.sample_count = samples;
  d.format = format;
  d.usage = usage;
  auto t = device.create_texture(d);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  return t.ok() ? *t : Texture{};
}

// An sRGB colour target that can also be viewed through its encoded twin,
// as the GUI painter draws on such targets.
inline Texture make_gui_target(const Device& device, uint32_t w, uint32_t h) {
  TextureDescriptor d;
  d.label = "test-gui-target";
  d.size = {w, h, 1};
  d.format = TextureFormat::Rgba8UnormSrgb;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
  d.view_formats = {TextureFormat::Rgba8Unorm};
  auto t = device.create_texture(d);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  return t.ok() ? *t : Texture{};
}

inline TextureView view_of(const Texture& texture) {
  auto v = texture.create_view();
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
  return v.ok() ? *v : TextureView{};
}

// Tight rows of the texture's bytes, top row first.
inline std::vector<uint8_t> read_texture(const Device& device, const Queue& queue,
                                         const Texture& texture) {
  const uint32_t w = texture.width(), h = texture.height();
  const uint32_t texel = bytes_per_texel(texture.format());
  const uint32_t row = w * texel;
  const uint32_t padded = (row + 255) / 256 * 256;
  BufferDescriptor bd;
  bd.label = "test-readback";
  bd.size = uint64_t{padded} * h;
  bd.usage = BufferUsage::MapRead | BufferUsage::CopyDst;
  auto buffer = device.create_buffer(bd);
  EXPECT_TRUE(buffer.ok());
  if (!buffer.ok()) return {};
  CommandEncoder encoder = device.create_command_encoder("test-readback-copy");
  ImageCopyTexture source;
  source.texture = texture;
  encoder.copy_texture_to_buffer(source, {*buffer, {0, padded, h}}, {w, h, 1});
  auto cb = encoder.finish();
  EXPECT_TRUE(cb.ok()) << (cb.ok() ? "" : cb.error());
  if (!cb.ok()) return {};
  EXPECT_TRUE(queue.submit(*cb).ok());
  MapAsyncStatus status = MapAsyncStatus::Aborted;
  buffer->map_async(MapMode::Read, 0, kWholeSize,
                    [&](MapAsyncStatus s, std::string_view) { status = s; });
  EXPECT_TRUE(device.poll(PollType::Wait).ok());
  EXPECT_EQ(status, MapAsyncStatus::Success);
  auto bytes = buffer->get_mapped_range();
  EXPECT_TRUE(bytes.ok());
  std::vector<uint8_t> out;
  if (bytes.ok()) {
    for (uint32_t y = 0; y < h; ++y) {
      out.insert(out.end(), bytes->begin() + uint64_t{y} * padded,
                 bytes->begin() + uint64_t{y} * padded + row);
    }
  }
  buffer->unmap();
  return out;
}

inline std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x,
                                    uint32_t y) {
  const size_t i = (size_t{y} * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

template <class T>
std::span<const uint8_t> bytes_of(const std::vector<T>& v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

}  // namespace gpu::test
