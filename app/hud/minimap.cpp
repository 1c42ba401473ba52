#include "hud/minimap.h"

#include <imgui.h>

#include <cmath>

#include "hud/map_lines.h"

namespace app {

namespace {

ImU32 im_rgba(int r, int g, int b, int a = 255) {
  return IM_COL32(r, g, b, a);
}

}  // namespace

namespace minimap {

// The roads' two strokes, in points.
const MapStroke WIDE_ROAD{5.0f, IM_COL32(235, 238, 245, 44)};
const MapStroke THIN_ROAD{1.6f, IM_COL32(210, 216, 228, 255)};

}  // namespace minimap

MapLineBudget minimap_line_budget(float framebuffer_scale) {
  MapLineBudget budget;
  // One pixel in points: the roads are thinned to what the panel shows.
  budget.pixel = framebuffer_scale > 0.0f ? 1.0f / framebuffer_scale : 1.0f;
  budget.max_points = MINIMAP_MAX_POINTS;
  budget.spacing = minimap::WIDE_ROAD.width;
  // Each stroke's soft edge blends a pixel more either side.
  budget.paint_width = minimap::WIDE_ROAD.width + minimap::THIN_ROAD.width + 4.0f * budget.pixel;
  const double side = 2.0 * MINIMAP_HALF;
  budget.max_area = MAP_MAX_PANELS * side * side;
  budget.shown_half = MINIMAP_HALF;
  return budget;
}

MinimapModel canned_minimap_model() {
  MinimapModel model;
  model.roads = {{{0.0f, 64.0f}, {0.0f, -64.0f}},
                 {{-64.0f, 20.0f}, {64.0f, 20.0f}},
                 {{0.0f, -30.0f}, {64.0f, -68.4f}}};
  model.cops = {{-12.0f, 26.0f}, {8.0f, 40.0f}};
  model.player = {0.0f, 0.0f};
  // Worked in single precision, as the shot has always drawn it.
  const float gx = 40.0f;
  const float gy = -52.0f;
  const float len = std::hypot(gx, gy);
  model.goal = len > 64.0f ? MapPoint{gx * (64.0f / len), gy * (64.0f / len)} : MapPoint{gx, gy};
  return model;
}

void paint_minimap(ImDrawList& draw, const MinimapModel& model, float cx, float cy, float scale) {
  const float s = scale;
  const ImVec2 lo(cx - MINIMAP_HALF * s, cy - MINIMAP_HALF * s);
  const ImVec2 hi(cx + MINIMAP_HALF * s, cy + MINIMAP_HALF * s);
  draw.AddRectFilled(lo, hi, im_rgba(12, 14, 18, 150), 6.0f * s);
  draw.AddRect(lo, hi, im_rgba(225, 228, 236), 6.0f * s, 0, 1.5f * s);
  draw.PushClipRect(lo, hi, true);
  // Thinned to a pixel of the panel as drawn.
  const MapLineBudget budget = minimap_line_budget(ImGui::GetIO().DisplayFramebufferScale.x * s);
  const std::vector<MapPolyline>& shown = model.roads.shown(budget);
  const MapStroke wide{minimap::WIDE_ROAD.width * s, minimap::WIDE_ROAD.colour};
  const MapStroke thin{minimap::THIN_ROAD.width * s, minimap::THIN_ROAD.colour};
  paint_map_lines(draw, shown, cx, cy, s, wide, thin);
  // The car's street, where the thinning dropped it, out to the roads shown.
  paint_map_lines(draw, model.roads.street_under(budget, model.player), cx, cy, s, wide, thin);
  for (const MapPoint& c : model.cops) {
    draw.AddCircleFilled(ImVec2(cx + c.x * s, cy + c.y * s), 2.4f * s, im_rgba(225, 55, 40));
  }
  const ImVec2 goal(cx + model.goal.x * s, cy + model.goal.y * s);
  draw.AddCircleFilled(goal, 3.6f * s, im_rgba(255, 205, 60));
  draw.AddCircle(goal, 3.6f * s, im_rgba(70, 45, 0), 0, 1.2f * s);
  const ImVec2 player(cx + model.player.x * s, cy + model.player.y * s);
  draw.AddCircleFilled(player, 3.2f * s, im_rgba(255, 255, 255));
  draw.AddCircle(player, 3.2f * s, im_rgba(20, 22, 28), 0, 1.2f * s);
  draw.PopClipRect();
}

}  // namespace app
