/*
 * Computes a mesh's axis-aligned box as a centre and half extents from its positions.
 */
#include "render/prop.h"

#include <cmath>

namespace render_gpu::renderer {

BoundingBox bounding_box(std::span<const mesh::Vertex> vertices) {
  std::array<float, 3> lo{INFINITY, INFINITY, INFINITY};
  std::array<float, 3> hi{-INFINITY, -INFINITY, -INFINITY};
  for (const mesh::Vertex& v : vertices) {
    for (int a = 0; a < 3; ++a) {
      // fmin and fmax ignore a NaN coordinate.
      lo[a] = std::fmin(lo[a], v.position[a]);
      hi[a] = std::fmax(hi[a], v.position[a]);
    }
  }
  BoundingBox box;
  for (int a = 0; a < 3; ++a) {
    // An axis with no usable coordinate keeps lo at +inf and hi at -inf, so it stays zero; an
    // empty span gives an all-zero box.
    if (!(lo[a] <= hi[a])) continue;
    box.center[a] = (lo[a] + hi[a]) / 2.0f;
    box.half_extent[a] = (hi[a] - lo[a]) / 2.0f;
  }
  return box;
}

}  // namespace render_gpu::renderer
