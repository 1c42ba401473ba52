#include "cli/map_preview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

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

// Which pixels no road has painted yet. The roads are painted from the last
// piece to the first, each pixel once, by the first piece found to cover it:
// that is the piece that would have been painted over it last. A row keeps
// one bit per pixel (sixteen words, so a painted stretch is passed 64 pixels
// at a time), and the rows a "next row with a free pixel" forest (path
// halving), so a piece spends next to no work on what later pieces have
// already painted: the whole preview costs about the pixels plus the rows of
// the pieces, however many wide pieces lie on top of each other.
struct FreePixels {
  static constexpr std::uint32_t WORDS = WIDTH / 64;
  std::vector<std::uint64_t> bits;      // per row WORDS words, a set bit is free
  std::vector<std::uint32_t> next_row;  // height + 1 links, height = none
  std::vector<std::uint16_t> left;      // free pixels per row

  explicit FreePixels(std::uint32_t h)
      : bits(static_cast<std::size_t>(WORDS) * h, ~std::uint64_t{0}),
        next_row(static_cast<std::size_t>(h) + 1),
        left(h, static_cast<std::uint16_t>(WIDTH)) {
    for (std::uint32_t y = 0; y <= h; ++y) next_row[y] = y;
  }
  // The first free column at or after x in row y, or WIDTH.
  std::uint32_t col(std::uint32_t y, std::uint32_t x) const {
    if (x >= WIDTH) return WIDTH;
    const std::uint64_t* row = &bits[static_cast<std::size_t>(y) * WORDS];
    std::uint32_t w = x / 64;
    std::uint64_t m = row[w] & (~std::uint64_t{0} << (x % 64));
    while (m == 0) {
      if (++w == WORDS) return WIDTH;
      m = row[w];
    }
    return w * 64 + static_cast<std::uint32_t>(std::countr_zero(m));
  }
  // The first row at or after y with a free pixel, or height.
  std::uint32_t row(std::uint32_t y) {
    while (next_row[y] != y) {
      next_row[y] = next_row[next_row[y]];
      y = next_row[y];
    }
    return y;
  }
  void take(std::uint32_t y, std::uint32_t x) {
    bits[static_cast<std::size_t>(y) * WORDS + x / 64] &= ~(std::uint64_t{1} << (x % 64));
    if (--left[y] == 0) next_row[y] = y + 1;
  }
};

// The span [lo, hi] of a line's points x with a x + b inside [lo_k, hi_k];
// a = 0 gives every x or none.
struct Span {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool empty() const { return !(lo <= hi); }
  void cut(double a, double b, double lo_k, double hi_k) {
    if (a == 0.0) {
      if (!(b >= lo_k && b <= hi_k)) *this = Span{};
      return;
    }
    double p = (lo_k - b) / a;
    double q = (hi_k - b) / a;
    if (p > q) std::swap(p, q);
    lo = std::fmax(lo, p);
    hi = std::fmin(hi, q);
  }
  void join(const Span& o) {
    if (o.empty()) return;
    lo = std::fmin(lo, o.lo);
    hi = std::fmax(hi, o.hi);
  }
};

// The columns x whose centres x + 0.5 on the row through qy lie within
// sqrt(r2) of the segment from a to b (u = b - a): the discs at the ends
// and the band between them, which together make a convex capsule.
Span capsule_row(double ax, double ay, double ux, double uy, double qy, double r2) {
  Span out;
  if (!(r2 >= 0.0)) return out;
  auto disc = [&](double cx, double cy) {
    const double dy = qy - cy;
    const double w2 = r2 - dy * dy;
    if (!(w2 >= 0.0)) return;
    const double w = std::sqrt(w2);
    out.join(Span{cx - w, cx + w});
  };
  disc(ax, ay);
  disc(ax + ux, ay + uy);
  const double span2 = ux * ux + uy * uy;
  if (span2 > 0.0) {
    // Across the run: |cross| <= r |u|; along it: 0 <= dot <= |u|^2.
    const double reach = std::sqrt(r2 * span2);
    Span band{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    band.cut(uy, -ax * uy - (qy - ay) * ux, -reach, reach);
    band.cut(ux, -ax * ux + (qy - ay) * uy, 0.0, span2);
    out.join(band);
  }
  // From pixel centres to columns.
  out.lo -= 0.5;
  out.hi -= 0.5;
  return out;
}

// One straight run of discs: j = 0..n, d = L j / n along the start heading,
// n = max(ceil(2 s L), 1), so a disc every half pixel or closer. The run is
// painted as the capsule the discs sweep: a pixel nearer the run than
// r - (half the step) is inside some disc, one farther than r from the run
// is inside none, and only the thin band between (found per row with a
// pixel to spare on each side) is tested against the discs nearest to the
// pixel's projection, so the pixels are exactly the disc train's. Only
// pixels still free are painted (see FreePixels).
void stamp_run(std::vector<std::uint8_t>& raster, FreePixels& free, const Placement& p,
               const Color& color, const road::EdgePiece& piece, double r) {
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
  // The slack keeps rounding on the careful side; the spans use half of it
  // again, far more than their own rounding, so that a pixel they call
  // inside or outside is called the same by the per-pixel test.
  const double slack = 1e-9 * (r2 + 1.0);
  const double half_step = 0.5 * std::sqrt(span2) / n;
  const double sure_in = r2 - half_step * half_step - slack;
  const double sure_out = r2 + slack;
  auto inside = [&](double qx, double qy) {
    // The step nearest to the pixel's projection, and its neighbours for
    // the rounding of the centres.
    const double t = span2 > 0.0 ? ((qx - ax) * ux + (qy - ay) * uy) / span2 : 0.0;
    const double tc = std::fmin(std::fmax(t, 0.0), 1.0);
    const double ex = qx - (ax + tc * ux);
    const double ey = qy - (ay + tc * uy);
    const double run2 = ex * ex + ey * ey;
    if (run2 > sure_out) return false;
    if (run2 <= sure_in) return true;
    const double near = std::fmin(std::fmax(std::round(t * n), 0.0), n);
    for (double j = std::fmax(near - 1.0, 0.0); j <= std::fmin(near + 1.0, n); j += 1.0) {
      double cx = 0.0;
      double cy = 0.0;
      centre(j, cx, cy);
      const double dx = qx - cx;
      const double dy = qy - cy;
      if (dx * dx + dy * dy <= r2) return true;
    }
    return false;
  };
  const auto y0 = static_cast<std::uint32_t>(row_lo);
  const auto y1 = static_cast<std::uint32_t>(row_hi);
  const auto box_lo = static_cast<std::uint32_t>(col_lo);
  const auto box_hi = static_cast<std::uint32_t>(col_hi);
  if (n == 1.0) {
    // A run of half a pixel or less (or none) is its two end discs and
    // nothing between: each row takes the two discs' spans, with a pixel to
    // spare, and tests its free pixels against the discs themselves. Curves
    // come out as chains of such runs, so this is most of a large drawing.
    for (std::uint32_t y = free.row(y0); y <= y1; y = free.row(y + 1)) {
      const double qy = static_cast<double>(y) + 0.5;
      const double dya = qy - ay;
      const double dyb = qy - by;
      const double wa2 = r2 - dya * dya;
      const double wb2 = r2 - dyb * dyb;
      double lo = std::numeric_limits<double>::infinity();
      double hi = -lo;
      if (wa2 >= 0.0) {
        const double w = std::sqrt(wa2);
        lo = ax - w;
        hi = ax + w;
      }
      if (wb2 >= 0.0) {
        const double w = std::sqrt(wb2);
        lo = std::fmin(lo, bx - w);
        hi = std::fmax(hi, bx + w);
      }
      if (!(lo <= hi)) continue;
      const double from = std::floor(lo - 0.5) - 1.0;
      const double to = std::ceil(hi - 0.5) + 1.0;
      if (to < col_lo || from > col_hi) continue;
      const auto x0 = from > col_lo ? static_cast<std::uint32_t>(from) : box_lo;
      const auto x1 = to < col_hi ? static_cast<std::uint32_t>(to) : box_hi;
      for (std::uint32_t x = free.col(y, x0); x <= x1; x = free.col(y, x + 1)) {
        const double qx = static_cast<double>(x) + 0.5;
        const double dxa = qx - ax;
        const double dxb = qx - bx;
        if (dxa * dxa + dya * dya > r2 && dxb * dxb + dyb * dyb > r2) continue;
        const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 4;
        std::copy(color.begin(), color.end(), raster.begin() + static_cast<std::ptrdiff_t>(at));
        free.take(y, x);
      }
    }
    return;
  }
  // A run at most two pixels long is all but a disc: the disc around its
  // middle that holds it (a pixel to spare) rules out, at the cost of one
  // root, the rows where later pieces have painted all it could reach, which
  // for a drawing of many tiny pieces is nearly every row. A longer run's
  // rows are only checked against its box.
  const bool short_run = span2 <= 4.0;
  const double mid_x = ax + 0.5 * ux;
  const double mid_y = ay + 0.5 * uy;
  const double hull = std::sqrt(sure_out) + 0.5 * std::sqrt(span2) + 1.0;
  const double hull2 = hull * hull;
  for (std::uint32_t y = free.row(y0); y <= y1; y = free.row(y + 1)) {
    const double qy = static_cast<double>(y) + 0.5;
    if (short_run) {
      const double dy = qy - mid_y;
      const double w2 = hull2 - dy * dy;
      if (!(w2 >= 0.0)) continue;
      const double w = std::sqrt(w2);
      const double near_lo = std::floor(mid_x - 0.5 - w);
      const double near_hi = std::ceil(mid_x - 0.5 + w);
      if (near_hi < col_lo || near_lo > col_hi) continue;
      const auto from = near_lo > col_lo ? static_cast<std::uint32_t>(near_lo) : box_lo;
      const auto to = near_hi < col_hi ? static_cast<std::uint32_t>(near_hi) : box_hi;
      if (free.col(y, from) > to) continue;
    } else if (free.col(y, box_lo) > box_hi) {
      continue;
    }
    const Span outer = capsule_row(ax, ay, ux, uy, qy, sure_out + 0.5 * slack);
    if (outer.empty()) continue;
    const double lo = std::fmax(std::floor(outer.lo) - 1.0, col_lo);
    const double hi = std::fmin(std::ceil(outer.hi) + 1.0, col_hi);
    if (lo > hi) continue;
    const Span inner = capsule_row(ax, ay, ux, uy, qy, sure_in - 0.5 * slack);
    const double in_lo = inner.empty() ? 1.0 : std::ceil(inner.lo) + 1.0;
    const double in_hi = inner.empty() ? 0.0 : std::floor(inner.hi) - 1.0;
    const auto x1 = static_cast<std::uint32_t>(hi);
    for (std::uint32_t x = free.col(y, static_cast<std::uint32_t>(lo)); x <= x1;
         x = free.col(y, x + 1)) {
      const double col = static_cast<double>(x);
      if (!(col >= in_lo && col <= in_hi) && !inside(col + 0.5, qy)) continue;
      const std::size_t at = (static_cast<std::size_t>(y) * WIDTH + x) * 4;
      std::copy(color.begin(), color.end(), raster.begin() + static_cast<std::ptrdiff_t>(at));
      free.take(y, x);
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

  // Last piece first: each pixel takes the colour of the last piece over it.
  FreePixels free(p.height);
  for (std::size_t e = (graph.edges.size() + 1) / 2 * 2; e > 0;) {
    e -= 2;
    const road::RouteEdge& edge = graph.edges[e];
    const Color& color = edge.kind == 0 ? RING_ROAD : STREET;
    const double r = std::fmax(p.scale * edge.half_width, 1.0);
    for (std::size_t i = edge.pieces.size(); i > 0; --i) {
      stamp_run(image.pixels, free, p, color, edge.pieces[i - 1], r);
    }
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
