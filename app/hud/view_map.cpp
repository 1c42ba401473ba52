#include "hud/view_map.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include <imgui.h>

#include "hud/hud_draw.h"
#include "sim/authored_graph.h"
#include "sim/road_spine.h"

namespace app {

namespace {

using skorv_racer_sim::racer::RacerSim;
namespace road = skorv_racer_sim::road;

// Display units: world units are 17/23 of a metre.
constexpr double METRES_PER_UNIT = 23.0 / 17.0;
constexpr double METRES_PER_MILE = 1609.344;

std::vector<WorldPolyline> spine_roads(double goal_distance) {
  const double d = std::fmax(goal_distance, 1.0);
  WorldPolyline line;
  line.reserve(VIEW_MAP_ROAD_POINTS);
  for (std::size_t i = 0; i < VIEW_MAP_ROAD_POINTS; ++i) {
    const double s = d * static_cast<double>(i) / 160.0;
    const road::RoadPose p = road::spine_point(s);
    line.push_back(WorldPoint{p.x, p.y});
  }
  return {std::move(line)};
}

std::vector<WorldPolyline> source_roads(const road::GraphSource& source, double goal_distance) {
  const double d = std::fmax(goal_distance, 1.0);
  WorldPolyline line;
  line.reserve(VIEW_MAP_ROAD_POINTS);
  const road::RouteCursor start{};
  for (std::size_t i = 0; i < VIEW_MAP_ROAD_POINTS; ++i) {
    const road::RouteCursor c = source.advance(start, d * static_cast<double>(i) / 160.0);
    const road::RoadPose p = source.edge(c.edge, c.kind).point_at(c.distance);
    line.push_back(WorldPoint{p.x, p.y});
  }
  return {std::move(line)};
}

}  // namespace

std::vector<WorldPolyline> authored_road_polylines(const road::AuthoredGraph& graph) {
  std::vector<WorldPolyline> out;
  const std::size_t pairs = graph.edges.size() / 2;
  out.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    const road::RouteEdge& edge = graph.edges[2 * i];
    WorldPolyline line;
    line.reserve(edge.pieces.size() + 1);
    for (const road::EdgePiece& piece : edge.pieces) line.push_back(WorldPoint{piece.x, piece.y});
    const road::RoadPose end = edge.point_at(edge.length);
    line.push_back(WorldPoint{end.x, end.y});
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<WorldPolyline> view_map_roads(const RacerSim& sim) {
  if (!sim.network) return spine_roads(sim.goal.distance);
  const road::GraphSource& source = sim.network->source;
  if (source.is_authored()) return authored_road_polylines(*source.authored_graph());
  return source_roads(source, sim.goal.distance);
}

const std::vector<WorldPolyline>& ViewMapRoadCache::roads_of(const RacerSim& sim) {
  std::shared_ptr<const void> g;
  std::uint64_t k = 0;
  if (sim.network) {
    const road::GraphSource& source = sim.network->source;
    k = static_cast<std::uint64_t>(source.kind());
    if (source.is_authored()) {
      g = source.authored_graph();
    } else {
      g = source.network_graph();
    }
  }
  // An authored map draws the same roads whatever the goal.
  const bool authored = sim.network && sim.network->source.is_authored();
  const std::uint64_t bits = authored ? 0 : std::bit_cast<std::uint64_t>(sim.goal.distance);
  const std::shared_ptr<const void> held = graph.lock();
  const bool same_graph = g ? (held == g) : (held == nullptr && graph.expired());
  if (!filled || !same_graph || kind != k || goal_bits != bits) {
    roads = view_map_roads(sim);
    graph = g;
    kind = k;
    goal_bits = bits;
    filled = true;
  }
  return roads;
}

ViewMapModel fit_view_map(const std::vector<WorldPolyline>& roads, WorldPoint car, WorldPoint goal,
                          const std::string& title) {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  const auto take = [&](const WorldPoint& p) {
    min_x = std::fmin(min_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_x = std::fmax(max_x, p.x);
    max_y = std::fmax(max_y, p.y);
  };
  for (const WorldPolyline& line : roads) {
    for (const WorldPoint& p : line) take(p);
  }
  take(car);
  take(goal);
  // A box with nothing finite in it sits at the origin.
  if (!(min_x <= max_x)) min_x = max_x = 0.0;
  if (!(min_y <= max_y)) min_y = max_y = 0.0;
  const double cx = (min_x + max_x) / 2.0;
  const double cy = (min_y + max_y) / 2.0;
  const double e = std::fmax(std::fmax(max_x - min_x, max_y - min_y) / 2.0, 1.0);
  const double k = VIEW_MAP_HALF / e;
  const auto place = [&](const WorldPoint& p) {
    return MapPoint{static_cast<float>(-(p.x - cx) * k), static_cast<float>(-(p.y - cy) * k)};
  };
  ViewMapModel model;
  model.title = title;
  model.polylines.reserve(roads.size());
  for (const WorldPolyline& line : roads) {
    MapPolyline out;
    out.reserve(line.size());
    for (const WorldPoint& p : line) out.push_back(place(p));
    model.polylines.push_back(std::move(out));
  }
  model.player = place(car);
  model.goal = place(goal);
  model.miles_per_unit = (1.0 / k) * METRES_PER_UNIT / METRES_PER_MILE;
  return model;
}

ViewMapModel view_map_model(const RacerSim& sim, const std::string& title) {
  return fit_view_map(view_map_roads(sim), WorldPoint{sim.car.x, sim.car.z},
                      WorldPoint{sim.goal.x, sim.goal.z}, title);
}

ViewMapModel view_map_model(const RacerSim& sim, const std::string& title,
                            ViewMapRoadCache& cache) {
  return fit_view_map(cache.roads_of(sim), WorldPoint{sim.car.x, sim.car.z},
                      WorldPoint{sim.goal.x, sim.goal.z}, title);
}

float view_map_draw_scale(float width, float height) {
  return std::fmax(std::fmin(width, height) / 2.0f - 56.0f, 1.0f) / 220.0f;
}

}  // namespace app

namespace app {

void paint_view_map(ImDrawList& draw, const ViewMapModel& model, float left, float top, float width,
                    float height) {
  using gui::rgb;
  using gui::rgba;
  const ImVec2 lo(left, top);
  const ImVec2 hi(left + width, top + height);
  draw.AddRectFilled(lo, hi, rgba(10, 12, 17, 244).im());
  const float s = view_map_draw_scale(width, height);
  const float cx = left + width * 0.5f;
  const float cy = top + height * 0.5f;
  const auto at = [&](MapPoint p) { return ImVec2(cx + p.x * s, cy + p.y * s); };

  std::vector<ImVec2> path;
  for (const MapPolyline& line : model.polylines) {
    if (line.size() < 2) continue;
    path.clear();
    for (const MapPoint& p : line) path.push_back(at(p));
    const int n = static_cast<int>(path.size());
    draw.AddPolyline(path.data(), n, rgba(235, 238, 245, 40).im(), ImDrawFlags_None, 7.0f);
    draw.AddPolyline(path.data(), n, rgb(210, 216, 228).im(), ImDrawFlags_None, 2.0f);
  }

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

  const float bar_y = top + height - 26.0f;
  const float bar_x0 = left + 24.0f;
  const float bar_x1 = bar_x0 + 110.0f * s;
  draw.AddLine(ImVec2(bar_x0, bar_y), ImVec2(bar_x1, bar_y), white.im(), 2.0f);
  draw.AddLine(ImVec2(bar_x0, bar_y - 5.0f), ImVec2(bar_x0, bar_y + 5.0f), white.im(), 2.0f);
  draw.AddLine(ImVec2(bar_x1, bar_y - 5.0f), ImVec2(bar_x1, bar_y + 5.0f), white.im(), 2.0f);
  char miles[64];
  std::snprintf(miles, sizeof miles, "%.1f MI", model.miles_per_unit * 110.0);
  const gui::Galley bar_label = hud_draw::line_galley(miles, 14.0f, white);
  hud_draw::paint_centered(draw, bar_label, (bar_x0 + bar_x1) * 0.5f,
                           bar_y - 8.0f - bar_label.height);

  hud_draw::paint_centered(draw, hud_draw::line_galley(model.title, 26.0f, white), cx, top + 16.0f);
  const gui::Galley hint = hud_draw::line_galley("Esc / V / Square / click closes — M next map",
                                                 14.0f, rgb(160, 165, 178));
  hud_draw::paint_centered(draw, hint, cx, top + height - 12.0f - hint.height);
}

}  // namespace app
