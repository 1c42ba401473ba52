#pragma once
// The straight-line distance between two points of the ground plane.
#include <cmath>

namespace skorv_racer_sim {

inline double plane_distance(double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace skorv_racer_sim
