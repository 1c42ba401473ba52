/*
 * Makes a race's road layers and its pooled scenery props once, up front. racer_map_props always
 * makes the road surface. It adds a rail only when the normalised map has a rail height and rail
 * quads exist, and a centre line only when dashes exist. With full scenery on and a road network
 * present, it adds billboards; building and furniture pools when building density is positive; and
 * mesas on generated roads. Both pools are made by stepping a PoolProduction, which makes
 * PROPS_PER_POOL_MESH props for each mesh in mesh order. A pooled prop's index divided by that
 * count therefore gives its mesh.
 */
#include "scene/map_props.h"

#include "scene/buildings.h"

#include <utility>

#include "route/route_quads.h"
#include "scene/car_props.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/route_props.h"
#include "sim/graph_source.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
using render_gpu::mesh::Mesh;
using render_gpu::mesh::Vec3;

Prop outlined(Renderer& renderer, const Mesh& mesh, const CameraUniform& block) {
  Prop p = renderer.create_prop(mesh, block);
  p.outline = true;
  return p;
}

// Each copy is a separate outlined prop made from the same mesh, so the frames can pose each one
// on its own.
std::vector<Prop> copies(Renderer& renderer, const Mesh& mesh, const CameraUniform& block,
                         std::size_t count) {
  std::vector<Prop> props;
  props.reserve(count);
  for (std::size_t i = 0; i < count; ++i) props.push_back(outlined(renderer, mesh, block));
  return props;
}

// The meshes are moved into the production, and the reserve matches the exact number of props
// stepping will make.
std::vector<Prop> pool(Renderer& renderer, std::vector<Mesh> meshes) {
  const CameraUniform block = initial_prop_block();
  PoolProduction production{std::move(meshes), 0};
  std::vector<Prop> props;
  props.reserve(production.meshes.size() * playtest::PROPS_PER_POOL_MESH);
  while (std::optional<Prop> p = building_pool_props_next(renderer, production, block)) {
    props.push_back(std::move(*p));
  }
  return props;
}

}  // namespace

std::vector<Mesh> building_pool_meshes() {
  std::vector<Mesh> meshes;
  meshes.reserve(playtest::BUILDING_POOL_MESHES);
  for (std::size_t m = 0; m < playtest::BUILDING_POOL_MESHES; ++m) {
    meshes.push_back(playtest::building_pool_mesh(m));
  }
  return meshes;
}

std::optional<Prop> building_pool_props_next(Renderer& renderer, PoolProduction& production,
                                             const CameraUniform& block) {
  // With P props per mesh, made values from 2P to 3P - 1 all pick mesh 2. Once made reaches P
  // times the mesh count, the mesh index runs past the end and stepping stops.
  const std::size_t mesh = production.made / playtest::PROPS_PER_POOL_MESH;
  if (mesh >= production.meshes.size()) return std::nullopt;
  // made only grows when a prop is returned, so calls after the end keep returning nothing.
  ++production.made;
  return outlined(renderer, production.meshes[mesh], block);
}

std::vector<Prop> racer_building_pool(Renderer& renderer) {
  return pool(renderer, building_pool_meshes());
}

std::vector<Prop> racer_furniture_pool(Renderer& renderer) {
  // The fixed array is moved into a vector because pool takes its meshes that way.
  std::array<Mesh, playtest::FURNITURE_POOL_MESHES> five = playtest::racer_furniture_pool_meshes();
  return pool(renderer, std::vector<Mesh>(std::make_move_iterator(five.begin()),
                                          std::make_move_iterator(five.end())));
}

RacerMapProps racer_map_props(Renderer& renderer, const skorv_racer_sim::racer::RacerSim& racer,
                              const road::MapSpec& map, bool full_scenery) {
  const CameraUniform block = initial_prop_block();
  // The rail height and the building density are read from this normalised copy.
  const road::MapSpec normal = map.normalized();

  // The quads and scratch meshes go once their props exist.
  playtest::RouteQuads route = playtest::racer_scene_route_quads(racer, &map, 0.0);
  // The initialisers follow field order: route, then rail, centerline, billboards, buildings,
  // furniture and midground, all empty at first.
  RacerMapProps props{create_route_prop(renderer, route_surface_mesh(route.strip), block),
                      std::nullopt,
                      std::nullopt,
                      {},
                      {},
                      {},
                      {}};

  const std::optional<double> rail_height = playtest::route_rail_height(&normal);
  // A rail needs both a rail height from the map and at least one rail quad.
  if (rail_height && !route.rails.empty()) {
    props.rail = create_route_prop(
        renderer,
        racer_mesh::rail_barrier_strip_mesh(route.rails, static_cast<float>(*rail_height)), block);
    props.rail->outline = true;
  }

  const std::vector<playtest::RoadQuad> dashes = playtest::racer_scene_centerline_quads(racer, 0.0);
  if (!dashes.empty())
    props.centerline = create_route_prop(renderer, route_surface_mesh(dashes), block);

  // Without full scenery, or with no road network, only the road layers are returned and every
  // pool stays empty.
  if (!full_scenery || !racer.network) return props;
  props.billboards =
      copies(renderer, playtest::scenery_dome_mesh(), block, playtest::BILLBOARD_POOL);
  // A density of 0 or below leaves both the building and the furniture pool empty.
  if (normal.building_density > 0.0) {
    props.buildings = racer_building_pool(renderer);
    props.furniture = racer_furniture_pool(renderer);
  }
  // Backdrop mesas stand along generated blocks; an authored map has none.
  if (!racer.network->source.is_authored()) {
    props.midground = copies(renderer, racer_mesh::mesa_mesh(), block, playtest::MIDGROUND_POOL);
  }
  return props;
}

Mesh couch_divider_mesh(std::uint32_t top_band_height) {
  // A band of no height has no divider: the bar collapses onto the top edge.
  const float y0 = top_band_height == 0
                       ? 1.0f
                       : static_cast<float>(-8.0 / static_cast<double>(top_band_height)) + 1.0f;
  Mesh m;
  const Vec3 normal = {0.0f, 0.0f, 1.0f};
  m.vertices = {{{-1.0f, y0, 0.0f}, normal},
                {{1.0f, y0, 0.0f}, normal},
                {{-1.0f, 1.0f, 0.0f}, normal},
                {{1.0f, 1.0f, 0.0f}, normal}};
  // Two triangles, (0, 1, 2) and (2, 1, 3), cover the quad.
  m.indices = {0, 1, 2, 2, 1, 3};
  return m;
}

}  // namespace app
