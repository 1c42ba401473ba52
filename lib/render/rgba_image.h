#pragma once
// Tightly packed RGBA8 pixels, the shape every off-screen readback hands out
// and every PNG file goes in and out as.
#include <cstdint>
#include <vector>

namespace render_gpu {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // 4 bytes per pixel (R, G, B, A), rows from top to bottom with no padding
  // between them: width * height * 4 bytes.
  std::vector<uint8_t> pixels;
};

}  // namespace render_gpu
