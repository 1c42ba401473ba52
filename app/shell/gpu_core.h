#pragma once
// The window and the long-lived GPU objects, made once at the first resume,
// the render context every new mode gets, and the colour target of a frame.
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "contract/result.h"
#include "gpu/device.h"
#include "gpu/instance.h"
#include "gpu/surface.h"
#include "gpu/texture.h"
#include "gui/atlas_textures.h"

namespace app {

// The game window; destroyed with the last handle.
struct Window {
  SDL_Window* raw = nullptr;
  explicit Window(SDL_Window* w) : raw(w) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // The window's inner size in physical pixels (its drawable size).
  std::pair<std::uint32_t, std::uint32_t> inner_size() const;
  // Whether the window has no area to draw into (minimised).
  bool minimised() const;
  // Drawable size over window size; 1 on X11.
  double scale_factor() const;
  void set_title(const char* title) const;
};

using SharedWindow = std::shared_ptr<Window>;

// A take's fixed frame size, when one is armed.
using TakeSize = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

struct GpuCore {
  SharedWindow window;
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;
  gpu::SurfaceConfiguration config;
  gpu::TextureFormat format = gpu::TextureFormat::Undefined;
  // What the surface's images can be used for.
  gpu::TextureUsage offered_usages = gpu::TextureUsage::RenderAttachment;
  // The font atlases on the device, shared by every mode's painter: each is
  // uploaded once and its CPU pixels let go.
  std::shared_ptr<gui::AtlasTextures> atlases;
};

// What a new mode gets from the core: the configuration at the mode's render
// size and the shared handles.
struct RenderContext {
  gpu::SurfaceConfiguration config;
  SharedWindow window;
  gpu::Surface surface;
  gpu::Device device;
  gpu::Queue queue;
  gpu::TextureFormat format = gpu::TextureFormat::Undefined;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::shared_ptr<gui::AtlasTextures> atlases;  // the core's
};

// The window's title before a mode sets its own.
inline constexpr const char* WINDOW_TITLE = "Skorv Racer";
inline constexpr int WINDOW_SIZE = 720;

// Whether SKORV_RACER_FULLSCREEN asks for full screen: set, valid UTF-8, not
// empty and not exactly "0".
bool fullscreen_env(const char* value);

// The device limits the game asks for: fixed values, except the 2D texture
// and storage-buffer limits, which follow the adapter but never go below
// 2048 and 4.
gpu::Limits window_device_limits(const gpu::Limits& adapter);

// The first sRGB format listed, else the first format; nothing for an empty
// list.
std::optional<gpu::TextureFormat> pick_surface_format(
    const std::vector<gpu::TextureFormat>& formats);

// The surface's usage: render attachment, plus copy source while a take is
// armed and only when the surface offers it (the take reads its own
// off-screen texture, never the swap chain).
gpu::TextureUsage surface_usage(bool take_armed, gpu::TextureUsage offered);

// "RENDER_ATTACHMENT", "RENDER_ATTACHMENT | COPY_SRC", ...
std::string usage_name(gpu::TextureUsage usage);

// The start line: "gpu: {adapter} (Vulkan) · surface {format} · usages {} ·
// {w}x{h}" and " · TAKE (COPY_SRC)" while a take is armed.
std::string gpu_line(const std::string& adapter, gpu::TextureFormat format, gpu::TextureUsage usage,
                     std::uint32_t width, std::uint32_t height, bool take_armed);

// Opens the game's window (720 x 720, full screen when asked), or says why
// the system cannot ("cannot open a window: {why}", as with no display).
skorv3d_contract::Result<std::shared_ptr<Window>> open_window(bool fullscreen);

// Makes the core in that window: surface, an adapter that can present to it
// (a lone software adapter counts), the device and the surface
// configuration. Every failure is fatal. The surface is left unconfigured;
// each mode configures it.
GpuCore create_gpu_core(std::shared_ptr<Window> window, const TakeSize& take);

// Sets the title and returns the render context of a new mode: the take's
// size while one is armed, else the window's inner size.
RenderContext demo_init(const GpuCore& core, const char* title, const TakeSize& take);

// A frame's size in pixels.
using PixelSize = std::pair<std::uint32_t, std::uint32_t>;

// Configures the surface and returns the size of the images it will hand
// out: the window system may clamp the asked size to the window's real
// extent (a full-screen request the window never got, a window resized again
// meanwhile). Nothing when the surface refuses, after one "surface: " line.
std::optional<PixelSize> configure_surface(const gpu::Surface& surface, const gpu::Device& device,
                                           const gpu::SurfaceConfiguration& config);

// Configures the surface for a new mode (a refusal here is fatal) and, unless
// a take fixes the size, gives the context the size of the surface's images,
// so that the mode builds its renderer and GUI at the size it will draw.
void configure_context(RenderContext& ctx, bool take_armed);

// The colour target of one frame: the window surface's current image (shown
// at the end of the frame) or the take's off-screen texture.
struct SurfaceTarget {
  gpu::Texture texture;
};
struct OffscreenTarget {
  gpu::Texture texture;
};
using FrameTarget = std::variant<SurfaceTarget, OffscreenTarget>;

gpu::Texture frame_texture(const FrameTarget& target);

// Frames for which the surface gave no image; never reset.
extern std::uint64_t SURFACE_FAILURES;

// Whether the failure with this running count (before counting it) is
// printed: the 1st, 61st, 121st, ...
constexpr bool surface_failure_reported(std::uint64_t failures_before) {
  return failures_before % 60 == 0;
}

// The surface's image for a frame, or nothing: a missing image, or one of
// another size than the configuration's, is counted, reported now and then,
// and answered by configuring the surface again; the caller skips the frame
// and takes the surface's new size.
std::optional<FrameTarget> acquire_surface_frame(const gpu::Surface& surface,
                                                 const gpu::SurfaceConfiguration& config,
                                                 const gpu::Device& device);

// The surface status text of the failure line.
std::string surface_failure_line(gpu::SurfaceStatus status, std::uint64_t failure_number);

}  // namespace app
