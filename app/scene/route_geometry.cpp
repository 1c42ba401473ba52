#include "scene/route_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/road_network.h"
#include "sim/road_pose.h"
#include "sim/road_spine.h"
#include "sim/saturating_cast.h"

namespace playtest {
namespace {

namespace road = skorv_racer_sim::road;
using road::RouteStation;

Corner corner(road::PlanePoint p, float height) {
  return {static_cast<float>(p.x), height, static_cast<float>(p.y)};
}

// The point at lateral offset o beside a station, on its own heading.
road::PlanePoint beside(const RouteStation& s, double o) {
  return road::lateral_offset({s.x, s.y, s.heading}, o);
}

RouteStation station_at(const road::RoadPose& p, double half_width) {
  return {p.x, p.y, p.heading, half_width};
}

double distance(double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  return std::sqrt(dx * dx + dy * dy);
}

// Whether a crossing (a junction where more than two roads meet) lies within
// `reach` of the point.
bool near_crossing(std::span<const road::AuthoredJunction> junctions, double x, double y,
                   double reach) {
  for (const road::AuthoredJunction& j : junctions) {
    if (j.degree > 2 && distance(j.x, j.y, x, y) <= reach) return true;
  }
  return false;
}

// Pieces of ceil(length / 18.75) steps, at least one; a length that is not a
// number counts as one step.
std::uint64_t sample_steps(double length) {
  return std::max<std::uint64_t>(skorv_racer_sim::saturating_u64(std::ceil(length / SAMPLE_STEP)),
                                 1);
}

void sink(RoadQuad& q) {
  for (Corner& c : q.corners) c[1] -= static_cast<float>(SUNK_RAIL_DROP);
}

// The distances of the plain spine's strip and dash stations: four per window
// segment, 18.75 apart from its start.
double spine_station_distance(const road::RoadSegment& seg, int k) {
  return seg.start_distance + SAMPLE_STEP * static_cast<double>(k);
}

RouteStation spine_station(double s, double half_width) {
  return station_at(road::spine_point(std::max(s, 0.0)), half_width);
}

// Whether the plain spine's window starts at the road's very start, where
// the road behind it is drawn straight back.
bool spine_window_at_start(const road::RoadWindow& window) {
  return !window.segments.empty() && !(window.segments.front().start_distance > 0.0);
}

// Whether a ground point stands on a road's carriageway: nearer its centre
// line than its half width plus the shoulder, less a hair so that a rail
// running on along the same road's own rail line (where one road continues
// another) never counts as on it.
struct Carriageway {
  std::span<const RouteStation> stations;
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;

  explicit Carriageway(std::span<const RouteStation> s) : stations(s) {
    bool first = true;
    for (const RouteStation& st : s) {
      const double g = st.half_width + RAIL_SHOULDER;
      if (first || st.x - g < min_x) min_x = st.x - g;
      if (first || st.y - g < min_y) min_y = st.y - g;
      if (first || st.x + g > max_x) max_x = st.x + g;
      if (first || st.y + g > max_y) max_y = st.y + g;
      first = false;
    }
  }

  bool holds(double px, double py) const {
    constexpr double kHair = 0.01;
    if (stations.size() < 2) return false;
    if (!(px >= min_x && px <= max_x && py >= min_y && py <= max_y)) return false;
    for (size_t i = 0; i + 1 < stations.size(); ++i) {
      const RouteStation& a = stations[i];
      const RouteStation& b = stations[i + 1];
      const double ga = a.half_width + RAIL_SHOULDER;
      const double gb = b.half_width + RAIL_SHOULDER;
      const double reach = std::max(ga, gb);
      const double dx = b.x - a.x, dy = b.y - a.y;
      // Cheap box test first: most pieces lie far from the point.
      if (px < std::min(a.x, b.x) - reach || px > std::max(a.x, b.x) + reach ||
          py < std::min(a.y, b.y) - reach || py > std::max(a.y, b.y) + reach) {
        continue;
      }
      const double len2 = dx * dx + dy * dy;
      double u = len2 > 0.0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double g = ga + (gb - ga) * u;
      if (distance(a.x + dx * u, a.y + dy * u, px, py) < g - kHair) return true;
    }
    return false;
  }
};

Corner lerp_corner(const Corner& a, const Corner& b, double t) {
  Corner c;
  for (size_t k = 0; k < 3; ++k) {
    c[k] = static_cast<float>(a[k] + (static_cast<double>(b[k]) - a[k]) * t);
  }
  return c;
}

// The rail's centre line at a fraction t of its quad: corners 0 and 1 lie
// across it at the near end, 3 and 2 at the far end.
std::pair<double, double> rail_centre(const RoadQuad& q, double t) {
  const auto& c = q.corners;
  const double x0 = (static_cast<double>(c[0][0]) + c[1][0]) * 0.5;
  const double z0 = (static_cast<double>(c[0][2]) + c[1][2]) * 0.5;
  const double x1 = (static_cast<double>(c[3][0]) + c[2][0]) * 0.5;
  const double z1 = (static_cast<double>(c[3][2]) + c[2][2]) * 0.5;
  return {x0 + (x1 - x0) * t, z0 + (z1 - z0) * t};
}

bool rail_on(const Carriageway& other, const RoadQuad& q, double t) {
  const auto [x, z] = rail_centre(q, t);
  return other.holds(x, z);
}

void append_quads(std::vector<RoadQuad>& to, const std::vector<RoadQuad>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Every piece within reach of some point of a reach square lies this near
// its centre.
constexpr double kSquareReach = AUTHORED_REACH + REACH_CELL * std::numbers::sqrt2 / 2.0;
// Squares this far out hold no drawing; a point beyond them (or not a
// number) stands in the last one, where nothing is in reach.
constexpr double kFarthestCell = 1e12;

// From a point to a straight piece (authored pieces are straight).
double piece_distance(const road::EdgePiece& p, double c, double s, double x, double y) {
  double u = (x - p.x) * c + (y - p.y) * s;
  if (!(u > 0.0)) u = 0.0;
  if (u > p.length) u = p.length;
  return distance(p.x + u * c, p.y + u * s, x, y);
}

// The crossings (junctions where more than two roads meet) that may lie
// within the junction clearance of any of the stations: the few that the
// per-station test then has to look at.
std::vector<road::AuthoredJunction> crossings_beside(
    std::span<const road::AuthoredJunction> junctions,
    std::span<const std::vector<RouteStation>> lists) {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  bool any = false;
  for (const std::vector<RouteStation>& list : lists) {
    for (const RouteStation& st : list) {
      if (!any || st.x < min_x) min_x = st.x;
      if (!any || st.y < min_y) min_y = st.y;
      if (!any || st.x > max_x) max_x = st.x;
      if (!any || st.y > max_y) max_y = st.y;
      any = true;
    }
  }
  std::vector<road::AuthoredJunction> out;
  if (!any) return out;
  // A station that is not a number passes every test of its own; keep the
  // crossings whole for it.
  const bool boxed =
      std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  const double pad = JUNCTION_CLEARANCE + 1.0;
  for (const road::AuthoredJunction& j : junctions) {
    if (j.degree <= 2) continue;
    if (boxed &&
        !(j.x >= min_x - pad && j.x <= max_x + pad && j.y >= min_y - pad && j.y <= max_y + pad)) {
      continue;
    }
    out.push_back(j);
  }
  return out;
}

}  // namespace

double station_gap(double half_width) {
  return std::fmin(std::fmax(half_width * 0.5, MIN_STATION_GAP), SAMPLE_STEP);
}

ReachCell reach_cell(double x, double y) {
  const auto cell = [](double v) {
    double c = std::floor(v / REACH_CELL);
    if (!(c >= -kFarthestCell)) c = -kFarthestCell;
    if (!(c <= kFarthestCell)) c = kFarthestCell;
    return static_cast<std::int64_t>(c);
  };
  return {cell(x), cell(y)};
}

std::vector<PieceRun> authored_reach(const road::AuthoredGraph& graph, double x, double y) {
  const ReachCell cell = reach_cell(x, y);
  const double cx = (static_cast<double>(cell.x) + 0.5) * REACH_CELL;
  const double cy = (static_cast<double>(cell.y) + 0.5) * REACH_CELL;
  // No drawing reaches out this far.
  const double farthest = 2.0 * road::MAX_DRAWING_COORDINATE + kSquareReach;
  if (!(std::fabs(cx) <= farthest && std::fabs(cy) <= farthest)) return {};
  // (edge, piece) of every piece in reach.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> hits;
  std::vector<road::ForwardEdgeIndex::PieceRef> near;
  const road::ForwardEdgeIndex& index = graph.forward_index;
  if (index.covers(graph.edges) && index.pieces_near(cx, cy, kSquareReach, near)) {
    for (const auto& [half, k] : near) {
      const std::uint64_t e = 2 * std::uint64_t{half};
      if (e >= graph.edges.size() || k >= graph.edges[e].pieces.size()) continue;
      const auto& dir = index.edges[half].dirs[k];
      if (piece_distance(graph.edges[e].pieces[k], dir[0], dir[1], cx, cy) <= kSquareReach) {
        hits.push_back({e, k});
      }
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  } else {
    for (std::uint64_t e = 0; e < graph.edges.size(); e += 2) {
      const std::vector<road::EdgePiece>& pieces = graph.edges[e].pieces;
      for (std::uint64_t k = 0; k < pieces.size(); ++k) {
        const road::EdgePiece& p = pieces[k];
        if (piece_distance(p, std::cos(p.heading), std::sin(p.heading), cx, cy) <= kSquareReach) {
          hits.push_back({e, k});
        }
      }
    }
  }
  std::vector<PieceRun> runs;
  for (const auto& [e, k] : hits) {
    if (!runs.empty() && runs.back().edge == e && runs.back().last + 1 == k) {
      runs.back().last = k;
    } else {
      runs.push_back({e, k, k});
    }
  }
  return runs;
}

std::vector<RoadQuad> route_strip_quads(std::span<const RouteStation> stations, double base) {
  std::vector<RoadQuad> quads;
  if (stations.size() < 2) return quads;
  quads.reserve(stations.size() - 1);
  const float h = static_cast<float>(base + STRIP_LIFT);
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    const RouteStation& a = stations[i];
    const RouteStation& b = stations[i + 1];
    quads.push_back({{corner(beside(a, a.half_width), h), corner(beside(a, -a.half_width), h),
                      corner(beside(b, -b.half_width), h), corner(beside(b, b.half_width), h)}});
  }
  return quads;
}

std::vector<RoadQuad> route_rail_quads(std::span<const RouteStation> stations, double base,
                                       double rail_height) {
  std::vector<RoadQuad> quads;
  if (stations.size() < 2) return quads;
  quads.reserve(2 * (stations.size() - 1));
  const float h = static_cast<float>(base + rail_height);
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    const RouteStation& a = stations[i];
    const RouteStation& b = stations[i + 1];
    const double ga = a.half_width + RAIL_SHOULDER;
    const double gb = b.half_width + RAIL_SHOULDER;
    quads.push_back(
        {{corner(beside(a, ga + RAIL_HALF_WIDTH), h), corner(beside(a, ga - RAIL_HALF_WIDTH), h),
          corner(beside(b, gb - RAIL_HALF_WIDTH), h), corner(beside(b, gb + RAIL_HALF_WIDTH), h)}});
    quads.push_back({{corner(beside(a, -(ga - RAIL_HALF_WIDTH)), h),
                      corner(beside(a, -(ga + RAIL_HALF_WIDTH)), h),
                      corner(beside(b, -(gb + RAIL_HALF_WIDTH)), h),
                      corner(beside(b, -(gb - RAIL_HALF_WIDTH)), h)}});
  }
  return quads;
}

std::vector<RoadQuad> route_centerline_dash_quads(
    std::span<const RouteStation> stations,
    std::optional<std::span<const road::AuthoredJunction>> junctions, double base) {
  std::vector<RoadQuad> quads;
  if (stations.size() < 2) return quads;
  quads.reserve(stations.size() - 1);
  const float h = static_cast<float>(base + STRIP_LIFT + DASH_LIFT);
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    const RouteStation& p0 = stations[i];
    const RouteStation& p1 = stations[i + 1];
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double g = std::sqrt(dx * dx + dy * dy);
    if (!(g >= 1e-9)) continue;
    if (junctions &&
        near_crossing(*junctions, p0.x + dx * 0.5, p0.y + dy * 0.5, JUNCTION_CLEARANCE)) {
      continue;
    }
    const double half = std::min(g * 0.5, DASH_MAX_LENGTH) * 0.5 / g;
    const double nx = -dy / g * DASH_HALF_WIDTH;
    const double ny = dx / g * DASH_HALF_WIDTH;
    const double t0 = 0.5 - half;
    const double t1 = 0.5 + half;
    const road::PlanePoint a{p0.x + dx * t0, p0.y + dy * t0};
    const road::PlanePoint b{p0.x + dx * t1, p0.y + dy * t1};
    quads.push_back({{corner({a.x + nx, a.y + ny}, h), corner({a.x - nx, a.y - ny}, h),
                      corner({b.x - nx, b.y - ny}, h), corner({b.x + nx, b.y + ny}, h)}});
  }
  return quads;
}

std::vector<RouteStation> secret_edge_stations(const road::RouteEdge& edge) {
  const std::uint64_t n = sample_steps(edge.length);
  const double nd = static_cast<double>(n);
  std::vector<RouteStation> stations;
  stations.reserve(static_cast<size_t>(std::min<std::uint64_t>(n, 1u << 20)) + 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    stations.push_back(
        station_at(edge.point_at(edge.length * (static_cast<double>(i) / nd)), edge.half_width));
  }
  stations.push_back(station_at(edge.point_at(edge.length * (nd / nd)), edge.half_width));
  return stations;
}

std::optional<std::pair<double, double>> authored_join_frame(const road::AuthoredGraph& graph,
                                                             std::uint64_t junction,
                                                             double heading) {
  if (junction >= graph.junctions.size() || junction >= graph.outgoing.size()) return std::nullopt;
  const std::vector<std::uint64_t>& out = graph.outgoing[junction];
  if (graph.junctions[junction].degree != 2 || out.size() != 2) return std::nullopt;
  if (out[0] >= graph.edges.size() || out[1] >= graph.edges.size()) return std::nullopt;
  const road::RouteEdge& e0 = graph.edges[out[0]];
  const road::RouteEdge& e1 = graph.edges[out[1]];
  if (e0.pieces.empty() || e1.pieces.empty()) return std::nullopt;
  const double h0 = e0.pieces.front().heading;
  const double h1 = e1.pieces.front().heading;
  // The two roads leave along t0 and t1; the road through the junction runs
  // along t0 - t1, and the mitre widens it by 2 / |t0 - t1|.
  const double vx = std::cos(h0) - std::cos(h1);
  const double vy = std::sin(h0) - std::sin(h1);
  const double len = std::sqrt(vx * vx + vy * vy);
  if (!(len >= 1e-9)) return std::nullopt;
  double theta = std::atan2(vy, vx);
  if (std::cos(theta - heading) < 0.0) theta += std::numbers::pi;
  // The mitre is applied at the rail line, then the rail offset taken off
  // again, so that the rails of both roads meet; a hairpin is capped.
  const double factor = std::min(2.0 / len, 2.5);
  const double half_width =
      factor * ((e0.half_width + e1.half_width) * 0.5 + RAIL_SHOULDER) - RAIL_SHOULDER;
  return std::pair{theta, half_width};
}

std::vector<std::vector<RouteStation>> authored_street_stations(const road::AuthoredGraph& graph,
                                                                std::span<const PieceRun> runs) {
  std::vector<std::vector<RouteStation>> lists;
  for (const PieceRun& run : runs) {
    if (run.edge >= graph.edges.size()) continue;
    const road::RouteEdge& edge = graph.edges[run.edge];
    if (edge.pieces.empty() || run.first > run.last || run.first >= edge.pieces.size()) continue;
    const std::uint64_t last_piece = std::min<std::uint64_t>(run.last, edge.pieces.size() - 1);
    std::vector<RouteStation> stations;
    // A station nearer the last one kept than the road's station gap is left
    // out: a drawing of many tiny pieces would otherwise draw a quad (and its
    // rails and dash) per piece, folded over each other where the pieces are.
    // A station kept after some were left out faces along the chord from the
    // one before, so that the quad between them lies along the road as drawn
    // at that scale rather than across it.
    const double gap = station_gap(edge.half_width);
    bool skipped = false;
    const auto chord = [&stations](RouteStation& st) {
      const RouteStation& from = stations[stations.size() - 2];
      st.heading = std::atan2(st.y - from.y, st.x - from.x);
    };
    const auto keep = [&](const RouteStation& st) {
      if (!stations.empty() && distance(stations.back().x, stations.back().y, st.x, st.y) < gap) {
        skipped = true;
        return;
      }
      stations.push_back(st);
      if (skipped) chord(stations.back());
      skipped = false;
    };
    for (std::uint64_t k = run.first; k <= last_piece; ++k) {
      const road::EdgePiece& piece = edge.pieces[k];
      const std::uint64_t n = sample_steps(piece.length);
      const double nd = static_cast<double>(n);
      const double c = std::cos(piece.heading);
      const double s = std::sin(piece.heading);
      for (std::uint64_t j = 0; j < n; ++j) {
        const double t = piece.length * (static_cast<double>(j) / nd);
        keep({piece.x + c * t, piece.y + s * t, piece.heading, edge.half_width});
      }
    }
    const road::EdgePiece& last = edge.pieces[last_piece];
    const RouteStation end{last.x + std::cos(last.heading) * last.length,
                           last.y + std::sin(last.heading) * last.length, last.heading,
                           edge.half_width};
    // The run's end is kept exactly, in the stead of a station too near it.
    if (stations.size() > 1 && distance(stations.back().x, stations.back().y, end.x, end.y) < gap) {
      stations.back() = end;
      chord(stations.back());
    } else {
      stations.push_back(end);
      if (skipped) chord(stations.back());
    }
    // Only the road's own ends meet a junction.
    if (run.first == 0) {
      if (auto frame = authored_join_frame(graph, edge.from, edge.pieces.front().heading)) {
        const road::AuthoredJunction& j = graph.junctions[edge.from];
        stations.front() = {j.x, j.y, frame->first, frame->second};
      }
    }
    if (last_piece + 1 == edge.pieces.size()) {
      if (auto frame = authored_join_frame(graph, edge.to, last.heading)) {
        const road::AuthoredJunction& j = graph.junctions[edge.to];
        stations.back() = {j.x, j.y, frame->first, frame->second};
      }
    }
    lists.push_back(std::move(stations));
  }
  return lists;
}

std::vector<std::vector<RouteStation>> authored_street_stations(const road::AuthoredGraph& graph,
                                                                double x, double y) {
  return authored_street_stations(graph, authored_reach(graph, x, y));
}

void clear_rails_over(std::span<RoadQuad> rails, std::span<const RouteStation> other) {
  const Carriageway carriageway(other);
  if (other.size() < 2) return;
  for (RoadQuad& q : rails) {
    const bool near_on = rail_on(carriageway, q, 0.0);
    const bool far_on = rail_on(carriageway, q, 1.0);
    if (!near_on && !far_on) continue;
    if (near_on && far_on) {
      sink(q);
      continue;
    }
    // Halve toward the point where the rail leaves the other road.
    double in = near_on ? 0.0 : 1.0;
    double out = near_on ? 1.0 : 0.0;
    for (int k = 0; k < 24; ++k) {
      const double mid = (in + out) * 0.5;
      (rail_on(carriageway, q, mid) ? in : out) = mid;
    }
    const RoadQuad was = q;
    const auto& c = was.corners;
    if (near_on) {
      q.corners[0] = lerp_corner(c[0], c[3], out);
      q.corners[1] = lerp_corner(c[1], c[2], out);
    } else {
      q.corners[3] = lerp_corner(c[0], c[3], out);
      q.corners[2] = lerp_corner(c[1], c[2], out);
    }
  }
}

std::vector<RouteStation> main_road_stations(std::uint64_t from_junction,
                                             std::uint64_t to_junction) {
  std::vector<RouteStation> stations;
  // A side road spans two blocks; anything longer is not one.
  if (to_junction <= from_junction || to_junction - from_junction > 4) return stations;
  for (std::uint64_t k = from_junction; k < to_junction; ++k) {
    std::vector<RouteStation> part = secret_edge_stations(road::main_edge(k));
    // Each MAIN edge starts where the one before it ends.
    const size_t skip = stations.empty() ? 0 : 1;
    stations.insert(stations.end(), part.begin() + static_cast<std::ptrdiff_t>(skip), part.end());
  }
  return stations;
}

std::vector<RouteStation> bypassed_main_stations(const road::GraphSource& source,
                                                 const road::RouteCursor& cursor) {
  if (source.is_authored() || cursor.kind != 1) return {};
  const road::RouteEdge edge = source.edge(cursor.edge, cursor.kind);
  if (edge.kind != 1) return {};
  return main_road_stations(edge.from, edge.to);
}

std::vector<std::vector<RouteStation>> nearby_side_road_stations(const road::GraphSource& source,
                                                                 const road::RouteCursor& cursor) {
  std::vector<std::vector<RouteStation>> out;
  if (source.is_authored()) return out;
  const std::uint64_t first = cursor.edge == 0 ? 0 : cursor.edge - 1;
  const std::uint64_t room = UINT64_MAX - first;
  const std::uint64_t count = room < 4 ? room + 1 : 5;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t k = first + i;
    // The side road the racer drives is its own route.
    if (k == cursor.edge && cursor.kind == 1) continue;
    if (std::optional<road::RouteEdge> edge = road::secret_edge(k)) {
      out.push_back(secret_edge_stations(*edge));
    }
  }
  return out;
}

std::vector<RoadQuad> authored_junction_caps(const road::AuthoredGraph& graph, double x, double y,
                                             double base) {
  return authored_junction_caps(graph, authored_reach(graph, x, y), base);
}

std::vector<RoadQuad> authored_junction_caps(const road::AuthoredGraph& graph,
                                             std::span<const PieceRun> runs, double base) {
  std::vector<RoadQuad> quads;
  std::vector<std::uint64_t> seen;
  const float h = static_cast<float>(base + STRIP_LIFT);
  for (const PieceRun& run : runs) {
    if (run.edge >= graph.edges.size()) continue;
    const road::RouteEdge& street = graph.edges[run.edge];
    // The junctions at the ends of the road that this run reaches.
    std::vector<std::uint64_t> ends;
    if (run.first == 0) ends.push_back(street.from);
    if (run.last + 1 >= street.pieces.size()) ends.push_back(street.to);
    for (std::uint64_t j : ends) {
      if (j >= graph.junctions.size() || j >= graph.outgoing.size()) continue;
      if (graph.junctions[j].degree < 3) continue;
      if (std::find(seen.begin(), seen.end(), j) != seen.end()) continue;
      seen.push_back(j);
      const road::AuthoredJunction& junction = graph.junctions[j];
      std::vector<road::PlanePoint> points{{junction.x, junction.y}};
      for (std::uint64_t e : graph.outgoing[j]) {
        if (e >= graph.edges.size() || graph.edges[e].pieces.empty()) continue;
        const road::RouteEdge& edge = graph.edges[e];
        const road::EdgePiece& p = edge.pieces.front();
        const double hw = edge.half_width;
        // Into the street by a half width (no farther than its first piece),
        // so that the cap overlaps the street's square end.
        const double into = std::min(hw, p.length);
        for (double along : {0.0, into}) {
          const road::RoadPose at{p.x + std::cos(p.heading) * along,
                                  p.y + std::sin(p.heading) * along, p.heading};
          points.push_back(road::lateral_offset(at, hw));
          points.push_back(road::lateral_offset(at, -hw));
        }
      }
      // The convex outline (monotone chain), counter-clockwise.
      std::sort(points.begin(), points.end(),
                [](const road::PlanePoint& a, const road::PlanePoint& b) {
                  return a.x < b.x || (a.x == b.x && a.y < b.y);
                });
      auto turn = [](const road::PlanePoint& o, const road::PlanePoint& a,
                     const road::PlanePoint& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
      };
      std::vector<road::PlanePoint> hull(2 * points.size());
      size_t n = 0;
      for (size_t i = 0; i < points.size(); ++i) {
        while (n >= 2 && turn(hull[n - 2], hull[n - 1], points[i]) <= 0.0) --n;
        hull[n++] = points[i];
      }
      for (size_t i = points.size() - 1, lower = n + 1; i-- > 0;) {
        while (n >= lower && turn(hull[n - 2], hull[n - 1], points[i]) <= 0.0) --n;
        hull[n++] = points[i];
      }
      if (n < 4) continue;  // fewer than three distinct corners: nothing to cover
      hull.resize(n - 1);
      const Corner hub = corner(hull[0], h);
      for (size_t i = 1; i + 1 < hull.size(); ++i) {
        const Corner b = corner(hull[i], h);
        const Corner c = corner(hull[i + 1], h);
        quads.push_back({{hub, b, c, c}});
      }
    }
  }
  return quads;
}

SceneRamp racer_scene_ramps_next(const road::GraphSource& source, const road::RampSpec& ramp) {
  const road::RouteEdge edge = source.edge(ramp.edge, ramp.kind);
  const road::RoadPose p = edge.point_at(ramp.start + ramp.deck_length * 0.5);
  const road::PlanePoint c = road::lateral_offset(p, ramp.lateral);
  return {ramp, {c.x, c.y, p.heading}};
}

std::vector<SceneRamp> racer_scene_ramps(const skorv_racer_sim::racer::RacerSim& racer,
                                         std::uint64_t first_block, double x, double y) {
  std::vector<SceneRamp> out;
  if (!racer.network) return out;
  const road::GraphSource& source = racer.network->source;
  if (source.is_authored()) {
    const road::AuthoredGraph& graph = *source.authored_graph();
    for (const road::RampSpec& ramp : graph.ramps) {
      if (graph.edges.empty()) break;
      const road::RouteEdge& edge =
          graph.edges[std::min<std::uint64_t>(ramp.edge, graph.edges.size() - 1)];
      const road::RoadPose start = edge.point_at(ramp.start);
      if (distance(start.x, start.y, x, y) <= AUTHORED_REACH) {
        out.push_back(racer_scene_ramps_next(source, ramp));
      }
    }
    return out;
  }
  // Five blocks from the first; a block index this close to the top of the
  // range has no room for them.
  if (first_block > UINT64_MAX - 5) return out;
  for (std::uint64_t k = first_block; k <= first_block + 4; ++k) {
    for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (const road::RampSpec& ramp : source.ramps(k, kind)) {
        out.push_back(racer_scene_ramps_next(source, ramp));
      }
    }
  }
  return out;
}

std::optional<double> route_rail_height(const road::MapSpec* map) {
  if (!map) return GUARD_RAIL_HEIGHT;
  const road::MapSpec normal = map->normalized();
  if (normal.style == "curb") return CURB_RAIL_HEIGHT;
  if (normal.style == "guard") return GUARD_RAIL_HEIGHT;
  return std::nullopt;
}

std::vector<RouteStation> stations_behind_start(const RouteStation& start) {
  std::vector<RouteStation> out;
  out.reserve(ROAD_BEHIND_START_STATIONS);
  const double c = std::cos(start.heading);
  const double s = std::sin(start.heading);
  for (std::size_t k = ROAD_BEHIND_START_STATIONS; k > 0; --k) {
    const double back = SAMPLE_STEP * static_cast<double>(k);
    out.push_back({start.x - back * c, start.y - back * s, start.heading, start.half_width});
  }
  return out;
}

std::vector<RouteStation> racer_draw_stations(const road::GraphSource& source,
                                              const road::RouteCursor& cursor) {
  std::vector<RouteStation> stations = source.draw_stations_around(cursor);
  if (cursor.kind != 0 || stations.empty() || source.is_authored()) return stations;
  // The window reaches back to the road's very start exactly when its first
  // station is the start of the main road.
  const road::RoadPose start = source.edge(0, 0).point_at(0.0);
  const RouteStation& first = stations.front();
  if (!(std::abs(first.x - start.x) < 1e-6 && std::abs(first.y - start.y) < 1e-6)) {
    return stations;
  }
  std::vector<RouteStation> out = stations_behind_start(first);
  out.insert(out.end(), stations.begin(), stations.end());
  return out;
}

RouteQuads racer_scene_route_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                   const road::MapSpec* map, double base) {
  const std::optional<double> rail_height = route_rail_height(map);
  RouteQuads out;
  if (!racer.network) {
    // The plain spine: four quads per window segment, no rails whatever the
    // style.
    const road::RoadWindow& window = racer.road_window;
    const float h = static_cast<float>(base + STRIP_LIFT);
    const double hw = window.half_width;
    out.strip.reserve(window.segments.size() * 4 + ROAD_BEHIND_START_STATIONS);
    const auto quad = [&](const RouteStation& a, const RouteStation& b) {
      out.strip.push_back({{corner(beside(a, hw), h), corner(beside(a, -hw), h),
                            corner(beside(b, -hw), h), corner(beside(b, hw), h)}});
    };
    if (spine_window_at_start(window)) {
      std::vector<RouteStation> behind = stations_behind_start(spine_station(0.0, hw));
      behind.push_back(spine_station(0.0, hw));
      for (std::size_t i = 0; i + 1 < behind.size(); ++i) quad(behind[i], behind[i + 1]);
    }
    for (const road::RoadSegment& seg : window.segments) {
      for (int k = 0; k < 4; ++k) {
        quad(spine_station(spine_station_distance(seg, k), hw),
             spine_station(spine_station_distance(seg, k + 1), hw));
      }
    }
    return out;
  }

  const road::GraphSource& source = racer.network->source;
  if (source.is_authored()) {
    const road::AuthoredGraph& graph = *source.authored_graph();
    return authored_route_quads(graph, authored_reach(graph, racer.car.x, racer.car.z), rail_height,
                                base)
        .route;
  }

  const road::RouteCursor& cursor = racer.network->cursor;
  const std::vector<RouteStation> stations = racer_draw_stations(source, cursor);
  // On a side road the main road it bypasses stays in view beside it.
  const std::vector<RouteStation> bypassed = bypassed_main_stations(source, cursor);
  out.strip = route_strip_quads(stations, base);
  append_quads(out.strip, route_strip_quads(bypassed, base));
  if (!rail_height) return out;
  out.rails = route_rail_quads(stations, base, *rail_height);
  std::vector<RoadQuad> bypassed_rails = route_rail_quads(bypassed, base, *rail_height);
  // The rails stand by a ramp as anywhere: the road's edge holds the car
  // there too, in the air as on the ground, and the wedge stops at the
  // road's edges, inside the rails.
  // Where a side road leaves or rejoins, neither road's rail may stand across
  // the other's carriageway: each starts where it leaves the other.
  for (const std::vector<RouteStation>& side : nearby_side_road_stations(source, cursor)) {
    clear_rails_over(out.rails, side);
  }
  if (!bypassed.empty()) {
    clear_rails_over(out.rails, bypassed);
    clear_rails_over(bypassed_rails, stations);
    append_quads(out.rails, bypassed_rails);
  }
  return out;
}

std::vector<RoadQuad> racer_scene_centerline_quads(const skorv_racer_sim::racer::RacerSim& racer,
                                                   double base) {
  if (!racer.network) {
    const road::RoadWindow& window = racer.road_window;
    std::vector<RouteStation> stations;
    stations.reserve(window.segments.size() * 4 + 1 + ROAD_BEHIND_START_STATIONS);
    if (spine_window_at_start(window)) {
      stations = stations_behind_start(spine_station(0.0, window.half_width));
    }
    for (const road::RoadSegment& seg : window.segments) {
      for (int k = 0; k < 4; ++k) {
        stations.push_back(spine_station(spine_station_distance(seg, k), window.half_width));
      }
    }
    if (!window.segments.empty()) {
      stations.push_back(spine_station(window.segments.back().start_distance + road::SEGMENT_LENGTH,
                                       window.half_width));
    }
    return route_centerline_dash_quads(stations, std::nullopt, base);
  }
  const road::GraphSource& source = racer.network->source;
  if (source.is_authored()) {
    const road::AuthoredGraph& graph = *source.authored_graph();
    return authored_route_quads(graph, authored_reach(graph, racer.car.x, racer.car.z),
                                std::nullopt, base)
        .dashes;
  }
  std::vector<RoadQuad> out = route_centerline_dash_quads(
      racer_draw_stations(source, racer.network->cursor), std::nullopt, base);
  append_quads(out, route_centerline_dash_quads(
                        bypassed_main_stations(source, racer.network->cursor), std::nullopt, base));
  return out;
}

AuthoredRouteQuads authored_route_quads(const road::AuthoredGraph& graph,
                                        std::span<const PieceRun> runs,
                                        std::optional<double> rail_height, double base) {
  AuthoredRouteQuads out;
  const std::vector<std::vector<RouteStation>> lists = authored_street_stations(graph, runs);
  const std::vector<road::AuthoredJunction> crossings = crossings_beside(graph.junctions, lists);
  const std::span<const road::AuthoredJunction> near(crossings);
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const std::vector<RouteStation>& stations = lists[l];
    append_quads(out.route.strip, route_strip_quads(stations, base));
    append_quads(out.dashes, route_centerline_dash_quads(stations, near, base));
    if (!rail_height) continue;
    std::vector<RoadQuad> rails = route_rail_quads(stations, base, *rail_height);
    // By a crossing a rail gives way only where another street opens, cut
    // back to that street's own rail line, so that the road's edge is drawn
    // wherever it holds the car: on the far side of a T and up to each
    // corner.
    std::vector<RoadQuad> by_crossing;
    std::vector<std::size_t> at;
    for (size_t i = 0; i + 1 < stations.size(); ++i) {
      const RouteStation& a = stations[i];
      const RouteStation& b = stations[i + 1];
      if (near_crossing(near, a.x, a.y, JUNCTION_CLEARANCE) ||
          near_crossing(near, b.x, b.y, JUNCTION_CLEARANCE)) {
        for (std::size_t side : {std::size_t{0}, std::size_t{1}}) {
          at.push_back(2 * i + side);
          by_crossing.push_back(rails[2 * i + side]);
        }
      }
    }
    if (!by_crossing.empty()) {
      for (std::size_t o = 0; o < lists.size(); ++o) {
        if (o != l) clear_rails_over(by_crossing, lists[o]);
      }
      for (std::size_t k = 0; k < at.size(); ++k) rails[at[k]] = by_crossing[k];
    }
    append_quads(out.route.rails, rails);
  }
  // Crossings get a cap over the streets' square ends, so that no wedge of
  // ground shows between them.
  append_quads(out.route.strip, authored_junction_caps(graph, runs, base));
  return out;
}

}  // namespace playtest
