#pragma once
// The menu's picture tube: the menu GUI is painted into the tube texture, the
// CRT pass draws that onto the frame, and a small GUI pass of the badge's own
// prints the studio badge into the bottom bezel. The pointer goes the way the
// glass bends the picture, so that a click lands on what is drawn under it.
#include <cstdint>
#include <memory>
#include <optional>

#include <imgui.h>

#include "contract/result.h"
#include "gpu/device.h"
#include "gui/color.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "render/crt.h"
#include "render/crt_glass.h"

namespace app {

// The nine knobs of the look, in uniform order.
struct CrtSettings {
  float bezel = 0.045f;
  float curve = 0.07f;
  float corner = 0.06f;
  float scan = 0.18f;
  float mask = 0.10f;
  float aberration = 1.5f;  // pixels
  float bloom = 0.35f;
  float vignette = 0.28f;
  float flicker = 0.02f;

  static CrtSettings normal();
  // A thicker bezel and rounder glass corners.
  static CrtSettings fat();
  bool operator==(const CrtSettings&) const = default;
};

// The preset chosen by the fat flag with the bezel and curve overrides: a
// finite bezel is clamped to 0..0.25, a finite curve to 0..0.5, anything
// else keeps the preset's value.
CrtSettings crt_settings_for(bool fat, float bezel, float curve);
// The same from the process-wide look flags.
CrtSettings crt_settings_from_flags();

struct CrtFrameState {
  float time = 0.0f;   // menu clock, seconds
  float pulse = 1.0f;  // glow pulse
  float roll = 0.0f;   // vertical roll kick
  float open = 1.0f;   // power-on amount 0..1
  bool led = true;
};

// The 64-byte block the CRT pass reads.
render_gpu::crt::CrtUniforms crt_uniforms(uint32_t width, uint32_t height,
                                          const CrtSettings& settings, const CrtFrameState& frame);

// The glass the CRT pass draws a `width` x `height` frame with.
render_gpu::crt::CrtGlass crt_glass(uint32_t width, uint32_t height, const CrtSettings& settings,
                                    const CrtFrameState& frame);

// The menu GUI's point behind the frame point `point` (GUI points of a frame
// drawn at `pixels_per_point`): the tube point the glass shows there. None on
// the bezel and wherever the glass shows no picture, so that such a pointer
// reaches nothing.
std::optional<ImVec2> crt_tube_point(const render_gpu::crt::CrtGlass& glass, ImVec2 point,
                                     float pixels_per_point);
// Where the menu GUI's point `tube_point` shows on the frame, in GUI points.
std::optional<ImVec2> crt_frame_point(const render_gpu::crt::CrtGlass& glass, ImVec2 tube_point,
                                      float pixels_per_point);

// The studio badge's own small GUI context. Its frame is painted after the
// CRT pass; run on the menu's context it would be a second frame there, one
// without the row the pointer holds down, and the click would be lost.
struct CrtBadge {
  std::unique_ptr<gui::Context> gui;

  // With the menu's fonts, so that it shares their baked atlas. Leaves the
  // GUI context that was current before current.
  static CrtBadge create();
};

// The studio badge text and colour.
inline constexpr const char* kBadgeText = "OSTROVEL";
inline constexpr gui::Color32 kBadgeColor = gui::rgba(230, 236, 224, 84);

// The badge's text size for a screen of `points_min` points on its shorter
// side and a bezel fraction: clamp(0.3 bz, 7, 22 scale).
float crt_badge_size(float points_min, float bezel);

// Draws the tube through the CRT pass onto `target` (cleared to black), then
// runs the badge's GUI frame and paints it on top. The tube must hold this
// frame's menu. The GUI context current before stays current.
skorv3d_contract::Result<void> menu_crt_composite(
    float pixels_per_point, const gpu::Device& device, const gpu::Queue& queue,
    const render_gpu::crt::CrtPass& crt, gui::Painter& painter, CrtBadge& badge,
    const render_gpu::crt::CrtTube& tube, const gpu::TextureView& target, uint32_t width,
    uint32_t height, const CrtSettings& settings, const CrtFrameState& frame);

}  // namespace app
