#pragma once
// The ground: one flat disc under the whole visible world.
#include "render/mesh.h"

namespace render_gpu::ground {

// A flat disc of radius 400 centred on (x, y, z): vertex 0 the centre, then
// 96 rim vertices whose angle grows from +x (vertex 1) toward +z (vertex 25),
// every normal straight up, and the fan (0, k, k + 1) closed by (0, 96, 1):
// 97 vertices and 288 indices.
mesh::Mesh ground_mesh(double x, double z, double y);

}  // namespace render_gpu::ground
