// The rules of the whole-map thinning, each against drawings the test makes
// at the edges of the rule: one file, as the rules share their drawings
// (chains, grids, junctions) and their probes of what is painted, and each
// rule reads best beside the others it bounds.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "hud/map_line_geometry.h"
#include "hud/map_lines.h"
#include "hud/map_models.h"
#include "hud/minimap.h"
#include "hud/tests/map_paint_probe.h"
#include "hud/view_map.h"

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

// A view's budget from what a frame can afford, not from the constants the
// views paint with: `vertices` of road at eight a painted point (two
// strokes of four), streets `stroke` pixels wide (strokes `paint` wide
// together), covering at most twice a panel `panel` pixels wide.
app::MapLineBudget frame_budget(float pixel, std::size_t vertices, float stroke, float paint,
                                float panel) {
  app::MapLineBudget b;
  b.pixel = pixel;
  b.max_points = vertices / 8;
  b.spacing = stroke * pixel;
  b.paint_width = paint * pixel;
  b.max_area = 2.0 * static_cast<double>(panel * pixel) * static_cast<double>(panel * pixel);
  b.shown_half = 0.5f * panel * pixel;
  return b;
}

using map_paint_probe::sharpest_turn;

// The painted length lying alongside another painted stretch: nearer than
// `gap` to a segment of another line within 20 degrees of its heading,
// beside it rather than past its end. Sampled every half gap.
float doubled_length(const Lines& shown, float gap) {
  const map_paint_probe::Painted painted(shown, gap);
  float doubled = 0.0f;
  for (std::size_t l = 0; l < shown.size(); ++l) {
    for (std::size_t i = 0; i + 1 < shown[l].size(); ++i) {
      const MapPoint a = shown[l][i], b = shown[l][i + 1];
      const float len = std::hypot(b.x - a.x, b.y - a.y);
      if (!(len > 0.0f)) continue;
      const int steps = std::max(1, static_cast<int>(len / (0.5f * gap)));
      for (int k = 0; k < steps; ++k) {
        const float t = (static_cast<float>(k) + 0.5f) / static_cast<float>(steps);
        const MapPoint p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        bool beside = false;
        painted.near_segments(p, [&](const map_paint_probe::Painted::Segment& s) {
          if (s.line == l) return;
          const float sx = s.b.x - s.a.x, sy = s.b.y - s.a.y;
          const float slen = std::hypot(sx, sy);
          if (!(slen > 0.0f)) return;
          const float along = ((p.x - s.a.x) * sx + (p.y - s.a.y) * sy) / slen;
          const float cos = ((b.x - a.x) * sx + (b.y - a.y) * sy) / (len * slen);
          beside = beside || (std::fabs(cos) > 0.94f && along > 0.0f && along < slen &&
                              to_segment(p, s.a, s.b) < gap);
        });
        if (beside) doubled += len / static_cast<float>(steps);
      }
    }
  }
  return doubled;
}

float painted_length(const Lines& shown) {
  float len = 0.0f;
  for (const MapPolyline& l : shown) {
    for (std::size_t i = 0; i + 1 < l.size(); ++i)
      len += std::hypot(l[i + 1].x - l[i].x, l[i + 1].y - l[i].y);
  }
  return len;
}

// An n x n grid of crossings `gap` apart turned `degrees` about the origin,
// each block side drawn as a zigzag of `points` points swinging `swing`
// either side of the street.
Lines zigzag_grid(std::size_t n, float gap, std::size_t points, float swing, float degrees) {
  const float c = std::cos(degrees * 3.14159265f / 180.0f);
  const float s = std::sin(degrees * 3.14159265f / 180.0f);
  const auto turned = [&](float x, float y) { return MapPoint{x * c - y * s, x * s + y * c}; };
  Lines out;
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      MapPolyline along, across;
      for (std::size_t k = 0; k < points; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(points - 1);
        const float off = k == 0 || k + 1 == points ? 0.0f : (k % 2 == 1 ? swing : -swing);
        const float u = gap * (static_cast<float>(col) + t);
        const float v = gap * static_cast<float>(row);
        along.push_back(turned(u, v + off));
        across.push_back(turned(v + off, u));
      }
      out.push_back(along);
      out.push_back(across);
    }
  }
  return out;
}

// The grid with every street drawn a second time over itself, the copy
// listed after all the streets or each right after its street, the same way
// or the reverse.
Lines doubled(const Lines& grid, bool reversed, bool interleaved) {
  Lines out;
  const auto copy = [&](const MapPolyline& l) {
    out.push_back(reversed ? MapPolyline(l.rbegin(), l.rend()) : l);
  };
  for (const MapPolyline& l : grid) {
    out.push_back(l);
    if (interleaved) copy(l);
  }
  if (!interleaved) {
    for (const MapPolyline& l : grid) copy(l);
  }
  return out;
}

// Roads drawn over each other or back on themselves paint once, and no
// painted path turns back on itself: a grid with every street drawn twice
// (in either direction, in either order), a road that runs out and back in
// one line, one that turns back all but straight, and a road drawn again
// with a point of its own in the middle. Every point of every road lies
// within a pixel of what is painted.
TEST(MapLines, RoadsDrawnOverEachOtherPaintOnceWithoutTurningBack) {
  const Lines grid = street_grid(60, 8.0f, 0.0f);
  struct Case {
    const char* name;
    Lines lines;
    float once;   // the length a road drawn once paints
    float reach;  // how near what is painted lies to every point, in pixels
  };
  const float grid_length = painted_length(grid);
  // The way back runs 3 pixels beside the way out, closer than the stroke:
  // the two paint as one.
  const Case cases[] = {
      {"a grid drawn twice the same way", doubled(grid, false, false), grid_length, 1.0f},
      {"a grid drawn twice the reverse way", doubled(grid, true, false), grid_length, 1.0f},
      {"a grid drawn twice, each copy after its street", doubled(grid, false, true), grid_length,
       1.0f},
      {"a grid drawn twice, each reversed copy after its street", doubled(grid, true, true),
       grid_length, 1.0f},
      {"a road out and back", {{{0, 0}, {50, 0}, {20, 0}}}, 50.0f, 1.0f},
      {"a road out and nearly back", {{{0, 0}, {50, 0}, {0, 3}}}, 50.0f, 3.0f},
      {"a road drawn again through a point of its own",
       {{{0, 0}, {50, 0}}, {{50, 0}, {25, 0}, {0, 0}}},
       50.0f,
       1.0f},
  };
  for (const float pixel : {1.0f, 0.5f}) {
    // The minimap's frame: 24,000 vertices, 5-pixel streets (6.6 with the
    // thin stroke), a panel as wide as the grid.
    const app::MapLineBudget budget = frame_budget(pixel, 24'000, 5.0f, 6.6f, 480.0f / pixel);
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " at pixel " + std::to_string(pixel);
      // Drawn in pixels.
      Lines lines = c.lines;
      for (MapPolyline& l : lines) {
        for (MapPoint& p : l) p = MapPoint{p.x * pixel, p.y * pixel};
      }
      const Lines shown = app::thin_map_lines(lines, budget);
      EXPECT_GT(sharpest_turn(shown), -0.5f) << what;
      EXPECT_LT(doubled_length(shown, 0.5f * budget.spacing), 0.01f * c.once) << what;
      EXPECT_LT(painted_length(shown), (1.01f * c.once + 2.0f) * pixel) << what;
      const map_paint_probe::Painted painted(shown, 4.0f * pixel);
      float worst = 0.0f;
      for (const MapPolyline& road : lines) {
        for (const MapPoint& p : road) worst = std::fmax(worst, painted.nearest(p));
      }
      EXPECT_LE(worst, c.reach * pixel + 1e-3f) << what;
    }
  }
}

// Zigzag streets past the point bound, square to the screen and turned
// 30 degrees: the level shown is the finest that meets the frame's bounds,
// every painted segment lies within two pixels of a road, each street keeps
// its own direction (no link the drawing does not have), and nothing is
// painted twice.
TEST(MapLines, ACoarserLevelKeepsEachStreetsOwnDirection) {
  struct Case {
    const char* name;
    Lines lines;
  };
  // 50 x 50 crossings 12 pixels apart, each block side 7 points swinging
  // 1.5 pixels aside: about 15,000 points even thinned.
  const Case cases[] = {
      {"zigzag streets square", zigzag_grid(50, 12.0f, 7, 1.5f, 0.0f)},
      {"zigzag streets turned 30 degrees", zigzag_grid(50, 12.0f, 7, 1.5f, 30.0f)},
  };
  for (const Case& c : cases) {
    // The view map's frame: 96,000 vertices, 7-pixel streets, 9 together.
    const app::MapLineBudget budget = frame_budget(1.0f, 96'000, 7.0f, 9.0f, 608.0f);
    const int level = app::shown_map_line_level(c.lines, budget);
    const Lines shown = app::thin_map_lines(c.lines, budget);
    EXPECT_EQ(shown, app::thin_map_lines_at(c.lines, budget, level)) << c.name;
    EXPECT_LE(app::painted_points(shown), budget.max_points) << c.name;
    EXPECT_LE(app::painted_area(shown, budget.paint_width, budget.shown_half), budget.max_area)
        << c.name;
    ASSERT_GT(level, 0) << c.name;
    const Lines finer = app::thin_map_lines_at(c.lines, budget, level - 1);
    EXPECT_TRUE(app::painted_points(finer) > budget.max_points ||
                app::painted_area(finer, budget.paint_width, budget.shown_half) > budget.max_area)
        << c.name;
    // Within two pixels of a road, sampled along every painted segment.
    const map_paint_probe::Painted roads(c.lines, 4.0f);
    float worst = 0.0f;
    for (const MapPolyline& l : shown) {
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        for (int k = 0; k <= 8; ++k) {
          const float t = static_cast<float>(k) / 8.0f;
          worst = std::fmax(worst, roads.nearest({l[i].x + (l[i + 1].x - l[i].x) * t,
                                                  l[i].y + (l[i + 1].y - l[i].y) * t}));
        }
      }
    }
    EXPECT_LE(worst, 2.0f) << c.name;
    EXPECT_LT(doubled_length(shown, 0.5f * app::map_line_level(budget, level).spacing),
              0.01f * painted_length(shown))
        << c.name;
    EXPECT_GT(sharpest_turn(shown), -0.5f) << c.name;
    // Still one grid of streets.
    EXPECT_EQ(map_paint_probe::painted_pieces(shown, 0.5f), 1u) << c.name;
  }
}

// A street grid denser than the minimap can paint: the level shown takes it
// down to what a frame can afford, and what is painted is one connected grid
// of whole streets each as the drawing has it, every crossing near one.
TEST(MapLines, AGridPastTheBoundBecomesASparserGridOfWholeStreets) {
  // The minimap's share of a frame: 24,000 vertices of road, at most eight
  // a painted point (two strokes of four).
  constexpr std::size_t FRAME_VERTICES = 24'000;
  constexpr std::size_t BOUND = FRAME_VERTICES / 8;
  for (const float pixel : {1.0f, 0.5f}) {
    const std::string at = " at pixel " + std::to_string(pixel);
    // 100 x 100 crossings 1.2 pixels apart, every row and column bent at
    // each crossing: about 40,000 points even thinned.
    const Lines grid = street_grid(100, 1.2f * pixel, 0.4f * pixel);
    const Lines thinned = app::thin_map_lines_at(grid, {pixel, SIZE_MAX}, 0);
    ASSERT_GT(app::painted_points(thinned), BOUND) << at;
    const app::MapLineBudget budget{pixel, BOUND};
    const Lines shown = app::thin_map_lines(grid, pixel, BOUND);
    EXPECT_LE(app::painted_points(shown), BOUND) << at;
    EXPECT_LE(painted_vertices(shown), static_cast<int>(FRAME_VERTICES)) << at;
    EXPECT_EQ(map_paint_probe::painted_pieces(shown, 0.5f * pixel), 1u) << at;
    const app::MapLineLevel level =
        app::map_line_level(budget, app::shown_map_line_level(grid, budget));
    EXPECT_LE(level.tolerance, 2.0f * pixel) << at;
    EXPECT_GT(sharpest_turn(shown), -0.5f) << at;
    // Every crossing lies within the spacing of a painted street.
    for (const MapPolyline& street : grid) {
      EXPECT_LE(to_painted(street.front(), shown), level.spacing + level.tolerance + 1e-3f) << at;
    }
  }
}

// The painted ends that leave a road of the drawing cut off: at every
// painted end but those at a dead end of the drawing (where a road meets
// nothing), each road of the drawing passing through the end carries on
// painted, its points between one and a half and three pixels away lying
// within `covered` of what is painted (a pixel; half the stroke where a
// street may end inside the stroke of the road it meets). A street cut
// short of the road it meets, or a road cut where a street leaves it,
// counts.
std::size_t loose_ends(const Lines& drawing, const Lines& shown, float pixel,
                       float covered = 0.0f) {
  if (!(covered > 0.0f)) covered = pixel;
  const map_paint_probe::Painted roads(drawing, pixel);
  const map_paint_probe::Painted painted(shown, covered);
  std::vector<MapPoint> dead_ends;
  for (std::size_t l = 0; l < drawing.size(); ++l) {
    for (const MapPoint end : {drawing[l].front(), drawing[l].back()}) {
      bool met = false;
      roads.near(end, [&](float d, std::size_t other) { met = met || (other != l && d < 0.01f); });
      if (!met) dead_ends.push_back(end);
    }
  }
  std::size_t loose = 0;
  for (const MapPolyline& line : shown) {
    if (line.size() < 2) continue;
    for (const MapPoint end : {line.front(), line.back()}) {
      bool dead = false;
      for (const MapPoint d : dead_ends)
        dead = dead || std::hypot(end.x - d.x, end.y - d.y) <= pixel;
      if (dead) continue;
      bool cut = false;
      for (const MapPolyline& road : drawing) {
        for (std::size_t i = 0; i + 1 < road.size(); ++i) {
          const MapPoint a = road[i], b = road[i + 1];
          if (to_segment(end, a, b) > 0.5f * pixel) continue;
          const float len = std::hypot(b.x - a.x, b.y - a.y);
          const int steps = static_cast<int>(std::ceil(4.0f * len / pixel));
          for (int k = 0; k <= steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(std::max(steps, 1));
            const MapPoint q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            const float from_end = std::hypot(q.x - end.x, q.y - end.y);
            if (from_end >= 1.5f * pixel && from_end <= 3.0f * pixel)
              cut = cut || painted.nearest(q) > covered;
          }
        }
      }
      loose += cut;
    }
  }
  return loose;
}

// A highway with 19 streets leaving it at a shallow angle for an outer road
// 200 pixels away, each street as long as the angle makes it, the highway
// and the outer road cut where each street meets them.
Lines shallow_junctions(float degrees) {
  const float rad = degrees * 3.14159265f / 180.0f;
  const float run = 200.0f / std::tan(rad);
  constexpr int STREETS = 19;
  constexpr float APART = 30.0f;
  Lines out;
  std::vector<float> at_highway, at_outer;
  for (int i = 0; i < STREETS; ++i) {
    const float x = 20.0f + APART * static_cast<float>(i);
    out.push_back({{x, 0.0f}, {x + run, 200.0f}});
    at_highway.push_back(x);
    at_outer.push_back(x + run);
  }
  const float end = at_outer.back() + 40.0f;
  const auto cut_road = [&](std::vector<float> xs, float y) {
    xs.insert(xs.begin(), 0.0f);
    xs.push_back(end);
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) out.push_back({{xs[i], y}, {xs[i + 1], y}});
  };
  cut_road(at_highway, 0.0f);
  cut_road(at_outer, 200.0f);
  return out;
}

// Streets leaving a road at 3 to 25 degrees, on the view map's frame and the
// minimap's: every painted street meets what it meets in the drawing (no
// painted end it joins to a road lies outside that road's painted stroke),
// so the painted lines hang together as the drawing's roads do.
TEST(MapLines, StreetsLeavingARoadAtAShallowAngleStillMeetIt) {
  struct Frame {
    const char* name;
    app::MapLineBudget budget;
  };
  const Frame frames[] = {
      // The view map's: 96,000 vertices, 7-pixel streets, 9 together.
      {"the view map's frame", frame_budget(1.0f, 96'000, 7.0f, 9.0f, 608.0f)},
      // The minimap's: 24,000 vertices, 5-pixel streets, 6.6 together.
      {"the minimap's frame", frame_budget(1.0f, 24'000, 5.0f, 6.6f, 140.0f)},
  };
  for (const float degrees : {3.0f, 6.0f, 12.0f, 19.0f, 25.0f}) {
    const Lines drawing = shallow_junctions(degrees);
    for (const Frame& f : frames) {
      const std::string what = std::to_string(degrees) + " degrees on " + f.name;
      const Lines shown = app::thin_map_lines(drawing, f.budget);
      const float stroke = 0.5f * f.budget.spacing;
      EXPECT_EQ(loose_ends(drawing, shown, f.budget.pixel, stroke), 0u) << what;
      EXPECT_EQ(map_paint_probe::painted_pieces(shown, stroke),
                map_paint_probe::painted_pieces(drawing, stroke))
          << what;
      EXPECT_GT(sharpest_turn(shown), -0.5f) << what;
    }
  }
}

// Streets leaving a highway at 8 to 18 degrees for an outer road 200 pixels
// off, on each whole-map view's own budget: every street painted runs its
// own way from end to end (its first and last segments within two degrees
// of its heading, no hook onto either road), and each of its ends lies on
// a road's stroke (within half the stroke of its centre line).
TEST(MapLines, AStreetLeavingARoadKeepsItsOwnDirectionIntoBothRoads) {
  struct View {
    const char* name;
    app::MapLineBudget budget;
  };
  const View views[] = {{"the view map", app::view_map_line_budget(720.0f, 720.0f, 1.0f)},
                        {"the minimap", app::minimap_line_budget(1.0f)}};
  constexpr float PI = 3.14159265f;
  for (const float degrees : {8.0f, 12.0f, 18.0f}) {
    for (const View& v : views) {
      const std::string what = std::to_string(degrees) + " degrees on " + v.name;
      const float px = v.budget.pixel;
      Lines drawing = shallow_junctions(degrees);
      for (MapPolyline& line : drawing) {
        for (MapPoint& p : line) p = {p.x * px, p.y * px};
      }
      const Lines shown = app::thin_map_lines(drawing, v.budget);
      const float half = 0.5f * v.budget.spacing;
      const auto on_a_road = [&](MapPoint p) {
        return std::fabs(p.y) <= half || std::fabs(p.y - 200.0f * px) <= half;
      };
      const auto off_heading = [&](MapPoint a, MapPoint b) {
        return std::fabs(std::atan2(b.y - a.y, b.x - a.x) * 180.0f / PI - degrees);
      };
      std::size_t streets = 0;
      for (const MapPolyline& line : shown) {
        if (line.size() < 2) continue;
        // A road's line runs level; a street's climbs from one road to the other.
        bool along_a_road = true;
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
          along_a_road = along_a_road && std::fabs(line[i + 1].y - line[i].y) < 0.01f * px;
        if (along_a_road) continue;
        ++streets;
        EXPECT_LE(off_heading(line[0], line[1]), 2.0f) << what << " leaving";
        EXPECT_LE(off_heading(line[line.size() - 2], line.back()), 2.0f) << what << " meeting";
        EXPECT_TRUE(on_a_road(line.front())) << what << " from " << line.front().y / px;
        EXPECT_TRUE(on_a_road(line.back())) << what << " to " << line.back().y / px;
      }
      EXPECT_GT(streets, 0u) << what;
    }
  }
}

// Two roads that share a stretch three spacings long and then part, either
// one the longer, either way round: the shared stretch paints once, and the
// rest of each road paints whole, the road that leaves the stretch touching
// the one it leaves.
TEST(MapLines, TwoRoadsSharingAStretchPaintItOnceAndPartWhole) {
  const app::MapLineBudget budget = frame_budget(1.0f, 96'000, 7.0f, 9.0f, 608.0f);
  const float shared = 3.0f * budget.spacing;
  const float part = 160.0f;
  const MapPoint parting{shared, 0.0f};
  const MapPoint away{shared + part * 0.866f, part * 0.5f};
  struct Case {
    const char* name;
    float straight;  // the length of the road that runs straight on
    bool reversed;   // the parting road drawn from its far end
  };
  const Case cases[] = {{"the straight road longer", 400.0f, false},
                        {"the straight road longer, the other drawn back", 400.0f, true},
                        {"the parting road longer", 60.0f, false},
                        {"the parting road longer, drawn back", 60.0f, true}};
  for (const Case& c : cases) {
    MapPolyline leaving = {{0.0f, 0.0f}, parting, away};
    if (c.reversed) std::reverse(leaving.begin(), leaving.end());
    const Lines drawing = {{{0.0f, 0.0f}, {c.straight, 0.0f}}, leaving};
    const Lines shown = app::thin_map_lines(drawing, budget);
    // Once: no painted stretch lies alongside another.
    EXPECT_LT(doubled_length(shown, 0.5f * budget.spacing), 1.0f) << c.name;
    const float once = c.straight + part + std::fmax(shared - c.straight, 0.0f);
    EXPECT_NEAR(painted_length(shown), once, 2.0f) << c.name;
    // Whole: every point of either road within a pixel of what is painted.
    const map_paint_probe::Painted painted(shown, 4.0f);
    for (const MapPolyline& road : drawing) {
      for (std::size_t i = 0; i + 1 < road.size(); ++i) {
        for (int k = 0; k <= 64; ++k) {
          const float t = static_cast<float>(k) / 64.0f;
          const MapPoint p{road[i].x + (road[i + 1].x - road[i].x) * t,
                           road[i].y + (road[i + 1].y - road[i].y) * t};
          EXPECT_LE(painted.nearest(p), 1.0f) << c.name << " at " << p.x << ", " << p.y;
        }
      }
    }
    EXPECT_EQ(loose_ends(drawing, shown, budget.pixel), 0u) << c.name;
    EXPECT_EQ(map_paint_probe::painted_pieces(shown, 0.5f), 1u) << c.name;
  }
}

// A street that runs beside a road, nearer than the stroke, for most of its
// length and then leaves it for a cross street, as each view's own budget
// thins it: the stretch beside the road is painted by the road alone, and
// the part that leaves is painted whole, from the road it leaves to the
// cross street it meets, all of it one piece with no loose end.
TEST(MapLines, AStreetBesideARoadPaintsWhereItLeavesAndMeetsBoth) {
  struct View {
    const char* name;
    app::MapLineBudget budget;
  };
  const View views[] = {{"the view map", app::view_map_line_budget(720.0f, 720.0f, 1.0f)},
                        {"the minimap", app::minimap_line_budget(1.0f)}};
  for (const View& v : views) {
    const float s = v.budget.spacing;
    const auto at = [&](float x, float y) { return MapPoint{x * s, y * s}; };
    const MapPoint junction = at(-10.0f, 0.0f);
    const MapPoint leaves = at(3.0f, 0.5f);
    const MapPoint meets = at(7.0f, 4.5f);
    const Lines drawing = {
        {at(-12.0f, 0.0f), junction},
        {junction, at(12.0f, 0.0f)},
        // Half a stroke beside the road for twelve strokes, then away.
        {junction, at(-9.0f, 0.5f), leaves, meets},
        {at(7.0f, 2.5f), meets},
        {meets, at(7.0f, 11.0f)},
    };
    const Lines shown = app::thin_map_lines(drawing, v.budget);
    ASSERT_EQ(app::shown_map_line_level(drawing, v.budget), 0) << v.name;
    const map_paint_probe::Painted painted(shown, 4.0f * s);
    const float pixel = v.budget.pixel;
    for (int k = 0; k <= 64; ++k) {
      const float t = static_cast<float>(k) / 64.0f;
      // The part that leaves, painted where it is drawn.
      const MapPoint away{leaves.x + (meets.x - leaves.x) * t, leaves.y + (meets.y - leaves.y) * t};
      EXPECT_LE(painted.nearest(away), pixel) << v.name << " leaving at " << t;
      // The part beside the road, left to the road.
      const MapPoint beside{-7.0f * s + 8.0f * s * t, 0.5f * s};
      EXPECT_GE(painted.nearest(beside), 0.4f * s) << v.name << " beside at " << t;
    }
    EXPECT_EQ(loose_ends(drawing, shown, pixel), 0u) << v.name;
    EXPECT_EQ(map_paint_probe::painted_pieces(shown, 0.5f * pixel), 1u) << v.name;
  }
}

// A street grid too dense for the view, thinned to every few streets, its
// goal at a crossing off every street the thinning keeps: with the goal
// marked, a painted line ends at (or passes through) the goal's marker, at
// whatever level is shown, and the bounds still hold.
TEST(MapLines, TheGoalsJunctionIsOnAPaintedStreet) {
  const app::MapLineBudget plain = frame_budget(1.0f, 24'000, 5.0f, 6.6f, 260.0f);
  const Lines grid = street_grid(81, 3.0f, 0.0f);
  const Lines unmarked = app::thin_map_lines(grid, plain);
  // The crossing farthest from every painted street.
  MapPoint goal;
  float off = -1.0f;
  for (const MapPolyline& street : grid) {
    const float d = to_painted(street.front(), unmarked);
    if (d > off) {
      off = d;
      goal = street.front();
    }
  }
  ASSERT_GT(off, 2.0f);
  app::MapLineBudget marked = plain;
  marked.marks = {goal};
  const Lines shown = app::thin_map_lines(grid, marked);
  EXPECT_LE(to_painted(goal, shown), 0.5f) << goal.x << ", " << goal.y;
  EXPECT_LE(app::painted_points(shown), marked.max_points);
  EXPECT_LE(app::painted_area(shown, marked.paint_width, marked.shown_half), marked.max_area);
}

// How near the triangles of the draw list painted in `colour` (its alpha
// aside: the soft edges fade it) come to the screen point p.
float to_triangles_of(const ImDrawList& draw, unsigned colour, MapPoint p) {
  float best = std::numeric_limits<float>::infinity();
  const unsigned rgb = colour & 0x00FFFFFFu;
  for (const ImDrawCmd& cmd : draw.CmdBuffer) {
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      MapPoint v[3];
      bool ours = true;
      for (unsigned k = 0; k < 3; ++k) {
        const ImDrawVert& vert = draw.VtxBuffer[static_cast<int>(
            cmd.VtxOffset + draw.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
        ours = ours && (vert.col & 0x00FFFFFFu) == rgb;
        v[k] = {vert.pos.x, vert.pos.y};
      }
      // A triangle of no area covers nothing.
      if (!ours || std::fabs((v[1].x - v[0].x) * (v[2].y - v[0].y) -
                             (v[2].x - v[0].x) * (v[1].y - v[0].y)) < 1e-6f)
        continue;
      const auto side = [&](MapPoint a, MapPoint b) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      };
      const float s0 = side(v[0], v[1]), s1 = side(v[1], v[2]), s2 = side(v[2], v[0]);
      if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return 0.0f;
      for (unsigned k = 0; k < 3; ++k) best = std::fmin(best, to_segment(p, v[k], v[(k + 1) % 3]));
    }
  }
  return best;
}

// A street grid too dense for the view, thinned to every few streets, the
// car halfway along the block farthest from every street the level keeps:
// the car's street is painted where the level dropped it, so a painted road
// passes within half a pixel of its marker, on the view map and on the
// minimap alike, and that street reaches the roads shown.
TEST(MapLines, TheCarStandsOnAPaintedStreet) {
  constexpr float side = 720.0f;
  struct View {
    const char* what;
    Lines grid;
    app::MapLineBudget budget;
    float scale;  // screen points per map unit, about the screen's centre
    std::function<void(ImDrawList&, const Lines&, MapPoint car, MapPoint goal)> paint;
  };
  const auto centred = [](Lines grid, float half) {
    for (MapPolyline& l : grid) {
      for (MapPoint& p : l) p = {p.x - half, p.y - half};
    }
    return grid;
  };
  app::MapLineBudget view_budget = app::view_map_line_budget(side, side, 1.0f);
  const View views[] = {
      {"view map", centred(street_grid(81, 5.0f, 0.0f), 200.0f), view_budget,
       app::view_map_draw_scale(side, side),
       [&](ImDrawList& draw, const Lines& grid, MapPoint car, MapPoint goal) {
         app::ViewMapModel model;
         model.polylines = grid;
         model.player = car;
         model.goal = goal;
         app::paint_view_map(draw, model, 0.0f, 0.0f, side, side);
       }},
      {"minimap", centred(street_grid(57, 2.5f, 0.0f), 70.0f), app::minimap_line_budget(1.0f), 1.0f,
       [&](ImDrawList& draw, const Lines& grid, MapPoint car, MapPoint goal) {
         app::MinimapModel model;
         model.roads = grid;
         model.player = car;
         model.goal = goal;
         app::paint_minimap(draw, model, 0.5f * side, 0.5f * side, 1.0f);
       }},
  };
  for (const View& view : views) {
    const MapPoint goal = view.grid.front().front();
    app::MapLineBudget budget = view.budget;
    if (std::string(view.what) == "view map") budget.marks = {goal};
    const Lines shown = app::thin_map_lines(view.grid, budget);
    MapPoint car;
    float off = -1.0f;
    for (const MapPolyline& block : view.grid) {
      const MapPoint mid{0.5f * (block.front().x + block.back().x),
                         0.5f * (block.front().y + block.back().y)};
      const float d = to_painted(mid, shown);
      if (d > off) {
        off = d;
        car = mid;
      }
    }
    ASSERT_GT(off * view.scale, 3.0f) << view.what;
    const Lines street = app::street_under(
        view.grid, shown, car, 0.5f * budget.pixel, budget.spacing,
        app::map_line_level(budget, app::shown_map_line_level(view.grid, budget)).tolerance);
    ASSERT_EQ(street.size(), 1u) << view.what;
    EXPECT_LE(to_painted(street[0].front(), shown), budget.spacing) << view.what;
    EXPECT_LE(to_painted(street[0].back(), shown), budget.spacing) << view.what;
    const MapPoint marker{0.5f * side + car.x * view.scale, 0.5f * side + car.y * view.scale};
    gui::Context ctx;
    ctx.make_current();
    ctx.begin_frame({side, side, 1.0f, 1.0f / 60.0f});
    ImDrawList& draw = *ImGui::GetForegroundDrawList();
    view.paint(draw, view.grid, car, goal);
    // Both views' thin stroke.
    EXPECT_LE(to_triangles_of(draw, IM_COL32(210, 216, 228, 255), marker), 0.5f) << view.what;
    ctx.end_frame();
  }
}

// A grid of one-block streets whose every fourth row and column are shown
// whole: the street under a car on a dropped row, between two dropped
// columns, runs straight along its row (never onto a crossing street) from
// the shown column on one side to the one on the other, simplified as a
// kept street is, and passes through the car; a car on a shown street
// needs none.
TEST(MapLines, TheStreetUnderTheCarRunsOnToTheRoadsShown) {
  constexpr float gap = 4.0f;
  const Lines grid = street_grid(17, gap, 0.0f);
  Lines shown;
  for (int k = 0; k <= 16; k += 4) {
    shown.push_back({{0.0f, gap * k}, {gap * 16, gap * k}});
    shown.push_back({{gap * k, 0.0f}, {gap * k, gap * 16}});
  }
  const MapPoint car{gap * 5.5f, gap * 6.0f};
  const Lines street = app::street_under(grid, shown, car, 0.5f, 1.0f, 0.5f);
  ASSERT_EQ(street.size(), 1u);
  const MapPolyline& run = street[0];
  // Straight along the row: simplified to its two ends.
  EXPECT_EQ(run.size(), 2u);
  for (const MapPoint p : run) EXPECT_EQ(p.y, car.y) << p.x;
  const auto [lo, hi] = std::minmax(run.front().x, run.back().x);
  EXPECT_EQ(lo, gap * 4.0f);
  EXPECT_EQ(hi, gap * 8.0f);
  EXPECT_LE(to_painted(car, street), 1e-4f);
  EXPECT_TRUE(app::street_under(grid, shown, {gap * 4.0f, gap * 6.5f}, 0.5f, 1.0f, 0.5f).empty());
}

// A car driving in small steps along a dropped street, across its
// junctions, over a shown street and diagonally across blocks, on both
// views' grids: the street kept with the lines is, at every step, the one a
// fresh look finds, and it is looked for afresh on only a few of the steps.
TEST(MapLines, TheCarsStreetIsKeptWhileItIsProvablyTheSame) {
  struct Drive {
    const char* what;
    Lines grid;
    app::MapLineBudget budget;
    float gap;
  };
  app::MapLineBudget view_budget = app::view_map_line_budget(720.0f, 720.0f, 1.0f);
  const Drive drives[] = {
      {"view map", street_grid(25, 5.0f, 0.0f), view_budget, 5.0f},
      {"view map, wobbly", street_grid(25, 5.0f, 0.3f), view_budget, 5.0f},
      {"minimap", street_grid(25, 2.5f, 0.0f), app::minimap_line_budget(1.0f), 2.5f},
  };
  for (const Drive& drive : drives) {
    const app::MapPolylines roads(drive.grid);
    const Lines shown = roads.shown(drive.budget);
    const float near = 0.5f * drive.budget.pixel;
    const float tolerance =
        app::map_line_level(drive.budget, roads.shown_level(drive.budget)).tolerance;
    const float g = drive.gap;
    // The row farthest from every street shown.
    float row = 0.0f, off = -1.0f;
    for (const MapPolyline& block : drive.grid) {
      const MapPoint mid{0.5f * (block.front().x + block.back().x),
                         0.5f * (block.front().y + block.back().y)};
      const float d = to_painted(mid, shown);
      if (block.front().y == block.back().y && d > off) {
        off = d;
        row = std::round(mid.y / g);
      }
    }
    // Along that row a little off it, across the shown columns, up a column
    // through its junctions and back diagonally across the blocks.
    const MapPoint way[] = {{g * 1.5f, g * (row + 0.03f)},
                            {g * 20.5f, g * (row + 0.03f)},
                            {g * 20.0f, g * (row + 0.03f)},
                            {g * 20.0f, g * 23.0f},
                            {g * 2.2f, g * 3.3f}};
    std::size_t steps = 0;
    for (std::size_t k = 0; k + 1 < std::size(way); ++k) {
      const MapPoint a = way[k], b = way[k + 1];
      const int n = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / (0.005f * g));
      for (int i = 0; i < n; ++i, ++steps) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const MapPoint car{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        ASSERT_EQ(roads.street_under(drive.budget, car),
                  app::street_under(drive.grid, shown, car, near, drive.budget.spacing, tolerance))
            << drive.what << " at " << car.x << ", " << car.y;
      }
    }
    ASSERT_GT(steps, 1000u) << drive.what;
    EXPECT_LT(roads.street_looks() * 5, steps) << drive.what << ": " << roads.street_looks();
  }
}

// A path's halvings, made once down to a fine tolerance, give at every
// coarser one the very points its simplification does: on jagged paths
// and on regular zigzags (whose points stand equally far, where which one
// halves first is settled by the middle), at tolerances on and about their
// points' own distances.
TEST(MapLines, HalvingsGiveEachToleranceItsOwnSimplification) {
  std::uint64_t state = 0x5EEDull;
  const auto jitter = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / 16777216.0f - 0.5f;
  };
  Lines paths;
  for (const std::size_t n : {1u, 2u, 3u, 9u, 64u, 257u}) {
    MapPolyline jagged, zigzag;
    for (std::size_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(i);
      jagged.push_back({x, 8.0f * jitter()});
      zigzag.push_back({x, i % 2 ? 1.0f : -1.0f});
    }
    paths.push_back(jagged);
    paths.push_back(zigzag);
  }
  app::map_lines::SimplifyScratch scratch;
  std::vector<std::size_t> want, got;
  for (const MapPolyline& path : paths) {
    app::map_lines::Halvings halvings;
    halvings.make(path, 0.01f, scratch);
    for (const float tolerance : {0.01f, 0.5f, 0.99f, 1.0f, 1.01f, 2.0f, 3.7f, 100.0f}) {
      app::map_lines::simplified_indices(path, tolerance, scratch, want);
      halvings.indices_at(tolerance, scratch, got);
      EXPECT_EQ(got, want) << path.size() << " points at " << tolerance;
    }
  }
}

// Finding the level shown costs about what thinning that level alone does,
// however many finer levels pass the bounds first: on street grids of ever
// more streets 8 pixels apart, shown ever coarser (their points past the
// bound at every finer level), the work of finding the level (the points
// its simplifications measure and the kept stretches its look-ups compare)
// stays within a few times that level's own. A level looked at and over
// the bound costs what it paints up to the bound, not all its streets.
TEST(MapLines, FindingTheLevelShownCostsAboutOneLevel) {
  const app::MapLineBudget budget = frame_budget(1.0f, 24'000, 5.0f, 6.6f, 2600.0f);
  int last = 0;
  for (const std::size_t n : {80u, 160u, 320u}) {
    const Lines grid = street_grid(n + 1, 8.0f, 2.4f);
    const app::MapLineWork work = app::map_line_work(grid, budget);
    const std::string what = std::to_string(n) + " streets each way";
    EXPECT_GT(work.level, last) << what;
    last = work.level;
    EXPECT_LE(static_cast<double>(work.finding), 5.5 * static_cast<double>(work.level_alone))
        << what << " at level " << work.level;
  }
  EXPECT_GE(last, 12);
}

// A drawing no level fits, its longest road alone past the area bound: what
// is painted is at least as long as any road it leaves out (the longest
// road painted as far as the bound lets it, not dropped for shorter ones).
TEST(MapLines, TheLastResortPaintsAtLeastAsLongAsAnyRoadItLeavesOut) {
  Lines drawing = {{{-500.0f, 0.0f}, {500.0f, 0.0f}}};
  for (int i = 0; i < 6; ++i) {
    // Short roads far apart, each its own way.
    const float a = 0.5f * static_cast<float>(i);
    const MapPoint from{-300.0f + 120.0f * static_cast<float>(i), 400.0f};
    const float len = 100.0f + 40.0f * static_cast<float>(i);
    drawing.push_back({from, {from.x + len * std::cos(a), from.y + len * std::sin(a)}});
  }
  for (const double area : {500.0, 800.0}) {
    const std::string what = "an area of " + std::to_string(area);
    app::MapLineBudget budget;
    budget.pixel = 1.0f;
    budget.max_points = 100;
    budget.spacing = 5.0f;
    budget.paint_width = 1.0f;
    budget.max_area = area;
    ASSERT_EQ(app::shown_map_line_level(drawing, budget), 32) << what;
    const Lines shown = app::thin_map_lines(drawing, budget);
    EXPECT_LE(app::painted_area(shown, budget.paint_width), area + 1e-3) << what;
    EXPECT_LE(app::painted_points(shown), budget.max_points) << what;
    const float total = painted_length(shown);
    for (const MapPolyline& road : app::thin_map_lines_at(drawing, budget, 31)) {
      bool painted = false;
      for (const MapPolyline& l : shown) painted = painted || l.front() == road.front();
      if (!painted) {
        EXPECT_GE(total, painted_length({road})) << what;
      }
    }
  }
}

// However small the bound and however many ways the roads run, the points
// and area painted stay under it, at the finest level that does: a bent
// grid at a quarter of its pixel, and a fan of roads each its own way.
TEST(MapLines, TheBoundHoldsWhateverTheDrawing) {
  Lines fan;
  for (int i = 0; i < 400; ++i) {
    const float a = 0.0157f * static_cast<float>(i);
    fan.push_back({{0.0f, 0.0f}, {60.0f * std::cos(a), 60.0f * std::sin(a)}, {0.0f, 1.0f * i}});
  }
  struct Case {
    const char* name;
    Lines lines;
    app::MapLineBudget budget;
  };
  const Case cases[] = {
      {"a bent grid, 400 points", street_grid(20, 3.0f, 0.9f), {0.25f, 400}},
      {"a bent grid, 10 points", street_grid(20, 3.0f, 0.9f), {0.25f, 10}},
      {"a fan, 100 points", fan, {1.0f, 100}},
      {"a fan under the minimap's frame", fan, frame_budget(1.0f, 1'600, 5.0f, 6.6f, 60.0f)},
  };
  for (const Case& c : cases) {
    const Lines shown = app::thin_map_lines(c.lines, c.budget);
    EXPECT_LE(app::painted_points(shown), c.budget.max_points) << c.name;
    EXPECT_GT(app::painted_points(shown), 0u) << c.name;
    if (c.budget.max_area > 0.0) {
      EXPECT_LE(app::painted_area(shown, c.budget.paint_width, c.budget.shown_half),
                c.budget.max_area)
          << c.name;
    }
    const int level = app::shown_map_line_level(c.lines, c.budget);
    EXPECT_EQ(shown, app::thin_map_lines_at(c.lines, c.budget, level)) << c.name;
    if (level > 0) {
      const Lines finer = app::thin_map_lines_at(c.lines, c.budget, level - 1);
      EXPECT_TRUE(
          app::painted_points(finer) > c.budget.max_points ||
          (c.budget.max_area > 0.0 &&
           app::painted_area(finer, c.budget.paint_width, c.budget.shown_half) > c.budget.max_area))
          << c.name;
    }
  }
}

// A point far off the map, at infinity or not a number, is held far off on
// its own side: what is painted runs from the road's near end out of the
// screen in the road's direction, and every coordinate stays finite.
TEST(MapLines, APointFarOffTheMapStaysOnItsSide) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    MapPoint far;
    int sx, sy;  // the side it lies on, per axis (0: at the road's start)
  };
  const Case cases[] = {{{1e30f, 0.0f}, 1, 0}, {{-1e30f, 3.0f}, -1, 0}, {{inf, 0.0f}, 1, 0},
                        {{0.0f, -inf}, 0, -1}, {{-inf, inf}, -1, 1},    {{1e30f, -1e30f}, 1, -1},
                        {{3e9f, 2e9f}, 1, 1}};
  const app::MapLineBudget budgets[] = {{1.0f, SIZE_MAX}, frame_budget(1.0f, 800, 5.0f, 6.6f, 140)};
  for (const app::MapLineBudget& budget : budgets) {
    for (const Case& c : cases) {
      const std::string what = std::to_string(c.far.x) + ", " + std::to_string(c.far.y);
      // A road from the map's middle out to the far point, and a short one
      // away from it that stays.
      Lines lines = {{{0.0f, 0.0f}, {4.0f, 1.0f}, c.far}, {{-3.0f, -30.0f}, {3.0f, -30.0f}}};
      const Lines shown = app::thin_map_lines(lines, budget);
      bool reached = false;
      for (const MapPolyline& l : shown) {
        for (const MapPoint& p : l) {
          ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << what;
          // Far along the far point's side: more than a screen away.
          if (std::fabs(p.x) > 1e4f || std::fabs(p.y) > 1e4f) {
            reached = true;
            EXPECT_TRUE(c.sx == 0 ? std::fabs(p.x) < 10.0f : p.x * float(c.sx) > 1e4f) << what;
            EXPECT_TRUE(c.sy == 0 ? std::fabs(p.y) < 10.0f : p.y * float(c.sy) > 1e4f) << what;
          }
        }
      }
      EXPECT_TRUE(reached) << what;
      EXPECT_LE(to_painted({-3.0f, -30.0f}, shown), 1.0f) << what;
    }
  }
}

// The same lines asked for at two pixel sizes get each their own thinning,
// and asking again gives the first size's back.
TEST(MapLines, EachPixelSizeGetsItsOwnThinning) {
  const Lines grid = street_grid(20, 3.0f, 0.9f);
  const app::MapPolylines lines(grid);
  const Lines fine = app::thin_map_lines(grid, 1.0f, 400);
  const Lines coarse = app::thin_map_lines(grid, 0.25f, 400);
  EXPECT_NE(fine, coarse);
  EXPECT_EQ(lines.shown({1.0f, 400}), fine);
  EXPECT_EQ(lines.shown({0.25f, 400}), coarse);
  EXPECT_EQ(lines.shown({1.0f, 400}), fine);
  EXPECT_EQ(lines.shown({1.0f, SIZE_MAX}), app::thin_map_lines(grid, 1.0f, SIZE_MAX));
  // Each with the level it is shown at.
  EXPECT_EQ(lines.shown_level({0.25f, 400}), app::shown_map_line_level(grid, {0.25f, 400}));
  EXPECT_EQ(lines.shown({0.25f, 400}),
            app::thin_map_lines_at(grid, {0.25f, 400}, lines.shown_level({0.25f, 400})));
}

}  // namespace map_lines_test
