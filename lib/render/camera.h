#pragma once
// A perspective camera by eye, target and up. Its view is right-handed
// (looking down -z in view space) and its depth runs 0 at the near plane to 1
// at the far plane. All of its arithmetic is in 64-bit; only the matrix handed
// to the GPU is narrowed.
#include <array>

#include "contract/math.h"

namespace render_gpu::camera {

struct Camera {
  std::array<double, 3> eye{};     // camera position in world space
  std::array<double, 3> target{};  // point looked at
  std::array<double, 3> up{};      // approximate up direction
  double fovy = 0.0;               // full vertical field of view, radians
  double near = 0.0;               // distance that maps to depth 0
  double far = 0.0;                // distance that maps to depth 1

  // Projection x view for the given width / height, in 64-bit. A camera
  // without a direction (eye on target, or up along the view) gives a
  // degenerate but finite matrix; an aspect of (nearly) 0 counts as 1.
  skorv3d_contract::math::Mat4 view_proj(double aspect) const;

  // The same matrix narrowed for upload: sixteen floats, column-major
  // (column c, row r at index c * 4 + r).
  std::array<float, 16> view_proj_f32(double aspect) const;
  // The matrix of this camera moved by -origin (eye and target less the
  // origin, in 64-bit), narrowed: the view of a world whose props are placed
  // relative to `origin` (skorv3d_contract::math::narrowed with an origin).
  std::array<float, 16> view_proj_f32(double aspect, const std::array<double, 3>& origin) const;

  bool operator==(const Camera&) const = default;
};

}  // namespace render_gpu::camera
