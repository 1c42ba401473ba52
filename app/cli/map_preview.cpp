#include "cli/map_preview.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace skorv_racer::map_preview {
namespace {

namespace road = skorv_racer_sim::road;

constexpr double FIT_WIDTH = 976.0;
constexpr double RAMP_RADIUS = 5.0;
constexpr double JUNCTION_RADIUS = 4.0;
// The most discs one straight run gets: far more than any run across the
// whole picture at half a pixel apart needs.
constexpr double MAX_RUN_STEPS = 9007199254740992.0;  // 2^53, still exact in a double

struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  void take(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    min_x = std::fmin(min_x, x);
    min_y = std::fmin(min_y, y);
    max_x = std::fmax(max_x, x);
    max_y = std::fmax(max_y, y);
  }
  bool empty() const { return !(min_x <= max_x); }
};

// One straight run of discs: j = 0..n, d = L j / n along the start heading,
// n = max(ceil(2 s L), 1), so a disc every half pixel or closer. Only the
// steps whose disc can reach the raster are stamped: the others would paint
// nothing, and a run far longer than the picture would take ages.
void stamp_run(std::vector<std::uint8_t>& raster, const Placement& p, const Color& color,
               const road::EdgePiece& piece, double r) {
  const double length = piece.length;
  if (!std::isfinite(length) || !std::isfinite(piece.heading) || !std::isfinite(r)) return;
  const double c = std::cos(piece.heading);
  const double s = std::sin(piece.heading);
  const double n = std::fmin(std::fmax(std::ceil(2.0 * p.scale * length), 1.0), MAX_RUN_STEPS);
  auto stamp_step = [&](double j) {
    const double d = length * j / n;
    const double x = piece.x + d * c;
    const double y = piece.y + d * s;
    stamp_disc(raster, p.height, color, p.scale * (x - p.min_x) + MARGIN,
               p.scale * (y - p.min_y) + MARGIN, r);
  };
  if (!(length > 0.0)) {
    for (double j = 0.0; j <= n; j += 1.0) stamp_step(j);
    return;
  }
  // The stretch of d in [0, L] where the placed point stays within reach of
  // the raster on both axes.
  double lo = 0.0;
  double hi = length;
  const double reach = r + 2.0;
  auto clip = [&](double start, double per_d, double extent) {
    if (per_d == 0.0) {
      if (start < -reach || start > extent + reach) hi = -1.0;
      return;
    }
    double a = (-reach - start) / per_d;
    double b = (extent + reach - start) / per_d;
    if (a > b) std::swap(a, b);
    lo = std::fmax(lo, a);
    hi = std::fmin(hi, b);
  };
  clip(p.scale * (piece.x - p.min_x) + MARGIN, p.scale * c, static_cast<double>(WIDTH));
  clip(p.scale * (piece.y - p.min_y) + MARGIN, p.scale * s, static_cast<double>(p.height));
  if (!(lo <= hi)) return;
  // One step of slack on each side covers the rounding of d = L j / n.
  const double j_lo = std::fmax(std::floor(lo / length * n) - 1.0, 0.0);
  const double j_hi = std::fmin(std::ceil(hi / length * n) + 1.0, n);
  for (double j = j_lo; j <= j_hi; j += 1.0) stamp_step(j);
}

}  // namespace

void stamp_disc(std::vector<std::uint8_t>& raster, std::uint32_t height, const Color& color,
                double cx, double cy, double r) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || height == 0) return;
  if (raster.size() < static_cast<std::size_t>(WIDTH) * height * 4) return;
  // Bounds are clamped while still doubles, so that a disc far off the
  // raster never converts an out-of-range value to an integer.
  const double last_row = static_cast<double>(height - 1);
  const double last_col = static_cast<double>(WIDTH - 1);
  const double row_lo = std::fmax(std::floor(cy - r), 0.0);
  const double row_hi = std::fmax(std::fmin(std::ceil(cy + r), last_row), 0.0);
  const double col_lo = std::fmax(std::floor(cx - r), 0.0);
  const double col_hi = std::fmax(std::fmin(std::ceil(cx + r), last_col), 0.0);
  if (row_lo > row_hi || col_lo > col_hi) return;
  const auto y0 = static_cast<std::uint32_t>(row_lo);
  const auto y1 = static_cast<std::uint32_t>(row_hi);
  const auto x0 = static_cast<std::uint32_t>(col_lo);
  const auto x1 = static_cast<std::uint32_t>(col_hi);
  const double r2 = r * r;
  for (std::uint32_t y = y0; y <= y1; ++y) {
    const double dy = static_cast<double>(y) + 0.5 - cy;
    for (std::uint32_t x = x0; x <= x1; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - cx;
      if (dx * dx + dy * dy > r2) continue;
      const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 4;
      std::copy(color.begin(), color.end(), raster.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

Placement place_graph(const road::AuthoredGraph& graph) {
  Box box;
  for (std::size_t e = 0; e < graph.edges.size(); e += 2) {
    for (const road::EdgePiece& piece : graph.edges[e].pieces) {
      box.take(piece.x, piece.y);
      box.take(piece.x + piece.length * std::cos(piece.heading),
               piece.y + piece.length * std::sin(piece.heading));
    }
  }
  if (box.empty()) box = Box{0.0, 0.0, 0.0, 0.0};
  Placement p;
  p.min_x = box.min_x;
  p.min_y = box.min_y;
  p.scale = FIT_WIDTH / std::fmax(box.max_x - box.min_x, 1.0);
  const double h = std::ceil(std::fmax(box.max_y - box.min_y, 1.0) * p.scale + 2.0 * MARGIN);
  // fmax and fmin drop a NaN (a box too large to measure), which std::clamp
  // would hand to the conversion.
  p.height = static_cast<std::uint32_t>(
      std::fmin(std::fmax(h, static_cast<double>(MIN_HEIGHT)), static_cast<double>(MAX_HEIGHT)));
  return p;
}

render_gpu::RgbaImage render_preview(const road::AuthoredGraph& graph) {
  const Placement p = place_graph(graph);
  render_gpu::RgbaImage image;
  image.width = WIDTH;
  image.height = p.height;
  image.pixels.resize(static_cast<std::size_t>(WIDTH) * p.height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    std::copy(BACKGROUND.begin(), BACKGROUND.end(),
              image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  auto place_x = [&](double x) { return p.scale * (x - p.min_x) + MARGIN; };
  auto place_y = [&](double y) { return p.scale * (y - p.min_y) + MARGIN; };

  for (std::size_t e = 0; e < graph.edges.size(); e += 2) {
    const road::RouteEdge& edge = graph.edges[e];
    const Color& color = edge.kind == 0 ? RING_ROAD : STREET;
    const double r = std::fmax(p.scale * edge.half_width, 1.0);
    for (const road::EdgePiece& piece : edge.pieces) stamp_run(image.pixels, p, color, piece, r);
  }
  for (const road::RampSpec& ramp : graph.ramps) {
    if (ramp.edge >= graph.edges.size()) continue;
    const road::RoadPose at = graph.edges[ramp.edge].point_at(ramp.start + ramp.deck_length / 2.0);
    const double x = at.x - ramp.lateral * std::sin(at.heading);
    const double y = at.y + ramp.lateral * std::cos(at.heading);
    stamp_disc(image.pixels, p.height, RAMP, place_x(x), place_y(y), RAMP_RADIUS);
  }
  for (const road::AuthoredJunction& j : graph.junctions) {
    if (j.degree < 3) continue;
    stamp_disc(image.pixels, p.height, j.degree == 3 ? JUNCTION_3 : JUNCTION_4, place_x(j.x),
               place_y(j.y), JUNCTION_RADIUS);
  }
  return image;
}

}  // namespace skorv_racer::map_preview
