#pragma once
// A placed roadside object: what generated it, where it stands along and across
// its road, and its square footprint as an axis-aligned box in ground
// coordinates (the road plane's (x, y) is the ground's (x, z)). Spine and
// authored obstacles always stand clear of the road and its shoulder; their
// boxes stop cops and decide takedowns, never the player's car.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "sim/road_hash.h"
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

// The hash a drawn object's looks are chosen from (its shape, height and
// turn), of where it stands.
inline std::uint32_t variant_bits(const Obstacle& o) {
  return key_hash(std::bit_cast<std::uint64_t>(o.s) ^
                  std::rotl(std::bit_cast<std::uint64_t>(o.lateral), 17));
}

// How many quarter turns a building or piece of furniture is drawn at: bits 8
// and 9 of its variant hash, so that it stands square to the world axes.
inline std::uint32_t quarter_turns(const Obstacle& o) {
  return (variant_bits(o) >> 8) & 3u;
}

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

// One draw of the roadside obstacle stream, for spine segments and authored
// edges alike: four steps of the stream read as the distance along a stretch
// of `length`, the signed offset across it (at most 40 either side) and the
// half size. None when the obstacle would reach within `band` of the centre
// line; the stream moves on either way.
struct ObstacleDraw {
  double along = 0.0;
  double lateral = 0.0;
  double half_size = 0.0;
};

inline std::optional<ObstacleDraw> draw_obstacle(std::uint32_t& stream, double length,
                                                 double band) {
  const std::uint32_t x1 = stream;
  const std::uint32_t x2 = lcg_next(x1);
  const std::uint32_t x3 = lcg_next(x2);
  stream = lcg_next(x3);
  const double lateral = (2.0 * lcg_unit(x2) - 1.0) * 40.0;
  const double half_size = 0.4 + lcg_unit(x3) * (1.2 - 0.4);
  if (std::fabs(lateral) - half_size <= band) return std::nullopt;
  return ObstacleDraw{length * lcg_unit(x1), lateral, half_size};
}

}  // namespace skorv_racer_sim::road
