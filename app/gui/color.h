#pragma once
// Colours of the GUI: 8-bit sRGB with unmultiplied alpha, the way the HUD and
// the menus write them down. The painter linearises them on the GPU.
#include <cstdint>

#include <imgui.h>

namespace gui {

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Color32 with_alpha(uint8_t alpha) const { return {r, g, b, alpha}; }
  // ImGui's packed vertex colour (straight alpha, sRGB bytes).
  constexpr ImU32 im() const {
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24);
  }
  bool operator==(const Color32&) const = default;
};

constexpr Color32 rgb(uint8_t r, uint8_t g, uint8_t b) {
  return {r, g, b, 255};
}
constexpr Color32 rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {r, g, b, a};
}

// A real number to a colour channel or alpha: rounded half away from zero,
// NaN to 0, clamped to 0..255.
uint8_t channel(double value);

}  // namespace gui
