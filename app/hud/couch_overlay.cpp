#include "hud/couch_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "hud/hud_draw.h"
#include "hud/minimap.h"
#include "hud/racer_overlay.h"

namespace app {

namespace {

constexpr gui::Color32 BAND_ACCENT[2] = {gui::rgb(53, 227, 106), gui::rgb(75, 159, 224)};

std::string band_id(const char* name, std::size_t band) {
  return std::string("##") + name + "-" + std::to_string(band);
}

void draw_band(const CouchRacerHalfHud& half, std::size_t band, float top, float height) {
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

  // Centred on the band as the one-player toast is on the screen, whatever
  // its length, and never over the goal label of a short band.
  if (half.toast) {
    const float toast_top = std::fmax(top + 0.3f * height, top + 84.0f);
    toast_area(band_id("couch-racer-toast", band).c_str(), MapPoint{cx, toast_top}, *half.toast);
  }
}

}  // namespace

void couch_racer_overlay(ImGuiContext& ctx, const CouchRacerOverlayModel& model,
                         const CouchBands& bands) {
  ImGui::SetCurrentContext(&ctx);
  const std::size_t count = std::min<std::size_t>(model.bands, 2);
  for (std::size_t i = 0; i < count; ++i) {
    draw_band(model.halves[i], i, bands.tops[i], bands.heights[i]);
  }
  if (model.banner) {
    const ImVec2 c = hud_draw::screen_rect().center();
    end_banner_area("##couch-racer-banner", MapPoint{c.x, c.y}, model.banner->first,
                    model.banner->second);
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
