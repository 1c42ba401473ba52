#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "hud/map_lines.h"
#include "hud/minimap.h"
#include "hud/tests/map_paint_probe.h"
#include "hud/view_map.h"
#include "race/race_map_models.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"
#include "sim/road_spine.h"
#include "sim/tests/chained_drawing.h"
#include "sim/tests/grid_drawings.h"
#include "sim/tests/hostile_drawings.h"

namespace map_models_test {

using skorv_racer_sim::racer::RacerSim;
namespace road = skorv_racer_sim::road;
using map_paint_probe::painted_vertices;

RacerSim spine_run() {
  RacerSim sim(7);
  sim.car.heading = M_PI / 2;
  return sim;
}

RacerSim city_run() {
  return RacerSim::new_map(61474, road::map_presets()[3].second);
}

float length(app::MapPoint p) {
  return std::hypot(p.x, p.y);
}

// Generated roads centre the car; far goals and cops sit on the rim, near ones
// keep their distance (600 world units are 64 points).
TEST(MinimapModel, GeneratedRoadsClampFarPointsToTheRim) {
  struct Case {
    double dx, dz;   // from the car
    float want_len;  // on the minimap
    float want_x, want_y;
  };
  const Case cases[] = {
      {0.0, 6000.0, 64.0f, 0.0f, -64.0f},
      {300.0, 0.0, 32.0f, -32.0f, 0.0f},
      {-4000.0, 3000.0, 64.0f, 51.2f, -38.4f},
      {0.0, -600.0, 64.0f, 0.0f, 64.0f},
  };
  for (const Case& c : cases) {
    RacerSim sim = spine_run();
    sim.car.x = 120.0;
    sim.car.z = -40.0;
    sim.goal.x = sim.car.x + c.dx;
    sim.goal.z = sim.car.z + c.dz;
    sim.heat.cops.clear();
    sim.heat.cops.emplace_back();
    sim.heat.cops.back().car.x = sim.goal.x;
    sim.heat.cops.back().car.z = sim.goal.z;
    const app::MinimapModel m = app::racer_minimap_model(sim);
    EXPECT_EQ(m.player, (app::MapPoint{0.0f, 0.0f}));
    EXPECT_NEAR(length(m.goal), c.want_len, 1e-4) << c.dx << "," << c.dz;
    EXPECT_NEAR(m.goal.x, c.want_x, 1e-4);
    EXPECT_NEAR(m.goal.y, c.want_y, 1e-4);
    ASSERT_EQ(m.cops.size(), 1u);
    EXPECT_EQ(m.cops[0], m.goal);
  }
}

TEST(MinimapModel, SpineRoadIsTheWindowsSegmentStarts) {
  const RacerSim sim = spine_run();
  const app::MinimapModel m = app::racer_minimap_model(sim);
  ASSERT_EQ(m.roads.size(), 1u);
  ASSERT_EQ(m.roads[0].size(), sim.road_window.segments.size());
  const auto& s = sim.road_window.segments[3];
  const double k = 8.0 / 75.0;
  EXPECT_FLOAT_EQ(m.roads[0][3].x, static_cast<float>(-(s.x - sim.car.x) * k));
  EXPECT_FLOAT_EQ(m.roads[0][3].y, static_cast<float>(-(s.y - sim.car.z) * k));
}

TEST(MinimapModel, NetworkRoadIsTheStationWindow) {
  const RacerSim sim = RacerSim::new_map(61474, road::map_presets()[1].second);
  ASSERT_TRUE(sim.network.has_value());
  const app::MinimapModel m = app::racer_minimap_model(sim);
  ASSERT_EQ(m.roads.size(), 1u);
  EXPECT_EQ(m.roads[0].size(), sim.network->window.stations.size());
}

// The authored map's bounding box lands on the +-64 square; the car is
// placed by the same rule and never clamped.
TEST(MinimapModel, AuthoredMapFitsTheWholeMap) {
  RacerSim sim = city_run();
  const app::MinimapModel m = app::racer_minimap_model(sim);
  ASSERT_FALSE(m.roads.empty());
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const auto& line : m.roads) {
    for (const auto& p : line) {
      min_x = std::fmin(min_x, p.x);
      max_x = std::fmax(max_x, p.x);
      min_y = std::fmin(min_y, p.y);
      max_y = std::fmax(max_y, p.y);
    }
  }
  // The box maps onto +-64, to within the eighth of a point a road may
  // bend away from its thinned line.
  const float extent = std::fmax(max_x - min_x, max_y - min_y);
  EXPECT_NEAR(extent, 128.0f, 0.125f);
  EXPECT_NEAR(min_x + max_x, 0.0f, 0.125f);
  EXPECT_NEAR(min_y + max_y, 0.0f, 0.125f);

  sim.car.x += 1.0e6;
  const app::MinimapModel far = app::racer_minimap_model(sim);
  EXPECT_GT(length(far.player), 64.0f);
}

// The race frames take an authored map's roads from their cache: the same
// model as built afresh, the roads shared from frame to frame while the car
// and the cops move, and built anew for another map.
TEST(MinimapModel, AuthoredRoadsComeFromTheCache) {
  RacerSim sim = city_run();
  app::MinimapRoadCache cache;
  const app::MinimapModel first = app::racer_minimap_model(sim, cache);
  EXPECT_EQ(first, app::racer_minimap_model(sim));
  sim.car.x += 40.0;
  const app::MinimapModel moved = app::racer_minimap_model(sim, cache);
  EXPECT_EQ(moved, app::racer_minimap_model(sim));
  EXPECT_NE(moved.player, first.player);
  EXPECT_EQ(&moved.roads.lines(), &first.roads.lines());

  RacerSim other = city_run();
  other.network->source =
      road::GraphSource::of_authored(std::make_shared<const road::AuthoredGraph>());
  const app::MinimapModel bare = app::racer_minimap_model(other, cache);
  EXPECT_TRUE(bare.roads.empty());
  EXPECT_EQ(bare, app::racer_minimap_model(other));
  // Generated roads never touch the cache.
  EXPECT_EQ(app::racer_minimap_model(spine_run(), cache), app::racer_minimap_model(spine_run()));
  EXPECT_EQ(cache.graph.lock(), other.network->source.authored_graph());
}

// A drawing of thousands of roads chained into one loop comes to a few
// paths of a few hundred points on the panel, still spanning the whole map.
TEST(MinimapModel, ChainedRoadsJoinIntoFewPaths) {
  auto built = road::AuthoredGraph::build(sim_test::chained_loop_drawing(2000));
  ASSERT_TRUE(built.ok());
  const RacerSim sim = RacerSim::new_authored(
      9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
  const app::MinimapModel m = app::racer_minimap_model(sim);
  std::size_t points = 0;
  float min_x = 1e9f, max_x = -1e9f;
  for (const auto& line : m.roads) {
    points += line.size();
    for (const auto& p : line) {
      min_x = std::fmin(min_x, p.x);
      max_x = std::fmax(max_x, p.x);
    }
  }
  EXPECT_LE(m.roads.size(), 8u);
  EXPECT_LE(points, 1200u);
  EXPECT_NEAR(max_x - min_x, 128.0f, 0.5f);
}

TEST(MinimapModel, EdgelessAuthoredGraphHasNoRoads) {
  RacerSim sim = city_run();
  sim.network->source =
      road::GraphSource::of_authored(std::make_shared<const road::AuthoredGraph>());
  sim.car.x = 1.0;
  sim.car.z = -2.0;
  const app::MinimapModel m = app::racer_minimap_model(sim);
  EXPECT_TRUE(m.roads.empty());
  // Centre (0, 0) and 64 points per world unit, turned half a turn.
  EXPECT_EQ(m.player, (app::MapPoint{-64.0f, 128.0f}));
}

// The roads a racer's map draws on the minimap, for the tests of the roads
// made ahead: SKORV CITY, a jagged street grid dense enough for the panel to
// thin it to a sparser grid, a loop of chained roads and a graph of no road.
struct AheadCase {
  const char* name;
  std::shared_ptr<const road::AuthoredGraph> graph;
};

std::vector<AheadCase> ahead_cases() {
  std::vector<AheadCase> out;
  out.push_back({"SKORV CITY", city_run().network->source.authored_graph()});
  const auto build = [&](const char* name, const auto& drawing) {
    auto built = road::AuthoredGraph::build(drawing);
    if (!built.ok()) {
      ADD_FAILURE() << name << ": " << built.error().to_string();
      return;
    }
    out.push_back({name, std::make_shared<const road::AuthoredGraph>(std::move(built).value())});
  };
  build("a jagged 16 x 16 grid", sim_test::jagged_grid_drawing(16, 120.0, 8, 0.3, 0x5EEDull));
  build("a loop of 300 chained roads", sim_test::chained_loop_drawing(300));
  out.push_back({"no road", std::make_shared<const road::AuthoredGraph>()});
  return out;
}

// A run whose minimap draws `graph` (a graph of no road cannot carry a run
// of its own: the city's run is given it).
RacerSim run_on(std::shared_ptr<const road::AuthoredGraph> graph) {
  RacerSim sim = city_run();
  sim.network->source = road::GraphSource::of_authored(std::move(graph));
  return sim;
}

// The positions of every vertex the minimap paints at a framebuffer scale.
std::vector<std::pair<float, float>> minimap_vertices(const app::MinimapModel& m, float scale) {
  gui::Context ctx;
  ctx.make_current();
  ctx.begin_frame({200.0f, 200.0f, scale, 1.0f / 60.0f});
  ImDrawList& draw = *ImGui::GetForegroundDrawList();
  app::paint_minimap(draw, m, 100.0f, 100.0f);
  std::vector<std::pair<float, float>> out;
  for (const ImDrawVert& v : draw.VtxBuffer) out.emplace_back(v.pos.x, v.pos.y);
  ctx.end_frame();
  return out;
}

// The minimap's roads made while a run is set up are what its first frame
// would have made itself: the same lines, fit and painted vertices, whether
// the panel paints at the scale they were made for or at another, and the
// roads taken in once, shared by the frames after.
TEST(MinimapRoadsAhead, MakeWhatTheFirstFrameWouldMake) {
  struct Scales {
    float ahead, painted;
  };
  const Scales scales[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {1.0f, 2.0f}, {2.0f, 1.0f}};
  for (const AheadCase& c : ahead_cases()) {
    const RacerSim sim = run_on(c.graph);
    app::MinimapRoadCache plain;
    const app::MinimapModel want = app::racer_minimap_model(sim, plain);
    for (const Scales& s : scales) {
      SCOPED_TRACE(testing::Message()
                   << c.name << ", made at " << s.ahead << ", painted at " << s.painted);
      app::MinimapRoadCache cache;
      app::make_minimap_roads_ahead(cache, sim, app::minimap_line_budget(s.ahead));
      ASSERT_TRUE(cache.ahead);
      const app::MinimapModel got = app::racer_minimap_model(sim, cache);
      EXPECT_FALSE(cache.ahead);
      EXPECT_EQ(cache.graph.lock(), c.graph);
      EXPECT_EQ(got, want);
      EXPECT_EQ(cache.cx, plain.cx);
      EXPECT_EQ(cache.cy, plain.cy);
      EXPECT_EQ(cache.k, plain.k);
      const app::MapLineBudget budget = app::minimap_line_budget(s.painted);
      EXPECT_EQ(got.roads.shown(budget), want.roads.shown(budget));
      EXPECT_EQ(got.roads.shown_level(budget), want.roads.shown_level(budget));
      EXPECT_EQ(minimap_vertices(got, s.painted), minimap_vertices(want, s.painted));
      EXPECT_EQ(&app::racer_minimap_model(sim, cache).roads.lines(), &got.roads.lines());
    }
  }
}

// A run given up before its first frame, or set up again before it (the
// play state built anew over the old), waits for the roads it started and
// lets go of its map: nothing is left running on a graph no one holds.
TEST(MinimapRoadsAhead, ARunGivenUpBeforeItsFirstFrameLetsGoOfItsMap) {
  for (const AheadCase& c : ahead_cases()) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<const road::AuthoredGraph> graph = c.graph;
    // The case list holds the graph too; a copy of it is what the run holds.
    auto own = std::make_shared<const road::AuthoredGraph>(*graph);
    const std::weak_ptr<const road::AuthoredGraph> held = own;
    {
      app::MinimapRoadCache cache;
      {
        const RacerSim sim = run_on(own);
        app::make_minimap_roads_ahead(cache, sim, app::minimap_line_budget(1.0f));
      }
      own.reset();
      ASSERT_TRUE(cache.ahead);
      cache.ahead->wait();
      EXPECT_TRUE(held.expired());
    }
    // Dropped while it may still be making them, and started over a cache
    // that is still making another's.
    for (int round = 0; round < 3; ++round) {
      app::MinimapRoadCache first;
      app::MinimapRoadCache second;
      auto mine = std::make_shared<const road::AuthoredGraph>(*graph);
      const std::weak_ptr<const road::AuthoredGraph> mine_held = mine;
      app::make_minimap_roads_ahead(first, run_on(mine), app::minimap_line_budget(1.0f));
      app::make_minimap_roads_ahead(second, run_on(graph), app::minimap_line_budget(1.0f));
      mine.reset();
      if (round == 1) first = std::move(second);
      if (round == 2) second = std::move(first);
      first = app::MinimapRoadCache{};
      second = app::MinimapRoadCache{};
      EXPECT_TRUE(mine_held.expired());
    }
  }
}

// Roads made ahead are only ever taken in for the map they were made for:
// a run on another map paints its own, a run on generated roads lets them
// go, and nothing is made ahead where the cache holds the map already or
// the run is on generated roads.
TEST(MinimapRoadsAhead, RoadsMadeForAnotherMapAreLetGo) {
  const std::vector<AheadCase> cases = ahead_cases();
  const RacerSim city = run_on(cases[0].graph);
  const RacerSim grid = run_on(cases[1].graph);
  const app::MapLineBudget budget = app::minimap_line_budget(1.0f);

  app::MinimapRoadCache cache;
  app::make_minimap_roads_ahead(cache, grid, budget);
  EXPECT_EQ(app::racer_minimap_model(city, cache), app::racer_minimap_model(city));
  EXPECT_FALSE(cache.ahead);
  EXPECT_EQ(cache.graph.lock(), cases[0].graph);
  app::make_minimap_roads_ahead(cache, city, budget);
  EXPECT_FALSE(cache.ahead);

  app::make_minimap_roads_ahead(cache, grid, budget);
  ASSERT_TRUE(cache.ahead);
  EXPECT_TRUE(cache.ahead->of(cases[1].graph));
  EXPECT_EQ(app::racer_minimap_model(spine_run(), cache), app::racer_minimap_model(spine_run()));
  EXPECT_FALSE(cache.ahead);
  app::make_minimap_roads_ahead(cache, spine_run(), budget);
  EXPECT_FALSE(cache.ahead);
  EXPECT_EQ(cache.graph.lock(), cases[0].graph);
}

// The thread that makes the roads ahead runs below the game, so that it
// never takes a core from the set-up or the frames; the thread that started
// it (the game's) keeps its own priority.
TEST(MinimapRoadsAhead, RunBelowTheGameAndLeaveItsThreadAsItWas) {
  errno = 0;
  const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  ASSERT_EQ(errno, 0);
  const std::vector<AheadCase> cases = ahead_cases();
  app::MinimapRoadCache cache;
  app::make_minimap_roads_ahead(cache, run_on(cases[1].graph), app::minimap_line_budget(1.0f));
  ASSERT_TRUE(cache.ahead);
  cache.ahead->wait();
  EXPECT_TRUE(cache.ahead->ran_below_the_game());
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), before);
}

// The view map's lines made ahead are what the frame it opens on would have
// made itself: the same model, and the same lines shown point for point at
// the screen they were made for and at another; the lines taken in once,
// shared by the frames after, and the thread run below the game.
TEST(ViewMapRoadsAhead, MakeWhatTheOpeningFrameWouldMake) {
  struct Screens {
    app::MapLineBudget ahead, painted;
  };
  const app::MapLineBudget square = app::view_map_line_budget(720.0f, 720.0f, 1.0f);
  const app::MapLineBudget wide = app::view_map_line_budget(1280.0f, 720.0f, 2.0f);
  const Screens screens[] = {{square, square}, {square, wide}};
  for (const AheadCase& c : ahead_cases()) {
    const RacerSim sim = run_on(c.graph);
    app::ViewMapRoadCache plain;
    const app::ViewMapModel want = app::view_map_model(sim, "T", plain);
    for (const Screens& s : screens) {
      SCOPED_TRACE(testing::Message() << c.name << (&s == screens ? "" : ", another screen"));
      app::ViewMapRoadCache cache;
      app::make_view_map_roads_ahead(cache, sim, s.ahead);
      ASSERT_TRUE(cache.ahead);
      cache.ahead->wait();
      EXPECT_TRUE(cache.ahead->ran_below_the_game());
      const app::ViewMapModel got = app::view_map_model(sim, "T", cache);
      EXPECT_FALSE(cache.ahead);
      EXPECT_EQ(got, want);
      // As the view map paints them: the goal marked.
      app::MapLineBudget painted = s.painted;
      painted.marks = {want.goal};
      EXPECT_EQ(got.polylines.shown(painted), want.polylines.shown(painted));
      EXPECT_EQ(got.polylines.shown_level(painted), want.polylines.shown_level(painted));
      EXPECT_EQ(&app::view_map_model(sim, "T", cache).polylines.lines(), &got.polylines.lines());
      // Held: nothing is made ahead again.
      app::make_view_map_roads_ahead(cache, sim, s.ahead);
      EXPECT_FALSE(cache.ahead);
    }
  }
}

// Lines made ahead are only ever taken in for the map they were made for,
// and a cache dropped while they are made lets go of its map.
TEST(ViewMapRoadsAhead, LinesMadeForAnotherMapAreLetGo) {
  const std::vector<AheadCase> cases = ahead_cases();
  const RacerSim city = run_on(cases[0].graph);
  const RacerSim grid = run_on(cases[1].graph);
  const app::MapLineBudget budget = app::view_map_line_budget(720.0f, 720.0f, 1.0f);
  app::ViewMapRoadCache cache;
  app::make_view_map_roads_ahead(cache, grid, budget);
  ASSERT_TRUE(cache.ahead);
  EXPECT_EQ(app::view_map_model(city, "T", cache), app::view_map_model(city, "T"));
  EXPECT_FALSE(cache.ahead);
  app::make_view_map_roads_ahead(cache, spine_run(), budget);
  EXPECT_FALSE(cache.ahead);
  auto own = std::make_shared<const road::AuthoredGraph>(*cases[1].graph);
  const std::weak_ptr<const road::AuthoredGraph> held = own;
  {
    app::ViewMapRoadCache dropped;
    app::make_view_map_roads_ahead(dropped, run_on(own), budget);
    own.reset();
  }
  EXPECT_TRUE(held.expired());
}

TEST(MinimapModel, CannedModelPullsTheGoalOntoTheRim) {
  const app::MinimapModel m = app::canned_minimap_model();
  EXPECT_EQ(m.roads.size(), 3u);
  EXPECT_EQ(m.cops.size(), 2u);
  EXPECT_NEAR(m.goal.x, 39.02f, 0.01f);
  EXPECT_NEAR(m.goal.y, -50.73f, 0.01f);
  EXPECT_NEAR(length(m.goal), 64.0f, 1e-4);
}

TEST(ViewMapFit, ScalesAndMiles) {
  struct Case {
    std::vector<app::WorldPolyline> roads;
    app::WorldPoint car, goal;
    double k;  // view units per world unit
  };
  const Case cases[] = {
      {{}, {5, 5}, {5, 5}, 220.0},                                  // one point: e = 1
      {{{{0, 0}, {0.5, 0.5}}}, {0, 0}, {0, 0}, 220.0},              // tiny: e held at 1
      {{{{-100, 0}, {100, 0}}}, {0, 50}, {0, -50}, 220.0 / 100.0},  // width wins
      {{{{0, 0}, {10, 0}}}, {0, 0}, {0, 400}, 220.0 / 200.0},       // the goal widens it
  };
  for (const Case& c : cases) {
    const app::ViewMapModel m = app::fit_view_map(c.roads, c.car, c.goal, "T");
    EXPECT_DOUBLE_EQ(m.miles_per_unit, (1.0 / c.k) * (23.0 / 17.0) / 1609.344);
    EXPECT_EQ(m.title, "T");
  }
  // Half a turn about the centre: the goal above the car lands below it.
  const app::ViewMapModel m = app::fit_view_map({}, {0, -100}, {0, 100}, "");
  EXPECT_EQ(m.player, (app::MapPoint{0.0f, 220.0f}));
  EXPECT_EQ(m.goal, (app::MapPoint{0.0f, -220.0f}));
}

TEST(ViewMapFit, NanPointsNeverWinTheBox) {
  const app::ViewMapModel m =
      app::fit_view_map({{{NAN, NAN}, {-10, 0}, {10, 0}}}, {0, 0}, {0, 0}, "");
  EXPECT_DOUBLE_EQ(m.miles_per_unit, (10.0 / 220.0) * (23.0 / 17.0) / 1609.344);
}

TEST(ViewMapRoads, SpineRunsToTheGoalDistance) {
  struct Case {
    double goal_distance;
    double last;
  };
  const Case cases[] = {{9200.0, 9200.0}, {0.0, 1.0}, {-5.0, 1.0}};
  for (const Case& c : cases) {
    RacerSim sim = spine_run();
    sim.goal.distance = c.goal_distance;
    const auto roads = app::view_map_roads(sim);
    ASSERT_EQ(roads.size(), 1u);
    ASSERT_EQ(roads[0].size(), 161u);
    const road::RoadPose end = road::spine_point(c.last);
    EXPECT_EQ(roads[0].back(), (app::WorldPoint{end.x, end.y}));
    EXPECT_EQ(roads[0].front(), (app::WorldPoint{0.0, 0.0}));
  }
}

TEST(ViewMapRoads, AuthoredPolylinesFollowForwardEdges) {
  const RacerSim sim = city_run();
  const auto& graph = *sim.network->source.authored_graph();
  const auto lines = app::authored_road_polylines(graph);
  ASSERT_EQ(lines.size(), graph.edges.size() / 2);
  const auto& edge = graph.edges[2];
  ASSERT_EQ(lines[1].size(), edge.pieces.size() + 1);
  EXPECT_EQ(lines[1].front(), (app::WorldPoint{edge.pieces[0].x, edge.pieces[0].y}));
  const road::RoadPose end = edge.point_at(edge.length);
  EXPECT_EQ(lines[1].back(), (app::WorldPoint{end.x, end.y}));
}

TEST(ViewMapRoads, NetworkCacheKeepsTheRoadsOfOneMap) {
  RacerSim sim = RacerSim::new_map(61474, road::map_presets()[1].second);
  app::ViewMapRoadCache cache;
  const auto first = cache.roads_of(sim);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].size(), 161u);
  EXPECT_EQ(first, app::view_map_roads(sim));
  const auto* before = cache.roads.data();
  sim.car.x += 50.0;  // the car moves, the roads stay
  EXPECT_EQ(&cache.roads_of(sim), &cache.roads);
  EXPECT_EQ(cache.roads.data(), before);
  const app::ViewMapModel a = app::view_map_model(sim, "MAP 2", cache);
  EXPECT_EQ(a, app::view_map_model(sim, "MAP 2"));
  // The same car, goal and title hand out the same fit; any of them refits.
  EXPECT_EQ(&app::view_map_model(sim, "MAP 2", cache).polylines.lines(), &a.polylines.lines());
  EXPECT_EQ(app::view_map_model(sim, "MAP 3", cache), app::view_map_model(sim, "MAP 3"));
  sim.car.z -= 900.0;
  const app::ViewMapModel wide = app::view_map_model(sim, "MAP 2", cache);
  EXPECT_EQ(wide, app::view_map_model(sim, "MAP 2"));
  ASSERT_TRUE(cache.refit.has_value());
  // A car outside the roads widens the fit: the kept lines are moved, and
  // land where placing every road point again would put them.
  const app::ViewMapModel placed =
      app::fit_view_map(cache.roads, {sim.car.x, sim.car.z}, {sim.goal.x, sim.goal.z}, "MAP 2");
  EXPECT_EQ(wide.player, placed.player);
  EXPECT_DOUBLE_EQ(wide.miles_per_unit, placed.miles_per_unit);
  ASSERT_EQ(wide.polylines.size(), 1u);
  EXPECT_NEAR(wide.polylines[0].front().x, placed.polylines[0].front().x, 1e-3);
  EXPECT_NEAR(wide.polylines[0].back().y, placed.polylines[0].back().y, 1e-3);
  sim.goal.distance += 450.0;  // another goal redraws
  EXPECT_EQ(cache.roads_of(sim), app::view_map_roads(sim));

  // The cache never keeps a map alive; a new graph is never taken for the old.
  {
    RacerSim other = RacerSim::new_map(5, road::map_presets()[2].second);
    cache.roads_of(other);
    EXPECT_EQ(cache.graph.lock(), other.network->source.network_graph());
  }
  EXPECT_TRUE(cache.graph.expired());
  RacerSim spine = spine_run();
  EXPECT_EQ(cache.roads_of(spine), app::view_map_roads(spine));
}

// Drawings denser than either view's screen (a ring of dense arcs, a grid of
// short streets, smaller than the worst the compiler takes so that the test
// stays quick, but each well past a view's point bound): the views paint no
// more than their bound whatever the drawing holds, and the view map on a
// large screen still shows roads from one side of the map to the other.
TEST(ViewMapDraw, WholeMapViewsStayUnderTheirPointBound) {
  struct Case {
    const char* name;
    std::string svg;
  };
  const Case cases[] = {{"ring", sim_test::dense_ring(12, 3500, 2.5)},
                        {"grid", sim_test::street_grid(62, 60.0)}};
  for (const Case& c : cases) {
    auto built = road::AuthoredGraph::from_svg(c.svg);
    ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().to_string();
    const RacerSim sim = RacerSim::new_authored(
        9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    std::size_t drawn = 0;
    for (const auto& line : app::authored_road_polylines(*sim.network->source.authored_graph()))
      drawn += line.size();
    EXPECT_GT(drawn, app::VIEW_MAP_MAX_POINTS) << c.name;

    const app::ViewMapModel view = app::view_map_model(sim, "T");
    const app::MinimapModel mini = app::racer_minimap_model(sim);
    for (const float side : {160.0f, 2000.0f}) {
      const auto& shown = view.polylines.shown(app::view_map_line_budget(side, side, 1.0f));
      EXPECT_LE(app::painted_points(shown), app::VIEW_MAP_MAX_POINTS) << c.name << " " << side;
      // Text and markers take a few thousand vertices more.
      const int vertices = painted_vertices(
          side, side, [&](ImDrawList& d) { app::paint_view_map(d, view, 0, 0, side, side); });
      EXPECT_LE(vertices,
                static_cast<int>(app::VIEW_MAP_MAX_POINTS * app::MAP_VERTICES_PER_POINT + 8000))
          << c.name << " " << side;
      if (side > 1000.0f) {
        float lo = 1e9f, hi = -1e9f;
        for (const auto& line : shown) {
          for (const auto& p : line) {
            lo = std::fmin(lo, p.x);
            hi = std::fmax(hi, p.x);
          }
        }
        EXPECT_GT(hi - lo, 400.0f) << c.name;
      }
    }
    EXPECT_LE(app::painted_points(mini.roads.shown(app::minimap_line_budget(1.0f))),
              app::MINIMAP_MAX_POINTS)
        << c.name;
    const int vertices =
        painted_vertices(160, 120, [&](ImDrawList& d) { app::paint_minimap(d, mini, 80, 60); });
    EXPECT_LE(vertices,
              static_cast<int>(app::MINIMAP_MAX_POINTS * app::MAP_VERTICES_PER_POINT + 500))
        << c.name;
  }
}

// Thinning keeps every point of a map within a pixel of the lines shown, so
// that the preset maps look as they always have: the view map of each preset
// (the spine, the generated networks and SKORV CITY) at a 320-point screen.
TEST(ViewMapDraw, ThinnedRoadsStayWithinAPixel) {
  for (const auto& [name, spec] : road::map_presets()) {
    RacerSim sim = RacerSim::new_map(61474, spec);
    if (!sim.network) sim.car.heading = M_PI / 2;
    const app::ViewMapModel m = app::view_map_model(sim, "T");
    const float pixel = 1.0f / app::view_map_draw_scale(320, 320);
    const auto& shown = m.polylines.shown(app::MapLineBudget{pixel, app::VIEW_MAP_MAX_POINTS});
    std::size_t all = 0;
    for (const auto& line : m.polylines) all += line.size();
    EXPECT_LT(app::painted_points(shown), all) << name;
    // Every point of the model lies within a pixel of some shown segment.
    for (const auto& line : m.polylines) {
      for (const auto& p : line) {
        float best = 1e9f;
        for (const auto& l : shown) {
          for (std::size_t i = 0; i + 1 < l.size(); ++i) {
            const float dx = l[i + 1].x - l[i].x, dy = l[i + 1].y - l[i].y;
            const float len2 = dx * dx + dy * dy;
            const float t =
                len2 > 0 ? std::clamp(((p.x - l[i].x) * dx + (p.y - l[i].y) * dy) / len2, 0.f, 1.f)
                         : 0.f;
            best = std::fmin(best, std::hypot(p.x - l[i].x - dx * t, p.y - l[i].y - dy * t));
          }
        }
        ASSERT_LE(best, pixel) << name;
      }
    }
  }
}

TEST(ViewMapDraw, ScaleOfTheContentRectangle) {
  struct Case {
    float w, h, s;
  };
  const Case cases[] = {{900, 700, (350.0f - 56.0f) / 220.0f},
                        {100, 110, 1.0f / 220.0f},
                        {113, 2000, 1.0f / 220.0f},
                        {720, 720, (360.0f - 56.0f) / 220.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(app::view_map_draw_scale(c.w, c.h), c.s);
  EXPECT_NEAR(110.0f * app::view_map_draw_scale(900, 700), 147.0f, 0.05f);
}

// On the jagged grids of the largest drawings, as the view map shows them
// on a 720 x 720 screen (several levels coarser than the finest): finding
// the level shown costs about twice what thinning that level alone does,
// counted in points simplified and kept stretches looked up, where making
// every level looked at from the drawing's points cost three times as much;
// and the lines found are those of that level alone, point for point.
TEST(ViewMapLines, FindingTheLevelShownOnAJaggedGridCostsAboutOneLevel) {
  const app::MapLineBudget budget = app::view_map_line_budget(720.0f, 720.0f, 1.0f);
  const std::vector<std::pair<const char*, skorv_racer_sim::road_svg::RoadDrawing>> drawings = {
      {"a jagged 70 x 70 grid of 8 points",
       sim_test::jagged_grid_drawing(70, 120.0, 8, 0.3, 0x5EED5EEDull)},
      {"a jagged 70 x 70 grid of 10 points",
       sim_test::jagged_grid_drawing(70, 186.0, 10, 0.3, 0x5EED5EEDull)}};
  for (const auto& [name, drawing] : drawings) {
    auto built = road::AuthoredGraph::build(drawing);
    ASSERT_TRUE(built.ok()) << name;
    const RacerSim sim =
        run_on(std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    const app::ViewMapModel model = app::view_map_model(sim, "T");
    const std::vector<app::MapPolyline>& lines = model.polylines.lines();
    const app::MapLineWork work = app::map_line_work(lines, budget);
    EXPECT_GE(work.level, 4) << name;
    EXPECT_LE(static_cast<double>(work.finding), 2.25 * static_cast<double>(work.level_alone))
        << name << " at level " << work.level;
    EXPECT_EQ(app::thin_map_lines(lines, budget), app::thin_map_lines_at(lines, budget, work.level))
        << name;
  }
}

}  // namespace map_models_test
