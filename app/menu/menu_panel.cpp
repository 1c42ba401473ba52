/*
 * Draws the full-window menu panel: a backdrop of gradient, sun discs, vignette, optional
 * scanlines and tiled grain, then TV static, step pips, a BACK hint, a footer, the body and a
 * transition fade. menu_panel opens a borderless window over the area and calls menu_panel_frame,
 * which paints the backdrop layers in order and closes them with gui::end_backdrop before the
 * parts that change. Before drawing the body, menu_body_unit picks its layout unit by laying the
 * body out in an off-screen probe window (body_overflow) and shrinking the unit until it fits
 * above the footer and inside the safe width. CRT_ON and TV_MODE are read once per frame, and they
 * decide the scanlines and the safe-area insets.
 */
#include "menu/menu_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/context.h"
#include "gui/painter.h"
#include "gui/text.h"
#include "gui/textures.h"
#include "menu/crt_composite.h"
#include "menu/menu_body.h"
#include "services/look_flags.h"

namespace app {

float menu_scale(float points_min) {
  // A 1280-point shorter side gives 2.0, and 2000 gives 3.125, clamped to 2.5; NaN, infinity and
  // anything at or below 640 give 1.
  if (std::isfinite(points_min) && points_min > 640.0f) return std::min(points_min / 640.0f, 2.5f);
  return 1.0f;
}

std::string_view menu_footer_text(MenuScreen screen) {
  switch (screen) {
    case MenuScreen::Title:
      return "UP / DOWN SELECT \u00b7 ENTER CONFIRM";
    case MenuScreen::Map:
    case MenuScreen::VehP1:
    case MenuScreen::VehP2:
      return "LEFT / RIGHT CHOOSE \u00b7 ENTER CONFIRM \u00b7 ESC BACK";
    case MenuScreen::Ready:
      return "ENTER CONFIRM \u00b7 ESC BACK";
  }
  // Reached only for a value outside the listed enumerators, which then gets an empty footer line.
  return "";
}

// Deterministic: the same hash of column j and row i gives the same picture on every call, so
// texture_once can build it once and reuse it.
render_gpu::RgbaImage menu_grain_image() {
  render_gpu::RgbaImage image;
  image.width = 192;
  image.height = 192;
  image.pixels.assign(192 * 192 * 4, 0);
  for (uint32_t i = 0; i < 192; ++i) {
    for (uint32_t j = 0; j < 192; ++j) {
      uint32_t h = (j * 0x9E3779B1u) ^ (i * 0x85EBCA6Bu);
      h = (h ^ (h >> 13)) * 0xC2B2AE35u;
      const uint32_t v = ((h >> 8) & 0xFFu) ^ (h >> 24);
      const uint32_t a = (v >> 1) & 15u;
      // v is at most 255, since both XORed parts fit in eight bits; a pixel with an even v or a
      // zero a stays fully transparent black.
      if ((v & 1u) == 0 || a == 0) continue;
      // Specks are white for v up to 127 and black above, with alpha from 1 to 15.
      const uint8_t level = v <= 127 ? 255 : 0;
      uint8_t* p = &image.pixels[(static_cast<std::size_t>(i) * 192 + j) * 4];
      p[0] = p[1] = p[2] = level;
      p[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

// Example with both flags on a 1920x1080 panel: TV mode insets x by 96 and y by 54, then the CRT
// rim takes a further 1.5% of the shorter side, 16.2 points.
Rect menu_safe_rect(const Rect& panel, bool tv_mode, bool crt_on) {
  Rect safe = panel;
  const float w = panel.width();
  const float h = panel.height();
  if (tv_mode) {
    safe.min.x += 0.05f * w;
    safe.max.x -= 0.05f * w;
    safe.min.y += 0.05f * h;
    safe.max.y -= 0.05f * h;
  }
  // The CRT pass already maps the whole tube inside its bezel; the content
  // keeps clear only of the glass's curved, shaded rim.
  if (crt_on) safe = safe.shrink(std::min(w, h) * 0.015f);
  return safe;
}

// Every vertex uses the font atlas's white pixel, so the texture leaves the per-corner colours
// untinted; the indices 0-1-2 and 0-2-3 give the triangles tl-tr-br and tl-br-bl.
void menu_color_quad(ImDrawList& list, ImVec2 tl, ImVec2 tr, ImVec2 br, ImVec2 bl, gui::Color32 ctl,
                     gui::Color32 ctr, gui::Color32 cbr, gui::Color32 cbl) {
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  list.PrimReserve(6, 4);
  // Read before the PrimWriteVtx calls, which advance the counter by one each; reading it after
  // them would shift every index by four.
  const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
  list.PrimWriteVtx(tl, uv, ctl.im());
  list.PrimWriteVtx(tr, uv, ctr.im());
  list.PrimWriteVtx(br, uv, cbr.im());
  list.PrimWriteVtx(bl, uv, cbl.im());
  list.PrimWriteIdx(base);
  list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
  list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
  list.PrimWriteIdx(base);
  list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
  list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 3));
}

// The bands overlap in the four corners, so each corner is covered twice and darkens more than the
// edges.
void menu_bg_field(ImDrawList& list, const Rect& p, float b) {
  const gui::Color32 edge = gui::rgba(5, 8, 7, 150);
  const gui::Color32 none = gui::rgba(5, 8, 7, 0);
  const float l = p.min.x, t = p.min.y, r = p.max.x, bo = p.max.y;
  // top, bottom, left, right
  menu_color_quad(list, {l, t}, {r, t}, {r, t + b}, {l, t + b}, edge, edge, none, none);
  menu_color_quad(list, {l, bo - b}, {r, bo - b}, {r, bo}, {l, bo}, none, none, edge, edge);
  menu_color_quad(list, {l, t}, {l + b, t}, {l + b, bo}, {l, bo}, edge, none, none, edge);
  menu_color_quad(list, {r - b, t}, {r, t}, {r, bo}, {r - b, bo}, none, edge, edge, none);
}

namespace {

// The same ink fills the window background, the gradient's top and bottom, and the fade.
constexpr gui::Color32 kInk = gui::rgb(5, 8, 7);

// Three pips: pip k is 26 units wide and glows green; earlier pips are mid and later ones dim.
// With k from 0 to 2, the row is 26 + 10 + 10 + 2 x 8 = 62 units wide, so it starts 31 units left
// of centre.
void pips(ImDrawList& list, const Rect& safe, std::size_t k, float s) {
  const float top = safe.min.y + 21.0f * s;
  const float bottom = safe.min.y + 31.0f * s;
  float x = safe.center().x - 31.0f * s;
  for (std::size_t i = 0; i < 3; ++i) {
    const float width = (i == k ? 26.0f : 10.0f) * s;
    const Rect pip{{x, top}, {x + width, bottom}};
    if (i == k) {
      menu_glow_rect(list, pip, menu_color::green);
      list.AddRectFilled(pip.min, pip.max, menu_color::green.im(), 3.0f);
    } else {
      const gui::Color32 c = i < k ? menu_color::mid : menu_color::dim;
      list.AddRectFilled(pip.min, pip.max, c.im(), 2.0f);
    }
    x += width + 8.0f * s;
  }
}

// The left-pointing triangle and label are centred 26 units below the safe top, the same band the
// pips fill from 21 to 31. An empty layout draws no label.
void back_hint(ImDrawList& list, const Rect& safe, float s) {
  const float x = safe.min.x + 30.0f * s;
  const float yc = safe.min.y + 26.0f * s;
  list.AddTriangleFilled({x + 4.4f * s, yc + 4.96f * s}, {x - 5.2f * s, yc},
                         {x + 4.4f * s, yc - 4.96f * s}, menu_color::mid.im());
  const gui::Galley text =
      gui::layout(menu_terminal_job("BACK", menu_color::mid, 14.0f * s, 2.0f * s));
  if (!text.empty()) gui::paint_galley(list, {x + 12.0f * s, yc - text.height * 0.5f}, text);
}

}  // namespace

namespace {

// How far the body at `unit` overflows: the larger of its height over the
// room above `limit` and its width over the body's (1 or less fits). The
// body is laid out in a window of the panel's size far off screen, whose
// painting nothing shows.
float body_overflow(const Rect& panel, const Rect& body, float limit, const FlowView& view,
                    float unit, float reserve, bool wide) {
  // dx is below minus the panel width for any width, so the probe window ends left of the panel's
  // own left edge.
  const float dx = -4.0f * panel.width() - 10000.0f;
  ImGui::SetNextWindowPos({panel.min.x + dx, panel.min.y});
  ImGui::SetNextWindowSize({panel.width(), panel.height()});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;
  MenuBoxes boxes;
  // NoInputs and a discarded activation keep the probe's layout from reacting to the pointer; its
  // own window name keeps it apart from the live panel.
  ImGui::Begin("##kestrix-menu-fit", nullptr, flags);
  std::optional<std::size_t> ignored;
  const Rect moved{{body.min.x + dx, body.min.y}, {body.max.x + dx, body.max.y}};
  menu_panel_body(moved, view, unit, reserve, wide, ignored, &boxes);
  ImGui::End();
  ImGui::PopStyleVar(2);
  // A body that reported no extent counts as fitting.
  if (!boxes.extent) return 0.0f;
  // The room is floored at one point, so a limit at or above the body's top cannot divide by zero
  // or flip the sign.
  const float room = std::max(limit - body.min.y, 1.0f);
  const float tall = (boxes.extent->max.y - body.min.y) / room;
  // Items centre on the body's middle, so each side needs its half.
  const float cx = moved.center().x;
  const float reach = std::max(boxes.extent->max.x - cx, cx - boxes.extent->min.x);
  // Example: a body 1000 wide centred at 500 whose items span 100 to 950 reaches 450 points,
  // giving 0.9.
  const float broad = 2.0f * reach / std::max(body.width(), 1.0f);
  return std::max(tall, broad);
}

}  // namespace

float menu_body_unit(const Rect& panel, const Rect& body, float limit, const FlowView& view,
                     float scale, float reserve, bool wide) {
  const float full = body_overflow(panel, body, limit, view, scale, reserve, wide);
  // The negated test also treats a NaN overflow as fitting.
  if (!(full > 1.0f)) return scale;
  // Most of the body grows in step with the unit: aim along the line
  // through two trials, then step down until it fits.
  const float half_unit = 0.5f * scale;
  const float half = body_overflow(panel, body, limit, view, half_unit, reserve, wide);
  const float slope = (full - half) / (scale - half_unit);
  // Example: scale 2 overflowing by 1.6, and the half unit 1 by 0.8, gives a slope of 0.8 and a
  // unit of 1 + 0.2 / 0.8 = 1.25. A slope at or under 1e-6 falls back to the half unit.
  float unit = slope > 1e-6f ? half_unit + (1.0f - half) / slope : half_unit;
  unit = std::clamp(unit, 0.2f * scale, scale);
  // At most six 5% steps (0.95^6 is about 0.735), each re-running the probe, so an overflowing
  // frame lays the body out up to eight times off screen before the real pass.
  for (int k = 0; k < 6 && body_overflow(panel, body, limit, view, unit, reserve, wide) > 1.0f &&
                  unit > 0.2f * scale;
       ++k) {
    unit *= 0.95f;
  }
  return unit;
}

void menu_panel_frame(const Rect& panel, const FlowView& view,
                      std::optional<std::size_t>& activated, MenuPanelBoxes* boxes) {
  // Draws into whichever window is current, so the caller must have begun one, as menu_panel does.
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const float left = panel.min.x, top = panel.min.y, right = panel.max.x, bottom = panel.max.y;
  const float W = panel.width();
  const float H = panel.height();
  const float m = std::min(W, H);
  const float s = menu_scale(m);
  // Read once, so the scanlines and the safe rect agree within the frame.
  const bool crt_on = CRT_ON.load(std::memory_order_relaxed);

  // Gradient, brightest a little above the middle.
  const float y1 = top + 0.45f * H;
  // Two quads meet at 45% of the height: ink at the top and bottom edges, fading to mid_green
  // where they join.
  const gui::Color32 mid_green = gui::rgb(11, 20, 16);
  menu_color_quad(list, {left, top}, {right, top}, {right, y1}, {left, y1}, kInk, kInk, mid_green,
                  mid_green);
  menu_color_quad(list, {left, y1}, {right, y1}, {right, bottom}, {left, bottom}, mid_green,
                  mid_green, kInk, kInk);

  // Sun discs.
  const ImVec2 sun{(left + right) * 0.5f, top + 0.4f * H};
  // Four translucent discs, largest first, each with 96 segments; they stack, so the alpha adds up
  // toward the centre.
  const float radii[] = {0.62f, 0.46f, 0.32f, 0.2f};
  const uint8_t alphas[] = {7, 8, 9, 10};
  for (int i = 0; i < 4; ++i) {
    list.AddCircleFilled(sun, radii[i] * m, gui::rgba(15, 74, 42, alphas[i]).im(), 96);
  }

  // Vignette.
  menu_bg_field(list, panel, 0.26f * m);

  // Scanlines stand in for the tube's own when the CRT pass is off.
  if (!crt_on) {
    // The scanline pitch is trunc(3s) with a floor of 2: 3 points at s = 1, and 7 at s = 2.5.
    const float step = std::max(std::trunc(3.0f * s), 2.0f);
    const gui::Color32 line = gui::rgba(0, 0, 0, 13);
    for (float y = top; y < bottom; y += step) {
      menu_color_quad(list, {left, y}, {right, y}, {right, y + 1}, {left, y + 1}, line, line, line,
                      line);
    }
  }

  // Grain.
  gui::ContextData& ctx = gui::current();
  const ImTextureID grain = gui::texture_once(ctx.textures, "kestrix-menu-grain",
                                              gui::Sampling::RepeatNearest, menu_grain_image);
  // Repeat sampling tiles the grain; with the UV reaching W / (192 s), one texel spans s points.
  // On a 1920x1080 panel, s = 1.6875, so a tile is 324 points and about 5.9 tiles fit across.
  list.AddImage(grain, panel.min, panel.max, {0, 0}, {W / (192.0f * s), H / (192.0f * s)},
                gui::rgb(255, 255, 255).im());
  // Layers 1 to 5 stay the same while the panel's size and look do.
  gui::end_backdrop(list);

  // Static, with a calmer window where the content sits.
  if (view.static_amount > 0.0f) {
    const ImVec2 c{(left + right) * 0.5f, top + 0.5f * H};
    // The calmer window is 0.72 of the shorter side wide and 0.8 of the height tall, centred on
    // the panel.
    const Rect inner{{c.x - 0.36f * m, c.y - 0.4f * H}, {c.x + 0.36f * m, c.y + 0.4f * H}};
    menu_static_field(list, panel, inner, s, view.static_amount);
  }

  // Safe area.
  const Rect safe = menu_safe_rect(panel, TV_MODE.load(std::memory_order_relaxed), crt_on);

  // Where we are, and the way back.
  if (view.step) pips(list, safe, *view.step, s);
  if (view.show_back) back_hint(list, safe, s);

  // Footer. The body keeps above it.
  const std::optional<Rect> footer = menu_footer(list, safe, menu_footer_text(view.screen), s);

  // Body. It spans the safe area's width, so that nothing it lays out
  // slides under the glass's rim, and starts at the panel's top below its
  // reserve. Its unit shrinks where the panel is too small for it.
  const Rect body{{safe.min.x, top}, {safe.max.x, safe.max.y}};
  // The body starts 44 units below the safe top, clear of the pip and BACK band that ends 31 units
  // below it.
  const float reserve = (safe.min.y - top) + 44.0f * s;
  // For example, 1920x1080 (1.78) counts as wide, and 1280x1024 (1.25) does not.
  const bool wide = W / H >= 1.5f;
  // Without a footer, the body may reach 8 units above the safe bottom.
  const float limit = (footer ? footer->min.y : safe.max.y) - 8.0f * s;
  const float unit = menu_body_unit(panel, body, limit, view, s, reserve, wide);
  // The same rect, reserve and wide flag the probe measured, so the drawn body matches the chosen
  // unit.
  menu_panel_body(body, view, unit, reserve, wide, activated,
                  boxes != nullptr ? &boxes->body : nullptr);
  if (boxes != nullptr) {
    boxes->safe = safe;
    boxes->footer = footer;
    boxes->unit = unit;
  }

  // Transition fade over everything.
  if (view.fade > 0.0f) {
    // Strength is capped at 1; at 0.5 the ink's alpha is lround(117.5) = 118.
    const float f = std::min(view.fade, 1.0f);
    // The foreground list draws over every window, not only this panel's.
    ImDrawList& fg = *ImGui::GetForegroundDrawList();
    fg.AddRectFilled(
        panel.min, panel.max,
        kInk.with_alpha(static_cast<uint8_t>(std::min(std::lround(235.0f * f), 255L))).im());
    menu_static_field(fg, panel, std::nullopt, s, f);
  }
}

// Pushes three style vars and one colour and pops the same counts after End, which runs whether
// Begin returned true or not. When Begin returns false, no frame is drawn and the result stays
// empty.
std::optional<std::size_t> menu_panel(const Rect& area, const FlowView& view,
                                      MenuPanelBoxes* boxes) {
  std::optional<std::size_t> activated;
  ImGui::SetNextWindowPos(area.min);
  ImGui::SetNextWindowSize({area.width(), area.height()});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kInk.im());
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::Begin("##kestrix-menu-panel", nullptr, flags)) {
    menu_panel_frame(area, view, activated, boxes);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return activated;
}

}  // namespace app
