#include "scene/route_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "route/route_quads.h"
#include "route/route_stations.h"
#include "scene/race_view.h"
#include "scene/scenery.h"
#include "scene/tests/route_test_support.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/road_network.h"
#include "sim/tests/hostile_drawings.h"

namespace route_props_test {

namespace road = skorv_racer_sim::road;
using playtest::Corner;
using playtest::RoadQuad;
using render_gpu::mesh::Mesh;
using render_gpu::renderer::Prop;
using route_test::lit_block;
using route_test::RouteGpuTest;
using route_test::top_camera;
using skorv_racer_sim::racer::RacerSim;

// A straight strip along +x from x0, one quad per 18.75, 11 either side.
std::vector<RoadQuad> straight_strip(size_t quads, double x0 = -90.0, double base = 0.0) {
  std::vector<road::RouteStation> stations;
  for (size_t i = 0; i <= quads; ++i) stations.push_back({x0 + 18.75 * double(i), 0.0, 0.0, 11.0});
  return playtest::route_strip_quads(stations, base);
}

const playtest::GroundPalette kDesert = playtest::GroundPalette::for_ground("desert");

std::uint64_t first_secret_block() {
  for (std::uint64_t k = 3;; k += 3) {
    if (road::secret_edge(k)) return k;
  }
}

// Change keys ---------------------------------------------------------------------

TEST(RouteKey, HoldsTheHeightThenEveryCornerInOrder) {
  const std::vector<RoadQuad> quads = {
      {{Corner{1, 2, 3}, Corner{4, 5, 6}, Corner{7, 8, 9}, Corner{10, 11, 12}}},
      {{Corner{13, 14, 15}, Corner{16, 17, 18}, Corner{19, 20, 21}, Corner{22, 23, 24}}}};
  const app::RouteKey key = app::route_quad_bits(quads, 0.85f);
  ASSERT_EQ(key.size(), 25u);
  EXPECT_EQ(key[0], 0.85f);
  for (size_t i = 1; i < key.size(); ++i) EXPECT_EQ(key[i], float(i)) << i;
  EXPECT_EQ(app::route_quad_bits({}, 0.0f), app::RouteKey{0.0f});
}

TEST(RouteKey, ComparesBitPatterns) {
  const std::vector<RoadQuad> strip = straight_strip(3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<RoadQuad> nudged = strip;
  nudged[2].corners[1][0] = std::nextafter(nudged[2].corners[1][0], 1e9f);
  std::vector<RoadQuad> signed_zero = strip;
  signed_zero[0].corners[0][2] = 0.0f;
  std::vector<RoadQuad> minus_zero = strip;
  minus_zero[0].corners[0][2] = -0.0f;
  std::vector<RoadQuad> with_nan = strip;
  with_nan[1].corners[3][1] = nan;
  const struct {
    const char* what;
    app::RouteKey a, b;
    bool same;
  } cases[] = {
      {"same quads, same height", app::route_quad_bits(strip, 0.0f),
       app::route_quad_bits(strip, 0.0f), true},
      {"same quads, other height", app::route_quad_bits(strip, 0.3f),
       app::route_quad_bits(strip, 0.85f), false},
      {"one corner one ulp off", app::route_quad_bits(strip, 0.0f),
       app::route_quad_bits(nudged, 0.0f), false},
      {"one quad fewer", app::route_quad_bits(strip, 0.0f),
       app::route_quad_bits(std::span(strip).first(2), 0.0f), false},
      {"zero against minus zero", app::route_quad_bits(signed_zero, 0.0f),
       app::route_quad_bits(minus_zero, 0.0f), false},
      {"a NaN matches its own bits", app::route_quad_bits(with_nan, 0.0f),
       app::route_quad_bits(with_nan, 0.0f), true},
      {"two empty keys", app::route_quad_bits({}, 0.0f), app::route_quad_bits({}, 0.0f), true},
  };
  for (const auto& c : cases) EXPECT_EQ(app::same_route_key(c.a, c.b), c.same) << c.what;
}

// Meshes ---------------------------------------------------------------------------

TEST(RailBarrierMesh, ThreeFacesPerQuadReachingDownTheDrop) {
  const std::vector<road::RouteStation> stations = {{0.0, 0.0, 0.0, 11.0}, {18.75, 0.0, 0.0, 11.0}};
  const struct {
    double base;
    double height;
    float sink;
  } cases[] = {{0.0, 0.3, 0.0f}, {2.0, 0.85, 0.0f}, {0.0, 0.85, 40.0f}};
  for (const auto& c : cases) {
    std::vector<RoadQuad> rails = playtest::route_rail_quads(stations, c.base, c.height);
    for (RoadQuad& q : rails) {
      for (Corner& p : q.corners) p[1] -= c.sink;
    }
    const Mesh m = racer_mesh::rail_barrier_strip_mesh(rails, static_cast<float>(c.height));
    ASSERT_EQ(m.vertices.size(), rails.size() * 12) << c.height;
    ASSERT_EQ(m.indices.size(), rails.size() * 18);
    const float top = static_cast<float>(c.base + c.height) - c.sink;
    const float bottom = top - static_cast<float>(c.height);
    for (size_t q = 0; q < rails.size(); ++q) {
      // Top up, then the two long sides facing away from each other.
      const auto& v = m.vertices;
      EXPECT_EQ(v[q * 12].normal, (render_gpu::mesh::Vec3{0, 1, 0}));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(v[q * 12 + k].position[1], top);
      const auto n1 = v[q * 12 + 4].normal;
      const auto n2 = v[q * 12 + 8].normal;
      EXPECT_NEAR(n1[1], 0.0, 1e-6);
      // The p0 side faces +z on both rails: outward on the left, inward on the right.
      EXPECT_NEAR(n1[2], 1.0, 1e-6);
      EXPECT_NEAR(n2[2], -n1[2], 1e-6);
      float lo = 1e9f, hi = -1e9f;
      for (int k = 4; k < 12; ++k) {
        lo = std::min(lo, v[q * 12 + k].position[1]);
        hi = std::max(hi, v[q * 12 + k].position[1]);
      }
      EXPECT_EQ(hi, top);
      EXPECT_EQ(lo, bottom) << "a sunk rail keeps its faces, 40 below the road";
    }
  }
  EXPECT_TRUE(racer_mesh::rail_barrier_strip_mesh({}, 0.85f).vertices.empty());
}

TEST(RouteSurfaceMesh, OneUpwardFacePerQuad) {
  const auto strip = straight_strip(4);
  const Mesh m = app::route_surface_mesh(strip);
  ASSERT_EQ(m.vertices.size(), 16u);
  ASSERT_EQ(m.indices.size(), 24u);
  for (const auto& v : m.vertices) EXPECT_EQ(v.normal, (render_gpu::mesh::Vec3{0, 1, 0}));
}

// Side-road blocks -------------------------------------------------------------------

TEST(SideRoadBlocks, FiveFromTheBlockBeforeSaturatingAtBothEnds) {
  const struct {
    std::uint64_t cursor;
    app::SideRoadBlocks blocks;
  } cases[] = {{0, {0, 5}},
               {1, {0, 5}},
               {2, {1, 5}},
               {9, {8, 5}},
               {UINT64_MAX - 3, {UINT64_MAX - 4, 5}},
               {UINT64_MAX - 2, {UINT64_MAX - 3, 4}},
               {UINT64_MAX, {UINT64_MAX - 1, 2}}};
  for (const auto& c : cases) EXPECT_EQ(app::side_road_blocks(c.cursor), c.blocks) << c.cursor;
}

TEST(SideRoadEdge, LeavesOutTheEdgeTheRacerIsOn) {
  const std::uint64_t k = first_secret_block();
  EXPECT_TRUE(playtest::side_road_edge({10.0, k, 0}, k));
  EXPECT_TRUE(playtest::side_road_edge({10.0, k - 3, 1}, k));
  EXPECT_FALSE(playtest::side_road_edge({10.0, k, 1}, k));
  EXPECT_FALSE(playtest::side_road_edge({10.0, k, 0}, k + 1)) << "no secret edge off period";
  EXPECT_FALSE(playtest::side_road_edge({0.0, 0, 0}, 0));
}

// Props on the GPU -------------------------------------------------------------------

class RouteProps : public RouteGpuTest {};

TEST_F(RouteProps, OptionalSlotCreatesRewritesRecreatesAndEmpties) {
  auto r = make_renderer();
  const auto block = lit_block(top_camera(), {0.85f, 0.68f, 0.12f, 1.0f});
  std::optional<Prop> slot;

  app::reskin_optional_route_prop(r, slot, app::route_surface_mesh(straight_strip(4)), block, true);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->outline);
  EXPECT_EQ(slot->vertex_count, 16u);
  const auto made = r.counters.buffers_made;

  // Same count: rewritten in place, no new buffer, the new block staged.
  auto moved = block;
  moved.base_color = {0.1f, 0.2f, 0.3f, 0.5f};
  const auto uploads = r.counters.vertex_uploads;
  app::reskin_optional_route_prop(r, slot, app::route_surface_mesh(straight_strip(4, 5.0)), moved,
                                  true);
  ASSERT_TRUE(slot);
  EXPECT_EQ(r.counters.buffers_made, made);
  EXPECT_EQ(r.counters.vertex_uploads, uploads + 1);
  EXPECT_EQ(slot->uniform, moved);
  EXPECT_EQ(slot->alpha, 0.5f);

  // New count: a new prop with its own buffers.
  app::reskin_optional_route_prop(r, slot, app::route_surface_mesh(straight_strip(6)), block,
                                  false);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->vertex_count, 24u);
  EXPECT_FALSE(slot->outline);
  EXPECT_GT(r.counters.buffers_made, made);

  // Nothing to draw: the slot empties.
  app::reskin_optional_route_prop(r, slot, Mesh{}, block, false);
  EXPECT_FALSE(slot);
  app::reskin_optional_route_prop(r, slot, Mesh{}, block, false);
  EXPECT_FALSE(slot);
}

TEST_F(RouteProps, LayersRemeshOnlyWhenTheirKeyChanges) {
  auto r = make_renderer();
  const auto cam = top_camera();
  const auto block = lit_block(cam, {0.85f, 0.68f, 0.12f, 1.0f});
  app::RouteLayer dashes;
  const auto a = straight_strip(5);
  const auto b = straight_strip(5, -80.0);
  const auto c = straight_strip(7);
  struct Step {
    const char* what;
    const std::vector<RoadQuad>* quads;
    bool remeshed;
    bool new_buffers;
  };
  const Step steps[] = {
      {"first frame", &a, true, true},       {"same road", &a, false, false},
      {"same road again", &a, false, false}, {"moved, same count", &b, true, false},
      {"longer road", &c, true, true},       {"unchanged", &c, false, false},
  };
  for (const Step& s : steps) {
    const auto made = r.counters.buffers_made;
    const auto uploads = r.counters.vertex_uploads;
    EXPECT_EQ(app::refresh_surface_layer(r, dashes, *s.quads, block), s.remeshed) << s.what;
    EXPECT_EQ(r.counters.buffers_made > made, s.new_buffers) << s.what;
    EXPECT_EQ(r.counters.vertex_uploads > uploads, s.remeshed && !s.new_buffers) << s.what;
    ASSERT_TRUE(dashes.prop);
    EXPECT_EQ(dashes.prop->uniform, block) << s.what;
    EXPECT_TRUE(app::same_route_key(*dashes.key, app::route_quad_bits(*s.quads, 0.0f)));
  }
  // A frame without dashes drops the prop; the next one with dashes makes it again.
  EXPECT_TRUE(app::refresh_surface_layer(r, dashes, {}, block));
  EXPECT_FALSE(dashes.prop);
  EXPECT_TRUE(app::refresh_surface_layer(r, dashes, c, block));
  EXPECT_TRUE(dashes.prop);
}

TEST_F(RouteProps, ARailStyleSwitchRemeshesOverTheSameStations) {
  auto r = make_renderer();
  const auto block = lit_block(top_camera(), kDesert.rail);
  // The same stations with both styles: only the rail height differs.
  std::vector<road::RouteStation> stations;
  for (int i = 0; i < 6; ++i) stations.push_back({-50.0 + 18.75 * i, 0.0, 0.0, 11.0});
  const auto guard = playtest::route_rail_quads(stations, 0.0, 0.85);
  const auto curb = playtest::route_rail_quads(stations, 0.0, 0.3);
  app::RouteLayer rails;
  EXPECT_TRUE(app::refresh_rail_layer(r, rails, guard, 0.85f, block));
  EXPECT_TRUE(rails.prop->outline);
  EXPECT_FALSE(app::refresh_rail_layer(r, rails, guard, 0.85f, block));
  EXPECT_TRUE(app::refresh_rail_layer(r, rails, curb, 0.3f, block));
  EXPECT_EQ((*rails.key)[0], 0.3f);
  // Heights alone differ between the two rail lists; the key height alone
  // must also count.
  EXPECT_TRUE(app::refresh_rail_layer(r, rails, curb, 0.85f, block));
  app::clear_route_layer(rails);
  EXPECT_FALSE(rails.prop);
  EXPECT_FALSE(rails.key);
}

TEST_F(RouteProps, AnEmptyMainStripIsHarmless) {
  auto r = make_renderer();
  const auto cam = top_camera();
  const auto block = lit_block(cam, kDesert.road);
  Prop route = r.create_prop(app::route_surface_mesh(straight_strip(8)), block);
  std::optional<app::RouteKey> key;
  EXPECT_TRUE(app::refresh_route_strip(r, route, key, straight_strip(8), block));
  EXPECT_FALSE(app::refresh_route_strip(r, route, key, straight_strip(8), block));
  const auto drawn = frame(r, {&route});
  // The road lies under the centre, the sky beside it.
  const auto centre = render_gpu::test::pixel(drawn, 32, 32);
  EXPECT_TRUE(
      render_gpu::test::near_rgb(render_gpu::test::pixel(drawn, 32, 2), {0.05, 0.06, 0.08}));
  EXPECT_FALSE(render_gpu::test::near_rgb(centre, {0.05, 0.06, 0.08}, 4));

  // The street goes out of reach: the strip keeps a prop with nothing to
  // draw, the frame draws nothing of it and no validation message appears.
  const auto draws = r.counters.draws;
  EXPECT_TRUE(app::refresh_route_strip(r, route, key, {}, block));
  EXPECT_EQ(route.vertex_count, 0u);
  EXPECT_FALSE(route.drawable());
  EXPECT_FALSE(app::refresh_route_strip(r, route, key, {}, block));
  const auto empty = frame(r, {&route});
  EXPECT_EQ(r.counters.draws, draws);
  EXPECT_TRUE(
      render_gpu::test::near_rgb(render_gpu::test::pixel(empty, 32, 32), {0.05, 0.06, 0.08}));
  // And back: the road returns.
  EXPECT_TRUE(app::refresh_route_strip(r, route, key, straight_strip(8), block));
  EXPECT_TRUE(route.drawable());
  const auto back = frame(r, {&route});
  EXPECT_EQ(render_gpu::test::pixel(back, 32, 32).g, centre.g);
}

TEST_F(RouteProps, SideRoadsFollowTheBlockNotTheEdge) {
  auto r = make_renderer();
  const std::uint64_t k = first_secret_block();
  const auto block = lit_block(top_camera(), kDesert.rail);
  RacerSim racer = RacerSim::new_network(3);
  const road::GraphSource& source = racer.network->source;
  size_t secret_in_view = 0;
  for (std::uint64_t b = k - 1; b < k + 4; ++b) secret_in_view += road::secret_edge(b) ? 1 : 0;

  app::SideRoadProps side;
  struct Step {
    const char* what;
    road::RouteCursor cursor;
    bool rebuilt;
    size_t props;
  };
  const Step steps[] = {
      {"onto the fork block", {10.0, k, 0}, true, 2 * secret_in_view},
      {"along it", {200.0, k, 0}, false, 2 * secret_in_view},
      {"onto its secret edge", {20.0, k, 1}, false, 2 * secret_in_view},
      {"into the next block", {5.0, k + 1, 0}, true, 0},
  };
  for (const Step& s : steps) {
    const bool rebuilt = app::refresh_side_road_props(side, source, s.cursor, r, 0.0, block, 0.85);
    EXPECT_EQ(rebuilt, s.rebuilt) << s.what;
    if (s.props) {
      EXPECT_EQ(side.props.size(), s.props) << s.what;
    }
    for (size_t i = 0; i < side.props.size(); ++i) {
      EXPECT_EQ(side.props[i].outline, i % 2 == 1) << s.what << " prop " << i;
    }
  }
  // A list built on the secret edge leaves that edge out.
  app::SideRoadProps on_secret;
  app::refresh_side_road_props(on_secret, source, {20.0, k, 1}, r, 0.0, block, 0.85);
  EXPECT_EQ(on_secret.props.size(), 2 * secret_in_view - 2);

  // Authored graphs draw no side roads.
  RacerSim city = RacerSim::new_map(1, road::map_presets()[3].second);
  app::SideRoadProps none;
  EXPECT_FALSE(
      app::refresh_side_road_props(none, city.network->source, {0.0, 0, 0}, r, 0.0, block, 0.85));
  EXPECT_TRUE(none.props.empty());

  // Each frame restages strips with the road colour and barriers with the rail colour.
  std::vector<const Prop*> draw;
  const playtest::GroundPalette canyon = playtest::GroundPalette::for_ground("canyon");
  const auto road_color = canyon.road;
  app::stage_side_road_props(side.props, playtest::SceneFrame{block, {}}, road_color, canyon.rail,
                             draw);
  ASSERT_EQ(draw.size(), side.props.size());
  for (size_t i = 0; i < side.props.size(); ++i) {
    EXPECT_EQ(draw[i], &side.props[i]);
    EXPECT_EQ(side.props[i].uniform.base_color, i % 2 ? canyon.rail : road_color);
  }
  frame(r, draw);
}

// The side-road step every view runs (the off-screen picture among them):
// each prop carries the view's whole block in the look's colours.
TEST_F(RouteProps, TheSideRoadStepStagesTheViewsBlock) {
  auto r = make_renderer();
  const std::uint64_t k = first_secret_block();
  RacerSim racer = RacerSim::new_network(3);
  racer.network->cursor = {40.0, k, 0};
  const road::RoadPose fork = road::spine_point(450.0 * double(k) + 60.0);
  const app::RaceView view = app::race_view(top_camera(fork.x, fork.y), 1.0, app::RaceFollow{});
  app::RaceLook look = app::race_look(nullptr);
  look.palette = playtest::GroundPalette::for_ground("city");
  app::SideRoadProps side;
  std::vector<const Prop*> draw;
  app::stage_race_side_roads(r, side, racer, view, look, draw);
  const std::vector<Prop>& props = side.props;
  ASSERT_GE(props.size(), 2u);
  ASSERT_EQ(props.size() % 2, 0u);
  ASSERT_EQ(draw.size(), props.size());
  for (size_t i = 0; i < props.size(); ++i) {
    const auto& u = props[i].uniform;
    EXPECT_EQ(draw[i], &props[i]);
    EXPECT_EQ(u.base_color, i % 2 ? look.palette.rail : look.palette.road);
    EXPECT_EQ(u.view_proj, view.camera.view_proj_f32(1.0));
    EXPECT_EQ(u.cel, (std::array<float, 4>{4, 0, 3, 0}));
    EXPECT_EQ(u.ambient, (std::array<float, 4>{0.34f, 0.36f, 0.40f, 0}));
    EXPECT_EQ(u.cam_pos[3], 1.0f);
    EXPECT_EQ(u.emissive, (std::array<float, 4>{}));
    EXPECT_EQ(props[i].outline, i % 2 == 1);
    EXPECT_TRUE(props[i].drawable());
  }
  const auto image = frame(r, draw);
  // The fork's side road leaves the spine under the camera: something is drawn.
  bool drawn = false;
  for (uint32_t y = 0; y < image.height && !drawn; ++y) {
    for (uint32_t x = 0; x < image.width && !drawn; ++x) {
      drawn = !render_gpu::test::near_rgb(render_gpu::test::pixel(image, x, y), {0.05, 0.06, 0.08});
    }
  }
  EXPECT_TRUE(drawn);
}

// Route quads built only when what is in reach changes ------------------------------

// A racer on a compiled drawing, standing at (x, z).
RacerSim drawn_racer(const skorv_racer_sim::road_svg::RoadDrawing& drawing, double x, double z) {
  auto built = road::AuthoredGraph::build(drawing);
  EXPECT_TRUE(built.ok());
  RacerSim r = RacerSim::new_authored(
      1, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
  r.car.x = x;
  r.car.z = z;
  return r;
}

// The cache holds what the builders give for the racer as it stands, placed
// relative to the cache's anchor.
void expect_fresh(const app::RouteQuadsCache& cache, const RacerSim& r, const road::MapSpec* map,
                  double base) {
  const playtest::RouteQuads fresh = playtest::racer_scene_route_quads(r, map, base, cache.anchor);
  EXPECT_EQ(cache.route.strip, fresh.strip);
  EXPECT_EQ(cache.route.rails, fresh.rails);
  EXPECT_EQ(cache.dashes, playtest::racer_scene_centerline_quads(r, base, cache.anchor));
}

TEST(RouteQuadsCache, StandingStillOrDrivingOneStraightPieceBuildsOnce) {
  // A 4000 x 1200 ring of four straight pieces: along most of the bottom
  // piece no other piece is in reach.
  skorv_racer_sim::road_svg::RoadDrawing ring;
  ring.scale = 1.0;
  ring.roads.push_back({{{0, 0}, {4000, 0}, {4000, 1200}, {0, 1200}, {0, 0}}, 22.0, false});
  RacerSim r = drawn_racer(ring, 1000.0, 3.0);
  const road::MapSpec city = road::map_presets().back().second;
  app::RouteQuadsCache cache;
  EXPECT_TRUE(app::refresh_route_quads(cache, r, &city, 0.0));
  EXPECT_FALSE(cache.route.strip.empty());
  EXPECT_FALSE(cache.route.rails.empty());
  expect_fresh(cache, r, &city, 0.0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(app::refresh_route_quads(cache, r, &city, 0.0));
  // Two thousand units down the piece, through some sixty reach squares.
  for (double x = 1000.0; x <= 3000.0; x += 7.0) {
    r.car.x = x;
    EXPECT_FALSE(app::refresh_route_quads(cache, r, &city, 0.0)) << x;
  }
  EXPECT_EQ(cache.builds, 1u);
  expect_fresh(cache, r, &city, 0.0);

  // Near the corner the next piece comes into reach; a new base height or
  // rail height builds again too, and each time the quads are the fresh ones.
  const road::MapSpec open = [&] {
    road::MapSpec m = city;
    m.style = "open";
    return m;
  }();
  const struct {
    double x;
    const road::MapSpec* map;
    double base;
  } steps[] = {{3600.0, &city, 0.0}, {3600.0, &city, 0.5}, {3600.0, &open, 0.5}};
  std::uint64_t builds = 1;
  for (const auto& step : steps) {
    r.car.x = step.x;
    EXPECT_TRUE(app::refresh_route_quads(cache, r, step.map, step.base));
    EXPECT_EQ(cache.builds, ++builds);
    expect_fresh(cache, r, step.map, step.base);
  }
}

TEST(RouteQuadsCache, ALongDenseRoadIsDrawnOnlyWhereItIsInReach) {
  // The densest long road the budget takes: 6,191 pieces about 6 long round
  // a square loop of 37,509 units. A car halfway along a side has some 1,045
  // units of it in reach, and draws a quad a piece there (each longer than
  // the station gap), not the whole loop.
  const auto drawing = skorv_racer_sim::road_svg::parse_road_svg(sim_test::dense_loop(6190));
  ASSERT_TRUE(drawing.ok()) << drawing.error();
  RacerSim r = drawn_racer(*drawing, 0.0, 0.0);
  const road::AuthoredGraph& g = *r.network->source.authored_graph();
  const std::vector<road::EdgePiece>& pieces = g.edges.front().pieces;
  const road::EdgePiece& p = pieces[pieces.size() / 8];
  const road::EdgePiece& next = pieces[pieces.size() / 8 + 1];
  const double piece = std::hypot(next.x - p.x, next.y - p.y);
  ASSERT_GT(piece, playtest::station_gap(5.0));
  r.car.x = p.x;
  r.car.z = p.y;
  app::RouteQuadsCache cache;
  ASSERT_TRUE(app::refresh_route_quads(cache, r, nullptr, 0.0));
  EXPECT_GT(double(cache.route.strip.size()), 1000.0 / piece);
  EXPECT_LT(double(cache.route.strip.size()), 1100.0 / piece);
  // Every quad lies within reach of the car's square (its corners placed
  // relative to the cache's anchor).
  for (const RoadQuad& q : cache.route.strip) {
    EXPECT_LT(
        std::hypot(q.corners[0][0] + cache.anchor.x - p.x, q.corners[0][2] + cache.anchor.y - p.y),
        560.0);
  }
}

// Route geometry the GPU cannot hold ------------------------------------------------

TEST(RouteMeshRefusal, AMeshAboveOneBufferEndsTheRaceWithOneLine) {
  Mesh mesh;
  mesh.vertices.resize(1000);
  mesh.indices.resize(1500);
  const std::uint64_t bytes = 1000 * sizeof(render_gpu::mesh::Vertex);
  EXPECT_EQ(app::route_mesh_refusal(mesh, bytes), std::nullopt);
  EXPECT_EQ(app::route_mesh_refusal(mesh, bytes - 1),
            "map: the road in reach of the car needs a GPU buffer of 24000 bytes, more than the "
            "23999 the GPU allows; the race ends");
  // Indices count too.
  mesh.vertices.resize(10);
  EXPECT_NE(app::route_mesh_refusal(mesh, 1500 * 4 - 1), std::nullopt);
  EXPECT_EQ(app::route_mesh_refusal(Mesh{}, 0), std::nullopt);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(app::end_race_for_route("map: too much road"), testing::ExitedWithCode(1),
              "^map: too much road\n$");
}

// The check a view that must not end the game runs before the route step:
// each layer's mesh against the limit at its very edge, the first too big
// one named (strip, centre line, rails), and the rails only with a height.
TEST(RouteQuadsRefusal, TheFirstLayerAboveOneBufferIsNamed) {
  // A face is 4 vertices of 24 bytes, a barrier 12; their indices take less.
  ASSERT_EQ(sizeof(render_gpu::mesh::Vertex), 24u);
  struct Case {
    std::size_t strip, dashes, rails;
    std::optional<double> rail_height;
    std::uint64_t limit;
    std::optional<std::uint64_t> refused;  // the bytes the refusal names
  };
  const Case cases[] = {
      {10, 5, 3, 0.5, 960, std::nullopt},  // the strip exactly fills a buffer
      {10, 5, 3, 0.5, 959, 960},
      {2, 11, 3, 0.5, 1055, 1056},                  // the centre line
      {2, 3, 4, 0.5, 1151, 1152},                   // the rails
      {2, 3, 4, std::nullopt, 1151, std::nullopt},  // a map without rails
      {10, 11, 4, 0.5, 959, 960},                   // the strip is named first
      {0, 0, 0, 0.5, 0, std::nullopt},
  };
  const RoadQuad quad{{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}};
  for (const Case& c : cases) {
    app::RouteQuadsCache q;
    q.route.strip.assign(c.strip, quad);
    q.dashes.assign(c.dashes, quad);
    q.route.rails.assign(c.rails, quad);
    const std::optional<std::string> refusal = app::route_quads_refusal(q, c.rail_height, c.limit);
    SCOPED_TRACE(c.limit);
    if (!c.refused) {
      EXPECT_EQ(refusal, std::nullopt);
      continue;
    }
    EXPECT_EQ(refusal, "map: the road in reach of the car needs a GPU buffer of " +
                           std::to_string(*c.refused) + " bytes, more than the " +
                           std::to_string(c.limit) + " the GPU allows; the race ends");
  }
}

}  // namespace route_props_test
