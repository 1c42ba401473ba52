#pragma once
// A drawn road's edge as the player sees it: the asphalt, the rails and the
// ground round its corners, built from the one wall the simulation holds a
// car by (sim/road_wall.h). A rail stands wherever its line (RAIL_BEYOND_HOLD
// outside its own band) lies no nearer any other band: there the hold stops a
// car's side at the rail's inner face. Where two bands come closer than a car
// and a rail beside each, no rail stands, and the car may cross. The asphalt
// is the union of the carriageways: each interval square to itself, every
// road end rounded at its own half width.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "route/road_quad.h"
#include "route/route_stations.h"
#include "sim/authored_graph.h"
#include "sim/road_pose.h"
#include "sim/route_edge.h"

namespace playtest {

// What a drawn road's edge adds to the frame: the strip (each interval square
// to itself, then the ground filling the outsides of corners and road ends)
// and the rails, grouped in runs: each run one rail the builder made whole
// (one side of one station list, or one arc round a corner), its quads
// consecutive in `rails`. A view giving way to a rail sinks its whole run.
struct DrawnEdge {
  std::vector<RoadQuad> strip;
  std::vector<RoadQuad> rails;
  std::vector<RailRun> runs;
};

// The edge of the station lists in reach (placed relative to the anchor),
// the roads meeting at the junctions the runs end at taken to the anchor
// here. Without a rail height, no rails.
DrawnEdge drawn_edge(const skorv_racer_sim::road::AuthoredGraph& graph,
                     std::span<const PieceRun> runs,
                     std::span<const std::vector<skorv_racer_sim::road::RouteStation>> lists,
                     std::optional<double> rail_height, double base,
                     skorv_racer_sim::road::PlanePoint anchor);

// A road-coloured cap over the ends of the streets meeting at each drawn
// junction of degree 3 or more at an end of a run in reach: the convex outline of
// the streets' end corners, each taken a half width into its street, as a fan
// of quads (the last two corners of each the same point) in the strip's
// order and height.
std::vector<RoadQuad> authored_junction_caps(const skorv_racer_sim::road::AuthoredGraph& graph,
                                             std::span<const PieceRun> runs, double base,
                                             skorv_racer_sim::road::PlanePoint anchor = {});
// The same for the runs in reach of (x, y).
std::vector<RoadQuad> authored_junction_caps(const skorv_racer_sim::road::AuthoredGraph& graph,
                                             double x, double y, double base);

// The junctions at the ends of roads that the runs reach, each once, in the
// order the runs first reach them.
std::vector<std::uint64_t> run_end_junctions(const skorv_racer_sim::road::AuthoredGraph& graph,
                                             std::span<const PieceRun> runs);

}  // namespace playtest
