#pragma once
// The small fixed meshes of the scenery beside the road, the goal beacon and
// the nitro flames. Each is built once, in its own unit model space (y up,
// base on y = 0 except the flames, about one unit across), and shared by
// every prop whose model matrix places, turns and scales it.
#include <array>

#include "render/mesh.h"

namespace racer_mesh {

using render_gpu::mesh::Mesh;

// Natural scenery.
Mesh cactus_mesh();         // trunk and two arms, each closed on top by a small dome
Mesh rock_slab_mesh();      // two stacked slabs
Mesh barrel_cactus_mesh();  // a squat dome with a small one on top
Mesh mesa_mesh();           // three stepped boxes

// The goal beacon's block (in the live views and the off-screen picture): its top
// is at y = 1.
Mesh building_mesh();

// Building pool parts, one unit model space per building kind.
Mesh grocery_sign_mesh();
Mesh gas_canopy_mesh();
Mesh gas_kiosk_mesh();
Mesh gas_sign_mesh();
Mesh corporate_tower_mesh();
Mesh corporate_band_mesh();
Mesh corporate_sign_mesh();
Mesh house_wide_body_mesh();
Mesh house_roof_mesh();  // a gable roof: five faces, the ridge along x
Mesh house_trim_mesh();

// The spot under a car in the air: three flat sixteen-sided discs facing up,
// of radius 0.5 at y = 0, 0.38 and 0.24 just above it, so that drawn
// see-through the spot is darkest in its middle.
Mesh air_shadow_mesh();

// Nitro flame tongues pointing backwards along -z from the origin.
Mesh flame_plume_core_mesh();
Mesh flame_plume_mesh();
Mesh flame_plume_tip_mesh();

}  // namespace racer_mesh

namespace playtest {

// The five street furniture meshes in furniture pool order: a pole with an
// arm and head toward +z; a squat post with cap and side stubs; a slab on two
// legs over a low block; a post on a foot with arm, plate and tip; a pole with
// an arm and an upright panel.
std::array<render_gpu::mesh::Mesh, 5> racer_furniture_pool_meshes();

// The four obstacle meshes in obstacle pool order, prop i carrying mesh
// i mod 4: the dome, the cactus, the rock slab, the barrel cactus.
std::array<render_gpu::mesh::Mesh, 4> obstacle_pool_meshes();

}  // namespace playtest
