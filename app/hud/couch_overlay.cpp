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

// Where a band's HUD lines and pip bar are drawn.
std::vector<gui::Rect> band_line_boxes(const CouchRacerHalfHud& half, float top, float height) {
  const float strip = std::fmax(0.06f * height, 6.0f);
  return hud_line_boxes(hud_lines_corner(hud_draw::screen_rect().min.x, top, strip), half.lines,
                        16.0f);
}

bool overlap(const gui::Rect& a, const gui::Rect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

gui::Rect box_at(ImVec2 top_centre, ImVec2 size) {
  return gui::Rect{{top_centre.x - 0.5f * size.x, top_centre.y},
                   {top_centre.x + 0.5f * size.x, top_centre.y + size.y}};
}

constexpr float kGap = 6.0f;

// The toast's box in its band: centred under the goal label, unless it would
// lie on a HUD line; then moved right just clear of the lines it meets, or,
// where the band is too narrow for that, down below all of them when the
// band has room there.
gui::Rect band_toast_box(const std::string& toast, const std::vector<gui::Rect>& lines, float top,
                         float height) {
  const gui::Rect screen = hud_draw::screen_rect();
  const ImVec2 size = toast_extent(toast);
  const gui::Rect box =
      box_at({screen.center().x, std::fmax(top + 0.3f * height, top + 84.0f)}, size);
  float met_right = -1.0f;
  float bottom = box.min.y;
  for (const gui::Rect& line : lines) {
    if (overlap(box, line)) met_right = std::fmax(met_right, line.max.x);
    bottom = std::fmax(bottom, line.max.y);
  }
  if (met_right < 0.0f) return box;
  const float beside = met_right + kGap + 0.5f * size.x;
  if (beside + 0.5f * size.x <= screen.max.x - kGap) return box_at({beside, box.min.y}, size);
  // A band too small for the toast anywhere off the lines keeps it where it
  // was meant to be.
  if (bottom + kGap + size.y > top + height) return box;
  return box_at({box.center().x, bottom + kGap}, size);
}

void draw_band(const CouchRacerHalfHud& half, std::size_t band, float top, float height,
               const std::optional<gui::Rect>& toast) {
  const gui::Rect screen = hud_draw::screen_rect();
  const float left = screen.min.x;
  const float right = screen.max.x;
  const float cx = screen.center().x;
  // All of a band's painting shares the screen's background list, in the
  // order of the layers, so the band's areas lie above it.
  ImDrawList& back = *ImGui::GetBackgroundDrawList();
  const float strip = std::fmax(0.06f * height, 6.0f);
  paint_hit_flash(back, left, top, right, top + height, strip, half.hit_flash);
  if (half.arrow_label) {
    paint_goal_arrow(back, cx, top + 38.0f, half.arrow_heading, *half.arrow_label, top + 64.0f);
  }
  if (half.minimap) {
    const float inset = minimap_inset(strip);
    paint_minimap(back, *half.minimap, right - inset, top + height - inset);
  }

  hud_lines_area(band_id("couch-racer-hud", band).c_str(), hud_lines_corner(left, top, strip),
                 half.lines, 16.0f, half.pips, BAND_ACCENT[band]);
  if (half.toast && toast) {
    toast_area(band_id("couch-racer-toast", band).c_str(),
               MapPoint{toast->center().x, toast->min.y}, *half.toast);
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
  std::array<std::optional<gui::Rect>, 2> toasts;
  for (std::size_t i = 0; i < count; ++i) {
    const CouchRacerHalfHud& half = model.halves[i];
    if (!half.toast) continue;
    toasts[i] = band_toast_box(*half.toast, band_line_boxes(half, bands.tops[i], bands.heights[i]),
                               bands.tops[i], bands.heights[i]);
  }
  std::optional<ImVec2> banner_at;
  if (model.banner) {
    const gui::Rect screen = hud_draw::screen_rect();
    const ImVec2 size = end_banner_extent(model.banner->first, model.banner->second);
    ImVec2 want = screen.center();
    for (const auto& toast : toasts) {
      if (toast && overlap(*toast, box_at({want.x, want.y - 0.5f * size.y}, size))) {
        want.y = toast->max.y + kGap + 0.5f * size.y;
      }
    }
    banner_at = hud_draw::centre_inside(want, size, screen, END_BANNER_MARGIN);
    // A window too short for both below each other: the toast goes above.
    const gui::Rect banner = box_at({banner_at->x, banner_at->y - 0.5f * size.y}, size);
    for (auto& toast : toasts) {
      if (toast && overlap(*toast, banner)) {
        const float h = toast->height();
        *toast = box_at({toast->center().x, banner.min.y - kGap - h}, {toast->width(), h});
      }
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
