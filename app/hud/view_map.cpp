#include "hud/view_map.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "hud/hud_draw.h"
#include "hud/map_lines.h"
#include "hud/racer_overlay.h"

namespace app {

namespace view_map {

// The roads' two strokes, in points.
const MapStroke WIDE_ROAD{7.0f, gui::rgba(235, 238, 245, 40).im()};
const MapStroke THIN_ROAD{2.0f, gui::rgb(210, 216, 228).im()};

}  // namespace view_map

namespace {

// Half the height of the scale bar's end ticks, and the air the bar and its
// label keep from the hint when they stand above it.
constexpr float BAR_TICK = 5.0f;
constexpr float HINT_AIR = 4.0f;

gui::Galley hint_galley() {
  return hud_draw::line_galley("Esc / V / Square / click closes — M next map", 14.0f,
                               gui::rgb(160, 165, 178));
}

gui::Galley bar_label_galley(const std::string& text) {
  return hud_draw::line_galley(text, 14.0f, gui::rgb(255, 255, 255));
}

}  // namespace

ViewMapFooter view_map_footer(const ViewMapModel& model, float left, float top, float width,
                              float height) {
  ViewMapFooter out;
  const float cx = left + width * 0.5f;
  const gui::Galley hint = hint_galley();
  const float hint_top = top + height - 12.0f - hint.height;
  out.hint = gui::Rect{{cx - 0.5f * hint.width, hint_top},
                       {cx + 0.5f * hint.width, hint_top + hint.height}};
  char miles[64];
  std::snprintf(miles, sizeof miles, "%.1f MI", model.miles_per_unit * 110.0);
  out.label_text = miles;
  const gui::Galley label = bar_label_galley(out.label_text);
  out.bar_x0 = left + 24.0f;
  out.bar_x1 = out.bar_x0 + 110.0f * view_map_draw_scale(width, height);
  const auto place = [&](float bar_y) {
    out.bar_y = bar_y;
    // The bar's and the ticks' strokes are 2 wide.
    out.bar =
        gui::Rect{{out.bar_x0 - 1.0f, bar_y - BAR_TICK}, {out.bar_x1 + 1.0f, bar_y + BAR_TICK}};
    const float mid = 0.5f * (out.bar_x0 + out.bar_x1);
    const float label_top = bar_y - 8.0f - label.height;
    out.label = gui::Rect{{mid - 0.5f * label.width, label_top},
                          {mid + 0.5f * label.width, label_top + label.height}};
  };
  place(top + height - 26.0f);
  const gui::Rect near_hint = out.hint.expand(HINT_AIR);
  if (rects_overlap(out.bar, near_hint) || rects_overlap(out.label, near_hint)) {
    place(out.hint.min.y - HINT_AIR - BAR_TICK);
  }
  return out;
}

float view_map_draw_scale(float width, float height) {
  return std::fmax(std::fmin(width, height) / 2.0f - 56.0f, 1.0f) / 220.0f;
}

MapLineBudget view_map_line_budget(float width, float height, float framebuffer_scale) {
  const float s = view_map_draw_scale(width, height);
  MapLineBudget budget;
  // One pixel in view units: the roads are thinned to what the screen shows.
  budget.pixel = 1.0f / (s * (framebuffer_scale > 0.0f ? framebuffer_scale : 1.0f));
  budget.max_points = VIEW_MAP_MAX_POINTS;
  budget.spacing = view_map::WIDE_ROAD.width / s;
  // Each stroke's soft edge blends a pixel more either side.
  budget.paint_width =
      (view_map::WIDE_ROAD.width + view_map::THIN_ROAD.width) / s + 4.0f * budget.pixel;
  const double side = 2.0 * VIEW_MAP_HALF;
  budget.max_area = MAP_MAX_PANELS * side * side;
  budget.shown_half = std::fmax(width, height) / (2.0f * s);
  return budget;
}

void paint_view_map(ImDrawList& draw, const ViewMapModel& model, float left, float top, float width,
                    float height) {
  using gui::rgb;
  using gui::rgba;
  const ImVec2 lo(left, top);
  const ImVec2 hi(left + width, top + height);
  // Opaque: whatever lies under the map (the race, the lobby's chooser) would
  // read as roads or text on it.
  draw.AddRectFilled(lo, hi, rgb(10, 12, 17).im());
  const float s = view_map_draw_scale(width, height);
  const float cx = left + width * 0.5f;
  const float cy = top + height * 0.5f;
  const auto at = [&](MapPoint p) { return ImVec2(cx + p.x * s, cy + p.y * s); };

  MapLineBudget budget =
      view_map_line_budget(width, height, ImGui::GetIO().DisplayFramebufferScale.x);
  // The goal's marker stands on a painted road at any level.
  budget.marks = {model.goal};
  const std::vector<MapPolyline>& shown = model.polylines.shown(budget);
  paint_map_lines(draw, shown, cx, cy, s, view_map::WIDE_ROAD, view_map::THIN_ROAD);
  // The car moves, so its street is not one the made lines can keep: where
  // the level dropped it, it is painted on its own, out to the roads shown.
  paint_map_lines(draw, model.polylines.street_under(budget, model.player), cx, cy, s,
                  view_map::WIDE_ROAD, view_map::THIN_ROAD);

  const gui::Color32 amber = rgb(255, 205, 60);
  const gui::Color32 white = rgb(255, 255, 255);
  const ImVec2 g = at(model.goal);
  draw.AddCircleFilled(g, 6.0f, amber.im());
  draw.AddCircle(g, 6.0f, rgb(70, 45, 0).im(), 0, 1.6f);
  hud_draw::paint_centered(draw, hud_draw::line_galley("GOAL", 14.0f, amber), g.x, g.y + 10.0f);

  const ImVec2 p = at(model.player);
  draw.AddCircleFilled(p, 5.2f, white.im());
  draw.AddCircle(p, 5.2f, rgb(20, 22, 28).im(), 0, 1.6f);
  const gui::Galley here = hud_draw::line_galley("YOU ARE HERE", 14.0f, white);
  hud_draw::paint_centered(draw, here, p.x, p.y - 10.0f - here.height);

  const ViewMapFooter footer = view_map_footer(model, left, top, width, height);
  const float bar_y = footer.bar_y;
  const float bar_x0 = footer.bar_x0;
  const float bar_x1 = footer.bar_x1;
  draw.AddLine(ImVec2(bar_x0, bar_y), ImVec2(bar_x1, bar_y), white.im(), 2.0f);
  draw.AddLine(ImVec2(bar_x0, bar_y - BAR_TICK), ImVec2(bar_x0, bar_y + BAR_TICK), white.im(),
               2.0f);
  draw.AddLine(ImVec2(bar_x1, bar_y - BAR_TICK), ImVec2(bar_x1, bar_y + BAR_TICK), white.im(),
               2.0f);
  hud_draw::paint_centered(draw, bar_label_galley(footer.label_text), footer.label.center().x,
                           footer.label.min.y);

  // A drawing is titled by its file name, of any length: cut to the screen
  // with a little air at either side, keeping its end.
  constexpr float title_edge = 8.0f;
  hud_draw::paint_centered(
      draw, hud_draw::named_line_galley("", model.title, 26.0f, white, width - 2.0f * title_edge),
      cx, top + 16.0f);
  hud_draw::paint_centered(draw, hint_galley(), footer.hint.center().x, footer.hint.min.y);
}

}  // namespace app
