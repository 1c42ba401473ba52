/*
 * Builds the CRT look's settings from presets and process-wide flags and packs them with per-frame
 * state into the CRT pass's uniforms. It also maps pointer positions between frame points and tube
 * points through the same glass. The composite draws the tube onto the target first. It then runs
 * a separate GUI frame on the badge's own context, which prints the badge centred in the bottom
 * bezel band over that same target. Both badge creation and the composite switch GUI contexts
 * while they work, and each restores whichever context was current before.
 */
#include "menu/crt_composite.h"

#include <algorithm>
#include <cmath>

#include "gui/menu_draw.h"
#include "gui/menu_style.h"
#include "gui/text.h"
#include "menu/menu_panel.h"
#include "services/look_flags.h"

namespace app {

// The normal preset is just the field defaults of CrtSettings.
CrtSettings CrtSettings::normal() {
  return {};
}

// Starts from the defaults and changes only the bezel and the corner rounding; curve and the other
// knobs stay as in normal.
CrtSettings CrtSettings::fat() {
  CrtSettings s;
  s.bezel = 0.09f;
  s.corner = 0.09f;
  return s;
}

CrtSettings crt_settings_for(bool fat, float bezel, float curve) {
  CrtSettings s = fat ? CrtSettings::fat() : CrtSettings::normal();
  // A bezel of 0.4 becomes 0.25. A NaN or infinite bezel keeps the preset's 0.09 (fat) or 0.045
  // (normal); curve works the same way against its own 0..0.5 range.
  if (std::isfinite(bezel)) s.bezel = std::clamp(bezel, 0.0f, 0.25f);
  if (std::isfinite(curve)) s.curve = std::clamp(curve, 0.0f, 0.5f);
  return s;
}

// Each flag is a separate relaxed load, so if another thread writes the flags meanwhile, the three
// values may come from different moments.
CrtSettings crt_settings_from_flags() {
  return crt_settings_for(CRT_FAT.load(std::memory_order_relaxed),
                          CRT_BEZEL.load(std::memory_order_relaxed),
                          CRT_CURVE.load(std::memory_order_relaxed));
}

render_gpu::crt::CrtUniforms crt_uniforms(uint32_t width, uint32_t height, const CrtSettings& s,
                                          const CrtFrameState& f) {
  // The first vector holds size and clock. The nine knobs follow four at a time, and flicker
  // shares the last vector with roll, power-on and the LED as 1 or 0.
  render_gpu::crt::CrtUniforms u;
  u.size_time = {static_cast<float>(width), static_cast<float>(height), f.time, f.pulse};
  u.a = {s.bezel, s.curve, s.corner, s.scan};
  u.b = {s.mask, s.aberration, s.bloom, s.vignette};
  u.c = {s.flicker, f.roll, f.open, f.led ? 1.0f : 0.0f};
  return u;
}

render_gpu::crt::CrtGlass crt_glass(uint32_t width, uint32_t height, const CrtSettings& settings,
                                    const CrtFrameState& frame) {
  return render_gpu::crt::CrtGlass::from_uniforms(crt_uniforms(width, height, settings, frame));
}

namespace {

// Falls back to 1 for a zero, negative or non-finite scale, so the point and pixel conversions
// below never divide by zero.
float positive_scale(float pixels_per_point) {
  return std::isfinite(pixels_per_point) && pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
}

}  // namespace

std::optional<ImVec2> crt_tube_point(const render_gpu::crt::CrtGlass& glass, ImVec2 point,
                                     float pixels_per_point) {
  // Frame points become pixels, the glass maps them to tube coordinates, and those are scaled by
  // the frame's pixel size back to points; at ppp 2, point (100, 50) is looked up at pixel (200,
  // 100).
  const double ppp = positive_scale(pixels_per_point);
  const auto uv = render_gpu::crt::tube_at_frame(glass, {point.x * ppp, point.y * ppp});
  if (!uv) return std::nullopt;
  // The tube is the frame's size, so its pixels are the frame's.
  return ImVec2(static_cast<float>(uv->x * glass.width / ppp),
                static_cast<float>(uv->y * glass.height / ppp));
}

std::optional<ImVec2> crt_frame_point(const render_gpu::crt::CrtGlass& glass, ImVec2 tube_point,
                                      float pixels_per_point) {
  const double ppp = positive_scale(pixels_per_point);
  // The inverse of crt_tube_point: tube points are divided by the frame's pixel size into 0..1
  // coordinates, the glass maps those back to frame pixels, and the pixels are divided back to
  // points.
  const auto px = render_gpu::crt::frame_at_tube(
      glass, {tube_point.x * ppp / glass.width, tube_point.y * ppp / glass.height});
  if (!px) return std::nullopt;
  return ImVec2(static_cast<float>(px->x / ppp), static_cast<float>(px->y / ppp));
}

CrtBadge CrtBadge::create() {
  // Creating the new context makes it current, so the previous one is saved here and made current
  // again afterwards.
  ImGuiContext* before = ImGui::GetCurrentContext();
  CrtBadge badge;
  badge.gui = std::make_unique<gui::Context>();
  // Font and style go onto the badge's own context data, not onto the menu's.
  install_menu_font(badge.gui->data());
  apply_menu_style(badge.gui->data());
  ImGui::SetCurrentContext(before);
  return badge;
}

float crt_badge_size(float points_min, float bezel) {
  // The text is 30% of the bezel band, capped at 22 times the menu scale and never below 7. A
  // 600-point screen with bezel 0.045 has bz 27, giving 8.1 unless 22 × menu_scale(600) is
  // smaller.
  const float bz = points_min * bezel;
  return std::max(std::min(0.3f * bz, 22.0f * menu_scale(points_min)), 7.0f);
}

skorv3d_contract::Result<void> menu_crt_composite(
    float pixels_per_point, const gpu::Device& device, const gpu::Queue& queue,
    const render_gpu::crt::CrtPass& crt, gui::Painter& painter, CrtBadge& badge,
    const render_gpu::crt::CrtTube& tube, const gpu::TextureView& target, uint32_t width,
    uint32_t height, const CrtSettings& settings, const CrtFrameState& frame) {
  // The tube through the glass.
  auto drawn = crt.draw_and_submit(device, queue, target, tube.view,
                                   crt_uniforms(width, height, settings, frame));
  // A failed CRT draw returns before the badge frame begins, so no GUI frame is left open.
  if (!drawn.ok()) return drawn;

  // The badge in the middle of the bottom bezel band.
  const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  // Sizes are worked out in points from the pixel target; the badge is centred horizontally and
  // placed at half the bezel height above the bottom edge.
  const float wp = static_cast<float>(width) / ppp;
  const float hp = static_cast<float>(height) / ppp;
  const float m = std::min(wp, hp);
  const float bz = m * settings.bezel;
  const float size = crt_badge_size(m, settings.bezel);

  ImGuiContext* before = ImGui::GetCurrentContext();
  gui::Context& context = *badge.gui;
  // The badge frame covers the whole target in points, with its time step fixed at 1/60 s.
  context.begin_frame(gui::FrameInput{wp, hp, ppp, 1.0f / 60.0f});
  const gui::Galley text =
      gui::layout(menu_terminal_job(kBadgeText, kBadgeColor, size, 0.28f * size));
  // An empty layout draws nothing, but the frame is still ended and painted, so begin and end stay
  // paired.
  if (!text.rows.empty()) {
    const ImVec2 at{wp * 0.5f - text.width * 0.5f, hp - bz * 0.5f - text.height * 0.5f};
    gui::paint_galley(*ImGui::GetForegroundDrawList(), at, text);
  }
  ImDrawData* draw_data = context.end_frame();
  // Paints onto the same view the CRT pass drew into, so the badge lands over the tube picture.
  auto painted = painter.paint_and_submit(context.data(), draw_data,
                                          gui::PaintTarget{target, width, height, std::nullopt});
  // The previous context is restored whether painting succeeded or failed, because the result is
  // only returned after this line.
  ImGui::SetCurrentContext(before);
  return painted;
}

}  // namespace app
