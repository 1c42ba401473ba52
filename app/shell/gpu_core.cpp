#include "shell/gpu_core.h"

#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "contract/fatal.h"
#include "render/headless.h"
#include "take/text_input.h"

namespace app {

using skorv3d_contract::fatal;

std::uint64_t SURFACE_FAILURES = 0;

Window::~Window() {
  if (raw) SDL_DestroyWindow(raw);
}

std::pair<std::uint32_t, std::uint32_t> Window::inner_size() const {
  int w = 0, h = 0;
  SDL_Vulkan_GetDrawableSize(raw, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

bool Window::minimised() const {
  const auto [w, h] = inner_size();
  return w == 0 || h == 0 || (SDL_GetWindowFlags(raw) & SDL_WINDOW_MINIMIZED) != 0;
}

double Window::scale_factor() const {
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(raw, &lw, &lh);
  SDL_Vulkan_GetDrawableSize(raw, &pw, &ph);
  if (lw <= 0 || pw <= 0) return 1.0;
  return static_cast<double>(pw) / static_cast<double>(lw);
}

void Window::set_title(const char* title) const {
  SDL_SetWindowTitle(raw, title);
}

bool fullscreen_env(const char* value) {
  if (value == nullptr) return false;
  const std::string_view v(value);
  return !v.empty() && v != "0" && is_valid_utf8(v);
}

gpu::Limits window_device_limits(const gpu::Limits& adapter) {
  // The headless device's table, except that a window may use the adapter's
  // whole 2D texture range: a take's target can be larger than any shot.
  gpu::Limits l = render_gpu::headless::required_limits(adapter);
  l.max_texture_dimension_2d = std::max<std::uint32_t>(adapter.max_texture_dimension_2d, 2048);
  return l;
}

std::optional<gpu::TextureFormat> pick_surface_format(
    const std::vector<gpu::TextureFormat>& formats) {
  if (formats.empty()) return std::nullopt;
  for (gpu::TextureFormat f : formats) {
    if (gpu::is_srgb_format(f)) return f;
  }
  return formats.front();
}

gpu::TextureUsage surface_usage(bool take_armed, gpu::TextureUsage offered) {
  gpu::TextureUsage usage = gpu::TextureUsage::RenderAttachment;
  if (take_armed && gpu::has_any(offered, gpu::TextureUsage::CopySrc)) {
    usage = usage | gpu::TextureUsage::CopySrc;
  }
  return usage;
}

std::string usage_name(gpu::TextureUsage usage) {
  static constexpr std::pair<gpu::TextureUsage, const char*> NAMES[] = {
      {gpu::TextureUsage::CopySrc, "COPY_SRC"},
      {gpu::TextureUsage::CopyDst, "COPY_DST"},
      {gpu::TextureUsage::TextureBinding, "TEXTURE_BINDING"},
      {gpu::TextureUsage::StorageBinding, "STORAGE_BINDING"},
      {gpu::TextureUsage::RenderAttachment, "RENDER_ATTACHMENT"},
  };
  std::string out;
  // The attachment first: it is the one every frame has.
  auto add = [&](const char* name) {
    if (!out.empty()) out += " | ";
    out += name;
  };
  if (gpu::has_any(usage, gpu::TextureUsage::RenderAttachment)) add("RENDER_ATTACHMENT");
  for (const auto& [bit, name] : NAMES) {
    if (bit != gpu::TextureUsage::RenderAttachment && gpu::has_any(usage, bit)) add(name);
  }
  return out.empty() ? "NONE" : out;
}

std::string gpu_line(const std::string& adapter, gpu::TextureFormat format, gpu::TextureUsage usage,
                     std::uint32_t width, std::uint32_t height, bool take_armed) {
  std::string line = "gpu: " + adapter + " (Vulkan) · surface " + gpu::format_name(format) +
                     " · usages " + usage_name(usage) + " · " + std::to_string(width) + "x" +
                     std::to_string(height);
  if (take_armed) line += " · TAKE (COPY_SRC)";
  return line;
}

namespace {

// Where the window opens before any full screen. Full screen is a request to
// the window manager, and with none running (a bare X server) nothing
// answers it: the window would keep its windowed size in the middle of the
// screen. So a full-screen window's windowed place is the display itself,
// which a manager then only confirms.
SDL_Rect windowed_place(bool fullscreen) {
  const SDL_Rect normal{SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WINDOW_SIZE, WINDOW_SIZE};
  if (!fullscreen) return normal;
  SDL_Rect display{};
  if (SDL_GetDisplayBounds(0, &display) != 0 || display.w <= 0 || display.h <= 0) {
    std::fprintf(stderr,
                 "app: full screen rests with the window manager: the display's bounds are "
                 "unknown (%s)\n",
                 SDL_GetError());
    return normal;
  }
  return display;
}

}  // namespace

skorv3d_contract::Result<std::shared_ptr<Window>> open_window(bool fullscreen) {
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const SDL_Rect place = windowed_place(fullscreen);
  SDL_Window* raw = SDL_CreateWindow(WINDOW_TITLE, place.x, place.y, place.w, place.h, flags);
  if (raw == nullptr) {
    return skorv3d_contract::Err{std::string("cannot open a window: ") + SDL_GetError()};
  }
  return std::make_shared<Window>(raw);
}

GpuCore create_gpu_core(std::shared_ptr<Window> window, const TakeSize& take) {
  SDL_Window* raw = window->raw;
  GpuCore core;
  core.window = std::move(window);

  std::uint32_t width = 1, height = 1;
  if (take) {
    width = take->first;
    height = take->second;
  } else {
    const auto [w, h] = core.window->inner_size();
    width = std::max<std::uint32_t>(w, 1);
    height = std::max<std::uint32_t>(h, 1);
  }

  gpu::InstanceDescriptor id = gpu::InstanceDescriptor::from_env();
  id.surface_support = true;
  auto instance = gpu::Instance::create(id);
  if (!instance.ok()) fatal("failed to create surface");
  core.instance = *instance;
  auto surface = gpu::Surface::create(core.instance, raw);
  if (!surface.ok()) fatal("failed to create surface");
  core.surface = *surface;

  // No forced fallback: the best adapter that can present wins, and on a
  // machine whose only adapter is the software one that one is used.
  gpu::RequestAdapterOptions options;
  options.power_preference = gpu::PowerPreference::HighPerformance;
  options.force_fallback_adapter = false;
  options.compatible_surface = &core.surface;
  auto adapter = core.instance.request_adapter(options);
  if (!adapter) fatal("no GPU adapter found (Vulkan)");
  core.adapter = *adapter;

  auto device = core.adapter.request_device(
      {"render-gpu.window", window_device_limits(core.adapter.limits())});
  if (!device.ok()) {
    std::fprintf(stderr, "request_device failed: %s\n", device.error().c_str());
    fatal("request_device failed");
  }
  core.device = *device;
  core.queue = core.device.queue();
  core.atlases =
      std::make_shared<gui::AtlasTextures>(core.device, gui::AtlasTextures::CpuPixels::Release);

  const gpu::SurfaceCapabilities caps = core.surface.get_capabilities(core.adapter);
  const auto format = pick_surface_format(caps.formats);
  if (!format) fatal("surface reports no format");
  if (caps.alpha_modes.empty()) fatal("surface reports no alpha mode");
  core.format = *format;
  core.offered_usages = caps.usages;
  core.config.usage = surface_usage(take.has_value(), caps.usages);
  core.config.format = *format;
  core.config.width = width;
  core.config.height = height;
  core.config.present_mode = gpu::PresentMode::Fifo;
  core.config.desired_maximum_frame_latency = 1;
  core.config.alpha_mode = caps.alpha_modes.front();

  const std::string line = gpu_line(core.adapter.info().name, core.format, core.config.usage, width,
                                    height, take.has_value());
  std::fprintf(stderr, "%s\n", line.c_str());
  return core;
}

RenderContext demo_init(const GpuCore& core, const char* title, const TakeSize& take) {
  core.window->set_title(title);
  std::uint32_t width = 1, height = 1;
  if (take) {
    width = std::max<std::uint32_t>(take->first, 1);
    height = std::max<std::uint32_t>(take->second, 1);
  } else {
    const auto [w, h] = core.window->inner_size();
    width = std::max<std::uint32_t>(w, 1);
    height = std::max<std::uint32_t>(h, 1);
  }
  RenderContext ctx;
  ctx.config = core.config;
  ctx.config.width = width;
  ctx.config.height = height;
  ctx.window = core.window;
  ctx.surface = core.surface;
  ctx.device = core.device;
  ctx.queue = core.queue;
  ctx.format = core.format;
  ctx.width = width;
  ctx.height = height;
  ctx.atlases = core.atlases;
  return ctx;
}

std::optional<PixelSize> configure_surface(const gpu::Surface& surface, const gpu::Device& device,
                                           const gpu::SurfaceConfiguration& config) {
  auto r = surface.configure(device, config);
  if (!r.ok()) {
    std::fprintf(stderr, "surface: configure failed: %s\n", r.error().c_str());
    return std::nullopt;
  }
  const gpu::SurfaceConfiguration made = surface.configuration();
  return PixelSize{made.width, made.height};
}

void configure_context(RenderContext& ctx, bool take_armed) {
  const auto size = configure_surface(ctx.surface, ctx.device, ctx.config);
  // A mode may start while the window is minimised; its first frames fail
  // until the window shows again, then configure and follow.
  if (!size && !ctx.window->minimised()) fatal("surface configure failed");
  if (!size || take_armed) return;
  ctx.config.width = ctx.width = size->first;
  ctx.config.height = ctx.height = size->second;
}

gpu::Texture frame_texture(const FrameTarget& target) {
  return std::visit([](const auto& t) { return t.texture; }, target);
}

std::string surface_failure_line(gpu::SurfaceStatus status, std::uint64_t failure_number) {
  return std::string("surface: no frame (") + gpu::surface_status_name(status) + ") — failure " +
         std::to_string(failure_number) + " (reconfiguring)";
}

std::optional<FrameTarget> acquire_surface_frame(const gpu::Surface& surface,
                                                 const gpu::SurfaceConfiguration& config,
                                                 const gpu::Device& device) {
  gpu::SurfaceTexture frame = surface.get_current_texture();
  if (frame.status == gpu::SurfaceStatus::Good || frame.status == gpu::SurfaceStatus::Suboptimal) {
    if (frame.texture.width() == config.width && frame.texture.height() == config.height) {
      return FrameTarget{SurfaceTarget{frame.texture}};
    }
    // An image the frame's targets do not fit: the swap chain is stale.
    frame.status = gpu::SurfaceStatus::Outdated;
  }
  const std::uint64_t n = SURFACE_FAILURES;
  if (surface_failure_reported(n)) {
    std::fprintf(stderr, "%s\n", surface_failure_line(frame.status, n + 1).c_str());
  }
  SURFACE_FAILURES = n + 1;
  // A hidden or minimised window keeps its swap chain: there is nothing to
  // remake until it shows again, and remaking it every frame would keep the
  // loop busy for a window nobody sees. Any other failure remakes it.
  if (frame.status != gpu::SurfaceStatus::Occluded) (void)surface.configure(device, config);
  return std::nullopt;
}

}  // namespace app
