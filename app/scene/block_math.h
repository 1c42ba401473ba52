#pragma once
// Small sums the scenery and the buildings both place their props with.
#include <bit>
#include <cstdint>
#include <numbers>

#include "sim/obstacle.h"

namespace playtest {

inline constexpr double kPi = std::numbers::pi;
// Five blocks from c is as far ahead as any block query may reach.
inline constexpr std::uint64_t kLastFirstBlock = UINT64_MAX - 5;

// A double's bits, as the variant hashes take it.
inline std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

inline double centre_x(const skorv_racer_sim::road::Obstacle& o) {
  return (o.min_x + o.max_x) / 2.0;
}
inline double centre_z(const skorv_racer_sim::road::Obstacle& o) {
  return (o.min_z + o.max_z) / 2.0;
}

}  // namespace playtest
