#pragma once
// The road the player sees is not a stored model: every frame the road source
// around the car is sampled and the samples become flat quads, one list for
// the paved strip, one for the rails (kerbs or guard rails, by map style) and
// one for the dashed centre line. The one-player frame, each band of the couch
// race, the race-start props and the off-screen frame all build them here.
// Plain CPU geometry: turning quads into meshes and props happens elsewhere.
//
// Every builder takes a base height, the ground plane under the road: the
// strip lies 0.08 above it, the dashes 0.12 above it and the rail tops at base
// plus the rail height. Road-plane points (x, y) become world corners
// (x, height, y); "left" is the side of the left normal (-sin h, cos h).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "scene/car_spec.h"
#include "sim/authored_graph.h"
#include "sim/drawing_budget.h"
#include "sim/graph_source.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/ramp.h"
#include "sim/route_edge.h"

namespace playtest {

using Corner = std::array<float, 3>;  // x, height, z

// Four corners of a flat road quad in strip order: corners 0 and 1 across the
// road at the near station, 2 and 3 across it at the far station, with 1 and
// 2 on the same side.
struct RoadQuad {
  std::array<Corner, 4> corners{};

  bool operator==(const RoadQuad&) const = default;
};

// A placed point on a road: where a ramp's deck centre stands.
struct CenterlinePoint {
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;

  bool operator==(const CenterlinePoint&) const = default;
};

inline constexpr double STRIP_LIFT = 0.08;
inline constexpr double DASH_LIFT = 0.04;  // on top of the strip lift
// The road's edge holds a car's middle at the half width plus the window's
// shoulder. The rail's inner face stands a car's side beyond that, so that a
// car held at the edge touches the rail with its side rather than straddling
// it: no car ever has a rail under its body, and no rail has to give way
// because a car is near it.
inline constexpr double WALL_CAR_HALF_WIDTH = racer_mesh::WIDEST_CAR_HALF_WIDTH;
inline constexpr double RAIL_INNER_FACE =
    skorv_racer_sim::road::WINDOW_SHOULDER + WALL_CAR_HALF_WIDTH;
inline constexpr double RAIL_HALF_WIDTH = 0.35;
// The rail's centre line, from the road's half width.
inline constexpr double RAIL_SHOULDER = RAIL_INNER_FACE + RAIL_HALF_WIDTH;
inline constexpr double CURB_RAIL_HEIGHT = 0.3;
inline constexpr double GUARD_RAIL_HEIGHT = 0.85;
inline constexpr double DASH_HALF_WIDTH = 0.24;
inline constexpr double DASH_MAX_LENGTH = 6.0;
// The drawing budget counts stations at this step and roads within this
// reach, so the builders take both from it rather than keep copies.
inline constexpr double SAMPLE_STEP = skorv_racer_sim::road::ROUTE_STATION_STEP;
// Authored road stations stand at least a station gap apart (but for a
// run's last), however short the drawn pieces: a quarter of the road's width,
// at least MIN_STATION_GAP and at most a sampling step. Nothing finer than
// that shows under the road's own width.
inline constexpr double MIN_STATION_GAP = 1.0;
double station_gap(double half_width);
// Rails on another road (by a crossing or a fork) are sunk out of sight
// rather than removed, so that the quad count (and with it the prop's vertex
// count) stays fixed.
inline constexpr double JUNCTION_CLEARANCE = 26.0;
inline constexpr double SUNK_RAIL_DROP = 40.0;
// How far around the car authored streets and ramps are drawn.
inline constexpr double AUTHORED_REACH = skorv_racer_sim::road::ROUTE_REACH;
// Stations of road drawn behind a generated road's start (75 units), so that
// a run's first frame has road under and behind the car.
inline constexpr std::size_t ROAD_BEHIND_START_STATIONS = 4;

// The stations behind a road's start station: the generated roads have no
// distances below 0, so they run straight back along the start heading, a
// sampling step apart, the farthest first (the start itself not included).
std::vector<skorv_racer_sim::road::RouteStation> stations_behind_start(
    const skorv_racer_sim::road::RouteStation& start);

// The stations a spine or network racer's road is drawn through: the
// source's draw stations around the cursor, with the stations behind the
// start put in front while they reach back to the road's very start.
std::vector<skorv_racer_sim::road::RouteStation> racer_draw_stations(
    const skorv_racer_sim::road::GraphSource& source,
    const skorv_racer_sim::road::RouteCursor& cursor);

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

// Stations along a secret side road about 18.75 apart, both ends included (at
// least two).
std::vector<skorv_racer_sim::road::RouteStation> secret_edge_stations(
    const skorv_racer_sim::road::RouteEdge& edge);

// The mitred cross-section of a junction where exactly two roads meet: its
// heading (facing the way of `heading`) and the half width at which the rails
// of both roads meet. Nothing for other junctions or a fold-back.
std::optional<std::pair<double, double>> authored_join_frame(
    const skorv_racer_sim::road::AuthoredGraph& graph, std::uint64_t junction, double heading);

// Authored roads are drawn piece by piece around the car, not whole: a
// drawn road may hold hundreds of thousands of points, and the car only ever
// sees the few within reach. What is in reach is asked of the square of
// REACH_CELL units the car stands in (every piece within AUTHORED_REACH of
// any point of it), so that the drawn road holds still while the car moves
// about inside one square.
inline constexpr double REACH_CELL = 32.0;

// The square of REACH_CELL units holding a point, by its column and row.
struct ReachCell {
  std::int64_t x = 0;
  std::int64_t y = 0;

  bool operator==(const ReachCell&) const = default;
};
// The square of (x, y). Columns and rows saturate far beyond any drawing, so
// that a point out there (or one that is not a number) has a square with
// nothing in reach.
ReachCell reach_cell(double x, double y);

// Consecutive pieces first to last (both included) of one forward edge.
struct PieceRun {
  std::uint64_t edge = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  bool operator==(const PieceRun&) const = default;
};

// The pieces in reach of the square holding (x, y), as runs: forward edges
// in id order, each edge's runs in piece order. A piece is in reach when it
// comes within AUTHORED_REACH plus half the square's diagonal of the
// square's centre. Found through the graph's piece grid when it has one.
std::vector<PieceRun> authored_reach(const skorv_racer_sim::road::AuthoredGraph& graph, double x,
                                     double y);

// One station list per run of pieces in reach, in the runs' order: stations
// about 18.75 apart along each piece, none nearer the one before than the
// road's station gap, and the run's end; the ends
// of a run that are the ends of its road, at a two-way junction, take the
// junction's mitred frame so that neighbouring roads close up without a gap.
std::vector<std::vector<skorv_racer_sim::road::RouteStation>> authored_street_stations(
    const skorv_racer_sim::road::AuthoredGraph& graph, std::span<const PieceRun> runs);
// The same for the runs in reach of (x, y).
std::vector<std::vector<skorv_racer_sim::road::RouteStation>> authored_street_stations(
    const skorv_racer_sim::road::AuthoredGraph& graph, double x, double y);

using SceneRamp = std::pair<skorv_racer_sim::road::RampSpec, CenterlinePoint>;

// One ramp paired with the point of its deck's centre: half a deck into the
// ramp (clamped to the edge) and moved sideways by its lateral offset.
SceneRamp racer_scene_ramps_next(const skorv_racer_sim::road::GraphSource& source,
                                 const skorv_racer_sim::road::RampSpec& ramp);

// The ramps to draw around a racer: on an authored graph every ramp whose deck
// starts within 500 of (x, y); on generated roads the ramps of the five blocks
// from `first_block`, MAIN before secret per block. None on the plain spine.
std::vector<SceneRamp> racer_scene_ramps(const skorv_racer_sim::racer::RacerSim& racer,
                                         std::uint64_t first_block, double x, double y);

// The rail height a map asks for: 0.3 for "curb", 0.85 for "guard", none for
// any other style; 0.85 without a map.
std::optional<double> route_rail_height(const skorv_racer_sim::road::MapSpec* map);

// Rails that stand on another road's carriageway (within its half width plus
// the shoulder of its centre line) give way to it: a rail quad wholly on the
// other road is sunk 40 below the road, one that leaves it part way is cut
// back to the point where it leaves. The quad count stays as it was.
void clear_rails_over(std::span<RoadQuad> rails,
                      std::span<const skorv_racer_sim::road::RouteStation> other);

// The main road between two junctions of generated roads, about 18.75 apart
// along each MAIN edge, both ends included.
std::vector<skorv_racer_sim::road::RouteStation> main_road_stations(std::uint64_t from_junction,
                                                                    std::uint64_t to_junction);

// While a racer drives a side road, the main road that the side road leaves
// and rejoins, so that it stays in view beside it; empty on the main road.
std::vector<skorv_racer_sim::road::RouteStation> bypassed_main_stations(
    const skorv_racer_sim::road::GraphSource& source,
    const skorv_racer_sim::road::RouteCursor& cursor);

// The side roads drawn around a racer on generated roads (the secret edges of
// the five blocks around its block, but not the one it drives), as stations.
std::vector<std::vector<skorv_racer_sim::road::RouteStation>> nearby_side_road_stations(
    const skorv_racer_sim::road::GraphSource& source,
    const skorv_racer_sim::road::RouteCursor& cursor);

// A road-coloured cap over the ends of the streets meeting at each drawn
// junction of degree 3 or more at an end of a run in reach: the convex outline of
// the streets' end corners, each taken a half width into its street, as a fan
// of quads (the last two corners of each the same point) in the strip's
// order and height.
std::vector<RoadQuad> authored_junction_caps(const skorv_racer_sim::road::AuthoredGraph& graph,
                                             std::span<const PieceRun> runs, double base);
// The same for the runs in reach of (x, y).
std::vector<RoadQuad> authored_junction_caps(const skorv_racer_sim::road::AuthoredGraph& graph,
                                             double x, double y, double base);

struct RouteQuads {
  std::vector<RoadQuad> strip;
  std::vector<RoadQuad> rails;
};

// The road strip and rail quads around a racer on any road kind. The plain
// spine never has rails; a rail on another road's carriageway (by a fork of
// generated roads or a crossing of authored ones) is cut back where it
// leaves it, or sunk 40 below the road when wholly on it.
RouteQuads racer_scene_route_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                   const skorv_racer_sim::road::MapSpec* map, double base);

// The centre-line dashes around a racer on any road kind.
std::vector<RoadQuad> racer_scene_centerline_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                                   double base);

// Everything the race frames draw of an authored road around the car, from
// the runs in reach: the strip (streets, then the junction caps), the rails
// and the dashes, as racer_scene_route_quads and
// racer_scene_centerline_quads give them.
struct AuthoredRouteQuads {
  RouteQuads route;
  std::vector<RoadQuad> dashes;
};
AuthoredRouteQuads authored_route_quads(const skorv_racer_sim::road::AuthoredGraph& graph,
                                        std::span<const PieceRun> runs,
                                        std::optional<double> rail_height, double base);

}  // namespace playtest
