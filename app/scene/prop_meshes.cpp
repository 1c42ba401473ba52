/*
 * Builds the scenery, beacon, building-part, air-spot and flame meshes from boxes, tubes, domes
 * and raw faces, each call returning a new mesh. box is given a centre and half-sizes:
 * building_mesh's roof reaches 0.96 + 0.04 = 1, the top its header states. Parts are placed so
 * they touch or overlap. The two pool functions gather meshes into arrays whose index order is the
 * order callers pick meshes by.
 */
#include "scene/prop_meshes.h"

#include "scene/mesh_parts.h"
#include "scene/race_poses.h"

#include <array>
#include <cmath>
#include <numbers>

namespace racer_mesh {
namespace {

using render_gpu::mesh::Vec3;

// Every scenery tube has eight sides.
constexpr std::uint64_t kTubeSides = 8;

}  // namespace

Mesh cactus_mesh() {
  Mesh m;
  // The tubes stay open: each top is closed by its dome, and the joints hide
  // inside the trunk.
  tube(m, {0, 0, 0}, {0, 1.5f, 0}, kTubeSides, false, false, 0.11f, 0.09f);
  dome(m, {0, 1.5f, 0}, {0.09f, 0.1f, 0.09f}, 8, 2);
  // Each arm starts 0.08 off the axis, inside the trunk's radius, runs out to x = ±0.4 and then
  // turns up. Its dome's radii of 0.055 match the arm's end radius.
  tube(m, {-0.08f, 0.75f, 0}, {-0.4f, 0.83f, 0}, kTubeSides, false, false, 0.07f, 0.065f);
  tube(m, {-0.4f, 0.83f, 0}, {-0.4f, 1.2f, 0}, kTubeSides, false, false, 0.065f, 0.055f);
  dome(m, {-0.4f, 1.2f, 0}, {0.055f, 0.06f, 0.055f}, 8, 2);
  tube(m, {0.08f, 0.55f, 0}, {0.4f, 0.63f, 0}, kTubeSides, false, false, 0.07f, 0.065f);
  tube(m, {0.4f, 0.63f, 0}, {0.4f, 0.95f, 0}, kTubeSides, false, false, 0.065f, 0.055f);
  dome(m, {0.4f, 0.95f, 0}, {0.055f, 0.06f, 0.055f}, 8, 2);
  return m;
}

Mesh rock_slab_mesh() {
  Mesh m;
  // The upper slab (y 0.22 to 0.46) overlaps the lower one (0 to 0.28) and is shifted left and
  // back.
  box(m, {0, 0.14f, 0.02f}, {0.55f, 0.14f, 0.3f});
  box(m, {-0.12f, 0.34f, -0.04f}, {0.3f, 0.12f, 0.22f});
  return m;
}

Mesh barrel_cactus_mesh() {
  Mesh m;
  dome(m, {0, 0, 0}, {0.26f, 0.38f, 0.26f}, 8, 3);
  dome(m, {0, 0.36f, 0}, {0.08f, 0.09f, 0.08f}, 8, 2);
  return m;
}

Mesh mesa_mesh() {
  Mesh m;
  box(m, {0, 0.16f, 0}, {0.5f, 0.16f, 0.42f});
  box(m, {0.05f, 0.44f, -0.02f}, {0.36f, 0.12f, 0.3f});
  box(m, {0.09f, 0.62f, 0.02f}, {0.22f, 0.07f, 0.19f});
  return m;
}

Mesh building_mesh() {
  Mesh m;
  // The body spans y 0 to 0.92 and the roof slab 0.92 to 1.0, so the block is exactly one unit
  // tall.
  box(m, {0, 0.46f, 0}, {0.5f, 0.46f, 0.5f});
  box(m, {0, 0.96f, 0}, {0.4f, 0.04f, 0.4f});  // roof slab
  return m;
}

Mesh grocery_sign_mesh() {
  Mesh m;
  box(m, {0, 0.84f, 0.3f}, {0.34f, 0.12f, 0.03f});  // board
  box(m, {-0.28f, 0.71f, 0.3f}, {0.03f, 0.03f, 0.03f});
  box(m, {0.28f, 0.71f, 0.3f}, {0.03f, 0.03f, 0.03f});
  return m;
}

Mesh gas_canopy_mesh() {
  Mesh m;
  // The roof spans y 0.55 to 0.65. Each post runs 0 to 0.55, up to the roof's underside, at x
  // ±0.55 and z ±0.32, inside the roof's 0.75 by 0.5 half-extents.
  box(m, {0, 0.6f, 0}, {0.75f, 0.05f, 0.5f});  // roof
  const Vec3 post{0.045f, 0.275f, 0.045f};
  box(m, {-0.55f, 0.275f, -0.32f}, post);
  box(m, {-0.55f, 0.275f, 0.32f}, post);
  box(m, {0.55f, 0.275f, -0.32f}, post);
  box(m, {0.55f, 0.275f, 0.32f}, post);
  return m;
}

Mesh gas_kiosk_mesh() {
  Mesh m;
  box(m, {0.3f, 0.21f, -0.3f}, {0.2f, 0.21f, 0.16f});  // kiosk
  const Vec3 base{0.1f, 0.05f, 0.42f};
  const Vec3 pump{0.055f, 0.14f, 0.05f};
  for (float x : {-0.3f, 0.05f}) {
    box(m, {x, 0.05f, 0}, base);
    box(m, {x, 0.24f, -0.18f}, pump);
    box(m, {x, 0.24f, 0.18f}, pump);
  }
  return m;
}

Mesh gas_sign_mesh() {
  Mesh m;
  box(m, {0.7f, 0.4f, 0.42f}, {0.035f, 0.4f, 0.035f});  // pole
  box(m, {0.7f, 0.74f, 0.42f}, {0.09f, 0.26f, 0.02f});  // board
  return m;
}

Mesh corporate_tower_mesh() {
  Mesh m;
  box(m, {0, 0.46f, 0}, {0.42f, 0.46f, 0.42f});  // body
  box(m, {0, 0.95f, 0}, {0.34f, 0.03f, 0.34f});  // cap
  return m;
}

Mesh corporate_band_mesh() {
  Mesh m;
  box(m, {0, 0.055f, 0}, {0.45f, 0.055f, 0.45f});  // plinth
  // The band's half-width of 0.44 stands 0.02 proud of the tower body's 0.42, so it shows as a
  // ring at y = 0.6.
  box(m, {0, 0.6f, 0}, {0.44f, 0.02f, 0.44f});     // band
  return m;
}

Mesh corporate_sign_mesh() {
  Mesh m;
  box(m, {0, 0.955f, 0.36f}, {0.3f, 0.04f, 0.015f});
  box(m, {0, 0.87f, 0.36f}, {0.24f, 0.03f, 0.015f});
  return m;
}

Mesh house_wide_body_mesh() {
  Mesh m;
  // The body runs from y 0 to 0.55, the eave height of house_roof_mesh, so the roof sits on it.
  box(m, {-0.04f, 0.275f, -0.06f}, {0.4f, 0.275f, 0.34f});  // body
  box(m, {-0.24f, 0.1f, 0.4f}, {0.2f, 0.1f, 0.06f});        // porch
  return m;
}

Mesh house_roof_mesh() {
  Mesh m;
  // The upper corners meet in a ridge along x, so the hull's top face
  // collapses and the two ends become gables.
  render_gpu::mesh::push_hull8(m.vertices, m.indices,
                               {{{-0.5f, 0.55f, -0.5f},
                                 {0.5f, 0.55f, -0.5f},
                                 {-0.5f, 1.0f, 0.0f},
                                 {0.5f, 1.0f, 0.0f},
                                 {-0.5f, 0.55f, 0.5f},
                                 {0.5f, 0.55f, 0.5f},
                                 {-0.5f, 1.0f, 0.0f},
                                 {0.5f, 1.0f, 0.0f}}});
  return m;
}

Mesh house_trim_mesh() {
  Mesh m;
  box(m, {0.14f, 0.19f, 0.425f}, {0.075f, 0.19f, 0.03f});  // door
  box(m, {-0.2f, 0.3f, 0.425f}, {0.1f, 0.075f, 0.03f});    // window
  box(m, {-0.465f, 0.3f, -0.05f}, {0.03f, 0.075f, 0.1f});  // side window
  return m;
}

Mesh air_shadow_mesh() {
  Mesh m;
  constexpr int kSides = 16;
  // Three discs, widest lowest: drawn see-through they stack to a dark
  // middle that thins out to a faint rim, a soft spot rather than a hole.
  constexpr std::array<float, 3> kRadii = {0.5f, 0.38f, 0.24f};
  // Layer k is lifted by 0.004 k (0, 0.004, 0.008), so no two discs are coplanar and each smaller
  // one lies on top.
  for (std::size_t layer = 0; layer < kRadii.size(); ++layer) {
    const float r = kRadii[layer];
    const float y = 0.004f * static_cast<float>(layer);
    for (int i = 0; i < kSides; ++i) {
      // Slice i spans the angles 2πi/16 to 2π(i+1)/16. For i = 15 the end angle is 2π, which
      // brings the fan back round to its first edge.
      const float a0 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kSides;
      const float a1 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i + 1) / kSides;
      render_gpu::mesh::push_face3(m.vertices, m.indices, {0.0f, y, 0.0f},
                                   {r * std::cos(a0), y, r * std::sin(a0)},
                                   {r * std::cos(a1), y, r * std::sin(a1)}, {0, 1, 0});
    }
  }
  return m;
}

Mesh flame_plume_core_mesh() {
  Mesh m;
  // Unlike the scenery tubes, these pass true for both flags. The second tube starts at z = -0.35,
  // inside the first one, which ends at -0.55.
  tube(m, {0, 0, 0}, {0, 0, -0.55f}, kTubeSides, true, true, 0.1f, 0.035f);
  tube(m, {0, 0, -0.35f}, {0, 0, -0.9f}, kTubeSides, true, true, 0.055f, 0.02f);
  return m;
}

Mesh flame_plume_mesh() {
  Mesh m;
  tube(m, {0, 0, 0}, {0, 0, -1.05f}, kTubeSides, true, true, 0.17f, 0.045f);
  tube(m, {0, 0, -0.3f}, {0, 0, -1.4f}, kTubeSides, true, true, 0.1f, 0.03f);
  return m;
}

Mesh flame_plume_tip_mesh() {
  Mesh m;
  tube(m, {0.07f, 0, -0.85f}, {0.028f, 0, -1.55f}, kTubeSides, true, true, 0.05f, 0.015f);
  tube(m, {-0.06f, 0, -1.0f}, {-0.024f, 0, -1.8f}, kTubeSides, true, true, 0.05f, 0.015f);
  return m;
}

}  // namespace racer_mesh

namespace playtest {

std::array<render_gpu::mesh::Mesh, 5> racer_furniture_pool_meshes() {
  using racer_mesh::box;
  // Each slot starts as an empty mesh that box appends to.
  std::array<render_gpu::mesh::Mesh, 5> out;
  auto& pole = out[0];
  box(pole, {0, 0.47f, 0}, {0.045f, 0.47f, 0.045f});
  box(pole, {0, 0.93f, 0.14f}, {0.045f, 0.028f, 0.2f});
  box(pole, {0, 0.955f, 0.32f}, {0.075f, 0.035f, 0.11f});

  auto& post = out[1];
  box(post, {0, 0.32f, 0}, {0.16f, 0.32f, 0.16f});
  box(post, {0, 0.72f, 0}, {0.1f, 0.08f, 0.1f});
  box(post, {-0.24f, 0.42f, 0}, {0.08f, 0.06f, 0.06f});
  box(post, {0.24f, 0.42f, 0}, {0.08f, 0.06f, 0.06f});

  auto& slab = out[2];
  // Two legs (y 0 to 0.7) at z = 0.32 hold the top slab at y 0.70 to 0.82. The low block is set
  // back toward -z.
  box(slab, {-0.38f, 0.35f, 0.32f}, {0.05f, 0.35f, 0.05f});
  box(slab, {0.38f, 0.35f, 0.32f}, {0.05f, 0.35f, 0.05f});
  box(slab, {0, 0.76f, 0.1f}, {0.48f, 0.06f, 0.38f});
  box(slab, {0, 0.3f, -0.08f}, {0.42f, 0.1f, 0.24f});

  auto& footed = out[3];
  box(footed, {0, 0.05f, 0}, {0.16f, 0.05f, 0.16f});
  box(footed, {0, 0.38f, 0}, {0.055f, 0.28f, 0.055f});
  box(footed, {0, 0.8f, 0}, {0.03f, 0.14f, 0.03f});
  box(footed, {0, 0.7f, 0.06f}, {0.02f, 0.02f, 0.14f});
  box(footed, {0, 0.62f, 0.16f}, {0.09f, 0.02f, 0.09f});
  box(footed, {0, 0.97f, 0}, {0.012f, 0.03f, 0.012f});

  auto& panel = out[4];
  box(panel, {-0.3f, 0.42f, 0}, {0.04f, 0.42f, 0.04f});
  box(panel, {-0.13f, 0.8f, 0}, {0.14f, 0.025f, 0.03f});
  box(panel, {0.1f, 0.55f, 0}, {0.22f, 0.38f, 0.015f});
  return out;
}

std::array<render_gpu::mesh::Mesh, 4> obstacle_pool_meshes() {
  // Built fresh on each call, in the i mod 4 order the pool uses.
  return {scenery_dome_mesh(), racer_mesh::cactus_mesh(), racer_mesh::rock_slab_mesh(),
          racer_mesh::barrel_cactus_mesh()};
}

}  // namespace playtest
