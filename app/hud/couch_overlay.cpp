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
constexpr float kGap = 6.0f;

float band_strip(float height) {
  return std::fmax(0.06f * height, 6.0f);
}

// The smallest scale the band's text takes: its smallest text, the goal
// label, at the floor.
constexpr float kLeastTextScale = HUD_TEXT_FLOOR / GOAL_LABEL_SIZE;

// The band's lines by need, the most needed first: those the couch frame
// names, then any others in their order.
std::vector<std::size_t> lines_by_need(std::size_t count) {
  std::vector<std::size_t> order;
  for (const std::size_t i : COUCH_LINE_NEED) {
    if (i < count) order.push_back(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  return order;
}

// The lines of `half` whose places are in `keep`, in the model's order.
std::vector<std::string> kept_lines(const CouchRacerHalfHud& half, std::vector<std::size_t> keep) {
  std::sort(keep.begin(), keep.end());
  std::vector<std::string> out;
  for (const std::size_t i : keep) out.push_back(half.lines[i]);
  return out;
}

}  // namespace

CouchBandLayout couch_band_layout(const CouchRacerHalfHud& half, float top, float height) {
  const gui::Rect screen = hud_draw::screen_rect();
  const float strip = band_strip(height);
  const MapPoint corner = hud_lines_corner(screen.min.x, top, strip);
  // The lines and the goal end above the band's bottom flash strip.
  const float bottom = top + height - strip;
  const auto stack_bottom = [&](const std::vector<std::string>& lines, float scale) {
    return hud_line_boxes(corner, lines, kLineSize, scale).back().max.y;
  };

  CouchBandLayout out;
  // The text scale: whole where all lines and the goal fit, else what the
  // taller of them needs, down to the floor.
  float scale = 1.0f;
  const float need = stack_bottom(half.lines, 1.0f) - corner.y;
  if (need > bottom - corner.y) scale = (bottom - corner.y) / need;
  if (half.arrow_label) {
    const gui::Rect whole = goal_arrow_box(*half.arrow_label, 0.0f, top);
    if (whole.max.y > bottom) scale = std::fmin(scale, (bottom - top) / (whole.max.y - top));
  }
  scale = std::clamp(scale, kLeastTextScale, 1.0f);
  // The spacing between lines does not shrink exactly with their height.
  while (scale > kLeastTextScale && stack_bottom(half.lines, scale) > bottom) {
    scale = std::fmax(scale - 0.01f, kLeastTextScale);
  }
  out.text_scale = scale;

  // As many lines as fit at that size, the most needed.
  std::vector<std::size_t> keep = lines_by_need(half.lines.size());
  while (!keep.empty() && stack_bottom(kept_lines(half, keep), scale) > bottom) keep.pop_back();

  const float cx = screen.center().x;
  float goal_x = cx;
  // The minimap's own room: its air from the band's bottom and right, and
  // a few points from its top.
  const float air = minimap_inset(strip) - MINIMAP_HALF;
  float map_cap = std::clamp((height - air - 4.0f) / (2.0f * MINIMAP_HALF), 0.1f, 1.0f);
  const auto row_of = [&](std::size_t i) {
    return static_cast<std::size_t>(
        std::count_if(keep.begin(), keep.end(), [&](std::size_t j) { return j < i; }));
  };
  // Each round drops a line or moves the goal or the minimap clear of the
  // most needed one, so the rounds are few; the bound only guards that.
  for (int round = 0; round < 64; ++round) {
    out.lines = kept_lines(half, keep);
    out.line_boxes = hud_line_boxes(corner, out.lines, kLineSize, scale);
    if (half.arrow_label) out.goal = goal_arrow_box(*half.arrow_label, goal_x, top, scale);
    if (half.minimap) {
      out.minimap_scale = map_cap;
      if (out.goal)
        out.minimap_scale = minimap_scale_right_of(out.goal->max.x, screen.max.x, strip, map_cap);
      out.minimap_scale = std::fmax(out.minimap_scale, 0.1f);
      out.minimap = minimap_panel(screen.max.x, top + height, strip, out.minimap_scale);
    }
    const auto meets_goal = [&](const gui::Rect& box) {
      return out.goal && rects_overlap(box, out.goal->expand(kGap));
    };
    const auto meets_minimap = [&](const gui::Rect& box) {
      return out.minimap && rects_overlap(box, out.minimap->expand(kGap));
    };
    // A line wider than the band runs into its flash strip and off screen.
    const auto too_wide = [&](const gui::Rect& box) { return box.max.x > screen.max.x - strip; };
    if (keep.empty()) break;
    // The most needed line stays where it can: the goal moves right of it,
    // the minimap shrinks right of it.
    const gui::Rect first = out.line_boxes[row_of(keep[0])];
    if (meets_goal(first)) {
      goal_x += first.max.x + kGap - out.goal->min.x + 0.5f;
      continue;
    }
    if (meets_minimap(first)) {
      const float cap = minimap_scale_right_of(first.max.x, screen.max.x, strip, out.minimap_scale);
      if (cap > 0.1f && cap < out.minimap_scale) {
        map_cap = cap;
        continue;
      }
    }
    // Else the least needed line that meets either, or is too wide, goes.
    std::optional<std::size_t> worst;
    for (std::size_t k = keep.size(); k-- > 0;) {
      const gui::Rect& box = out.line_boxes[row_of(keep[k])];
      if (meets_goal(box) || meets_minimap(box) || too_wide(box)) {
        worst = k;
        break;
      }
    }
    if (!worst) break;
    keep.erase(keep.begin() + static_cast<std::ptrdiff_t>(*worst));
  }
  out.arrow_centre = MapPoint{goal_x, top + 38.0f * scale};
  out.label_top = top + 64.0f * scale;
  return out;
}

namespace {

// Where a band's toast was meant to be: under its goal label.
MapPoint band_toast_want(float top, float height) {
  return MapPoint{hud_draw::screen_rect().center().x, std::fmax(top + 0.3f * height, top + 84.0f)};
}

void draw_band(const CouchRacerHalfHud& half, std::size_t band, float top, float height,
               const CouchBandLayout& layout, const std::optional<ToastBox>& toast) {
  const gui::Rect screen = hud_draw::screen_rect();
  const float left = screen.min.x;
  const float right = screen.max.x;
  // All of a band's painting shares the screen's background list, in the
  // order of the layers, so the band's areas lie above it.
  ImDrawList& back = *ImGui::GetBackgroundDrawList();
  const float strip = band_strip(height);
  paint_hit_flash(back, left, top, right, top + height, strip, half.hit_flash);
  if (half.arrow_label) {
    paint_goal_arrow(back, layout.arrow_centre.x, layout.arrow_centre.y, half.arrow_heading,
                     *half.arrow_label, layout.label_top, layout.text_scale);
  }
  if (half.minimap && layout.minimap) {
    paint_minimap(back, *half.minimap, layout.minimap->center().x, layout.minimap->center().y,
                  layout.minimap_scale);
  }

  hud_lines_area(band_id("couch-racer-hud", band).c_str(), hud_lines_corner(left, top, strip),
                 layout.lines, kLineSize, half.pips, BAND_ACCENT[band], layout.text_scale);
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
  std::array<CouchBandLayout, 2> layouts;
  std::array<std::optional<ToastBox>, 2> toasts;
  std::array<std::vector<gui::Rect>, 2> lines;
  std::array<std::vector<gui::Rect>, 2> keep_off;
  for (std::size_t i = 0; i < count; ++i) {
    const CouchRacerHalfHud& half = model.halves[i];
    layouts[i] = couch_band_layout(half, bands.tops[i], bands.heights[i]);
    if (!half.toast) continue;
    lines[i] = layouts[i].line_boxes;
    if (layouts[i].minimap) keep_off[i].push_back(*layouts[i].minimap);
    if (layouts[i].goal) keep_off[i].push_back(*layouts[i].goal);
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
    draw_band(model.halves[i], i, bands.tops[i], bands.heights[i], layouts[i], toasts[i]);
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
