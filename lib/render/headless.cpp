/*
 * Serialises off-screen GPU work through one process-wide gate, hands out headless devices, makes
 * the colour target and reads it back as tight rows. The gate is a flag under a condition
 * variable, so whichever thread drops a hold can open it. request_headless_device takes the gate
 * before anything else, then hands out the device shared by an open DeviceReuse span or makes a
 * new one. The gate then moves into the returned HeadlessDevice, which lets go of it only after
 * its device and queue. read_color_texture copies into a padded buffer, waits on a one-message
 * channel for the mapping, then strips the padding.
 */
#include "render/headless.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "gpu/instance.h"

namespace render_gpu::headless {

// --- the gate ------------------------------------------------------------------

void GpuGate::lock() {
  std::unique_lock lock(mutex_);
  // The flag is tested and set under the same mutex, so of several waiters only one can pass.
  free_.wait(lock, [&] { return !held_; });
  held_ = true;
}

void GpuGate::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notified after the mutex is released. One waiter is enough because only one can take the gate.
  free_.notify_one();
}

bool GpuGate::held() const {
  // The answer may already be stale once the mutex is released.
  std::lock_guard lock(mutex_);
  return held_;
}

GpuGate& gpu_gate() {
  // A function-local static: initialisation runs once, even with threads racing to it.
  static GpuGate gate;
  return gate;
}

GateHold::GateHold(GpuGate& gate) : gate_(&gate) {
  // Blocks until the gate is free.
  gate.lock();
}

GateHold::GateHold(GateHold&& other) noexcept : gate_(other.gate_) {
  // A null pointer in the moved-from hold means exactly one hold unlocks the gate.
  other.gate_ = nullptr;
}

GateHold& GateHold::operator=(GateHold&& other) noexcept {
  if (this != &other) {
    // The hold already owned is released first; overwriting it would leave the gate shut for good.
    release();
    gate_ = other.gate_;
    other.gate_ = nullptr;
  }
  return *this;
}

GateHold::~GateHold() {
  release();
}

void GateHold::release() {
  // Idempotent: a second call finds null and does nothing.
  if (gate_) gate_->unlock();
  gate_ = nullptr;
}

HeadlessDevice& HeadlessDevice::operator=(HeadlessDevice&& other) noexcept {
  if (this != &other) {
    // The same order as the destructor: this device and queue are dropped before its gate opens,
    // and only then is the other's taken over.
    device = {};
    queue = {};
    gate.release();
    device = std::move(other.device);
    queue = std::move(other.queue);
    gate = std::move(other.gate);
  }
  return *this;
}

HeadlessDevice::~HeadlessDevice() {
  // Device and queue go first; the gate (a member destroyed after this body)
  // opens only once the device is gone.
  device = {};
  queue = {};
}

// --- the device ------------------------------------------------------------------

gpu::Limits required_limits(const gpu::Limits& adapter) {
  gpu::Limits l;  // the conservative defaults, then the table's own values
  l.max_texture_dimension_1d = 2048;
  // An adapter reporting 16384 asks for 4096; one reporting 3000 asks for 3000.
  l.max_texture_dimension_2d = std::clamp<uint32_t>(adapter.max_texture_dimension_2d, 2048, 4096);
  l.max_texture_dimension_3d = 256;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = 16;
  l.max_samplers_per_shader_stage = 16;
  l.max_storage_buffers_per_shader_stage =
      std::max<uint32_t>(adapter.max_storage_buffers_per_shader_stage, 4);
  l.max_storage_textures_per_shader_stage = 4;
  l.max_uniform_buffers_per_shader_stage = 12;
  l.max_binding_array_elements_per_shader_stage = 0;
  l.max_binding_array_acceleration_structure_elements_per_shader_stage = 0;
  l.max_uniform_buffer_binding_size = 16384;
  l.max_storage_buffer_binding_size = 134217728;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 268435456;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  l.max_inter_stage_shader_variables = 15;
  l.min_uniform_buffer_offset_alignment = 256;
  l.min_storage_buffer_offset_alignment = 256;
  l.max_color_attachments = 4;
  l.max_color_attachment_bytes_per_sample = 32;
  l.max_compute_workgroup_storage_size = 16352;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroup_size_x = 256;
  l.max_compute_workgroup_size_y = 256;
  l.max_compute_workgroup_size_z = 64;
  l.max_compute_workgroups_per_dimension = 65535;
  l.max_immediate_size = 0;
  l.max_non_sampler_bindings = 1000000;
  return l;
}

namespace {

// The device a DeviceReuse span shares, and how many spans are open.
struct ReusedDevice {
  std::mutex mutex;
  // Guarded by the mutex, like the device beside it. The device stays empty until a request inside
  // a span makes one.
  int spans = 0;
  gpu::Device device;
};

ReusedDevice& reused_device() {
  static ReusedDevice reused;
  return reused;
}

}  // namespace

DeviceReuse::DeviceReuse() {
  ReusedDevice& reused = reused_device();
  std::lock_guard lock(reused.mutex);
  // Opening a span makes no device; the first request inside it does.
  ++reused.spans;
}

DeviceReuse::~DeviceReuse() {
  ReusedDevice& reused = reused_device();
  // Locals are destroyed in reverse order, so the lock_guard is released before the device in
  // `last` is dropped.
  gpu::Device last;  // dropped after the lock, as any holder's would be
  std::lock_guard lock(reused.mutex);
  // Only the last span to end takes the device out; earlier ends leave it in place for the others.
  if (--reused.spans == 0) last = std::move(reused.device);
}

gpu::Result<std::optional<HeadlessDevice>> request_headless_device() {
  // Taken before the reuse check, so a shared device goes to one holder at a time. A second
  // request blocks until the first HeadlessDevice is dropped.
  GateHold gate(gpu_gate());
  {
    ReusedDevice& reused = reused_device();
    std::lock_guard lock(reused.mutex);
    // An open span whose device is still empty falls through and makes one below.
    if (reused.spans > 0 && reused.device) {
      HeadlessDevice out;
      out.device = reused.device;
      out.queue = out.device.queue();
      out.gate = std::move(gate);
      return std::optional<HeadlessDevice>(std::move(out));
    }
  }
  // No window-system connection; the environment picks the driver and turns
  // validation on. An instance that cannot be made at all (no driver
  // installed) means there is no adapter.
  gpu::InstanceDescriptor descriptor = gpu::InstanceDescriptor::from_env();
  // Headless: the instance needs no window surfaces.
  descriptor.surface_support = false;
  // Validation that was asked for and cannot be had is a failure, not a
  // quiet skip of the GPU work.
  if (descriptor.validation && !gpu::validation_layer_installed()) {
    return gpu::Err{std::string("request_device failed: the validation layer is not installed")};
  }
  auto instance = gpu::Instance::create(descriptor);
  if (!instance.ok()) {
    std::fprintf(stderr, "headless: no GPU instance: %s\n", instance.error().c_str());
    // A failed instance reads as "no adapter" (an empty optional), not as an error, after the
    // notice on stderr.
    return std::optional<HeadlessDevice>{};
  }
  gpu::RequestAdapterOptions options;
  // Asks for the high-performance adapter and does not force the fallback one.
  options.power_preference = gpu::PowerPreference::HighPerformance;
  options.force_fallback_adapter = false;
  std::optional<gpu::Adapter> adapter = instance->request_adapter(options);
  if (!adapter) return std::optional<HeadlessDevice>{};
  gpu::DeviceDescriptor device_descriptor;
  device_descriptor.label = "render-gpu.headless";
  device_descriptor.required_limits = required_limits(adapter->limits());
  auto device = adapter->request_device(device_descriptor);
  if (!device.ok()) return gpu::Err{"request_device failed: " + device.error()};
  HeadlessDevice out;
  out.device = std::move(*device);
  out.queue = out.device.queue();
  // Moving the hold in keeps the local hold from opening the gate on return.
  out.gate = std::move(gate);
  {
    ReusedDevice& reused = reused_device();
    std::lock_guard lock(reused.mutex);
    // Stored only while a span is open, so later requests in that span reuse this device.
    if (reused.spans > 0) reused.device = out.device;
  }
  return std::optional<HeadlessDevice>(std::move(out));
}

gpu::Result<gpu::Texture> make_color_target(const gpu::Device& device, uint32_t width,
                                            uint32_t height, const char* label) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {width, height, 1};
  d.mip_level_count = 1;
  d.sample_count = 1;
  d.dimension = gpu::TextureDimension::D2;
  d.format = gpu::TextureFormat::Rgba8UnormSrgb;
  // Render target for drawing into, copy source for read_color_texture.
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
  // The GUI paints on the stored bytes.
  d.view_formats = {gpu::TextureFormat::Rgba8Unorm};
  return device.create_texture(d);
}

ReadbackRows readback_rows(uint32_t width) {
  // Computed in 64 bits so that width * 4 cannot wrap. Width 100 gives 400 bytes, rounded up to
  // 512.
  const uint64_t unpadded = uint64_t{width} * 4;
  const uint64_t align = gpu::kCopyBytesPerRowAlignment;
  const uint64_t padded = (unpadded + align - 1) / align * align;
  // Both sizes saturate at UINT32_MAX rather than wrap when narrowed.
  return {static_cast<uint32_t>(std::min<uint64_t>(unpadded, UINT32_MAX)),
          static_cast<uint32_t>(std::min<uint64_t>(padded, UINT32_MAX))};
}

namespace {

// A one-message channel between the mapping completion and the reader.
struct MapChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::pair<gpu::MapAsyncStatus, std::string>> message;
  // Goes false once the last MapSender is destroyed, so the reader stops waiting even if no result
  // was sent.
  bool sender_alive = true;
};

struct MapSender {
  std::shared_ptr<MapChannel> channel;
  MapSender(const MapSender&) = default;
  explicit MapSender(std::shared_ptr<MapChannel> c) : channel(std::move(c)) {}
  ~MapSender() {
    // A moved-from sender has no channel and closes nothing.
    if (!channel) return;
    {
      std::lock_guard lock(channel->mutex);
      channel->sender_alive = false;
    }
    channel->ready.notify_all();
  }
};

// The mapping's completion: it only sends the result into the channel (the
// reader may be gone, and then the result is dropped).
void readback_map_callback(const std::shared_ptr<MapSender>& sender, gpu::MapAsyncStatus status,
                           std::string_view message) {
  {
    std::lock_guard lock(sender->channel->mutex);
    // Only the first result is kept.
    if (!sender->channel->message) sender->channel->message.emplace(status, std::string(message));
  }
  sender->channel->ready.notify_all();
}

}  // namespace

gpu::Result<RgbaImage> read_color_texture(const gpu::Device& device, const gpu::Queue& queue,
                                          const gpu::Texture& texture, uint32_t width,
                                          uint32_t height) {
  const ReadbackRows rows = readback_rows(width);
  gpu::BufferDescriptor bd;
  bd.label = "render-gpu.headless-readback";
  // The buffer holds every padded row: 512 * height bytes for width 100.
  bd.size = uint64_t{rows.padded} * height;
  bd.usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst;
  auto buffer = device.create_buffer(bd);
  if (!buffer.ok()) return gpu::Err{"copy failed: " + buffer.error()};

  gpu::CommandEncoder encoder = device.create_command_encoder("render-gpu.headless-copy");
  gpu::ImageCopyTexture source;
  source.texture = texture;
  source.mip_level = 0;
  source.origin = {0, 0, 0};
  source.aspect = gpu::TextureAspect::All;
  gpu::ImageCopyBuffer destination;
  destination.buffer = *buffer;
  destination.layout = {0, rows.padded, height};
  // Checked before the copy is recorded. An empty texture handle skips this check.
  if (texture && gpu::bytes_per_texel(texture.format()) != 4) {
    return gpu::Err{std::string("copy failed: the texture's format ") +
                    gpu::format_name(texture.format()) + " is not 4 bytes per pixel"};
  }
  encoder.copy_texture_to_buffer(source, destination, {width, height, 1});
  auto commands = encoder.finish();
  if (!commands.ok()) return gpu::Err{"copy failed: " + commands.error()};
  if (auto s = queue.submit(std::move(*commands)); !s.ok()) {
    return gpu::Err{"copy failed: " + s.error()};
  }

  auto channel = std::make_shared<MapChannel>();
  {
    // Scoped so that only the completion lambda keeps the sender. When the GPU layer drops that
    // lambda, the channel closes.
    auto sender = std::make_shared<MapSender>(channel);
    buffer->map_async(gpu::MapMode::Read, 0, gpu::kWholeSize,
                      [sender](gpu::MapAsyncStatus status, std::string_view message) {
                        readback_map_callback(sender, status, message);
                      });
  }
  // A waiting poll blocks until the submitted copy is done and the mapping's completion has run.
  if (auto p = device.poll(gpu::PollType::Wait); !p.ok()) {
    return gpu::Err{"poll failed: " + p.error()};
  }
  std::pair<gpu::MapAsyncStatus, std::string> result;
  {
    std::unique_lock lock(channel->mutex);
    // Wakes on a result or on a closed channel, whichever comes first.
    channel->ready.wait(lock, [&] { return channel->message || !channel->sender_alive; });
    if (!channel->message) {
      return gpu::Err{std::string("map channel closed: receiving on a closed channel")};
    }
    // Copied out while the mutex is still held.
    result = *channel->message;
  }
  if (result.first != gpu::MapAsyncStatus::Success) {
    return gpu::Err{"buffer map failed: " + result.second};
  }
  auto mapped = buffer->get_mapped_range();
  if (!mapped.ok()) return gpu::Err{"buffer map failed: " + mapped.error()};
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(size_t{rows.unpadded} * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Row y starts y * padded bytes in, and only its unpadded bytes are kept. For width 100, that
    // is bytes 0..399 of each 512.
    const uint8_t* row = mapped->data() + uint64_t{y} * rows.padded;
    image.pixels.insert(image.pixels.end(), row, row + rows.unpadded);
  }
  // Unmapped only after every row has been copied out of the mapped range.
  buffer->unmap();
  return image;
}

}  // namespace render_gpu::headless
