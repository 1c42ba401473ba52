#pragma once
// The road the player sees is not a stored model: every frame the road source
// around the car is sampled (route_stations.h) and the samples become flat
// quads, one list for the paved strip, one for the rails (kerbs or guard
// rails, by map style) and one for the dashed centre line. The one-player
// frame, each band of the couch race, the race-start props and the race
// picture drawn off-screen all build them here. Plain CPU geometry: turning quads into meshes and
// props happens elsewhere.
//
// Every builder takes a base height, the ground plane under the road: the
// strip lies 0.08 above it, the dashes 0.12 above it and the rail tops at base
// plus the rail height. Road-plane points (x, y) become world corners
// (x, height, y); "left" is the side of the left normal (-sin h, cos h). The
// racer's builders place their corners relative to an anchor on the ground
// near the car, subtracted in double before the corners are narrowed to f32,
// so that a road a million units out keeps its shape to f32's precision near
// 0; its prop then stands at the anchor.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "route/road_quad.h"
#include "route/route_stations.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/road_pose.h"
#include "sim/route_edge.h"

namespace playtest {

// The paved strip between consecutive stations: n stations give n - 1 quads,
// left edge first at each station.
std::vector<RoadQuad> route_strip_quads(
    std::span<const skorv_racer_sim::road::RouteStation> stations, double base);

// Two rail quads per station interval, the left rail first, each 0.7 wide
// around the shoulder's outer edge and topped at base + rail height.
std::vector<RoadQuad> route_rail_quads(
    std::span<const skorv_racer_sim::road::RouteStation> stations, double base, double rail_height);

// One dash per station interval, centred on its midpoint, min(gap / 2, 6)
// long and 0.48 wide. Coincident stations give no dash; with a junction list
// no dash is drawn within 26 of a crossing (a junction of degree above 2).
std::vector<RoadQuad> route_centerline_dash_quads(
    std::span<const skorv_racer_sim::road::RouteStation> stations,
    std::optional<std::span<const skorv_racer_sim::road::AuthoredJunction>> junctions, double base);

// The rail height a map asks for: 0.3 for "curb", 0.85 for "guard", none for
// any other style; 0.85 without a map.
std::optional<double> route_rail_height(const skorv_racer_sim::road::MapSpec* map);

// Rails that stand on another road's carriageway (within its half width plus
// the shoulder of its centre line) give way to it: a rail quad wholly on the
// other road is sunk 40 below the road, one that leaves it part way is cut
// back to the point where it leaves. The quad count stays as it was.
// What clearing did to a rail list, by quad index in order: the quads it
// sank whole, and those it cut back at their near or far end, where their
// rail now breaks off.
struct ClearedRails {
  std::vector<std::size_t> sunk;
  std::vector<std::size_t> cut_near;
  std::vector<std::size_t> cut_far;

  // Adds `more`, whose indices count from `offset`, and keeps each list in
  // order.
  void add(const ClearedRails& more, std::size_t offset = 0);
};
ClearedRails clear_rails_over(std::span<RoadQuad> rails,
                              std::span<const skorv_racer_sim::road::RouteStation> other);

// The runs of rails as route_rail_quads lists them from `first`: `quads`
// quads, the left and right rail alternating, each rail one run that breaks
// where clearing broke it (a quad sunk whole is in no run; one cut back at
// its near end starts a run, at its far end ends one).
std::vector<RailRun> paired_rail_runs(std::size_t first, std::size_t quads,
                                      const ClearedRails& cleared = {});

struct RouteQuads {
  std::vector<RoadQuad> strip;
  std::vector<RoadQuad> rails;
  // The rails' runs as the builder made them: on a drawn road each rail's
  // quads together, on a generated road the left and right rails every
  // other quad (paired_rail_runs).
  std::vector<RailRun> rail_runs;
};

// The road strip and rail quads around a racer on any road kind. The plain
// spine never has rails; a rail on another road's carriageway (by a fork of
// generated roads, or wherever authored roads overlap) is cut back where it
// leaves it, or sunk 40 below the road when wholly on it.
RouteQuads racer_scene_route_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                   const skorv_racer_sim::road::MapSpec* map, double base,
                                   skorv_racer_sim::road::PlanePoint anchor = {});

// The centre-line dashes around a racer on any road kind.
std::vector<RoadQuad> racer_scene_centerline_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                                   double base,
                                                   skorv_racer_sim::road::PlanePoint anchor = {});

// Everything the race frames draw of an authored road around the car, from
// the runs in reach: the strip (streets, the fans filling the outsides of
// corners and road ends, then the junction caps), the rails with their runs
// and the dashes, as racer_scene_route_quads and
// racer_scene_centerline_quads give them. The strip and the rails are the
// drawn edge of drawn_edge.h: the rails stand on the boundary of the bands
// the road's edge holds a car by.
struct AuthoredRouteQuads {
  RouteQuads route;
  std::vector<RoadQuad> dashes;
};
AuthoredRouteQuads authored_route_quads(const skorv_racer_sim::road::AuthoredGraph& graph,
                                        std::span<const PieceRun> runs,
                                        std::optional<double> rail_height, double base,
                                        skorv_racer_sim::road::PlanePoint anchor = {});

}  // namespace playtest
