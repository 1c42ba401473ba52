#pragma once
// The small pieces both quad builders (the generated roads' and a drawn
// road's edge) make their corners from.
#include <cmath>

#include "route/road_quad.h"
#include "sim/road_pose.h"
#include "sim/route_edge.h"

namespace playtest::quad_parts {

inline Corner corner(skorv_racer_sim::road::PlanePoint p, float height) {
  return {static_cast<float>(p.x), height, static_cast<float>(p.y)};
}

// The point at lateral offset o beside a station, on its own heading.
inline skorv_racer_sim::road::PlanePoint beside(const skorv_racer_sim::road::RouteStation& s,
                                                double o) {
  return skorv_racer_sim::road::lateral_offset({s.x, s.y, s.heading}, o);
}

// Out of sight below the road, with the quad count kept.
inline void sink(RoadQuad& q) {
  for (Corner& c : q.corners) c[1] -= static_cast<float>(SUNK_RAIL_DROP);
}

// The heading from one point to another.
inline double heading_to(const skorv_racer_sim::road::RouteStation& from,
                         const skorv_racer_sim::road::RouteStation& to) {
  return std::atan2(to.y - from.y, to.x - from.x);
}

}  // namespace playtest::quad_parts
