#pragma once
// One frame rendered off-screen, for the race picture and the menu's car
// tile: its own headless device (holding the process-wide gate while the
// frame lives), a single-sampled renderer of the frame's size clearing to its
// sky, and one render of a draw list into a colour target, read back. Props
// made on its renderer are made after the frame, so that they go before it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "contract/result.h"
#include "render/headless.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/rgba_image.h"

namespace playtest {

struct OffscreenFrame {
  render_gpu::headless::HeadlessDevice headless;
  render_gpu::renderer::Renderer renderer;
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  // Nothing when there is no GPU adapter; the device request's error text
  // when it fails.
  static skorv3d_contract::Result<std::optional<OffscreenFrame>> open(
      std::uint32_t width, std::uint32_t height, const std::array<double, 4>& sky);

  // Draws the list into a new colour target named `target_label` and reads
  // its pixels back.
  skorv3d_contract::Result<render_gpu::RgbaImage> render(
      std::span<const render_gpu::renderer::Prop* const> draw,
      const char* target_label = "render-gpu.headless-color");
};

}  // namespace playtest
