#include "race/race_map_models.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "hud/map_lines.h"
#include "hud/minimap.h"
#include "hud/view_map.h"
#include "race/race_units.h"
#include "sim/road_spine.h"

namespace app {

namespace {

using skorv_racer_sim::racer::RacerSim;
namespace road = skorv_racer_sim::road;

// The box around every point of the roads; empty (min above max) when they
// hold no finite point.
struct RoadBox {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void take(const WorldPoint& p) {
    min_x = std::fmin(min_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_x = std::fmax(max_x, p.x);
    max_y = std::fmax(max_y, p.y);
  }
};

RoadBox road_box(const std::vector<WorldPolyline>& roads) {
  RoadBox box;
  for (const WorldPolyline& line : roads) {
    for (const WorldPoint& p : line) box.take(p);
  }
  return box;
}

// Minimap ------------------------------------------------------------------------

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

// The minimap's roads are kept thinned to a quarter of a point, finer than
// any pixel the panel is painted at; the painter thins them again to its own
// pixel and bound.
constexpr float MINIMAP_FINE_PIXEL = 0.25f;

// How far below the game's threads the roads' thread runs: a tenth of a
// core's share where the cores are all taken, yet never shut out by the
// rest of the machine as the idle class would be (a race start that waits
// for the roads would wait on whatever else keeps the cores busy), and
// nothing the kernel lets an ordinary user undo once it waits.
constexpr int ROADS_NICE = 10;

void put_below_normal_priority() {
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), ROADS_NICE);
}

// Whether the calling thread runs below normal priority, as the kernel
// reports it.
bool runs_below_normal_priority() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return errno == 0 && nice > 0;
}

// The whole map's roads fitted onto the minimap, with the fit.
MinimapRoadCache authored_minimap_roads(const road::AuthoredGraph& graph) {
  const std::vector<WorldPolyline> world = authored_road_polylines(graph);
  const RoadBox box = road_box(world);
  MinimapRoadCache out;
  if (box.min_x <= box.max_x) {
    out.cx = (box.min_x + box.max_x) / 2.0;
    out.cy = (box.min_y + box.max_y) / 2.0;
    const double e = std::fmax(std::fmax(box.max_x - box.min_x, box.max_y - box.min_y) / 2.0, 1.0);
    out.k = 64.0 / e;
  }
  std::vector<MapPolyline> roads;
  roads.reserve(world.size());
  for (const WorldPolyline& line : world) {
    MapPolyline turned_line;
    turned_line.reserve(line.size());
    for (const WorldPoint& p : line) turned_line.push_back(turned(p.x, p.y, out.cx, out.cy, out.k));
    roads.push_back(std::move(turned_line));
  }
  out.roads = MapPolylines(thin_map_lines(roads, MINIMAP_FINE_PIXEL, SIZE_MAX));
  return out;
}

MinimapModel authored_model(const RacerSim& sim, const MinimapRoadCache& roads) {
  const double cx = roads.cx;
  const double cy = roads.cy;
  const double k = roads.k;
  MinimapModel model;
  model.roads = roads.roads;
  model.cops.reserve(sim.heat.cops.size());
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
    road.reserve(sim.network->window.stations.size());
    for (const auto& s : sim.network->window.stations) road.push_back(turned(s.x, s.y, qx, qy, k));
  } else {
    road.reserve(sim.road_window.segments.size());
    for (const auto& s : sim.road_window.segments) road.push_back(turned(s.x, s.y, qx, qy, k));
  }
  model.roads = MapPolylines(std::vector<MapPolyline>{std::move(road)});
  model.cops.reserve(sim.heat.cops.size());
  for (const auto& cop : sim.heat.cops)
    model.cops.push_back(onto_rim(turned(cop.car.x, cop.car.z, qx, qy, k)));
  model.player = MapPoint{};
  model.goal = onto_rim(turned(sim.goal.x, sim.goal.z, qx, qy, k));
  return model;
}

// View map -----------------------------------------------------------------------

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

// The fit of a box: its centre, and 220 view units for the larger half
// side (at least 1).
ViewMapFit fit_of(RoadBox box) {
  // A box with nothing finite in it sits at the origin.
  if (!(box.min_x <= box.max_x)) box.min_x = box.max_x = 0.0;
  if (!(box.min_y <= box.max_y)) box.min_y = box.max_y = 0.0;
  const double e = std::fmax(std::fmax(box.max_x - box.min_x, box.max_y - box.min_y) / 2.0, 1.0);
  return ViewMapFit{(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0,
                    VIEW_MAP_HALF / e};
}

MapPoint view_point(const WorldPoint& p, const ViewMapFit& fit) {
  return turned(p.x, p.y, fit.cx, fit.cy, fit.k);
}

// The view map's roads are kept thinned to a twentieth of a view unit, finer
// than any pixel of a screen up to 8K (a view unit is at most about five
// points there); the painter thins them again to its own pixel.
constexpr float VIEW_MAP_FINE_PIXEL = 0.05f;

MapPolylines place_roads(const std::vector<WorldPolyline>& roads, const ViewMapFit& fit) {
  std::vector<MapPolyline> lines;
  lines.reserve(roads.size());
  for (const WorldPolyline& line : roads) {
    MapPolyline out;
    out.reserve(line.size());
    for (const WorldPoint& p : line) out.push_back(view_point(p, fit));
    lines.push_back(std::move(out));
  }
  return MapPolylines(thin_map_lines(lines, VIEW_MAP_FINE_PIXEL, SIZE_MAX));
}

// Lines placed under one fit, moved to another: a view point p of fit f
// is the world point c - p / k, placed again under g. Linear in the lines
// kept (already thinned), however many points the drawing holds.
MapPolylines refit_lines(const MapPolylines& lines, const ViewMapFit& f, const ViewMapFit& g) {
  const double scale = g.k / f.k;
  const double dx = -(f.cx - g.cx) * g.k;
  const double dy = -(f.cy - g.cy) * g.k;
  std::vector<MapPolyline> out;
  out.reserve(lines.size());
  for (const MapPolyline& line : lines) {
    MapPolyline moved;
    moved.reserve(line.size());
    for (const MapPoint& p : line) {
      moved.push_back(
          MapPoint{static_cast<float>(p.x * scale + dx), static_cast<float>(p.y * scale + dy)});
    }
    out.push_back(std::move(moved));
  }
  return MapPolylines(std::move(out));
}

ViewMapModel placed_model(MapPolylines lines, const ViewMapFit& fit, WorldPoint car,
                          WorldPoint goal, const std::string& title) {
  ViewMapModel model;
  model.title = title;
  model.polylines = std::move(lines);
  model.player = view_point(car, fit);
  model.goal = view_point(goal, fit);
  model.miles_per_unit = race_miles(1.0 / fit.k);
  return model;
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

MinimapModel racer_minimap_model(const RacerSim& sim) {
  MinimapRoadCache cache;
  return racer_minimap_model(sim, cache);
}

MinimapRoadsAhead::MinimapRoadsAhead(std::shared_ptr<const road::AuthoredGraph> graph,
                                     const MapLineBudget& shown)
    : graph_(graph) {
  if (!graph) return;
  // The thread holds the graph while it reads it; nothing else is shared
  // until it is joined.
  thread_ = std::thread([this, g = std::move(graph), shown] {
    put_below_normal_priority();
    below_the_game_ = runs_below_normal_priority();
    MinimapRoadCache made = authored_minimap_roads(*g);
    // The panel's thinning is kept with the roads, so the first frame that
    // paints them under this budget finds it made.
    (void)made.roads.shown(shown);
    roads_ = std::move(made.roads);
    cx_ = made.cx;
    cy_ = made.cy;
    k_ = made.k;
  });
}

MinimapRoadsAhead::~MinimapRoadsAhead() {
  wait();
}

bool MinimapRoadsAhead::of(const std::shared_ptr<const road::AuthoredGraph>& graph) const {
  return graph && !graph_.expired() && graph_.lock() == graph;
}

void MinimapRoadsAhead::wait() {
  if (thread_.joinable()) thread_.join();
}

MinimapRoadCache MinimapRoadsAhead::take() {
  wait();
  MinimapRoadCache out;
  out.graph = std::exchange(graph_, {});
  out.roads = std::exchange(roads_, {});
  out.cx = cx_;
  out.cy = cy_;
  out.k = k_;
  return out;
}

void make_minimap_roads_ahead(MinimapRoadCache& cache, const RacerSim& sim,
                              const MapLineBudget& shown) {
  if (!sim.on_authored()) return;
  std::shared_ptr<const road::AuthoredGraph> graph = sim.network->source.authored_graph();
  if (!cache.graph.expired() && cache.graph.lock() == graph) return;
  if (cache.ahead && cache.ahead->of(graph)) return;
  cache.ahead = std::make_unique<MinimapRoadsAhead>(std::move(graph), shown);
}

MinimapModel racer_minimap_model(const RacerSim& sim, MinimapRoadCache& cache) {
  if (!sim.on_authored()) {
    // Roads made ahead for a map the run has left are not kept waiting.
    cache.ahead.reset();
    return window_model(sim);
  }
  const std::shared_ptr<const road::AuthoredGraph> graph = sim.network->source.authored_graph();
  if (cache.ahead) {
    std::unique_ptr<MinimapRoadsAhead> ahead = std::move(cache.ahead);
    if (ahead->of(graph)) cache = ahead->take();
  }
  if (cache.graph.expired() || cache.graph.lock() != graph) {
    cache = authored_minimap_roads(*graph);
    cache.graph = graph;
  }
  return authored_model(sim, cache);
}

std::vector<WorldPolyline> view_map_roads(const RacerSim& sim) {
  if (!sim.network) return spine_roads(sim.goal.distance);
  const road::GraphSource& source = sim.network->source;
  if (source.is_authored()) return authored_road_polylines(*source.authored_graph());
  return source_roads(source, sim.goal.distance);
}

namespace {

// What a view map's roads depend on: the shared graph they came from (none
// on the spine), the road source kind, and on generated roads the goal
// distance's bit pattern.
struct RoadKey {
  std::shared_ptr<const void> graph;
  std::uint64_t kind = 0;
  std::uint64_t goal_bits = 0;
};

RoadKey road_key(const RacerSim& sim) {
  RoadKey key;
  if (sim.network) {
    const road::GraphSource& source = sim.network->source;
    key.kind = static_cast<std::uint64_t>(source.kind());
    if (source.is_authored()) {
      key.graph = source.authored_graph();
    } else {
      key.graph = source.network_graph();
    }
  }
  // An authored map draws the same roads whatever the goal.
  const bool authored = sim.network && sim.network->source.is_authored();
  key.goal_bits = authored ? 0 : std::bit_cast<std::uint64_t>(sim.goal.distance);
  return key;
}

// The cache holding `world`, the roads of `key`, and their box, nothing
// placed yet.
void hold(ViewMapRoadCache& cache, const RoadKey& key, std::vector<WorldPolyline> world) {
  cache.roads = std::move(world);
  cache.roads_set_aside = false;
  cache.graph = key.graph;
  cache.kind = key.kind;
  cache.goal_bits = key.goal_bits;
  cache.filled = true;
  cache.placed.reset();
  cache.refit.reset();
  const RoadBox box = road_box(cache.roads);
  cache.min_x = box.min_x;
  cache.min_y = box.min_y;
  cache.max_x = box.max_x;
  cache.max_y = box.max_y;
}

// The cache's roads placed under the fit of their own box.
void place_own(ViewMapRoadCache& cache) {
  const ViewMapFit own = fit_of(RoadBox{cache.min_x, cache.min_y, cache.max_x, cache.max_y});
  cache.placed = ViewMapRoadCache::Placed{own, place_roads(cache.roads, own)};
}

}  // namespace

ViewMapRoadsAhead::ViewMapRoadsAhead(std::shared_ptr<const road::AuthoredGraph> graph,
                                     std::uint64_t kind, WorldPoint goal,
                                     const MapLineBudget& shown)
    : graph_(graph), made_(std::make_unique<ViewMapRoadCache>()) {
  if (!graph) return;
  // The thread holds the graph while it reads it and writes only the cache
  // made; nothing else is shared until it is joined.
  thread_ = std::thread([this, g = std::move(graph), kind, goal, budget = shown]() mutable {
    put_below_normal_priority();
    below_the_game_ = runs_below_normal_priority();
    ViewMapRoadCache& made = *made_;
    hold(made, RoadKey{g, kind, 0}, authored_road_polylines(*g));
    place_own(made);
    // The screen's thinning is kept with the lines, so the frame that
    // paints them under this budget, its goal marked, finds it made.
    budget.marks = {view_point(goal, made.placed->fit)};
    (void)made.placed->lines.shown(budget);
    made.set_aside();
  });
}

ViewMapRoadsAhead::~ViewMapRoadsAhead() {
  wait();
}

bool ViewMapRoadsAhead::of(const std::shared_ptr<const road::AuthoredGraph>& graph) const {
  return graph && !graph_.expired() && graph_.lock() == graph;
}

void ViewMapRoadsAhead::wait() {
  if (thread_.joinable()) thread_.join();
}

ViewMapRoadCache ViewMapRoadsAhead::take() {
  wait();
  ViewMapRoadCache out = std::move(*made_);
  made_ = std::make_unique<ViewMapRoadCache>();
  graph_.reset();
  return out;
}

void make_view_map_roads_ahead(ViewMapRoadCache& cache, const RacerSim& sim,
                               const MapLineBudget& shown) {
  if (!sim.on_authored()) return;
  if (cache.holds(sim) && cache.placed) return;
  std::shared_ptr<const road::AuthoredGraph> graph = sim.network->source.authored_graph();
  if (cache.ahead && cache.ahead->of(graph)) return;
  const std::uint64_t kind = road_key(sim).kind;
  cache.ahead = std::make_unique<ViewMapRoadsAhead>(std::move(graph), kind,
                                                    WorldPoint{sim.goal.x, sim.goal.z}, shown);
}

bool ViewMapRoadCache::holds(const RacerSim& sim) const {
  const RoadKey key = road_key(sim);
  const std::shared_ptr<const void> held = graph.lock();
  const bool same_graph = key.graph ? (held == key.graph) : (held == nullptr && graph.expired());
  return filled && same_graph && kind == key.kind && goal_bits == key.goal_bits;
}

const std::vector<WorldPolyline>& ViewMapRoadCache::roads_of(const RacerSim& sim) {
  if (holds(sim)) {
    if (roads_set_aside) {
      roads = view_map_roads(sim);
      roads_set_aside = false;
    }
    return roads;
  }
  hold(*this, road_key(sim), view_map_roads(sim));
  return roads;
}

void ViewMapRoadCache::set_aside() {
  std::vector<WorldPolyline>().swap(roads);
  roads_set_aside = true;
}

ViewMapFit view_map_fit(const std::vector<WorldPolyline>& roads, WorldPoint car, WorldPoint goal) {
  RoadBox box = road_box(roads);
  box.take(car);
  box.take(goal);
  return fit_of(box);
}

ViewMapModel fit_view_map(const std::vector<WorldPolyline>& roads, WorldPoint car, WorldPoint goal,
                          const std::string& title) {
  const ViewMapFit fit = view_map_fit(roads, car, goal);
  return placed_model(place_roads(roads, fit), fit, car, goal, title);
}

ViewMapModel view_map_model(const RacerSim& sim, const std::string& title) {
  ViewMapRoadCache cache;
  return view_map_model(sim, title, cache);
}

ViewMapModel view_map_model(const RacerSim& sim, const std::string& title,
                            ViewMapRoadCache& cache) {
  if (cache.ahead) {
    // Lines made ahead for the racer's map are taken in (waited for if
    // need be); those made for another are let go.
    std::unique_ptr<ViewMapRoadsAhead> ahead = std::move(cache.ahead);
    if (sim.on_authored() && ahead->of(sim.network->source.authored_graph()) &&
        !(cache.holds(sim) && cache.placed))
      cache = ahead->take();
  }
  // The roads placed once for this map are all a frame needs: the world
  // roads are fetched only to place them.
  if (!cache.holds(sim) || !cache.placed) {
    cache.roads_of(sim);
    place_own(cache);
  }
  const WorldPoint car{sim.car.x, sim.car.z};
  const WorldPoint goal{sim.goal.x, sim.goal.z};
  RoadBox box{cache.min_x, cache.min_y, cache.max_x, cache.max_y};
  box.take(car);
  box.take(goal);
  const ViewMapFit fit = fit_of(box);
  if (fit == cache.placed->fit) return placed_model(cache.placed->lines, fit, car, goal, title);
  // The car or the goal outside the roads' box widens the fit: the lines
  // placed once are moved, not placed again from every drawn point.
  if (!cache.refit || !(cache.refit->fit == fit)) {
    cache.refit =
        ViewMapRoadCache::Placed{fit, refit_lines(cache.placed->lines, cache.placed->fit, fit)};
  }
  return placed_model(cache.refit->lines, fit, car, goal, title);
}

}  // namespace app
