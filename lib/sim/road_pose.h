#pragma once
// A point and heading in the road plane, and the arc step every piece of road
// is integrated with. Headings run from +x toward +y: heading h points along
// (cos h, sin h) and is never wrapped along a road.
#include <cmath>
#include <numbers>

namespace skorv_racer_sim::road {

struct RoadPose {
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;

  bool operator==(const RoadPose&) const = default;
};

struct PlanePoint {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const PlanePoint&) const = default;
};

// Below this magnitude a curvature is integrated as a straight line.
inline constexpr double STRAIGHT_CURVATURE = 1e-12;

// Advances a pose by length along a constant curvature. Each coordinate gets
// exactly one addition, so chains of steps sum in a fixed order.
inline RoadPose arc_step(RoadPose p, double curvature, double length) {
  if (std::fabs(curvature) < STRAIGHT_CURVATURE) {
    p.x += length * std::cos(p.heading);
    p.y += length * std::sin(p.heading);
    return p;
  }
  const double turned = p.heading + curvature * length;
  p.x += (std::sin(turned) - std::sin(p.heading)) / curvature;
  p.y += (std::cos(p.heading) - std::cos(turned)) / curvature;
  p.heading = turned;
  return p;
}

// The point at signed lateral offset o: positive o lies on the side of
// increasing heading (left of the road with +y up).
inline PlanePoint lateral_offset(const RoadPose& p, double o) {
  return {p.x - o * std::sin(p.heading), p.y + o * std::cos(p.heading)};
}

// Wraps an angle into (-pi, pi].
inline double wrap_angle(double a) {
  constexpr double pi = std::numbers::pi;
  double w = std::fmod(a + pi, 2.0 * pi);
  if (w < 0.0) w += 2.0 * pi;
  w -= pi;
  return w == -pi ? pi : w;
}

}  // namespace skorv_racer_sim::road
