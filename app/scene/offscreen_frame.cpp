/*
 * Opens a headless GPU device with a renderer of one fixed size that clears to the given sky, then
 * draws a draw list into a fresh colour target and reads its pixels back. open comes first and
 * hands over the device and renderer the frame owns; each render call makes, draws and reads back
 * its own target.
 */
#include "scene/offscreen_frame.h"

#include <utility>

namespace playtest {

skorv3d_contract::Result<std::optional<OffscreenFrame>> OffscreenFrame::open(
    std::uint32_t width, std::uint32_t height, const std::array<double, 4>& sky) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok()) return skorv3d_contract::Err{requested.error()};
  // An ok result holding nothing is the no-adapter case, passed on as an empty frame rather than
  // as an error.
  if (!requested->has_value()) return std::optional<OffscreenFrame>{};
  render_gpu::headless::HeadlessDevice headless = std::move(**requested);
  render_gpu::renderer::Renderer renderer = render_gpu::renderer::Renderer::new_multisampled(
      headless.device, headless.queue, gpu::TextureFormat::Rgba8UnormSrgb, width, height, 1);
  renderer.clear_color = sky;
  return std::optional<OffscreenFrame>{
      OffscreenFrame{std::move(headless), std::move(renderer), width, height}};
}

skorv3d_contract::Result<render_gpu::RgbaImage> OffscreenFrame::render(
    std::span<const render_gpu::renderer::Prop* const> draw, const char* target_label) {
  auto target =
      render_gpu::headless::make_color_target(headless.device, width, height, target_label);
  if (!target.ok()) return skorv3d_contract::Err{target.error()};
  auto view = target->create_view();
  if (!view.ok()) return skorv3d_contract::Err{view.error()};
  renderer.render_props(*view, draw);
  auto image = render_gpu::headless::read_color_texture(headless.device, headless.queue, *target,
                                                        width, height);
  if (!image.ok()) return skorv3d_contract::Err{image.error()};
  return std::move(*image);
}

}  // namespace playtest
