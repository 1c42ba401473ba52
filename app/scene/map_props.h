#pragma once
// The props of a race's road and scenery, made once per race (and again when
// the map changes): the road surface, the rail barriers and the centre line,
// whose vertices the frames rewrite as the car moves, and fixed pools of
// scenery props (fork billboards, buildings, street furniture, backdrop mesas)
// that the frames pose, colour and pick from every frame. Making every pooled
// prop up front means no GPU buffer is made while racing, and a pool never
// grows: a frame that wants more of one mesh than its pool holds shows fewer.
//
// Also the thin bar between the two views of the couch race.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/mesh.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace app {

using render_gpu::renderer::CameraUniform;
using render_gpu::renderer::Prop;
using render_gpu::renderer::Renderer;

// The pools' sizes and layout are the scenery's (scene/scenery.h,
// scene/buildings.h): the props of pool mesh m sit at 48 m to 48 m + 47.

// The per-race static and pooled props. Every prop is made with the initial
// prop block; the rail, the billboards, both pools and the mesas are inked
// with the outline, the road and the centre line are not.
struct RacerMapProps {
  Prop route;                      // the road surface; without a street in reach it draws nothing
  std::optional<Prop> rail;        // "curb" and "guard" maps with rail quads only
  std::optional<Prop> centerline;  // when there are dashes
  std::vector<Prop> billboards;    // 12 fork billboards, or none
  std::vector<Prop> buildings;     // the building pool: 624 props, or none
  std::vector<Prop> furniture;     // the street furniture pool: 240 props, or none
  std::vector<Prop> midground;     // 24 backdrop mesas, or none
};

// The map props of a racer: the route layers around it at base height 0 and,
// with full scenery on, the billboards on any road graph, the building and
// furniture pools on a road graph when the map's building density is above 0,
// and the backdrop mesas on generated roads.
RacerMapProps racer_map_props(Renderer& renderer, const skorv_racer_sim::racer::RacerSim& racer,
                              const skorv_racer_sim::road::MapSpec& map, bool full_scenery);

// The 13 building meshes in pool order: grocery body, band and sign; gas
// canopy, kiosk and sign; corporate tower, band and sign; house box, wide
// body, roof and trim.
std::vector<render_gpu::mesh::Mesh> building_pool_meshes();

// The production shared by both pools: each step makes the next prop, taking
// the meshes in order and making 48 of each, outline on.
struct PoolProduction {
  std::vector<render_gpu::mesh::Mesh> meshes;
  std::size_t made = 0;
};
// The next prop, or nothing once 48 of every mesh exist.
std::optional<Prop> building_pool_props_next(Renderer& renderer, PoolProduction& production,
                                             const CameraUniform& block);

// The building pool: 624 props.
std::vector<Prop> racer_building_pool(Renderer& renderer);
// The street furniture pool: 240 props.
std::vector<Prop> racer_furniture_pool(Renderer& renderer);

// The bar between the couch race's two views, in clip-space units: the full
// width, reaching down 8 / h from the top edge for a top band h pixels high.
// Always four vertices, so the frame can rewrite it in place; a band of
// height 0 gets a bar of no height, which draws nothing.
render_gpu::mesh::Mesh couch_divider_mesh(std::uint32_t top_band_height);

}  // namespace app
