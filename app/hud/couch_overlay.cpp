#include "hud/couch_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "hud/hud_draw.h"
#include "hud/minimap.h"
#include "hud/racer_overlay.h"

namespace app {

namespace {

constexpr gui::Color32 BAND_ACCENT[2] = {gui::rgb(53, 227, 106), gui::rgb(75, 159, 224)};

std::string band_id(const char* name, std::size_t band) {
  return std::string("##") + name + "-" + std::to_string(band);
}

constexpr float kLineSize = 16.0f;

float band_strip(float height) {
  return std::fmax(0.06f * height, 6.0f);
}

// How much smaller a band draws its HUD lines and its minimap: whole where
// the band holds both clear of its flash strips, else as much smaller as the
// taller of them needs, so that neither runs over into the other band (the
// smallest windows).
float band_fit(const CouchRacerHalfHud& half, float top, float height) {
  const float strip = band_strip(height);
  const MapPoint corner = hud_lines_corner(hud_draw::screen_rect().min.x, top, strip);
  // The lines end above the band's bottom flash strip.
  const float room = top + height - strip - corner.y;
  const float need = hud_line_boxes(corner, half.lines, kLineSize).back().max.y - corner.y;
  float fit = need > room ? room / need : 1.0f;
  if (half.minimap) {
    // The panel keeps its air from the band's bottom and right, and a few
    // points from its top.
    const float air = minimap_inset(strip) - MINIMAP_HALF;
    fit = std::fmin(fit, (height - air - 4.0f) / (2.0f * MINIMAP_HALF));
  }
  return std::clamp(fit, 0.1f, 1.0f);
}

// Where a band's HUD lines and pip bar are drawn.
std::vector<gui::Rect> band_line_boxes(const CouchRacerHalfHud& half, float top, float height,
                                       float fit) {
  const MapPoint corner = hud_lines_corner(hud_draw::screen_rect().min.x, top, band_strip(height));
  std::vector<gui::Rect> boxes = hud_line_boxes(corner, half.lines, kLineSize);
  for (gui::Rect& r : boxes) {
    r = gui::Rect{{corner.x + (r.min.x - corner.x) * fit, corner.y + (r.min.y - corner.y) * fit},
                  {corner.x + (r.max.x - corner.x) * fit, corner.y + (r.max.y - corner.y) * fit}};
  }
  return boxes;
}

constexpr float kGap = 6.0f;

// Where a band's minimap panel lies, drawn `fit` times its size in the
// band's bottom-right corner.
gui::Rect band_minimap_box(float top, float height, float fit) {
  const gui::Rect whole =
      minimap_panel(hud_draw::screen_rect().max.x, top + height, band_strip(height));
  if (fit >= 1.0f) return whole;
  const float half = MINIMAP_HALF * fit;
  const float air = minimap_inset(band_strip(height)) - MINIMAP_HALF;
  const float cx = hud_draw::screen_rect().max.x - air - half;
  const float cy = top + height - air - half;
  return gui::Rect{{cx - half, cy - half}, {cx + half, cy + half}};
}

// What a band's goal arrow and its label cover, at any heading.
gui::Rect band_arrow_box(const std::string& label, float top) {
  const float cx = hud_draw::screen_rect().center().x;
  const gui::Galley text = hud_draw::line_galley(label, 15.0f, gui::rgb(255, 255, 255));
  // The arrow turns about its centre; its tip reaches 22 from it.
  const float half = std::fmax(22.0f, 0.5f * text.width);
  return gui::Rect{{cx - half, top + 38.0f - 22.0f}, {cx + half, top + 64.0f + text.height}};
}

// Where a band's toast was meant to be: under its goal label.
MapPoint band_toast_want(float top, float height) {
  return MapPoint{hud_draw::screen_rect().center().x, std::fmax(top + 0.3f * height, top + 84.0f)};
}

void draw_band(const CouchRacerHalfHud& half, std::size_t band, float top, float height,
               const std::optional<ToastBox>& toast) {
  const gui::Rect screen = hud_draw::screen_rect();
  const float left = screen.min.x;
  const float right = screen.max.x;
  const float cx = screen.center().x;
  // All of a band's painting shares the screen's background list, in the
  // order of the layers, so the band's areas lie above it.
  ImDrawList& back = *ImGui::GetBackgroundDrawList();
  const float strip = band_strip(height);
  const float fit = band_fit(half, top, height);
  paint_hit_flash(back, left, top, right, top + height, strip, half.hit_flash);
  if (half.arrow_label) {
    paint_goal_arrow(back, cx, top + 38.0f, half.arrow_heading, *half.arrow_label, top + 64.0f);
  }
  if (half.minimap) {
    const gui::Rect panel = band_minimap_box(top, height, fit);
    paint_minimap(back, *half.minimap, panel.center().x, panel.center().y, fit);
  }

  hud_lines_area(band_id("couch-racer-hud", band).c_str(), hud_lines_corner(left, top, strip),
                 half.lines, kLineSize, half.pips, BAND_ACCENT[band], fit);
  if (half.toast && toast) {
    toast_area(band_id("couch-racer-toast", band).c_str(),
               MapPoint{toast->box.center().x, toast->box.min.y}, *half.toast, toast->size);
  }
}

}  // namespace

void couch_racer_overlay(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                         const CouchBands& bands) {
  ImGui::SetCurrentContext(&ctx);
  const std::size_t count = std::min<std::size_t>(model.bands, 2);
  // Laid out before anything is drawn: the toasts keep off the HUD lines,
  // and the end banner keeps below the toasts (the loser's "YOU LOSE" over
  // the banner that names the winner), each whole where the window has room.
  std::array<std::optional<ToastBox>, 2> toasts;
  std::array<std::vector<gui::Rect>, 2> lines;
  std::array<std::vector<gui::Rect>, 2> keep_off;
  for (std::size_t i = 0; i < count; ++i) {
    const CouchRacerHalfHud& half = model.halves[i];
    if (!half.toast) continue;
    const float fit = band_fit(half, bands.tops[i], bands.heights[i]);
    lines[i] = band_line_boxes(half, bands.tops[i], bands.heights[i], fit);
    if (half.minimap) {
      keep_off[i].push_back(band_minimap_box(bands.tops[i], bands.heights[i], fit));
    }
    if (half.arrow_label) keep_off[i].push_back(band_arrow_box(*half.arrow_label, bands.tops[i]));
    const MapPoint want = band_toast_want(bands.tops[i], bands.heights[i]);
    toasts[i] =
        toast_box_off(*half.toast, want, lines[i], keep_off[i], bands.tops[i], bands.heights[i])
            .value_or(ToastBox{top_centred_box({want.x, want.y}, toast_extent(*half.toast)),
                               TOAST_TEXT_SIZE});
  }
  std::optional<ImVec2> banner_at;
  if (model.banner) {
    const gui::Rect screen = hud_draw::screen_rect();
    const ImVec2 size = end_banner_extent(model.banner->first, model.banner->second);
    ImVec2 want = screen.center();
    for (const auto& toast : toasts) {
      if (toast &&
          rects_overlap(toast->box, top_centred_box({want.x, want.y - 0.5f * size.y}, size))) {
        want.y = toast->box.max.y + kGap + 0.5f * size.y;
      }
    }
    banner_at = hud_draw::centre_inside(want, size, screen, END_BANNER_MARGIN);
    // A window too short for both below each other: the toast finds room
    // off the banner too, or else goes above it.
    const gui::Rect banner = top_centred_box({banner_at->x, banner_at->y - 0.5f * size.y}, size);
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<ToastBox>& toast = toasts[i];
      if (!toast || !rects_overlap(toast->box, banner)) continue;
      keep_off[i].push_back(banner);
      if (const std::optional<ToastBox> off = toast_box_off(
              *model.halves[i].toast, band_toast_want(bands.tops[i], bands.heights[i]), lines[i],
              keep_off[i], bands.tops[i], bands.heights[i])) {
        toast = off;
        continue;
      }
      const float h = toast->box.height();
      toast->box = top_centred_box({toast->box.center().x, banner.min.y - kGap - h},
                                   {toast->box.width(), h});
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    draw_band(model.halves[i], i, bands.tops[i], bands.heights[i], toasts[i]);
  }
  if (banner_at) {
    end_banner_area("##couch-racer-banner", MapPoint{banner_at->x, banner_at->y},
                    model.banner->first, model.banner->second);
  }
}

void couch_racer_hud_ui(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                        const CouchBands& bands, const PauseOverlayModel* pause,
                        std::optional<PauseEntry>& pause_clicked) {
  couch_racer_overlay(ctx, model, bands);
  frame_stats_tag(ctx);
  if (pause) pause_clicked = pause_overlay(ctx, *pause);
}

}  // namespace app
