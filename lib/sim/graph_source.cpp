/*
 * Answers road queries for three road sources: the plain spine, a shared generated network and a
 * shared authored graph. It chooses between them by switching on the variant index that kind()
 * reads, and when a source is neither network nor authored the switch breaks out and the
 * plain-spine code after it runs. The two generated sources share templated window, advance and
 * draw-station code through small adapters that offer the same four calls (resolve, main,
 * junction_distance, spine). Authored graphs instead walk their edges through continuation.
 * Windows hold 117 stations 18.75 apart, and spawn anchors are read off every fourth of them.
 */
#include "sim/graph_source.h"

#include <cmath>
#include <optional>
#include <utility>

#include "contract/fatal.h"
#include "sim/authored_graph.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace skorv_racer_sim::road {
namespace {

// Message passed to fatal when a network has no MAIN edge (kind 0) for a block id that
// NetworkRoads::main asks for.
constexpr const char* MAIN_EDGE_RESOLVES = "a MAIN edge resolves at every block";

// The spine distance of junction j of the plain spine: the start of segment
// 6 j. Junction indices past the last representable block saturate.
double spine_junction_distance(std::uint64_t j) {
  // Clamping j to MAX_BLOCK + 2 bounds the product below, so any larger index gives the same
  // distance; on the 450-per-block spine junction 2 lies at 900.
  constexpr std::uint64_t last = MAX_BLOCK + 2;
  if (j > last) j = last;
  return static_cast<double>(BLOCK_SEGMENTS * j) * SEGMENT_LENGTH;
}

// The generated roads seen through one interface: the plain spine or a network.
struct SpineRoads {
  // Only kind 1 asks for a secret edge; any other kind, or a block without a secret edge, gets the
  // block's MAIN edge.
  RouteEdge resolve(std::uint64_t id, std::uint8_t kind) const {
    if (kind == 1) {
      if (std::optional<RouteEdge> secret = secret_edge(id)) return std::move(*secret);
    }
    return main_edge(id);
  }
  RouteEdge main(std::uint64_t block) const { return main_edge(block); }
  double junction_distance(std::uint64_t j) const { return spine_junction_distance(j); }
  RoadPose spine(double s) const { return spine_point(s); }
};

// Holds a plain reference, so each caller builds it from the source's shared graph for one call
// only, and it must not outlive that graph.
struct NetworkRoads {
  const NetworkGraph& graph;

  RouteEdge resolve(std::uint64_t id, std::uint8_t kind) const {
    // An unknown id and kind pair falls back to the MAIN edge of block id, which ends the program
    // if that edge is missing too.
    if (std::optional<RouteEdge> e = graph.edge_by_id(id, kind)) return std::move(*e);
    return main(id);
  }
  RouteEdge main(std::uint64_t block) const {
    std::optional<RouteEdge> e = graph.edge_by_id(block, 0);
    if (!e) skorv3d_contract::fatal(MAIN_EDGE_RESOLVES);
    return std::move(*e);
  }
  double junction_distance(std::uint64_t j) const { return graph.junction(j).spine_distance; }
  RoadPose spine(double s) const { return graph.spine_point(s); }
};

RouteStation station_at(const RoadPose& p, double half_width) {
  return {p.x, p.y, p.heading, half_width};
}

// The station at distance h from the start of edge e: on the edge itself, or
// on the spine before or after it.
template <class Roads>
RouteStation generated_station(const Roads& roads, const RouteEdge& e, double from_s, double to_s,
                               double h) {
  // Stations before the edge lie on the spine back from from_s, and stations past it on the spine
  // beyond to_s, both with the spine's half width; e.g. with e.length 200, h = 250 reads the spine
  // at to_s + 50.
  if (h < 0.0) return station_at(roads.spine(from_s + h), SPINE_HALF_WIDTH);
  if (h < e.length) return station_at(e.point_at(h), e.half_width);
  return station_at(roads.spine(to_s + (h - e.length)), SPINE_HALF_WIDTH);
}

template <class Roads>
GraphWindow generated_window(const Roads& roads, const RouteCursor& cursor) {
  const RouteEdge e = roads.resolve(cursor.edge, cursor.kind);
  const double from_s = roads.junction_distance(e.from);
  const double to_s = roads.junction_distance(e.to);
  const double d = cursor.distance;
  // Worked start: from_s 0 and d 100 can reach back only 100, so start is 0; from_s 900 and d 50
  // reach the full 300, so start is -250 and the first stations come from the spine before the
  // edge.
  GraphWindow w;
  // Reach 300 back, but never before the start of the road.
  w.start = d - std::fmin(from_s + d, WINDOW_REACH_BACK);
  w.stations.reserve(WINDOW_STATIONS);
  for (std::size_t i = 0; i < WINDOW_STATIONS; ++i) {
    // Stations span 116 × 18.75 = 2175 from start, so the last ones often lie on the spine past
    // the edge.
    const double h = w.start + STATION_SPACING * static_cast<double>(i);
    w.stations.push_back(generated_station(roads, e, from_s, to_s, h));
  }
  w.cursor = cursor;
  w.shoulder = WINDOW_SHOULDER;
  return w;
}

template <class Roads>
RouteCursor generated_advance(const Roads& roads, const RouteCursor& cursor, double delta) {
  RouteEdge e = roads.resolve(cursor.edge, cursor.kind);
  // A distance that is not a number (or is infinite) would walk the endless
  // road for ever; it moves nothing.
  if (!std::isfinite(delta)) delta = 0.0;
  // A NaN distance counts as 0, so the move starts at the edge's beginning; both loops below share
  // one step count.
  double x = (std::isnan(cursor.distance) ? 0.0 : cursor.distance) + delta;
  std::uint64_t steps = 0;
  // Backing steps onto the MAIN edge of the previous block even from a secret edge; at block 0, or
  // when the budget is spent, the cursor stops at distance 0.
  while (x < 0.0) {
    if (e.from == 0 || steps >= AUTHORED_MAX_EDGE_STEPS) {
      x = 0.0;
      break;
    }
    ++steps;
    e = roads.main(e.from - 1);
    x += e.length;
  }
  // Driving on subtracts each edge's length and continues on the MAIN edge leaving e.to; e.g. x
  // 250 on an edge of 200 ends at 50 on the next edge. If the budget runs out, the cursor sits at
  // the end of the edge reached.
  while (x >= e.length) {
    if (steps >= AUTHORED_MAX_EDGE_STEPS) {
      x = e.length;
      break;
    }
    ++steps;
    x -= e.length;
    e = roads.main(e.to);
  }
  return {x, e.from, e.kind};
}

template <class Roads>
std::vector<RouteStation> generated_draw_stations(const Roads& roads, const RouteCursor& cursor) {
  const RouteEdge e = roads.resolve(cursor.edge, cursor.kind);
  const double from_s = roads.junction_distance(e.from);
  const double to_s = roads.junction_distance(e.to);
  const double d = cursor.distance;
  // t is the distance reached back, as in generated_window: at most 300, and never past spine
  // distance 0.
  const double t = std::fmin(from_s + d, WINDOW_REACH_BACK);
  std::vector<RouteStation> out;
  out.reserve(DRAW_STATIONS);
  // The start snaps to an 18.75 grid (anchored at the secret edge's start, or
  // at spine distance 0 on MAIN) so that frames between two grid steps draw
  // identical stations.
  if (e.kind == 1) {
    // Secret-edge start in edge coordinates: d 100 and from_s 900 give t 300, and floor(-200 /
    // 18.75) = -11, so the start is -206.25 - 75 = -281.25; the bound -from_s keeps it at or after
    // spine distance 0.
    const double start =
        std::fmax(std::floor((d - t) / STATION_SPACING) * STATION_SPACING - 75.0, -from_s);
    for (std::size_t i = 0; i < DRAW_STATIONS; ++i) {
      const double h = start + STATION_SPACING * static_cast<double>(i);
      out.push_back(generated_station(roads, e, from_s, to_s, h));
    }
  } else {
    // MAIN start in spine distance: from_s 900 and d 100 give floor(700 / 18.75) = 37, so the
    // start is 693.75 - 75 = 618.75, never below 0. Every station here comes from the spine and
    // takes the edge's own half width.
    const double start =
        std::fmax(std::floor((from_s + d - t) / STATION_SPACING) * STATION_SPACING - 75.0, 0.0);
    for (std::size_t i = 0; i < DRAW_STATIONS; ++i) {
      const double s = start + STATION_SPACING * static_cast<double>(i);
      out.push_back(station_at(roads.spine(s), e.half_width));
    }
  }
  return out;
}

// Authored graphs ---------------------------------------------------------

RouteCursor authored_advance(const AuthoredGraph& g, const RouteCursor& cursor, double delta) {
  if (g.edges.empty()) return RouteCursor{};
  if (!std::isfinite(delta)) delta = 0.0;
  std::uint64_t e = g.clamped_edge(cursor.edge);
  double x = (std::isnan(cursor.distance) ? 0.0 : cursor.distance) + delta;
  std::uint64_t steps = 0;
  // Backing has no road start to stop at: it follows incoming edges until x is non-negative or the
  // budget is spent, and x is then clamped to 0.
  while (x < 0.0 && steps < AUTHORED_MAX_EDGE_STEPS) {
    // The edge that leads into e: the reverse of the way on from e's reverse.
    e = g.continuation(e ^ 1) ^ 1;
    x += g.edges[e].length;
    ++steps;
  }
  x = std::fmax(x, 0.0);
  while (x >= g.edges[e].length && steps < AUTHORED_MAX_EDGE_STEPS) {
    x -= g.edges[e].length;
    e = g.continuation(e);
    ++steps;
  }
  // A move that gave up keeps the cursor on the edge it reached.
  x = std::fmin(x, g.edges[e].length);
  return {x, e, 0};
}

GraphWindow authored_window(const AuthoredGraph& g, const RouteCursor& cursor) {
  GraphWindow w;
  // Reaches 300 back, which is station 16's offset below, so station_distance(16) equals the
  // cursor's distance; unlike generated windows, this start is not clamped.
  w.start = cursor.distance - WINDOW_REACH_BACK;
  w.stations.reserve(WINDOW_STATIONS);
  for (std::size_t i = 0; i < WINDOW_STATIONS; ++i) {
    // Every station is reached from the window's own cursor, not from the
    // station before it.
    const double along = (static_cast<double>(i) - 16.0) * STATION_SPACING;
    // along runs from -300 at station 0 to +1875 at station 116, and authored_advance clamps each
    // result onto a real edge.
    const RouteCursor c = authored_advance(g, cursor, along);
    const RouteEdge& e = g.edges[g.clamped_edge(c.edge)];
    w.stations.push_back(station_at(e.point_at(c.distance), e.half_width));
  }
  w.cursor = cursor;
  w.shoulder = WINDOW_SHOULDER;
  return w;
}

}  // namespace

// Anchors -----------------------------------------------------------------

std::size_t GraphAnchorRule::count(const GraphWindow& window) {
  // Two anchors for each of stations 0, 4, 8, and so on: 117 stations give (117 + 3) / 4 = 30
  // stations, so 60 anchors.
  return 2 * ((window.stations.size() + 3) / 4);
}

SpawnAnchor GraphAnchorRule::anchor(const GraphWindow& window, std::size_t n) const {
  // Anchor n sits at station (n / 2) × 4, on the + side for even n and the - side for odd n; e.g.
  // n 5 is station 8 at -g.
  const std::size_t index = (n / 2) * 4;
  const RouteStation& st = window.stations[index];
  const double g = st.half_width + window.shoulder * 0.5;
  const double lateral = n % 2 == 0 ? g : -g;
  // With forward along (sin h, cos h), the offset (-sin h, cos h) × lateral moves the anchor
  // across the road.
  return SpawnAnchor{st.x - lateral * std::sin(st.heading), st.y + lateral * std::cos(st.heading),
                     st.heading, window.station_distance(index), lateral};
}

// Windows and cursors -----------------------------------------------------

GraphWindow GraphWindow::around(const RouteCursor& cursor) {
  return generated_window(SpineRoads{}, cursor);
}

std::size_t GraphWindow::nearest_station(double x, double y) const {
  std::size_t best = 0;
  double best_d2 = 0.0;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const double dx = x - stations[i].x;
    const double dy = y - stations[i].y;
    const double d2 = dx * dx + dy * dy;
    if (i == 0 || d2 < best_d2) {
      best = i;
      best_d2 = d2;
    }
  }
  return best;
}

RouteCursor cursor_advance(const RouteCursor& cursor, double delta) {
  return generated_advance(SpineRoads{}, cursor, delta);
}

// Sources -----------------------------------------------------------------

GraphSource GraphSource::of_network(std::shared_ptr<const NetworkGraph> graph) {
  if (!graph) skorv3d_contract::fatal("a network source holds a network graph");
  GraphSource s;
  s.roads_ = std::move(graph);
  return s;
}

GraphSource GraphSource::of_authored(std::shared_ptr<const AuthoredGraph> graph) {
  if (!graph) skorv3d_contract::fatal("an authored source holds an authored graph");
  GraphSource s;
  s.roads_ = std::move(graph);
  return s;
}

const std::shared_ptr<const NetworkGraph>& GraphSource::network_graph() const {
  static const std::shared_ptr<const NetworkGraph> none;
  if (const auto* g = std::get_if<1>(&roads_)) return *g;
  return none;
}

const std::shared_ptr<const AuthoredGraph>& GraphSource::authored_graph() const {
  static const std::shared_ptr<const AuthoredGraph> none;
  if (const auto* g = std::get_if<2>(&roads_)) return *g;
  return none;
}

GraphWindow GraphSource::window_around(const RouteCursor& cursor) const {
  switch (kind()) {
    case Kind::Network:
      return generated_window(NetworkRoads{*network_graph()}, cursor);
    case Kind::Authored:
      return authored_window(*authored_graph(), cursor);
    case Kind::PlainSpine:
      break;
  }
  return GraphWindow::around(cursor);
}

RouteCursor GraphSource::advance(const RouteCursor& cursor, double delta) const {
  switch (kind()) {
    case Kind::Network:
      return generated_advance(NetworkRoads{*network_graph()}, cursor, delta);
    case Kind::Authored:
      return authored_advance(*authored_graph(), cursor, delta);
    case Kind::PlainSpine:
      break;
  }
  return cursor_advance(cursor, delta);
}

RouteEdge GraphSource::edge(std::uint64_t id, std::uint8_t kind_) const {
  switch (kind()) {
    case Kind::Network:
      return NetworkRoads{*network_graph()}.resolve(id, kind_);
    case Kind::Authored: {
      const AuthoredGraph& g = *authored_graph();
      // Here the kind is ignored, and the edge is copied out of the graph after clamping its id.
      return g.edges[g.clamped_edge(id)];
    }
    case Kind::PlainSpine:
      break;
  }
  // On the plain spine, any non-zero kind tries a secret edge first.
  if (kind_ != 0) {
    if (std::optional<RouteEdge> secret = secret_edge(id)) return std::move(*secret);
  }
  return main_edge(id);
}

EdgeView::EdgeView(const GraphSource& source, std::uint64_t id, std::uint8_t kind) {
  // The pointer goes into the graph's edge list and the view keeps no share of the graph, so the
  // source's graph must outlive the view; other kinds store the built edge in made_.
  if (const std::shared_ptr<const AuthoredGraph>& g = source.authored_graph()) {
    edge_ = &g->edges[g->clamped_edge(id)];
  } else {
    edge_ = &made_.emplace(source.edge(id, kind));
  }
}

std::vector<RampSpec> GraphSource::ramps(std::uint64_t id, std::uint8_t kind_) const {
  std::vector<RampSpec> out;
  switch (kind()) {
    case Kind::Network:
      // A network's block ramps are filtered by edge id and kind; authored ramps are filtered by
      // edge only.
      for (const RampSpec& r : network_graph()->block(id).ramps) {
        if (r.edge == id && r.kind == kind_) out.push_back(r);
      }
      break;
    case Kind::Authored:
      for (const RampSpec& r : authored_graph()->ramps) {
        if (r.edge == id) out.push_back(r);
      }
      break;
    case Kind::PlainSpine:
      break;  // the plain spine has no ramps
  }
  return out;
}

std::vector<RouteStation> GraphSource::draw_stations_around(const RouteCursor& cursor) const {
  switch (kind()) {
    case Kind::Network:
      return generated_draw_stations(NetworkRoads{*network_graph()}, cursor);
    case Kind::Authored:
      return {};  // authored roads are drawn from their own stations
    case Kind::PlainSpine:
      break;
  }
  return generated_draw_stations(SpineRoads{}, cursor);
}

double GraphSource::junction_spine_distance(std::uint64_t j) const {
  switch (kind()) {
    case Kind::Network:
      return network_graph()->junction(j).spine_distance;
    case Kind::Authored:
      return 0.0;
    case Kind::PlainSpine:
      break;
  }
  return spine_junction_distance(j);
}

bool same_authored_roads(const AuthoredGraph& a, const AuthoredGraph& b) {
  // An object equals itself without comparing; junctions compare only position and degree, and the
  // rest compare by their own ==.
  if (&a == &b) return true;
  if (a.junctions.size() != b.junctions.size()) return false;
  for (std::size_t i = 0; i < a.junctions.size(); ++i) {
    const auto& ja = a.junctions[i];
    const auto& jb = b.junctions[i];
    if (!(ja.x == jb.x && ja.y == jb.y && ja.degree == jb.degree)) return false;
  }
  return a.edges == b.edges && a.outgoing == b.outgoing && a.ramps == b.ramps;
}

bool GraphSource::eq(const GraphSource& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Network:
      // Networks compare only by ramp density, so two distinct network graphs with equal density
      // make equal sources.
      return network_graph()->ramp_density() == other.network_graph()->ramp_density();
    case Kind::Authored:
      return same_authored_roads(*authored_graph(), *other.authored_graph());
    case Kind::PlainSpine:
      break;
  }
  return true;
}

}  // namespace skorv_racer_sim::road
