#include "scene/race_picture.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "render/ground.h"
#include "render/headless.h"
#include "route/route_quads.h"
#include "scene/buildings.h"
#include "scene/caption.h"
#include "scene/car_props.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/race_view.h"
#include "scene/ramp_view.h"
#include "scene/route_props.h"
#include "scene/scenery.h"
#include "scene/view_clearance.h"

namespace playtest {
namespace race_picture {

namespace road = skorv_racer_sim::road;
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

// One outlined prop per placement, all of one mesh, onto a layer of the
// draw list (which leaves out the solid ones in the view's way).
void add_placed(Renderer& renderer, PictureProps& props, const app::RaceView& view,
                const Mesh& mesh, const ScenePlacement& placement,
                std::vector<const Prop*>& layer) {
  layer.push_back(
      &props.add(renderer.create_prop(mesh, view.block(placement.model(), placement.color)), true));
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
  Renderer renderer =
      Renderer::new_multisampled(headless.device, headless.queue,
                                 gpu::TextureFormat::Rgba8UnormSrgb, width, height, parts.body, 1);
  renderer.clear_color = RACE_PICTURE_SKY;
  // The view as every live view builds it: the car as shown, the ramps it
  // rides, and what it keeps clear.
  const app::RaceView view = app::race_view(camera, aspect, app::race_follow(racer));
  app::RaceLook look;
  look.palette = GroundPalette::for_map(map);
  look.police = racer_mesh::car_palette("police");
  const CameraUniform initial = app::initial_prop_block();
  const SceneSource source = scene_source(racer);
  PictureProps props;
  app::RaceSceneDraw layers;

  // The road, its centre line and its rails, by the live route step. A
  // layer without quads (an authored map with no street in reach) draws
  // nothing. A road the GPU cannot hold ends a race in that step; here it is
  // this picture's error, so it is looked for before the step runs.
  const std::optional<double> rail_height = route_rail_height(map);
  Prop& strip = props.add(renderer.create_prop(Mesh{}, initial), false);
  std::optional<app::RouteKey> strip_key;
  app::RouteLayer centre;
  app::RouteLayer rail;
  app::RouteQuadsCache quads;
  app::refresh_route_quads(quads, racer, map, b);
  if (auto refusal =
          app::route_quads_refusal(quads, rail_height, headless.device.limits().max_buffer_size)) {
    return Err{*refusal};
  }
  const app::RouteViewProps route{strip, strip_key, centre, rail, quads};
  app::refresh_route_view(renderer, route, racer, map, b,
                          {view.block(look.palette.road), view.block(app::ROUTE_CENTERLINE_COLOR),
                           view.block(look.palette.rail)},
                          view.viewer);
  app::race_route_draw(route, layers);

  // Side roads of a generated network: barriers even where the map has none,
  // so that a shortcut always reads as a road of its own.
  if (source == SceneSource::Network) {
    const road::RouteCursor& cursor = racer.network->cursor;
    const SideRoadLook side_look{camera, aspect, look.palette.road, look.palette.rail};
    for (Prop& p :
         secret_edge_props(racer.network->source, cursor, app::side_road_blocks(cursor.edge),
                           renderer, b, side_look, rail_height.value_or(GUARD_RAIL_HEIGHT))) {
      layers.side_roads.push_back(&props.props.emplace_back(std::move(p)));
    }
  }

  Prop& ground = props.add(
      renderer.create_prop(render_gpu::ground::ground_mesh(0.0, 0.0, 0.0), initial), false);
  app::stage_race_ground(renderer, ground, racer.car, view, look);
  layers.ground = &ground;

  // Scenery: the live frame's lists, with the midground only when a map is
  // given.
  const SceneryLists scenery =
      racer_scenery_lists(racer, {.billboards = true, .midground = map != nullptr});
  {
    const Mesh mesa = racer_mesh::mesa_mesh();
    for (const Obstacle& o : scenery.dressing) {
      add_placed(renderer, props, view, mesa, mesa_placement(o, look.palette, b), layers.dressing);
    }
    for (const Obstacle& o : scenery.midground) {
      add_placed(renderer, props, view, mesa, mesa_placement(o, look.palette, b), layers.midground);
    }
  }
  {
    const std::array<Mesh, 4> shapes = {scenery_dome_mesh(), racer_mesh::rock_slab_mesh(),
                                        racer_mesh::cactus_mesh(),
                                        racer_mesh::barrel_cactus_mesh()};
    for (const Obstacle& o : scenery.obstacles) {
      add_placed(renderer, props, view, shapes[static_cast<std::size_t>(obstacle_shape(o))],
                 obstacle_placement(o, look.palette, b), layers.obstacles);
    }
  }
  // The ramps it rides, see-through while in the view's way.
  std::vector<Prop> ramps;
  if (racer.network) {
    const Mesh wedge = ramp_wedge_mesh();
    ramps.reserve(view.follow.ramps.size());
    for (std::size_t i = 0; i < view.follow.ramps.size(); ++i) {
      ramps.push_back(renderer.create_prop(wedge, initial));
      ramps.back().outline = true;
    }
    app::stage_race_ramps(ramps, view, layers.ramps);
  }
  if (!scenery.billboards.empty()) {
    const Mesh dome = scenery_dome_mesh();
    for (const Obstacle& o : scenery.billboards) {
      add_placed(renderer, props, view, dome, billboard_placement(o, b), layers.billboards);
    }
  }

  // Buildings and furniture, only on road graphs of a map with buildings.
  const double density = map != nullptr ? map->normalized().building_density : 0.0;
  const BuildingLists buildings = racer_building_lists(racer, density);
  for (const Obstacle& plot : buildings.plots) {
    for (Prop& p : building_plot_props_next(renderer, plot, b, view.frame)) {
      layers.buildings.push_back(&props.add(std::move(p), true));
    }
  }
  if (!buildings.items.empty()) {
    const std::array<Mesh, 5> furniture = racer_furniture_pool_meshes();
    for (const Obstacle& item : buildings.items) {
      layers.furniture.push_back(&props.add(
          renderer.create_prop(furniture[furniture_shape(item)],
                               view.block(racer_furniture_model(item, b), furniture_color(item))),
          true));
    }
  }

  // The goal beacon, on every road source.
  Prop& beacon = props.add(renderer.create_prop(racer_mesh::building_mesh(), initial), true);
  app::stage_race_beacon(beacon, racer, view);
  layers.beacon = &beacon;

  // Cars: crashed cops, cops, the player as shown, the extra car, and the
  // player's air spot.
  const racer_mesh::CarParts police = racer_mesh::police_car_mesh(police_car_spec());
  std::vector<app::RacerCarProps> crashed;
  crashed.reserve(racer.crashed_cops.size());
  for (std::size_t i = 0; i < racer.crashed_cops.size(); ++i) {
    crashed.push_back(app::racer_car_props(renderer, initial, police));
  }
  std::vector<app::RacerCarProps> cops;
  cops.reserve(racer.heat.cops.size());
  for (std::size_t i = 0; i < racer.heat.cops.size(); ++i) {
    cops.push_back(app::racer_car_props(renderer, initial, police));
  }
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
