#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "hud/map_lines.h"
#include "hud/map_models.h"
#include "hud/tests/map_paint_probe.h"

namespace map_lines_test {

using app::MapPoint;
using app::MapPolyline;
using Lines = std::vector<MapPolyline>;
using map_paint_probe::to_segment;

// Distance from p to the nearest painted segment (lines of two points or
// more); far away when nothing paints.
float to_painted(MapPoint p, const Lines& shown) {
  float best = 1e30f;
  for (const MapPolyline& l : shown) {
    for (std::size_t i = 0; i + 1 < l.size(); ++i)
      best = std::fmin(best, to_segment(p, l[i], l[i + 1]));
  }
  return best;
}

// A chain of `n` roads `len` long end to end along a gentle arc from the
// origin, in the order `order` gives (each index once), every other one
// drawn backwards when `flip`.
Lines chain(std::size_t n, float len, const std::vector<std::size_t>& order, bool flip) {
  std::vector<MapPoint> at;
  for (std::size_t i = 0; i <= n; ++i) {
    const float s = len * static_cast<float>(i);
    at.push_back({s, 0.002f * s * s});
  }
  Lines out;
  for (const std::size_t k : order) {
    if (flip && k % 2 == 1)
      out.push_back({at[k + 1], at[k]});
    else
      out.push_back({at[k], at[k + 1]});
  }
  return out;
}

std::vector<std::size_t> in_order(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// Odd roads first, then even ones: no road starts where the one listed
// before it ended.
std::vector<std::size_t> alternate(std::size_t n) {
  std::vector<std::size_t> v;
  for (std::size_t i = 1; i < n; i += 2) v.push_back(i);
  for (std::size_t i = 0; i < n; i += 2) v.push_back(i);
  return v;
}

// An n x n grid of crossings `gap` apart, each block side one two-point
// street, the crossings of odd rows pushed `wobble` sideways so that no row
// is straight and thinning alone cannot shorten it.
Lines street_grid(std::size_t n, float gap, float wobble) {
  const auto at = [&](std::size_t col, std::size_t row) {
    return MapPoint{gap * static_cast<float>(col) + (row % 2 == 1 ? wobble : 0.0f),
                    gap * static_cast<float>(row) + (col % 2 == 1 ? wobble : 0.0f)};
  };
  Lines out;
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      out.push_back({at(col, row), at(col + 1, row)});
      out.push_back({at(row, col), at(row, col + 1)});
    }
  }
  return out;
}

// How many pieces the painted lines make, segments that share a point
// counted as joined.
std::size_t painted_pieces(const Lines& shown) {
  std::map<std::pair<float, float>, std::size_t> id;
  std::vector<std::size_t> parent;
  const auto node = [&](MapPoint p) {
    const auto [it, fresh] = id.try_emplace({p.x, p.y}, parent.size());
    if (fresh) parent.push_back(parent.size());
    return it->second;
  };
  const std::function<std::size_t(std::size_t)> root = [&](std::size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (const MapPolyline& l : shown) {
    if (l.size() < 2) continue;
    const std::size_t first = node(l.front());
    for (const MapPoint& p : l) parent[root(node(p))] = root(first);
  }
  std::set<std::size_t> roots;
  for (std::size_t i = 0; i < parent.size(); ++i) roots.insert(root(i));
  return roots.size();
}

// The vertices paint_map_lines adds for the lines with the minimap's strokes.
int painted_vertices(const Lines& shown) {
  return map_paint_probe::painted_vertices(400.0f, 400.0f, [&](ImDrawList& draw) {
    app::paint_map_lines(draw, shown, 0.0f, 0.0f, 1.0f, {5.0f, 0x2CF5EEEBu}, {1.6f, 0xFFE4D8D2u});
  });
}

// The rules of thinning on their own, at a pixel of 1 and at other sizes:
// nothing a drawing holds is left out, however small and in whatever order.
TEST(MapLines, ThinningKeepsEveryRoadAtEveryPixelSize) {
  for (const float pixel : {1.0f, 0.25f, 3.0f}) {
    const std::string at = " at pixel " + std::to_string(pixel);
    {
      // A lone road under a pixel paints as a pixel-long mark on it.
      const Lines shown = app::thin_map_lines(
          {{{10.0f * pixel, 4.0f * pixel}, {10.3f * pixel, 4.1f * pixel}}}, pixel, SIZE_MAX);
      ASSERT_EQ(shown.size(), 1u) << at;
      ASSERT_EQ(shown[0].size(), 2u) << at;
      EXPECT_EQ(app::painted_points(shown), 2u) << at;
      const float len = std::hypot(shown[0][1].x - shown[0][0].x, shown[0][1].y - shown[0][0].y);
      EXPECT_NEAR(len, pixel, 1e-3f * pixel) << at;
      EXPECT_LE(to_painted({10.0f * pixel, 4.0f * pixel}, shown), pixel) << at;
      EXPECT_LE(to_painted({10.3f * pixel, 4.1f * pixel}, shown), pixel) << at;
    }
    {
      // A lone road a few pixels long, drawn in many points on a line, keeps
      // exactly its two ends.
      MapPolyline road;
      for (int i = 0; i <= 30; ++i) road.push_back({0.1f * pixel * i, 0.05f * pixel * i});
      const Lines shown = app::thin_map_lines({road}, pixel, SIZE_MAX);
      ASSERT_EQ(shown.size(), 1u) << at;
      EXPECT_EQ(shown[0], (MapPolyline{road.front(), road.back()})) << at;
    }
    // A chain of 200 roads each a third of a pixel long, end to end: one
    // path from its first end to its last, in whatever order the roads are
    // listed and whichever way each is drawn.
    const std::size_t n = 200;
    const float len = pixel / 3.0f;
    const Lines ordered = chain(n, len, in_order(n), false);
    const MapPoint first = ordered.front().front();
    const MapPoint last = ordered.back().back();
    for (const bool flip : {false, true}) {
      for (const auto& order : {in_order(n), alternate(n)}) {
        const Lines shown = app::thin_map_lines(chain(n, len, order, flip), pixel, SIZE_MAX);
        const std::string what =
            at + (flip ? " flipped" : "") + (order[0] == 0 ? "" : " alternate");
        ASSERT_EQ(shown.size(), 1u) << what;
        const std::set<std::pair<float, float>> ends = {{shown[0].front().x, shown[0].front().y},
                                                        {shown[0].back().x, shown[0].back().y}};
        EXPECT_EQ(ends, (std::set<std::pair<float, float>>{{first.x, first.y}, {last.x, last.y}}))
            << what;
        EXPECT_LT(shown[0].size(), n / 4) << what;
        for (const MapPolyline& road : ordered) {
          EXPECT_LE(to_painted(road.front(), shown), 0.25f * pixel + 1e-3f) << what;
        }
      }
    }
  }
}

// A street grid denser than the minimap can paint: the grid pass takes it
// down to what a frame can afford, and what is painted is one connected grid
// of whole streets at the step of the grid's cells, covering every crossing.
TEST(MapLines, AGridPastTheBoundBecomesACoarserGridOfWholeStreets) {
  // The minimap's share of a frame: 24,000 vertices of road, at most eight
  // a painted point (two strokes of four).
  constexpr std::size_t FRAME_VERTICES = 24'000;
  constexpr std::size_t BOUND = FRAME_VERTICES / 8;
  for (const float pixel : {1.0f, 0.5f}) {
    const std::string at = " at pixel " + std::to_string(pixel);
    // 100 x 100 crossings 1.2 pixels apart, every row and column bent at
    // each crossing: about 40,000 points even thinned.
    const Lines grid = street_grid(100, 1.2f * pixel, 0.4f * pixel);
    const Lines thinned = app::thin_map_lines(grid, pixel, SIZE_MAX);
    ASSERT_GT(app::painted_points(thinned), BOUND) << at;
    const Lines shown = app::thin_map_lines(grid, pixel, BOUND);
    EXPECT_LE(app::painted_points(shown), BOUND) << at;
    EXPECT_LE(painted_vertices(shown), static_cast<int>(FRAME_VERTICES)) << at;
    EXPECT_EQ(painted_pieces(shown), 1u) << at;
    // Every point sits at the centre of a cell of the same grid.
    float cell = 0.0f;
    for (const MapPolyline& l : shown) {
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        const float step =
            std::fmax(std::fabs(l[i + 1].x - l[i].x), std::fabs(l[i + 1].y - l[i].y));
        if (step > 0.0f) cell = cell == 0.0f ? step : std::fmin(cell, step);
      }
    }
    ASSERT_GT(cell, 2.0f * pixel * 0.99f) << at;
    // Every crossing lies within its cell's reach of a painted street.
    for (const MapPolyline& street : grid) {
      EXPECT_LE(to_painted(street.front(), shown), cell * 0.71f + 1e-3f) << at;
    }
  }
}

// The same lines asked for at two pixel sizes get each their own thinning,
// and asking again gives the first size's back.
TEST(MapLines, EachPixelSizeGetsItsOwnThinning) {
  const Lines grid = street_grid(20, 3.0f, 0.9f);
  const app::MapPolylines lines(grid);
  const Lines fine = app::thin_map_lines(grid, 1.0f, 400);
  const Lines coarse = app::thin_map_lines(grid, 4.0f, 400);
  EXPECT_NE(fine, coarse);
  EXPECT_EQ(lines.shown(1.0f, 400), fine);
  EXPECT_EQ(lines.shown(4.0f, 400), coarse);
  EXPECT_EQ(lines.shown(1.0f, 400), fine);
  EXPECT_EQ(lines.shown(1.0f, SIZE_MAX), app::thin_map_lines(grid, 1.0f, SIZE_MAX));
}

}  // namespace map_lines_test
