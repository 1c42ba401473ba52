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
// n = max(ceil(2 s L), 1), so a disc every half pixel or closer. The run is
// painted once, as the capsule the discs sweep, over the run's box clipped to
// the raster: each pixel there is tested against the disc centres nearest to
// its projection on the run (the only ones that can be closest), so the
// pixels are exactly the disc train's while the work stays within the box,
// however long or wide the run is.
void stamp_run(std::vector<std::uint8_t>& raster, const Placement& p, const Color& color,
               const road::EdgePiece& piece, double r) {
  const double length = piece.length;
  if (!std::isfinite(length) || !std::isfinite(piece.heading) || !std::isfinite(r)) return;
  const double c = std::cos(piece.heading);
  const double s = std::sin(piece.heading);
  const double n = std::fmin(std::fmax(std::ceil(2.0 * p.scale * length), 1.0), MAX_RUN_STEPS);
  auto centre = [&](double j, double& cx, double& cy) {
    const double d = length * j / n;
    cx = p.scale * (piece.x + d * c - p.min_x) + MARGIN;
    cy = p.scale * (piece.y + d * s - p.min_y) + MARGIN;
  };
  if (!(length > 0.0)) {
    for (double j = 0.0; j <= n; j += 1.0) {
      double cx = 0.0;
      double cy = 0.0;
      centre(j, cx, cy);
      stamp_disc(raster, p.height, color, cx, cy, r);
    }
    return;
  }
  double ax = 0.0;
  double ay = 0.0;
  double bx = 0.0;
  double by = 0.0;
  centre(0.0, ax, ay);
  centre(n, bx, by);
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
  // The box of the capsule, clipped to the raster while still doubles.
  const double last_row = static_cast<double>(p.height - 1);
  const double last_col = static_cast<double>(WIDTH - 1);
  const double row_lo = std::fmax(std::floor(std::fmin(ay, by) - r), 0.0);
  const double row_hi = std::fmax(std::fmin(std::ceil(std::fmax(ay, by) + r), last_row), 0.0);
  const double col_lo = std::fmax(std::floor(std::fmin(ax, bx) - r), 0.0);
  const double col_hi = std::fmax(std::fmin(std::ceil(std::fmax(ax, bx) + r), last_col), 0.0);
  if (row_lo > row_hi || col_lo > col_hi) return;
  const double ux = bx - ax;
  const double uy = by - ay;
  const double span2 = ux * ux + uy * uy;
  const double r2 = r * r;
  // A pixel nearer the run than r - (half the step) is inside some disc, and
  // one farther than r from the run is inside none; only the thin band
  // between needs the discs themselves. The slack keeps rounding on the
  // careful side.
  const double half_step = 0.5 * std::sqrt(span2) / n;
  const double sure_in = r2 - half_step * half_step - 1e-9 * (r2 + 1.0);
  const double sure_out = r2 + 1e-9 * (r2 + 1.0);
  const auto y0 = static_cast<std::uint32_t>(row_lo);
  const auto y1 = static_cast<std::uint32_t>(row_hi);
  const auto x0 = static_cast<std::uint32_t>(col_lo);
  const auto x1 = static_cast<std::uint32_t>(col_hi);
  for (std::uint32_t y = y0; y <= y1; ++y) {
    const double qy = static_cast<double>(y) + 0.5;
    for (std::uint32_t x = x0; x <= x1; ++x) {
      const double qx = static_cast<double>(x) + 0.5;
      // The step nearest to the pixel's projection, and its neighbours for
      // the rounding of the centres.
      const double t = span2 > 0.0 ? ((qx - ax) * ux + (qy - ay) * uy) / span2 : 0.0;
      const double tc = std::fmin(std::fmax(t, 0.0), 1.0);
      const double ex = qx - (ax + tc * ux);
      const double ey = qy - (ay + tc * uy);
      const double run2 = ex * ex + ey * ey;
      if (run2 > sure_out) continue;
      bool inside = run2 <= sure_in;
      const double near = std::fmin(std::fmax(std::round(t * n), 0.0), n);
      for (double j = std::fmax(near - 1.0, 0.0); j <= std::fmin(near + 1.0, n) && !inside;
           j += 1.0) {
        double cx = 0.0;
        double cy = 0.0;
        centre(j, cx, cy);
        const double dx = qx - cx;
        const double dy = qy - cy;
        inside = dx * dx + dy * dy <= r2;
      }
      if (!inside) continue;
      const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 4;
      std::copy(color.begin(), color.end(), raster.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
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
