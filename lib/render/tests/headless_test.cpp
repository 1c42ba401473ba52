// The headless device, its gate and the colour readback, on the software
// driver with validation on.
#include "render/headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/instance.h"
#include "gpu/tests/flat_pipeline.h"

namespace render_gpu::headless {
namespace headless_test {

// True only when the variable is exactly "1". A missing adapter then becomes a failure instead of
// a plain skip.
bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// Fails a test that left any validation message behind.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drains messages left over from earlier tests, and records the count so that TearDown judges
    // only this test.
    gpu::take_validation_messages();
    before_ = gpu::validation_issue_count();
  }
  void TearDown() override {
    // The issue count is compared against the value recorded in SetUp, so only issues raised
    // during this test count.
    const uint64_t issues = gpu::validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : gpu::take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }
  // A device, or a skip when the machine has no adapter at all.
  std::optional<HeadlessDevice> device_or_skip() {
    // The result carries an optional device: an error fails the test, and an empty optional means
    // no adapter.
    auto r = request_headless_device();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok()) return std::nullopt;
    // A missing adapter is recorded as a failure only when validation was requested; the caller
    // skips either way.
    if (!r->has_value() && validation_requested()) ADD_FAILURE() << "no adapter";
    return std::move(*r);
  }

 private:
  uint64_t before_ = 0;
};

// Each pixel takes 4 bytes, and a row is rounded up to the next multiple of 256. For example,
// width 65 gives 260 bytes, padded to 512; width 64 fills exactly 256.
TEST(ReadbackRows, PadsEachRowTo256Bytes) {
  struct Case {
    uint32_t width, unpadded, padded;
  };
  const Case cases[] = {{1, 4, 256}, {7, 28, 256}, {64, 256, 256}, {65, 260, 512}, {100, 400, 512}};
  for (const Case& c : cases) {
    const ReadbackRows r = readback_rows(c.width);
    EXPECT_EQ(r.unpadded, c.unpadded) << c.width;
    EXPECT_EQ(r.padded, c.padded) << c.width;
  }
}

TEST(RequiredLimits, TakeTwoValuesFromTheAdapter) {
  struct Case {
    uint32_t adapter_2d, want_2d, adapter_storage, want_storage;
  };
  // The cases fit the 2D texture limit being held within 2048..4096 and the storage-buffer count
  // raised to at least 4. The other four limits are fixed whatever the adapter offers.
  const Case cases[] = {{16384, 4096, 8, 8}, {3000, 3000, 2, 4}, {1024, 2048, 4, 4}};
  for (const Case& c : cases) {
    gpu::Limits adapter;
    adapter.max_texture_dimension_2d = c.adapter_2d;
    adapter.max_storage_buffers_per_shader_stage = c.adapter_storage;
    const gpu::Limits l = required_limits(adapter);
    EXPECT_EQ(l.max_texture_dimension_2d, c.want_2d);
    EXPECT_EQ(l.max_storage_buffers_per_shader_stage, c.want_storage);
    EXPECT_EQ(l.min_uniform_buffer_offset_alignment, 256u);
    EXPECT_EQ(l.max_uniform_buffer_binding_size, 16384u);
    EXPECT_EQ(l.max_buffer_size, 268435456u);
    EXPECT_EQ(l.max_inter_stage_shader_variables, 15u);
  }
}

TEST_F(HeadlessTest, DeviceCarriesTheRequestedLimitsAndHoldsTheGate) {
  auto hd = device_or_skip();
  if (!hd) GTEST_SKIP() << "no adapter";
  EXPECT_EQ(hd->device.label(), "render-gpu.headless");
  EXPECT_EQ(hd->device.limits().min_uniform_buffer_offset_alignment, 256u);
  EXPECT_LE(hd->device.limits().max_texture_dimension_2d, 4096u);
  // The gate is held for as long as the device lives, and released when it is reset.
  EXPECT_TRUE(hd->gate.holds());
  EXPECT_TRUE(gpu_gate().held());
  hd.reset();
  EXPECT_FALSE(gpu_gate().held());
}

void clear_target(const HeadlessDevice& hd, const gpu::Texture& target, gpu::Color color) {
  auto view = target.create_view();
  ASSERT_TRUE(view.ok());
  gpu::CommandEncoder encoder = hd.device.create_command_encoder("test-clear");
  {
    gpu::RenderPassColorAttachment a;
    a.view = *view;
    a.clear_value = color;
    gpu::RenderPass pass = encoder.begin_render_pass({"test-clear-pass", {a}, std::nullopt});
  }
  auto cb = encoder.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(hd.queue.submit(std::move(*cb)).ok());
}

TEST_F(HeadlessTest, ClearColourReadsBackSrgbEncodedAtEverySize) {
  auto hd = device_or_skip();
  if (!hd) GTEST_SKIP() << "no adapter";
  struct Size {
    uint32_t w, h;
  };
  // The widths fall below, on and past one 256-byte row (1, 7, 64, 100), so the readback must
  // strip row padding correctly.
  for (Size s : {Size{1, 1}, Size{7, 3}, Size{64, 2}, Size{100, 3}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    auto target = make_color_target(hd->device, s.w, s.h);
    ASSERT_TRUE(target.ok()) << target.error();
    EXPECT_EQ(target->format(), gpu::TextureFormat::Rgba8UnormSrgb);
    clear_target(*hd, *target, {0.5, 0.25, 0.0, 1.0});
    auto image = read_color_texture(hd->device, hd->queue, *target, s.w, s.h);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, s.w);
    EXPECT_EQ(image->height, s.h);
    // The image is tightly packed at w × h × 4 bytes, with no row padding.
    ASSERT_EQ(image->pixels.size(), size_t{s.w} * s.h * 4);
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
      // Linear 0.5 and 0.25 are stored sRGB-encoded as 188 and 137.
      ASSERT_EQ(image->pixels[i], 188) << i;
      ASSERT_EQ(image->pixels[i + 1], 137) << i;
      ASSERT_EQ(image->pixels[i + 2], 0) << i;
      ASSERT_EQ(image->pixels[i + 3], 255) << i;
    }
  }
}

TEST_F(HeadlessTest, FirstPixelIsTheTopLeftTexel) {
  auto hd = device_or_skip();
  if (!hd) GTEST_SKIP() << "no adapter";
  // A white triangle covering only the top-left corner of a black 5x4 target
  // (clip space has y up, the image has its first row at the top).
  const uint32_t w = 5, h = 4;
  auto target = make_color_target(hd->device, w, h);
  ASSERT_TRUE(target.ok());
  const gpu::Device& device = hd->device;
  const gpu::RenderPipeline pipeline = gpu::test::flat_pipeline(
      device,
      {.label = "test-flat", .format = gpu::TextureFormat::Rgba8UnormSrgb, .blend = std::nullopt});
  const std::vector<float> tri = {-1, 1, 0, 1,     1, 1, 1, -1, 0.2f, 0, 1,
                                  1,  1, 1, -0.2f, 1, 0, 1, 1,  1,    1};
  auto vb = device.create_buffer_init(
      {"test-corner", 0, gpu::BufferUsage::Vertex},
      {reinterpret_cast<const uint8_t*>(tri.data()), tri.size() * sizeof(float)});
  ASSERT_TRUE(vb.ok());
  auto view = target->create_view();
  gpu::CommandEncoder encoder = device.create_command_encoder("test-corner");
  {
    gpu::RenderPassColorAttachment a;
    a.view = *view;
    a.clear_value = {0, 0, 0, 1};
    gpu::RenderPass pass = encoder.begin_render_pass({"test-corner-pass", {a}, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, *vb);
    pass.draw(3);
  }
  auto cb = encoder.finish();
  ASSERT_TRUE(cb.ok()) << cb.error();
  ASSERT_TRUE(hd->queue.submit(std::move(*cb)).ok());
  auto image = read_color_texture(device, hd->queue, *target, w, h);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::vector<uint8_t> first(image->pixels.begin(), image->pixels.begin() + 4);
  EXPECT_EQ(first, (std::vector<uint8_t>{255, 255, 255, 255}));
  // (4 × 5 − 1) × 4 = 76 is the red byte of the bottom-right pixel, which lies outside the
  // triangle and stays black.
  const size_t last = (size_t{h} * w - 1) * 4;
  EXPECT_EQ(image->pixels[last], 0);
}

// Each misuse must come back as an error. The 8192-wide target exceeds the 2D limit, which
// required_limits caps at no more than 4096; the zero-width target is empty.
TEST_F(HeadlessTest, MisuseIsAnErrorNeverAGarbageImage) {
  auto hd = device_or_skip();
  if (!hd) GTEST_SKIP() << "no adapter";
  auto small = make_color_target(hd->device, 16, 16);
  ASSERT_TRUE(small.ok());
  // A copy larger than the texture.
  auto too_big = read_color_texture(hd->device, hd->queue, *small, 32, 16);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().rfind("copy failed: ", 0), 0u) << too_big.error();
  EXPECT_NE(too_big.error().find("reaches past"), std::string::npos) << too_big.error();
  // A texture without copy-source usage.
  gpu::TextureDescriptor d;
  d.label = "no-copy";
  d.size = {4, 4, 1};
  d.format = gpu::TextureFormat::Rgba8UnormSrgb;
  d.usage = gpu::TextureUsage::RenderAttachment;
  auto no_copy = hd->device.create_texture(d);
  ASSERT_TRUE(no_copy.ok());
  auto refused = read_color_texture(hd->device, hd->queue, *no_copy, 4, 4);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("lacks copy-source usage"), std::string::npos) << refused.error();
  // A target above the device's 2D limit, and an empty one.
  EXPECT_FALSE(make_color_target(hd->device, 8192, 8).ok());
  EXPECT_FALSE(make_color_target(hd->device, 0, 8).ok());
}

// The gate serialises devices across threads: the second request starts only after the first
// device exists and must block until it is dropped.
TEST_F(HeadlessTest, SecondRequestWaitsUntilTheFirstDeviceIsDropped) {
  std::atomic<bool> first_ready{false};
  std::atomic<bool> first_dropped{false};
  std::atomic<bool> second_saw_drop{false};
  std::atomic<bool> no_adapter{false};
  std::thread first([&] {
    auto hd = request_headless_device();
    if (!hd.ok() || !hd->has_value()) {
      no_adapter = true;
      first_ready = true;
      return;
    }
    first_ready = true;
    // Give the second thread time to block on the gate.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Set before the reset, so by the time the gate is released and the second request returns,
    // the flag already reads true.
    first_dropped = true;
    hd->reset();
  });
  std::thread second([&] {
    while (!first_ready) std::this_thread::yield();
    if (no_adapter) return;
    auto hd = request_headless_device();
    // Read only after the request returns, so true proves the request waited for the first drop.
    second_saw_drop = first_dropped.load();
  });
  first.join();
  second.join();
  if (no_adapter) GTEST_SKIP() << "no adapter";
  EXPECT_TRUE(second_saw_drop);
  EXPECT_FALSE(gpu_gate().held());
}

TEST_F(HeadlessTest, DeviceMayBeDroppedOnAnotherThread) {
  auto hd = device_or_skip();
  if (!hd) GTEST_SKIP() << "no adapter";
  // The device moves into the thread and is destroyed there, and that releases the gate for a new
  // request on this thread.
  std::thread([owned = std::move(hd)]() mutable { owned.reset(); }).join();
  EXPECT_FALSE(gpu_gate().held());
  auto again = request_headless_device();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value());
}

// Inside a DeviceReuse span, every request gets the same device implementation, yet each still
// takes the gate in turn and releases it on drop. Spans nest.
TEST_F(HeadlessTest, InAReuseSpanEveryRequestGetsTheOneDeviceInTurn) {
  std::shared_ptr<gpu::DeviceImpl> shared;
  {
    const DeviceReuse span;
    auto first = device_or_skip();
    if (!first) GTEST_SKIP() << "no adapter";
    shared = first->device.impl();
    EXPECT_TRUE(gpu_gate().held());
    first.reset();
    EXPECT_FALSE(gpu_gate().held());
    {
      const DeviceReuse inner;  // spans nest
      auto second = request_headless_device();
      ASSERT_TRUE(second.ok() && second->has_value());
      EXPECT_EQ((*second)->device.impl(), shared);
      EXPECT_TRUE(gpu_gate().held());
      // The shared device still draws and reads back.
      auto target = make_color_target((*second)->device, 4, 4);
      ASSERT_TRUE(target.ok());
      auto image = read_color_texture((*second)->device, (*second)->queue, *target, 4, 4);
      EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error());
    }
    EXPECT_FALSE(gpu_gate().held());
    auto third = request_headless_device();
    ASSERT_TRUE(third.ok() && third->has_value());
    EXPECT_EQ((*third)->device.impl(), shared);
  }
  // The span is over: the device went with it, and a request makes its own.
  auto after = request_headless_device();
  ASSERT_TRUE(after.ok() && after->has_value());
  EXPECT_NE((*after)->device.impl(), shared);
  // After the span ends, a request makes a fresh device. A use count of 1 means only this local
  // still refers to the old implementation.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(HeadlessTest, NoAdapterGivesNothingAndLeavesTheGateUsable) {
  // Point the loader at a driver list that names no driver.
  const char* old = std::getenv("VK_ICD_FILENAMES");
  // Saved so the variable can be restored, or removed if it was unset.
  const std::string saved = old ? old : "";
  setenv("VK_ICD_FILENAMES", "/nonexistent/skorv-no-driver.json", 1);
  // With the loader pointed at a missing driver list, the request succeeds but holds no device.
  auto none = request_headless_device();
  // The variable is restored before any assertion, so a failure cannot leave later tests without
  // drivers.
  if (old) {
    setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  } else {
    unsetenv("VK_ICD_FILENAMES");
  }
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(gpu_gate().held());
  // The gate was left free, so a normal request works again right after.
  auto some = request_headless_device();
  ASSERT_TRUE(some.ok()) << some.error();
  if (validation_requested()) {
    EXPECT_TRUE(some->has_value());
  }
}

}  // namespace headless_test
}  // namespace render_gpu::headless
