#pragma once
// Drawings a careless or hostile author could make while keeping inside the
// reader's limits, generated rather than stored: one long ring of dense
// points, a wide ring of many tiny pieces on one spot, a wide zig-zag strip,
// a wide roundabout of many short roads and a long straight ring made of
// short curves. Every one closes on itself, so that no road end is loose;
// the numbers pick the family's size.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/road_svg.h"

namespace scene_test {

namespace hostile {

using skorv_racer_sim::road_svg::Point;
using skorv_racer_sim::road_svg::RoadDrawing;
using skorv_racer_sim::road_svg::RoadPath;

inline constexpr double kTau = 2.0 * std::numbers::pi;

// `points` points on a circle of the given circumference, closed.
inline RoadDrawing dense_ring(std::size_t points, double circumference, double width) {
  RoadDrawing d;
  d.scale = 1.0;
  const double r = circumference / kTau;
  RoadPath road{{}, width, false};
  road.points.reserve(points + 1);
  for (std::size_t i = 0; i < points; ++i) {
    const double a = kTau * static_cast<double>(i) / static_cast<double>(points);
    road.points.push_back({r * std::cos(a), r * std::sin(a)});
  }
  road.points.push_back(road.points.front());
  d.roads.push_back(std::move(road));
  return d;
}

// A strip going back and forth `teeth` times between y = 0 and y = depth,
// `pitch` apart, closed by a straight road `back` under it.
inline RoadDrawing zig_zag(std::size_t teeth, double pitch, double depth, double back,
                           double width) {
  RoadDrawing d;
  d.scale = 1.0;
  RoadPath road{{}, width, false};
  for (std::size_t i = 0; i <= teeth; ++i) {
    road.points.push_back({pitch * static_cast<double>(i), i % 2 == 0 ? 0.0 : depth});
  }
  const double end = pitch * static_cast<double>(teeth);
  road.points.push_back({end + back, -back});
  road.points.push_back({-back, -back});
  road.points.push_back({0.0, 0.0});
  d.roads.push_back(std::move(road));
  return d;
}

// A ring of radius `radius` cut into `roads` roads of `points_per_road`
// points each, every road ending where the next begins.
inline RoadDrawing roundabout(std::size_t roads, std::size_t points_per_road, double radius,
                              double width) {
  RoadDrawing d;
  d.scale = 1.0;
  for (std::size_t k = 0; k < roads; ++k) {
    RoadPath road{{}, width, false};
    for (std::size_t i = 0; i <= points_per_road; ++i) {
      const double a =
          kTau *
          (static_cast<double>(k) + static_cast<double>(i) / static_cast<double>(points_per_road)) /
          static_cast<double>(roads);
      road.points.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    d.roads.push_back(std::move(road));
  }
  return d;
}

// A long thin rectangle `length` by `gap`, each long side drawn as short
// curves (a point every `step`, swinging `swing` to either side).
inline RoadDrawing straight_of_curves(double length, double gap, double step, double swing,
                                      double width) {
  RoadDrawing d;
  d.scale = 1.0;
  RoadPath road{{}, width, false};
  const auto n = static_cast<std::size_t>(length / step);
  for (std::size_t i = 0; i <= n; ++i) {
    road.points.push_back({step * static_cast<double>(i), i % 2 == 0 ? 0.0 : swing});
  }
  for (std::size_t i = n + 1; i-- > 0;) {
    road.points.push_back({step * static_cast<double>(i), gap + (i % 2 == 0 ? 0.0 : swing)});
  }
  road.points.push_back(road.points.front());
  d.roads.push_back(std::move(road));
  return d;
}

struct Family {
  std::string_view name;
  RoadDrawing drawing;
};

// The benchmark's families at the sizes of the drawings that stalled the
// race.
inline std::vector<Family> families() {
  std::vector<Family> out;
  out.push_back({"dense ring 400k", dense_ring(400'000, 90'000.0, 10.0)});
  out.push_back({"tiny wide pieces", zig_zag(2'042, 0.004, 1.8, 30.0, 200.0)});
  out.push_back({"wide zig-zag", zig_zag(5'939, 2.0, 13.0, 800.0, 200.0)});
  out.push_back({"wide roundabout", roundabout(25, 8, 50.0, 199.9)});
  out.push_back({"straight of curves", straight_of_curves(44'000.0, 200.0, 0.5, 0.05, 10.0)});
  return out;
}

}  // namespace hostile

}  // namespace scene_test
