#pragma once
// The one wall of a drawn road, read by the hold that keeps a car on it and
// by the rails drawn along it.
//
// Each straight piece of a compiled road gives a band: the points within its
// reach (the road's half width plus the window's shoulder) of the piece's
// centre segment, round at both ends. The pieces are the drawing's points
// thinned once, where the graph is compiled, to a station gap apart
// (sim/authored_graph.h): the hold asks their bands of the graph
// (AuthoredGraph::bands_near) and the rails and asphalt those of the route
// stations, which stand on every piece's start and trace the same segments.
// The rails stand RAIL_BEYOND_HOLD outside the union of the bands (a car's
// side and a rail's half width), on every point that far from the nearest
// band. Where two bands come closer
// than twice that, no point lies that far from both: no rail stands in the
// strip between them, and the bands are joined across it.
//
// So the ground a car's middle may cover is the union of the bands grown by
// RAIL_BEYOND_HOLD and shrunk back by as much: the bands, every strip too
// thin for a car and a rail beside each road, and round the end of each
// such strip (the point of a fork's V, a hairpin, a concave corner) an arc
// of that radius round the point where the two rails meet. A car held on
// that ground always has its rail just beyond its side, never has one under
// its body, and needs a step of more than twice RAIL_BEYOND_HOLD to pass
// from one side of a rail to the other.
#include <cmath>
#include <optional>
#include <span>

#include "sim/road_pose.h"
#include "sim/segment_foot.h"

namespace skorv_racer_sim::road {

// The widest car's reach from its middle (wheel reach times the widest
// width); the car meshes check that none reaches further.
inline constexpr double WALL_CAR_HALF_WIDTH = 0.66 * 1.25;
inline constexpr double RAIL_HALF_WIDTH = 0.35;
// How far a rail's centre line stands outside the bands.
inline constexpr double RAIL_BEYOND_HOLD = WALL_CAR_HALF_WIDTH + RAIL_HALF_WIDTH;
// How far beyond the bands a rail reaches, to its outer face.
inline constexpr double RAIL_OUTER_FACE = RAIL_BEYOND_HOLD + RAIL_HALF_WIDTH;

// One straight piece's band: the points within `reach` of the segment from
// a to b.
// Its segment's unit way and length are kept with it, so that every foot
// asked of it is found without a square root.
struct Band {
  double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
  double reach = 0.0;
  double c = 0.0, s = 0.0, length = 0.0;
};

// The band of the segment from (ax, ay) to (bx, by).
inline Band band_between(double ax, double ay, double bx, double by, double reach) {
  const double dx = bx - ax, dy = by - ay;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0)) return {ax, ay, bx, by, reach, 0.0, 0.0, 0.0};
  return {ax, ay, bx, by, reach, dx / length, dy / length, length};
}

// The foot of a point on a band's segment.
inline SegmentFoot band_foot(const Band& b, double x, double y) {
  return segment_foot(b.ax, b.ay, b.c, b.s, b.length, x, y);
}

// How far the point lies outside the band (negative inside).
inline double band_excess(const Band& b, double x, double y) {
  return band_foot(b, x, y).distance - b.reach;
}

// How near the band's segment a rail's centre must come for the band to cut
// it: RAIL_BEYOND_HOLD beyond its reach, less `hair` (the rail line of its
// own band lies on that boundary, and rounding must not cut it).
inline double rail_cut_distance(const Band& b, double hair) {
  return b.reach + RAIL_BEYOND_HOLD - hair;
}

// Whether the band cuts a rail whose centre is at the point.
inline bool band_cuts_rail(const Band& b, double x, double y, double hair) {
  return band_foot(b, x, y).distance < rail_cut_distance(b, hair);
}

// Whether a rail's centre stands at the point: no band cuts it there.
bool rail_stands(std::span<const Band> near, double x, double y, double hair);

// What the wall does with a car's middle at a point outside every band,
// given every band within twice RAIL_BEYOND_HOLD of it.
struct WallVerdict {
  // The point lies on the joined ground (in a strip, a corner's fill): the
  // car is free there.
  bool free = false;
  // Otherwise, where the end of a strip holds it, when that is nearer than
  // any band: on the arc round the rails' meeting point.
  std::optional<PlanePoint> arc;
};
WallVerdict wall_verdict(std::span<const Band> near, double x, double y);

// How far the point lies from the nearest point beyond every rail, given
// every band within twice RAIL_BEYOND_HOLD of it: RAIL_BEYOND_HOLD or more
// on the ground a car's middle may cover, exactly that on its edge.
double ground_clearance(std::span<const Band> near, double x, double y);

}  // namespace skorv_racer_sim::road
