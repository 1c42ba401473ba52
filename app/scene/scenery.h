#pragma once
// The scenery that stands around the car every frame: small roadside
// obstacles (rocks and cacti), large roadside mesas, the billboards before a
// network's secret side roads and the backdrop mesas farther out. The road
// module makes all of them as Obstacle records; this file chooses which of
// them a frame shows (a window around the racer, a fixed order, a cap) and
// turns each chosen one into a placement: mesh shape, transform and colour.
//
// Selection and placement are pure functions of the racer's position, so the
// same racer state always shows the same scenery. Every view poses props from
// pools of the sizes below (the race frames make theirs before the race, the
// off-screen picture one for its single frame); the caps of the lists keep to
// those pools, so nothing a list holds is left out for want of a prop.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "contract/math.h"
#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "scene/scene_placement.h"
#include "sim/map_spec.h"
#include "sim/obstacle.h"
#include "sim/road_spine.h"
#include "sim/road_window.h"

namespace skorv_racer_sim::racer {
struct RacerSim;
}

namespace playtest {

using skorv_racer_sim::road::Obstacle;

// Pool sizes, and with them the caps of the selections.
inline constexpr std::size_t OBSTACLE_POOL = 56;
// The obstacle pool's props carry its four shapes in turn, so each shape has
// this share of them, and a list keeps no more of one shape.
inline constexpr std::size_t OBSTACLE_SHAPES = 4;
inline constexpr std::size_t OBSTACLE_SHAPE_SHARE = OBSTACLE_POOL / OBSTACLE_SHAPES;
static_assert(OBSTACLE_POOL % OBSTACLE_SHAPES == 0, "every obstacle shape gets an equal share");
inline constexpr std::size_t DRESSING_POOL = 20;
inline constexpr std::size_t BILLBOARD_POOL = 12;
inline constexpr std::size_t MIDGROUND_POOL = 24;
// Authored maps: how far around the car obstacles are looked for.
inline constexpr double AUTHORED_OBSTACLE_RADIUS = 600.0;

// The colours of a map's ground word: the one table the scenery, the road
// strips and the barriers of every view take theirs from.
struct GroundPalette {
  Rgba ground{};  // the ground disc
  Rgba road{};    // road strips
  Rgba rock{};    // domes and rock slabs
  Rgba cactus{};  // both cacti
  Rgba mesa{};    // roadside and backdrop mesas
  Rgba rail{};    // barriers

  // "city", "canyon", or the desert row for any other word (compared byte for
  // byte, so "City" is desert).
  static GroundPalette for_ground(std::string_view ground);
  // The row of the map's ground word as the map holds it; the desert row
  // without a map.
  static GroundPalette for_map(const skorv_racer_sim::road::MapSpec* map);

  bool operator==(const GroundPalette&) const = default;
};

// Where a racer's roads come from, as the scenery sees it: no road graph, a
// generated graph (a network, or the spine walked as a graph) or an authored
// map.
enum class SceneSource : std::uint8_t { PlainSpine = 0, Network = 1, Authored = 2 };
SceneSource scene_source(const skorv_racer_sim::racer::RacerSim& racer);

// Selection ------------------------------------------------------------------

// Sorts obstacles or mesas along the road, then across it (a stable sort, so
// equal keys keep their order). A key that is not a number is a broken
// invariant and ends the program with `broken`.
void order_along_road(std::vector<Obstacle>& list, std::string_view broken);

// The spine or network roadside obstacles at most 30 behind the driven
// distance, ordered by distance then lateral offset, at most 56.
std::vector<Obstacle> racer_scene_obstacles(const skorv_racer_sim::road::RoadWindow& window,
                                            double driven);

// The objects whose box centre lies within radius of (x, z), nearest first
// (ties keep their input order), at most n.
std::vector<Obstacle> nearest_authored_props(std::vector<Obstacle> objects, std::uint64_t n,
                                             double x, double z, double radius);

// The plain spine's roadside mesas, two per window segment, at most 60 behind
// the driven distance, ordered like the obstacles, at most 20.
std::vector<Obstacle> racer_scene_dressing(
    std::span<const skorv_racer_sim::road::RoadSegment> segments, double driven);

// A network's roadside mesas along the MAIN edges of blocks c to c + 4 (those
// of block c at most 60 behind `along`), in generation order, at most 20.
std::vector<Obstacle> racer_scene_graph_dressing(std::uint64_t block, double along);

// The fork billboards of the five blocks from max(c - 1, 0), uncapped (at
// most six).
std::vector<Obstacle> racer_scene_billboards(std::uint64_t block);

// A network's backdrop mesas, 110 to 330 out, like the graph dressing but
// three per 75 units and at most 24.
std::vector<Obstacle> racer_scene_midground(std::uint64_t block, double along);

// Everything of this file a frame of one racer shows.
struct SceneryLists {
  std::vector<Obstacle> obstacles;
  std::vector<Obstacle> dressing;
  std::vector<Obstacle> billboards;
  std::vector<Obstacle> midground;

  bool operator==(const SceneryLists&) const = default;
};

// Which optional layers a frame draws: the split-screen frame shows neither
// billboards nor midground, the race picture (race_picture) the midground only
// when it is given a map.
struct SceneryLayers {
  bool billboards = true;
  bool midground = true;
};

// The lists of one racer by its road source: obstacles everywhere (authored
// maps: the nearest 56 within 600 of the car), mesas on the spine and on
// networks, billboards and midground on networks only. The obstacles keep at
// most the pool's share of each shape (keep_obstacle_shares), so every one
// listed has a prop.
SceneryLists racer_scenery_lists(const skorv_racer_sim::racer::RacerSim& racer,
                                 SceneryLayers layers);

// Drops, in list order, each obstacle past the first OBSTACLE_SHAPE_SHARE of
// its shape: those the obstacle pool has no prop for.
void keep_obstacle_shares(std::vector<Obstacle>& list);

// Placement ------------------------------------------------------------------

// The obstacle meshes, numbered as the shape rule counts them.
enum class ObstacleShape : std::uint8_t { Dome = 0, RockSlab = 1, Cactus = 2, BarrelCactus = 3 };

// The seedless hash every placement of an object draws its turn, height and
// variants from.
std::uint32_t variant_hash(const Obstacle& object);

ObstacleShape obstacle_shape(const Obstacle& object);
// At the box centre on the base height, at least 0.6 wide.
ScenePlacement obstacle_placement(const Obstacle& object, const GroundPalette& palette,
                                  double base);
// A roadside or backdrop mesa.
ScenePlacement mesa_placement(const Obstacle& object, const GroundPalette& palette, double base);
// A billboard board facing along the spine at its distance.
ScenePlacement billboard_placement(const Obstacle& object, double base);

inline constexpr Rgba BILLBOARD_COLOR = {0.52f, 0.30f, 0.16f, 1.0f};

// Pools ------------------------------------------------------------------------

// One pool prop given a pose for this frame.
struct PoolPose {
  std::size_t index = 0;
  skorv3d_contract::math::Mat4 model;
  Rgba color{};

  bool operator==(const PoolPose&) const = default;
};

// The obstacle pool prop of shape k (prop i carries mesh i mod 4: dome,
// cactus, rock slab, barrel cactus) where that shape's first prop sits.
std::size_t obstacle_pool_first(ObstacleShape shape);

// Obstacles into a pool of pool_size props whose meshes repeat every four:
// each shape fills its own props in list order, and an obstacle whose shape
// has run out of props is skipped.
std::vector<PoolPose> obstacle_pool_poses(std::span<const Obstacle> obstacles,
                                          const GroundPalette& palette, double base,
                                          std::size_t pool_size = OBSTACLE_POOL);
// Mesas into a pool of one mesh: placement j to prop j while both last.
std::vector<PoolPose> mesa_pool_poses(std::span<const Obstacle> mesas, const GroundPalette& palette,
                                      double base, std::size_t pool_size);
// Billboards likewise.
std::vector<PoolPose> billboard_pool_poses(std::span<const Obstacle> billboards, double base,
                                           std::size_t pool_size = BILLBOARD_POOL);

// The block of a scenery prop: the frame's block with the pose's model matrix
// (placed relative to the frame's origin and narrowed to f32) and colour.
render_gpu::renderer::CameraUniform posed_block(const SceneFrame& frame,
                                                const skorv3d_contract::math::Mat4& model,
                                                const Rgba& color);

// Restages every posed prop of the pool with its pose over the frame's block
// and appends it to the draw list, in pose order; props without a pose this
// frame stay out of the list, so nothing left over from an earlier frame is
// drawn. A pose outside the pool is a broken invariant.
void stage_pool_poses(std::span<render_gpu::renderer::Prop> pool, std::span<const PoolPose> poses,
                      const SceneFrame& frame,
                      std::vector<const render_gpu::renderer::Prop*>& draw);
// The same onto a layer whose props a view may restage again (a solid layer
// of a race view, which sinks what nears the line of sight).
void stage_pool_poses(std::span<render_gpu::renderer::Prop> pool, std::span<const PoolPose> poses,
                      const SceneFrame& frame,
                      std::vector<render_gpu::renderer::Prop*>& draw);

// A pool of `size` places for a view of one frame (the off-screen picture):
// a prop, outline on and made with `block`, only at the places the poses
// name, of the mesh the live pool has there (`mesh_at` of the place); the
// other places hold empty props, which no pose stages. The poses then stage
// onto it as onto a pool made for a whole race.
std::vector<render_gpu::renderer::Prop> one_shot_pool(
    render_gpu::renderer::Renderer& renderer, std::size_t size, std::span<const PoolPose> poses,
    const std::function<const render_gpu::mesh::Mesh&(std::size_t)>& mesh_at,
    const render_gpu::renderer::CameraUniform& block);

}  // namespace playtest
