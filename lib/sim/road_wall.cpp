#include "sim/road_wall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace skorv_racer_sim::road {
namespace {

constexpr double kBeyond = RAIL_BEYOND_HOLD;
// A point this near a grown band's boundary lies on it (coordinates within
// the drawing limits round far finer).
constexpr double kOn = 1e-6;
// Room for rounding when a point found on one rail is asked of the others.
constexpr double kClear = 1e-7;
constexpr double kInf = std::numeric_limits<double>::infinity();

// How far the point lies inside the band grown by RAIL_BEYOND_HOLD: the
// distance to its rail line, negative beyond it.
double inside_grown(const Band& b, PlanePoint p) {
  return b.reach + kBeyond - band_foot(b, p.x, p.y).distance;
}

// Whether the point lies on or beyond every band's rail line.
bool beyond_every_rail(std::span<const Band> near, PlanePoint p) {
  return std::all_of(near.begin(), near.end(),
                     [&](const Band& b) { return !(inside_grown(b, p) > kClear); });
}

// The pieces a grown band's boundary is made of: its two sides and the
// circles round its ends (only the part of each facing away from the band
// belongs to the boundary, which the caller checks).
struct Side {
  PlanePoint a, b;
};
struct Circle {
  PlanePoint c;
  double r;
};
struct Outline {
  std::array<Side, 2> sides;
  std::size_t side_count = 0;
  std::array<Circle, 2> circles;
};

Outline outline_of(const Band& b) {
  Outline o;
  const double r = b.reach + kBeyond;
  o.circles = {Circle{{b.ax, b.ay}, r}, Circle{{b.bx, b.by}, r}};
  const double dx = b.bx - b.ax, dy = b.by - b.ay;
  const double len = std::hypot(dx, dy);
  if (len > 0.0) {
    const double nx = -dy / len * r, ny = dx / len * r;
    o.sides = {Side{{b.ax + nx, b.ay + ny}, {b.bx + nx, b.by + ny}},
               Side{{b.ax - nx, b.ay - ny}, {b.bx - nx, b.by - ny}}};
    o.side_count = 2;
  }
  return o;
}

void meet(const Side& s, const Side& t, std::vector<PlanePoint>& out) {
  const double rx = s.b.x - s.a.x, ry = s.b.y - s.a.y;
  const double qx = t.b.x - t.a.x, qy = t.b.y - t.a.y;
  const double den = rx * qy - ry * qx;
  if (!(std::fabs(den) > 1e-12)) return;
  const double wx = t.a.x - s.a.x, wy = t.a.y - s.a.y;
  const double u = (wx * qy - wy * qx) / den;
  const double v = (wx * ry - wy * rx) / den;
  if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0) return;
  out.push_back({s.a.x + rx * u, s.a.y + ry * u});
}

void meet(const Side& s, const Circle& c, std::vector<PlanePoint>& out) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  const double fx = s.a.x - c.c.x, fy = s.a.y - c.c.y;
  const double a = dx * dx + dy * dy;
  if (!(a > 0.0)) return;
  const double b = 2.0 * (fx * dx + fy * dy);
  const double k = fx * fx + fy * fy - c.r * c.r;
  const double disc = b * b - 4.0 * a * k;
  if (disc < 0.0) return;
  const double root = std::sqrt(disc);
  for (const double u : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
    if (u >= 0.0 && u <= 1.0) out.push_back({s.a.x + dx * u, s.a.y + dy * u});
  }
}

void meet(const Circle& p, const Circle& q, std::vector<PlanePoint>& out) {
  const double dx = q.c.x - p.c.x, dy = q.c.y - p.c.y;
  const double d = std::hypot(dx, dy);
  // One circle twice (two pieces ending at one point) meets itself nowhere
  // in particular.
  if (!(d > 1e-9) || d > p.r + q.r || d < std::fabs(p.r - q.r)) return;
  const double a = (p.r * p.r - q.r * q.r + d * d) / (2.0 * d);
  const double h = std::sqrt(std::fmax(p.r * p.r - a * a, 0.0));
  const double mx = p.c.x + dx * a / d, my = p.c.y + dy * a / d;
  out.push_back({mx - dy * h / d, my + dx * h / d});
  out.push_back({mx + dy * h / d, my - dx * h / d});
}

// Where two bands' rail lines cross.
void rail_corners(const Band& i, const Band& j, std::vector<PlanePoint>& out) {
  const Outline a = outline_of(i), b = outline_of(j);
  std::vector<PlanePoint> found;
  for (std::size_t s = 0; s < a.side_count; ++s) {
    for (std::size_t t = 0; t < b.side_count; ++t) meet(a.sides[s], b.sides[t], found);
    for (const Circle& c : b.circles) meet(a.sides[s], c, found);
  }
  for (const Circle& c : a.circles) {
    for (std::size_t t = 0; t < b.side_count; ++t) meet(b.sides[t], c, found);
    for (const Circle& d : b.circles) meet(c, d, found);
  }
  for (const PlanePoint& p : found) {
    if (std::fabs(inside_grown(i, p)) < kOn && std::fabs(inside_grown(j, p)) < kOn) {
      out.push_back(p);
    }
  }
}

// Where the near bands' rail lines cross, beyond every other rail: the
// corners the two rails of a strip's end meet at. They depend on the bands
// alone, so a verdict finds them once for every point it asks about.
std::vector<PlanePoint> standing_corners(std::span<const Band> near) {
  std::vector<PlanePoint> corners;
  for (std::size_t i = 0; i < near.size(); ++i) {
    for (std::size_t j = i + 1; j < near.size(); ++j) rail_corners(near[i], near[j], corners);
  }
  std::erase_if(corners, [&](const PlanePoint& c) { return !beyond_every_rail(near, c); });
  return corners;
}

// How far the point lies from the nearest point on or beyond every rail
// line (a band's rail line straight out from it, or one of `corners`), and
// the corners within RAIL_BEYOND_HOLD of it.
struct Clearance {
  double distance = kInf;
  std::vector<PlanePoint> corners;
};

Clearance clearance(std::span<const Band> near, std::span<const PlanePoint> corners, PlanePoint p,
                    bool with_corners) {
  Clearance out;
  if (beyond_every_rail(near, p)) {
    out.distance = 0.0;
    return out;
  }
  for (const Band& b : near) {
    const SegmentFoot f = band_foot(b, p.x, p.y);
    if (!(b.reach + kBeyond - f.distance > 0.0) || !(f.distance > 0.0)) continue;
    // Straight out from the band to its rail line.
    const double grow = (b.reach + kBeyond) / f.distance;
    const PlanePoint c{f.x + (p.x - f.x) * grow, f.y + (p.y - f.y) * grow};
    // As far as the point lies short of the rail line: a point on the
    // band's very edge (or a rounding outside it) is held there as the band
    // alone would hold it, and one inside the band lies farther than that.
    if (beyond_every_rail(near, c)) {
      const double short_of = f.distance >= b.reach
                                  ? kBeyond - std::fmax(f.distance - b.reach, 1e-12)
                                  : b.reach + kBeyond - f.distance;
      out.distance = std::fmin(out.distance, short_of);
    }
  }
  for (const PlanePoint& c : corners) {
    const double d = std::hypot(c.x - p.x, c.y - p.y);
    if (!(d < kBeyond + kOn)) continue;
    out.distance = std::fmin(out.distance, d);
    if (with_corners) out.corners.push_back(c);
  }
  return out;
}

}  // namespace

bool rail_stands(std::span<const Band> near, double x, double y, double hair) {
  return std::none_of(near.begin(), near.end(),
                      [&](const Band& b) { return band_cuts_rail(b, x, y, hair); });
}

double ground_clearance(std::span<const Band> near, double x, double y) {
  return clearance(near, standing_corners(near), {x, y}, false).distance;
}

WallVerdict wall_verdict(std::span<const Band> near, double x, double y) {
  const PlanePoint p{x, y};
  const std::vector<PlanePoint> corners = standing_corners(near);
  const Clearance here = clearance(near, corners, p, true);
  if (!(here.distance < kBeyond)) return {true, std::nullopt};
  WallVerdict v;
  double best = kInf;
  for (const PlanePoint& m : here.corners) {
    // Only a corner that is the nearest point beyond the rails holds the
    // car round it; elsewhere a band's side does.
    const double d = std::hypot(p.x - m.x, p.y - m.y);
    if (!(d > 1e-9) || d > here.distance + 1e-9) continue;
    const PlanePoint t{m.x + (p.x - m.x) * kBeyond / d, m.y + (p.y - m.y) * kBeyond / d};
    const double moved = std::hypot(t.x - p.x, t.y - p.y);
    if (!(moved < best)) continue;
    // Only where the arc is the edge of the joined ground there.
    if (clearance(near, corners, t, false).distance < kBeyond - kOn) continue;
    best = moved;
    v.arc = t;
  }
  return v;
}

}  // namespace skorv_racer_sim::road
