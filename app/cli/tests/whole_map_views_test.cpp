// The whole-map views (the view map and the minimap) of generated drawings
// against the lint's preview of the same drawing: every pixel the preview
// paints as road lies within a pixel of a road either view paints, however
// many roads the drawing holds, however short they are and in whatever order
// they are listed, and neither view paints more than its bound.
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

// An n x n grid of crossings `gap` apart, each block side one two-point
// road; with `bend`, every other crossing of a row or column is pushed that
// far aside, so that no street runs straight on through a crossing and
// thinning alone keeps every point.
road_svg::RoadDrawing street_grid(std::size_t n, double gap, double bend = 0.0) {
  road_svg::RoadDrawing d;
  d.scale = 1.0;
  const auto at = [&](std::size_t along, std::size_t across) {
    return gap * static_cast<double>(along) + (across % 2 == 1 ? bend : 0.0);
  };
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      d.roads.push_back(
          road_of({{at(col, row), at(row, col)}, {at(col + 1, row), at(row, col + 1)}}));
      d.roads.push_back(
          road_of({{at(row, col), at(col, row)}, {at(row, col + 1), at(col + 1, row)}}));
    }
  }
  return d;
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

// The painted segments of the lines, found by where they pass on a grid of
// `reach`: the nearest one to a point, if it lies within `reach`.
struct Painted {
  float reach = 1.0f;
  struct Segment {
    MapPoint a, b;
    std::size_t line = 0;
  };
  std::vector<Segment> segments;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;

  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
  }
  std::int64_t cell(float v) const { return static_cast<std::int64_t>(std::floor(v / reach)); }

  Painted(const std::vector<MapPolyline>& lines, float r) : reach(r) {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (lines[l].size() < 2) continue;
      for (std::size_t i = 0; i + 1 < lines[l].size(); ++i) {
        const MapPoint a = lines[l][i], b = lines[l][i + 1];
        const std::size_t s = segments.size();
        segments.push_back({a, b, l});
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = static_cast<int>(std::ceil(2.0f * len / reach)) + 1;
        std::uint64_t last = ~std::uint64_t{0};
        for (int k = 0; k <= steps; ++k) {
          const float t = static_cast<float>(k) / static_cast<float>(steps);
          const std::uint64_t c = key(cell(a.x + (b.x - a.x) * t), cell(a.y + (b.y - a.y) * t));
          if (c != last) cells[c].push_back(s);
          last = c;
        }
      }
    }
  }
  // Calls f(distance, line) for each segment near p (all within reach
  // among them).
  template <class F>
  void near(MapPoint p, F&& f) const {
    const std::int64_t cx = cell(p.x), cy = cell(p.y);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const auto it = cells.find(key(cx + dx, cy + dy));
        if (it == cells.end()) continue;
        for (const std::size_t s : it->second) {
          f(to_segment(p, segments[s].a, segments[s].b), segments[s].line);
        }
      }
    }
  }
  // The distance to the nearest segment within reach (above reach if none).
  float nearest(MapPoint p) const {
    float best = 2.0f * reach + 1.0f;
    near(p, [&](float d, std::size_t) { best = std::fmin(best, d); });
    return best;
  }
};

// How many pieces the painted lines make, a line counted as joined to every
// line that passes within `touch` of one of its points.
std::size_t painted_pieces(const std::vector<MapPolyline>& lines, float touch) {
  const Painted painted(lines, touch);
  std::vector<std::size_t> parent(lines.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (lines[l].size() < 2) continue;
    for (const MapPoint& p : lines[l]) {
      painted.near(p, [&](float d, std::size_t other) {
        if (d <= touch) parent[root(l)] = root(other);
      });
    }
  }
  std::size_t pieces = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) pieces += lines[l].size() >= 2 && root(l) == l;
  return pieces;
}

// One view of a drawing: its painted lines and how a world point lands on
// them (-(p - c) k), with its pixel, and whether its grid pass ran.
struct View {
  const char* name;
  std::vector<MapPolyline> shown;
  double cx, cy, k;
  float pixel;
  bool coarsened;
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

PreviewRoads preview_roads(const road::AuthoredGraph& graph) {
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
      const mp::Color c = {p[0], p[1], p[2], p[3]};
      const bool on_road = c == mp::STREET || c == mp::RING_ROAD;
      if (!on_road && c != mp::JUNCTION_3 && c != mp::JUNCTION_4) continue;
      out.points.push_back({(x + 0.5 - mp::MARGIN) / place.scale + place.min_x,
                            (y + 0.5 - mp::MARGIN) / place.scale + place.min_y,
                            on_road ? road : junction});
    }
  }
  return out;
}

// Drawings past the views' bounds or under their pixels: through the race's
// whole-map models and painted as a 720 x 720 screen shows them, every road
// pixel of the preview lies within a pixel of what each view paints (where a
// grid had to become a coarser grid, within its cell), the painted roads
// hang together as the drawing's do, and neither view paints more than its
// bound.
TEST(WholeMapViews, EveryRoadOfThePreviewIsPainted) {
  struct Case {
    const char* name;
    road_svg::RoadDrawing drawing;
    bool coarsens = false;  // too many points for the view map even thinned: its grid pass runs
  };
  const Case cases[] = {
      {"a 100 x 100 street grid", street_grid(100, 120.0)},
      {"a 100 x 100 grid of bent streets", street_grid(100, 120.0, 20.0), true},
      {"a strip of short roads rail by rail", rail_strip(false)},
      {"a strip of short roads alternately", rail_strip(true)},
      {"a town on a long loop", town_on_a_loop(60.0)},
  };
  constexpr float SIDE = 720.0f;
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
    const View views[] = {
        {"view map", map.polylines.shown(1.0f / s, app::VIEW_MAP_MAX_POINTS), fit.cx, fit.cy, fit.k,
         1.0f / s,
         app::painted_points(app::thin_map_lines(map.polylines.lines(), 1.0f / s, SIZE_MAX)) >
             app::VIEW_MAP_MAX_POINTS},
        {"minimap", mini.roads.shown(1.0f, app::MINIMAP_MAX_POINTS), mini_roads.cx, mini_roads.cy,
         mini_roads.k, 1.0f,
         app::painted_points(app::thin_map_lines(mini.roads.lines(), 1.0f, SIZE_MAX)) >
             app::MINIMAP_MAX_POINTS},
    };
    EXPECT_EQ(views[0].coarsened, c.coarsens) << c.name;
    EXPECT_LE(app::painted_points(views[0].shown), app::VIEW_MAP_MAX_POINTS) << c.name;
    EXPECT_LE(app::painted_points(views[1].shown), app::MINIMAP_MAX_POINTS) << c.name;
    // Text and markers take a few thousand vertices more.
    EXPECT_LE(
        painted_vertices(SIDE, SIDE,
                         [&](ImDrawList& d) { app::paint_view_map(d, map, 0, 0, SIDE, SIDE); }),
        static_cast<int>(app::VIEW_MAP_MAX_POINTS * app::MAP_VERTICES_PER_POINT + 8000))
        << c.name;
    EXPECT_LE(
        painted_vertices(160, 160, [&](ImDrawList& d) { app::paint_minimap(d, mini, 80, 80); }),
        static_cast<int>(app::MINIMAP_MAX_POINTS * app::MAP_VERTICES_PER_POINT + 500))
        << c.name;

    const PreviewRoads preview = preview_roads(*graph);
    ASSERT_FALSE(preview.points.empty()) << c.name;
    for (const View& v : views) {
      // The grid pass puts every point at the centre of a cell of one grid:
      // the shortest step between painted points is its cell, and a road
      // may lie half the cell's diagonal off it. It stays a grid of streets,
      // not a few blots.
      float slack = v.pixel;
      if (v.coarsened) {
        float cell = 1e30f;
        for (const MapPolyline& l : v.shown) {
          for (std::size_t i = 0; i + 1 < l.size(); ++i) {
            const float step =
                std::fmax(std::fabs(l[i + 1].x - l[i].x), std::fabs(l[i + 1].y - l[i].y));
            if (step > 0.0f) cell = std::fmin(cell, step);
          }
        }
        EXPECT_GE(cell, 1.99f * v.pixel) << c.name << " on the " << v.name;
        EXPECT_LE(cell, 16.0f * v.pixel) << c.name << " on the " << v.name;
        slack += 0.71f * cell;
      }
      // Within a pixel of the view, past where the preview paints.
      double widest = 0.0;
      for (const PreviewRoads::Pixel& px : preview.points) widest = std::fmax(widest, px.reach);
      const Painted painted(v.shown, static_cast<float>(widest * v.k) + slack);
      std::size_t missed = 0;
      for (const PreviewRoads::Pixel& px : preview.points) {
        const MapPoint p{static_cast<float>(-(px.x - v.cx) * v.k),
                         static_cast<float>(-(px.y - v.cy) * v.k)};
        missed += painted.nearest(p) > static_cast<float>(px.reach * v.k) + slack;
      }
      EXPECT_EQ(missed, 0u) << c.name << " on the " << v.name << " of " << preview.points.size()
                            << " road pixels";
      // Every drawing here is one piece of road: so is what is painted, the
      // lines meeting within the half pixel thinning may move them.
      EXPECT_EQ(painted_pieces(v.shown, 0.5f * v.pixel), 1u) << c.name << " on the " << v.name;
    }
  }
}

// The view map of a 100 x 100 street grid and of the town on a long loop as
// a 720 x 720 window shows them: the grid as a grid of whole streets, the
// town as a dense block of streets where the car starts, beside its loop.
TEST(WholeMapViews, ViewMapPictures) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  struct Case {
    const char* reference;
    road_svg::RoadDrawing drawing;
    std::uint32_t crop;  // the picture's top-left square this wide is kept
  };
  // The grid's corner only: the whole grid is half a megabyte of picture.
  const Case cases[] = {{"view_map_street_grid.png", street_grid(100, 120.0), 200},
                        {"view_map_town_on_a_loop.png", town_on_a_loop(60.0), 720}};
  constexpr std::uint32_t SIDE = 720;
  for (const Case& c : cases) {
    auto built = road::AuthoredGraph::build(c.drawing);
    ASSERT_TRUE(built.ok()) << c.reference;
    const RacerSim sim = RacerSim::new_authored(
        9, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
    const app::ViewMapModel map = app::view_map_model(sim, "DRAWING.SVG");
    const auto image = hud_picture::paint_frames(
        **requested, SIDE, SIDE, gui::rgb(179, 206, 234), 1, [&](ImGuiContext&) {
          app::paint_view_map(*ImGui::GetForegroundDrawList(), map, 0, 0, float(SIDE), float(SIDE));
        });
    ASSERT_TRUE(image) << c.reference;
    render_gpu::RgbaImage kept;
    kept.width = kept.height = c.crop;
    for (std::uint32_t y = 0; y < c.crop; ++y) {
      const auto row =
          image->pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * SIDE * 4);
      kept.pixels.insert(kept.pixels.end(), row, row + static_cast<std::ptrdiff_t>(c.crop) * 4);
    }
    EXPECT_LE(hud_picture::worst_difference_from_reference(kept, c.reference), 8) << c.reference;
  }
}

}  // namespace whole_map_views_test
