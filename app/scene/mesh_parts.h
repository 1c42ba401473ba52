#pragma once
// The boxes, domes and tubes the scene's meshes are built from, pushed onto one mesh.
#include <cstdint>

#include "render/mesh.h"

namespace racer_mesh {

inline void box(render_gpu::mesh::Mesh& m, render_gpu::mesh::Vec3 c, render_gpu::mesh::Vec3 h) {
  render_gpu::mesh::push_box(m.vertices, m.indices, c, h);
}

inline void dome(render_gpu::mesh::Mesh& m, render_gpu::mesh::Vec3 c, render_gpu::mesh::Vec3 r,
                 std::uint64_t segments, std::uint64_t rings) {
  render_gpu::mesh::push_dome(m.vertices, m.indices, c, segments, rings, r[0], r[1], r[2]);
}

// A tube from a to b of `segments` sides, radius ra at a and rb at b, each
// end closed or open.
inline void tube(render_gpu::mesh::Mesh& m, render_gpu::mesh::Vec3 a, render_gpu::mesh::Vec3 b,
                 std::uint64_t segments, bool cap_a, bool cap_b, float ra, float rb) {
  render_gpu::mesh::push_tube(m.vertices, m.indices, a, b, segments, cap_a, cap_b, ra, rb);
}

}  // namespace racer_mesh
