#include "render/crt_glass.h"

#include <algorithm>
#include <cmath>

namespace render_gpu::crt {

namespace {

// The glass rectangle's geometry in frame pixels.
struct Tube {
  double bezel_px = 0.0;
  double corner_px = 0.0;
  double half_x = 0.0;
  double half_y = 0.0;
};

Tube tube_of(const CrtGlass& g) {
  const double short_edge = std::min(g.width, g.height);
  Tube t;
  t.bezel_px = g.bezel * short_edge;
  t.corner_px = g.corner * short_edge;
  t.half_x = (g.width - 2.0 * t.bezel_px) / 2.0;
  t.half_y = (g.height - 2.0 * t.bezel_px) / 2.0;
  return t;
}

// Signed distance from the rounded glass rectangle, negative inside; `cx`,
// `cy` are pixels from the tube centre.
double glass_distance(const Tube& t, double cx, double cy) {
  const double qx = std::abs(cx) - t.half_x + t.corner_px;
  const double qy = std::abs(cy) - t.half_y + t.corner_px;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - t.corner_px;
}

double opening(const CrtGlass& g) {
  return std::max(g.open, 0.002);
}

double fract(double v) {
  return v - std::floor(v);
}

}  // namespace

CrtGlass CrtGlass::from_uniforms(const CrtUniforms& u) {
  CrtGlass g;
  g.width = u.size_time[0];
  g.height = u.size_time[1];
  g.bezel = u.a[0];
  g.curve = u.a[1];
  g.corner = u.a[2];
  g.roll = u.c[1];
  g.open = u.c[2];
  return g;
}

std::optional<GlassPoint> tube_at_frame(const CrtGlass& glass, GlassPoint px) {
  const Tube t = tube_of(glass);
  if (!(t.half_x > 0.0 && t.half_y > 0.0)) return std::nullopt;
  const double cx = px.x - t.bezel_px - t.half_x;
  const double cy = px.y - t.bezel_px - t.half_y;
  if (!(glass_distance(t, cx, cy) < 0.0)) return std::nullopt;
  const double ux = cx / t.half_x;
  const double uy = cy / t.half_y;
  const double bulge = 1.0 + glass.curve * (ux * ux + uy * uy);
  const double dx = ux * bulge;
  const double dy = uy * bulge / opening(glass);
  if (!(std::abs(dx) <= 1.0 && std::abs(dy) <= 1.0)) return std::nullopt;
  return GlassPoint{dx * 0.5 + 0.5, fract(dy * 0.5 + 0.5 + glass.roll)};
}

std::optional<GlassPoint> frame_at_tube(const CrtGlass& glass, GlassPoint uv) {
  const Tube t = tube_of(glass);
  if (!(t.half_x > 0.0 && t.half_y > 0.0)) return std::nullopt;
  if (!(uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0)) return std::nullopt;
  // Undo the roll and the opening: the bulged point on the glass.
  const double dx = 2.0 * uv.x - 1.0;
  const double dy = (2.0 * fract(uv.y - glass.roll) - 1.0) * opening(glass);
  // The bulge scales a point along its ray from the centre by 1 + curve r^2,
  // so the radius r behind a bulged radius R solves r + curve r^3 = R, which
  // rises steadily in r: Newton's steps from r = R converge in a few steps.
  const double big_r = std::hypot(dx, dy);
  double r = big_r;
  const double k = std::max(glass.curve, 0.0);
  for (int i = 0; i < 32; ++i) {
    const double f = r + k * r * r * r - big_r;
    const double step = f / (1.0 + 3.0 * k * r * r);
    r -= step;
    if (std::abs(step) < 1e-13) break;
  }
  const double scale = big_r > 0.0 ? r / big_r : 1.0;
  const double cx = dx * scale * t.half_x;
  const double cy = dy * scale * t.half_y;
  if (!(glass_distance(t, cx, cy) < 0.0)) return std::nullopt;
  return GlassPoint{cx + t.bezel_px + t.half_x, cy + t.bezel_px + t.half_y};
}

}  // namespace render_gpu::crt
