#pragma once
// The scenery that stands around the car every frame: small roadside
// obstacles (rocks and cacti), large roadside mesas, the billboards before a
// network's secret side roads and the backdrop mesas farther out. The road
// module makes all of them as Obstacle records; this file chooses which of
// them a frame shows (a window around the racer, a fixed order, a cap) and
// turns each chosen one into a placement: mesh shape, transform and colour.
//
// Selection and placement are pure functions of the racer's position, so the
// same racer state always shows the same scenery. The race frames pose props
// from pools made before the race; the caps below equal those pool sizes, so a
// frame never needs a prop the race did not make at its start.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "contract/math.h"
#include "render/prop.h"
#include "render/uniform_arena.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "sim/map_spec.h"
#include "sim/obstacle.h"
#include "sim/road_spine.h"
#include "sim/road_window.h"

namespace skorv_racer_sim::racer {
struct RacerSim;
}

namespace playtest {

using Rgba = std::array<float, 4>;
using skorv_racer_sim::road::Obstacle;

// Pool sizes, and with them the caps of the selections.
inline constexpr std::size_t OBSTACLE_POOL = 56;
inline constexpr std::size_t DRESSING_POOL = 20;
inline constexpr std::size_t BILLBOARD_POOL = 12;
inline constexpr std::size_t MIDGROUND_POOL = 24;
// Authored maps: how far around the car obstacles are looked for.
inline constexpr double AUTHORED_OBSTACLE_RADIUS = 600.0;

// The six scenery colours of a map's ground word.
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
// billboards nor midground, the off-screen frame the midground only when it is
// given a map.
struct SceneryLayers {
  bool billboards = true;
  bool midground = true;
};

// The lists of one racer by its road source: obstacles everywhere (authored
// maps: the nearest 56 within 600 of the car), mesas on the spine and on
// networks, billboards and midground on networks only.
SceneryLists racer_scenery_lists(const skorv_racer_sim::racer::RacerSim& racer,
                                 SceneryLayers layers);

// Placement ------------------------------------------------------------------

// The obstacle meshes, numbered as the shape rule counts them.
enum class ObstacleShape : std::uint8_t { Dome = 0, RockSlab = 1, Cactus = 2, BarrelCactus = 3 };

// A prop's pose: a turn about the vertical axis, translation and scale, and
// its base colour.
struct ScenePlacement {
  skorv3d_contract::math::Trs trs;
  Rgba color{};

  skorv3d_contract::math::Mat4 model() const { return trs.to_mat4(); }
  bool operator==(const ScenePlacement&) const = default;
};

// The seedless hash every placement of an object draws its turn, height and
// variants from.
std::uint32_t variant_hash(const Obstacle& object);

// The Trs of a turn by psi about the vertical axis (the mesh's +z turns to
// (sin psi, 0, cos psi)).
skorv3d_contract::math::Trs turned_trs(double psi, std::array<double, 3> pos,
                                       std::array<double, 3> scale);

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
// (narrowed to f32) and colour.
render_gpu::renderer::CameraUniform posed_block(const render_gpu::renderer::CameraUniform& frame,
                                                const skorv3d_contract::math::Mat4& model,
                                                const Rgba& color);

// Restages every posed prop of the pool with its pose over the frame's block
// and appends it to the draw list, in pose order; props without a pose this
// frame stay out of the list, so nothing left over from an earlier frame is
// drawn. A pose outside the pool is a broken invariant.
void stage_pool_poses(std::span<render_gpu::renderer::Prop> pool, std::span<const PoolPose> poses,
                      const render_gpu::renderer::CameraUniform& frame,
                      std::vector<const render_gpu::renderer::Prop*>& draw);

// Cameras inside props -----------------------------------------------------------

// How near the eye may come to a prop's box before a view leaves the prop out:
// the near plane sits 0.1 ahead of the eye and its corners reach a little
// farther, so an eye just outside a wall would still see the wall's inside.
inline constexpr double EYE_CLEARANCE = 0.25;

// Whether the eye stands in the box (centre and half size in model space)
// placed by the column-major model matrix, or within EYE_CLEARANCE world units
// of it; a point on that margin counts as in. The margin is exact for models
// made of a turn and a scale. A model that flattens the box to nothing holds
// no point, and neither does a NaN eye.
bool box_holds_eye(const std::array<float, 16>& model, const std::array<float, 3>& center,
                   const std::array<float, 3>& half_extent, const std::array<double, 3>& eye);
// The same for a prop's box under the model it was last staged with.
bool prop_holds_eye(const render_gpu::renderer::Prop& prop, const std::array<double, 3>& eye);

// What a view must keep clear: its eye and the middle of the car it follows.
struct SceneViewer {
  std::array<double, 3> eye{};
  std::array<double, 3> car{};
};
// The middle of a car standing (or flying) at (x, y, z): half a body up.
inline constexpr double CAR_MIDDLE_LIFT = 0.5;
SceneViewer scene_viewer(const std::array<double, 3>& eye, double car_x, double car_y,
                         double car_z);

// Whether the line of sight from the eye to the car's middle passes through
// the box (widened by EYE_CLEARANCE as above) or ends in it: the eye or the
// car inside, or the box standing between them. A solid prop that does so
// would hide the car behind, or around, one flat wall, so a view leaves it
// out (a ramp is drawn see-through instead).
bool box_blocks_view(const std::array<float, 16>& model, const std::array<float, 3>& center,
                     const std::array<float, 3>& half_extent, const SceneViewer& viewer);
bool prop_blocks_view(const render_gpu::renderer::Prop& prop, const SceneViewer& viewer);

// The rail quads that give way to a view: every quad whose barrier (the
// quad's top reaching `drop` down) blocks the view as a box would, with the
// whole run of its rail near the line of sight (within two station steps of
// the eye or the car), so that a stretch in the way goes as one and stays
// gone while it is in the way. A car near a rail does not sink it: the rail
// stands clear of the widest car the road's edge holds. Indices in order.
std::vector<std::size_t> rails_in_view(std::span<const RoadQuad> rails, float drop,
                                       const SceneViewer& viewer);
// Those quads sunk 40 below the road, as rails by a ramp or a crossing are.
void sink_rail_quads(std::span<RoadQuad> rails, std::span<const std::size_t> which);
// The rails a view draws: `rails` itself while nothing is in its way, else
// `scratch` filled with them and the quads in the way sunk. Every view (the
// live frames and the off-screen frame) draws its rails through this.
std::span<const RoadQuad> rails_for_view(std::span<const RoadQuad> rails, float drop,
                                         const SceneViewer& viewer, std::vector<RoadQuad>& scratch);

// The same for a ramp wedge placed by the model (ramp_wedge_mesh's unit
// wedge): only the solid under its slope counts, not the air over it.
bool wedge_blocks_view(const std::array<float, 16>& model, const SceneViewer& viewer);

// The see-through alpha of a ramp that blocks the view.
inline constexpr float SEE_THROUGH_ALPHA = 0.4f;
// How far off the line of sight a ramp starts to thin out for a view that
// looks back at the car.
inline constexpr double RAMP_FADE_REACH = 6.0;
// The alpha of a ramp's wedge (placed by the model) in a view: see-through
// while it blocks the view; for a view looking back at the car from farther
// along the ramp, thinning from opaque to see-through as the line of sight
// comes from RAMP_FADE_REACH to EYE_CLEARANCE of it, so that it never turns
// in one frame; opaque otherwise.
float ramp_view_alpha(const std::array<float, 16>& model, const SceneViewer& viewer);

// The ground every race runs on: the cars are stepped over height 0, and the
// ground disc, the road and the scenery stand there whatever the car does,
// so that a car in the air is seen above them.
inline constexpr double SCENE_GROUND_HEIGHT = 0.0;

// The ramps' wedges.
inline constexpr Rgba RAMP_COLOR = {0.86f, 0.72f, 0.2f, 1.0f};

// Where a ramp's wedge stands: its high end down the road at the lip, as long
// as the deck and as high as its grade lifts the deck, on the base. It is
// as wide as the part of the road the deck covers: a drawn ramp stroke
// longer than the road is wide still launches from anywhere on it, but the
// wedge stops at the road's edges. `road_half_width` is the half width of
// the ramp's edge.
ScenePlacement ramp_placement(const SceneRamp& ramp, double road_half_width, double base);

// A ramp around a racer with the half width of its road.
struct RampInReach {
  SceneRamp ramp;
  double road_half_width = 0.0;
};
// The ramps around a racer: racer_scene_ramps from its cursor's block, none
// off road graphs. A frame finds them once for all its steps.
std::vector<RampInReach> racer_ramps_in_reach(const skorv_racer_sim::racer::RacerSim& racer);

// Those ramps placed on the base, each see-through while it blocks the view.
std::vector<ScenePlacement> racer_ramp_placements(std::span<const RampInReach> ramps, double base,
                                                  const SceneViewer& viewer);

// How far above the simulated car the car is drawn. The simulation keeps a
// car on the road over a ramp's deck and launches it from the road at the
// lip; drawn, the car rides up the wedge's slope instead, and in the air that
// lift runs down evenly to nothing by the landing, so the car leaves the lip
// at the lip's height and lands where the simulation lands it. `gravity` is
// the car tuning's. Nothing off the decks, on the ground.
double ramp_ride_lift(const skorv_racer_sim::racer::RacerSim& racer,
                      std::span<const RampInReach> ramps, double gravity);
// The soft spot on the road under a car in the air (`shown` as shown_car
// gives it): about the car's footprint just off the ground, shrinking to
// 0.4 of it and fading to a fifth as the car climbs, just over the centre
// line; none for a car on the ground or up a ramp's slope, or within a
// hand's breadth of the base. Its alpha is one layer's of air_shadow_mesh:
// the layers darken its middle to about half and leave its rim faint.
inline constexpr Rgba AIR_SHADOW_COLOR = {0.02f, 0.02f, 0.025f, 0.2f};
// The height at which the spot is smallest and faintest.
inline constexpr double AIR_SHADOW_FADE_HEIGHT = 12.0;
std::optional<ScenePlacement> air_shadow_placement(const skorv_racer_sim::racer::CarState& shown,
                                                   double base);

// The racer's car as the views draw and follow it: lifted by that much.
skorv_racer_sim::racer::CarState shown_car(const skorv_racer_sim::racer::RacerSim& racer,
                                           std::span<const RampInReach> ramps, double gravity);

}  // namespace playtest
