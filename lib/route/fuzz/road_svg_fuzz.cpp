// libFuzzer target: drawing text -> map drawing reader -> road graph -> the
// route a race frame draws. A drawing is outside input (command line, map
// lint, race profiles), so whatever the bytes, the reader must either refuse
// them with a text or hand on a drawing whose every number is finite and
// whose roads are wide enough to drive, the compiler must either refuse that
// drawing with a text or give a graph a racer can drive: paired edges, no
// dead end, every number finite, and the route the racer builds around a car
// at its junctions and road starts must stay inside the race budget. The
// route geometry is plain CPU code; no GPU is involved.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "route/drawn_edge.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "sim/authored_graph.h"
#include "sim/drawing_budget.h"
#include "sim/road_svg.h"

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "road_svg_fuzz: broken promise: %s\n", what);
    std::abort();
  }
}

bool finite(road_svg::Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_drawing(const road_svg::RoadDrawing& drawing) {
  require(std::isfinite(drawing.scale) && drawing.scale > 0.0, "scale is finite and positive");
  for (const road_svg::RoadPath& road : drawing.roads) {
    require(road.points.size() >= 2, "a road has two points");
    require(std::isfinite(road.width) && road.width >= road_svg::MIN_ROAD_WIDTH,
            "a road is wide enough");
    for (const road_svg::Point& p : road.points) require(finite(p), "road points are finite");
  }
  for (const road_svg::RampStroke& r : drawing.ramps) {
    require(finite({r.start_x, r.start_y}) && finite({r.end_x, r.end_y}), "ramp ends are finite");
    require(r.start_x != r.end_x || r.start_y != r.end_y, "a ramp has length");
  }
}

void check_graph(const road::AuthoredGraph& g, const road_svg::RoadDrawing& drawing) {
  require(!g.junctions.empty() && !g.edges.empty(), "a graph has junctions and edges");
  require(g.edges.size() % 2 == 0 && g.edges.size() <= 2 * drawing.roads.size(),
          "edges come in pairs, at most one pair per road");
  require(g.outgoing.size() == g.junctions.size(), "one outgoing list per junction");
  require(std::isfinite(g.total_length) && g.total_length > 0.0, "the total length is finite");
  for (std::size_t j = 0; j < g.junctions.size(); ++j) {
    const road::AuthoredJunction& junction = g.junctions[j];
    require(finite({junction.x, junction.y}), "junctions are finite");
    require(junction.degree >= 2 && junction.degree == g.outgoing[j].size(), "no dead end");
    for (std::size_t i = 0; i < g.outgoing[j].size(); ++i) {
      const std::uint64_t id = g.outgoing[j][i];
      require(id < g.edges.size() && g.edges[id].from == j, "outgoing edges leave their junction");
      require(i == 0 || g.outgoing[j][i - 1] < id, "outgoing lists ascend");
    }
  }
  for (std::uint64_t id = 0; id < g.edges.size(); ++id) {
    const road::RouteEdge& e = g.edges[id];
    const road::RouteEdge& back = g.edges[id ^ 1];
    require(!e.pieces.empty(), "edges have pieces");
    require(e.from == back.to && e.to == back.from && e.length == back.length,
            "an edge and its reverse join the same junctions");
    require(e.to < g.junctions.size(), "edges end at junctions");
    require(std::isfinite(e.length) && e.length > 0.0, "edge lengths are finite");
    require(std::isfinite(e.half_width) && e.half_width >= road_svg::MIN_ROAD_WIDTH / 2,
            "edges are wide enough");
    for (const road::EdgePiece& p : e.pieces) {
      require(std::isfinite(p.start) && std::isfinite(p.length) && std::isfinite(p.heading) &&
                  finite({p.x, p.y}) && p.curvature == 0.0,
              "pieces are finite and straight");
    }
    const std::uint64_t next = g.continuation(id);
    require(next < g.edges.size() && g.edges[next].from == e.to, "the way on leaves the end");
  }
  require(g.ramps.size() == drawing.ramps.size(), "every ramp is placed");
  for (const road::RampSpec& r : g.ramps) {
    require(r.edge < g.edges.size(), "ramps sit on edges");
    require(std::isfinite(r.start) && std::isfinite(r.lateral) && std::isfinite(r.width),
            "ramps are finite");
    require(r.start + 104.0 <= g.edges[r.edge].length + 1e-6, "ramps can land");
  }
  const auto [junction, edge] = g.south_ring_start();
  require(junction < g.junctions.size() && g.edges[edge].from == junction,
          "the start is on a road");
  const road::EdgePosition at = g.nearest_edge_position(g.junctions[0].x, g.junctions[0].y);
  require(at.edge % 2 == 0 && at.edge < g.edges.size(), "positions are on forward edges");
}

bool finite_quads(const std::vector<playtest::RoadQuad>& quads) {
  for (const playtest::RoadQuad& q : quads) {
    for (const playtest::Corner& c : q.corners) {
      if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return false;
    }
  }
  return true;
}

// The route a racer standing at (x, y) draws: every piece in reach,
// then its strip, rails, dashes and crossing caps.
void check_route_at(const road::AuthoredGraph& g, double x, double y) {
  std::size_t stations = 0;
  for (const std::vector<road::RouteStation>& list : playtest::authored_street_stations(g, x, y)) {
    require(list.size() >= 2, "a drawn road has two stations");
    stations += list.size();
    const auto strip = playtest::route_strip_quads(list, 0.0);
    require(strip.size() + 1 == list.size() && finite_quads(strip),
            "the strip is whole and finite");
    const auto rails = playtest::route_rail_quads(list, 0.0, playtest::GUARD_RAIL_HEIGHT);
    require(finite_quads(rails), "the rails are finite");
    const auto dashes = playtest::route_centerline_dash_quads(
        list, std::span<const road::AuthoredJunction>(g.junctions), 0.0);
    require(finite_quads(dashes), "the dashes are finite");
  }
  require(static_cast<double>(stations) <= road::MAX_REACH_PIECES,
          "the route in reach stays inside the race budget");
  require(finite_quads(playtest::authored_junction_caps(g, x, y, 0.0)), "the caps are finite");
}

// A few car positions: the first junctions and the start of the first roads.
void check_routes(const road::AuthoredGraph& g) {
  for (std::size_t j = 0; j < g.junctions.size() && j < 3; ++j) {
    check_route_at(g, g.junctions[j].x, g.junctions[j].y);
  }
  for (std::size_t e = 0; e < g.edges.size() && e < 6; e += 2) {
    const road::RoadPose p = g.edges[e].point_at(g.edges[e].length * 0.5);
    check_route_at(g, p.x, p.y);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto drawing = road_svg::parse_road_svg(text);
  if (drawing.ok()) {
    check_drawing(*drawing);
    auto graph = road::AuthoredGraph::build(*drawing);
    if (graph.ok()) {
      check_graph(*graph, *drawing);
      check_routes(*graph);
    } else {
      require(!graph.error().to_string().empty(), "a compiler refusal has a text");
    }
  } else {
    require(!drawing.error().to_string().empty(), "a refusal has a text");
    require(!drawing.error().debug_string().empty(), "a refusal has a debug form");
  }

  // The same bytes as bare path data.
  auto points = road_svg::parse_path_points(text, 0);
  if (points.ok()) {
    require(points->size() >= 2, "a path has two points");
    for (const road_svg::Point& p : *points) require(finite(p), "path points are finite");
  } else {
    require(!points.error().to_string().empty(), "a path refusal has a text");
  }

  // The scanner hands back slices of its input, never anything else.
  for (std::string_view element : road_svg::elements(text, "path")) {
    require(inside(element, text), "an element lies in the text");
    if (auto d = road_svg::attr(element, "d"))
      require(inside(*d, element), "a value lies in its element");
  }
  return 0;
}
