#include "hud/minimap.h"

#include <imgui.h>

#include <cmath>
#include <vector>

namespace app {

namespace {

ImU32 im_rgba(int r, int g, int b, int a = 255) {
  return IM_COL32(r, g, b, a);
}

}  // namespace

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

void paint_minimap(ImDrawList& draw, const MinimapModel& model, float cx, float cy) {
  const ImVec2 lo(cx - MINIMAP_HALF, cy - MINIMAP_HALF);
  const ImVec2 hi(cx + MINIMAP_HALF, cy + MINIMAP_HALF);
  draw.AddRectFilled(lo, hi, im_rgba(12, 14, 18, 150), 6.0f);
  draw.AddRect(lo, hi, im_rgba(225, 228, 236), 6.0f, 0, 1.5f);
  draw.PushClipRect(lo, hi, true);
  std::vector<ImVec2> path;
  for (const MapPolyline& line : model.roads) {
    if (line.size() < 2) continue;
    path.clear();
    for (const MapPoint& p : line) path.emplace_back(cx + p.x, cy + p.y);
    const int n = static_cast<int>(path.size());
    draw.AddPolyline(path.data(), n, im_rgba(235, 238, 245, 44), ImDrawFlags_None, 5.0f);
    draw.AddPolyline(path.data(), n, im_rgba(210, 216, 228), ImDrawFlags_None, 1.6f);
  }
  for (const MapPoint& c : model.cops) {
    draw.AddCircleFilled(ImVec2(cx + c.x, cy + c.y), 2.4f, im_rgba(225, 55, 40));
  }
  const ImVec2 goal(cx + model.goal.x, cy + model.goal.y);
  draw.AddCircleFilled(goal, 3.6f, im_rgba(255, 205, 60));
  draw.AddCircle(goal, 3.6f, im_rgba(70, 45, 0), 0, 1.2f);
  const ImVec2 player(cx + model.player.x, cy + model.player.y);
  draw.AddCircleFilled(player, 3.2f, im_rgba(255, 255, 255));
  draw.AddCircle(player, 3.2f, im_rgba(20, 22, 28), 0, 1.2f);
  draw.PopClipRect();
}

}  // namespace app
