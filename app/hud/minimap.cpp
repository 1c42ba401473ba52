#include "hud/minimap.h"

#include <imgui.h>

#include <cmath>
#include <limits>

#include "hud/view_map.h"
#include "sim/authored_graph.h"

namespace app {

namespace {

using skorv_racer_sim::racer::RacerSim;

MapPoint turned(double x, double y, double cx, double cy, double k) {
  return MapPoint{static_cast<float>(-(x - cx) * k), static_cast<float>(-(y - cy) * k)};
}

// Far goals and cops stay visible on the rim in their own direction.
MapPoint onto_rim(MapPoint p) {
  const double len = std::hypot(static_cast<double>(p.x), static_cast<double>(p.y));
  if (!(len > MINIMAP_RIM)) return p;
  const double f = MINIMAP_RIM / len;
  return MapPoint{static_cast<float>(p.x * f), static_cast<float>(p.y * f)};
}

MinimapModel authored_model(const RacerSim& sim,
                            const skorv_racer_sim::road::AuthoredGraph& graph) {
  const std::vector<WorldPolyline> world = authored_road_polylines(graph);
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  bool any = false;
  for (const WorldPolyline& line : world) {
    for (const WorldPoint& p : line) {
      min_x = std::fmin(min_x, p.x);
      min_y = std::fmin(min_y, p.y);
      max_x = std::fmax(max_x, p.x);
      max_y = std::fmax(max_y, p.y);
      any = true;
    }
  }
  double cx = 0.0;
  double cy = 0.0;
  double k = 64.0;
  if (any) {
    cx = (min_x + max_x) / 2.0;
    cy = (min_y + max_y) / 2.0;
    const double e = std::fmax(std::fmax(max_x - min_x, max_y - min_y) / 2.0, 1.0);
    k = 64.0 / e;
  }
  MinimapModel model;
  model.roads.reserve(world.size());
  for (const WorldPolyline& line : world) {
    MapPolyline out;
    out.reserve(line.size());
    for (const WorldPoint& p : line) out.push_back(turned(p.x, p.y, cx, cy, k));
    model.roads.push_back(std::move(out));
  }
  for (const auto& cop : sim.heat.cops)
    model.cops.push_back(turned(cop.car.x, cop.car.z, cx, cy, k));
  model.player = turned(sim.car.x, sim.car.z, cx, cy, k);
  model.goal = turned(sim.goal.x, sim.goal.z, cx, cy, k);
  return model;
}

MinimapModel window_model(const RacerSim& sim) {
  const double qx = sim.car.x;
  const double qy = sim.car.z;
  const double k = MINIMAP_WINDOW_SCALE;
  MinimapModel model;
  MapPolyline road;
  if (sim.network) {
    for (const auto& s : sim.network->window.stations) road.push_back(turned(s.x, s.y, qx, qy, k));
  } else {
    for (const auto& s : sim.road_window.segments) road.push_back(turned(s.x, s.y, qx, qy, k));
  }
  model.roads.push_back(std::move(road));
  for (const auto& cop : sim.heat.cops)
    model.cops.push_back(onto_rim(turned(cop.car.x, cop.car.z, qx, qy, k)));
  model.player = MapPoint{};
  model.goal = onto_rim(turned(sim.goal.x, sim.goal.z, qx, qy, k));
  return model;
}

ImU32 rgba(int r, int g, int b, int a = 255) {
  return IM_COL32(r, g, b, a);
}

}  // namespace

MinimapModel racer_minimap_model(const RacerSim& sim) {
  if (sim.network && sim.network->source.is_authored()) {
    return authored_model(sim, *sim.network->source.authored_graph());
  }
  return window_model(sim);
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

void paint_minimap(ImDrawList& draw, const MinimapModel& model, float cx, float cy) {
  const ImVec2 lo(cx - MINIMAP_HALF, cy - MINIMAP_HALF);
  const ImVec2 hi(cx + MINIMAP_HALF, cy + MINIMAP_HALF);
  draw.AddRectFilled(lo, hi, rgba(12, 14, 18, 150), 6.0f);
  draw.AddRect(lo, hi, rgba(225, 228, 236), 6.0f, 0, 1.5f);
  draw.PushClipRect(lo, hi, true);
  std::vector<ImVec2> path;
  for (const MapPolyline& line : model.roads) {
    if (line.size() < 2) continue;
    path.clear();
    for (const MapPoint& p : line) path.emplace_back(cx + p.x, cy + p.y);
    const int n = static_cast<int>(path.size());
    draw.AddPolyline(path.data(), n, rgba(235, 238, 245, 44), ImDrawFlags_None, 5.0f);
    draw.AddPolyline(path.data(), n, rgba(210, 216, 228), ImDrawFlags_None, 1.6f);
  }
  for (const MapPoint& c : model.cops) {
    draw.AddCircleFilled(ImVec2(cx + c.x, cy + c.y), 2.4f, rgba(225, 55, 40));
  }
  const ImVec2 goal(cx + model.goal.x, cy + model.goal.y);
  draw.AddCircleFilled(goal, 3.6f, rgba(255, 205, 60));
  draw.AddCircle(goal, 3.6f, rgba(70, 45, 0), 0, 1.2f);
  const ImVec2 player(cx + model.player.x, cy + model.player.y);
  draw.AddCircleFilled(player, 3.2f, rgba(255, 255, 255));
  draw.AddCircle(player, 3.2f, rgba(20, 22, 28), 0, 1.2f);
  draw.PopClipRect();
}

}  // namespace app
