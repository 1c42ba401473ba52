#include "render/camera.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace render_gpu::camera {
namespace {

using skorv3d_contract::math::cross;
using skorv3d_contract::math::dot;
using skorv3d_contract::math::Mat4;
using V3 = std::array<double, 3>;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// A vector too short to point anywhere becomes zero rather than a division
// by zero, so a camera sitting on its target still gives finite numbers.
V3 normalise_or_zero(const V3& a) {
  const double len = std::sqrt(dot(a, a));
  if (len <= kEps) return {0.0, 0.0, 0.0};
  return {a[0] / len, a[1] / len, a[2] / len};
}

// Builds a column-major matrix from its rows as written on paper.
Mat4 from_rows(const std::array<std::array<double, 4>, 4>& rows) {
  Mat4 m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[4 * c + r] = rows[r][c];
  }
  return m;
}

}  // namespace

Mat4 Camera::view_proj(double aspect) const {
  const V3 f = normalise_or_zero({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
  const V3 s = normalise_or_zero(cross(f, up));
  const V3 u = cross(s, f);
  const Mat4 view = from_rows({{
      {s[0], s[1], s[2], -dot(s, eye)},
      {u[0], u[1], u[2], -dot(u, eye)},
      {-f[0], -f[1], -f[2], dot(f, eye)},
      {0.0, 0.0, 0.0, 1.0},
  }});

  const double t = std::tan(fovy / 2.0);
  const double ys = 1.0 / t;
  const double xs = ys / (std::fabs(aspect) <= kEps ? 1.0 : aspect);
  const double r = std::fabs(near - far) <= kEps ? 0.0 : far / (near - far);
  const Mat4 proj = from_rows({{
      {xs, 0.0, 0.0, 0.0},
      {0.0, ys, 0.0, 0.0},
      {0.0, 0.0, r, r * near},
      {0.0, 0.0, -1.0, 0.0},
  }});
  return proj.mul(view);
}

std::array<float, 16> Camera::view_proj_f32(double aspect) const {
  return skorv3d_contract::math::narrowed(view_proj(aspect));
}

std::array<float, 16> Camera::view_proj_f32(double aspect,
                                            const std::array<double, 3>& origin) const {
  Camera moved = *this;
  for (std::size_t k = 0; k < 3; ++k) {
    moved.eye[k] = eye[k] - origin[k];
    moved.target[k] = target[k] - origin[k];
  }
  return moved.view_proj_f32(aspect);
}

}  // namespace render_gpu::camera
