#pragma once
// The roads a racer can drive, whatever their source: directed chains of
// constant-curvature pieces between two junctions, positions on them, and
// sampled cross-sections.
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/road_pose.h"
#include "sim/segment_foot.h"

namespace skorv_racer_sim::road {

// One constant-curvature piece of an edge.
struct EdgePiece {
  double start = 0.0;  // distance along the edge where the piece begins
  double length = 0.0;
  double curvature = 0.0;  // signed, 0.0 when straight
  double heading = 0.0;    // at the piece's start
  double x = 0.0;          // start point
  double y = 0.0;

  bool operator==(const EdgePiece&) const = default;
};

// From a point to a straight piece (authored pieces are straight), with the
// cosine c and sine s of the piece's heading worked out beforehand.
inline double piece_distance(const EdgePiece& p, double c, double s, double x, double y) {
  return segment_foot(p.x, p.y, c, s, p.length, x, y).distance;
}

// The same with the heading's cosine and sine still to work out.
inline double piece_distance(const EdgePiece& p, double x, double y) {
  return piece_distance(p, std::cos(p.heading), std::sin(p.heading), x, y);
}

// A directed road edge. Pieces are in order of increasing start and never
// empty; copies are deep.
struct RouteEdge {
  std::vector<EdgePiece> pieces;
  std::uint64_t from = 0;   // junction where the edge begins (a block index on generated roads)
  std::uint64_t to = 0;     // junction where it ends
  double half_width = 0.0;  // half the paved width
  double length = 0.0;      // the end of the last piece, never negative
  std::uint8_t kind = 0;    // generated: 0 MAIN, 1 secret; authored: 0 ring road, 1 street

  // The point and heading at distance d, clamped to [0, length] (NaN counts
  // as 0). An edge without pieces or with a negative or NaN length ends the
  // program.
  RoadPose point_at(double d) const;

  bool operator==(const RouteEdge&) const = default;
};

// A position on a road source.
struct RouteCursor {
  double distance = 0.0;   // along the current edge, in [0, edge length] after any move
  std::uint64_t edge = 0;  // generated: the block index; authored: the edge's index
  std::uint8_t kind = 0;   // generated: 0 MAIN, 1 secret; authored: always 0

  bool operator==(const RouteCursor&) const = default;
};

// A sampled cross-section of a road.
struct RouteStation {
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;
  double half_width = 0.0;

  bool operator==(const RouteStation&) const = default;
};

}  // namespace skorv_racer_sim::road
