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

// Where a band's minimap panel lies.
gui::Rect band_minimap_box(float top, float height) {
  const gui::Rect screen = hud_draw::screen_rect();
  const float inset = minimap_inset(std::fmax(0.06f * height, 6.0f));
  const ImVec2 c(screen.max.x - inset, top + height - inset);
  return gui::Rect{{c.x - MINIMAP_HALF, c.y - MINIMAP_HALF},
                   {c.x + MINIMAP_HALF, c.y + MINIMAP_HALF}};
}

// A toast's box in its band and its text size.
struct ToastBox {
  gui::Rect box;
  float size = TOAST_TEXT_SIZE;
};

// The toast's box in its band: centred under the goal label where it meets
// neither a HUD line nor the minimap. It keeps a clear gap a little wider
// than it is high from the end of any line beside it, so that it never reads as the
// line running on. Off the lines, it goes beside them on the right when the
// band is wide enough for it clear of the minimap, else below the lines (and
// below the minimap where its column would meet it, or under the lines'
// left edge), at a smaller size where a cramped band has no room for the
// large one. Nothing where the band has room for neither. `keep_off` holds
// what else the toast must not lie on (the minimap's panel, the banner).
std::optional<ToastBox> band_toast_box(const std::string& toast,
                                       const std::vector<gui::Rect>& lines,
                                       const std::vector<gui::Rect>& keep_off, float top,
                                       float height) {
  const gui::Rect screen = hud_draw::screen_rect();
  const float want_y = std::fmax(top + 0.3f * height, top + 84.0f);
  const auto clear = [&](const gui::Rect& box) {
    if (box.min.x < screen.min.x + kGap || box.max.x > screen.max.x - kGap) return false;
    if (box.min.y < top || box.max.y > top + height) return false;
    const float gap = box.height() + kGap;
    for (const gui::Rect& line : lines) {
      const gui::Rect kept{{line.min.x - gap, line.min.y}, {line.max.x + gap, line.max.y}};
      if (overlap(box, kept)) return false;
    }
    for (const gui::Rect& panel : keep_off) {
      const gui::Rect kept{{panel.min.x - kGap, panel.min.y - kGap},
                           {panel.max.x + kGap, panel.max.y + kGap}};
      if (overlap(box, kept)) return false;
    }
    return true;
  };
  float lines_right = screen.min.x;
  float lines_left = screen.max.x;
  float lines_bottom = top;
  for (const gui::Rect& line : lines) {
    lines_right = std::fmax(lines_right, line.max.x);
    lines_left = std::fmin(lines_left, line.min.x);
    lines_bottom = std::fmax(lines_bottom, line.max.y);
  }
  for (const float size : {TOAST_TEXT_SIZE, TOAST_SMALL_TEXT_SIZE}) {
    const ImVec2 extent = toast_extent(toast, size);
    const gui::Rect centred = box_at({screen.center().x, want_y}, extent);
    const float below_lines = lines_bottom + kGap;
    float below_both = below_lines;
    for (const gui::Rect& panel : keep_off) below_both = std::fmax(below_both, panel.max.y + kGap);
    const gui::Rect candidates[] = {
        centred,
        box_at({lines_right + extent.y + kGap + 0.5f * extent.x, want_y}, extent),
        box_at({screen.center().x, below_lines}, extent),
        box_at({screen.center().x, below_both}, extent),
        box_at({lines_left + 0.5f * extent.x, below_lines}, extent),
    };
    for (const gui::Rect& box : candidates) {
      if (clear(box)) return ToastBox{box, size};
    }
  }
  return std::nullopt;
}

// Where the toast was meant to be: what a band with no room keeps.
ToastBox meant_toast_box(const std::string& toast, float top, float height) {
  const float want_y = std::fmax(top + 0.3f * height, top + 84.0f);
  return ToastBox{box_at({hud_draw::screen_rect().center().x, want_y}, toast_extent(toast)),
                  TOAST_TEXT_SIZE};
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
  const float strip = std::fmax(0.06f * height, 6.0f);
  paint_hit_flash(back, left, top, right, top + height, strip, half.hit_flash);
  if (half.arrow_label) {
    paint_goal_arrow(back, cx, top + 38.0f, half.arrow_heading, *half.arrow_label, top + 64.0f);
  }
  if (half.minimap) {
    const gui::Rect panel = band_minimap_box(top, height);
    paint_minimap(back, *half.minimap, panel.center().x, panel.center().y);
  }

  hud_lines_area(band_id("couch-racer-hud", band).c_str(), hud_lines_corner(left, top, strip),
                 half.lines, 16.0f, half.pips, BAND_ACCENT[band]);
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
    lines[i] = band_line_boxes(half, bands.tops[i], bands.heights[i]);
    if (half.minimap) keep_off[i].push_back(band_minimap_box(bands.tops[i], bands.heights[i]));
    toasts[i] = band_toast_box(*half.toast, lines[i], keep_off[i], bands.tops[i], bands.heights[i])
                    .value_or(meant_toast_box(*half.toast, bands.tops[i], bands.heights[i]));
  }
  std::optional<ImVec2> banner_at;
  if (model.banner) {
    const gui::Rect screen = hud_draw::screen_rect();
    const ImVec2 size = end_banner_extent(model.banner->first, model.banner->second);
    ImVec2 want = screen.center();
    for (const auto& toast : toasts) {
      if (toast && overlap(toast->box, box_at({want.x, want.y - 0.5f * size.y}, size))) {
        want.y = toast->box.max.y + kGap + 0.5f * size.y;
      }
    }
    banner_at = hud_draw::centre_inside(want, size, screen, END_BANNER_MARGIN);
    // A window too short for both below each other: the toast finds room
    // off the banner too, or else goes above it.
    const gui::Rect banner = box_at({banner_at->x, banner_at->y - 0.5f * size.y}, size);
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<ToastBox>& toast = toasts[i];
      if (!toast || !overlap(toast->box, banner)) continue;
      keep_off[i].push_back(banner);
      if (const std::optional<ToastBox> off = band_toast_box(
              *model.halves[i].toast, lines[i], keep_off[i], bands.tops[i], bands.heights[i])) {
        toast = off;
        continue;
      }
      const float h = toast->box.height();
      toast->box =
          box_at({toast->box.center().x, banner.min.y - kGap - h}, {toast->box.width(), h});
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
