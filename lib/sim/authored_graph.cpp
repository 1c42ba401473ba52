// Compiling a drawing into the authored graph and the queries a race asks of
// it every step (the nearest road, the band that holds a car, the bands and
// edges near a point). One file: the queries share the piece projection and
// the search over the index that the compiler builds.
#include "sim/authored_graph.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>

#include "contract/fatal.h"
#include "sim/drawing_budget.h"
#include "sim/plane_distance.h"
#include "sim/road_pose.h"

namespace skorv_racer_sim::road {

namespace {

using road_svg::MapImportError;
using road_svg::Point;
using skorv3d_contract::Err;
using skorv3d_contract::Result;

double polyline_length(const std::vector<Point>& points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += plane_distance(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  }
  return total;
}

// The text of a number the compiler cannot use, in the reader's words.
std::string unreadable_number(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return "unreadable number '" + std::string(buf, r.ptr) + "'";
}

std::string beyond_extent() {
  return "a point lies beyond " + std::to_string(static_cast<long long>(MAX_DRAWING_COORDINATE)) +
         " world units on an axis";
}

// Nothing that could not be driven (or that would make lengths and scatter
// counts blow up) gets past here, whoever made the drawing.
std::optional<MapImportError> check_coordinate(double v) {
  if (!std::isfinite(v))
    return MapImportError{MapImportError::MalformedPath{0, unreadable_number(v)}};
  if (std::fabs(v) > MAX_DRAWING_COORDINATE)
    return MapImportError{MapImportError::MalformedPath{0, beyond_extent()}};
  return std::nullopt;
}

// The drawn length and the points of every square of the density grid, road
// by road; the first road that makes a square denser than a drivable road can
// be is named. Runs after the coordinate and length checks, so every cell
// index fits and the work is bounded by the drawing's length and points.
std::optional<MapImportError> check_density(const road_svg::RoadDrawing& drawing) {
  struct Load {
    double length = 0.0;
    std::size_t points = 0;
  };
  std::unordered_map<std::uint64_t, Load> squares;
  auto too_dense = [](std::size_t r, std::string what) {
    return MapImportError{MapImportError::MalformedPath{
        r, "the roads pack more than " + what + " into one " +
               std::to_string(static_cast<long long>(DENSITY_SQUARE)) + "-unit square"}};
  };
  // Long segments are cut into steps no longer than a quarter square, each
  // counted in the square of its middle.
  constexpr double STEP = DENSITY_SQUARE / 4.0;
  for (std::size_t r = 0; r < drawing.roads.size(); ++r) {
    const std::vector<Point>& pts = drawing.roads[r].points;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      Load& at = squares[square_of(pts[i].x, pts[i].y, DENSITY_SQUARE)];
      if (++at.points > MAX_SQUARE_POINTS) {
        return too_dense(r, std::to_string(MAX_SQUARE_POINTS) + " road points");
      }
      if (i + 1 == pts.size()) break;
      const bool fits = for_each_step(pts[i], pts[i + 1], STEP, [&](double x, double y, double l) {
        Load& part = squares[square_of(x, y, DENSITY_SQUARE)];
        part.length += l;
        return part.length <= MAX_SQUARE_ROAD_LENGTH;
      });
      if (!fits) {
        return too_dense(
            r, std::to_string(static_cast<long long>(MAX_SQUARE_ROAD_LENGTH)) + " units of road");
      }
    }
  }
  return std::nullopt;
}

// The checks of each road on its own and the counts of the whole drawing:
// cheap, and first, so that every later step may trust the coordinates.
// A road too long on its own is only noted in `too_long`: it is named after
// the density check, which says more about a heap of road than its length
// does.
std::optional<MapImportError> check_items(const road_svg::RoadDrawing& drawing,
                                          std::optional<std::size_t>& too_long) {
  if (drawing.roads.size() > MAX_DRAWING_ROADS) {
    return MapImportError{MapImportError::MalformedPath{
        MAX_DRAWING_ROADS,
        "the drawing has more than " + std::to_string(MAX_DRAWING_ROADS) + " roads"}};
  }
  std::size_t points = 0;
  double length = 0.0;
  for (std::size_t r = 0; r < drawing.roads.size(); ++r) {
    const road_svg::RoadPath& road = drawing.roads[r];
    points += road.points.size();
    if (points > MAX_DRAWING_POINTS) {
      return MapImportError{MapImportError::MalformedPath{
          r, "the drawing has more than " + std::to_string(MAX_DRAWING_POINTS) + " points"}};
    }
    if (road.points.size() < 2)
      return MapImportError{MapImportError::MalformedPath{r, "fewer than two points"}};
    if (!std::isfinite(road.width))
      return MapImportError{MapImportError::MalformedPath{r, unreadable_number(road.width)}};
    if (road.width > road_svg::MAX_ROAD_WIDTH)
      return MapImportError{MapImportError::RoadTooWide{r, road.width}};
    for (const Point& p : road.points) {
      for (double v : {p.x, p.y}) {
        if (auto e = check_coordinate(v)) {
          std::get<MapImportError::MalformedPath>(e->variant).path = r;
          return e;
        }
      }
    }
    const double road_length = polyline_length(road.points);
    length += road_length;
    if (length > MAX_DRAWING_LENGTH) {
      return MapImportError{MapImportError::DrawingTooLong{MAX_DRAWING_LENGTH}};
    }
    if (road_length > MAX_ROAD_LENGTH && !too_long) too_long = r;
  }
  if (drawing.ramps.size() > MAX_DRAWING_RAMPS) {
    return MapImportError{MapImportError::MalformedRamp{
        MAX_DRAWING_RAMPS,
        "the drawing has more than " + std::to_string(MAX_DRAWING_RAMPS) + " ramp strokes"}};
  }
  return std::nullopt;
}

// The checks that walk the drawing square by square.
std::optional<MapImportError> check_squares(const road_svg::RoadDrawing& drawing,
                                            std::optional<std::size_t> too_long) {
  if (auto e = check_density(drawing)) return e;
  if (too_long) {
    return MapImportError{MapImportError::MalformedPath{
        *too_long, "the road runs longer than " +
                       std::to_string(static_cast<long long>(MAX_ROAD_LENGTH)) + " world units"}};
  }
  if (auto e = check_race_budget(drawing)) return e;
  return std::nullopt;
}

// Union-find over road ends; a group's root is always its smallest end index.
struct EndGroups {
  std::vector<std::size_t> parent;

  explicit EndGroups(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b)
      parent[b] = a;
    else
      parent[a] = b;
  }
};

bool ends_meet(const Point& a, const Point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double d2 = dx * dx + dy * dy;
  // Most pairs are far apart; only near ones pay for the square root.
  return d2 <= 145.0 && std::sqrt(d2) <= JUNCTION_MERGE_RADIUS;
}

// Joins every pair of ends at most the merge radius apart, exactly as a
// comparison of all pairs would, without comparing all pairs: ends are binned
// into cells of side 8, whose diagonal (11.3) is inside the merge radius, so
// each cell is one group outright; two cells at most two cells apart are joined
// as soon as one pair across them meets, and skipped when already joined.
void merge_ends(std::span<const Point> ends, EndGroups& groups) {
  constexpr double CELL = 8.0;  // a power of two: x / CELL is exact
  struct Binned {
    std::int64_t cx, cy;
    std::size_t end;
  };
  std::vector<Binned> bins;
  bins.reserve(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // Coordinates are bounded by MAX_DRAWING_COORDINATE, so cells fit easily.
    bins.push_back({static_cast<std::int64_t>(std::floor(ends[i].x / CELL)),
                    static_cast<std::int64_t>(std::floor(ends[i].y / CELL)), i});
  }
  std::sort(bins.begin(), bins.end(), [](const Binned& a, const Binned& b) {
    return std::tie(a.cx, a.cy, a.end) < std::tie(b.cx, b.cy, b.end);
  });
  struct Cell {
    std::int64_t cx, cy;
    std::size_t begin, end;
  };
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < bins.size();) {
    std::size_t j = i;
    while (j < bins.size() && bins[j].cx == bins[i].cx && bins[j].cy == bins[i].cy) ++j;
    cells.push_back({bins[i].cx, bins[i].cy, i, j});
    for (std::size_t k = i + 1; k < j; ++k) groups.join(bins[i].end, bins[k].end);
    i = j;
  }
  auto cell_at = [&](std::int64_t cx, std::int64_t cy) -> const Cell* {
    auto it = std::lower_bound(cells.begin(), cells.end(), std::pair{cx, cy},
                               [](const Cell& c, const std::pair<std::int64_t, std::int64_t>& k) {
                                 return std::pair{c.cx, c.cy} < k;
                               });
    if (it == cells.end() || it->cx != cx || it->cy != cy) return nullptr;
    return &*it;
  };
  for (const Cell& a : cells) {
    for (std::int64_t dx = 0; dx <= 2; ++dx) {
      for (std::int64_t dy = -2; dy <= 2; ++dy) {
        if (dx == 0 && dy <= 0) continue;  // each pair of cells once
        const Cell* b = cell_at(a.cx + dx, a.cy + dy);
        if (b == nullptr) continue;
        if (groups.find(bins[a.begin].end) == groups.find(bins[b->begin].end)) continue;
        bool met = false;
        for (std::size_t i = a.begin; i < a.end && !met; ++i) {
          for (std::size_t j = b->begin; j < b->end && !met; ++j) {
            met = ends_meet(ends[bins[i].end], ends[bins[j].end]);
          }
        }
        if (met) groups.join(bins[a.begin].end, bins[b->begin].end);
      }
    }
  }
}

// A piece's foot for a point: how far along it, the foot point, how far off
// and whether the point lies past either end.
using Projection = SegmentFoot;

Projection project(const EdgePiece& p, double cos_h, double sin_h, double x, double y) {
  return segment_foot(p.x, p.y, cos_h, sin_h, p.length, x, y);
}

// The foot a piece's projection gives, as the nearest-road searches report it.
EdgeFoot foot_of(std::uint64_t e, std::size_t k, const EdgePiece& p, double c, double s,
                 const Projection& pr, double x, double y) {
  return {{e, p.start + pr.along, (y - pr.y) * c - (x - pr.x) * s},
          pr.x,
          pr.y,
          pr.past_end,
          static_cast<std::uint32_t>(k)};
}

// A forward piece's heading cosine and sine, from the index when the graph
// has one, so that every search of a piece projects on it alike.
std::array<double, 2> piece_dir(const AuthoredGraph& g, std::uint64_t e, std::size_t k) {
  if (g.forward_index.covers(g.edges)) return g.forward_index.edges[e / 2].dirs[k];
  const double h = g.edges[e].pieces[k].heading;
  return {std::cos(h), std::sin(h)};
}

// Projects the point on every forward piece of the graph, edge by edge in id
// order, passing over an edge whose box lies farther than reach(edge id) from
// the point (with room for rounding) when the graph has its index.
template <class Reach, class Visit>
void scan_pieces(const AuthoredGraph& g, double x, double y, Reach reach, Visit visit) {
  const bool indexed = g.forward_index.covers(g.edges);
  for (std::uint64_t e = 0; e < g.edges.size(); e += 2) {
    const ForwardEdgeIndex::Edge* entry = indexed ? &g.forward_index.edges[e / 2] : nullptr;
    if (entry != nullptr && entry->beyond(x, y, reach(e))) continue;
    const std::vector<EdgePiece>& pieces = g.edges[e].pieces;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const EdgePiece& p = pieces[k];
      const double c = entry != nullptr ? entry->dirs[k][0] : std::cos(p.heading);
      const double s = entry != nullptr ? entry->dirs[k][1] : std::sin(p.heading);
      visit(e, k, p, c, s, project(p, c, s, x, y));
    }
  }
}

// Forward pieces with their heading's cosine and sine worked out once, for the
// ramp placement of a large drawing.
struct ForwardPiece {
  std::uint64_t edge;
  const EdgePiece* piece;
  double cos_h, sin_h;
};

EdgePosition nearest_among(const std::vector<ForwardPiece>& pieces, double x, double y) {
  EdgePosition best{};
  double best_distance = std::numeric_limits<double>::infinity();
  for (const ForwardPiece& f : pieces) {
    const Projection pr = project(*f.piece, f.cos_h, f.sin_h, x, y);
    if (pr.distance < best_distance) {
      best_distance = pr.distance;
      best.edge = f.edge;
      best.distance = f.piece->start + pr.along;
      best.lateral = (y - pr.y) * f.cos_h - (x - pr.x) * f.sin_h;
    }
  }
  return best;
}

std::vector<ForwardPiece> forward_pieces(const std::vector<RouteEdge>& edges) {
  std::vector<ForwardPiece> out;
  for (std::uint64_t e = 0; e < edges.size(); e += 2) {
    for (const EdgePiece& p : edges[e].pieces) {
      out.push_back({e, &p, std::cos(p.heading), std::sin(p.heading)});
    }
  }
  return out;
}

double end_heading(const EdgePiece& p) {
  return p.curvature == 0.0 ? p.heading : p.heading + p.curvature * p.length;
}

// Places ramp stroke k on the graph, or says why it cannot be.
Result<RampSpec, MapImportError> place_ramp(const AuthoredGraph& g,
                                            const std::vector<ForwardPiece>& pieces,
                                            std::uint64_t k, const road_svg::RampStroke& stroke) {
  for (double v : {stroke.start_x, stroke.start_y, stroke.end_x, stroke.end_y}) {
    if (auto e = check_coordinate(v)) {
      return Err{MapImportError{MapImportError::MalformedRamp{
          k, std::get<MapImportError::MalformedPath>(e->variant).detail}}};
    }
  }
  const double mx = (stroke.start_x + stroke.end_x) * 0.5;
  const double my = (stroke.start_y + stroke.end_y) * 0.5;
  EdgePosition at = nearest_among(pieces, mx, my);
  std::uint64_t e = at.edge;
  double t = at.distance;
  double l = at.lateral;
  const double h = g.edges[e].point_at(t).heading;
  if ((stroke.end_x - stroke.start_x) * std::cos(h) +
          (stroke.end_y - stroke.start_y) * std::sin(h) <
      0.0) {
    // Drawn against the road: the ramp serves the other direction.
    e ^= 1;
    t = g.edges[e].length - t;
    l = -l;
  }
  const RouteEdge& edge = g.edges[e];
  if (std::fabs(l) > edge.half_width) {
    return Err{MapImportError{MapImportError::RampOffRoad{k, mx, my}}};
  }
  const double have = edge.length - (t + RAMP_DECK_LENGTH);
  if (t < 0.0 || have < RAMP_LANDING_RUN) {
    return Err{MapImportError{MapImportError::RampNoLanding{k, RAMP_LANDING_RUN, have}}};
  }
  const double lip = std::fmin(t + RAMP_DECK_LENGTH, edge.length);
  const double h_lip = edge.point_at(lip).heading;
  const double run_end = t + (RAMP_DECK_LENGTH + RAMP_LANDING_RUN);
  for (const EdgePiece& p : edge.pieces) {
    if (!(p.start < run_end && p.start + p.length > t)) continue;
    const bool straight =
        p.curvature == 0.0 && std::fabs(wrap_angle(p.heading - h_lip)) <= RAMP_STRAIGHT_TOLERANCE;
    if (!straight) return Err{MapImportError{MapImportError::RampNotStraight{k}}};
  }
  const double width = plane_distance(stroke.start_x, stroke.start_y, stroke.end_x, stroke.end_y);
  return RampSpec{t, l, width, RAMP_GRADE, RAMP_DECK_LENGTH, e, edge.kind};
}

// The junctions the road ends make: ends at most the merge radius apart
// meet, each junction at the mean of its ends, in the order of its first end
// (2r is the first point of road r, 2r + 1 its last).
struct RoadEnds {
  std::vector<std::uint64_t> junction_of_end;
  std::vector<Point> junction_at;
};

RoadEnds road_ends(const std::vector<road_svg::RoadPath>& roads) {
  std::vector<Point> ends;
  ends.reserve(2 * roads.size());
  for (const road_svg::RoadPath& road : roads) {
    ends.push_back(road.points.front());
    ends.push_back(road.points.back());
  }
  EndGroups groups(ends.size());
  merge_ends(ends, groups);
  constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> junction_of_root(ends.size(), NONE);
  RoadEnds out;
  out.junction_of_end.resize(ends.size());
  std::vector<double> sum_x, sum_y;
  std::vector<std::uint64_t> count;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const std::size_t root = groups.find(i);
    if (junction_of_root[root] == NONE) {
      junction_of_root[root] = sum_x.size();
      sum_x.push_back(0.0);
      sum_y.push_back(0.0);
      count.push_back(0);
    }
    const std::uint64_t j = junction_of_root[root];
    out.junction_of_end[i] = j;
    sum_x[j] += ends[i].x;
    sum_y[j] += ends[i].y;
    count[j] += 1;
  }
  out.junction_at.resize(sum_x.size());
  for (std::size_t j = 0; j < sum_x.size(); ++j) {
    out.junction_at[j] = {sum_x[j] / static_cast<double>(count[j]),
                          sum_y[j] / static_cast<double>(count[j])};
  }
  return out;
}

// A short connector whose two ends merged adds nothing to drive.
bool contracted(const road_svg::RoadPath& road, std::size_t r, const RoadEnds& ends) {
  return ends.junction_of_end[2 * r] == ends.junction_of_end[2 * r + 1] &&
         polyline_length(road.points) <= JUNCTION_MERGE_RADIUS;
}

// What the road ends alone can tell: a junction where a road ends nowhere,
// one where too many ends meet, and roads no way joins to the first one
// kept. Only the ends and which roads join them are looked at, so a
// drawing refused for them is refused before any per-square work.
std::optional<MapImportError> check_road_ends(const std::vector<road_svg::RoadPath>& roads,
                                              const RoadEnds& ends) {
  const std::size_t junctions = ends.junction_at.size();
  std::vector<std::uint64_t> degree(junctions, 0);
  std::vector<std::vector<std::uint64_t>> next(junctions);
  std::optional<std::uint64_t> first;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    if (contracted(roads[r], r, ends)) continue;
    const std::uint64_t a = ends.junction_of_end[2 * r];
    const std::uint64_t b = ends.junction_of_end[2 * r + 1];
    if (!first) first = a;
    ++degree[a];
    ++degree[b];
    next[a].push_back(b);
    next[b].push_back(a);
  }
  if (!first) return std::nullopt;  // every road contracted away: the build says so
  std::uint64_t touched = 0;
  for (std::size_t j = 0; j < junctions; ++j) {
    if (degree[j] == 0) continue;  // only contracted connectors reach it: it goes
    ++touched;
    if (degree[j] < 2) {
      return MapImportError{
          MapImportError::DeadEndRoad{ends.junction_at[j].x, ends.junction_at[j].y}};
    }
    if (degree[j] > MAX_JUNCTION_DEGREE) {
      // Named by the last road that reaches it.
      std::uint64_t last = 0;
      for (std::size_t r = 0; r < roads.size(); ++r) {
        if (ends.junction_of_end[2 * r] == j || ends.junction_of_end[2 * r + 1] == j) last = r;
      }
      return MapImportError{MapImportError::MalformedPath{
          last,
          "more than " + std::to_string(MAX_JUNCTION_DEGREE) + " road ends meet at one junction"}};
    }
  }
  std::vector<bool> reached(junctions, false);
  std::vector<std::uint64_t> frontier{*first};
  reached[*first] = true;
  std::uint64_t reached_count = 1;
  while (!frontier.empty()) {
    const std::uint64_t j = frontier.back();
    frontier.pop_back();
    for (std::uint64_t to : next[j]) {
      if (reached[to]) continue;
      reached[to] = true;
      ++reached_count;
      frontier.push_back(to);
    }
  }
  if (reached_count < touched) {
    return MapImportError{MapImportError::UnreachableSection{reached_count, touched}};
  }
  return std::nullopt;
}

}  // namespace

double station_gap(double half_width) {
  return std::fmin(std::fmax(half_width * 0.5, MIN_STATION_GAP), ROUTE_STATION_STEP);
}

std::vector<Point> thinned_road_points(std::span<const Point> points, double gap) {
  std::vector<Point> kept;
  if (points.empty()) return kept;
  const auto near_last = [&](const Point& p) {
    return plane_distance(kept.back().x, kept.back().y, p.x, p.y) < gap;
  };
  kept.push_back(points.front());
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    if (!near_last(points[i])) kept.push_back(points[i]);
  }
  if (points.size() < 2) return kept;
  if (kept.size() > 1 && near_last(points.back())) kept.pop_back();
  kept.push_back(points.back());
  // A road whose ends stand nearer each other than the gap with no point
  // kept between (a tiny closed loop) keeps every point, rather than fold to
  // nothing.
  if (kept.size() == 2 && points.size() > 2 && near_last(kept.front())) {
    return {points.begin(), points.end()};
  }
  return kept;
}

std::pair<std::vector<EdgePiece>, double> polyline_pieces(std::span<const Point> points) {
  std::vector<EdgePiece> pieces;
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& a = points[i - 1];
    const Point& b = points[i];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-9) continue;
    pieces.push_back(EdgePiece{total, length, 0.0, std::atan2(dy, dx), a.x, a.y});
    total += length;
  }
  return {std::move(pieces), total};
}

std::vector<std::size_t> merge_road_ends(std::span<const Point> ends) {
  EndGroups groups(ends.size());
  merge_ends(ends, groups);
  std::vector<std::size_t> roots(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) roots[i] = groups.find(i);
  return roots;
}

Result<AuthoredGraph, MapImportError> AuthoredGraph::build(const road_svg::RoadDrawing& drawing) {
  std::optional<std::size_t> too_long;
  if (auto e = check_items(drawing, too_long)) return Err{std::move(*e)};
  const std::vector<road_svg::RoadPath>& roads = drawing.roads;
  // Road ends that meet nowhere, crowd one junction or make islands are
  // refused before the squares are walked: a big drawing with one bad road
  // at its end is refused at once.
  const RoadEnds road_ends_of = road_ends(roads);
  if (auto e = check_road_ends(roads, road_ends_of)) return Err{std::move(*e)};
  if (auto e = check_squares(drawing, too_long)) return Err{std::move(*e)};
  if (roads.empty()) {
    return Err{MapImportError{
        MapImportError::MalformedPath{0, "the drawing has no ring/street road paths"}}};
  }
  const std::vector<std::uint64_t>& junction_of_end = road_ends_of.junction_of_end;
  const std::vector<Point>& junction_at = road_ends_of.junction_at;
  constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();

  AuthoredGraph g;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    const road_svg::RoadPath& road = roads[r];
    const std::uint64_t a = junction_of_end[2 * r];
    const std::uint64_t b = junction_of_end[2 * r + 1];
    if (contracted(road, r, road_ends_of)) continue;
    const double half_width = road.width / 2.0;
    std::vector<Point> drawn = road.points;
    drawn.front() = junction_at[a];
    drawn.back() = junction_at[b];
    // Thinned once, so that both ways of the road keep the same points.
    std::vector<Point> points = thinned_road_points(drawn, station_gap(half_width));
    auto [forward, length] = polyline_pieces(points);
    if (forward.empty()) {
      return Err{MapImportError{MapImportError::MalformedPath{r, "road has zero drawn length"}}};
    }
    std::reverse(points.begin(), points.end());
    auto reverse = polyline_pieces(points).first;
    const std::uint8_t kind = road.street ? 1 : 0;
    g.edges.push_back(RouteEdge{std::move(forward), a, b, half_width, length, kind});
    g.edges.push_back(RouteEdge{std::move(reverse), b, a, half_width, length, kind});
    g.total_length += length;
  }
  if (g.edges.empty()) {
    return Err{MapImportError{
        MapImportError::MalformedPath{0, "every road contracted away \u2014 draw longer roads"}}};
  }

  // Only junctions some kept road touches remain, in their order.
  std::vector<std::uint64_t> renumber(junction_at.size(), NONE);
  for (const RouteEdge& e : g.edges) {
    renumber[e.from] = 0;
    renumber[e.to] = 0;
  }
  std::uint64_t next = 0;
  for (std::size_t j = 0; j < junction_at.size(); ++j) {
    if (renumber[j] == NONE) continue;
    renumber[j] = next++;
    g.junctions.push_back(AuthoredJunction{junction_at[j].x, junction_at[j].y, 0});
  }
  g.outgoing.resize(g.junctions.size());
  for (std::uint64_t id = 0; id < g.edges.size(); ++id) {
    RouteEdge& e = g.edges[id];
    e.from = renumber[e.from];
    e.to = renumber[e.to];
    g.outgoing[e.from].push_back(id);
  }
  for (std::size_t j = 0; j < g.junctions.size(); ++j) g.junctions[j].degree = g.outgoing[j].size();

  if (!drawing.ramps.empty()) {
    const std::vector<ForwardPiece> pieces = forward_pieces(g.edges);
    for (std::size_t k = 0; k < drawing.ramps.size(); ++k) {
      auto ramp = place_ramp(g, pieces, k, drawing.ramps[k]);
      if (!ramp.ok()) return Err{ramp.error()};
      g.ramps.push_back(*ramp);
    }
  }
  g.forward_index = ForwardEdgeIndex::of(g.edges);
  return g;
}

Result<AuthoredGraph, MapImportError> AuthoredGraph::from_svg(std::string_view text) {
  auto drawing = road_svg::parse_road_svg(text);
  if (!drawing.ok()) return Err{drawing.error()};
  return build(*drawing);
}

std::pair<std::uint64_t, std::uint64_t> AuthoredGraph::south_ring_start() const {
  if (junctions.empty()) skorv3d_contract::fatal("a compiled graph always has junctions");
  auto first_edge = [&](std::size_t j, bool ring_only) -> std::optional<std::uint64_t> {
    for (std::uint64_t id : outgoing[j]) {
      if (!ring_only || edges[id].kind == 0) return id;
    }
    return std::nullopt;
  };
  for (bool ring_only : {true, false}) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
    double best_y = 0.0;
    for (std::size_t j = 0; j < junctions.size(); ++j) {
      const std::optional<std::uint64_t> e = first_edge(j, ring_only);
      if (!e) continue;
      const double y = junctions[j].y;
      if (std::isnan(y)) skorv3d_contract::fatal("finite junction coordinates");
      if (!best || y < best_y) {
        best = std::pair{static_cast<std::uint64_t>(j), *e};
        best_y = y;
      }
    }
    if (best) return *best;
  }
  // Every junction of a compiled graph has outgoing edges.
  skorv3d_contract::fatal("a compiled graph always has junctions");
}

std::uint64_t AuthoredGraph::clamped_edge(std::uint64_t id) const {
  if (edges.empty()) skorv3d_contract::fatal("a compiled graph always has edges");
  return id < edges.size() ? id : edges.size() - 1;
}

std::uint64_t AuthoredGraph::continuation(std::uint64_t e) const {
  if (edges.empty()) skorv3d_contract::fatal("edges have pieces");
  e = std::min<std::uint64_t>(e, edges.size() - 1);
  const RouteEdge& in = edges[e];
  if (in.pieces.empty()) skorv3d_contract::fatal("edges have pieces");
  const double arrival = end_heading(in.pieces.back());
  std::optional<std::uint64_t> best;
  double best_turn = 0.0;
  for (std::uint64_t id : outgoing[in.to]) {
    if (id == (e ^ 1)) continue;
    if (edges[id].pieces.empty()) skorv3d_contract::fatal("edges have pieces");
    const double turn = std::fabs(wrap_angle(edges[id].pieces.front().heading - arrival));
    if (!best || turn < best_turn) {
      best = id;
      best_turn = turn;
    }
  }
  return best ? *best : (e ^ 1);
}

ForwardEdgeIndex ForwardEdgeIndex::of(const std::vector<RouteEdge>& edges) {
  ForwardEdgeIndex index;
  index.edges.reserve((edges.size() + 1) / 2);
  for (std::size_t e = 0; e < edges.size(); e += 2) {
    Edge entry{std::numeric_limits<double>::infinity(),
               std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(),
               {}};
    for (const EdgePiece& p : edges[e].pieces) {
      const double c = std::cos(p.heading);
      const double s = std::sin(p.heading);
      entry.dirs.push_back({c, s});
      // Authored pieces are straight: both ends bound the piece. A bent piece
      // (never built here) gets an unbounded box so it is always searched.
      if (p.curvature != 0.0) {
        entry.min_x = entry.min_y = -std::numeric_limits<double>::infinity();
        entry.max_x = entry.max_y = std::numeric_limits<double>::infinity();
      }
      for (const auto& [px, py] :
           {std::pair{p.x, p.y}, std::pair{p.x + p.length * c, p.y + p.length * s}}) {
        entry.min_x = std::fmin(entry.min_x, px);
        entry.min_y = std::fmin(entry.min_y, py);
        entry.max_x = std::fmax(entry.max_x, px);
        entry.max_y = std::fmax(entry.max_y, py);
      }
    }
    index.edges.push_back(std::move(entry));
  }
  index.gridded = true;
  std::vector<std::uint64_t> around;
  for (std::size_t e = 0; e < edges.size() && index.gridded; e += 2) {
    const std::vector<EdgePiece>& pieces = edges[e].pieces;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const EdgePiece& p = pieces[k];
      if (p.curvature != 0.0 || e / 2 > UINT32_MAX || k > UINT32_MAX) {
        index.gridded = false;
        index.squares.clear();
        break;
      }
      // Points a quarter square apart along the piece: each stretch between
      // two of them lies within the squares spanned by theirs, so every
      // point of the piece (its nearest point to anything included) is
      // listed in the square it falls in.
      const auto [c, sn] = index.edges[e / 2].dirs[k];
      const double steps = std::fmax(std::ceil(p.length / (DENSITY_SQUARE / 4.0)), 1.0);
      around.clear();
      std::int64_t px = 0, py = 0;
      for (double i = 0.0; i <= steps; i += 1.0) {
        const double t = p.length * (i / steps);
        const auto cx = static_cast<std::int64_t>(std::floor((p.x + t * c) / DENSITY_SQUARE));
        const auto cy = static_cast<std::int64_t>(std::floor((p.y + t * sn) / DENSITY_SQUARE));
        if (i == 0.0) px = cx, py = cy;
        for (std::int64_t ax = std::min(px, cx); ax <= std::max(px, cx); ++ax) {
          for (std::int64_t ay = std::min(py, cy); ay <= std::max(py, cy); ++ay) {
            around.push_back(square_key(ax, ay));
          }
        }
        px = cx, py = cy;
      }
      std::sort(around.begin(), around.end());
      around.erase(std::unique(around.begin(), around.end()), around.end());
      for (std::uint64_t key : around) {
        index.squares[key].push_back(
            {static_cast<std::uint32_t>(e / 2), static_cast<std::uint32_t>(k)});
      }
    }
  }
  return index;
}

bool ForwardEdgeIndex::pieces_near(double x, double y, double radius,
                                   std::vector<PieceRef>& out) const {
  if (!gridded) return false;
  // The squares holding any point within the radius; a NaN point or radius
  // is left to the full search.
  constexpr double MOST_SQUARES_ACROSS = 32.0;
  const double reach = radius + BOX_MARGIN;
  if (!(reach >= 0.0 && reach <= DENSITY_SQUARE * MOST_SQUARES_ACROSS / 2.0)) return false;
  if (!(std::fabs(x) <= 2.0 * MAX_DRAWING_COORDINATE &&
        std::fabs(y) <= 2.0 * MAX_DRAWING_COORDINATE)) {
    return false;
  }
  const auto x0 = static_cast<std::int64_t>(std::floor((x - reach) / DENSITY_SQUARE));
  const auto x1 = static_cast<std::int64_t>(std::floor((x + reach) / DENSITY_SQUARE));
  const auto y0 = static_cast<std::int64_t>(std::floor((y - reach) / DENSITY_SQUARE));
  const auto y1 = static_cast<std::int64_t>(std::floor((y + reach) / DENSITY_SQUARE));
  for (std::int64_t cx = x0; cx <= x1; ++cx) {
    for (std::int64_t cy = y0; cy <= y1; ++cy) {
      const auto it = squares.find(square_key(cx, cy));
      if (it != squares.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  return true;
}

double ForwardEdgeIndex::Edge::box_distance_sq(double x, double y) const {
  // Plain comparisons: a NaN point lands inside every box and is never skipped.
  double dx = 0.0, dy = 0.0;
  if (x < min_x) dx = min_x - x;
  if (x > max_x) dx = x - max_x;
  if (y < min_y) dy = min_y - y;
  if (y > max_y) dy = y - max_y;
  return dx * dx + dy * dy;
}

bool ForwardEdgeIndex::Edge::beyond(double x, double y, double limit) const {
  const double reach = limit + BOX_MARGIN;
  return box_distance_sq(x, y) > reach * reach;
}

EdgePosition AuthoredGraph::nearest_edge_position(double x, double y) const {
  return nearest_edge_foot(x, y).at;
}

EdgeFoot AuthoredGraph::nearest_edge_foot(double x, double y) const {
  // The box test only skips an edge whose every point is farther than some
  // edge's first point by more than rounding could ever make up; such an edge
  // can neither win nor tie, so the answer is the one a search of every piece
  // gives, ties included.
  const bool indexed = forward_index.covers(edges);
  double bound = std::numeric_limits<double>::infinity();
  if (indexed) {
    double nearest_sq = std::numeric_limits<double>::infinity();
    for (std::uint64_t e = 0; e < edges.size(); e += 2) {
      if (edges[e].pieces.empty()) continue;
      const EdgePiece& p = edges[e].pieces.front();
      const double d2 = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
      if (d2 < nearest_sq) nearest_sq = d2;
    }
    bound = std::sqrt(nearest_sq);
  }
  EdgeFoot best{};
  double best_distance = std::numeric_limits<double>::infinity();
  scan_pieces(
      *this, x, y, [&](std::uint64_t) { return best_distance < bound ? best_distance : bound; },
      [&](std::uint64_t e, std::size_t k, const EdgePiece& p, double c, double s,
          const Projection& pr) {
        if (pr.distance < best_distance) {
          best_distance = pr.distance;
          best = foot_of(e, k, p, c, s, pr, x, y);
        }
      });
  return best;
}

EdgeFoot AuthoredGraph::band_foot(double x, double y, double shoulder,
                                  const EdgeFoot& nearest) const {
  double best_limit = edges[clamped_edge(nearest.at.edge)].half_width + shoulder;
  double best_distance = plane_distance(x, y, nearest.x, nearest.y);
  double best_excess = best_distance - best_limit;
  if (!(best_excess > 0.0)) return nearest;
  EdgeFoot best = nearest;
  scan_pieces(
      *this, x, y, [&](std::uint64_t e) { return best_excess + (edges[e].half_width + shoulder); },
      [&](std::uint64_t e, std::size_t k, const EdgePiece& p, double c, double s,
          const Projection& pr) {
        const double limit = edges[e].half_width + shoulder;
        const double excess = pr.distance - limit;
        const bool deeper =
            limit == best_limit ? pr.distance < best_distance : excess < best_excess;
        if (!deeper) return;
        best_limit = limit;
        best_distance = pr.distance;
        best_excess = excess;
        best = foot_of(e, k, p, c, s, pr, x, y);
      });
  return best;
}

EdgeFoot AuthoredGraph::piece_foot(const EdgeFoot& on, double x, double y) const {
  const std::uint64_t e = clamped_edge(on.at.edge) & ~std::uint64_t{1};
  const std::vector<EdgePiece>& pieces = edges[e].pieces;
  if (pieces.empty()) return on;
  const std::size_t k = std::min<std::size_t>(on.piece, pieces.size() - 1);
  const auto [c, s] = piece_dir(*this, e, k);
  return foot_of(e, k, pieces[k], c, s, project(pieces[k], c, s, x, y), x, y);
}

std::vector<Band> AuthoredGraph::bands_near(double x, double y, double shoulder,
                                            double extra) const {
  std::vector<Band> out;
  scan_pieces(
      *this, x, y, [&](std::uint64_t e) { return edges[e].half_width + shoulder + extra; },
      [&](std::uint64_t e, std::size_t, const EdgePiece& p, double c, double s,
          const Projection& pr) {
        const double reach = edges[e].half_width + shoulder;
        if (!(pr.distance < reach + extra)) return;
        out.push_back({p.x, p.y, p.x + c * p.length, p.y + s * p.length, reach, c, s, p.length});
      });
  return out;
}

SharedAuthoredGraph AuthoredMapRef::graph() {
  // Compiled once per process; concurrent first callers wait for it.
  static const SharedAuthoredGraph SKORV_CITY = [] {
    auto g = AuthoredGraph::from_svg(skorv_city_drawing());
    if (!g.ok()) skorv3d_contract::fatal("the embedded SKORV CITY drawing compiles (test-pinned)");
    return std::make_shared<const AuthoredGraph>(std::move(g).value());
  }();
  return SKORV_CITY;
}

}  // namespace skorv_racer_sim::road
