/*
 * Draws the pause screen for one frame and returns the clicked entry. It first lays out the title,
 * one label per entry (with a value beside SENSITIVITY) and the help text as galleys. The panel is
 * sized from those measurements, so layout must come before the window opens. It then paints the
 * darkening, the vignette, the panel, the rows and the help into one screen-wide window. Every
 * length is multiplied by pause_scale of the display size.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "gui/context.h"
#include "gui/input.h"
#include "gui/menu_draw.h"
#include "gui/menu_style.h"
#include "hud/hud_draw.h"
#include "hud/pause.h"

namespace app {

namespace {

constexpr gui::Color32 GREEN = gui::rgb(53, 227, 106);
constexpr gui::Color32 MID = gui::rgb(110, 154, 122);
constexpr gui::Color32 LIGHT = gui::rgb(230, 236, 224);
constexpr gui::Color32 TITLE = gui::rgb(116, 242, 145);

constexpr const char* HELP_WITH_SENSITIVITY =
    "STICK / DPAD / ARROWS SELECT — CROSS / ENTER CONFIRM — LEFT / RIGHT TUNE SENSITIVITY — ESC "
    "RESUMES";
constexpr const char* HELP_PLAIN =
    "STICK / DPAD / ARROWS SELECT — CROSS / ENTER CONFIRM — ESC RESUMES";

// Lays out text in one family, size, letter spacing and colour; the default infinite wrap width
// never breaks a line.
gui::Galley spaced(std::string_view text, std::string_view family, float size, float spacing,
                   gui::Color32 color, float wrap = std::numeric_limits<float>::infinity()) {
  gui::TextJob job;
  job.text = std::string(text);
  job.family = std::string(family);
  job.size = size;
  job.letter_spacing = spacing;
  job.color = color;
  job.wrap_width = wrap;
  return gui::layout(job);
}

// One row of a galley as a galley of its own, for centring rows one by one.
gui::Galley row_of(const gui::Galley& g, std::size_t i) {
  // Copies the whole galley and keeps only row i, moved to the top, so paint_galley draws that row
  // alone at its own width; i must be below g.rows.size().
  gui::Galley one = g;
  one.rows = {g.rows[i]};
  one.rows[0].top = 0.0f;
  one.width = g.rows[i].width;
  one.height = g.row_height;
  return one;
}

// Each edge gets a band 0.22 of the smaller side deep, fading from alpha 120 at the edge to clear
// inward; the colours follow ImGui's upper-left, upper-right, lower-right, lower-left order. Bands
// overlap at the corners, so the corners come out darker.
void vignette(ImDrawList& draw, float w, float h) {
  const float d = 0.22f * std::fmin(w, h);
  const ImU32 edge = gui::rgba(0, 0, 0, 120).im();
  const ImU32 clear = gui::rgba(0, 0, 0, 0).im();
  draw.AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(w, d), edge, edge, clear, clear);
  draw.AddRectFilledMultiColor(ImVec2(0, h - d), ImVec2(w, h), clear, clear, edge, edge);
  draw.AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(d, h), edge, clear, clear, edge);
  draw.AddRectFilledMultiColor(ImVec2(w - d, 0), ImVec2(w, h), clear, edge, edge, clear);
}

}  // namespace

float pause_scale(float width, float height) {
  const float m = std::fmin(width, height);
  // For example, 1280×720 gives 720 / 640 = 1.125, and 2000×1800 gives 2.8, capped at 2.5.
  return m <= 640.0f ? 1.0f : std::fmin(m / 640.0f, 2.5f);
}

std::optional<PauseEntry> pause_overlay(ImGuiContext& ctx, const PauseOverlayModel& model) {
  ImGui::SetCurrentContext(&ctx);
  gui::ContextData& data = gui::current();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float W = screen.x;
  const float H = screen.y;
  const float s = pause_scale(W, H);

  // Until the menu faces are installed (they bake with the next frame) this
  // frame falls back to the generic families.
  std::string_view title_family = kDisplayFamily;
  std::string_view text_family = kTerminalFamily;
  if (!menu_font_installed(data)) {
    install_menu_font(data);
    title_family = gui::kProportional;
    text_family = gui::kMonospace;
  }

  const gui::Galley title = spaced("PAUSED", title_family, 40.0f * s, 5.0f * s, TITLE);
  const std::size_t n = model.entries.size();
  std::vector<gui::Galley> labels;
  std::vector<std::optional<gui::Galley>> values;
  bool has_sensitivity = false;
  float widest = 0.0f;
  char value_text[64];
  // Formatted once and shared by every SENSITIVITY row, so 1.25 shows as "1.25".
  std::snprintf(value_text, sizeof value_text, "%.2f", model.sensitivity);
  for (std::size_t i = 0; i < n; ++i) {
    const PauseEntry e = model.entries[i];
    // Only the cursor's row is green; a cursor beyond the list highlights none.
    labels.push_back(spaced(pause_entry_label(e), text_family, 22.0f * s, 1.5f * s,
                            i == model.cursor ? GREEN : MID));
    if (e == PauseEntry::Sensitivity) {
      has_sensitivity = true;
      values.push_back(spaced(value_text, text_family, 22.0f * s, 0.8f * s, LIGHT));
    } else {
      values.emplace_back();
    }
  }
  // The label plus, where there is a value, a 14-point gap and the value. Both the measuring loop
  // and the drawing loop use it, so the centring and the glow agree.
  const auto row_width = [&](std::size_t i) {
    return labels[i].width + (values[i] ? 14.0f * s + values[i]->width : 0.0f);
  };
  for (std::size_t i = 0; i < n; ++i) widest = std::fmax(widest, row_width(i));

  // The 22-point text at 1.35 line height plus 8 of air; at s = 1 that is 37.7 points.
  const float rh = 8.0f * s + 22.0f * s * 1.35f;
  // Widest row plus 60 points, at least the title, and at least 40% of the smaller side less the
  // padding. The cap to 86% of the width comes last, so on a narrow screen the content width can
  // be less than the widest row.
  float cw =
      std::fmax(std::fmax(60.0f * s + widest, title.width), 0.4f * std::fmin(W, H) - 48.0f * s);
  cw = std::fmin(cw, 0.86f * W - 48.0f * s);
  const gui::Galley help = spaced(has_sensitivity ? HELP_WITH_SENSITIVITY : HELP_PLAIN, text_family,
                                  11.0f * s, 2.0f * s, MID.with_alpha(153), cw);
  const float panel_w = cw + 48.0f * s;
  // 24 points above and 24 below, the title, a 14 gap, the rows, a 12 gap and the wrapped help.
  const float panel_h =
      48.0f * s + title.height + 14.0f * s + static_cast<float>(n) * rh + 12.0f * s + help.height;

  // One screen-wide window above every HUD area: the darkening must cover
  // them too.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##pause-panel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(2);
  // Brought to the front on every frame, since racer_hud_ui draws the HUD windows before this one.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  // Passing false replaces the window's clip rectangle rather than intersecting it, so the
  // darkening reaches every screen edge.
  draw.PushClipRect(ImVec2(0, 0), screen, false);

  draw.AddRectFilled(ImVec2(0, 0), screen, gui::rgba(0, 0, 0, 140).im());
  vignette(draw, W, H);

  const ImVec2 c(W * 0.5f, H * 0.5f);
  const gui::Rect panel{ImVec2(c.x - panel_w * 0.5f, c.y - panel_h * 0.5f),
                        ImVec2(c.x + panel_w * 0.5f, c.y + panel_h * 0.5f)};
  // The glow is drawn before the surface, so the surface paints over its inner part.
  menu_glow_rect(draw, panel.shrink(6.0f * s), GREEN);
  menu_surface(draw, panel, 6.0f, false, std::nullopt);

  const ImVec2 title_pos(c.x - title.width * 0.5f, panel.min.y + 24.0f * s);
  menu_glow_rect(
      draw, gui::Rect{title_pos, ImVec2(title_pos.x + title.width, title_pos.y + title.height)},
      GREEN);
  gui::paint_galley(draw, title_pos, title);

  std::optional<PauseEntry> clicked;
  const float rows_top = panel.min.y + 24.0f * s + title.height + 14.0f * s;
  for (std::size_t i = 0; i < n; ++i) {
    const float top = rows_top + static_cast<float>(i) * rh;
    const float mid = top + rh * 0.5f;
    const float width = row_width(i);
    const float left = c.x - width * 0.5f;
    const ImVec2 label_pos(left, mid - labels[i].height * 0.5f);
    // The cursor's row gets a glow 4 points around its label and value, and a right-pointing
    // triangle 20 points to its left.
    if (i == model.cursor) {
      const gui::Rect block{label_pos, ImVec2(left + width, label_pos.y + labels[i].height)};
      menu_glow_rect(draw, block.expand(4.0f * s), GREEN);
      const float a = 9.0f * s;
      const float x = left - 20.0f * s;
      draw.AddTriangleFilled(ImVec2(x - 0.55f * a, mid - 0.62f * a), ImVec2(x + 0.65f * a, mid),
                             ImVec2(x - 0.55f * a, mid + 0.62f * a), GREEN.im());
    }
    gui::paint_galley(draw, label_pos, labels[i]);
    if (values[i]) {
      const ImVec2 value_pos(left + labels[i].width + 14.0f * s, mid - values[i]->height * 0.5f);
      menu_pressed_galley(draw, value_pos, *values[i], s);
    }
    // The click area spans the whole content width of the row, not only its text, and is clamped
    // to the screen. A row wholly off screen gets no area, and the index keeps each id unique.
    ImVec2 lo(panel.min.x + 24.0f * s, top);
    ImVec2 hi(lo.x + cw, top + rh);
    lo = ImVec2(std::fmax(lo.x, 0.0f), std::fmax(lo.y, 0.0f));
    hi = ImVec2(std::fmin(hi.x, W), std::fmin(hi.y, H));
    if (lo.x < hi.x && lo.y < hi.y) {
      const std::string id = "##pause-row-" + std::to_string(i);
      if (gui::click_area(id.c_str(), lo, hi).clicked) clicked = model.entries[i];
    }
  }

  // Each wrapped help row is centred on its own, at the top the wrapped layout gave it.
  const float help_top = rows_top + static_cast<float>(n) * rh + 12.0f * s;
  for (std::size_t i = 0; i < help.rows.size(); ++i) {
    const gui::Galley row = row_of(help, i);
    gui::paint_galley(draw, ImVec2(c.x - row.width * 0.5f, help_top + help.rows[i].top), row);
  }

  draw.PopClipRect();
  ImGui::End();
  return clicked;
}

}  // namespace app
