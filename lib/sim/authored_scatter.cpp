#include "sim/authored_scatter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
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

PlanePoint centre_of(const RouteEdge& edge, const Obstacle& o) {
  return lateral_offset(edge.point_at(o.s), o.lateral);
}

// An object kept RAIL_OUTER_FACE off a road's band stands clear of its rail
// (or, where two roads come too close for a rail, off the ground joined
// between them).
// The gap the roadside dressing leaves beyond the rail's outer face.
constexpr double BEYOND_RAIL_GAP = 0.3;

// Whether an object at c, placed beside forward edge `own`, keeps margin clear
// of every road with a piece within `search` of c: of every other road out
// past its rail, and of its own too where `own_rail` (the dressing; the
// obstacles a car meets keep their old places by their own road, which every
// recorded run rests on). `distance(piece, cos, sin)` measures the object
// from a piece; the search must reach every piece the object comes within
// the limit of.
template <class Distance>
bool clears_roads(const AuthoredGraph& g, std::uint64_t own, PlanePoint c, double search,
                  double margin, bool own_rail, Distance distance) {
  const auto limit = [&](std::uint64_t e) {
    const bool rail = e != own || own_rail;
    return g.edges[e].half_width + WINDOW_SHOULDER + margin + (rail ? RAIL_OUTER_FACE : 0.0);
  };
  // With the grid only the pieces around the object are measured: an edge
  // with a piece within the search radius has its nearest piece among them,
  // so its distance is the one a walk over all its pieces finds.
  std::vector<ForwardEdgeIndex::PieceRef> near;
  if (g.forward_index.covers(g.edges) && g.forward_index.pieces_near(c.x, c.y, search, near)) {
    // Per edge over the pieces handed out (a piece listed twice changes
    // nothing): the centre's nearest distance and the object's.
    struct Nearest {
      std::uint32_t half;
      double centre;
      double object;
    };
    std::vector<Nearest> nearest;
    for (const auto& [half, k] : near) {
      const auto& dir = g.forward_index.edges[half].dirs[k];
      const EdgePiece& piece = g.edges[2 * std::uint64_t{half}].pieces[k];
      const double centre = piece_distance(piece, dir[0], dir[1], c.x, c.y);
      const double object = distance(piece, dir[0], dir[1]);
      auto it = std::find_if(nearest.begin(), nearest.end(),
                             [edge = half](const Nearest& n) { return n.half == edge; });
      if (it == nearest.end()) {
        nearest.push_back({half, centre, object});
      } else {
        it->centre = std::fmin(it->centre, centre);
        it->object = std::fmin(it->object, object);
      }
    }
    for (const Nearest& n : nearest) {
      if (!(n.centre <= search)) continue;  // no piece within the search radius
      if (!(n.object > limit(2 * std::uint64_t{n.half}))) return false;
    }
    return true;
  }
  for (std::uint64_t id : g.edges_near(c.x, c.y, search)) {
    double object = std::numeric_limits<double>::infinity();
    for (const EdgePiece& p : g.edges[id].pieces) {
      object = std::fmin(object, distance(p, std::cos(p.heading), std::sin(p.heading)));
    }
    if (!(object > limit(id))) return false;
  }
  return true;
}

// Whether a drawn building or piece of furniture's footprint keeps clear of
// every road's rail, its own road's too.
// `farther` widens the search.
bool footprint_clears_roads(const AuthoredGraph& g, std::uint64_t own, const Footprint& f,
                            double farther) {
  // Every point of the footprint lies within its half diagonal of the centre.
  const double search = std::hypot(f.half_x, f.half_y) + CLEARANCE_ROAD_HALF_WIDTH +
                        WINDOW_SHOULDER + RAIL_OUTER_FACE + farther;
  return clears_roads(
      g, own, {f.x, f.y}, search, 0.0, true,
      [&f](const EdgePiece& p, double c, double s) { return footprint_distance(f, p, c, s); });
}

std::vector<Obstacle> generate(const AuthoredGraph& g, ScatterKind kind, double density,
                               std::uint64_t id) {
  const RouteEdge& edge = g.edges[id];
  const std::uint64_t own = id & ~std::uint64_t{1};  // its forward edge
  std::vector<Obstacle> out;
  switch (kind) {
    case ScatterKind::Obstacles:
      for (const Obstacle& o : edge_obstacles(edge)) {
        // A car's box meets an obstacle's: its circle of the half size is
        // what keeps every recorded run's obstacles where they stand.
        const double search = o.half_size + CLEARANCE_ROAD_HALF_WIDTH + WINDOW_SHOULDER +
                              OBSTACLE_MARGIN + RAIL_OUTER_FACE;
        const PlanePoint c = centre_of(edge, o);
        const auto distance = [&](const EdgePiece& p, double cs, double sn) {
          return piece_distance(p, cs, sn, c.x, c.y) - o.half_size;
        };
        if (clears_roads(g, own, c, search, OBSTACLE_MARGIN, false, distance)) out.push_back(o);
      }
      break;
    case ScatterKind::Buildings:
      for (const Obstacle& o : edge_buildings(edge, density)) {
        if (footprint_clears_roads(g, own, building_footprint(o), 0.0)) out.push_back(o);
      }
      break;
    case ScatterKind::Furniture:
      for (const Obstacle& o : edge_furniture(edge)) {
        if (footprint_clears_roads(g, own, furniture_footprint(o), FURNITURE_MARGIN)) {
          out.push_back(o);
        }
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

Footprint building_footprint(const Obstacle& plot) {
  const double along = plot.half_size * building_corner_factor(plot.key, plot.s);
  const bool turned = quarter_turns(plot) % 2 == 1;
  return {(plot.min_x + plot.max_x) / 2.0, (plot.min_z + plot.max_z) / 2.0,
          turned ? plot.half_size : along, turned ? along : plot.half_size};
}

Footprint furniture_footprint(const Obstacle& item) {
  return {(item.min_x + item.max_x) / 2.0, (item.min_z + item.max_z) / 2.0, item.half_size,
          item.half_size};
}

double footprint_distance(const Footprint& f, const EdgePiece& p, double c, double s) {
  if (std::isnan(f.x + f.y + f.half_x + f.half_y)) return std::numeric_limits<double>::quiet_NaN();
  // The piece in the box's own frame, from a to b.
  const double ax = p.x - f.x, ay = p.y - f.y;
  const double dx = p.length * c, dy = p.length * s;
  // Where the piece meets the box: its parameter clipped to both slabs.
  double t0 = 0.0, t1 = 1.0;
  const auto clip = [&t0, &t1](double a, double d, double h) {
    if (d == 0.0) return std::fabs(a) <= h;
    double u = (-h - a) / d, v = (h - a) / d;
    if (u > v) std::swap(u, v);
    t0 = std::fmax(t0, u);
    t1 = std::fmin(t1, v);
    return t0 <= t1;
  };
  if (clip(ax, dx, f.half_x) && clip(ay, dy, f.half_y)) return 0.0;
  // Apart, a convex box and a segment have their nearest pair at a corner of
  // the box or an end of the segment.
  double best = std::numeric_limits<double>::infinity();
  for (const double sx : {-1.0, 1.0}) {
    for (const double sy : {-1.0, 1.0}) {
      best = std::fmin(best, piece_distance(p, c, s, f.x + sx * f.half_x, f.y + sy * f.half_y));
    }
  }
  for (const auto& [ex, ey] : {std::pair{ax, ay}, std::pair{ax + dx, ay + dy}}) {
    best = std::fmin(best, std::hypot(std::fmax(std::fabs(ex) - f.half_x, 0.0),
                                      std::fmax(std::fabs(ey) - f.half_y, 0.0)));
  }
  return best;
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
    // Far enough out that a plot square to its road clears the road's rail;
    // beside a road at a slant to the world axes its drawn corner reaches
    // nearer, and a drawn map's clearance drops it where it reaches the rail.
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
    // Beyond the road's rail, as the plots are (and cleared as they are).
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
