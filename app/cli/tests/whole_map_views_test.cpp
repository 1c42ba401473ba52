// The whole-map views (the view map and the minimap) of generated drawings
// against the lint's preview of the same drawing: every pixel the preview
// paints as road lies within a pixel of a road either view paints, however
// many roads the drawing holds, however short they are and in whatever order
// they are listed, and neither view paints more than its bound. One file,
// as every case builds its drawing through the race's own road graph and
// shares the probes of the preview and of what the views paint.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/map_preview.h"
#include "gui/context.h"
#include "hud/map_lines.h"
#include "hud/minimap.h"
#include "hud/tests/hud_picture.h"
#include "hud/tests/map_paint_probe.h"
#include "hud/view_map.h"
#include "race/race_map_models.h"
#include "render/headless.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_svg.h"
#include "sim/tests/grid_drawings.h"
#include "sim/tests/hostile_drawings.h"

namespace whole_map_views_test {

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;
namespace mp = skorv_racer::map_preview;
using app::MapPoint;
using app::MapPolyline;
using map_paint_probe::painted_vertices;
using map_paint_probe::to_segment;
using skorv_racer_sim::racer::RacerSim;

road_svg::RoadPath road_of(std::vector<road_svg::Point> points) {
  return road_svg::RoadPath{std::move(points), 6.0, false};
}

// Two rails 200,000 long and 200 apart, each cut into roads 200 long, with
// a rung between them at every cut: 3,001 roads, each far under a pixel of
// either view. Listed rail by rail (then the rungs), or alternately (a piece
// of one rail, the piece beside it, the rung, and on).
road_svg::RoadDrawing rail_strip(bool alternately) {
  constexpr std::size_t PIECES = 1000;
  constexpr double STEP = 200.0;
  constexpr double GAP = 200.0;
  road_svg::RoadDrawing d;
  d.scale = 1.0;
  const auto x = [](std::size_t i) { return STEP * static_cast<double>(i); };
  const auto rail = [&](std::size_t i, double y) { return road_of({{x(i), y}, {x(i + 1), y}}); };
  const auto rung = [&](std::size_t i) { return road_of({{x(i), 0.0}, {x(i), GAP}}); };
  if (alternately) {
    for (std::size_t i = 0; i < PIECES; ++i) {
      d.roads.push_back(rail(i, 0.0));
      d.roads.push_back(rail(i, GAP));
      d.roads.push_back(rung(i));
    }
    d.roads.push_back(rung(PIECES));
  } else {
    for (std::size_t i = 0; i < PIECES; ++i) d.roads.push_back(rail(i, 0.0));
    for (std::size_t i = 0; i < PIECES; ++i) d.roads.push_back(rail(i, GAP));
    for (std::size_t i = 0; i <= PIECES; ++i) d.roads.push_back(rung(i));
  }
  return d;
}

// A town of 30 x 30 blocks `block` wide, where the car starts (its top row
// has the smallest y), its corner at the origin joined to a square loop of
// 60,000 units.
road_svg::RoadDrawing town_on_a_loop(double block) {
  constexpr std::size_t BLOCKS = 30;
  constexpr double SIDE = 15'000.0;
  road_svg::RoadDrawing d;
  d.scale = 1.0;
  const double w = block * BLOCKS;
  const auto at = [&](std::size_t i) { return block * static_cast<double>(i) - w; };
  for (std::size_t row = 0; row <= BLOCKS; ++row) {
    for (std::size_t col = 0; col < BLOCKS; ++col) {
      d.roads.push_back(road_of({{at(col), at(row)}, {at(col + 1), at(row)}}));
      d.roads.push_back(road_of({{at(row), at(col)}, {at(row), at(col + 1)}}));
    }
  }
  d.roads.push_back(road_of({{0, 0}, {SIDE, 0}}));
  d.roads.push_back(road_of({{SIDE, 0}, {SIDE, SIDE}}));
  d.roads.push_back(road_of({{SIDE, SIDE}, {0, SIDE}}));
  d.roads.push_back(road_of({{0, SIDE}, {0, 0}}));
  return d;
}

using map_paint_probe::Painted;
using map_paint_probe::painted_pieces;

// One view of a drawing: its painted lines and how a world point lands on
// them (-(p - c) k), with its pixel and the level it is shown at.
struct View {
  const char* name;
  std::vector<MapPolyline> shown;
  const std::vector<MapPolyline>* roads;  // the drawing's roads as the view places them
  double cx, cy, k;
  float pixel;
  app::MapLineLevel level;
};

// The pixels the preview paints as road, each a world point with how far
// (in world units) its centre may lie from the road's centre line: a road's
// disc, or a junction's where one is painted over the road.
struct PreviewRoads {
  struct Pixel {
    double x = 0.0, y = 0.0, reach = 0.0;
  };
  std::vector<Pixel> points;
};

// A pixel's four channels as one word.
std::uint32_t packed(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

PreviewRoads preview_roads(const road::AuthoredGraph& graph) {
  const std::uint32_t street = packed(mp::STREET.data());
  const std::uint32_t ring_road = packed(mp::RING_ROAD.data());
  const std::uint32_t junction_3 = packed(mp::JUNCTION_3.data());
  const std::uint32_t junction_4 = packed(mp::JUNCTION_4.data());
  const mp::Placement place = mp::place_graph(graph);
  const render_gpu::RgbaImage image = mp::render_preview(graph);
  PreviewRoads out;
  double half_width = 0.0;
  for (std::size_t e = 0; e < graph.edges.size(); e += 2)
    half_width = std::fmax(half_width, graph.edges[e].half_width);
  // The preview's disc radius, and the half diagonal of its pixel.
  const double road = std::fmax(half_width, 1.0 / place.scale) + 0.71 / place.scale;
  const double junction = std::fmax(road, (4.0 + 0.71) / place.scale);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      // Compared as whole words: the loop runs over every pixel of the
      // preview.
      const std::uint32_t c = packed(p);
      const bool on_road = c == street || c == ring_road;
      if (!on_road && c != junction_3 && c != junction_4) continue;
      out.points.push_back({(x + 0.5 - mp::MARGIN) / place.scale + place.min_x,
                            (y + 0.5 - mp::MARGIN) / place.scale + place.min_y,
                            on_road ? road : junction});
    }
  }
  return out;
}

// What a frame of a whole-map view may cost, from the frame's budget rather
// than the constants the views paint with: the road strokes' vertices (the
// view map's 96,000 take about a third of a frame of the GUI's, the
// minimap's 24,000 a twelfth; text and markers take a few thousand more),
// and the screen area they blend, a few times the panel's (the view map's
// fitted square, the minimap's 140-point panel).
constexpr int VIEW_MAP_ROAD_VERTICES = 96'000;
constexpr int MINIMAP_ROAD_VERTICES = 24'000;
constexpr double PANELS_BLENDED = 3.0;

// A 720 x 720 screen, as the tests of both views paint it.
constexpr float SIDE = 720.0f;

// The vertices and the screen area the roads of each whole-map view of a
// racer add at 720 x 720: what each view paints with its roads, less what
// it paints without them.
struct RoadPaint {
  int view_map_vertices = 0, minimap_vertices = 0;
  double view_map_area = 0.0, minimap_area = 0.0;
};
RoadPaint road_paint(const app::ViewMapModel& map, const app::MinimapModel& mini) {
  app::ViewMapModel bare_map = map;
  bare_map.polylines = {};
  app::MinimapModel bare_mini = mini;
  bare_mini.roads = {};
  const auto view_map = [&](const app::ViewMapModel& m) {
    return [&](ImDrawList& d) { app::paint_view_map(d, m, 0, 0, SIDE, SIDE); };
  };
  const auto minimap = [&](const app::MinimapModel& m) {
    return [&](ImDrawList& d) { app::paint_minimap(d, m, SIDE - 80, SIDE - 80); };
  };
  RoadPaint out;
  out.view_map_vertices = painted_vertices(SIDE, SIDE, view_map(map)) -
                          painted_vertices(SIDE, SIDE, view_map(bare_map));
  out.minimap_vertices = painted_vertices(SIDE, SIDE, minimap(mini)) -
                         painted_vertices(SIDE, SIDE, minimap(bare_mini));
  out.view_map_area = map_paint_probe::painted_area(SIDE, SIDE, view_map(map)) -
                      map_paint_probe::painted_area(SIDE, SIDE, view_map(bare_map));
  out.minimap_area = map_paint_probe::painted_area(SIDE, SIDE, minimap(mini)) -
                     map_paint_probe::painted_area(SIDE, SIDE, minimap(bare_mini));
  return out;
}

// The most each view may blend for its roads at 720 x 720.
double view_map_area_bound() {
  const double square = 2.0 * app::VIEW_MAP_HALF * app::view_map_draw_scale(SIDE, SIDE);
  return PANELS_BLENDED * square * square;
}
double minimap_area_bound() {
  const double panel = 2.0 * app::MINIMAP_HALF;
  return PANELS_BLENDED * panel * panel;
}

using map_paint_probe::sharpest_turn;

// The grid with every street drawn a second time over itself, every other
// copy the reverse way: 14,160 roads for 60 x 60 crossings.
road_svg::RoadDrawing doubled(road_svg::RoadDrawing d) {
  const std::size_t n = d.roads.size();
  for (std::size_t i = 0; i < n; ++i) {
    road_svg::RoadPath copy = d.roads[i];
    if (i % 2 == 1) std::reverse(copy.points.begin(), copy.points.end());
    d.roads.push_back(std::move(copy));
  }
  return d;
}

// Drawings past the views' bounds or under their pixels: through the race's
// whole-map models and painted as a 720 x 720 screen shows them, every road
// pixel of the preview lies within a pixel of what each view paints (where
// streets stand closer than the view's stroke and one paints for several,
// within the spacing it keeps), no painted path turns back on itself, the
// painted roads hang together as the drawing's do, each view is shown at
// the finest level that meets its bounds, and neither paints more vertices
// or area than a frame allows it.
TEST(WholeMapViews, EveryRoadOfThePreviewIsPainted) {
  struct Case {
    const char* name;
    road_svg::RoadDrawing drawing;
    bool dense_view_map;  // streets closer than the view map's stroke
  };
  const Case cases[] = {
      {"a 100 x 100 street grid", sim_test::street_grid_drawing(100, 120.0), true},
      {"a 100 x 100 grid of bent streets", sim_test::street_grid_drawing(100, 120.0, 20.0), true},
      {"a 60 x 60 grid with every street drawn twice",
       doubled(sim_test::street_grid_drawing(60, 120.0)), false},
      {"a strip of short roads rail by rail", rail_strip(false), true},
      {"a strip of short roads alternately", rail_strip(true), true},
      {"a town on a long loop", town_on_a_loop(60.0), true},
      {"a 50 x 50 grid of zigzag streets", sim_test::zigzag_grid_drawing(50, 150.0, 12.5, 0.0),
       false},
      {"a 50 x 50 grid of zigzag streets turned 30 degrees",
       sim_test::zigzag_grid_drawing(50, 150.0, 12.5, 30.0), false},
  };
  for (const Case& c : cases) {
    auto built = road::AuthoredGraph::build(c.drawing);
    ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().to_string();
    const auto graph = std::make_shared<const road::AuthoredGraph>(std::move(built).value());
    const RacerSim sim = RacerSim::new_authored(9, graph);

    app::ViewMapRoadCache roads;
    const app::ViewMapModel map = app::view_map_model(sim, "T", roads);
    const app::ViewMapFit fit =
        app::view_map_fit(roads.roads, {sim.car.x, sim.car.z}, {sim.goal.x, sim.goal.z});
    const float s = app::view_map_draw_scale(SIDE, SIDE);
    app::MinimapRoadCache mini_roads;
    const app::MinimapModel mini = app::racer_minimap_model(sim, mini_roads);
    const app::MapLineBudget map_budget = app::view_map_line_budget(SIDE, SIDE, 1.0f);
    const app::MapLineBudget mini_budget = app::minimap_line_budget(1.0f);
    const int map_level = map.polylines.shown_level(map_budget);
    const int mini_level = mini.roads.shown_level(mini_budget);
    const View views[] = {
        {"view map", map.polylines.shown(map_budget), &map.polylines.lines(), fit.cx, fit.cy, fit.k,
         1.0f / s, app::map_line_level(map_budget, map_level)},
        {"minimap", mini.roads.shown(mini_budget), &mini.roads.lines(), mini_roads.cx,
         mini_roads.cy, mini_roads.k, 1.0f, app::map_line_level(mini_budget, mini_level)},
    };
    // The finest level that meets the bounds.
    EXPECT_EQ(views[0].shown, app::thin_map_lines_at(map.polylines.lines(), map_budget, map_level))
        << c.name;
    if (map_level > 0) {
      const auto finer = app::thin_map_lines_at(map.polylines.lines(), map_budget, map_level - 1);
      EXPECT_TRUE(app::painted_points(finer) > map_budget.max_points ||
                  app::painted_area(finer, map_budget.paint_width, map_budget.shown_half) >
                      map_budget.max_area)
          << c.name;
    }
    const RoadPaint paint = road_paint(map, mini);
    EXPECT_LE(paint.view_map_vertices, VIEW_MAP_ROAD_VERTICES) << c.name;
    EXPECT_LE(paint.minimap_vertices, MINIMAP_ROAD_VERTICES) << c.name;
    EXPECT_LE(paint.view_map_area, view_map_area_bound()) << c.name;
    EXPECT_LE(paint.minimap_area, minimap_area_bound()) << c.name;

    const PreviewRoads preview = preview_roads(*graph);
    ASSERT_FALSE(preview.points.empty()) << c.name;
    for (const View& v : views) {
      EXPECT_GT(sharpest_turn(v.shown), -0.5f) << c.name << " on the " << v.name;
      // Within a pixel of the view, past where the preview paints, and the
      // level's simplification; where one street paints for those beside
      // it, within the spacing the level keeps.
      const bool dense = &v == &views[1] || c.dense_view_map;
      const float slack = v.pixel + v.level.tolerance + (dense ? v.level.spacing : 0.0f);
      double widest = 0.0;
      for (const PreviewRoads::Pixel& px : preview.points) widest = std::fmax(widest, px.reach);
      const Painted painted(v.shown, static_cast<float>(widest * v.k) + slack);
      std::size_t missed = 0;
      for (const PreviewRoads::Pixel& px : preview.points) {
        const MapPoint p{static_cast<float>(-(px.x - v.cx) * v.k),
                         static_cast<float>(-(px.y - v.cy) * v.k)};
        missed += !painted.within(p, static_cast<float>(px.reach * v.k) + slack);
      }
      EXPECT_EQ(missed, 0u) << c.name << " on the " << v.name << " of " << preview.points.size()
                            << " road pixels";
      // Every drawing here is one piece of road: so is what is painted, the
      // lines meeting within the half pixel thinning may move them.
      EXPECT_EQ(painted_pieces(v.shown, 0.5f * v.pixel), 1u) << c.name << " on the " << v.name;
      // And the other way: every painted segment, sampled a pixel apart,
      // lies within two pixels of a road of the drawing as the view places
      // it (no link the drawing does not have).
      const float near = 2.0f * v.pixel;
      const Painted roads(*v.roads, near);
      std::size_t astray = 0;
      for (const MapPolyline& l : v.shown) {
        for (std::size_t i = 0; i + 1 < l.size(); ++i) {
          const float len = std::hypot(l[i + 1].x - l[i].x, l[i + 1].y - l[i].y);
          const int steps = static_cast<int>(std::ceil(len / v.pixel));
          for (int k = 0; k <= steps; ++k) {
            const float t = steps > 0 ? static_cast<float>(k) / static_cast<float>(steps) : 0.0f;
            astray += !roads.within(
                {l[i].x + (l[i + 1].x - l[i].x) * t, l[i].y + (l[i + 1].y - l[i].y) * t}, near);
          }
        }
      }
      EXPECT_EQ(astray, 0u) << c.name << " on the " << v.name;
    }
  }
}

// The whole-map drawings the benchmarks race on (a ring of dense arcs at the
// drawing's point limit, a street grid at its road limit): each view paints
// no more vertices and blends no more area than a frame allows it.
TEST(WholeMapViews, EachViewBlendsNoMoreThanAFrameAllows) {
  for (const auto& [name, svg] : sim_test::whole_map_drawings()) {
    auto built = road::AuthoredGraph::from_svg(svg);
    ASSERT_TRUE(built.ok()) << name << ": " << built.error().to_string();
    const RacerSim sim = RacerSim::new_authored(
        9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    const RoadPaint paint =
        road_paint(app::view_map_model(sim, "T"), app::racer_minimap_model(sim));
    EXPECT_GT(paint.view_map_vertices, 0) << name;
    EXPECT_LE(paint.view_map_vertices, VIEW_MAP_ROAD_VERTICES) << name;
    EXPECT_LE(paint.minimap_vertices, MINIMAP_ROAD_VERTICES) << name;
    EXPECT_LE(paint.view_map_area, view_map_area_bound()) << name;
    EXPECT_LE(paint.minimap_area, minimap_area_bound()) << name;
  }
}

// Rows of winding roads, each a long wave `wave` long swinging `swing`
// either side, drawn in a point every 20
// units, all joined end to end into one loop that winds back and forth: far more
// points than either view may paint, however finely it is simplified.
road_svg::RoadDrawing winding_rows(std::size_t rows, double length, double apart, double wave,
                                   double swing) {
  road_svg::RoadDrawing d;
  d.scale = 1.0;
  constexpr double STEP = 20.0;
  const std::size_t steps = static_cast<std::size_t>(length / STEP);
  for (std::size_t r = 0; r < rows; ++r) {
    const double y = apart * static_cast<double>(r);
    std::vector<road_svg::Point> row;
    for (std::size_t i = 0; i <= steps; ++i) {
      const double x = STEP * static_cast<double>(i);
      row.push_back({x, y + swing * std::sin(2.0 * M_PI * x / wave)});
    }
    if (r % 2 == 1) std::reverse(row.begin(), row.end());
    const road_svg::Point end = row.back();
    // In roads of two waves each, end to end, as a drawing keeps the roads
    // near any place within what the race builds.
    for (std::size_t from = 0; from + 1 < row.size(); from += 30) {
      const std::size_t to = std::min(from + 30, row.size() - 1);
      d.roads.push_back(road_of({row.begin() + static_cast<std::ptrdiff_t>(from),
                                 row.begin() + static_cast<std::ptrdiff_t>(to) + 1}));
    }
    if (r + 1 < rows) {
      d.roads.push_back(road_of({end, {end.x, y + apart}}));
    } else {
      // Back round the side to the first row's start: no road ends loose.
      const double side = end.x > 0.0 ? end.x + 300.0 : -300.0;
      d.roads.push_back(road_of({end, {side, end.y}, {side, 0.0}, {0.0, 0.0}}));
    }
  }
  return d;
}

// The point bounds of both views read from the frame's budget, on winding
// roads of many points each: what each view paints stays within the
// vertices a frame allows it, and the level just finer than the one shown
// would not (so a view painting more points than its share of the frame
// fails here).
TEST(WholeMapViews, WindingRoadsPaintNoMoreVerticesThanAFrameAllows) {
  struct Case {
    const char* name;
    road_svg::RoadDrawing drawing;
    bool minimap;  // the view whose point bound picks its level, else the view map's
  };
  const Case cases[] = {
      {"60 rows of long waves", winding_rows(60, 6'000.0, 100.0, 300.0, 60.0), false},
      {"24 rows of short waves", winding_rows(24, 6'000.0, 250.0, 60.0, 40.0), true},
  };
  for (const Case& c : cases) {
    auto built = road::AuthoredGraph::build(c.drawing);
    ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().to_string();
    const RacerSim sim = RacerSim::new_authored(
        9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    const app::ViewMapModel map = app::view_map_model(sim, "T");
    const app::MinimapModel mini = app::racer_minimap_model(sim);
    const RoadPaint paint = road_paint(map, mini);
    EXPECT_LE(paint.view_map_vertices, VIEW_MAP_ROAD_VERTICES) << c.name;
    EXPECT_LE(paint.minimap_vertices, MINIMAP_ROAD_VERTICES) << c.name;
    // Eight vertices a painted point at most (two strokes of four).
    EXPECT_LE(app::painted_points(map.polylines.shown(app::view_map_line_budget(SIDE, SIDE, 1.0f))),
              static_cast<std::size_t>(VIEW_MAP_ROAD_VERTICES / 8))
        << c.name;
    EXPECT_LE(app::painted_points(mini.roads.shown(app::minimap_line_budget(1.0f))),
              static_cast<std::size_t>(MINIMAP_ROAD_VERTICES / 8))
        << c.name;
    const app::MapPolylines& lines = c.minimap ? mini.roads : map.polylines;
    const app::MapLineBudget budget =
        c.minimap ? app::minimap_line_budget(1.0f) : app::view_map_line_budget(SIDE, SIDE, 1.0f);
    const int vertices = c.minimap ? MINIMAP_ROAD_VERTICES : VIEW_MAP_ROAD_VERTICES;
    const int level = lines.shown_level(budget);
    // The bound picks the level.
    ASSERT_GT(level, 0) << c.name;
    EXPECT_GT(app::painted_points(app::thin_map_lines_at(lines.lines(), budget, level - 1)),
              static_cast<std::size_t>(vertices / 8))
        << c.name;
  }
}

// A street grid far denser than either view's stroke (100 x 100 crossings,
// 1.3 points apart on the minimap, 6 on the view map at 720 x 720) shows on
// both as a grid of whole streets with the background showing between them:
// the painted rows and columns stand at least a stroke apart (the minimap's
// roads are 5 points wide, the view map's 7) and there are still many.
TEST(WholeMapViews, ADenseGridShowsAsAGridOfVisibleCellsOnBothViews) {
  auto built = road::AuthoredGraph::build(sim_test::street_grid_drawing(100, 120.0));
  ASSERT_TRUE(built.ok());
  const RacerSim sim = RacerSim::new_authored(
      9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
  const app::ViewMapModel map = app::view_map_model(sim, "T");
  const app::MinimapModel mini = app::racer_minimap_model(sim);
  const float s = app::view_map_draw_scale(SIDE, SIDE);
  struct Case {
    const char* name;
    const std::vector<MapPolyline>& shown;
    float points;  // screen points per map unit
    float stroke;  // the view's wide road stroke, in points
    float side;    // the grid's side on the screen, in points
  };
  const Case cases[] = {
      {"minimap", mini.roads.shown(app::minimap_line_budget(1.0f)), 1.0f, 5.0f, 128.0f},
      {"view map", map.polylines.shown(app::view_map_line_budget(SIDE, SIDE, 1.0f)), s, 7.0f,
       2.0f * 220.0f * s},
  };
  for (const Case& c : cases) {
    // Where the painted rows and columns stand, each a straight line across
    // most of the grid.
    std::vector<float> rows, columns;
    for (const MapPolyline& l : c.shown) {
      if (l.size() < 2) continue;
      const float dx = std::fabs(l.back().x - l.front().x) * c.points;
      const float dy = std::fabs(l.back().y - l.front().y) * c.points;
      if (dy < 0.01f && dx > 0.9f * c.side) rows.push_back(l.front().y * c.points);
      if (dx < 0.01f && dy > 0.9f * c.side) columns.push_back(l.front().x * c.points);
    }
    for (std::vector<float>* at : {&rows, &columns}) {
      std::sort(at->begin(), at->end());
      EXPECT_GE(at->size(), 12u) << c.name;
      for (std::size_t i = 1; i < at->size(); ++i)
        EXPECT_GE((*at)[i] - (*at)[i - 1], c.stroke) << c.name << " at " << (*at)[i];
    }
  }
}

// A jagged street grid denser than either view (70 x 70 crossings, each
// block side a street of ten points standing up to 0.3 of a block aside)
// is thinned evenly on both: over 6 x 6 cells of the grid, each cell paints
// between 0.7 and 1.5 times the painted length of the middle cell of them,
// as a sparser grid of the same streets would (a cell crossed by one street
// more or fewer than its neighbours), with no corner painting every street
// and the rest fragments.
TEST(WholeMapViews, AJaggedGridIsThinnedEvenlyOnBothViews) {
  auto built =
      road::AuthoredGraph::build(sim_test::jagged_grid_drawing(70, 186.0, 10, 0.3, 0x5EED5EEDull));
  ASSERT_TRUE(built.ok()) << built.error().to_string();
  const RacerSim sim = RacerSim::new_authored(
      9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
  const app::ViewMapModel map = app::view_map_model(sim, "T");
  const app::MinimapModel mini = app::racer_minimap_model(sim);
  struct Case {
    const char* name;
    const std::vector<MapPolyline>& shown;
    float half;  // half the grid's side, in map units
  };
  const Case cases[] = {
      {"minimap", mini.roads.shown(app::minimap_line_budget(1.0f)), 64.0f},
      {"view map", map.polylines.shown(app::view_map_line_budget(SIDE, SIDE, 1.0f)), 220.0f},
  };
  constexpr int CELLS = 6;
  for (const Case& c : cases) {
    std::vector<double> painted(CELLS * CELLS, 0.0);
    const float cell = 2.0f * c.half / CELLS;
    const float step = cell / 64.0f;
    for (const MapPolyline& l : c.shown) {
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        const float len = std::hypot(l[i + 1].x - l[i].x, l[i + 1].y - l[i].y);
        const int steps = std::max(1, static_cast<int>(std::ceil(len / step)));
        for (int k = 0; k < steps; ++k) {
          const float t = (static_cast<float>(k) + 0.5f) / static_cast<float>(steps);
          const float x = l[i].x + (l[i + 1].x - l[i].x) * t + c.half;
          const float y = l[i].y + (l[i + 1].y - l[i].y) * t + c.half;
          const int cx = std::clamp(static_cast<int>(std::floor(x / cell)), 0, CELLS - 1);
          const int cy = std::clamp(static_cast<int>(std::floor(y / cell)), 0, CELLS - 1);
          painted[static_cast<std::size_t>(cy * CELLS + cx)] += len / static_cast<float>(steps);
        }
      }
    }
    std::vector<double> sorted = painted;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted[sorted.size() / 2];
    ASSERT_GT(middle, 0.0) << c.name;
    for (int i = 0; i < CELLS * CELLS; ++i) {
      const double share = painted[static_cast<std::size_t>(i)] / middle;
      EXPECT_GE(share, 0.7) << c.name << " in cell " << i % CELLS << ", " << i / CELLS;
      EXPECT_LE(share, 1.5) << c.name << " in cell " << i % CELLS << ", " << i / CELLS;
    }
  }
}

// A car that leaves the roads' box widens the view map's fit: each time it
// leaves (for the same place or another) the view map is the one a fresh
// view map would show there, and back inside it is the roads' own again.
TEST(WholeMapViews, ARefitViewMapIsRebuiltEachTimeTheCarLeavesTheRoads) {
  auto built = road::AuthoredGraph::build(sim_test::street_grid_drawing(8, 120.0));
  ASSERT_TRUE(built.ok());
  RacerSim sim = RacerSim::new_authored(
      9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
  app::ViewMapRoadCache cache;
  const double inside_x = sim.car.x, inside_z = sim.car.z;
  const app::ViewMapModel own = app::view_map_model(sim, "T", cache);
  struct Where {
    const char* name;
    double x, z;
  };
  const Where trips[] = {
      {"east of the roads", 3000.0, 400.0},   {"back inside", inside_x, inside_z},
      {"north of the roads", 400.0, -5000.0}, {"back inside", inside_x, inside_z},
      {"east again", 3000.0, 400.0},          {"farther east", 9000.0, 400.0}};
  for (const Where& w : trips) {
    sim.car.x = w.x;
    sim.car.z = w.z;
    const app::ViewMapModel shown = app::view_map_model(sim, "T", cache);
    EXPECT_EQ(shown, app::view_map_model(sim, "T")) << w.name;
    const app::ViewMapFit fit =
        app::view_map_fit(cache.roads, {w.x, w.z}, {sim.goal.x, sim.goal.z});
    if (w.x == inside_x && w.z == inside_z) {
      EXPECT_EQ(shown.polylines, own.polylines) << w.name;
    } else {
      ASSERT_TRUE(cache.refit.has_value()) << w.name;
      EXPECT_EQ(cache.refit->fit, fit) << w.name;
      EXPECT_NE(shown.polylines, own.polylines) << w.name;
    }
  }
}

// The view map and the minimap of a 100 x 100 street grid and of a 60 x 60
// grid with every street drawn twice, the view map of the town on a long
// loop and of a jagged 70 x 70 grid of ten-point streets, as a 720 x 720
// window shows them: the grids as grids of whole streets with the
// background between them (the jagged one as evenly in its first corner as
// anywhere), the town as a block of streets where the car starts, beside
// its loop.
TEST(WholeMapViews, ViewMapAndMinimapPictures) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  struct Case {
    const char* reference;
    road_svg::RoadDrawing drawing;
    bool minimap;        // else the view map
    std::uint32_t crop;  // the picture's top-left square this wide is kept
  };
  // The view map grids' corners only: a whole grid is half a megabyte of
  // picture. The minimap is painted alone on a frame of its own.
  const Case cases[] = {
      {"view_map_street_grid.png", sim_test::street_grid_drawing(100, 120.0), false, 200},
      {"view_map_doubled_grid.png", doubled(sim_test::street_grid_drawing(60, 120.0)), false, 200},
      {"view_map_town_on_a_loop.png", town_on_a_loop(60.0), false, 720},
      {"view_map_jagged_grid.png", sim_test::jagged_grid_drawing(70, 186.0, 10, 0.3, 0x5EED5EEDull),
       false, 360},
      {"minimap_street_grid.png", sim_test::street_grid_drawing(100, 120.0), true, 160},
      {"minimap_doubled_grid.png", doubled(sim_test::street_grid_drawing(60, 120.0)), true, 160},
  };
  for (const Case& c : cases) {
    auto built = road::AuthoredGraph::build(c.drawing);
    ASSERT_TRUE(built.ok()) << c.reference;
    const RacerSim sim = RacerSim::new_authored(
        9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    const app::ViewMapModel map = app::view_map_model(sim, "DRAWING.SVG");
    const app::MinimapModel mini = app::racer_minimap_model(sim);
    const std::uint32_t side = c.minimap ? 160 : static_cast<std::uint32_t>(SIDE);
    const auto image = hud_picture::paint_frames(
        **requested, side, side, gui::rgb(179, 206, 234), 1, [&](ImGuiContext&) {
          ImDrawList& draw = *ImGui::GetForegroundDrawList();
          if (c.minimap)
            app::paint_minimap(draw, mini, 80.0f, 80.0f);
          else
            app::paint_view_map(draw, map, 0, 0, SIDE, SIDE);
        });
    ASSERT_TRUE(image) << c.reference;
    render_gpu::RgbaImage kept;
    kept.width = kept.height = c.crop;
    for (std::uint32_t y = 0; y < c.crop; ++y) {
      const auto row =
          image->pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * side * 4);
      kept.pixels.insert(kept.pixels.end(), row, row + static_cast<std::ptrdiff_t>(c.crop) * 4);
    }
    EXPECT_LE(hud_picture::worst_difference_from_reference(kept, c.reference), 8) << c.reference;
  }
}

}  // namespace whole_map_views_test
