#include "scene/race_picture.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/ground.h"
#include "render/headless.h"
#include "route/route_quads.h"
#include "scene/buildings.h"
#include "scene/caption.h"
#include "scene/car_props.h"
#include "scene/map_props.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/race_view.h"
#include "scene/ramp_view.h"
#include "scene/route_props.h"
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

// A pool of `size` made for this picture and posed onto a layer of the draw
// list as the live pools are.
void stage_one_shot_pool(Renderer& renderer, std::deque<std::vector<Prop>>& pools, std::size_t size,
                         std::span<const PoolPose> poses,
                         const std::function<const Mesh&(std::size_t)>& mesh_at,
                         const app::RaceView& view, std::vector<Prop*>& layer) {
  std::vector<Prop>& pool =
      pools.emplace_back(one_shot_pool(renderer, size, poses, mesh_at, app::initial_prop_block()));
  stage_pool_poses(pool, poses, view.frame, layer);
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

  auto requested = render_gpu::headless::request_headless_device();
  if (!requested.ok()) return Err{requested.error()};
  if (!requested->has_value()) return std::optional<render_gpu::RgbaImage>{};
  render_gpu::headless::HeadlessDevice headless = std::move(**requested);

  const racer_mesh::CarParts parts = racer_mesh::car_mesh(car);
  Renderer renderer = Renderer::new_multisampled(
      headless.device, headless.queue, gpu::TextureFormat::Rgba8UnormSrgb, width, height, 1);
  renderer.clear_color = RACE_PICTURE_SKY;
  // The view as every live view builds it: the car as shown, the ramps it
  // rides, and what it keeps clear; the look of its map.
  const app::RaceView view = app::race_view(camera, aspect, app::race_follow(racer));
  const app::RaceLook look = app::race_look(map);
  const CameraUniform initial = app::initial_prop_block();
  PictureProps props;
  app::RaceSceneDraw layers;

  // The road, its centre line and its rails, by the live route step. A
  // layer without quads (an authored map with no street in reach) draws
  // nothing. A road the GPU cannot hold ends a race in that step; here it is
  // this picture's error, so it is looked for before the step runs.
  Prop& strip = props.add(renderer.create_prop(Mesh{}, initial), false);
  std::optional<app::RouteKey> strip_key;
  app::RouteLayer centre;
  app::RouteLayer rail;
  app::RouteQuadsCache quads;
  app::refresh_route_quads(quads, racer, map, b);
  if (auto refusal = app::route_quads_refusal(quads, look.rail_height,
                                              headless.device.limits().max_buffer_size)) {
    return Err{*refusal};
  }
  const app::RouteViewProps route{strip, strip_key, centre, rail, quads};
  app::stage_race_route(renderer, route, racer, map, view, look);
  app::race_route_draw(route, layers);
  app::SideRoadProps side_roads;
  app::stage_race_side_roads(renderer, side_roads, racer, view, look, layers.side_roads);

  Prop& ground = props.add(
      renderer.create_prop(render_gpu::ground::ground_mesh(0.0, 0.0, 0.0), initial), false);
  app::stage_race_ground(renderer, ground, racer.car, view, look);
  layers.ground = &ground;

  // Scenery: the live frame's poses into pools of the live sizes, with the
  // midground only when a map is given.
  const RacerScenePoses poses = racer_scene_poses(
      racer, map, {.billboards = true, .midground = map != nullptr}, ScenePoolSizes{}, b);
  std::deque<std::vector<Prop>> pools;
  {
    const Mesh mesa = racer_mesh::mesa_mesh();
    stage_one_shot_pool(renderer, pools, DRESSING_POOL, poses.dressing, every_place(mesa), view,
                        layers.dressing);
    stage_one_shot_pool(renderer, pools, MIDGROUND_POOL, poses.midground, every_place(mesa), view,
                        layers.midground);
  }
  {
    const std::array<Mesh, OBSTACLE_SHAPES> shapes = obstacle_pool_meshes();
    stage_one_shot_pool(
        renderer, pools, OBSTACLE_POOL, poses.obstacles,
        [&shapes](std::size_t i) -> const Mesh& { return shapes[i % shapes.size()]; }, view,
        layers.obstacles);
  }
  // The ramps it rides, see-through while in the view's way.
  std::vector<Prop> ramps;
  {
    const Mesh wedge = ramp_wedge_mesh();
    const std::size_t n = std::min(view.follow.ramps.size(), app::RAMP_POOL);
    ramps.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      ramps.push_back(renderer.create_prop(wedge, initial));
      ramps.back().outline = true;
    }
    app::stage_race_ramps(ramps, view, layers.ramps);
  }
  if (!poses.billboards.empty()) {
    const Mesh dome = scenery_dome_mesh();
    stage_one_shot_pool(renderer, pools, BILLBOARD_POOL, poses.billboards, every_place(dome), view,
                        layers.billboards);
  }

  // Buildings and furniture, only on road graphs of a map with buildings.
  if (!poses.buildings.empty()) {
    const std::vector<Mesh> meshes = app::building_pool_meshes();
    stage_one_shot_pool(
        renderer, pools, BUILDING_POOL, poses.buildings,
        [&meshes](std::size_t i) -> const Mesh& { return meshes[i / PROPS_PER_POOL_MESH]; }, view,
        layers.buildings);
  }
  if (!poses.furniture.empty()) {
    const std::array<Mesh, FURNITURE_POOL_MESHES> meshes = racer_furniture_pool_meshes();
    stage_one_shot_pool(
        renderer, pools, FURNITURE_POOL, poses.furniture,
        [&meshes](std::size_t i) -> const Mesh& { return meshes[i / PROPS_PER_POOL_MESH]; }, view,
        layers.furniture);
  }

  // The goal beacon, on every road source.
  Prop& beacon = props.add(renderer.create_prop(racer_mesh::building_mesh(), initial), true);
  app::stage_race_beacon(beacon, racer, view);
  layers.beacon = &beacon;

  // Cars: crashed cops, cops, the player as shown, the extra car, and the
  // player's air spot.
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
  app::stage_race_police(cops, crashed, racer, view, look, layers.police);

  app::RacerCarProps own = app::racer_car_props(renderer, initial, parts);
  app::stage_race_own_car(own, racer, racer_mesh::car_palette(car.paint), 0.0, view);
  own.push_onto(layers.cars);
  std::optional<app::RacerCarProps> other;
  if (extra) {
    const racer_mesh::CarParts extra_parts = racer_mesh::car_mesh(extra->spec);
    const std::array<Rgba, 3> paint = racer_mesh::car_palette(extra->spec.paint);
    other = app::racer_car_props(renderer, initial, extra_parts);
    app::stage_car_part_uniforms(view.frame, *other, paint[0], paint[2],
                                 car_model(extra->x, extra->y, extra->z, extra->heading), 0.0);
    other->push_onto(layers.cars);
  }
  Prop& shadow = props.add(renderer.create_prop(racer_mesh::air_shadow_mesh(), initial), false);
  app::stage_race_air_shadow(shadow, view.follow.car, view, layers.effects);

  auto target = render_gpu::headless::make_color_target(headless.device, width, height);
  if (!target.ok()) return Err{target.error()};
  auto target_view = target->create_view();
  if (!target_view.ok()) return Err{target_view.error()};
  std::vector<const Prop*> draw;
  layers.append_to(draw, view.viewer);
  renderer.render_props(*target_view, draw);

  auto image = render_gpu::headless::read_color_texture(headless.device, headless.queue, *target,
                                                        width, height);
  if (!image.ok()) return Err{image.error()};
  if (caption && !caption->empty()) stamp_caption(*image, *caption);
  return std::optional<render_gpu::RgbaImage>{std::move(*image)};
}

}  // namespace playtest
