#include "route/drawn_edge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "route/band_index.h"
#include "route/quad_parts.h"
#include "sim/graph_source.h"
#include "sim/road_wall.h"

namespace playtest {
namespace drawn_edge_parts {

namespace road = skorv_racer_sim::road;
using namespace quad_parts;
using road::PlanePoint;
using road::RouteStation;

constexpr double kTurn = 2.0 * std::numbers::pi;
// The arcs round corners and road ends are chords this far apart in angle.
constexpr double kStep = std::numbers::pi / 12.0;
// A rail running on along the rail line of a road that continues its own
// (or the same road round a bend's outside) lies on that band's boundary,
// not inside it: rounding of a hair never cuts it.
constexpr double kHair = 1e-6;
using road::Band;

// The square of the nearest distance between the segment from p0 to p1 (the
// segment of `rail`) and a band's segment: 0 where they cross.
double segment_gap_sq(PlanePoint p0, PlanePoint p1, const Band& rail, const Band& b) {
  const auto side = [](double ox, double oy, double ax, double ay, double px, double py) {
    return (ax - ox) * (py - oy) - (ay - oy) * (px - ox);
  };
  const double s0 = side(b.ax, b.ay, b.bx, b.by, p0.x, p0.y);
  const double s1 = side(b.ax, b.ay, b.bx, b.by, p1.x, p1.y);
  const double s2 = side(p0.x, p0.y, p1.x, p1.y, b.ax, b.ay);
  const double s3 = side(p0.x, p0.y, p1.x, p1.y, b.bx, b.by);
  if (((s0 <= 0.0 && s1 >= 0.0) || (s0 >= 0.0 && s1 <= 0.0)) &&
      ((s2 <= 0.0 && s3 >= 0.0) || (s2 >= 0.0 && s3 <= 0.0))) {
    return 0.0;
  }
  const auto to = [](const Band& on, double x, double y) {
    return road::band_foot(on, x, y).distance_sq;
  };
  return std::fmin(std::fmin(to(b, p0.x, p0.y), to(b, p1.x, p1.y)),
                   std::fmin(to(rail, b.ax, b.ay), to(rail, b.bx, b.by)));
}

// One rail as built, before it is cut: its centre from c0 to c1, `n0` and
// `n1` the unit ways out of its own band at each end. `outer_first` keeps
// the corner order of the quads the builders have always made: a left rail
// and a right rail list their outer corner first and second.
struct RawRail {
  PlanePoint c0, c1, n0, n1;
  bool outer_first = true;
};

// The rails as built, in runs: run i is rails[ends[i - 1]] up to
// rails[ends[i]] (from 0 for the first).
struct RawRuns {
  std::vector<RawRail> rails;
  std::vector<std::size_t> ends;
  void end_run() { ends.push_back(rails.size()); }
};

PlanePoint lerp(PlanePoint a, PlanePoint b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

PlanePoint unit(PlanePoint v) {
  const double l = std::hypot(v.x, v.y);
  return l > 0.0 ? PlanePoint{v.x / l, v.y / l} : v;
}

struct RailPoint {
  PlanePoint c, n;
};

RailPoint rail_at(const RawRail& r, double t) {
  return {lerp(r.c0, r.c1, t), unit(lerp(r.n0, r.n1, t))};
}

// Whether the rail stands at t along it: no band comes nearer its centre
// than the rail line of its own band.
bool stands_at(std::span<const Band> near, const RawRail& r, double t) {
  const RailPoint p = rail_at(r, t);
  return road::rail_stands(near, p.c.x, p.c.y, kHair);
}

RoadQuad rail_quad(const RailPoint& a, const RailPoint& b, float h) {
  const auto side = [&](const RailPoint& p, double o) {
    return corner({p.c.x + p.n.x * o, p.c.y + p.n.y * o}, h);
  };
  return {{side(a, RAIL_HALF_WIDTH), side(a, -RAIL_HALF_WIDTH), side(b, -RAIL_HALF_WIDTH),
           side(b, RAIL_HALF_WIDTH)}};
}

RoadQuad ordered(RoadQuad q, bool outer_first) {
  if (!outer_first) {
    std::swap(q.corners[0], q.corners[1]);
    std::swap(q.corners[2], q.corners[3]);
  }
  return q;
}

// The standing parts of one rail as quads. Where no band comes within
// RAIL_BEYOND_HOLD (less a hair) of any point of the rail, all of it stands:
// one quad. Elsewhere it is sampled about a unit apart and the ends of each
// standing stretch found by halving, one quad per stretch. A rail with
// nothing standing stays as one quad sunk out of sight. `near` is room for
// the bands near the rail.
void cut_rail(const BandIndex& all, const RawRail& r, float h, NearScratch& near,
              std::vector<RoadQuad>& out) {
  all.near_segment(r.c0, r.c1, 0.5, near);
  near.local.clear();
  const Band line = road::band_between(r.c0.x, r.c0.y, r.c1.x, r.c1.y, 0.0);
  for (std::uint32_t k : near.bands) {
    const Band& b = all.all()[k];
    // A band whose segment comes no nearer the rail's than the wall's cut
    // cuts nothing of it.
    const double clear = road::rail_cut_distance(b, kHair);
    if (!(segment_gap_sq(r.c0, r.c1, line, b) > clear * clear)) near.local.push_back(b);
  }
  const auto whole = [&](double t0, double t1) {
    out.push_back(ordered(rail_quad(rail_at(r, t0), rail_at(r, t1), h), r.outer_first));
  };
  // Nothing stands: one quad sunk out of sight keeps the count.
  const auto none = [&] {
    whole(0.0, 1.0);
    sink(out.back());
  };
  if (near.local.empty()) {
    whole(0.0, 1.0);
    return;
  }
  const std::span<const Band> bands = near.local;
  // A band nearer than the rail line at both ends is nearer all along (the
  // distance to a band is convex along a line): nothing stands.
  const auto cut_at = [&](const Band& b, PlanePoint c) {
    return road::band_cuts_rail(b, c.x, c.y, kHair);
  };
  if (std::any_of(bands.begin(), bands.end(),
                  [&](const Band& b) { return cut_at(b, r.c0) && cut_at(b, r.c1); })) {
    none();
    return;
  }
  const double length = std::hypot(r.c1.x - r.c0.x, r.c1.y - r.c0.y);
  const int samples = static_cast<int>(std::clamp(std::ceil(length), 1.0, 32.0));
  std::array<bool, 33> v{};
  for (int k = 0; k <= samples; ++k) {
    v[static_cast<std::size_t>(k)] = stands_at(bands, r, static_cast<double>(k) / samples);
  }
  const auto edge = [&](double stands, double cut) {
    for (int i = 0; i < 20; ++i) {
      const double mid = (stands + cut) * 0.5;
      (stands_at(bands, r, mid) ? stands : cut) = mid;
    }
    return stands;
  };
  const std::size_t before = out.size();
  const double dt = 1.0 / samples;
  int k = 0;
  while (k <= samples) {
    if (!v[static_cast<std::size_t>(k)]) {
      ++k;
      continue;
    }
    int last = k;
    while (last < samples && v[static_cast<std::size_t>(last) + 1]) ++last;
    whole(k == 0 ? 0.0 : edge(k * dt, (k - 1) * dt),
          last == samples ? 1.0 : edge(last * dt, (last + 1) * dt));
    k = last + 1;
  }
  if (out.size() == before) none();
}

// A road leaving a point where roads meet or one turns: its heading away
// from the point and its half width.
struct Leaving {
  double heading = 0.0;
  double half_width = 0.0;
};

struct RoadsMeet {
  double x = 0.0, y = 0.0;
  std::vector<Leaving> roads;
};

// The points in reach where the edge may run round a corner: every station
// where a drawn road turns (between the station intervals either side of it)
// and every junction at an end of a run.
// The stations are already placed relative to the anchor; the junctions are
// taken to it here.
std::vector<RoadsMeet> roads_meeting(const road::AuthoredGraph& graph,
                                     std::span<const PieceRun> runs,
                                     std::span<const std::vector<RouteStation>> lists,
                                     PlanePoint anchor) {
  std::vector<RoadsMeet> out;
  for (const std::vector<RouteStation>& stations : lists) {
    for (std::size_t i = 1; i + 1 < stations.size(); ++i) {
      const RouteStation& a = stations[i - 1];
      const RouteStation& v = stations[i];
      const RouteStation& b = stations[i + 1];
      if ((a.x == v.x && a.y == v.y) || (b.x == v.x && b.y == v.y)) continue;
      out.push_back(
          {v.x, v.y, {{heading_to(v, b), v.half_width}, {heading_to(v, a), v.half_width}}});
    }
  }
  for (std::uint64_t j : run_end_junctions(graph, runs)) {
    RoadsMeet m{graph.junctions[j].x - anchor.x, graph.junctions[j].y - anchor.y, {}};
    for (std::uint64_t e : graph.outgoing[j]) {
      if (e >= graph.edges.size() || graph.edges[e].pieces.empty()) continue;
      m.roads.push_back({graph.edges[e].pieces.front().heading, graph.edges[e].half_width});
    }
    out.push_back(std::move(m));
  }
  return out;
}

// An arc round the point from angle `start` through `sweep` at one road's
// own half width: the ground filled out to it as a fan from the point, and
// the rail round it on the rail line, each chord's inner face touching the
// circle so that no part of it stands inside the band.
void arc(const RoadsMeet& m, double start, double sweep, double half_width, float strip_height,
         std::vector<RoadQuad>* strip, RawRuns* rails) {
  const auto steps = static_cast<int>(std::ceil(sweep / kStep));
  if (steps < 1) return;
  const double grow = 1.0 / std::cos(sweep / steps / 2.0);
  const auto way = [&](int k) {
    const double angle = start + sweep * (static_cast<double>(k) / steps);
    return PlanePoint{std::cos(angle), std::sin(angle)};
  };
  const auto at = [&](int k, double radius) {
    const PlanePoint w = way(k);
    return PlanePoint{m.x + w.x * radius * grow, m.y + w.y * radius * grow};
  };
  const Corner hub = corner({m.x, m.y}, strip_height);
  const double rail = half_width + RAIL_SHOULDER;
  for (int k = 0; k < steps; ++k) {
    if (strip) {
      const Corner c = corner(at(k + 1, half_width), strip_height);
      strip->push_back({{hub, corner(at(k, half_width), strip_height), c, c}});
    }
    if (rails) rails->rails.push_back({at(k, rail), at(k + 1, rail), way(k), way(k + 1), false});
  }
  if (rails) rails->end_run();
}

// Where roads of several widths end at one point, the widest road's circle
// round it (of radius `outer`, a road's half width plus `add`) holds every
// narrower one's inside it, so only that circle can be the edge there. A
// road as wide covers the half of the circle toward it, a narrower one the
// part within its own radius of its centre line. The rest, as (start, sweep)
// in angle, counter-clockwise.
std::vector<std::pair<double, double>> uncovered(const std::vector<Leaving>& roads, double outer,
                                                 double add) {
  const auto half = [&](const Leaving& r) {
    const double radius = r.half_width + add;
    return radius >= outer ? std::numbers::pi / 2.0
                           : std::asin(std::clamp(radius / outer, 0.0, 1.0));
  };
  // Angles from the first road's heading, which it covers: its own interval
  // at both ends of the turn closes the circle.
  const double h0 = roads.front().heading;
  std::vector<std::pair<double, double>> covered;
  for (const Leaving& r : roads) {
    double c = std::fmod(r.heading - h0, kTurn);
    if (c < 0.0) c += kTurn;
    covered.push_back({c - half(r), c + half(r)});
  }
  covered.push_back({kTurn - half(roads.front()), kTurn + half(roads.front())});
  std::sort(covered.begin(), covered.end());
  std::vector<std::pair<double, double>> out;
  double reach = covered.front().second;
  for (std::size_t i = 1; i < covered.size(); ++i) {
    if (covered[i].first > reach + 1e-9) out.push_back({h0 + reach, covered[i].first - reach});
    reach = std::fmax(reach, covered[i].second);
  }
  return out;
}

// The outsides round a point where roads meet or one turns. Where every road
// there is of one width, the points past every road's end lie in the widest
// gap between them (when it exceeds a half turn), and the edge there is the
// one circle round the point: one arc through that gap. Where the widths
// differ, the widest road's circle wherever no road covers it: each road's
// end is its own circle, and a narrower one's lies inside the widest's.
void close_outside(const RoadsMeet& m, float strip_height, bool with_rails,
                   std::vector<RoadQuad>& strip, RawRuns& arcs) {
  if (m.roads.empty() || !std::isfinite(m.x) || !std::isfinite(m.y)) return;
  std::vector<Leaving> roads = m.roads;
  for (Leaving& r : roads) {
    r.heading = std::fmod(r.heading, kTurn);
    if (r.heading < 0.0) r.heading += kTurn;
  }
  const bool one_width = std::all_of(roads.begin(), roads.end(), [&](const Leaving& r) {
    return r.half_width == roads.front().half_width;
  });
  if (!one_width) {
    if (!std::all_of(roads.begin(), roads.end(),
                     [](const Leaving& r) { return std::isfinite(r.heading); })) {
      return;
    }
    double widest = 0.0;
    for (const Leaving& r : roads) widest = std::fmax(widest, r.half_width);
    for (const auto& [start, sweep] : uncovered(roads, widest, 0.0)) {
      arc(m, start, sweep, widest, strip_height, &strip, nullptr);
    }
    if (!with_rails) return;
    for (const auto& [start, sweep] : uncovered(roads, widest + RAIL_SHOULDER, RAIL_SHOULDER)) {
      arc(m, start, sweep, widest, strip_height, nullptr, &arcs);
    }
    return;
  }
  std::sort(roads.begin(), roads.end(),
            [](const Leaving& a, const Leaving& b) { return a.heading < b.heading; });
  // The widest gap between one road and the next, counter-clockwise.
  std::size_t from = 0;
  double gap = -1.0;
  for (std::size_t i = 0; i < roads.size(); ++i) {
    const std::size_t next = (i + 1) % roads.size();
    double g = roads[next].heading - roads[i].heading;
    if (next <= i) g += kTurn;
    if (g > gap) gap = g, from = i;
  }
  const double sweep = gap - std::numbers::pi;
  if (!(sweep > 1e-9) || !std::isfinite(sweep)) return;
  arc(m, roads[from].heading + std::numbers::pi / 2.0, sweep, roads[from].half_width, strip_height,
      &strip, with_rails ? &arcs : nullptr);
}

// The asphalt of one station list: each interval square to its own way, so
// that the interval ending at a bend's point ends square there rather than
// folded round to the next interval's heading; the fans fill the outside of
// the point and the intervals overlap inside it.
void push_strip(std::span<const RouteStation> stations, float h, std::vector<RoadQuad>& strip) {
  for (std::size_t i = 0; i + 1 < stations.size(); ++i) {
    const RouteStation& a = stations[i];
    const RouteStation& b = stations[i + 1];
    const double along = (a.x == b.x && a.y == b.y) ? a.heading : heading_to(a, b);
    const RouteStation sa{a.x, a.y, along, a.half_width};
    const RouteStation sb{b.x, b.y, along, b.half_width};
    strip.push_back(
        {{corner(beside(sa, sa.half_width), h), corner(beside(sa, -sa.half_width), h),
          corner(beside(sb, -sb.half_width), h), corner(beside(sb, sb.half_width), h)}});
  }
}

// The two side rails of one station list, each beside every interval square
// to it on the rail line: the left one first, each a run of its own.
void side_rails(std::span<const RouteStation> stations, RawRuns& out) {
  for (int side = 0; side < 2; ++side) {
    for (std::size_t i = 0; i + 1 < stations.size(); ++i) {
      const RouteStation& a = stations[i];
      const RouteStation& b = stations[i + 1];
      if (a.x == b.x && a.y == b.y) continue;
      const double along = heading_to(a, b);
      const PlanePoint left{-std::sin(along), std::cos(along)};
      const RouteStation sa{a.x, a.y, along, a.half_width};
      const RouteStation sb{b.x, b.y, along, b.half_width};
      const double ga = a.half_width + RAIL_SHOULDER;
      const double gb = b.half_width + RAIL_SHOULDER;
      if (side == 0) {
        out.rails.push_back({beside(sa, ga), beside(sb, gb), left, left, true});
      } else {
        out.rails.push_back(
            {beside(sa, -ga), beside(sb, -gb), {-left.x, -left.y}, {-left.x, -left.y}, false});
      }
    }
    out.end_run();
  }
}

}  // namespace drawn_edge_parts

using namespace drawn_edge_parts;

std::vector<std::uint64_t> run_end_junctions(const road::AuthoredGraph& graph,
                                             std::span<const PieceRun> runs) {
  std::vector<std::uint64_t> out;
  for (const PieceRun& run : runs) {
    if (run.edge >= graph.edges.size()) continue;
    const road::RouteEdge& street = graph.edges[run.edge];
    std::vector<std::uint64_t> ends;
    if (run.first == 0) ends.push_back(street.from);
    if (run.last + 1 >= street.pieces.size()) ends.push_back(street.to);
    for (std::uint64_t j : ends) {
      if (j >= graph.junctions.size() || j >= graph.outgoing.size()) continue;
      if (std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
    }
  }
  return out;
}

std::vector<RoadQuad> authored_junction_caps(const road::AuthoredGraph& graph, double x, double y,
                                             double base) {
  return authored_junction_caps(graph, authored_reach(graph, x, y), base);
}

std::vector<RoadQuad> authored_junction_caps(const road::AuthoredGraph& graph,
                                             std::span<const PieceRun> runs, double base,
                                             road::PlanePoint anchor) {
  std::vector<RoadQuad> quads;
  const float h = static_cast<float>(base + STRIP_LIFT);
  for (std::uint64_t j : run_end_junctions(graph, runs)) {
    if (graph.junctions[j].degree < 3) continue;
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
    for (road::PlanePoint& p : hull) p = {p.x - anchor.x, p.y - anchor.y};
    const Corner hub = corner(hull[0], h);
    for (size_t i = 1; i + 1 < hull.size(); ++i) {
      const Corner b = corner(hull[i], h);
      const Corner c = corner(hull[i + 1], h);
      quads.push_back({{hub, b, c, c}});
    }
  }
  return quads;
}

DrawnEdge drawn_edge(const road::AuthoredGraph& graph, std::span<const PieceRun> runs,
                     std::span<const std::vector<RouteStation>> lists,
                     std::optional<double> rail_height, double base, PlanePoint anchor) {
  DrawnEdge out;
  const float strip_h = static_cast<float>(base + STRIP_LIFT);
  std::size_t intervals = 0;
  for (const std::vector<RouteStation>& stations : lists) {
    intervals += stations.empty() ? 0 : stations.size() - 1;
  }
  out.strip.reserve(intervals * 2);
  for (const std::vector<RouteStation>& stations : lists) push_strip(stations, strip_h, out.strip);
  RawRuns rails;
  if (rail_height) {
    rails.rails.reserve(intervals * 3);
    for (const std::vector<RouteStation>& stations : lists) side_rails(stations, rails);
  }
  for (const RoadsMeet& m : roads_meeting(graph, runs, lists, anchor)) {
    close_outside(m, strip_h, rail_height.has_value(), out.strip, rails);
  }
  if (!rail_height) return out;
  const BandIndex bands(lists);
  const auto h = static_cast<float>(base + *rail_height);
  NearScratch near;
  out.rails.reserve(rails.rails.size() + rails.rails.size() / 4);
  std::size_t from = 0;
  for (const std::size_t end : rails.ends) {
    if (end == from) continue;
    const std::size_t first = out.rails.size();
    for (std::size_t i = from; i < end; ++i) cut_rail(bands, rails.rails[i], h, near, out.rails);
    out.runs.push_back({first, out.rails.size() - first});
    from = end;
  }
  return out;
}

}  // namespace playtest
