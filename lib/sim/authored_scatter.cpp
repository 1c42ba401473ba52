#include "sim/authored_scatter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "contract/fatal.h"
#include "sim/authored_graph.h"
#include "sim/road_hash.h"
#include "sim/road_window.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::road {

namespace {

constexpr double SCATTER_PITCH = 75.0;  // one spine segment's worth of roadside
constexpr std::uint32_t SIDE_BIT = 0x1000000u;

// ceil(length / 75) as a count; saturates rather than overflows.
std::uint64_t pitches(double length) {
  return saturating_u64(std::ceil(length / SCATTER_PITCH));
}

// The smallest point-to-piece distance over an edge; infinite without pieces.
double edge_distance(const RouteEdge& edge, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  for (const EdgePiece& p : edge.pieces) best = std::fmin(best, piece_distance(p, x, y));
  return best;
}

PlanePoint centre_of(const RouteEdge& edge, const Obstacle& o) {
  return lateral_offset(edge.point_at(o.s), o.lateral);
}

// An object kept RAIL_OUTER_FACE off a road's band stands clear of its rail
// (or, where two roads come too close for a rail, off the ground joined
// between them).
// The gap the roadside dressing leaves beyond the rail's outer face.
constexpr double BEYOND_RAIL_GAP = 0.3;

// Whether an object of footprint radius r at c, placed beside forward edge
// `own`, keeps margin clear of every road found within the search radius:
// of every other road out past its rail, and of its own too where
// `own_rail` (the dressing; the obstacles a car meets keep their old places
// by their own road, which every recorded run rests on).
bool clears_roads(const AuthoredGraph& g, std::uint64_t own, PlanePoint c, double r, double search,
                  double margin, bool own_rail) {
  const auto limit = [&](std::uint64_t e) {
    const bool rail = e != own || own_rail;
    return g.edges[e].half_width + WINDOW_SHOULDER + margin + (rail ? RAIL_OUTER_FACE : 0.0);
  };
  // With the grid only the pieces around the object are measured: an edge
  // with a piece within the search radius has its nearest piece among them,
  // so its distance is the one a walk over all its pieces finds.
  std::vector<ForwardEdgeIndex::PieceRef> near;
  if (g.forward_index.covers(g.edges) && g.forward_index.pieces_near(c.x, c.y, search, near)) {
    // Nearest distance per edge over the pieces handed out (a piece listed
    // twice changes nothing).
    std::vector<std::pair<std::uint32_t, double>> nearest;
    for (const auto& [half, k] : near) {
      const auto& dir = g.forward_index.edges[half].dirs[k];
      const double d =
          piece_distance(g.edges[2 * std::uint64_t{half}].pieces[k], dir[0], dir[1], c.x, c.y);
      auto it = std::find_if(nearest.begin(), nearest.end(),
                             [edge = half](const auto& n) { return n.first == edge; });
      if (it == nearest.end()) {
        nearest.push_back({half, d});
      } else {
        it->second = std::fmin(it->second, d);
      }
    }
    for (const auto& [half, d] : nearest) {
      if (!(d <= search)) continue;  // no piece within the search radius
      if (!(d - r > limit(2 * std::uint64_t{half}))) return false;
    }
    return true;
  }
  for (std::uint64_t id : g.edges_near(c.x, c.y, search)) {
    const RouteEdge& other = g.edges[id];
    if (!(edge_distance(other, c.x, c.y) - r > limit(id))) {
      return false;
    }
  }
  return true;
}

std::vector<Obstacle> generate(const AuthoredGraph& g, ScatterKind kind, double density,
                               std::uint64_t id) {
  const RouteEdge& edge = g.edges[id];
  const std::uint64_t own = id & ~std::uint64_t{1};  // its forward edge
  std::vector<Obstacle> out;
  switch (kind) {
    case ScatterKind::Obstacles:
      for (const Obstacle& o : edge_obstacles(edge)) {
        const double search = o.half_size + CLEARANCE_ROAD_HALF_WIDTH + WINDOW_SHOULDER +
                              OBSTACLE_MARGIN + RAIL_OUTER_FACE;
        if (clears_roads(g, own, centre_of(edge, o), o.half_size, search, OBSTACLE_MARGIN, false))
          out.push_back(o);
      }
      break;
    case ScatterKind::Buildings:
      for (const Obstacle& o : edge_buildings(edge, density)) {
        const double r = o.half_size * building_corner_factor(o.key, o.s);
        const double search = r + CLEARANCE_ROAD_HALF_WIDTH + WINDOW_SHOULDER + RAIL_OUTER_FACE;
        if (clears_roads(g, own, centre_of(edge, o), r, search, 0.0, true)) out.push_back(o);
      }
      break;
    case ScatterKind::Furniture:
      for (const Obstacle& o : edge_furniture(edge)) {
        const double search = o.half_size + CLEARANCE_ROAD_HALF_WIDTH + WINDOW_SHOULDER +
                              FURNITURE_MARGIN + RAIL_OUTER_FACE;
        if (clears_roads(g, own, centre_of(edge, o), o.half_size, search, 0.0, true))
          out.push_back(o);
      }
      break;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Per-edge generation

std::vector<Obstacle> edge_obstacles(const RouteEdge& edge) {
  const std::uint64_t key = edge_key(edge.from, edge.kind);
  const double band = edge.half_width + WINDOW_SHOULDER + OBSTACLE_MARGIN;
  const std::uint64_t n = pitches(edge.length);
  const std::uint64_t most_kept = n > UINT64_MAX / 8 ? UINT64_MAX : 8 * n;
  const std::uint64_t most_draws = n > UINT64_MAX / 128 ? UINT64_MAX : 128 * n;
  std::vector<Obstacle> out;
  std::uint32_t x = hash_stream(key, SCATTER_SEED);
  for (std::uint64_t draw = 0; draw < most_draws && out.size() < most_kept; ++draw) {
    const std::optional<ObstacleDraw> o = draw_obstacle(x, edge.length, band);
    if (!o) continue;
    out.push_back(place_obstacle(key, o->along, o->lateral, o->half_size, edge.point_at(o->along)));
  }
  return out;
}

double building_corner_factor(std::uint64_t key, double s) {
  const std::uint64_t mixed = std::rotr(key, 41) ^ std::bit_cast<std::uint64_t>(s);
  return (key_hash(mixed) & 3u) == 0 && s < 45.0 ? 1.6 : 1.0;
}

std::vector<Obstacle> edge_buildings(const RouteEdge& edge, double density) {
  std::vector<Obstacle> out;
  if (std::isnan(density)) return out;
  const double d = std::fmin(std::fmax(density, 0.0), 1.0);
  const double n = std::ceil(edge.length / SCATTER_PITCH);
  const std::uint64_t count = saturating_u64(std::floor(d * n * 5.0));
  const std::uint64_t key = edge_key(edge.from, edge.kind);
  const double w = edge.half_width;
  std::uint32_t x = hash_stream(key, BUILDING_SEED);
  for (std::uint64_t j = 0; j < count; ++j) {
    const std::uint32_t t1 = x;
    const std::uint32_t t2 = lcg_next(t1);
    const std::uint32_t t3 = lcg_next(t2);
    const std::uint32_t t4 = lcg_next(t3);
    const std::uint32_t t5 = lcg_next(t4);
    x = lcg_next(t5);
    const double s = edge.length * lcg_unit(t1);
    const double side = (t2 & SIDE_BIT) != 0 ? -1.0 : 1.0;
    const double half_size = 2.5 + 3.0 * lcg_unit(t3);
    // Most plots sit close to the kerb; some stand back behind a yard.
    const double extra = (t4 & SIDE_BIT) == 0 ? 5.0 * lcg_unit(t5) : 11.0 + 9.0 * lcg_unit(t5);
    const double factor = building_corner_factor(key, s);
    // The plot's near side stands clear of the road's rail.
    const double lateral = side * (w + WINDOW_SHOULDER + RAIL_OUTER_FACE + BEYOND_RAIL_GAP +
                                   half_size * factor + extra);
    out.push_back(place_obstacle(key, s, lateral, half_size, edge.point_at(s)));
  }
  return out;
}

std::vector<Obstacle> edge_furniture(const RouteEdge& edge) {
  std::vector<Obstacle> out;
  const std::uint64_t pitch_count = pitches(edge.length);
  const std::uint64_t n = pitch_count > UINT64_MAX / 3 ? UINT64_MAX : pitch_count * 3;
  if (n == 0) return out;
  const double spacing = edge.length / static_cast<double>(n);
  const std::uint64_t key = edge_key(edge.from, edge.kind);
  const double w = edge.half_width;
  std::uint32_t x = hash_stream(key, FURNITURE_SEED);
  const double first_side = (x & SIDE_BIT) != 0 ? -1.0 : 1.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t t1 = lcg_next(x);
    const std::uint32_t t2 = lcg_next(t1);
    const std::uint32_t t3 = lcg_next(t2);
    x = t3;
    const double s = spacing * (static_cast<double>(i) + 0.35 + 0.3 * lcg_unit(t1));
    const double half_size = 0.25 + 0.15000000000000002 * lcg_unit(t2);
    const double side = i % 2 == 0 ? first_side : -first_side;
    // Beyond the road's rail, never standing in it.
    const double lateral = side * (w + WINDOW_SHOULDER + RAIL_OUTER_FACE + BEYOND_RAIL_GAP +
                                   half_size + 1.4 * lcg_unit(t3));
    out.push_back(place_obstacle(key, s, lateral, half_size, edge.point_at(s)));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The cache

class ScatterCache::Held {
 public:
  explicit Held(const ScatterCache& c) : c_(c), exceptions_(std::uncaught_exceptions()) {
    try {
      c_.lock_.lock();
    } catch (...) {
      skorv3d_contract::fatal("scatter cache");
    }
    if (c_.broken_) {
      c_.lock_.unlock();
      skorv3d_contract::fatal("scatter cache");
    }
  }
  ~Held() {
    // A holder that failed mid-update may have left the map half changed.
    if (std::uncaught_exceptions() > exceptions_) c_.broken_ = true;
    c_.lock_.unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  const ScatterCache& c_;
  int exceptions_;
};

ScatterCache::List ScatterCache::find(const Key& key) const {
  Held held(*this);
  auto it = lists_.find(key);
  return it == lists_.end() ? nullptr : it->second;
}

void ScatterCache::insert(const Key& key, List list) const {
  Held held(*this);
  lists_.insert_or_assign(key, std::move(list));
}

std::size_t ScatterCache::size() const {
  Held held(*this);
  return lists_.size();
}

// ---------------------------------------------------------------------------
// Queries of the graph

std::vector<std::uint64_t> AuthoredGraph::edges_near(double x, double y, double radius) const {
  std::vector<std::uint64_t> out;
  const bool indexed = forward_index.covers(edges);
  // The grid hands out every piece that can lie within the radius; the same
  // distance test then picks the same edges as a search of all of them.
  std::vector<ForwardEdgeIndex::PieceRef> near;
  if (indexed && forward_index.pieces_near(x, y, radius, near)) {
    for (const auto& [half, k] : near) {
      const std::uint64_t e = 2 * std::uint64_t{half};
      const auto& dir = forward_index.edges[half].dirs[k];
      if (piece_distance(edges[e].pieces[k], dir[0], dir[1], x, y) <= radius) out.push_back(e);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  for (std::uint64_t e = 0; e < edges.size(); e += 2) {
    // An edge whose box lies beyond the radius has no piece within it.
    if (indexed && forward_index.edges[e / 2].beyond(x, y, radius)) continue;
    for (const EdgePiece& p : edges[e].pieces) {
      if (piece_distance(p, x, y) <= radius) {
        out.push_back(e);
        break;
      }
    }
  }
  return out;
}

std::vector<Obstacle> AuthoredGraph::scatter_near(ScatterKind kind, double density, double x,
                                                  double y, double radius) const {
  // Every list first, so that the answer is made at its full size once.
  std::vector<ScatterCache::List> lists;
  std::size_t count = 0;
  for (std::uint64_t id : edges_near(x, y, radius)) {
    const ScatterCache::Key key{static_cast<std::uint8_t>(kind), id,
                                std::bit_cast<std::uint64_t>(density)};
    ScatterCache::List list = scatter_cache.find(key);
    if (!list) {
      // Generated without the lock: another caller may make the same list at
      // the same time, and since generation is pure both lists are identical.
      scatter_cache.count_generation();
      list = std::make_shared<const std::vector<Obstacle>>(generate(*this, kind, density, id));
      scatter_cache.insert(key, list);
    }
    count += list->size();
    lists.push_back(std::move(list));
  }
  std::vector<Obstacle> out;
  out.reserve(count);
  for (const ScatterCache::List& list : lists) out.insert(out.end(), list->begin(), list->end());
  return out;
}

}  // namespace skorv_racer_sim::road
