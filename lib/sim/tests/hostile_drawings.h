#pragma once
// Drawings that ask the race for as much as a careless or hostile author
// can, one family per rule of the drawing budget, each sized by one number
// so that a test can put it just inside or just outside its rule (and a
// benchmark can race the worst accepted one). All are SVG texts at one
// drawing unit per world unit, driven as they are compiled.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "sim/road_svg.h"

namespace sim_test {

using HostilePoints = std::vector<skorv_racer_sim::road_svg::Point>;

inline void append_number(std::string& out, double v) {
  char buf[32];
  // Fixed notation: the reader takes no exponents.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// One road stroke through the points ("M x,y L x,y ..."), closed with z when
// asked.
inline std::string hostile_path(const HostilePoints& pts, double width, bool closed = false) {
  std::string d;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    d += i == 0 ? "M " : " L ";
    append_number(d, pts[i].x);
    d += ',';
    append_number(d, pts[i].y);
  }
  if (closed) d += " z";
  std::string out = R"(<path class="ring" fill="none" stroke-width=")";
  append_number(out, width);
  return out + R"(" d=")" + d + "\"/>\n";
}

inline std::string hostile_svg(const std::string& paths) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
         "<line id=\"scale:100\" x1=\"0\" y1=\"-1000\" x2=\"100\" y2=\"-1000\"/>\n" +
         paths + "</svg>\n";
}

// Dense points on one long road: a closed square loop 9,377.34375 units on a
// side (2,000.5 route pieces of length) through `points` evenly spaced points
// (one more where z closes it), 10 wide.
inline std::string dense_loop(std::size_t points) {
  constexpr double SIDE = 9377.34375;
  HostilePoints pts;
  for (std::size_t i = 0; i < points; ++i) {
    const double s = 4.0 * SIDE * static_cast<double>(i) / static_cast<double>(points);
    const int side = static_cast<int>(s / SIDE);
    const double t = s - SIDE * side;
    const double corner[4][2] = {{0, 0}, {SIDE, 0}, {SIDE, SIDE}, {0, SIDE}};
    const double dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    pts.push_back({corner[side][0] + dir[side][0] * t, corner[side][1] + dir[side][1] * t});
  }
  return hostile_svg(hostile_path(pts, 10.0, true));
}

// Long straight roads of short curves: `roads` roads side by side, 30 apart,
// from (0, 0) to (3 curves, 0), road k running along y = 30 k on `curves`
// cubic curves 3 units long each (eight points apiece), 10 wide. Every road
// meets the others at both ends.
inline std::string short_curves(std::size_t roads, std::size_t curves) {
  std::string paths;
  const double end = 3.0 * static_cast<double>(curves);
  for (std::size_t k = 0; k < roads; ++k) {
    const double y = 30.0 * static_cast<double>(k);
    std::string d = "M 0,0";
    if (k > 0) {
      d += " L 0,";
      append_number(d, y);
    }
    for (std::size_t c = 0; c < curves; ++c) {
      const double x = 3.0 * static_cast<double>(c);
      d += " C";
      for (double dx : {1.0, 2.0, 3.0}) {
        d += ' ';
        append_number(d, x + dx);
        d += ',';
        append_number(d, y);
      }
    }
    if (k > 0) {
      d += " L ";
      append_number(d, end);
      d += ",0";
    }
    paths += R"(<path class="ring" fill="none" stroke-width="10" d=")" + d + "\"/>\n";
  }
  // The first road alone would be a dead end at both ends: a loop under it
  // closes the way back.
  paths += hostile_path({{end, 0}, {end, -100}, {0, -100}, {0, 0}}, 10.0);
  return hostile_svg(paths);
}

// Many tiny wide pieces on one spot: a road `width` wide that comes in from
// the west, runs back and forth `folds` times over one unit, every turn a
// fold, and leaves east; a plain road 300 below closes the loop.
inline std::string folded_spot(std::size_t folds, double width) {
  HostilePoints pts{{-100.0, 10.0}};
  for (std::size_t i = 0; i <= folds; ++i) {
    pts.push_back({static_cast<double>(i % 2) + 10.0, 10.0 + 0.01 * static_cast<double>(i)});
  }
  pts.push_back({120.0, 10.0});
  return hostile_svg(hostile_path(pts, width) +
                     hostile_path({{120, 10}, {120, -300}, {-100, -300}, {-100, 10}}, 10.0));
}

// A wide zig-zag: `teeth` turns of a right angle 10 apart along y = 10 and
// 20, `width` wide, closed by a plain road 300 below.
inline std::string zigzag(std::size_t teeth, double width) {
  HostilePoints pts;
  for (std::size_t i = 0; i <= teeth; ++i) {
    pts.push_back({10.0 * static_cast<double>(i), 10.0 + 10.0 * static_cast<double>(i % 2)});
  }
  const double end = 10.0 * static_cast<double>(teeth);
  const double end_y = pts.back().y;
  return hostile_svg(hostile_path(pts, width) +
                     hostile_path({{end, end_y}, {end, -300}, {0, -300}, {0, 10}}, 10.0));
}

// A wide roundabout: a ring of `spokes` arcs of radius `radius` around
// (128, 128), the middle of one square of the pavement grid, each arc of
// eight pieces, a straight spoke from every junction out to an outer ring of
// radius 600; everything `width` wide.
inline std::string roundabout(std::size_t spokes, double radius, double width) {
  constexpr double CX = 128.0;
  constexpr double CY = 128.0;
  constexpr double OUTER = 600.0;
  const double n = static_cast<double>(spokes);
  auto at = [&](double r, double a) {
    return skorv_racer_sim::road_svg::Point{CX + r * std::cos(a), CY + r * std::sin(a)};
  };
  std::string paths;
  for (std::size_t k = 0; k < spokes; ++k) {
    const double a0 = 2.0 * std::numbers::pi * static_cast<double>(k) / n;
    const double a1 = 2.0 * std::numbers::pi * static_cast<double>(k + 1) / n;
    for (double r : {radius, OUTER}) {
      HostilePoints arc;
      for (int j = 0; j <= 8; ++j) arc.push_back(at(r, a0 + (a1 - a0) * j / 8.0));
      paths += hostile_path(arc, width);
    }
    paths += hostile_path({at(radius, a0), at(OUTER, a0)}, width);
  }
  return hostile_svg(paths);
}

// Many points over many roads: a ring of `arcs` arcs around the origin,
// each one road of `points` points `spacing` apart (its ends shared with the
// arcs beside it), 6 wide. Points are whole units, so that a million of them
// fit the reader's byte limit.
inline std::string dense_ring(std::size_t arcs, std::size_t points, double spacing) {
  std::string paths;
  const double n = static_cast<double>(arcs);
  const double m = static_cast<double>(points - 1);
  const double radius = n * m * spacing / (2.0 * std::numbers::pi);
  for (std::size_t k = 0; k < arcs; ++k) {
    HostilePoints arc;
    arc.reserve(points);
    for (std::size_t j = 0; j < points; ++j) {
      // The last arc ends exactly where the first begins.
      const double turn = k + 1 == arcs && j + 1 == points
                              ? 0.0
                              : (static_cast<double>(k) + static_cast<double>(j) / m) / n;
      const double a = 2.0 * std::numbers::pi * turn;
      arc.push_back({std::round(radius * std::cos(a)), std::round(radius * std::sin(a))});
    }
    paths += hostile_path(arc, 6.0);
  }
  return hostile_svg(paths);
}

// Many roads: an n x n grid of crossings `spacing` apart, each side of each
// block one straight two-point street, 6 wide (2 n (n - 1) roads).
inline std::string street_grid(std::size_t n, double spacing) {
  std::string paths;
  const auto at = [spacing](std::size_t i) { return spacing * static_cast<double>(i); };
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      paths += hostile_path({{at(col), at(row)}, {at(col + 1), at(row)}}, 6.0);
      paths += hostile_path({{at(row), at(col)}, {at(row), at(col + 1)}}, 6.0);
    }
  }
  return hostile_svg(paths);
}

// The worst accepted drawing of each family that asks the whole-map views
// (the minimap and the view map) for the most: a ring of dense arcs at the
// drawing's point limit, and a street grid at its road limit.
struct WholeMapDrawing {
  std::string_view name;
  std::string svg;
};
inline std::vector<WholeMapDrawing> whole_map_drawings() {
  // The ring: 997,500 points in 16.6 MB, each arc 3,500 points over 8,747.5
  // units and two arcs in reach, 7,933 route pieces (3,700 points an arc are
  // refused). The grid: 19,800 roads 55 apart (50 apart are refused).
  return {{"a ring of dense arcs", dense_ring(285, 3500, 2.5)},
          {"a street grid", street_grid(100, 55.0)}};
}

// Each family at the edge of its rule: the worst drawing of it the budget
// takes, and one step past that, which it refuses.
struct HostileFamily {
  std::string_view name;
  std::string inside;
  std::string outside;
};
inline std::vector<HostileFamily> hostile_families() {
  std::vector<HostileFamily> out;
  // 6,191 points and z's closing point plus 37,509.375 units of road
  // (2,000.5 pieces): 8,191.5 pieces, then 8,192.5.
  out.push_back({"dense points on one long road", dense_loop(6190), dense_loop(6191)});
  // 8.16 pieces a curve and 0.16 for the loop beside it.
  out.push_back(
      {"a long straight road of short curves", short_curves(1, 982), short_curves(1, 983)});
  out.push_back({"four straight roads of short curves side by side", short_curves(4, 248),
                 short_curves(4, 249)});
  // Each fold of a road 60 wide lays half its width squared, 1,800, over a
  // patch as wide as the road: the sixth takes the squares near the spot
  // past four layers of 256. A road 6 wide lays 18 a fold.
  out.push_back({"many tiny wide pieces on one spot", folded_spot(5, 60.0), folded_spot(6, 60.0)});
  out.push_back(
      {"many tiny narrow pieces on one spot", folded_spot(55, 6.0), folded_spot(56, 6.0)});
  // 10 units a tooth, each turn a right angle: about 0.094 layers a unit of
  // width.
  out.push_back({"a wide zig-zag", zigzag(100, 41.5), zigzag(100, 42.0)});
  out.push_back({"a wide roundabout", roundabout(8, 50.0, 87.5), roundabout(8, 50.0, 88.0)});
  return out;
}

}  // namespace sim_test
