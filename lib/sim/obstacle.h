#pragma once
// A placed roadside object: what generated it, where it stands along and across
// its road, and its square footprint as an axis-aligned box in ground
// coordinates (the road plane's (x, y) is the ground's (x, z)). Spine and
// authored obstacles always stand clear of the road and its shoulder; their
// boxes stop cops and decide takedowns, never the player's car.
#include <cstdint>

#include "sim/road_pose.h"

namespace skorv_racer_sim::road {

struct Obstacle {
  std::uint64_t key = 0;  // spine segment index, or the edge_key of an authored edge
  double s = 0.0;         // distance along the spine (or the edge)
  double lateral = 0.0;   // signed offset of the centre along the left normal
  double half_size = 0.0;
  double min_x = 0.0;
  double min_z = 0.0;
  double max_x = 0.0;
  double max_z = 0.0;

  bool operator==(const Obstacle&) const = default;
};

// An obstacle standing at lateral offset from the road pose at s; the box is
// centred on it and not turned with the road.
inline Obstacle place_obstacle(std::uint64_t key, double s, double lateral, double half_size,
                               const RoadPose& pose) {
  const PlanePoint c = lateral_offset(pose, lateral);
  return {key,
          s,
          lateral,
          half_size,
          c.x - half_size,
          c.y - half_size,
          c.x + half_size,
          c.y + half_size};
}

}  // namespace skorv_racer_sim::road
