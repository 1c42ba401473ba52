#pragma once
// Which stations of road are in reach around a racer: the road source around
// the car sampled into stations (centre point, heading and half width), one
// list per stretch of road to draw, and the ramps standing on them. The quads
// the stations make are route_quads.h's. Plain CPU geometry.
//
// Road-plane points are (x, y); "left" is the side of the left normal
// (-sin h, cos h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/authored_graph.h"
#include "sim/drawing_budget.h"
#include "sim/graph_source.h"
#include "sim/racer.h"
#include "sim/ramp.h"
#include "sim/road_wall.h"
#include "sim/route_edge.h"

namespace playtest {

// A placed point on a road: where a ramp's deck centre stands.
struct CenterlinePoint {
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;

  bool operator==(const CenterlinePoint&) const = default;
};

// The road's edge holds a car's middle at the half width plus the window's
// shoulder. The rail's inner face stands a car's side beyond that, so that a
// car held at the edge touches the rail with its side rather than straddling
// it: no car ever has a rail under its body, and no rail has to give way
// because a car is near it. The car meshes check that the widest of them
// reaches no further than WALL_CAR_HALF_WIDTH from its middle.
inline constexpr double WALL_CAR_HALF_WIDTH = skorv_racer_sim::road::WALL_CAR_HALF_WIDTH;
inline constexpr double RAIL_INNER_FACE =
    skorv_racer_sim::road::WINDOW_SHOULDER + WALL_CAR_HALF_WIDTH;
inline constexpr double RAIL_HALF_WIDTH = skorv_racer_sim::road::RAIL_HALF_WIDTH;
// The rail's centre line, from the road's half width.
inline constexpr double RAIL_SHOULDER = RAIL_INNER_FACE + RAIL_HALF_WIDTH;
// How far the rail's centre line stands beyond the edge of the band the
// road's edge holds a car's middle in.
inline constexpr double RAIL_BEYOND_HOLD = skorv_racer_sim::road::RAIL_BEYOND_HOLD;
// The drawing budget counts stations at this step and roads within this
// reach, so the builders take both from it rather than keep copies.
inline constexpr double SAMPLE_STEP = skorv_racer_sim::road::ROUTE_STATION_STEP;
// Authored road stations stand at every piece's start, the pieces of a
// compiled road being at least its station gap apart (sim/authored_graph.h).
using skorv_racer_sim::road::station_gap;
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

// Stations along a secret side road about 18.75 apart, both ends included (at
// least two).
std::vector<skorv_racer_sim::road::RouteStation> secret_edge_stations(
    const skorv_racer_sim::road::RouteEdge& edge);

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

// One station list per run of pieces in reach, in the runs' order: every
// piece's start, stations about 18.75 apart along each piece (none within
// the road's station gap of the one before or of the piece's end), and the
// run's end (on its junction's point where the road ends there). Where roads meet or turn,
// route_quads.h cuts the rails back and closes the corners.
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

}  // namespace playtest
