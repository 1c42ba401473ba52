#pragma once
// A flat quad of the road the player sees (strip, rail or dash), the
// heights the quads stand at, and a rail's run of quads: what every quad
// builder of the route makes and the scene reads.
#include <array>
#include <cstddef>

namespace playtest {

using Corner = std::array<float, 3>;  // x, height, z

// Four corners of a flat road quad in strip order: corners 0 and 1 across the
// road at the near station, 2 and 3 across it at the far station, with 1 and
// 2 on the same side.
struct RoadQuad {
  std::array<Corner, 4> corners{};

  bool operator==(const RoadQuad&) const = default;
};

inline constexpr double STRIP_LIFT = 0.08;
inline constexpr double DASH_LIFT = 0.04;  // on top of the strip lift
inline constexpr double CURB_RAIL_HEIGHT = 0.3;
inline constexpr double GUARD_RAIL_HEIGHT = 0.85;
inline constexpr double DASH_HALF_WIDTH = 0.24;
inline constexpr double DASH_MAX_LENGTH = 6.0;
// Rails on another road (by a crossing or a fork) are sunk out of sight
// rather than removed, so that the quad count (and with it the prop's vertex
// count) stays fixed. No dash is drawn within JUNCTION_CLEARANCE of a
// crossing.
inline constexpr double JUNCTION_CLEARANCE = 26.0;
inline constexpr double SUNK_RAIL_DROP = 40.0;

// One rail as its builder made it: `count` quads of a rail list from
// `first`, `stride` apart (a drawn road lists each rail's quads together; a
// generated road's left and right rails alternate, so each is every other
// quad). A view that must see past a rail sinks its whole run.
struct RailRun {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t stride = 1;

  bool operator==(const RailRun&) const = default;
};

}  // namespace playtest
