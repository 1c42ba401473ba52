#include "route/route_stations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/plane_distance.h"
#include "sim/road_network.h"
#include "sim/road_pose.h"
#include "sim/saturating_cast.h"

namespace playtest {
namespace route_stations {

namespace road = skorv_racer_sim::road;
using road::RouteStation;
using skorv_racer_sim::plane_distance;

RouteStation station_at(const road::RoadPose& p, double half_width) {
  return {p.x, p.y, p.heading, half_width};
}

// Pieces of ceil(length / 18.75) steps, at least one; a length that is not a
// number counts as one step.
std::uint64_t sample_steps(double length) {
  return std::max<std::uint64_t>(skorv_racer_sim::saturating_u64(std::ceil(length / SAMPLE_STEP)),
                                 1);
}

// Every piece within reach of some point of a reach square lies this near
// its centre.
constexpr double kSquareReach = AUTHORED_REACH + REACH_CELL * std::numbers::sqrt2 / 2.0;
// Squares this far out hold no drawing; a point beyond them (or not a
// number) stands in the last one, where nothing is in reach.
constexpr double kFarthestCell = 1e12;

}  // namespace route_stations

using namespace route_stations;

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
      if (road::piece_distance(graph.edges[e].pieces[k], dir[0], dir[1], cx, cy) <= kSquareReach) {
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
        if (road::piece_distance(p, std::cos(p.heading), std::sin(p.heading), cx, cy) <=
            kSquareReach) {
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

std::vector<std::vector<RouteStation>> authored_street_stations(const road::AuthoredGraph& graph,
                                                                std::span<const PieceRun> runs) {
  std::vector<std::vector<RouteStation>> lists;
  for (const PieceRun& run : runs) {
    if (run.edge >= graph.edges.size()) continue;
    const road::RouteEdge& edge = graph.edges[run.edge];
    if (edge.pieces.empty() || run.first > run.last || run.first >= edge.pieces.size()) continue;
    const std::uint64_t last_piece = std::min<std::uint64_t>(run.last, edge.pieces.size() - 1);
    std::vector<RouteStation> stations;
    // Every piece's start is kept: a compiled road's points stand at least
    // its station gap apart (the graph thins the drawing once), so the
    // stations trace the very segments the road's edge holds a car by. Along
    // a piece longer than a sampling step a station stands about every
    // 18.75, but none nearer the one before or the piece's end than the gap
    // (on a road so wide that the gap passes half a step): those lie on the
    // piece, and leaving them out changes no shape.
    const double gap = station_gap(edge.half_width);
    for (std::uint64_t k = run.first; k <= last_piece; ++k) {
      const road::EdgePiece& piece = edge.pieces[k];
      const std::uint64_t n = sample_steps(piece.length);
      const double nd = static_cast<double>(n);
      const double c = std::cos(piece.heading);
      const double s = std::sin(piece.heading);
      double kept = 0.0;
      for (std::uint64_t j = 0; j < n; ++j) {
        const double t = piece.length * (static_cast<double>(j) / nd);
        if (j > 0 && (t - kept < gap || piece.length - t < gap)) continue;
        stations.push_back({piece.x + c * t, piece.y + s * t, piece.heading, edge.half_width});
        kept = t;
      }
    }
    const road::EdgePiece& last = edge.pieces[last_piece];
    stations.push_back({last.x + std::cos(last.heading) * last.length,
                        last.y + std::sin(last.heading) * last.length, last.heading,
                        edge.half_width});
    // A road's own end stands on its junction's point, where the other roads
    // there start, rather than a rounding away from it.
    if (last_piece + 1 == edge.pieces.size() && edge.to < graph.junctions.size()) {
      const road::AuthoredJunction& j = graph.junctions[edge.to];
      if (plane_distance(stations.back().x, stations.back().y, j.x, j.y) < 1e-6) {
        stations.back().x = j.x;
        stations.back().y = j.y;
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
      if (plane_distance(start.x, start.y, x, y) <= AUTHORED_REACH) {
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

}  // namespace playtest
