/*
 * Checks how map props are built: the couch divider's corners for each window height, the order of
 * the building pool's thirteen meshes, and, on the GPU through the RouteGpuTest fixture's
 * renderer, what racer_map_props gives for each preset. The GPU tests compare the route and rail
 * against playtest's route quads, check the pools' sizes and mesh order, and check that an empty
 * route issues no draw. They also check that a racer and its clone give the same route. preset and
 * racer_for turn a preset name into the map spec and racer these tests share.
 */
#include "scene/map_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_quads.h"
#include "scene/buildings.h"
#include "scene/car_props.h"
#include "scene/prop_meshes.h"
#include "scene/tests/route_test_support.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace map_props_test {

namespace road = skorv_racer_sim::road;
using render_gpu::mesh::Mesh;
using render_gpu::renderer::Prop;
using route_test::RouteGpuTest;
using skorv_racer_sim::racer::RacerSim;

// Scans the presets by name. An unknown name records a non-fatal failure and returns a default
// MapSpec, so the rest of that test still runs against an empty spec.
road::MapSpec preset(std::string_view name) {
  for (auto& [n, spec] : road::map_presets()) {
    if (n == name) return spec;
  }
  ADD_FAILURE() << "no preset " << name;
  return {};
}

// The racer a race state builds for a map, turned along the road.
RacerSim racer_for(const road::MapSpec& map) {
  RacerSim r = RacerSim::new_map(61474, map);
  // acos(-1)/2 is π/2. The turn is applied only when the racer has no network; otherwise the car
  // keeps the heading new_map gave it.
  if (!r.network) r.car.heading = std::acos(-1.0) / 2;
  return r;
}

// The couch divider -------------------------------------------------------------

TEST(CouchDivider, ReachesDownEightPixelsOfTheTopBand) {
  // y0 is the expected bottom edge, 1 - 8/height in clip space. For 400 that is 1 - 0.02 = 0.98,
  // checked again at the end. For height 1 it is -7, below the screen and not clamped. Height 0
  // expects y0 = 1, a zero-height strip at the top rather than a division by zero.
  const struct {
    std::uint32_t height;
    float y0;
  } cases[] = {{8, 0.0f},
               {400, static_cast<float>(-8.0 / 400.0) + 1.0f},
               {1, -7.0f},
               {UINT32_MAX, static_cast<float>(-8.0 / 4294967295.0) + 1.0f},
               {0, 1.0f}};
  for (const auto& c : cases) {
    const Mesh m = app::couch_divider_mesh(c.height);
    ASSERT_EQ(m.vertices.size(), 4u) << c.height;
    // Two triangles sharing the 1-2 edge cover the quad.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    const render_gpu::mesh::Vec3 corners[4] = {{-1, c.y0, 0}, {1, c.y0, 0}, {-1, 1, 0}, {1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(m.vertices[i].position, corners[i]) << c.height << " corner " << i;
      EXPECT_EQ(m.vertices[i].normal, (render_gpu::mesh::Vec3{0, 0, 1}));
      // Catches the infinity or NaN that height 0 or 1 could produce if the mesh divided by it.
      EXPECT_TRUE(std::isfinite(m.vertices[i].position[1]));
    }
  }
  EXPECT_NEAR(app::couch_divider_mesh(400).vertices[0].position[1], 0.98, 1e-6);
}

// Pool slots 2 to 8 follow the named list, so named[i] is compared with meshes[2 + i]. Slots 10 to
// 12 are the house parts. Slots 0, 1 and 9 are plain boxes of 24 vertices and 36 indices.
TEST(BuildingPoolMeshes, ThirteenInPoolOrder) {
  const auto meshes = app::building_pool_meshes();
  ASSERT_EQ(meshes.size(), 13u);
  const Mesh named[] = {racer_mesh::grocery_sign_mesh(),    racer_mesh::gas_canopy_mesh(),
                        racer_mesh::gas_kiosk_mesh(),       racer_mesh::gas_sign_mesh(),
                        racer_mesh::corporate_tower_mesh(), racer_mesh::corporate_band_mesh(),
                        racer_mesh::corporate_sign_mesh()};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(meshes[2 + i].vertices, named[i].vertices) << "mesh " << 2 + i;
  }
  EXPECT_EQ(meshes[10].vertices, racer_mesh::house_wide_body_mesh().vertices);
  EXPECT_EQ(meshes[11].vertices, racer_mesh::house_roof_mesh().vertices);
  EXPECT_EQ(meshes[12].vertices, racer_mesh::house_trim_mesh().vertices);
  // The three plain boxes: grocery body and band, house box.
  for (size_t i : {0u, 1u, 9u}) {
    EXPECT_EQ(meshes[i].vertices.size(), 24u) << i;
    EXPECT_EQ(meshes[i].indices.size(), 36u) << i;
  }
  // top starts at 0, so the check finds the box's highest vertex, which must be 0.7.
  float top = 0;
  for (const auto& v : meshes[0].vertices) top = std::max(top, v.position[1]);
  EXPECT_FLOAT_EQ(top, 0.7f);
}

// Map props on the GPU -------------------------------------------------------------

class MapProps : public RouteGpuTest {};

// Props that still carry the initial uniform block have not been staged yet. An empty list passes
// without checks.
void expect_initial(const std::vector<Prop>& props, bool outline, const char* what) {
  const auto initial = app::initial_prop_block();
  for (const Prop& p : props) {
    EXPECT_EQ(p.uniform, initial) << what;
    EXPECT_EQ(p.outline, outline) << what;
  }
}

TEST_F(MapProps, PresetsGiveTheirLayersAndPools) {
  auto r = make_renderer();
  // Only whether rail_top has a value is compared, not the value itself. The lean cases (full
  // false) expect all four pools empty. DESERT HIGHWAY expects no rail and no pools either way.
  const struct {
    const char* map;
    bool full;
    std::optional<float> rail_top;
    size_t billboards, buildings, furniture, midground;
  } cases[] = {
      {"DESERT HIGHWAY", true, std::nullopt, 0, 0, 0, 0},
      {"DESERT HIGHWAY", false, std::nullopt, 0, 0, 0, 0},
      {"CANYON FORKS", true, 0.85f, 12, 624, 240, 24},
      {"CANYON FORKS", false, 0.85f, 0, 0, 0, 0},
      {"CITY", true, 0.3f, 12, 624, 240, 24},
      {"SKORV CITY", true, 0.3f, 12, 624, 240, 0},
      {"SKORV CITY", false, 0.3f, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + (c.full ? " full" : " lean"));
    const road::MapSpec map = preset(c.map);
    const RacerSim racer = racer_for(map);
    const auto props = app::racer_map_props(r, racer, map, c.full);

    // The route always, as the route quads say.
    const auto quads = playtest::racer_scene_route_quads(racer, &map, 0.0);
    // Each strip quad becomes four vertices.
    EXPECT_EQ(props.route.vertex_count, quads.strip.size() * 4);
    EXPECT_TRUE(props.route.drawable());
    EXPECT_FALSE(props.route.outline);
    EXPECT_EQ(props.route.uniform, app::initial_prop_block());
    ASSERT_TRUE(props.centerline);
    EXPECT_FALSE(props.centerline->outline);
    EXPECT_EQ(props.centerline->vertex_count,
              playtest::racer_scene_centerline_quads(racer, 0.0).size() * 4);

    // A rail exists exactly when the case gives a rail_top.
    ASSERT_EQ(props.rail.has_value(), c.rail_top.has_value());
    if (props.rail) {
      EXPECT_TRUE(props.rail->outline);
      // Each rail quad becomes twelve vertices.
      EXPECT_EQ(props.rail->vertex_count, quads.rails.size() * 12);
    }
    EXPECT_EQ(props.billboards.size(), c.billboards);
    EXPECT_EQ(props.buildings.size(), c.buildings);
    EXPECT_EQ(props.furniture.size(), c.furniture);
    EXPECT_EQ(props.midground.size(), c.midground);
    expect_initial(props.billboards, true, "billboards");
    expect_initial(props.buildings, true, "buildings");
    expect_initial(props.furniture, true, "furniture");
    expect_initial(props.midground, true, "midground");
  }
}

TEST_F(MapProps, PoolsHoldFortyEightOfEachMeshInOrder) {
  auto r = make_renderer();
  const auto buildings = app::racer_building_pool(r);
  const auto furniture = app::racer_furniture_pool(r);
  ASSERT_EQ(buildings.size(), playtest::BUILDING_POOL);
  ASSERT_EQ(furniture.size(), playtest::FURNITURE_POOL);
  const auto bmeshes = app::building_pool_meshes();
  const auto fmeshes = playtest::racer_furniture_pool_meshes();
  for (size_t i = 0; i < buildings.size(); ++i) {
    // Slot i holds mesh i / 48. For example, slot 144 holds mesh 3, the gas canopy, and slot 143
    // holds mesh 2, the grocery sign.
    ASSERT_EQ(buildings[i].vertex_count, bmeshes[i / 48].vertices.size()) << i;
    ASSERT_EQ(buildings[i].index_count, bmeshes[i / 48].indices.size()) << i;
  }
  for (size_t i = 0; i < furniture.size(); ++i) {
    ASSERT_EQ(furniture[i].vertex_count, fmeshes[i / 48].vertices.size()) << i;
  }
  // Prop 48 x 3 is the first gas canopy, the one before it the last grocery sign.
  EXPECT_EQ(buildings[48 * 3].vertex_count, racer_mesh::gas_canopy_mesh().vertices.size());
  EXPECT_EQ(buildings[48 * 3 - 1].vertex_count, racer_mesh::grocery_sign_mesh().vertices.size());

  // The production stops after 48 of its last mesh and stays stopped.
  app::PoolProduction production{{racer_mesh::mesa_mesh()}, 0};
  size_t made = 0;
  const auto block = app::initial_prop_block();
  while (app::building_pool_props_next(r, production, block)) ++made;
  EXPECT_EQ(made, 48u);
  // Once the last mesh's 48 props are made, later calls keep returning false, and a default
  // production returns false at once.
  EXPECT_FALSE(app::building_pool_props_next(r, production, block));
  app::PoolProduction none;
  EXPECT_FALSE(app::building_pool_props_next(r, none, block));
}

TEST_F(MapProps, AnAuthoredMapWithNoStreetInReachDrawsNothingAndStaysValid) {
  auto r = make_renderer();
  const road::MapSpec map = preset("SKORV CITY");
  RacerSim racer = racer_for(map);
  // Moves the car far from every street, so no route piece lies in reach.
  racer.car.x = 1e6;
  racer.car.z = 1e6;
  const auto props = app::racer_map_props(r, racer, map, false);
  EXPECT_EQ(props.route.vertex_count, 0u);
  EXPECT_FALSE(props.route.drawable());
  EXPECT_FALSE(props.rail);
  EXPECT_FALSE(props.centerline);
  // The draw counter is read before the frame, so any draw issued for the empty route would raise
  // it.
  const auto draws = r.counters.draws;
  const auto image = frame(r, {&props.route});
  EXPECT_EQ(r.counters.draws, draws);
  // The sampled pixel must stay near the clear colour.
  EXPECT_TRUE(
      render_gpu::test::near_rgb(render_gpu::test::pixel(image, 32, 32), {0.05, 0.06, 0.08}));
}

TEST_F(MapProps, TheSameRacerGivesTheSameRoute) {
  auto r = make_renderer();
  for (const char* name : {"DESERT HIGHWAY", "CANYON FORKS", "SKORV CITY"}) {
    const road::MapSpec map = preset(name);
    const RacerSim racer = racer_for(map);
    const auto a = app::racer_map_props(r, racer, map, false);
    // The clone must give the same route vertex count and centre, and the same rail presence and
    // rail centre.
    const auto b = app::racer_map_props(r, racer.clone(), map, false);
    EXPECT_EQ(a.route.vertex_count, b.route.vertex_count) << name;
    EXPECT_EQ(a.route.center, b.route.center) << name;
    EXPECT_EQ(a.rail.has_value(), b.rail.has_value()) << name;
    if (a.rail) {
      EXPECT_EQ(a.rail->center, b.rail->center) << name;
    }
  }
}

}  // namespace map_props_test
