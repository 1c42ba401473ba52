#pragma once
// The road source of the authored maps: a finite graph compiled from a map
// drawing. Road ends drawn close together become junctions, every drawn road
// becomes a pair of directed edges, ramp strokes become ramps on the nearest
// road, and a drawing that could not be driven (a loose end, an island, a ramp
// that misses the road, cannot land or sits on a bend) is refused with a text
// for its author. Racers share a graph by std::shared_ptr; it never changes
// shape after it is built, only its scatter cache fills up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/result.h"
#include "sim/authored_scatter.h"
#include "sim/obstacle.h"
#include "sim/ramp.h"
#include "sim/road_svg.h"
#include "sim/road_wall.h"
#include "sim/route_edge.h"

namespace skorv_racer_sim::road {

// Road ends at most this far apart meet in one junction.
inline constexpr double JUNCTION_MERGE_RADIUS = 12.0;
// How far a drawn corner may bend the deck or the landing run.
inline constexpr double RAMP_STRAIGHT_TOLERANCE = 1e-6;

// What one drawing may hold. Real maps stay far below (the built-in city has
// 139 roads and 697 points); the limits keep a hostile drawing from holding the
// map lint or a race profile for minutes.
inline constexpr std::size_t MAX_DRAWING_ROADS = 20'000;
inline constexpr std::size_t MAX_DRAWING_POINTS = road_svg::MAX_DRAWING_POINTS;
inline constexpr std::size_t MAX_DRAWING_RAMPS = 256;
// No point of a drawing may lie farther out than this (in world units, on
// either axis), so that every length, junction and scatter count stays finite.
inline constexpr double MAX_DRAWING_COORDINATE = 1'000'000.0;
// The drawn roads together may run no longer than this (the city has about
// 58,000 units): roadside scatter is generated per edge in proportion to its
// length, so this bounds what one edge can ask for.
inline constexpr double MAX_DRAWING_LENGTH = 4'000'000.0;
// And no one road longer than this (the city's roads run 58,000 units all
// together): a road's roadside is generated whole when the car first comes
// near it, so this bounds the work of that first step.
inline constexpr double MAX_ROAD_LENGTH = 100'000.0;
// No drivable road is denser than this: a square of DENSITY_SQUARE units on a
// side holds at most MAX_SQUARE_ROAD_LENGTH units of drawn road and
// MAX_SQUARE_POINTS road points (roads at least 6 wide side by side fill a
// square with about 700 units; the city's densest square holds far less).
// Everything the race looks up around the car (roadside scatter, the nearest
// road, the edges in reach) then has a bounded amount to search, whatever
// the drawing.
inline constexpr double DENSITY_SQUARE = 64.0;
inline constexpr double MAX_SQUARE_ROAD_LENGTH = 4096.0;
inline constexpr std::size_t MAX_SQUARE_POINTS = 2048;
// No more road ends than this may meet at one junction (a drawn crossing
// rarely joins more than six), so that choosing the way on stays cheap.
inline constexpr std::size_t MAX_JUNCTION_DEGREE = 16;

// A drawn road is kept as points at least a station gap apart (but for a
// road too short for two): a quarter of the road's width, at least
// MIN_STATION_GAP and at most a sampling step. Nothing finer than that shows
// under the road's own width, and a road drawn as many tiny pieces (a shaky
// pencil line, a corner of one curve) would otherwise hold the car by
// pieces that the drawn road, sampled at that gap, does not show: the hold,
// the rails and the asphalt all read the pieces kept.
inline constexpr double MIN_STATION_GAP = 1.0;
double station_gap(double half_width);
// The points kept of a drawn road: its first, then each no nearer the last
// kept than `gap`, and its last exactly, in the stead of a kept point too
// near it (but never of the first); a road left with its two ends alone,
// nearer each other than `gap`, keeps every point. A road whose points all stand `gap` or more apart
// keeps every one.
std::vector<road_svg::Point> thinned_road_points(std::span<const road_svg::Point> points,
                                                 double gap);

// The straight pieces through a polyline and its total length. Pairs of points
// closer than 1e-9 give no piece; fewer than two points give none at all.
std::pair<std::vector<EdgePiece>, double> polyline_pieces(std::span<const road_svg::Point> points);

// The junction group of every road end: ends at most JUNCTION_MERGE_RADIUS
// apart are joined, transitively, and each end is given the smallest end index
// of its group, exactly as comparing every pair would. Ends are binned into
// small cells, so only ends in neighbouring cells that are not yet joined are
// ever compared.
std::vector<std::size_t> merge_road_ends(std::span<const road_svg::Point> ends);

struct AuthoredJunction {
  double x = 0.0;  // the mean of the road ends merged into it
  double y = 0.0;
  std::uint64_t degree = 0;  // outgoing edges: one per road end meeting it

  bool operator==(const AuthoredJunction&) const = default;
};

// Where a point lies relative to the nearest forward edge.
struct EdgePosition {
  std::uint64_t edge = 0;  // a forward (even) edge id
  double distance = 0.0;   // along that edge
  double lateral = 0.0;    // signed offset, positive on the left of travel

  bool operator==(const EdgePosition&) const = default;
};

// The nearest forward edge's position with the point on it nearest to the
// point searched from: the foot inside a piece, or the piece's end (or
// start) when the point lies beyond it, as it does outside a bend.
struct EdgeFoot {
  EdgePosition at;
  double x = 0.0, y = 0.0;  // the nearest point of the road's centre line
  bool past_end = false;    // the point lies beyond the nearest piece's end or start
  std::uint32_t piece = 0;  // the piece of the edge the foot lies on

  bool operator==(const EdgeFoot&) const = default;
};

// Worked out once per graph from its forward edges: each piece's heading
// cosine and sine and each edge's bounding box, so that the nearest-road
// search the racer runs every step can pass over far edges. Derived from the
// edges, so it never decides equality.
struct ForwardEdgeIndex {
  struct Edge {
    double min_x, min_y, max_x, max_y;
    std::vector<std::array<double, 2>> dirs;  // (cos, sin) per piece

    // The squared distance from the point to the box: no piece is nearer.
    double box_distance_sq(double x, double y) const;
    // Whether every piece lies farther than limit from the point, with room
    // to spare for rounding.
    bool beyond(double x, double y, double limit) const;
  };
  // Rounding in a piece's foot point never moves it this far outside its box,
  // for coordinates within the drawing limits.
  static constexpr double BOX_MARGIN = 1e-6;
  std::vector<Edge> edges;  // one per forward edge, edge id / 2

  // Forward pieces by square of DENSITY_SQUARE units: every square within one
  // square of a point of the piece lists it as (edge id / 2, piece index).
  // Empty when some piece is bent (never built here), which leaves every
  // search to the edge boxes.
  using PieceRef = std::pair<std::uint32_t, std::uint32_t>;
  std::unordered_map<std::uint64_t, std::vector<PieceRef>> squares;
  bool gridded = false;

  // Every forward piece that may lie within radius of the point (some more
  // than once, far ones too), appended to out; false, with out untouched,
  // when the grid cannot answer (no grid, or a radius of more squares than
  // are worth visiting), and the caller searches every edge instead.
  bool pieces_near(double x, double y, double radius, std::vector<PieceRef>& out) const;

  static ForwardEdgeIndex of(const std::vector<RouteEdge>& edges);
  // Whether the index was built for these edges (a hand-made graph has none).
  bool covers(const std::vector<RouteEdge>& edges) const {
    return this->edges.size() == (edges.size() + 1) / 2;
  }
  bool operator==(const ForwardEdgeIndex&) const { return true; }
};

class AuthoredGraph {
 public:
  // In order of first appearance of their road ends.
  std::vector<AuthoredJunction> junctions;
  // For the i-th kept road, edge 2i runs from its first drawn point to its
  // last and edge 2i + 1 back; id ^ 1 is always the reverse.
  std::vector<RouteEdge> edges;
  // Per junction, the ids of the edges leaving it, ascending.
  std::vector<std::vector<std::uint64_t>> outgoing;
  // One per ramp stroke, in drawing order.
  std::vector<RampSpec> ramps;
  // Sum of the forward edges' lengths.
  double total_length = 0.0;
  // Roadside scatter generated so far (see scatter_near).
  ScatterCache scatter_cache;
  // Filled by build; a graph assembled by hand searches without it.
  ForwardEdgeIndex forward_index;

  // Compiles a drawing the reader accepted. The first failing check wins.
  static skorv3d_contract::Result<AuthoredGraph, road_svg::MapImportError> build(
      const road_svg::RoadDrawing& drawing);
  // Reads and compiles a drawing text.
  static skorv3d_contract::Result<AuthoredGraph, road_svg::MapImportError> from_svg(
      std::string_view text);

  // Where an authored run starts: the junction with the smallest y among those
  // with an outgoing ring edge (else among all), and that first edge.
  std::pair<std::uint64_t, std::uint64_t> south_ring_start() const;
  // An edge id clamped to the last edge, so that an odd id never indexes
  // past the list. A graph without edges ends the program: a compiled graph
  // always has some.
  std::uint64_t clamped_edge(std::uint64_t id) const;
  // The straightest way on at the end of edge e; e ^ 1 (turning back) when the
  // road goes nowhere else.
  std::uint64_t continuation(std::uint64_t e) const;
  // The forward edge nearest to a point, how far along it and how far off its
  // centre line; (0, 0, 0) for a graph without edges.
  EdgePosition nearest_edge_position(double x, double y) const;
  // The same search, with the nearest centre-line point and whether the
  // point lies past the nearest piece's end.
  EdgeFoot nearest_edge_foot(double x, double y) const;
  // Where the road's edge holds a point: the foot on the forward edge whose
  // band (its half width plus `shoulder` either side of the centre line) the
  // point lies in, or least far outside. Where a wide road meets a narrower
  // one the point can be nearer the narrow road's centre line and still on
  // the wide road, which then holds it. `nearest` is nearest_edge_foot's
  // answer for the point, returned whenever the point lies in its band or no
  // road of another width holds it better; roads of one width are compared
  // by distance alone, as that search compares them.
  EdgeFoot band_foot(double x, double y, double shoulder, const EdgeFoot& nearest) const;
  // The foot of a point on the piece another foot lies on, as a search that
  // found that piece nearest would report it.
  EdgeFoot piece_foot(const EdgeFoot& on, double x, double y) const;
  // The band of every forward piece (its road's half width plus `shoulder`
  // round its centre segment) that the point lies less than `extra` outside
  // of, or inside, in id order.
  std::vector<Band> bands_near(double x, double y, double shoulder, double extra) const;

  // The forward edge ids with a piece within radius of the point, ascending.
  std::vector<std::uint64_t> edges_near(double x, double y, double radius) const;
  // The scatter of one kind of every forward edge near the point, whole edges
  // at a time (not clipped to the radius), edge by edge in id order. Lists are
  // generated once per (kind, edge, density) and shared afterwards; only
  // buildings use the density. Safe to call from several threads at once.
  std::vector<Obstacle> scatter_near(ScatterKind kind, double density, double x, double y,
                                     double radius) const;

  bool operator==(const AuthoredGraph&) const = default;
};

// The graph most callers share.
using SharedAuthoredGraph = std::shared_ptr<const AuthoredGraph>;

// The embedded drawing of the built-in city, SKORV CITY.
std::string_view skorv_city_drawing();

struct AuthoredMapRef {
  // The built-in city, compiled on the first call anywhere in the process
  // (later and concurrent callers wait for it); every call shares the same
  // graph.
  static SharedAuthoredGraph graph();
};

}  // namespace skorv_racer_sim::road
