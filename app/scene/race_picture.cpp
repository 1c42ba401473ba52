#include "scene/race_picture.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/ground.h"
#include "route/route_quads.h"
#include "scene/buildings.h"
#include "scene/caption.h"
#include "scene/car_props.h"
#include "scene/map_props.h"
#include "scene/offscreen_frame.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/race_scene.h"
#include "scene/race_view.h"
#include "scene/ramp_view.h"
#include "scene/route_props.h"
#include "scene/scene_poses.h"
#include "scene/scenery.h"
#include "scene/view_clearance.h"

namespace playtest {
namespace race_picture {

using render_gpu::mesh::Mesh;
using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;
using render_gpu::renderer::Renderer;

// The props of the picture; they own their GPU objects until it is read
// back, and stay where they are as more are made, so that the draw list can
// point at them.
struct PictureProps {
  std::deque<Prop> props;

  Prop& add(Prop prop, bool outline) {
    prop.outline = outline;
    return props.emplace_back(std::move(prop));
  }
};

// A pool of every mesh at one place, for the pools of one mesh.
std::function<const Mesh&(std::size_t)> every_place(const Mesh& mesh) {
  return [&mesh](std::size_t) -> const Mesh& { return mesh; };
}

// A pool of `size` made for this picture, with a prop at each place a pose
// names; the scene sequence poses onto it as onto a live pool.
std::span<Prop> one_shot_pool_for(Renderer& renderer, std::deque<std::vector<Prop>>& pools,
                                  std::size_t size, std::span<const PoolPose> poses,
                                  const std::function<const Mesh&(std::size_t)>& mesh_at) {
  return pools.emplace_back(
      one_shot_pool(renderer, size, poses, mesh_at, app::initial_prop_block()));
}

}  // namespace race_picture

skorv3d_contract::Result<std::optional<render_gpu::RgbaImage>> render_race_picture(
    const skorv_racer_sim::racer::RacerSim& racer, const racer_mesh::CarSpec& car,
    const skorv_racer_sim::road::MapSpec* map, std::optional<std::string_view> caption,
    std::uint32_t width, std::uint32_t height, const render_gpu::camera::Camera& camera,
    const std::optional<ExtraCar>& extra) {
  using namespace race_picture;
  using skorv3d_contract::Err;
  width = std::max<std::uint32_t>(width, 2);
  height = std::max<std::uint32_t>(height, 2);
  const double aspect = static_cast<double>(width) / static_cast<double>(height);
  const double b = SCENE_GROUND_HEIGHT;

  auto opened = OffscreenFrame::open(width, height, RACE_PICTURE_SKY);
  if (!opened.ok()) return Err{opened.error()};
  if (!opened->has_value()) return std::optional<render_gpu::RgbaImage>{};
  OffscreenFrame& frame = **opened;
  Renderer& renderer = frame.renderer;

  const racer_mesh::CarParts parts = racer_mesh::car_mesh(car);
  // The view as every live view builds it: the car as shown, the ramps it
  // rides, and what it keeps clear; the look of its map.
  const app::RaceView view = app::race_view(camera, aspect, app::race_follow(racer));
  const app::RaceLook look = app::race_look(map);
  const CameraUniform initial = app::initial_prop_block();
  PictureProps props;
  app::RaceSceneProps scene;

  // The road, its centre line and its rails, staged by the live route step.
  // A layer without quads (an authored map with no street in reach) draws
  // nothing. A road the GPU cannot hold ends a race in that step; here it is
  // this picture's error, so it is looked for before the step runs.
  Prop& strip = props.add(renderer.create_prop(Mesh{}, initial), false);
  std::optional<app::RouteKey> strip_key;
  app::RouteLayer centre;
  app::RouteLayer rail;
  app::RouteQuadsCache quads;
  app::refresh_route_quads(quads, racer, map, b);
  if (auto refusal = app::route_quads_refusal(quads, look.rail_height,
                                              frame.headless.device.limits().max_buffer_size)) {
    return Err{*refusal};
  }
  scene.route.emplace(app::RouteViewProps{strip, strip_key, centre, rail, quads});
  app::SideRoadProps side_roads;
  scene.side_roads = &side_roads;
  scene.ground = &props.add(
      renderer.create_prop(render_gpu::ground::ground_mesh(0.0, 0.0, 0.0), initial), false);

  // Scenery: posed once by the scene sequence's pose step into pools of the
  // live sizes, made with a prop at each place a pose names (the midground
  // only when a map is given); the billboards, buildings and furniture only
  // where there are any.
  const app::RaceSceneRacer shown{
      .sim = &racer, .map = map, .paint = racer_mesh::car_palette(car.paint)};
  const app::RaceSceneSkips skips{
      .midground = map == nullptr, .effects = true, .phase_marks = true};
  const RacerScenePoses poses = app::race_scene_poses(shown, LIVE_SCENE_POOLS, skips);
  std::deque<std::vector<Prop>> pools;
  {
    const Mesh mesa = racer_mesh::mesa_mesh();
    scene.pools.dressing =
        one_shot_pool_for(renderer, pools, DRESSING_POOL, poses.dressing, every_place(mesa));
    scene.pools.midground =
        one_shot_pool_for(renderer, pools, MIDGROUND_POOL, poses.midground, every_place(mesa));
  }
  {
    const std::array<Mesh, OBSTACLE_SHAPES> shapes = obstacle_pool_meshes();
    scene.pools.obstacles = one_shot_pool_for(
        renderer, pools, OBSTACLE_POOL, poses.obstacles,
        [&shapes](std::size_t i) -> const Mesh& { return shapes[i % shapes.size()]; });
  }
  // The ramps it rides.
  std::vector<Prop> ramps;
  {
    const Mesh wedge = ramp_wedge_mesh();
    const std::size_t n = std::min(view.follow.ramps.size(), app::RAMP_POOL);
    ramps.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      ramps.push_back(renderer.create_prop(wedge, initial));
      ramps.back().outline = true;
    }
    scene.ramps = ramps;
  }
  if (!poses.billboards.empty()) {
    const Mesh dome = scenery_dome_mesh();
    scene.pools.billboards =
        one_shot_pool_for(renderer, pools, BILLBOARD_POOL, poses.billboards, every_place(dome));
  }
  // Buildings and furniture, only on road graphs of a map with buildings.
  if (!poses.buildings.empty()) {
    const std::vector<Mesh> meshes = app::building_pool_meshes();
    scene.pools.buildings = one_shot_pool_for(
        renderer, pools, BUILDING_POOL, poses.buildings,
        [&meshes](std::size_t i) -> const Mesh& { return meshes[i / PROPS_PER_POOL_MESH]; });
  }
  if (!poses.furniture.empty()) {
    const std::array<Mesh, FURNITURE_POOL_MESHES> meshes = racer_furniture_pool_meshes();
    scene.pools.furniture = one_shot_pool_for(
        renderer, pools, FURNITURE_POOL, poses.furniture,
        [&meshes](std::size_t i) -> const Mesh& { return meshes[i / PROPS_PER_POOL_MESH]; });
  }

  // The goal beacon, on every road source.
  scene.beacon = &props.add(renderer.create_prop(racer_mesh::building_mesh(), initial), true);

  // Cars: crashed cops, cops, the player as shown and its air spot.
  const racer_mesh::CarParts police = racer_mesh::police_car_mesh(police_car_spec());
  auto police_pool = [&](std::size_t shown) {
    std::vector<app::RacerCarProps> pool;
    pool.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
      pool.push_back(app::racer_car_props(renderer, initial, police));
    }
    return pool;
  };
  std::vector<app::RacerCarProps> crashed =
      police_pool(std::min(racer.crashed_cops.size(), app::CRASHED_COP_POOL));
  std::vector<app::RacerCarProps> cops =
      police_pool(std::min(racer.heat.cops.size(), app::COP_POOL));
  scene.crashed_cops = crashed;
  scene.cops = cops;
  app::RacerCarProps own = app::racer_car_props(renderer, initial, parts);
  scene.car = &own;
  scene.air_shadow =
      &props.add(renderer.create_prop(racer_mesh::air_shadow_mesh(), initial), false);

  app::RaceSceneDraw layers =
      app::stage_race_scene(renderer, shown, view, look, scene, skips, poses);
  // The extra car, after the player's.
  std::optional<app::RacerCarProps> other;
  if (extra) {
    const racer_mesh::CarParts extra_parts = racer_mesh::car_mesh(extra->spec);
    const std::array<Rgba, 3> paint = racer_mesh::car_palette(extra->spec.paint);
    other = app::racer_car_props(renderer, initial, extra_parts);
    app::stage_car_part_uniforms(view.frame, *other, paint[0], paint[2],
                                 car_model(extra->x, extra->y, extra->z, extra->heading), 0.0);
    other->push_onto(layers.cars);
  }

  std::vector<const Prop*> draw;
  layers.append_to(draw, view.viewer);
  auto image = frame.render(draw);
  if (!image.ok()) return Err{image.error()};
  if (caption && !caption->empty()) stamp_caption(*image, *caption);
  return std::optional<render_gpu::RgbaImage>{std::move(*image)};
}

}  // namespace playtest
