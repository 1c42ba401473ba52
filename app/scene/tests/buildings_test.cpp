/*
 * Tests of the building and street-furniture layer, checked against the road module that makes the
 * plots and items. many_plots and many_items gather full-density props from the first forty main
 * edges (plus the built-in city's edges for plots), and most tests walk those samples to check
 * kind, part meshes, colours, model matrix and footprint prop by prop. The selection tests compare
 * racer_scene_buildings and racer_scene_furniture with plain_selection, a direct restatement
 * through the road module's corridor test. The pool tests re-derive each pose index from the kind
 * or shape counters, so a change to the pool layout must change both sides.
 */
#include "scene/buildings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "scene/prop_meshes.h"
#include "scene/tests/racer_run.h"
#include "sim/authored_graph.h"
#include "sim/authored_scatter.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"

namespace buildings_test {

namespace road = skorv_racer_sim::road;
using playtest::BuildingKind;
using playtest::Obstacle;
using playtest::Rgba;

constexpr double kPi = std::numbers::pi;

// Box centre along x. cz is the same along z, and the pair serves as the prop's ground point;
// distance_to_edge compares that z with a road pose's y.
double cx(const Obstacle& o) {
  return (o.min_x + o.max_x) / 2.0;
}
double cz(const Obstacle& o) {
  return (o.min_z + o.max_z) / 2.0;
}

// Plots of every MAIN edge of the first blocks at full density, and those of
// the built-in city's forward edges.
std::vector<Obstacle> many_plots() {
  std::vector<Obstacle> all;
  // Density 1.0 so every plot the road module can set on these forty blocks takes part.
  for (std::uint64_t k = 0; k < 40; ++k) {
    for (const Obstacle& o : road::edge_buildings(road::main_edge(k), 1.0)) all.push_back(o);
  }
  const road::SharedAuthoredGraph city = road::AuthoredMapRef::graph();
  // Stepping by two takes every second edge of the city graph, the ones the comment above calls
  // forward.
  for (std::size_t e = 0; e < city->edges.size(); e += 2) {
    for (const Obstacle& o : road::edge_buildings(city->edges[e], 1.0)) all.push_back(o);
  }
  return all;
}

std::vector<Obstacle> many_items() {
  std::vector<Obstacle> all;
  for (std::uint64_t k = 0; k < 40; ++k) {
    for (const Obstacle& o : road::edge_furniture(road::main_edge(k))) all.push_back(o);
  }
  return all;
}

// The least distance from a point to a road edge, sampled finely.
double distance_to_edge(const road::RouteEdge& edge, double x, double y) {
  // The 0.25 step keeps the sampled minimum close to the true one, well within the 0.3 slack the
  // corridor test allows either way.
  double best = std::numeric_limits<double>::infinity();
  for (double d = 0.0; d <= edge.length + 0.25; d += 0.25) {
    const road::RoadPose p = edge.point_at(d);
    best = std::min(best, std::hypot(p.x - x, p.y - y));
  }
  return best;
}

// A corner plot is exactly one whose road-module corner factor is 1.6, and only corner plots are
// gas stations; none lies at s of 45 or more.
TEST(BuildingKinds, CornerPlotsAreGasStationsAndNothingElseIs) {
  std::size_t corners = 0;
  for (const Obstacle& plot : many_plots()) {
    const bool corner = playtest::is_corner_plot(plot);
    // The same plots the road module sets farther out.
    EXPECT_EQ(corner, road::building_corner_factor(plot.key, plot.s) == 1.6);
    EXPECT_EQ(playtest::building_kind(plot) == BuildingKind::GasStation, corner);
    if (plot.s >= 45.0) {
      EXPECT_NE(playtest::building_kind(plot), BuildingKind::GasStation);
    }
    // The bool adds 0 or 1; the count above zero shows the sample holds a corner.
    corners += corner;
  }
  EXPECT_GT(corners, 0u);
}

// Every plot of an edge shares the first plot's district hash, so no edge mixes corporate towers
// with houses; sixty blocks must still show both.
TEST(BuildingKinds, OneDistrictPerEdge) {
  std::size_t towers = 0, houses = 0;
  for (std::uint64_t k = 0; k < 60; ++k) {
    const std::vector<Obstacle> plots = road::edge_buildings(road::main_edge(k), 1.0);
    std::set<BuildingKind> kinds;
    for (const Obstacle& plot : plots) {
      EXPECT_EQ(playtest::district_hash(plot), playtest::district_hash(plots.front()));
      kinds.insert(playtest::building_kind(plot));
    }
    EXPECT_FALSE(kinds.count(BuildingKind::Corporate) && kinds.count(BuildingKind::House)) << k;
    towers += kinds.count(BuildingKind::Corporate);
    houses += kinds.count(BuildingKind::House);
  }
  EXPECT_GT(towers, 0u);
  EXPECT_GT(houses, 0u);
}

// Meshes and colours by kind: the corporate body colour follows bit 1 of the variant hash, the
// house body colour bit 4 and the house body mesh bit 5.
TEST(BuildingKinds, PartMeshesAndColours) {
  std::set<std::size_t> bodies;
  for (const Obstacle& plot : many_plots()) {
    const std::uint32_t h3 = playtest::variant_hash(plot);
    const std::array<std::size_t, 3> m = playtest::building_part_meshes(plot);
    const std::array<Rgba, 3> c = playtest::racer_building_prop_colors(plot);
    switch (playtest::building_kind(plot)) {
      case BuildingKind::Grocery:
        EXPECT_EQ(m, (std::array<std::size_t, 3>{0, 1, 2}));
        EXPECT_EQ(c[1], (Rgba{0.24f, 0.45f, 0.32f, 1}));
        break;
      case BuildingKind::GasStation:
        EXPECT_EQ(m, (std::array<std::size_t, 3>{3, 4, 5}));
        EXPECT_EQ(c[2], (Rgba{0.78f, 0.28f, 0.22f, 1}));
        break;
      case BuildingKind::Corporate:
        EXPECT_EQ(m, (std::array<std::size_t, 3>{6, 7, 8}));
        EXPECT_EQ(c[0],
                  (h3 & 2u) ? (Rgba{0.41f, 0.43f, 0.49f, 1}) : (Rgba{0.47f, 0.34f, 0.28f, 1}));
        break;
      case BuildingKind::House:
        // The wide body with bit 5; roof and trim are the same for both.
        EXPECT_EQ(m[0], (h3 & 32u) ? 10u : 9u);
        EXPECT_EQ(m[1], 11u);
        EXPECT_EQ(m[2], 12u);
        EXPECT_EQ(c[0],
                  (h3 & 16u) ? (Rgba{0.52f, 0.55f, 0.44f, 1}) : (Rgba{0.58f, 0.44f, 0.34f, 1}));
        EXPECT_EQ(c[2], (Rgba{0.88f, 0.85f, 0.78f, 1}));
        bodies.insert(m[0]);
        break;
    }
  }
  // Both bit-5 cases turn up in the sample, so the wide body (mesh 10) and the narrow one (mesh 9)
  // are both checked.
  EXPECT_EQ(bodies.size(), 2u) << "both house bodies occur";
}

TEST(BuildingModel, QuarterTurnsAndHeightsInProportion) {
  struct Band {
    double lo, hi;
  };
  // Height bands as multiples of the width w, indexed by the kind's enum value; for example band
  // {1.2, 2.6} with half_size 5 allows heights 12 to 26.
  const Band bands[4] = {{0.55, 0.70}, {0.45, 0.55}, {1.2, 2.6}, {0.4, 0.6}};
  for (const Obstacle& plot : many_plots()) {
    const skorv3d_contract::math::Mat4 m = playtest::racer_building_model(plot, 1.5);
    const std::uint32_t h3 = playtest::variant_hash(plot);
    const double w = 2.0 * plot.half_size;
    // Bits 8 and 9 of the hash choose the quarter turn: (h3 >> 8) & 3 of 3 gives 3π/2.
    const double psi = static_cast<double>((h3 >> 8) & 3u) * kPi / 2.0;
    skorv3d_contract::math::Trs want;
    const Band band = bands[static_cast<int>(playtest::building_kind(plot))];
    // A turn about the vertical axis leaves the y column alone, so m(1,1) is the height scale
    // itself.
    const double height = m.at(1, 1);  // no turn tips the vertical axis
    EXPECT_GE(height, band.lo * w * (1 - 1e-12));
    EXPECT_LE(height, band.hi * w * (1 + 1e-12));
    // The unit quaternion of a yaw psi about y, so the expected matrix is built through the same
    // Trs path and must match exactly.
    want.rot = {0, std::sin(psi / 2), 0, std::cos(psi / 2)};
    want.pos = {cx(plot), 1.5, cz(plot)};
    want.scale = {w, height, w};
    EXPECT_EQ(m, want.to_mat4());
    // Square to the world axes.
    EXPECT_NEAR(std::fabs(m.at(0, 0)) + std::fabs(m.at(0, 2)), w, 1e-9 * w);
    EXPECT_NEAR(std::fabs(m.at(0, 0)) * std::fabs(m.at(0, 2)), 0.0, 1e-9 * w * w);
    // A second call gives the same matrix, so the model is a pure function of the plot and base.
    EXPECT_EQ(playtest::racer_building_model(plot, 1.5), m);
  }
}

// How far a mesh drawn with `model` reaches outside a footprint on the ground.
double outside(const render_gpu::mesh::Mesh& mesh, const skorv3d_contract::math::Mat4& model,
               const road::Footprint& f) {
  // Transforms each vertex by the model's x and z rows and keeps the largest overshoot past the
  // footprint's half sizes; a negative result means every vertex is inside, with that much margin.
  double most = -std::numeric_limits<double>::infinity();
  for (const auto& v : mesh.vertices) {
    const auto on = [&](int r) {
      return model.at(r, 0) * v.position[0] + model.at(r, 1) * v.position[1] +
             model.at(r, 2) * v.position[2] + model.at(r, 3);
    };
    most = std::fmax(
        most, std::fmax(std::fabs(on(0) - f.x) - f.half_x, std::fabs(on(2) - f.y) - f.half_y));
  }
  return most;
}

// The footprint the roadside is cleared of the rails with is the ground the
// drawn building covers, at its quarter turn: every part lies inside it, and a
// gas station's canopy and sign reach to within 0.02 of its half size of its
// long ends.
TEST(BuildingModel, EveryPartLiesInsideTheFootprintTheRoadsideIsClearedWith) {
  // Pairs of kind and quarter turn seen; all sixteen (four kinds by four turns) must occur so
  // every orientation is checked.
  std::set<std::pair<int, std::uint32_t>> kinds_turns;
  for (const Obstacle& plot : many_plots()) {
    const road::Footprint f = road::building_footprint(plot);
    const skorv3d_contract::math::Mat4 model = playtest::racer_building_model(plot, 1.5);
    double most = -std::numeric_limits<double>::infinity();
    for (std::size_t m : playtest::building_part_meshes(plot)) {
      most = std::fmax(most, outside(playtest::building_pool_mesh(m), model, f));
    }
    // Rounding allowance only: a part may not reach past the footprint by more than 1e-9 of the
    // half size.
    ASSERT_LE(most, 1e-9 * plot.half_size) << cx(plot) << ", " << cz(plot);
    if (playtest::building_kind(plot) == BuildingKind::GasStation) {
      // The gas station must come within 0.02 of its half size of the edge, so its footprint is
      // not larger than the station needs.
      EXPECT_GE(most, -0.02 * plot.half_size) << cx(plot) << ", " << cz(plot);
    }
    kinds_turns.insert(
        {static_cast<int>(playtest::building_kind(plot)), road::quarter_turns(plot)});
  }
  EXPECT_EQ(kinds_turns.size(), 16u);
}

// Each furniture shape drawn with its model stays inside the road module's furniture footprint,
// and the sample holds every one of the FURNITURE_POOL_MESHES shapes.
TEST(FurnitureModel, EveryShapeLiesInsideTheFootprintTheRoadsideIsClearedWith) {
  const auto meshes = playtest::racer_furniture_pool_meshes();
  std::set<std::size_t> shapes;
  for (const Obstacle& item : many_items()) {
    const road::Footprint f = road::furniture_footprint(item);
    const double most = outside(meshes[playtest::furniture_shape(item)],
                                playtest::racer_furniture_model(item, 1.5), f);
    ASSERT_LE(most, 1e-9 * item.half_size) << cx(item) << ", " << cz(item);
    shapes.insert(playtest::furniture_shape(item));
  }
  EXPECT_EQ(shapes.size(), playtest::FURNITURE_POOL_MESHES);
}

TEST(FurnitureModel, ShapesHeightsAndColours) {
  const std::vector<Obstacle> items = many_items();
  std::array<std::size_t, 5> count{};
  const Rgba colors[5] = {{0.17f, 0.18f, 0.21f, 1},
                          {0.68f, 0.22f, 0.16f, 1},
                          {0.30f, 0.38f, 0.30f, 1},
                          {0.20f, 0.22f, 0.26f, 1},
                          {0.22f, 0.78f, 0.82f, 1}};
  const double lo[5] = {5.4, 0.9, 2.5, 7.0, 3.2};
  const double hi[5] = {6.6, 1.1, 3.0, 9.0, 4.0};
  for (const Obstacle& item : items) {
    const std::uint32_t h = playtest::variant_hash(item);
    const std::size_t shape = playtest::furniture_shape(item);
    const std::uint32_t k = h & 7u;
    // The low three hash bits pick the shape: values 0 to 3 give shape 0 and 4 to 7 give shapes 1
    // to 4, so k = 6 gives shape 3.
    EXPECT_EQ(shape, k < 4 ? 0u : k - 3);
    ++count[shape];
    const skorv3d_contract::math::Mat4 m = playtest::racer_furniture_model(item, -2.0);
    // An absolute height whatever the footprint.
    EXPECT_GE(m.at(1, 1), lo[shape]);
    EXPECT_LE(m.at(1, 1), hi[shape] + 1e-12);
    EXPECT_EQ(m.at(1, 3), -2.0);
    EXPECT_NEAR(std::hypot(m.at(0, 0), m.at(2, 0)), 2.0 * item.half_size, 1e-12);
    EXPECT_EQ(playtest::furniture_color(item), colors[shape]);
  }
  // Shape 0 takes four of the eight hash values, so about half the items; the bounds 2/5 and 3/5
  // leave room for chance.
  EXPECT_GT(count[0], items.size() * 2 / 5);
  EXPECT_LT(count[0], items.size() * 3 / 5);
  for (std::size_t s = 1; s < 5; ++s) EXPECT_GT(count[s], 0u);
}

TEST(SceneBuildings, DensityZeroGivesNoPlots) {
  // A density of zero or below gives no plots in any block.
  for (std::uint64_t c : {0ull, 3ull, 10ull}) {
    EXPECT_TRUE(playtest::racer_scene_buildings(c, 0.0, 0.0).empty());
    EXPECT_TRUE(playtest::racer_scene_buildings(c, 0.0, -1.0).empty());
  }
  // Even at full density the top of the block range gives empty lists, so the five-block window
  // never wraps past UINT64_MAX.
  EXPECT_TRUE(playtest::racer_scene_buildings(UINT64_MAX - 4, 0.0, 1.0).empty());
  EXPECT_TRUE(playtest::racer_scene_furniture(UINT64_MAX, 0.0).empty());
}

// With these blocks both lists reach the cap of 48, keep block order by key, start in the racer's
// own block and hold none of that block's props more than 60 behind along.
TEST(SceneBuildings, BlockOrderCapAndTheRacersOwnBlock) {
  for (std::uint64_t c : {0ull, 1ull, 2ull, 7ull, 12ull}) {
    for (double along : {0.0, 250.0}) {
      const std::vector<Obstacle> plots = playtest::racer_scene_buildings(c, along, 1.0);
      const std::vector<Obstacle> items = playtest::racer_scene_furniture(c, along);
      for (const std::vector<Obstacle>* list : {&plots, &items}) {
        EXPECT_EQ(list->size(), 48u) << c;
        std::uint64_t last_key = 0;
        for (const Obstacle& o : *list) {
          EXPECT_GE(o.key, last_key) << "block order";
          last_key = o.key;
          if (o.key == road::edge_key(c, 0)) {
            EXPECT_GE(o.s, along - 60.0);
          }
        }
        EXPECT_EQ(list->front().key == road::edge_key(c, 0), true);
      }
    }
  }
}

// Blocks 0 to 2 have no side road, so the plots of blocks c and c + 1 must open the selection
// unchanged; the ASSERT keeps std::equal within got.
TEST(SceneBuildings, FirstBlocksKeepEveryPlot) {
  // Blocks 0 to 2 have no side road, and a plot of block 0 or 1 is only
  // tested against the blocks from 0: nothing of theirs is dropped.
  for (std::uint64_t c : {0ull, 1ull}) {
    std::vector<Obstacle> raw;
    for (std::uint64_t k = c; k < c + 2; ++k) {
      for (const Obstacle& o : road::edge_buildings(road::main_edge(k), 0.6)) raw.push_back(o);
    }
    const std::vector<Obstacle> got = playtest::racer_scene_buildings(c, 0.0, 0.6);
    ASSERT_GE(got.size(), raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), got.begin())) << c;
  }
}

TEST(SceneBuildings, SideRoadCorridorsStayClear) {
  // A block with a side road, and the plots of it and the two blocks after
  // (whose own corridor tests reach back to it).
  std::uint64_t fork = 3;
  while (!road::secret_edge(fork)) fork += 3;
  const road::RouteEdge side = *road::secret_edge(fork);
  const double clear = side.half_width + 3.5;
  std::size_t dropped = 0;
  for (std::uint64_t k = fork; k <= fork + 2; ++k) {
    // An along of -1e9 lets nothing be dropped for lying behind the car, so only the corridor test
    // can drop a prop.
    const std::vector<Obstacle> kept = playtest::racer_scene_buildings(k, -1e9, 1.0);
    const std::vector<Obstacle> kept_items = playtest::racer_scene_furniture(k, -1e9);
    auto check = [&](const std::vector<Obstacle>& raw, const std::vector<Obstacle>& kept_list,
                     bool plots) {
      for (const Obstacle& o : raw) {
        // Corner plots are tested with 1.6 times their half size, the road module's corner factor.
        const double radius =
            plots && playtest::is_corner_plot(o) ? o.half_size * 1.6 : o.half_size;
        const double d = distance_to_edge(side, cx(o), cz(o));
        const bool is_kept = std::find(kept_list.begin(), kept_list.end(), o) != kept_list.end();
        if (is_kept) {
          EXPECT_GT(d, radius + clear - 0.3) << "block " << k;
        } else {
          EXPECT_LE(d, radius + clear + 0.3) << "block " << k;
          ++dropped;
        }
      }
    };
    check(road::edge_buildings(road::main_edge(k), 1.0), kept, true);
    check(road::edge_furniture(road::main_edge(k)), kept_items, false);
  }
  // At least one drop, so the checks above are not met only by props far from the side road.
  EXPECT_GT(dropped, 0u) << "the side road clears some plots or items";
}

// The selection by its definition: every plot of the five blocks asked of the
// road module's corridor test, blocks k - 2 to k (from 0 for blocks 0 and 1).
std::vector<Obstacle> plain_selection(std::uint64_t c, double along, bool plots, double density) {
  std::vector<Obstacle> out;
  // The five blocks c to c + 4; only block c is trimmed to 60 behind along.
  for (std::uint64_t k = c; k <= c + 4; ++k) {
    const road::RouteEdge edge = road::main_edge(k);
    for (const Obstacle& o :
         plots ? road::edge_buildings(edge, density) : road::edge_furniture(edge)) {
      if (k == c && o.s < along - 60.0) continue;
      const double radius = plots && playtest::is_corner_plot(o) ? o.half_size * 1.6 : o.half_size;
      // Blocks 0 and 1 test from block 0; k - 2 would wrap around as an unsigned value.
      if (road::prop_reaches_a_secret_corridor(k < 2 ? 0 : k - 2, k, cx(o), cz(o), radius)) {
        continue;
      }
      out.push_back(o);
    }
  }
  // Truncating keeps the earliest blocks, so the cap of 48 drops the farthest props first.
  if (out.size() > 48) out.resize(48);
  return out;
}

// Forty blocks at two densities, plus furniture, must equal the direct restatement element for
// element.
TEST(SceneBuildings, SameAsAskingTheRoadModuleForEveryProp) {
  for (std::uint64_t c = 0; c < 40; ++c) {
    for (double density : {0.15, 0.8}) {
      EXPECT_EQ(playtest::racer_scene_buildings(c, 100.0, density),
                plain_selection(c, 100.0, true, density))
          << c;
    }
    EXPECT_EQ(playtest::racer_scene_furniture(c, 300.0), plain_selection(c, 300.0, false, 0.0))
        << c;
  }
}

// For each of the four presets after a fixed run: lists within the cap, empty only on the
// zero-density preset, and on preset 3 within 500 of the car and nearest first.
TEST(SceneBuildingLists, EveryPresetAfterAFixedRun) {
  for (std::size_t preset = 0; preset < 4; ++preset) {
    const road::MapSpec map = scene_test::preset_map(preset);
    const skorv_racer_sim::racer::RacerSim r = scene_test::run_on_map(preset, 900);
    const playtest::BuildingLists lists = playtest::racer_building_lists(r, map.building_density);
    EXPECT_LE(lists.plots.size(), 48u);
    EXPECT_LE(lists.items.size(), 48u);
    const bool any = preset != 0;  // the desert highway has density 0
    EXPECT_EQ(!lists.plots.empty(), any) << preset;
    EXPECT_EQ(!lists.items.empty(), any) << preset;
    if (preset == 3) {
      for (const std::vector<Obstacle>* list : {&lists.plots, &lists.items}) {
        double last = 0.0;
        for (const Obstacle& o : *list) {
          const double d = std::hypot(cx(o) - r.car.x, cz(o) - r.car.z);
          EXPECT_LE(d, 500.0);
          EXPECT_GE(d, last) << "nearest first";
          last = d;
        }
      }
    }
    // A clone gives equal lists, so the lists depend only on racer state and density.
    EXPECT_EQ(playtest::racer_building_lists(r.clone(), map.building_density), lists);
    EXPECT_TRUE(playtest::racer_building_lists(r, 0.0).plots.empty());
    // A NaN density empties the item list as well as the plot list.
    EXPECT_TRUE(
        playtest::racer_building_lists(r, std::numeric_limits<double>::quiet_NaN()).items.empty());
  }
}

// Each plot's three parts land at 48 times the part mesh plus that kind's running count. A fifth
// house with the wide body takes 484, 532 and 580; plots past the 48th of their kind get no poses.
TEST(BuildingPool, KindsTakeTheirOwnFortyEightPlaces) {
  const std::vector<Obstacle> plots = many_plots();
  const std::vector<playtest::PoolPose> poses = playtest::building_pool_poses(plots, 0.25);
  std::array<std::size_t, 4> n{};
  std::size_t next = 0;
  std::set<std::size_t> used;
  for (const Obstacle& plot : plots) {
    const auto kind = static_cast<std::size_t>(playtest::building_kind(plot));
    if (n[kind] == 48) continue;
    const auto meshes = playtest::building_part_meshes(plot);
    const auto colors = playtest::racer_building_prop_colors(plot);
    for (std::size_t part = 0; part < 3; ++part) {
      ASSERT_LT(next, poses.size());
      const playtest::PoolPose& pose = poses[next++];
      EXPECT_EQ(pose.index, 48 * meshes[part] + n[kind]);
      EXPECT_EQ(pose.model, playtest::racer_building_model(plot, 0.25));
      EXPECT_EQ(pose.color, colors[part]);
      EXPECT_LT(pose.index, playtest::BUILDING_POOL);
      // The two house bodies share the house counter, so each place is used once across meshes 9
      // and 10.
      EXPECT_TRUE(used.insert(pose.index).second);
    }
    ++n[kind];
  }
  // No poses beyond those re-derived, and a pool of size 0 gives none.
  EXPECT_EQ(next, poses.size());
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(n[k], 48u) << "kind " << k << " fills up";
  EXPECT_TRUE(playtest::building_pool_poses(plots, 0.0, 0).empty());
}

TEST(FurniturePool, ShapesTakeTheirOwnFortyEightPlaces) {
  const std::vector<Obstacle> items = many_items();
  const std::vector<playtest::PoolPose> poses = playtest::furniture_pool_poses(items, 0.0);
  std::array<std::size_t, 5> n{};
  std::set<std::size_t> used;
  for (const playtest::PoolPose& pose : poses) {
    ASSERT_LT(pose.index, playtest::FURNITURE_POOL);
    // Index / 48 is the shape and index % 48 that shape's running count, so each shape fills its
    // own 48 places in list order.
    EXPECT_EQ(pose.index % 48, n[pose.index / 48]++);
    EXPECT_TRUE(used.insert(pose.index).second);
  }
  // Shape 0 holds about half of many_items, enough to fill its 48 places.
  EXPECT_EQ(n[0], 48u);
  for (std::size_t s = 0; s < 5; ++s) EXPECT_LE(n[s], 48u);
}

// The pool's thirteen meshes by index: five compared whole with the named meshes, three checked by
// the bounds of their 24 vertices.
TEST(BuildingPoolMeshes, TheThirteenPartsInPoolOrder) {
  using render_gpu::mesh::Mesh;
  auto same = [](const Mesh& a, const Mesh& b) {
    return a.vertices == b.vertices && a.indices == b.indices;
  };
  EXPECT_TRUE(same(playtest::building_pool_mesh(2), racer_mesh::grocery_sign_mesh()));
  EXPECT_TRUE(same(playtest::building_pool_mesh(3), racer_mesh::gas_canopy_mesh()));
  EXPECT_TRUE(same(playtest::building_pool_mesh(6), racer_mesh::corporate_tower_mesh()));
  EXPECT_TRUE(same(playtest::building_pool_mesh(11), racer_mesh::house_roof_mesh()));
  EXPECT_TRUE(same(playtest::building_pool_mesh(12), racer_mesh::house_trim_mesh()));
  struct Box {
    std::size_t m;
    float lo[3];
    float hi[3];
  };
  const Box boxes[] = {{0, {-0.48f, 0.0f, -0.42f}, {0.48f, 0.7f, 0.38f}},
                       {1, {-0.46f, 0.475f, 0.38f}, {0.46f, 0.565f, 0.5f}},
                       {9, {-0.44f, 0.0f, -0.4f}, {0.44f, 0.55f, 0.4f}}};
  for (const Box& b : boxes) {
    const Mesh mesh = playtest::building_pool_mesh(b.m);
    ASSERT_EQ(mesh.vertices.size(), 24u);
    for (int a = 0; a < 3; ++a) {
      float lo = 1e9f, hi = -1e9f;
      for (const auto& v : mesh.vertices) {
        lo = std::min(lo, v.position[a]);
        hi = std::max(hi, v.position[a]);
      }
      EXPECT_NEAR(lo, b.lo[a], 1e-6) << b.m;
      EXPECT_NEAR(hi, b.hi[a], 1e-6) << b.m;
    }
  }
  for (std::size_t m = 0; m < 13; ++m)
    EXPECT_FALSE(playtest::building_pool_mesh(m).indices.empty());
}

TEST(BuildingPoolMeshesDeathTest, NoMeshPastThePool) {
  // Threadsafe style runs the dying call in a fresh run of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Mesh 13 is past the thirteen, and the call ends the program with this message.
  EXPECT_DEATH(playtest::building_pool_mesh(13), "a building pool mesh index below 13");
}

}  // namespace buildings_test
