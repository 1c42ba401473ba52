#pragma once
// Street grids drawn as a player would draw a large city, for the tests and
// benchmarks of the whole-map views: plain, bent at every other crossing,
// zigzag and turned, or jagged at random from a fixed seed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/road_svg.h"

namespace sim_test {

inline skorv_racer_sim::road_svg::RoadPath grid_road(
    std::vector<skorv_racer_sim::road_svg::Point> points) {
  return skorv_racer_sim::road_svg::RoadPath{std::move(points), 6.0, false};
}

// An n x n grid of crossings `gap` apart, each block side one two-point
// road; with `bend`, every other crossing of a row or column is pushed that
// far aside, so that no street runs straight on through a crossing and
// thinning alone keeps every point.
inline skorv_racer_sim::road_svg::RoadDrawing street_grid_drawing(std::size_t n, double gap,
                                                                  double bend = 0.0) {
  skorv_racer_sim::road_svg::RoadDrawing d;
  d.scale = 1.0;
  const auto at = [&](std::size_t along, std::size_t across) {
    return gap * static_cast<double>(along) + (across % 2 == 1 ? bend : 0.0);
  };
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      d.roads.push_back(
          grid_road({{at(col, row), at(row, col)}, {at(col + 1, row), at(row, col + 1)}}));
      d.roads.push_back(
          grid_road({{at(row, col), at(col, row)}, {at(row, col + 1), at(col + 1, row)}}));
    }
  }
  return d;
}

// An n x n grid of crossings `gap` apart turned `degrees` about the origin,
// each block side drawn as a zigzag of 7 points, six teeth `gap` / 6 long
// swinging `swing` either side of the street.
inline skorv_racer_sim::road_svg::RoadDrawing zigzag_grid_drawing(std::size_t n, double gap,
                                                                  double swing, double degrees) {
  skorv_racer_sim::road_svg::RoadDrawing d;
  d.scale = 1.0;
  const double c = std::cos(degrees * M_PI / 180.0), s = std::sin(degrees * M_PI / 180.0);
  const auto turned = [&](double x, double y) {
    return skorv_racer_sim::road_svg::Point{x * c - y * s, x * s + y * c};
  };
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      std::vector<skorv_racer_sim::road_svg::Point> along, across;
      for (std::size_t k = 0; k < 7; ++k) {
        const double off = k == 0 || k == 6 ? 0.0 : (k % 2 == 1 ? swing : -swing);
        const double u = gap * (static_cast<double>(col) + static_cast<double>(k) / 6.0);
        const double v = gap * static_cast<double>(row);
        along.push_back(turned(u, v + off));
        across.push_back(turned(v + off, u));
      }
      d.roads.push_back(grid_road(std::move(along)));
      d.roads.push_back(grid_road(std::move(across)));
    }
  }
  return d;
}

// An n x n grid of crossings `gap` apart, each block side a street of
// `points` points whose inner points stand up to `jag` times the gap aside
// at random, the same from `seed` on every platform.
inline skorv_racer_sim::road_svg::RoadDrawing jagged_grid_drawing(std::size_t n, double gap,
                                                                  std::size_t points, double jag,
                                                                  std::uint64_t seed) {
  std::uint64_t state = seed;
  // In [-1, 1).
  const auto jitter = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  };
  skorv_racer_sim::road_svg::RoadDrawing d;
  d.scale = 1.0;
  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t col = 0; col + 1 < n; ++col) {
      std::vector<skorv_racer_sim::road_svg::Point> along, across;
      for (std::size_t k = 0; k < points; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(points - 1);
        const bool end = k == 0 || k + 1 == points;
        const double u = gap * (static_cast<double>(col) + t);
        const double v = gap * static_cast<double>(row);
        along.push_back({u, v + (end ? 0.0 : jag * gap * jitter())});
        across.push_back({v + (end ? 0.0 : jag * gap * jitter()), u});
      }
      d.roads.push_back(grid_road(std::move(along)));
      d.roads.push_back(grid_road(std::move(across)));
    }
  }
  return d;
}

}  // namespace sim_test
