// A drawn road's edge is one shape read twice: the simulation holds a car
// by it and the route builder draws its rails and asphalt from it. The
// oracle here knows neither how the rails are built nor how the hold finds
// its band: it asks the simulation's own hold where a car placed beyond the
// road stops, and looks at the quads as a player would see them from above.
// It runs over families of drawings made here and over SKORV CITY. One
// file, long as it is: the drawings, the two views of them (the hold and
// the quads) and the checks share the same small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "route/route_quads.h"
#include "route/route_stations.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/racer_phases.h"
#include "sim/tests/hand_drawn.h"

namespace drawn_edge_test {

namespace road = skorv_racer_sim::road;
namespace racer = skorv_racer_sim::racer;
using playtest::RoadQuad;

constexpr double kPi = std::numbers::pi;

struct Pt {
  double x = 0.0, y = 0.0;
};

// ---- Drawings -------------------------------------------------------------

std::string svg(const std::string& paths) {
  return std::string(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-3000 -3000 6000 6000">)") +
         R"(<line id="scale:100" x1="0" y1="2990" x2="100" y2="2990" stroke-width="2"/>)" + paths +
         "</svg>";
}

std::string path(const std::vector<Pt>& pts, double width, const char* kind = "ring") {
  std::string d;
  char buf[96];
  for (std::size_t i = 0; i < pts.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s %.6f,%.6f ", i == 0 ? "M" : "L", pts[i].x, pts[i].y);
    d += buf;
  }
  std::snprintf(buf, sizeof buf, R"(" stroke-width="%.3f"/>)", width);
  return std::string(R"(<path class=")") + kind + R"(" d=")" + d + buf;
}

// A closed polygon, each side its own path, the widths taken in turn.
std::string polygon(const std::vector<Pt>& v, const std::vector<double>& widths) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += path({v[i], v[(i + 1) % v.size()]}, widths[i % widths.size()]);
  }
  return out;
}

std::vector<Pt> regular(std::size_t n, double radius, double turn0 = 0.0) {
  std::vector<Pt> v;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = turn0 + 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
    v.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return v;
}

struct Drawing {
  std::string name;
  std::string text;
};

std::vector<Drawing> families() {
  std::vector<Drawing> out;
  // Width changes: on a straight (one side of a rectangle drawn as two paths
  // of its own widths), and at corners turning 45 (an octagon), 90 (a
  // rectangle) and 120 degrees (a triangle: its corners acute).
  out.push_back({"width change on a straight",
                 svg(path({{0, 0}, {500, 0}}, 22) + path({{500, 0}, {1000, 0}}, 17) +
                     path({{1000, 0}, {1000, 600}, {0, 600}, {0, 0}}, 22))});
  out.push_back({"width change at 45", svg(polygon(regular(8, 700), {22, 17}))});
  out.push_back(
      {"width change at 90", svg(polygon({{0, 0}, {1000, 0}, {1000, 700}, {0, 700}}, {22, 17}))});
  out.push_back({"width change at an acute corner", svg(polygon(regular(3, 700), {22, 17, 20}))});
  // Two roads 20 wide side by side, their centre lines d apart for 1,800
  // (two loops, joined far from there).
  const auto parallel = [&](double d, const char* format) {
    char name[48];
    std::snprintf(name, sizeof name, format, d);
    out.push_back(
        {name, svg(polygon({{0, 0}, {1800, 0}, {1800, -500}, {0, -500}}, {20}) +
                   polygon({{0, d}, {1800, d}, {1800, d + 500}, {0, d + 500}}, {20}) +
                   path({{1800, -500}, {2200, -500}, {2200, d + 500}, {1800, d + 500}}, 20))});
  };
  for (double d : {20.0, 24.0, 27.5, 28.0, 29.0, 30.0, 32.0}) parallel(d, "parallel %.1f apart");
  // Across the spacings where the strip between two roads 20 wide is too
  // thin for a car and a rail beside each (up to 29.35) and just past it.
  for (double d = 27.05; d <= 29.55; d += 0.25) parallel(d, "parallel %.2f apart");
  // Three roads 20 wide side by side, joined at both ends by short roads
  // across them.
  for (double d : {27.5, 28.5, 30.0}) {
    char name[48];
    std::snprintf(name, sizeof name, "three roads %.1f apart", d);
    std::string paths;
    for (int i = 0; i < 3; ++i) paths += path({{0, i * d}, {1200, i * d}}, 20);
    for (double x : {0.0, 1200.0}) {
      paths += path({{x, 0}, {x, d}}, 20) + path({{x, d}, {x, 2 * d}}, 20);
    }
    out.push_back({name, svg(paths)});
  }
  // Hairpins: one road 20 wide turning back on itself, its arms 26 to 30
  // apart, closed round far away.
  for (double d : {26.0, 27.0, 28.0, 29.0, 30.0}) {
    char name[48];
    std::snprintf(name, sizeof name, "hairpin %.0f apart", d);
    out.push_back({name, svg(path({{-600, 0},
                                   {0, 0},
                                   {0, d},
                                   {-600, d},
                                   {-900, d},
                                   {-900, -300},
                                   {-600, -300},
                                   {-600, 0}},
                                  20))});
  }
  // A street 17 wide forking off a ring 22 wide at a shallow angle.
  for (double deg : {3.0, 5.0, 8.0, 12.0, 20.0}) {
    const double t = std::tan(deg * kPi / 180.0);
    char name[32];
    std::snprintf(name, sizeof name, "fork at %.0f", deg);
    out.push_back(
        {name, svg(path({{-400, 0}, {0, 0}}, 22) + path({{0, 0}, {800, 0}, {800, 400}}, 22) +
                   path({{800, 400}, {-400, 400}, {-400, 0}}, 22) +
                   path({{0, 0}, {600, 600 * t}, {800, 400}}, 17, "street"))});
  }
  // One road 22 wide bending by 30 to 179 degrees of either hand: beyond
  // about 150 the arms lie within a band of each other, at 170 and more they
  // overlap (hairpins).
  for (double deg : {30.0, 60.0, 90.0, 120.0, 150.0, 170.0, 179.0}) {
    for (double hand : {1.0, -1.0}) {
      const double turn = hand * deg * kPi / 180.0;
      char name[40];
      std::snprintf(name, sizeof name, "bend %.0f hand %+.0f", deg, hand);
      out.push_back(
          {name,
           svg(path({{-600, 0}, {0, 0}, {600 * std::cos(turn), 600 * std::sin(turn)}, {-600, 0}},
                    22))});
    }
  }
  // A corner drawn every way a drawing can: one path through it, or two
  // paths both leaving the corner's point, both arriving at it, or one of
  // each; closed by a third path far away.
  for (double deg : {90.0, 150.0}) {
    const double turn = deg * kPi / 180.0;
    const Pt in{-600, 0}, at{0, 0}, far{600 * std::cos(turn), 600 * std::sin(turn)};
    const std::string close = path({far, in}, 22);
    const struct {
      const char* how;
      std::string paths;
    } ways[] = {{"one path", path({in, at, far}, 22)},
                {"both leaving", path({at, in}, 22) + path({at, far}, 22)},
                {"both arriving", path({in, at}, 22) + path({far, at}, 22)},
                {"one of each", path({in, at}, 22) + path({at, far}, 22)}};
    for (const auto& w : ways) {
      char name[64];
      std::snprintf(name, sizeof name, "corner %.0f, %s", deg, w.how);
      out.push_back({name, svg(w.paths + close)});
    }
  }
  // A star: eight streets of two widths from one junction to a ring.
  {
    const std::vector<Pt> rim = regular(8, 600, 0.2);
    std::string paths = polygon(rim, {22});
    for (std::size_t i = 0; i < rim.size(); ++i) {
      paths += path({{0, 0}, rim[i]}, i % 2 ? 14 : 20, "street");
    }
    out.push_back({"star", svg(paths)});
  }
  // Drawings from a fixed seed: a loop of a few random corners, widths
  // random, and a street across it.
  std::mt19937_64 rng(57);
  std::uniform_real_distribution<double> coord(-900.0, 900.0), width(14.0, 26.0);
  for (int k = 0; k < 2; ++k) {
    std::vector<Pt> v = regular(6, 700, 0.3 * k);
    for (Pt& p : v) p = {p.x + coord(rng) * 0.25, p.y + coord(rng) * 0.25};
    std::string paths = polygon(v, {width(rng), width(rng), width(rng)});
    paths += path({v[0], {coord(rng) * 0.2, coord(rng) * 0.2}, v[3]}, width(rng), "street");
    out.push_back({"random " + std::to_string(k), svg(paths)});
  }
  return out;
}

// ---- The hold, asked of the simulation ---------------------------------------

struct Hold {
  racer::RacerSim r;
  explicit Hold(std::shared_ptr<const road::AuthoredGraph> g)
      : r(racer::RacerSim::new_authored(61474, std::move(g))) {
    r.heat.cops.clear();
    r.cop_tracks.clear();
  }
  // Where the road's edge leaves a car's middle put down at (x, y).
  Pt at(Pt p) {
    r.car.x = p.x;
    r.car.z = p.y;
    r.car.speed = 0.0;
    racer::phases::track_route(r, 0.0, 0.0, 1.0 / 60.0);
    return {r.car.x, r.car.z};
  }
};

// ---- The quads as seen from above --------------------------------------------

bool standing(const RoadQuad& q) {
  return q.corners[0][1] > -1.0f;
}

// The rail's centre line of a quad: across its near end, across its far end.
std::pair<Pt, Pt> centre_line(const RoadQuad& q) {
  const auto& c = q.corners;
  return {{(c[0][0] + c[1][0]) / 2.0, (c[0][2] + c[1][2]) / 2.0},
          {(c[3][0] + c[2][0]) / 2.0, (c[3][2] + c[2][2]) / 2.0}};
}

Pt nearest_on(Pt a, Pt b, Pt p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double u = l2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  return {a.x + dx * u, a.y + dy * u};
}

double dist(Pt a, Pt b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

bool in_quad(const RoadQuad& q, double x, double y) {
  // Convex, either winding; a corner repeated (a fan's triangle) adds no side.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& a = q.corners[i];
    const auto& b = q.corners[(i + 1) % 4];
    const double ex = b[0] - a[0], ey = b[2] - a[2];
    if (ex == 0.0 && ey == 0.0) continue;
    const double cr = ex * (y - a[2]) - ey * (x - a[0]);
    const int s = cr > 0 ? 1 : (cr < 0 ? -1 : 0);
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

// The union of the roads' carriageways, from the graph's pieces: each
// piece's half width round its centre segment. Each piece is filed in the
// squares its box (grown by its half width) meets, so that a point asks
// only the pieces whose box holds it, as a search of all of them would.
class Carriageways {
 public:
  explicit Carriageways(const road::AuthoredGraph& g) {
    for (std::size_t e = 0; e < g.edges.size(); e += 2) {
      for (const road::EdgePiece& p : g.edges[e].pieces) {
        pieces_.push_back({p, std::cos(p.heading), std::sin(p.heading), g.edges[e].half_width});
      }
    }
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const Piece& p = pieces_[k];
      const double ex = p.p.x + p.c * p.p.length, ey = p.p.y + p.s * p.p.length;
      const auto x0 = square(std::fmin(p.p.x, ex) - p.hw), x1 = square(std::fmax(p.p.x, ex) + p.hw);
      const auto y0 = square(std::fmin(p.p.y, ey) - p.hw), y1 = square(std::fmax(p.p.y, ey) + p.hw);
      if (!x0 || !x1 || !y0 || !y1) {
        everywhere_.push_back(k);
        continue;
      }
      for (std::int64_t cx = *x0; cx <= *x1; ++cx) {
        for (std::int64_t cy = *y0; cy <= *y1; ++cy) filed_[{cx, cy}].push_back(k);
      }
    }
  }
  // How far a point lies inside the union (negative outside).
  double inside(double x, double y) const {
    double best = -1e300;
    const auto ask = [&](std::size_t k) {
      const Piece& p = pieces_[k];
      const double ex = p.p.x + p.c * p.p.length, ey = p.p.y + p.s * p.p.length;
      if (std::fmin(p.p.x, ex) - p.hw > x || std::fmax(p.p.x, ex) + p.hw < x ||
          std::fmin(p.p.y, ey) - p.hw > y || std::fmax(p.p.y, ey) + p.hw < y) {
        return;
      }
      best = std::max(best, p.hw - road::piece_distance(p.p, p.c, p.s, x, y));
    };
    for (std::size_t k : everywhere_) ask(k);
    const auto cx = square(x), cy = square(y);
    if (!cx || !cy) {
      for (std::size_t k = 0; k < pieces_.size(); ++k) ask(k);
      return best;
    }
    const auto it = filed_.find({*cx, *cy});
    if (it != filed_.end()) {
      for (std::size_t k : it->second) ask(k);
    }
    return best;
  }

 private:
  struct Piece {
    road::EdgePiece p;
    double c, s, hw;
  };
  static std::optional<std::int64_t> square(double v) {
    const double s = std::floor(v / 64.0);
    if (!(std::fabs(s) < 1e6)) return std::nullopt;
    return static_cast<std::int64_t>(s);
  }
  std::vector<Piece> pieces_;
  std::vector<std::size_t> everywhere_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> filed_;
};

// The quads around a place, built once per reach square, with the centre
// lines of the rails standing there.
struct Built {
  // The quads stand relative to the anchor, as a race frame places them,
  // so that they keep their precision far from the origin.
  Pt anchor;
  playtest::AuthoredRouteQuads quads;
  std::vector<std::pair<Pt, Pt>> standing_lines;
  // The standing lines by squares of kCell: each in every square its box
  // meets.
  static constexpr double kCell = 8.0;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;

  void file_lines() {
    for (std::size_t i = 0; i < standing_lines.size(); ++i) {
      const auto& [a, b] = standing_lines[i];
      for (auto cx = cell(std::fmin(a.x, b.x)); cx <= cell(std::fmax(a.x, b.x)); ++cx) {
        for (auto cy = cell(std::fmin(a.y, b.y)); cy <= cell(std::fmax(a.y, b.y)); ++cy) {
          cells[key(cx, cy)].push_back(i);
        }
      }
    }
  }
  static std::int64_t cell(double v) { return static_cast<std::int64_t>(std::floor(v / kCell)); }
  static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
  }
  // Every standing line whose box comes within `pad` of the box of a and b
  // (some more than once).
  template <typename F>
  void near(Pt a, Pt b, double pad, F&& f) const {
    for (auto cx = cell(std::fmin(a.x, b.x) - pad); cx <= cell(std::fmax(a.x, b.x) + pad); ++cx) {
      for (auto cy = cell(std::fmin(a.y, b.y) - pad); cy <= cell(std::fmax(a.y, b.y) + pad); ++cy) {
        const auto it = cells.find(key(cx, cy));
        if (it == cells.end()) continue;
        for (std::size_t i : it->second) f(standing_lines[i]);
      }
    }
  }
};

class Frames {
 public:
  explicit Frames(const road::AuthoredGraph& g) : g_(g) {}
  // Built for the middle of the square of kSquare units holding the point:
  // everything within a few units of any point of the square is in reach
  // of its middle, so one build serves the whole square.
  const Built& at(double x, double y) {
    const auto cx = static_cast<std::int64_t>(std::floor(x / kSquare));
    const auto cy = static_cast<std::int64_t>(std::floor(y / kSquare));
    auto it = built_.find({cx, cy});
    if (it == built_.end()) {
      const double mx = (static_cast<double>(cx) + 0.5) * kSquare;
      const double my = (static_cast<double>(cy) + 0.5) * kSquare;
      Built b;
      b.anchor = {mx, my};
      b.quads = playtest::authored_route_quads(g_, playtest::authored_reach(g_, mx, my),
                                               playtest::GUARD_RAIL_HEIGHT, 0.0, {mx, my});
      for (const RoadQuad& q : b.quads.route.rails) {
        if (!standing(q)) continue;
        const auto [a, c] = centre_line(q);
        b.standing_lines.push_back({{a.x + mx, a.y + my}, {c.x + mx, c.y + my}});
      }
      b.file_lines();
      it = built_.emplace(std::pair{cx, cy}, std::move(b)).first;
    }
    return it->second;
  }

 private:
  static constexpr double kSquare = 256.0;
  static_assert(kSquare < playtest::AUTHORED_REACH);
  const road::AuthoredGraph& g_;
  std::map<std::pair<std::int64_t, std::int64_t>, Built> built_;
};

// The points the oracle probes from: along every piece about `step` apart
// and at both ends of every piece (the corners and junctions).
std::vector<Pt> probe_points(const road::AuthoredGraph& g, double step) {
  std::vector<Pt> out;
  for (std::size_t e = 0; e < g.edges.size(); e += 2) {
    for (const road::EdgePiece& p : g.edges[e].pieces) {
      const int n = std::max(1, static_cast<int>(std::ceil(p.length / step)));
      for (int i = 0; i <= n; ++i) {
        const double t = p.length * i / n;
        out.push_back({p.x + std::cos(p.heading) * t, p.y + std::sin(p.heading) * t});
      }
    }
  }
  return out;
}

// The probe points from which another piece (of another road, or of the
// same road past a corner) lies within `within`: where the car can meet a
// neighbouring band.
std::vector<Pt> points_near_others(const road::AuthoredGraph& g, double step, double within) {
  std::vector<Pt> out;
  for (std::size_t e = 0; e < g.edges.size(); e += 2) {
    for (std::size_t k = 0; k < g.edges[e].pieces.size(); ++k) {
      const road::EdgePiece& p = g.edges[e].pieces[k];
      const int n = std::max(1, static_cast<int>(std::ceil(p.length / step)));
      for (int i = 0; i <= n; ++i) {
        const double t = p.length * i / n;
        const Pt o{p.x + std::cos(p.heading) * t, p.y + std::sin(p.heading) * t};
        bool near = false;
        for (std::size_t f = 0; f < g.edges.size() && !near; f += 2) {
          for (std::size_t j = 0; j < g.edges[f].pieces.size() && !near; ++j) {
            near =
                (f != e || j != k) && road::piece_distance(g.edges[f].pieces[j], o.x, o.y) < within;
          }
        }
        if (near) out.push_back(o);
      }
    }
  }
  return out;
}

struct Tally {
  std::size_t stops = 0, stops_without_rail = 0, stops_over_rail = 0;
  std::size_t steps = 0, steps_through_rail = 0;
  std::size_t rail_points = 0, rails_not_held = 0, rails_near = 0;
  std::size_t road_pixels = 0, sand_pixels = 0;
  std::string first_fault;
};

void note(Tally& t, const std::string& what) {
  if (t.first_fault.empty()) t.first_fault = what;
}

// The nearest standing rail centre line to a point, looked for within
// `pad` (infinity when none is that near).
double nearest_rail(const Built& b, Pt s, double pad) {
  double best = INFINITY;
  b.near(s, s, pad, [&](const std::pair<Pt, Pt>& l) {
    best = std::fmin(best, dist(nearest_on(l.first, l.second, s), s));
  });
  return best;
}

// A car's middle never stands nearer a rail's centre line than its side
// and the rail's half width: no rail under its body.
constexpr double kClearOfBody = playtest::WALL_CAR_HALF_WIDTH + playtest::RAIL_HALF_WIDTH - 0.05;

void no_rail_under(const Built& b, Pt s, Tally& t) {
  const double d = nearest_rail(b, s, kClearOfBody + 1.0);
  if (d < kClearOfBody) {
    ++t.stops_over_rail;
    char buf[120];
    std::snprintf(buf, sizeof buf, "stopped at %.3f, %.3f %.3f from a rail's centre", s.x, s.y, d);
    note(t, buf);
  }
}

// Whether the segment from a to b crosses the one from p to q, each
// strictly from one side of the other to its other side.
bool crosses(Pt a, Pt b, Pt p, Pt q) {
  const auto side = [](Pt o, Pt u, Pt v) {
    return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
  };
  const double s0 = side(p, q, a), s1 = side(p, q, b);
  const double s2 = side(a, b, p), s3 = side(a, b, q);
  return ((s0 < 0.0 && s1 > 0.0) || (s0 > 0.0 && s1 < 0.0)) &&
         ((s2 < 0.0 && s3 > 0.0) || (s2 > 0.0 && s3 < 0.0));
}

// One tick of the real step from where the car stands, `v` along `u`. A
// step whose path crosses a standing rail's centre line is noted; where the
// hold stopped the car short of where it aimed, the frame it stands in.
const Built* step_toward(Hold& hold, Frames& frames, Pt u, double v, Tally& t) {
  constexpr double kDt = 1.0 / 60.0;
  racer::CarState& car = hold.r.car;
  const Pt from{car.x, car.z};
  car.x += u.x * v;
  car.z += u.y * v;
  car.speed = v / kDt;
  const Pt aimed{car.x, car.z};
  racer::phases::track_route(hold.r, u.x * v, u.y * v, kDt);
  const Pt to{car.x, car.z};
  ++t.steps;
  const Built& b = frames.at(from.x, from.y);
  bool through = false;
  b.near(from, to, 1.0, [&](const std::pair<Pt, Pt>& l) {
    through = through || crosses(from, to, l.first, l.second);
  });
  if (through) {
    ++t.steps_through_rail;
    char buf[160];
    std::snprintf(buf, sizeof buf, "a step from %.3f, %.3f to %.3f, %.3f passes a rail", from.x,
                  from.y, to.x, to.y);
    note(t, buf);
  }
  return dist(aimed, to) > 1e-9 ? &b : nullptr;
}

// The real step driven from 6 inside each road point's band in 8 ways
// (toward every neighbouring band) at 0.3, 0.75 and 1.3 units a tick, until
// the car has gone 30 or has been held for 12 ticks: no tick's move, from where the car
// stood to where the hold left it, crosses a standing rail's centre line,
// and every tick the hold moved the car ends with a rail beside it and none
// under it.
void drive_toward_neighbours(Hold& hold, Frames& frames, const std::vector<Pt>& points, Tally& t) {
  const double reach = playtest::WALL_CAR_HALF_WIDTH + 1.5;
  for (const Pt& o : points) {
    for (int k = 0; k < 8; ++k) {
      const double a = 2.0 * kPi * (k + 0.25) / 8.0;
      const Pt u{std::cos(a), std::sin(a)};
      for (double v : {0.3, 0.75, 1.3}) {
        racer::CarState& car = hold.r.car;
        car.x = o.x + u.x * 6.0;
        car.z = o.y + u.y * 6.0;
        car.heading = std::atan2(u.x, u.y);
        int held = 0;
        for (double gone = 0.0; gone < 30.0 && held < 12; gone += v) {
          const Built* stopped = step_toward(hold, frames, u, v, t);
          if (!stopped) continue;
          const Built& b = *stopped;
          const Pt to{car.x, car.z};
          ++held;
          ++t.stops;
          no_rail_under(b, to, t);
          if (nearest_rail(b, to, reach + 1.0) > reach) {
            ++t.stops_without_rail;
            char buf[120];
            std::snprintf(buf, sizeof buf, "held at %.3f, %.3f with no rail beside", to.x, to.y);
            note(t, buf);
          }
        }
      }
    }
  }
}

// Wherever the hold stops a car's middle (a car put down beyond the road, in
// each of 16 ways out from a road point), a standing rail's centre lies
// within the widest car's half width + 1.5 beyond the stop.
void stops_have_rails(Hold& hold, Frames& frames, const std::vector<Pt>& points, Tally& t) {
  const double reach = playtest::WALL_CAR_HALF_WIDTH + 1.5;
  for (const Pt& o : points) {
    for (int k = 0; k < 16; ++k) {
      const double a = 2.0 * kPi * k / 16.0;
      const Pt u{std::cos(a), std::sin(a)};
      // Out past every band near here.
      const Pt start{o.x + u.x * 40.0, o.y + u.y * 40.0};
      const Pt s = hold.at(start);
      if (dist(s, start) < 1e-9) continue;  // free there (another road)
      // A true stop: the hold keeps it, and a step further out is pulled back.
      const Pt again = hold.at(s);
      if (dist(again, s) > 1e-6) continue;
      const Pt w{(start.x - s.x) / dist(start, s), (start.y - s.y) / dist(start, s)};
      const Pt out{s.x + w.x * 0.05, s.y + w.y * 0.05};
      if (dist(hold.at(out), out) < 1e-9) continue;
      ++t.stops;
      bool found = false;
      for (const auto& [p0, p1] : frames.at(s.x, s.y).standing_lines) {
        if (std::fmin(p0.x, p1.x) > s.x + reach || std::fmax(p0.x, p1.x) < s.x - reach ||
            std::fmin(p0.y, p1.y) > s.y + reach || std::fmax(p0.y, p1.y) < s.y - reach) {
          continue;
        }
        const Pt n = nearest_on(p0, p1, s);
        if (dist(n, s) <= reach && (n.x - s.x) * w.x + (n.y - s.y) * w.y > -0.05) {
          found = true;
          break;
        }
      }
      no_rail_under(frames.at(s.x, s.y), s, t);
      if (!found) {
        ++t.stops_without_rail;
        char buf[120];
        std::snprintf(buf, sizeof buf, "stopped at %.2f, %.2f with no rail beyond", s.x, s.y);
        note(t, buf);
      }
    }
  }
}

// Whether a rail point the hold moves a car `moved` from lies in a strip
// between two bands: within a few rails' widths beyond it the
// car is free again, or held by another band (moved back toward the point
// rather than away).
bool across_a_strip(Hold& hold, Pt p, double moved) {
  const Pt s = hold.at(p);
  const Pt u{(p.x - s.x) / moved, (p.y - s.y) / moved};
  for (double t = moved; t <= 3.0 * playtest::RAIL_BEYOND_HOLD; t += 0.05) {
    const Pt q{p.x + u.x * t, p.y + u.y * t};
    const Pt back = hold.at(q);
    if ((back.x - q.x) * u.x + (back.y - q.y) * u.y < 1e-9) return true;
  }
  return false;
}

// Wherever a rail stands, the hold stops a car before it: a car put down on
// the rail's centre line is moved off it, by the rail's own distance but
// where the rail stands in a strip between two bands.
void rails_are_held_before(Hold& hold, Frames& frames, const std::vector<Pt>& points, Tally& t) {
  std::vector<const RoadQuad*> seen;
  for (const Pt& o : points) {
    for (const auto& [p0, p1] : frames.at(o.x, o.y).standing_lines) {
      // Only the rails beside this point, so each is looked at about once.
      if (dist(nearest_on(p0, p1, o), o) > 40.0) continue;
      const int n = std::max(1, static_cast<int>(std::ceil(dist(p0, p1))));
      for (int i = 0; i <= n; ++i) {
        const Pt p{p0.x + (p1.x - p0.x) * i / n, p0.y + (p1.y - p0.y) * i / n};
        ++t.rail_points;
        const double moved = dist(hold.at(p), p);
        if (!(moved > 1e-3)) {
          ++t.rails_not_held;
          char buf[120];
          std::snprintf(buf, sizeof buf, "a rail at %.2f, %.2f stands where a car is free", p.x,
                        p.y);
          note(t, buf);
        } else if (moved < playtest::RAIL_BEYOND_HOLD - 0.02 && !across_a_strip(hold, p, moved)) {
          ++t.rails_near;
          char buf[120];
          std::snprintf(buf, sizeof buf, "a rail at %.2f, %.2f stands %.3f from the held car", p.x,
                        p.y, moved);
          note(t, buf);
        }
      }
    }
  }
}

// Seen from straight above around a point, every spot of the carriageways'
// union (more than `tolerance` inside it) is under some asphalt quad.
void asphalt_whole(const Carriageways& g, Frames& frames, Pt o, double half, double px,
                   double tolerance, Tally& t) {
  const Built& built = frames.at(o.x, o.y);
  const std::vector<RoadQuad>& strip = built.quads.route.strip;
  const Pt a = built.anchor;
  std::vector<const RoadQuad*> near;
  for (const RoadQuad& q : strip) {
    bool any = false;
    for (const auto& c : q.corners) {
      any = any || (std::fabs(c[0] + a.x - o.x) < half + 40.0 &&
                    std::fabs(c[2] + a.y - o.y) < half + 40.0);
    }
    if (any) near.push_back(&q);
  }
  // Off the grid of the drawing's own points, so that no pixel falls
  // exactly on a seam where two quads' corners were rounded apart.
  // The quad that covered the last pixel is asked first: the next pixel
  // mostly lies under it too.
  std::size_t last = 0;
  for (double y = o.y - half + px * 0.37; y <= o.y + half; y += px) {
    for (double x = o.x - half + px * 0.41; x <= o.x + half; x += px) {
      if (!(g.inside(x, y) > tolerance)) continue;
      ++t.road_pixels;
      bool covered = !near.empty() && in_quad(*near[last], x - a.x, y - a.y);
      for (std::size_t i = 0; i < near.size() && !covered; ++i) {
        if (in_quad(*near[i], x - a.x, y - a.y)) {
          covered = true;
          last = i;
        }
      }
      if (!covered) {
        ++t.sand_pixels;
        char buf[120];
        std::snprintf(buf, sizeof buf, "sand at %.2f, %.2f", x, y);
        note(t, buf);
      }
    }
  }
}

std::shared_ptr<const road::AuthoredGraph> compile(const std::string& text) {
  auto g = road::AuthoredGraph::from_svg(text);
  if (!g.ok()) {
    ADD_FAILURE() << g.error();
    return nullptr;
  }
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// One case per drawing of the families, so that the shards share them.
class EveryDrawing : public testing::TestWithParam<std::size_t> {
 protected:
  static const std::vector<Drawing>& all() {
    static const std::vector<Drawing> drawings = families();
    return drawings;
  }
  const Drawing& drawing() const { return all()[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P(DrawnEdge, EveryDrawing,
                         testing::Range<std::size_t>(0, families().size()));

TEST_P(EveryDrawing, TheHoldAndTheDrawnEdgeAgree) {
  {
    const Drawing& d = drawing();
    SCOPED_TRACE(d.name);
    const auto g = compile(d.text);
    ASSERT_TRUE(g) << d.name;
    Hold hold(g);
    Frames frames(*g);
    const Carriageways roads(*g);
    Tally t;
    const std::vector<Pt> points = probe_points(*g, 16.0);
    stops_have_rails(hold, frames, points, t);
    rails_are_held_before(hold, frames, probe_points(*g, 40.0), t);
    // The corners and junctions, where the pieces' ends meet.
    for (std::size_t j = 0; j < g->junctions.size(); ++j) {
      asphalt_whole(roads, frames, {g->junctions[j].x, g->junctions[j].y}, 30.0, 0.4, 0.3, t);
    }
    for (std::size_t e = 0; e < g->edges.size(); e += 2) {
      for (std::size_t k = 1; k < g->edges[e].pieces.size(); ++k) {
        const road::EdgePiece& p = g->edges[e].pieces[k];
        asphalt_whole(roads, frames, {p.x, p.y}, 30.0, 0.4, 0.3, t);
      }
    }
    EXPECT_GT(t.stops, 100u);
    EXPECT_EQ(t.stops_without_rail, 0u) << t.first_fault;
    EXPECT_GT(t.rail_points, 100u);
    EXPECT_EQ(t.rails_not_held, 0u) << t.first_fault;
    EXPECT_EQ(t.rails_near, 0u) << t.first_fault;
    EXPECT_GT(t.road_pixels, 1000u);
    EXPECT_EQ(t.sand_pixels, 0u) << t.first_fault;
    EXPECT_EQ(t.stops_over_rail, 0u) << t.first_fault;
  }
}

// Driven by the real step toward the roads beside it, a car is held where a
// rail stands beside it, never with one under it, and no step takes it
// through a rail: wherever two roads come close (side by side, in a fork's
// V, the arms of a hairpin) and on every other kind of drawing.
TEST_P(EveryDrawing, NoStepDrivesACarThroughARail) {
  {
    const Drawing& d = drawing();
    SCOPED_TRACE(d.name);
    const auto g = compile(d.text);
    ASSERT_TRUE(g) << d.name;
    Hold hold(g);
    Frames frames(*g);
    Tally t;
    drive_toward_neighbours(hold, frames, points_near_others(*g, 16.0, 45.0), t);
    EXPECT_GT(t.stops, 100u);
    EXPECT_EQ(t.steps_through_rail, 0u) << t.first_fault;
    EXPECT_EQ(t.stops_without_rail, 0u) << t.first_fault;
    EXPECT_EQ(t.stops_over_rail, 0u) << t.first_fault;
  }
}

// SKORV CITY, the drawing players race most: the same oracle at a coarser
// step, and no standing rail quad (corner arcs included) on any road's
// carriageway, nor inside the band the road's edge holds a car in.
TEST(DrawnEdge, SkorvCityHoldsCarsWhereItsRailsStand) {
  const road::SharedAuthoredGraph g = road::AuthoredMapRef::graph();
  Hold hold(g);
  Frames frames(*g);
  Tally t;
  const std::vector<Pt> points = probe_points(*g, 60.0);
  stops_have_rails(hold, frames, points, t);
  rails_are_held_before(hold, frames, points, t);
  const Carriageways roads(*g);
  std::size_t looked = 0, on_road = 0;
  for (const Pt& o : points) {
    for (const auto& [p0, p1] : frames.at(o.x, o.y).standing_lines) {
      if (dist(nearest_on(p0, p1, o), o) > 60.0) continue;
      for (int i = 0; i <= 4; ++i) {
        const Pt p{p0.x + (p1.x - p0.x) * i / 4, p0.y + (p1.y - p0.y) * i / 4};
        ++looked;
        if (roads.inside(p.x, p.y) > -road::WINDOW_SHOULDER) {
          ++on_road;
          note(t, "a rail inside a band at " + std::to_string(p.x) + ", " + std::to_string(p.y));
        }
      }
    }
  }
  EXPECT_GT(t.stops, 1000u);
  EXPECT_EQ(t.stops_without_rail, 0u) << t.first_fault;
  EXPECT_EQ(t.rails_not_held, 0u) << t.first_fault;
  EXPECT_EQ(t.rails_near, 0u) << t.first_fault;
  EXPECT_EQ(t.stops_over_rail, 0u) << t.first_fault;
  EXPECT_GT(looked, 1000u);
  EXPECT_EQ(on_road, 0u) << t.first_fault;
}

// ---- Hand-drawn lines ---------------------------------------------------------
//
// Lines drawn as a hand draws them: corners of one cubic curve each, sides
// of pieces shorter than the station gap, shaky and freehand lines, far
// from the origin too. Here the wall's promises are held to the rail's own
// distance: wherever the hold stops a car the nearest standing rail's centre
// line lies RAIL_BEYOND_HOLD beyond its middle (no nearer, and no farther
// than the chords round a corner's arc stand out), no step takes a car's
// middle across a rail, and a car driven fast into a road's end never ends
// a tick off the ground the hold keeps.

// Rounding in the float quads and in the halving that finds a rail's ends.
constexpr double kRailHair = 1e-3;

// How far beyond RAIL_BEYOND_HOLD the nearest standing rail may stand from a
// held car: a corner's rail is a ring of chords round its arc, each touching
// the circle at its middle and standing out at its ends by the radius times
// 1 / cos(7.5 degrees) - 1.
double arc_slack(const road::AuthoredGraph& g) {
  double widest = 0.0;
  for (const road::RouteEdge& e : g.edges) widest = std::fmax(widest, e.half_width);
  return (widest + playtest::RAIL_SHOULDER) * (1.0 / std::cos(kPi / 24.0) - 1.0) + kRailHair;
}

// A stop of a held car's middle: a rail stands RAIL_BEYOND_HOLD beyond it,
// and none nearer.
void rail_at_hold(const Built& b, Pt s, double slack, Tally& t) {
  ++t.stops;
  const double d = nearest_rail(b, s, playtest::RAIL_BEYOND_HOLD + slack + 1.0);
  if (d < playtest::RAIL_BEYOND_HOLD - kRailHair) {
    ++t.stops_over_rail;
    char buf[120];
    std::snprintf(buf, sizeof buf, "held at %.3f, %.3f %.4f from a rail's centre", s.x, s.y, d);
    note(t, buf);
  } else if (d > playtest::RAIL_BEYOND_HOLD + slack) {
    ++t.stops_without_rail;
    char buf[120];
    std::snprintf(buf, sizeof buf, "held at %.3f, %.3f, the nearest rail %.4f off", s.x, s.y, d);
    note(t, buf);
  }
}

// Points on every forward piece's centre line about `step` apart (at least
// one per piece), each with the piece's left normal.
struct Probe {
  Pt at, left;
};
std::vector<Probe> centre_probes(const road::AuthoredGraph& g, double step) {
  std::vector<Probe> out;
  double next = 0.0;
  for (std::size_t e = 0; e < g.edges.size(); e += 2) {
    for (const road::EdgePiece& p : g.edges[e].pieces) {
      const double c = std::cos(p.heading), s = std::sin(p.heading);
      for (; next < p.start + p.length; next += step) {
        const double t = next - p.start;
        out.push_back({{p.x + c * t, p.y + s * t}, {-s, c}});
      }
    }
    next = 0.0;
  }
  return out;
}

// The real step driven from the centre line out toward both edges, square
// across and 40 degrees either way, at 0.3, 1.0 and 1.3 units a tick, until
// the car has gone 24 or has been held for 6 ticks: no step's path crosses
// a standing rail's centre line, and every stop has its rail at the hold's
// distance.
void drive_to_the_edges(Hold& hold, Frames& frames, const std::vector<Probe>& probes, double slack,
                        Tally& t) {
  for (const Probe& o : probes) {
    for (const double side : {1.0, -1.0}) {
      for (const double turn : {-0.7, 0.0, 0.7}) {
        const double c = std::cos(turn), s = std::sin(turn);
        const Pt u{side * (o.left.x * c - o.left.y * s), side * (o.left.x * s + o.left.y * c)};
        for (const double v : {0.3, 1.0, 1.3}) {
          racer::CarState& car = hold.r.car;
          car.x = o.at.x;
          car.z = o.at.y;
          car.heading = std::atan2(u.x, u.y);
          int held = 0;
          for (double gone = 0.0; gone < 24.0 && held < 6; gone += v) {
            const Built* stopped = step_toward(hold, frames, u, v, t);
            if (!stopped) continue;
            ++held;
            rail_at_hold(*stopped, {car.x, car.z}, slack, t);
          }
        }
      }
    }
  }
}

// A car driven at 60 (a unit a tick) along pieces that end at a turn or a
// junction, straight on past the end, from 8 lanes across the road:
// after every tick its middle lies on the ground the hold keeps (holding it
// again does not move it), so it is never left over a rail for a tick.
void head_on_into_ends(Hold& hold, const road::AuthoredGraph& g, Tally& t) {
  constexpr double kDt = 1.0 / 60.0;
  constexpr double kSpeed = 60.0;
  constexpr int kLanes = 8;
  // The ends of pieces that turn by more than a few degrees, or end a road;
  // at most about 60 of them, spread over the drawing.
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  for (std::size_t e = 0; e < g.edges.size(); ++e) {
    const road::RouteEdge& edge = g.edges[e];
    for (std::size_t k = 0; k < edge.pieces.size(); ++k) {
      const bool last = k + 1 == edge.pieces.size();
      if (last || std::fabs(std::remainder(edge.pieces[k + 1].heading - edge.pieces[k].heading,
                                           2.0 * kPi)) > 0.2) {
        ends.push_back({e, k});
      }
    }
  }
  const std::size_t stride = std::max<std::size_t>(1, ends.size() / 60);
  for (std::size_t i = 0; i < ends.size(); i += stride) {
    const road::RouteEdge& edge = g.edges[ends[i].first];
    {
      const road::EdgePiece& p = edge.pieces[ends[i].second];
      const double c = std::cos(p.heading), s = std::sin(p.heading);
      const Pt end{p.x + c * p.length, p.y + s * p.length};
      for (int lane = 0; lane < kLanes; ++lane) {
        const double off = edge.half_width * (2.0 * (lane + 0.5) / kLanes - 1.0);
        racer::CarState& car = hold.r.car;
        car.x = end.x - c * 12.0 - s * off;
        car.z = end.y - s * 12.0 + c * off;
        car.heading = std::atan2(c, s);
        for (int tick = 0; tick < 30; ++tick) {
          const double mx = c * kSpeed * kDt, mz = s * kSpeed * kDt;
          car.x += mx;
          car.z += mz;
          car.speed = kSpeed;
          racer::phases::track_route(hold.r, mx, mz, kDt);
          ++t.steps;
          const Pt here{car.x, car.z};
          const double heading = car.heading;
          const double off_ground = dist(hold.at(here), here);
          car.x = here.x;
          car.z = here.y;
          car.heading = heading;
          if (off_ground > 1e-6) {
            ++t.steps_through_rail;
            char buf[160];
            std::snprintf(buf, sizeof buf, "a tick left the car at %.3f, %.3f, %.4f off the ground",
                          here.x, here.y, off_ground);
            note(t, buf);
          }
        }
      }
    }
  }
}

class HandDrawn : public testing::TestWithParam<std::size_t> {
 protected:
  static const std::vector<sim_test::HandDrawing>& all() {
    static const std::vector<sim_test::HandDrawing> drawings = sim_test::hand_drawn_families();
    return drawings;
  }
  const sim_test::HandDrawing& drawing() const { return all()[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P(DrawnEdge, HandDrawn,
                         testing::Range<std::size_t>(0, sim_test::hand_drawn_families().size()));

// The probes stand about a road's width apart where the pieces are short,
// and farther apart on the long freehand loop and the grid.
double probe_step(const road::AuthoredGraph& g) {
  return g.total_length > 3000.0 ? 40.0 : 9.0;
}

TEST_P(HandDrawn, HeldCarsHaveTheirRailBesideThemAndNoStepCrossesOne) {
  const sim_test::HandDrawing& d = drawing();
  SCOPED_TRACE(d.name);
  const auto g = compile(d.svg);
  ASSERT_TRUE(g) << d.name;
  Hold hold(g);
  Frames frames(*g);
  Tally t;
  drive_to_the_edges(hold, frames, centre_probes(*g, probe_step(*g)), arc_slack(*g), t);
  EXPECT_GT(t.stops, 100u);
  EXPECT_EQ(t.stops_over_rail, 0u) << t.first_fault;
  EXPECT_EQ(t.stops_without_rail, 0u) << t.first_fault;
  EXPECT_EQ(t.steps_through_rail, 0u) << t.first_fault;
}

TEST_P(HandDrawn, ACarDrivenIntoARoadsEndIsHeldOnTheTickItArrives) {
  const sim_test::HandDrawing& d = drawing();
  SCOPED_TRACE(d.name);
  const auto g = compile(d.svg);
  ASSERT_TRUE(g) << d.name;
  Hold hold(g);
  Tally t;
  head_on_into_ends(hold, *g, t);
  EXPECT_GT(t.steps, 100u);
  EXPECT_EQ(t.steps_through_rail, 0u) << t.first_fault;
}

}  // namespace drawn_edge_test
