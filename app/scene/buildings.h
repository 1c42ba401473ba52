#pragma once
// Buildings and street furniture along the roads of a graph with a building
// density above zero. The road module hands out building plots and furniture
// items as Obstacle records; this file chooses the ones a frame shows, keeps
// them off the corridors of a network's secret side roads, and makes each plot
// a building of one of four kinds (three part meshes with their colours, one
// turn and one height) and each item one of five furniture shapes.
//
// Everything is a pure function of the plot or item, so one plot is the same
// building in every frame, in the live frames and in the race picture.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "contract/math.h"
#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "scene/scenery.h"
#include "sim/obstacle.h"

namespace skorv_racer_sim::racer {
struct RacerSim;
}

namespace playtest {

// Each building mesh and each furniture shape has this many props in its pool,
// and no frame shows more plots of one kind or items of one shape.
inline constexpr std::size_t PROPS_PER_POOL_MESH = 48;
inline constexpr std::size_t BUILDING_POOL_MESHES = 13;
inline constexpr std::size_t FURNITURE_POOL_MESHES = 5;
inline constexpr std::size_t BUILDING_POOL = BUILDING_POOL_MESHES * PROPS_PER_POOL_MESH;
inline constexpr std::size_t FURNITURE_POOL = FURNITURE_POOL_MESHES * PROPS_PER_POOL_MESH;
// At most this many plots and items in a frame's lists.
inline constexpr std::size_t BUILDING_LIST_CAP = 48;
inline constexpr std::size_t FURNITURE_LIST_CAP = 48;
// Authored maps: how far around the car plots and items are looked for.
inline constexpr double AUTHORED_BUILDING_RADIUS = 500.0;

// Numbered as the race frames count them.
enum class BuildingKind : std::uint8_t { Grocery = 0, GasStation = 1, Corporate = 2, House = 3 };

// The three hashes of a plot: the plot hash picks corner plots and the kind
// within a district, the district hash (shared by every plot of one edge)
// picks the district, the variant hash turn, height, colour and mesh variants.
std::uint32_t plot_hash(const Obstacle& plot);
std::uint32_t district_hash(const Obstacle& plot);

// Near the start of its edge with plot hash bits 0 and 1 clear: the plots
// the road module sets farther out, and always gas stations.
bool is_corner_plot(const Obstacle& plot);
BuildingKind building_kind(const Obstacle& plot);
// The building pool mesh indices of the plot's three parts (a house's body is
// the plain box 9 or the wide body 10).
std::array<std::size_t, 3> building_part_meshes(const Obstacle& plot);

// Selection ------------------------------------------------------------------

// The plots of the MAIN edges of blocks c to c + 4 (block c's from 60 behind
// `along`), without those that reach a secret side road's corridor, in block
// order, at most 48. Density goes to the road module, which clamps it.
std::vector<Obstacle> racer_scene_buildings(std::uint64_t block, double along, double density);
// The furniture items likewise.
std::vector<Obstacle> racer_scene_furniture(std::uint64_t block, double along);

// The plots and items a frame of one racer shows.
struct BuildingLists {
  std::vector<Obstacle> plots;
  std::vector<Obstacle> items;

  bool operator==(const BuildingLists&) const = default;
};

// By road source: none on the plain spine or at a density of 0 or less (or
// NaN); on a network the lists above; on an authored map the nearest 48 of
// each within 500 of the car.
BuildingLists racer_building_lists(const skorv_racer_sim::racer::RacerSim& racer, double density);

// Shapes and poses -------------------------------------------------------------

// The model matrix all three parts of the plot's building share: a quarter
// turn, the plot's width, a height in proportion to it.
skorv3d_contract::math::Mat4 racer_building_model(const Obstacle& plot, double base);
// The colours of parts 0, 1 and 2.
std::array<Rgba, 3> racer_building_prop_colors(const Obstacle& plot);

// The furniture pool mesh index of an item, 0 to 4.
std::size_t furniture_shape(const Obstacle& item);
// A quarter turn, the item's footprint and an absolute height of its shape.
skorv3d_contract::math::Mat4 racer_furniture_model(const Obstacle& item, double base);
Rgba furniture_color(const Obstacle& item);

// The mesh of building pool index m (0 to 12), built afresh; an index past the
// pool is a broken invariant.
render_gpu::mesh::Mesh building_pool_mesh(std::size_t m);

// Pools ------------------------------------------------------------------------

// Plots into the building pool (the props of mesh m at 48 m to 48 m + 47):
// each kind takes the next of its 48 places, and a plot whose kind has none
// left is skipped; three poses per plot, part 0 first. A pool smaller than
// the full 624 gets no pose past its end.
std::vector<PoolPose> building_pool_poses(std::span<const Obstacle> plots, double base,
                                          std::size_t pool_size = BUILDING_POOL);
// Items into the furniture pool, 48 places per shape.
std::vector<PoolPose> furniture_pool_poses(std::span<const Obstacle> items, double base,
                                           std::size_t pool_size = FURNITURE_POOL);

}  // namespace playtest
