#pragma once
// A window surface made from an SDL2 window, its configuration and the frames
// it hands out.
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device.h"
#include "gpu/gpu_result.h"
#include "gpu/instance.h"
#include "gpu/texture.h"
#include "gpu/types.h"

struct SDL_Window;

namespace gpu {

struct SurfaceImpl;

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
  TextureUsage usages = TextureUsage::None;
};

struct SurfaceConfiguration {
  TextureUsage usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Bgra8UnormSrgb;
  uint32_t width = 0;
  uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  uint32_t desired_maximum_frame_latency = 2;
};

struct SurfaceTexture {
  Texture texture;  // empty unless the status is Good or Suboptimal
  SurfaceStatus status = SurfaceStatus::Lost;
};

class Surface {
 public:
  Surface() = default;
  explicit Surface(std::shared_ptr<SurfaceImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<SurfaceImpl>& impl() const { return impl_; }

  // The instance must have been made with surface support; the window with
  // SDL_WINDOW_VULKAN.
  static Result<Surface> create(const Instance& instance, SDL_Window* window);

  SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
  // (Re)makes the swap chain; call again after Suboptimal or Outdated.
  Result<void> configure(const Device& device, const SurfaceConfiguration& config) const;
  // The configuration the swap chain was last made with. Its size is the
  // size of the images the surface hands out, which the window system may
  // have clamped to the window's real extent; 0 x 0 before any configure.
  SurfaceConfiguration configuration() const;
  // The next frame to draw into. Occluded when the window has no area.
  SurfaceTexture get_current_texture() const;
  // Shows the frame handed out last; reports Suboptimal or Outdated when the
  // window changed under it.
  SurfaceStatus present() const;

 private:
  std::shared_ptr<SurfaceImpl> impl_;
};

}  // namespace gpu
