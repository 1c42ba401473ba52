#include "render/ground.h"

#include <cmath>
#include <numbers>

namespace render_gpu::ground {

mesh::Mesh ground_mesh(double x, double z, double y) {
  constexpr int kRim = 96;
  constexpr double kRadius = 400.0;
  mesh::Mesh m;
  m.vertices.reserve(kRim + 1);
  m.indices.reserve(kRim * 3);
  const mesh::Vec3 up{0.0f, 1.0f, 0.0f};
  m.vertices.push_back({{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}, up});
  for (int k = 0; k < kRim; ++k) {
    // The rim is laid out in 64-bit so that a disc far from the origin keeps
    // its shape; only the stored corners are narrowed.
    const double alpha = static_cast<double>(k) * 2.0 * std::numbers::pi / kRim;
    m.vertices.push_back({{static_cast<float>(x + kRadius * std::cos(alpha)), static_cast<float>(y),
                           static_cast<float>(z + kRadius * std::sin(alpha))},
                          up});
  }
  for (uint32_t k = 1; k < kRim; ++k) m.indices.insert(m.indices.end(), {0u, k, k + 1});
  m.indices.insert(m.indices.end(), {0u, static_cast<uint32_t>(kRim), 1u});
  return m;
}

}  // namespace render_gpu::ground
