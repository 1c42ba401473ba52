#pragma once
// Off-screen GPU work without a window: one headless device at a time in the
// whole process (the gate), the sRGB colour target the shots render into, and
// a blocking readback into tight RGBA8 rows.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "gpu/device.h"
#include "gpu/gpu_result.h"
#include "gpu/texture.h"
#include "render/rgba_image.h"

namespace render_gpu::headless {

// A lock without data. A headless device may be dropped on another thread
// than the one that requested it, so the lock is a flag under a condition
// variable rather than a mutex that only its owner may unlock.
class GpuGate {
 public:
  void lock();
  void unlock();
  bool held() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// The process-wide gate, made on first use.
GpuGate& gpu_gate();

// A held gate, released when dropped (from any thread).
class GateHold {
 public:
  GateHold() = default;
  explicit GateHold(GpuGate& gate);
  GateHold(GateHold&& other) noexcept;
  GateHold& operator=(GateHold&& other) noexcept;
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold();
  void release();
  bool holds() const { return gate_ != nullptr; }

 private:
  GpuGate* gate_ = nullptr;
};

// A device and queue for off-screen work. Dropping it releases the device and
// queue first and the gate last.
struct HeadlessDevice {
  gpu::Device device;
  gpu::Queue queue;
  GateHold gate;

  HeadlessDevice() = default;
  HeadlessDevice(HeadlessDevice&&) = default;
  HeadlessDevice& operator=(HeadlessDevice&& other) noexcept;
  ~HeadlessDevice();
};

// The limits a headless device asks for, two of them taken from the adapter:
// its 2D texture size clamped to 2048..4096 and its storage buffers per stage
// (at least 4).
gpu::Limits required_limits(const gpu::Limits& adapter);

// Waits for the gate, then: a device labelled "render-gpu.headless" on the
// best adapter; nothing when there is no adapter; or "request_device failed:
// {reason}". The gate is held only by a returned device. While a DeviceReuse
// lives, the first device made is handed out again to every later request
// (each holding the gate in turn); otherwise each request makes its own.
gpu::Result<std::optional<HeadlessDevice>> request_headless_device();

// A span in which the headless requests share one device: a caller that
// renders many small pictures one after the other (the menu's art tiles)
// pays for an instance and a device once, not once a picture. Each holder
// still gets the device alone, under the gate, and what it made on it is
// gone when it drops its hold. The device is dropped when the last
// DeviceReuse ends. Any thread may hold one.
class DeviceReuse {
 public:
  DeviceReuse();
  ~DeviceReuse();
  DeviceReuse(const DeviceReuse&) = delete;
  DeviceReuse& operator=(const DeviceReuse&) = delete;
};

// A texture named `label`: width x height, Rgba8UnormSrgb, render target
// and copy source, with an Rgba8Unorm view for painting on its stored bytes.
// Fails (rather than handing out a broken texture) when the size is 0 or
// above the device's limit.
gpu::Result<gpu::Texture> make_color_target(const gpu::Device& device, uint32_t width,
                                            uint32_t height,
                                            const char* label = "render-gpu.headless-color");

// Row sizes of a readback: 4 bytes per pixel, padded to the 256 bytes every
// texture-to-buffer copy needs.
struct ReadbackRows {
  uint32_t unpadded = 0;
  uint32_t padded = 0;
};
ReadbackRows readback_rows(uint32_t width);

// Copies the top-left width x height texels of a 4-byte-per-texel texture
// into tight rows, blocking until the GPU is done. Errors: "copy failed: {}"
// (the copy itself was refused, e.g. a texture smaller than asked or without
// copy-source usage), "poll failed: {}", "map channel closed: {}",
// "buffer map failed: {}".
gpu::Result<RgbaImage> read_color_texture(const gpu::Device& device, const gpu::Queue& queue,
                                          const gpu::Texture& texture, uint32_t width,
                                          uint32_t height);

}  // namespace render_gpu::headless
