// Route tracking on road graphs: the racer's cursor follows the car along the
// roads, ramps launch it, forks decide its branch, a wrong-way car is
// re-anchored on the road it is on, and the road's edge is a wall for the car
// and for the cops.
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "sim/authored_graph.h"
#include "sim/plane_distance.h"
#include "sim/racer_phases.h"
#include "sim/road_network.h"
#include "sim/road_wall.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::racer::phases {
namespace {

constexpr double FORK_DECISION = 150.0;  // the branch is settled this far past a fork
constexpr double COP_WALL_REACH = 75.0;

using road::GraphSource;
using road::RoadPose;
using road::RouteCursor;
using road::RouteEdge;

// Signed offset of a ground point from a road point, along its left normal.
double lateral_of(double x, double z, const RoadPose& p) {
  return (x - p.x) * -std::sin(p.heading) + (z - p.y) * std::cos(p.heading);
}

double along_of(double x, double z, double px, double py, double heading) {
  return (x - px) * std::cos(heading) + (z - py) * std::sin(heading);
}

// Whether a car heading h points against a road heading.
bool against(double h, double road_heading) {
  return std::sin(h) * std::cos(road_heading) + std::cos(h) * std::sin(road_heading) < 0.0;
}

// Both edges of a generated block, when it has its secret edge.
struct BlockPair {
  RouteEdge main;
  std::optional<RouteEdge> secret;
};

BlockPair block_pair(const GraphSource& src, std::uint64_t block) {
  BlockPair p{src.edge(block, 0), std::nullopt};
  RouteEdge s = src.edge(block, 1);
  if (s.kind == 1) p.secret = std::move(s);  // the fallback is the MAIN edge
  return p;
}

// A cursor on the MAIN road at spine distance a (never negative).
RouteCursor main_cursor_at(double a) {
  const double block = std::floor(a / road::BLOCK_LENGTH);
  return RouteCursor{a - road::BLOCK_LENGTH * block, saturating_u64(block), 0};
}

struct WallHit {
  double lateral;
  double heading;
  double limit;
};

// A car held by the road's edge loses speed against it.
void bleed_at_wall(CarState& c, double dt) {
  c.speed -= c.speed * std::fmin(1.2 * dt, 0.5);
}

// Pushes a car back onto the edge of the allowed band and bleeds its speed.
void hold_inside(CarState& c, const WallHit& w, double dt) {
  if (!(std::fabs(w.lateral) > w.limit)) return;
  const double excess = std::fabs(w.lateral) - w.limit;
  const double sign = w.lateral > 0.0 ? 1.0 : -1.0;
  c.x += sign * excess * std::sin(w.heading);
  c.z -= sign * excess * std::cos(w.heading);
  bleed_at_wall(c, dt);
}

// Where the band of one piece puts a point lying outside it, by the foot of
// the point on that piece: sideways back to the band's side inside the
// piece, and back onto its circle beyond the piece's end (outside a bend, or
// past a road's last point, every road meeting there ends at the same
// point: the edge there is the circle the rounded rail around the bend's
// outside is drawn on). Nothing for a point inside the band.
std::optional<std::array<double, 2>> band_edge_point(const road::AuthoredGraph& g,
                                                     const road::EdgeFoot& foot, double x, double z,
                                                     double shoulder) {
  const RouteEdge& e = g.edges[g.clamped_edge(foot.at.edge)];
  const double limit = e.half_width + shoulder;
  if (!foot.past_end) {
    const double lateral = foot.at.lateral;
    if (!(std::fabs(lateral) > limit)) return std::nullopt;
    const double heading = e.point_at(foot.at.distance).heading;
    const double excess = std::fabs(lateral) - limit;
    const double sign = lateral > 0.0 ? 1.0 : -1.0;
    return std::array{x + sign * excess * std::sin(heading), z - sign * excess * std::cos(heading)};
  }
  const double d = plane_distance(foot.x, foot.y, x, z);
  if (!(d > limit)) return std::nullopt;
  const double keep = limit / d;
  return std::array{foot.x + (x - foot.x) * keep, foot.y + (z - foot.y) * keep};
}

double clearance_at(const road::AuthoredGraph& g, double x, double z, double shoulder) {
  return road::ground_clearance(g.bands_near(x, z, shoulder, 2.0 * road::RAIL_BEYOND_HOLD), x, z);
}

// The last point of a step from (fx, fz) to (x, z) on the ground the wall
// keeps, the step setting out on it and ending off it: found by halving, to
// well under a hair.
std::array<double, 2> edge_on_step(const road::AuthoredGraph& g, double fx, double fz, double x,
                                   double z, double shoulder) {
  double on = 0.0, off = 1.0;
  for (int i = 0; i < 30; ++i) {
    const double mid = (on + off) * 0.5;
    const double mx = fx + (x - fx) * mid, mz = fz + (z - fz) * mid;
    (clearance_at(g, mx, mz, shoulder) < road::RAIL_BEYOND_HOLD ? off : on) = mid;
  }
  return {fx + (x - fx) * on, fz + (z - fz) * on};
}

// On a drawn road the car is free inside the bands of the pieces and on the
// ground the wall joins between them (sim/road_wall.h: every strip too thin
// for a car and a rail beside each road), held round the end of such a strip
// on the arc where its two rails meet, and elsewhere from outside by the
// band it lies least far outside: the nearest piece, unless a wider road
// meeting it holds the car there (on the wide road, by the junction, the
// narrow road's centre line can be the nearer, and its narrower band would
// snap the car across to its edge in one step).
//
// A rail's two sides lie twice RAIL_BEYOND_HOLD apart on that ground: a
// step that ends past a rail, held by the other side, would move farther
// than the step; the rule below holds it by the band it set out in instead.
//
// Where two bands overlap (the arms of a hairpin, the inside of a bend, two
// roads leaving one junction) the gap beyond their crossing is a wedge
// between two sides, and a car that set out beside one of them and crossed
// the wedge's middle in its step lies nearer the other: held by that one it
// would jump across the wedge, up to twice as far as it moved. It is held
// instead by the band it set out in, which it then never leaves by more
// than its step: a band is convex, so holding a point onto it brings the
// point no farther from anywhere inside it. (from_x, from_z) is where the
// step set out.
void hold_on_drawn_road(CarState& c, const road::AuthoredGraph& g, const road::EdgeFoot& nearest,
                        double shoulder, double from_x, double from_z, double dt) {
  const road::EdgeFoot foot = g.band_foot(c.x, c.z, shoulder, nearest);
  std::optional<std::array<double, 2>> to = band_edge_point(g, foot, c.x, c.z, shoulder);
  if (!to) return;
  // Outside every band: free on the ground joined across a strip, or held
  // by the arc round the strip's end where that is nearer than a band.
  const road::WallVerdict wall =
      road::wall_verdict(g.bands_near(c.x, c.z, shoulder, 2.0 * road::RAIL_BEYOND_HOLD), c.x, c.z);
  if (wall.free) return;
  // Where two rails only touch (a road running on round a bend's outside)
  // the arc is the band's own edge, up to rounding: the band holds the car.
  if (wall.arc && plane_distance(c.x, c.z, wall.arc->x, wall.arc->y) <
                      plane_distance(c.x, c.z, (*to)[0], (*to)[1]) - 1e-9) {
    to = std::array{wall.arc->x, wall.arc->y};
  }
  const double step = plane_distance(from_x, from_z, c.x, c.z);
  const double jump = plane_distance(from_x, from_z, (*to)[0], (*to)[1]);
  if (jump > step) {
    const road::EdgeFoot set_out =
        g.band_foot(from_x, from_z, shoulder, g.nearest_edge_foot(from_x, from_z));
    const auto back = band_edge_point(g, g.piece_foot(set_out, c.x, c.z), c.x, c.z, shoulder);
    if (back && plane_distance(from_x, from_z, (*back)[0], (*back)[1]) < jump) {
      to = back;
      // The band it set out in may end inside the ground the wall joins
      // (the fill of a bend's inside, where the rails of its pieces cross):
      // no rail stands beside that band's edge there. The car stops instead
      // where its step left the ground.
      if (clearance_at(g, (*to)[0], (*to)[1], shoulder) > road::RAIL_BEYOND_HOLD + 1e-6) {
        to = edge_on_step(g, from_x, from_z, c.x, c.z, shoulder);
      }
    }
  }
  c.x = (*to)[0];
  c.z = (*to)[1];
  bleed_at_wall(c, dt);
}

void progress_and_ramps(RacerSim& r, double move_x, double move_z) {
  NetworkState& n = r.network.value();
  CarState& car = r.car;
  const road::EdgeView view(n.source, n.cursor.edge, n.cursor.kind);
  const RouteEdge& edge = *view;
  const RoadPose p = edge.point_at(n.cursor.distance);
  const double e = move_x * std::cos(p.heading) + move_z * std::sin(p.heading);
  // Backing up never moves the cursor.
  if (!(e > 0.0)) return;
  const RouteCursor old = n.cursor;
  n.cursor = n.source.advance(old, e);
  n.route_distance += e;
  if (n.cursor.edge != old.edge || n.cursor.kind != old.kind) return;
  for (const road::RampSpec& ramp : n.source.ramps(old.edge, old.kind)) {
    const double lip = ramp.start + ramp.deck_length;
    const RoadPose l = edge.point_at(std::fmin(lip, edge.length));
    const bool crosses = old.distance < lip && lip <= n.cursor.distance;
    const bool on_deck = std::fabs(lateral_of(car.x, car.z, l) - ramp.lateral) <= ramp.width / 2.0;
    if (crosses && on_deck && car.grounded) {
      const double vy = std::fmax(ramp.grade, 0.0) * std::fmax(car.speed, 0.0);
      if (vy > 0.0) {
        car.vy = vy;
        car.grounded = false;
      }
    }
  }
}

void generated_fork(RacerSim& r) {
  NetworkState& n = *r.network;
  const CarState& car = r.car;
  const double d = n.cursor.distance;
  if (!(d < FORK_DECISION)) return;
  const BlockPair pair = block_pair(n.source, n.cursor.edge);
  if (!pair.secret) return;
  const bool on_secret = n.cursor.kind == 1;
  const RouteEdge& own = on_secret ? *pair.secret : pair.main;
  const RouteEdge& other = on_secret ? pair.main : *pair.secret;
  const double a = std::fabs(lateral_of(car.x, car.z, own.point_at(d)));
  const double b = std::fabs(lateral_of(car.x, car.z, other.point_at(std::fmin(d, other.length))));
  if (b + 1.0 < a) {
    n.cursor = RouteCursor{std::fmin(d, other.length - 1e-9), n.cursor.edge, other.kind};
  }
}

void authored_fork(RacerSim& r, const road::AuthoredGraph& g, const road::EdgePosition& at) {
  NetworkState& n = *r.network;
  const CarState& car = r.car;
  std::uint64_t e = g.clamped_edge(at.edge);
  double t = at.distance;
  double lambda = at.lateral;
  if (against(car.heading, g.edges[e].point_at(t).heading)) {
    const double length = g.edges[e].length;
    e = g.clamped_edge(e ^ 1);
    t = length - t;
    lambda = -lambda;
  }
  t = std::fmin(std::fmax(t, 0.0), g.edges[e].length);
  const std::uint64_t own = g.clamped_edge(n.cursor.edge);
  if (e == own && n.cursor.kind == 0) return;
  if ((e ^ 1) == own) {
    n.cursor = RouteCursor{t, e, 0};
    return;
  }
  const RoadPose q = g.edges[own].point_at(n.cursor.distance);
  const double dx = car.x - q.x;
  const double dz = car.z - q.y;
  if (std::sqrt(dx * dx + dz * dz) > std::fabs(lambda) + 1.0) n.cursor = RouteCursor{t, e, 0};
}

void wrong_way(RacerSim& r) {
  NetworkState& n = *r.network;
  const CarState& car = r.car;
  const RoadPose p =
      road::EdgeView(n.source, n.cursor.edge, n.cursor.kind)->point_at(n.cursor.distance);
  if (!against(car.heading, p.heading)) return;
  // Driving against the road ends any takedown chain.
  if (r.board.chain != 0 || r.board.chain_timer != 0.0) {
    r.board.chain = 0;
    r.board.chain_timer = 0.0;
  }
  const road::GraphWindow& w = n.window;
  if (w.stations.empty()) return;
  const double s = w.station_distance(w.nearest_station(car.x, car.z));
  if (n.source.is_authored()) {
    n.cursor = n.source.advance(w.cursor, s - w.cursor.distance);
    return;
  }
  const RouteEdge e = n.source.edge(w.cursor.edge, w.cursor.kind);
  if (s < 0.0) {
    n.cursor = main_cursor_at(std::fmax(n.source.junction_spine_distance(e.from) + s, 0.0));
  } else if (s < e.length) {
    n.cursor = RouteCursor{s, e.from, e.kind};
  } else {
    n.cursor = main_cursor_at(s - e.length + n.source.junction_spine_distance(e.to));
  }
}

void refresh_window(NetworkState& n) {
  bool refresh = n.route_distance - n.window_refreshed_at >= WINDOW_REFRESH;
  // On an authored graph a new edge always brings a new window.
  if (n.source.is_authored() &&
      (n.cursor.edge != n.window.cursor.edge || n.cursor.kind != n.window.cursor.kind)) {
    refresh = true;
  }
  if (!refresh) return;
  n.window_refreshed_at = n.route_distance;
  n.window = n.source.window_around(n.cursor);
}

void car_wall(RacerSim& r, const road::EdgeFoot* authored_at, double move_x, double move_z,
              double dt) {
  NetworkState& n = *r.network;
  CarState& car = r.car;
  const double shoulder = n.window.shoulder;
  if (authored_at != nullptr) {
    // The car's own step set out from where it stands less that step; a
    // cop's push this tick moved that start along with the car.
    hold_on_drawn_road(car, *n.source.authored_graph(), *authored_at, shoulder, car.x - move_x,
                       car.z - move_z, dt);
    return;
  }
  if (n.window.stations.empty()) return;
  const road::RouteStation& st = n.window.stations[n.window.nearest_station(car.x, car.z)];
  WallHit w{lateral_of(car.x, car.z, RoadPose{st.x, st.y, st.heading}), st.heading,
            st.half_width + shoulder};
  // Just past a fork both roads are open: the nearer one holds the car.
  if (n.cursor.distance < FORK_DECISION) {
    const BlockPair pair = block_pair(n.source, n.cursor.edge);
    const RouteEdge* other = nullptr;
    if (n.cursor.kind == 1) {
      other = &pair.main;
    } else if (pair.secret) {
      other = &*pair.secret;
    }
    if (other != nullptr) {
      const RoadPose p = other->point_at(std::fmin(n.cursor.distance, other->length));
      const double lateral = lateral_of(car.x, car.z, p);
      if (std::fabs(lateral) < std::fabs(w.lateral)) {
        w = WallHit{lateral, p.heading, other->half_width + shoulder};
      }
    }
  }
  hold_inside(car, w, dt);
}

void cop_walls(RacerSim& r, double dt) {
  NetworkState& n = *r.network;
  const double shoulder = n.window.shoulder;
  for (cop::CopState& cop : r.heat.cops) {
    CarState& c = cop.car;
    if (n.source.is_authored()) {
      const road::AuthoredGraph& g = *n.source.authored_graph();
      // A cop's car step moved it by its velocity as it stands now (only a
      // contact since has changed its speed a little), so that is where it
      // set out from.
      const double sh = std::sin(c.heading), ch = std::cos(c.heading);
      const double from_x = c.x - dt * (c.speed * sh + c.lateral * ch);
      const double from_z = c.z - dt * (c.speed * ch - c.lateral * sh);
      hold_on_drawn_road(c, g, g.nearest_edge_foot(c.x, c.z), shoulder, from_x, from_z, dt);
      continue;
    }
    if (n.window.stations.empty()) continue;
    const road::RouteStation& st = n.window.stations[n.window.nearest_station(c.x, c.z)];
    // A cop far along the road from every station is off the window: no wall.
    if (!(std::fabs(along_of(c.x, c.z, st.x, st.y, st.heading)) <= COP_WALL_REACH)) continue;
    hold_inside(c,
                WallHit{lateral_of(c.x, c.z, RoadPose{st.x, st.y, st.heading}), st.heading,
                        st.half_width + shoulder},
                dt);
  }
}

}  // namespace

void track_route(RacerSim& r, double move_x, double move_z, double dt) {
  if (!r.network) return;
  NetworkState& n = *r.network;
  const road::AuthoredGraph* authored =
      n.source.is_authored() ? n.source.authored_graph().get() : nullptr;
  if (authored != nullptr && authored->edges.empty()) return;

  progress_and_ramps(r, move_x, move_z);
  // Neither the fork nor the wrong-way rule moves the car, so on an authored
  // graph one search for its nearest road serves the fork and the wall.
  std::optional<road::EdgeFoot> car_at;
  if (authored != nullptr) {
    car_at = authored->nearest_edge_foot(r.car.x, r.car.z);
    authored_fork(r, *authored, car_at->at);
  } else {
    generated_fork(r);
  }
  wrong_way(r);
  refresh_window(n);
  car_wall(r, car_at ? &*car_at : nullptr, move_x, move_z, dt);
  cop_walls(r, dt);
}

}  // namespace skorv_racer_sim::racer::phases
