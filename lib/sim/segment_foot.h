#pragma once
// The nearest point of a straight segment to a point: the one rule the
// graph's searches, the hold, the wall and the drawn road all measure by.
#include <cmath>

namespace skorv_racer_sim::road {

struct SegmentFoot {
  double along = 0.0;  // from the segment's start, clamped to [0, its length]
  double x = 0.0, y = 0.0;
  double distance_sq = 0.0;
  double distance = 0.0;
  bool past_end = false;  // the point lies beyond the segment's start or end
};

// The segment from (ax, ay) along the unit way (c, s) for `length`. A NaN
// offset along it counts as its start.
inline SegmentFoot segment_foot(double ax, double ay, double c, double s, double length, double x,
                                double y) {
  double u = (x - ax) * c + (y - ay) * s;
  const bool past_end = u < 0.0 || u > length;
  if (!(u > 0.0)) u = 0.0;
  if (u > length) u = length;
  const double fx = ax + u * c, fy = ay + u * s;
  const double d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
  return {u, fx, fy, d2, std::sqrt(d2), past_end};
}

// The segment from (ax, ay) to (bx, by); one of no length is its start.
inline SegmentFoot segment_foot_between(double ax, double ay, double bx, double by, double x,
                                        double y) {
  const double length = std::hypot(bx - ax, by - ay);
  if (!(length > 0.0)) return segment_foot(ax, ay, 1.0, 0.0, 0.0, x, y);
  return segment_foot(ax, ay, (bx - ax) / length, (by - ay) / length, length, x, y);
}

}  // namespace skorv_racer_sim::road
