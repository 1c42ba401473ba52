#pragma once
// The minimap's and the view map's models, built from a racer's simulation
// for the HUD to paint. What depends on the map alone (an authored map's
// roads, turned onto the minimap; the view map's roads and their fit) is kept
// in caches the race frames own and rebuilt only when the map or the goal
// changes, so that a frame on the largest drawing costs no more than its few
// moving points.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hud/map_models.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"

namespace app {

// Points of the view map's road polyline on generated roads.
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

// Minimap ------------------------------------------------------------------------

// The minimap of a racer: the whole map on an authored map, a window of about
// 600 world units around the car on the generated roads.
MinimapModel racer_minimap_model(const skorv_racer_sim::racer::RacerSim& sim);

struct MinimapRoadCache;

// An authored map's minimap roads made on a thread of their own, while a
// race that starts at once is set up (its props, its GUI) or while the
// garage's player picks, with what the panel shows of them thinned for the
// budget it is expected to paint at: on a drawing of ten thousand jagged
// streets that is tens of milliseconds, which would otherwise all fall on
// the race's first frame. The thread runs below the game's own (nice 10):
// on a machine of two cores it would otherwise take one from the set-up and
// the frames, which need it more. The first minimap model on that map joins
// the thread and takes the roads in, so the first frame paints exactly what
// it would have made itself, however long the thread took; the destructor
// joins too, so a run given up before its first frame leaves nothing
// running. The graph is held only while the roads are made.
class MinimapRoadsAhead {
 public:
  MinimapRoadsAhead(std::shared_ptr<const skorv_racer_sim::road::AuthoredGraph> graph,
                    const MapLineBudget& shown);
  ~MinimapRoadsAhead();
  MinimapRoadsAhead(const MinimapRoadsAhead&) = delete;
  MinimapRoadsAhead& operator=(const MinimapRoadsAhead&) = delete;

  // Whether these are (or will be) the roads of `graph`.
  bool of(const std::shared_ptr<const skorv_racer_sim::road::AuthoredGraph>& graph) const;
  // Waits until the roads are made.
  void wait();
  // The roads made, the thread joined first; what is left behind is empty.
  MinimapRoadCache take();
  // Whether the thread ran at a priority below the game's (known once it is
  // waited for).
  bool ran_below_the_game() const { return below_the_game_; }

 private:
  std::weak_ptr<const skorv_racer_sim::road::AuthoredGraph> graph_;
  // Written by the thread only, read only once it is joined.
  MapPolylines roads_;
  double cx_ = 0.0;
  double cy_ = 0.0;
  double k_ = 64.0;
  bool below_the_game_ = false;
  std::thread thread_;
};

// An authored map's roads on the minimap, with the centre and scale that
// place the moving points: the same for the whole run, so made once per map.
struct MinimapRoadCache {
  // Held weakly, so that the cache never keeps a dropped map alive and never
  // mistakes a new graph at a reused address for the old one.
  std::weak_ptr<const skorv_racer_sim::road::AuthoredGraph> graph;
  MapPolylines roads;
  double cx = 0.0;
  double cy = 0.0;
  double k = 64.0;
  // The roads of the run's map being made ahead, if they are.
  std::unique_ptr<MinimapRoadsAhead> ahead;
};

// Starts making the minimap's roads of the racer's authored map ahead, for a
// panel painted under `shown` (nothing on other roads, or when the cache
// holds that map's roads already).
void make_minimap_roads_ahead(MinimapRoadCache& cache, const skorv_racer_sim::racer::RacerSim& sim,
                              const MapLineBudget& shown);

// The same model, the authored roads taken from (or put into) the cache:
// roads made ahead for the map are waited for and taken in, those made
// ahead for another map let go.
MinimapModel racer_minimap_model(const skorv_racer_sim::racer::RacerSim& sim,
                                 MinimapRoadCache& cache);

// View map -----------------------------------------------------------------------

// The world polylines of a racer's roads as the view map draws them: the
// whole authored map, or 161 points from the start to the goal distance on
// generated roads.
std::vector<WorldPolyline> view_map_roads(const skorv_racer_sim::racer::RacerSim& sim);

// Where the view map's fit puts a map: the centre of the box around the
// roads, the car and the goal, and view units per world unit.
struct ViewMapFit {
  double cx = 0.0;
  double cy = 0.0;
  double k = 1.0;
  bool operator==(const ViewMapFit&) const = default;
};

struct ViewMapRoadCache;

// An authored map's view map lines made on a thread of their own, below the
// game's priority as the minimap's roads are: the world roads, placed under
// the fit of their own box, and what a screen of the expected size shows of
// them thinned for its budget. On the densest drawings that is a good part
// of a second on two cores, which would otherwise all fall on the frame the
// view map opens on. The first view map model on that map joins the thread
// and takes the lines in, so the frame shows exactly what it would have
// made itself, however long the thread took; the destructor joins too. The
// world roads are let go once placed, as a closed view map's are.
class ViewMapRoadsAhead {
 public:
  // `shown` is the screen's budget, to which the goal's mark (at `goal`,
  // as the view map paints it) is added.
  ViewMapRoadsAhead(std::shared_ptr<const skorv_racer_sim::road::AuthoredGraph> graph,
                    std::uint64_t kind, WorldPoint goal, const MapLineBudget& shown);
  ~ViewMapRoadsAhead();
  ViewMapRoadsAhead(const ViewMapRoadsAhead&) = delete;
  ViewMapRoadsAhead& operator=(const ViewMapRoadsAhead&) = delete;

  // Whether these are (or will be) the lines of `graph`.
  bool of(const std::shared_ptr<const skorv_racer_sim::road::AuthoredGraph>& graph) const;
  // Waits until the lines are made.
  void wait();
  // The cache made, the thread joined first.
  ViewMapRoadCache take();
  // Whether the thread ran at a priority below the game's (known once it is
  // waited for).
  bool ran_below_the_game() const { return below_the_game_; }

 private:
  std::weak_ptr<const skorv_racer_sim::road::AuthoredGraph> graph_;
  // Written by the thread only, read only once it is joined.
  std::unique_ptr<ViewMapRoadCache> made_;
  bool below_the_game_ = false;
  std::thread thread_;
};

// The road polylines of one map, remembered while the map stays the same:
// walking 161 points from the start of a network every frame would churn its
// block residency, so the race frame keeps one cache for the run's map, open
// or closed. The roads turned into view units are kept too (with what the
// screen shows of them, thinned once for its size), and handed out again while the
// fit holds (while the car and the goal stay inside the roads' box), so that
// a frame only places the two markers; a wider fit moves the kept lines.
struct ViewMapRoadCache {
  // The shared graph the roads came from (none on the spine). Held weakly, so
  // that the cache never keeps a dropped map alive and never mistakes a new
  // graph at a reused address for the old one.
  std::weak_ptr<const void> graph;
  std::uint64_t kind = 0;       // the road source kind
  std::uint64_t goal_bits = 0;  // the goal distance's bit pattern
  bool filled = false;
  std::vector<WorldPolyline> roads;
  // The box around the roads' points (empty while min > max).
  double min_x = 0.0, min_y = 0.0, max_x = -1.0, max_y = -1.0;

  // The roads in view units under the fit of their own box, and under the
  // last fit that a car or goal outside that box widened.
  struct Placed {
    ViewMapFit fit;
    MapPolylines lines;
  };
  std::optional<Placed> placed;
  std::optional<Placed> refit;

  // The roads of this racer, rebuilt only when its map or goal changed.
  const std::vector<WorldPolyline>& roads_of(const skorv_racer_sim::racer::RacerSim& sim);
  // Whether the cache holds this racer's map and goal (its roads perhaps set
  // aside).
  bool holds(const skorv_racer_sim::racer::RacerSim& sim) const;
  // Drops the world roads (tens of megabytes on the largest drawing) while
  // the view map is closed, keeping the lines placed and what the screen
  // showed of them: opened again on the same map, it paints at once, with
  // no thinning. The roads are fetched again only when asked for.
  void set_aside();
  bool roads_set_aside = false;
  // The lines of the run's authored map being made ahead, if they are.
  std::unique_ptr<ViewMapRoadsAhead> ahead;
};

// Starts making the view map's lines of the racer's authored map ahead, for
// a screen that shows them under `shown` (nothing on other roads, or when
// the cache holds that map's lines already or they are being made).
void make_view_map_roads_ahead(ViewMapRoadCache& cache, const skorv_racer_sim::racer::RacerSim& sim,
                               const MapLineBudget& shown);

// The model fitted around all road points, the car and the goal. With the
// cache, lines made ahead for the racer's map are waited for and taken in,
// those made ahead for another map let go.
ViewMapModel view_map_model(const skorv_racer_sim::racer::RacerSim& sim, const std::string& title);
ViewMapModel view_map_model(const skorv_racer_sim::racer::RacerSim& sim, const std::string& title,
                            ViewMapRoadCache& cache);
// The fit of given world roads, car and goal: where fit_view_map puts them.
ViewMapFit view_map_fit(const std::vector<WorldPolyline>& roads, WorldPoint car, WorldPoint goal);
// The fit itself, for given world roads, car and goal.
ViewMapModel fit_view_map(const std::vector<WorldPolyline>& roads, WorldPoint car, WorldPoint goal,
                          const std::string& title);

}  // namespace app
