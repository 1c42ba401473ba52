#include "hud/map_line_geometry.h"

#include <algorithm>
#include <cmath>

#include "hud/map_line_budget.h"

namespace app::map_lines {

// The length of (x, y), the same float std::hypot gives (the C library
// squares and sums finite floats in double), without its call: the thinning
// takes lengths of every piece it looks at.
float hypot(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::hypot(x, y);
  const double dx = x;
  const double dy = y;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float distance(MapPoint a, MapPoint b) {
  return hypot(a.x - b.x, a.y - b.y);
}

float to_segment(MapPoint p, MapPoint a, MapPoint b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  const float t =
      len2 > 0.0f ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  return distance(p, MapPoint{a.x + dx * t, a.y + dy * t});
}

namespace {

// Distances to the segment from a to b (to a when they meet), its sums
// taken once for the many points a simplification measures against it.
struct Segment {
  MapPoint a;
  float dx, dy, len2;
  Segment(MapPoint from, MapPoint to)
      : a(from), dx(to.x - from.x), dy(to.y - from.y), len2(dx * dx + dy * dy) {}
  // The square of the distance, in double, whose root is the distance:
  // the root is taken only of a point that may be the farthest.
  double to2(MapPoint p) const {
    float ex = p.x - a.x;
    float ey = p.y - a.y;
    if (len2 > 0.0f) {
      const float t = std::clamp((ex * dx + ey * dy) / len2, 0.0f, 1.0f);
      ex = p.x - (a.x + dx * t);
      ey = p.y - (a.y + dy * t);
    }
    return static_cast<double>(ex) * ex + static_cast<double>(ey) * ey;
  }
};

}  // namespace

namespace {

// The farthest point of raw strictly between a and b from the chord between
// them, as its distance in float tells, and that distance; of points as
// far, the one nearest the middle, so that a path of many points equally
// far (a regular zigzag) is halved rather than peeled a point at a time.
std::pair<std::size_t, float> farthest(const MapPolyline& raw, std::size_t a, std::size_t b,
                                       SimplifyScratch& scratch) {
  float worst = -1.0f;
  double worst2 = -1.0;
  std::size_t at = a;
  const std::size_t middle = a + (b - a) / 2;
  const auto off_middle = [&](std::size_t i) { return i > middle ? i - middle : middle - i; };
  const Segment chord(raw[a], raw[b]);
  scratch.measured += b - a - 1;
  for (std::size_t i = a + 1; i < b; ++i) {
    const double d2 = chord.to2(raw[i]);
    if (d2 < worst2) continue;
    const float d = static_cast<float>(std::sqrt(d2));
    if (d > worst || (d == worst && off_middle(i) < off_middle(at))) {
      worst = d;
      worst2 = std::fmax(worst2, d2);
      at = i;
    }
  }
  return {at, worst};
}

}  // namespace

// By halving the path at its farthest point until every point left out lies
// that near the chord that replaces it: a finer tolerance halves the same
// parts first, and then some.
void simplified_indices(const MapPolyline& raw, float tolerance, SimplifyScratch& scratch,
                        std::vector<std::size_t>& out) {
  std::vector<char>& keep = scratch.keep;
  auto& stack = scratch.stack;
  const std::size_t n = raw.size();
  out.clear();
  if (n == 0) return;
  keep.assign(n, 0);
  keep.front() = 1;
  keep.back() = 1;
  stack.clear();
  stack.emplace_back(0, n - 1);
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    const auto [at, worst] = farthest(raw, a, b, scratch);
    if (!(worst > tolerance)) continue;
    keep[at] = 1;
    stack.emplace_back(a, at);
    stack.emplace_back(at, b);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(i);
  }
}

// The same halvings, each point's kept with the two that halve either side
// of it in turn: a halving kept at a tolerance is kept at every finer one,
// so the path at any tolerance is its halvings farther than that, read from
// the first down.
void Halvings::make(const MapPolyline& raw, float finest, SimplifyScratch& scratch) {
  const std::size_t n = raw.size();
  worst.assign(n, -1.0f);
  sides.assign(n, {NONE, NONE});
  first = NONE;
  points = static_cast<std::uint32_t>(n);
  // The part to halve, and where the halving found is to be hung: under
  // `parent` on its second side when `second`, or first of all.
  struct Part {
    std::size_t a, b;
    std::uint32_t parent;
    bool second;
  };
  std::vector<Part> parts;
  if (n >= 3) parts.push_back({0, n - 1, NONE, false});
  while (!parts.empty()) {
    const Part part = parts.back();
    parts.pop_back();
    if (part.b - part.a < 2) continue;
    const auto [at, far] = farthest(raw, part.a, part.b, scratch);
    const auto node = static_cast<std::uint32_t>(at);
    worst[at] = far;
    (part.parent == NONE ? first
     : part.second       ? sides[part.parent][1]
                         : sides[part.parent][0]) = node;
    if (!(far > finest)) continue;
    parts.push_back({part.a, at, node, false});
    parts.push_back({at, part.b, node, true});
  }
}

void Halvings::indices_at(float tolerance, SimplifyScratch& scratch,
                          std::vector<std::size_t>& out) const {
  out.clear();
  if (points == 0) return;
  out.push_back(0);
  // In order: a halving's first side, the halving, its second side.
  std::vector<std::uint32_t>& down = scratch.down;
  down.clear();
  std::uint32_t at = first;
  while (true) {
    while (at != NONE) {
      ++scratch.measured;
      if (!(worst[at] > tolerance)) break;
      down.push_back(at);
      at = sides[at][0];
    }
    if (down.empty()) break;
    const std::uint32_t kept = down.back();
    down.pop_back();
    out.push_back(kept);
    at = sides[kept][1];
  }
  if (points > 1) out.push_back(points - 1);
}

void simplify_into(const MapPolyline& raw, float tolerance, SimplifyScratch& scratch,
                   MapPolyline& out) {
  simplified_indices(raw, tolerance, scratch, scratch.kept);
  out.clear();
  for (const std::size_t i : scratch.kept) out.push_back(raw[i]);
}

// A mark one pixel long centred on `at`: what a road shorter than a pixel
// paints, so that it still shows the pixel it lies on.
MapPolyline dot_at(MapPoint at, float pixel) {
  return {MapPoint{at.x - 0.5f * pixel, at.y}, MapPoint{at.x + 0.5f * pixel, at.y}};
}

// The path cut wherever it turns back by more than MAP_SHARPEST_TURN: a
// stroke thins to nothing where it folds onto itself and spikes where it
// nearly does.
void cut_at_sharp_turns(const MapPolyline& path, std::vector<MapPolyline>& out) {
  MapPolyline piece;
  piece.push_back(path.front());
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    piece.push_back(path[i]);
    const float ux = path[i].x - path[i - 1].x;
    const float uy = path[i].y - path[i - 1].y;
    const float vx = path[i + 1].x - path[i].x;
    const float vy = path[i + 1].y - path[i].y;
    const float len = hypot(ux, uy) * hypot(vx, vy);
    if (len > 0.0f && ux * vx + uy * vy < MAP_SHARPEST_TURN * len) {
      out.push_back(piece);
      piece.assign(1, path[i]);
    }
  }
  piece.push_back(path.back());
  out.push_back(std::move(piece));
}

// Whether the path a, b, c turns at b by no more than MAP_PARALLEL_TURN.
bool gentle(MapPoint a, MapPoint b, MapPoint c) {
  const float ux = b.x - a.x, uy = b.y - a.y;
  const float vx = c.x - b.x, vy = c.y - b.y;
  const float len = hypot(ux, uy) * hypot(vx, vy);
  return len > 0.0f && ux * vx + uy * vy >= MAP_PARALLEL_TURN * len;
}

namespace {

// The share of the segment from a to b inside the square of half side
// `half` about the origin, its ends clipped to the square one axis at a
// time.
double inside(MapPoint a, MapPoint b, float half) {
  double lo = 0.0;
  double hi = 1.0;
  const double h = half;
  const auto clip = [&](double from, double to) {
    const double d = to - from;
    if (d == 0.0) {
      if (from < -h || from > h) hi = -1.0;
      return;
    }
    const double t0 = (-h - from) / d;
    const double t1 = (h - from) / d;
    lo = std::fmax(lo, std::fmin(t0, t1));
    hi = std::fmin(hi, std::fmax(t0, t1));
  };
  clip(a.x, b.x);
  clip(a.y, b.y);
  return hi > lo ? hi - lo : 0.0;
}

}  // namespace

// Summed as painted_area sums it.
double painted_length_of(const MapPolyline& line, float half, double length) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    length += static_cast<double>(distance(line[i], line[i + 1])) *
              (half > 0.0f ? inside(line[i], line[i + 1], half) : 1.0);
  return length;
}

}  // namespace app::map_lines

namespace app {

std::size_t painted_points(const std::vector<MapPolyline>& lines) {
  std::size_t n = 0;
  for (const MapPolyline& line : lines) {
    if (line.size() >= 2) n += line.size();
  }
  return n;
}

double painted_area(const std::vector<MapPolyline>& lines, float width, float half) {
  double length = 0.0;
  for (const MapPolyline& line : lines) length = map_lines::painted_length_of(line, half, length);
  return length * static_cast<double>(width);
}

}  // namespace app
