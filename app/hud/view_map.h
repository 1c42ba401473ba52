#pragma once
// The full-screen view map: the road of a map fitted into the screen, where
// the player is, the goal, a scale bar in miles, a title and a hint.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hud/map_models.h"
#include "sim/racer.h"

struct ImDrawList;

namespace app {

// Half the side of the view square.
inline constexpr double VIEW_MAP_HALF = 220.0;
// Points of the road polyline on generated roads.
inline constexpr std::size_t VIEW_MAP_ROAD_POINTS = 161;

struct WorldPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const WorldPoint&) const = default;
};
using WorldPolyline = std::vector<WorldPoint>;

// One polyline per forward edge of an authored graph (edges 0, 2, 4, ...):
// the start of each piece, then the edge's end.
std::vector<WorldPolyline> authored_road_polylines(
    const skorv_racer_sim::road::AuthoredGraph& graph);

// The world polylines of a racer's roads as the view map draws them: the
// whole authored map, or 161 points from the start to the goal distance on
// generated roads.
std::vector<WorldPolyline> view_map_roads(const skorv_racer_sim::racer::RacerSim& sim);

// The road polylines of one map, remembered while the map stays the same:
// walking 161 points from the start of a network every frame would churn its
// block residency, so the race frame keeps one cache per open view map.
struct ViewMapRoadCache {
  // The shared graph the roads came from (none on the spine). Held weakly, so
  // that the cache never keeps a dropped map alive and never mistakes a new
  // graph at a reused address for the old one.
  std::weak_ptr<const void> graph;
  std::uint64_t kind = 0;       // the road source kind
  std::uint64_t goal_bits = 0;  // the goal distance's bit pattern
  bool filled = false;
  std::vector<WorldPolyline> roads;

  // The roads of this racer, rebuilt only when its map or goal changed.
  const std::vector<WorldPolyline>& roads_of(const skorv_racer_sim::racer::RacerSim& sim);
};

// The model fitted around all road points, the car and the goal.
ViewMapModel view_map_model(const skorv_racer_sim::racer::RacerSim& sim, const std::string& title);
ViewMapModel view_map_model(const skorv_racer_sim::racer::RacerSim& sim, const std::string& title,
                            ViewMapRoadCache& cache);
// The fit itself, for given world roads, car and goal.
ViewMapModel fit_view_map(const std::vector<WorldPolyline>& roads, WorldPoint car, WorldPoint goal,
                          const std::string& title);

// The drawing scale of a content rectangle: max(min(W, H) / 2 - 56, 1) / 220.
float view_map_draw_scale(float width, float height);

// Paints the map over the rectangle (min corner, size) in screen points.
void paint_view_map(ImDrawList& draw, const ViewMapModel& model, float left, float top, float width,
                    float height);

}  // namespace app
