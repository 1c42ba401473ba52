// What gives way to a race view as the view's own steps work it out, frame by
// frame on real drives: the rail that holds the car stands in every view
// while it holds it, and the solid props by the line of sight go down into
// the ground before they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/prop.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "scene/chase_camera.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/race_view.h"
#include "scene/route_props.h"
#include "scene/scene_placement.h"
#include "scene/scene_poses.h"
#include "scene/tests/drawn_corners.h"
#include "scene/tests/racer_run.h"
#include "scene/view_clearance.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/road_wall.h"

namespace view_give_way_test {

namespace road = skorv_racer_sim::road;
namespace racer = skorv_racer_sim::racer;

using scene_test::into_one_edge;

void no_cops(racer::RacerSim& r) {
  r.heat.cops.clear();
  r.cop_tracks.clear();
  r.heat.spawn_timer = 1e9;
}

// The box of one pool's props: the mesh each pool slot carries, as the
// race's pools make them.
struct PoolBoxes {
  std::vector<render_gpu::renderer::BoundingBox> boxes;
  std::size_t per_box = 1;  // slots per mesh, in order; or every slot mod size
  bool cycle = false;
  const render_gpu::renderer::BoundingBox& of(std::size_t slot) const {
    return boxes[cycle ? slot % boxes.size() : std::min(slot / per_box, boxes.size() - 1)];
  }
};

template <class Meshes>
std::vector<render_gpu::renderer::BoundingBox> boxes_of(const Meshes& meshes) {
  std::vector<render_gpu::renderer::BoundingBox> out;
  for (const render_gpu::mesh::Mesh& m : meshes) {
    out.push_back(render_gpu::renderer::bounding_box(m.vertices));
  }
  return out;
}

// One solid prop as a view draws it this frame: where it stands (its model's
// place, before any sinking) and how much of its box stands above the
// ground, 0 when the view leaves it out.
struct Drawn {
  std::array<long, 3> key{};  // layer, x and z to a hundredth
  double height = 0.0;        // its box's full height
  double shown = 0.0;
};

// The world's solid props that sink for a view (obstacles, dressing,
// billboards, midground and furniture) posed for the racer, as the view
// draws them.
std::vector<Drawn> solid_props_drawn(const racer::RacerSim& sim, const road::MapSpec& map,
                                     const app::RaceView& view) {
  static const PoolBoxes obstacles{boxes_of(playtest::obstacle_pool_meshes()), 1, true};
  static const PoolBoxes mesas{boxes_of(std::array{racer_mesh::mesa_mesh()}), 1, false};
  static const PoolBoxes domes{boxes_of(std::array{playtest::scenery_dome_mesh()}), 1, false};
  static const PoolBoxes furniture{boxes_of(playtest::racer_furniture_pool_meshes()),
                                   playtest::PROPS_PER_POOL_MESH, false};
  const playtest::RacerScenePoses poses = playtest::racer_scene_poses(
      sim, &map, {}, playtest::LIVE_SCENE_POOLS, playtest::SCENE_GROUND_HEIGHT);
  const double ground = playtest::SCENE_GROUND_HEIGHT - view.frame.origin[1];
  std::vector<Drawn> out;
  const auto layer = [&](long id, const std::vector<playtest::PoolPose>& list,
                         const PoolBoxes& boxes) {
    for (const playtest::PoolPose& pose : list) {
      const render_gpu::renderer::BoundingBox& box = boxes.of(pose.index);
      const std::array<float, 16> model =
          playtest::posed_block(view.frame, pose.model, pose.color).model;
      // The box's lowest and highest points under the model.
      double bottom = model[13] + 0.0, top = model[13] + 0.0;
      for (std::size_t i = 0; i < 3; ++i) {
        const double c = model[4 * i + 1] * static_cast<double>(box.center[i]);
        const double h = std::fabs(model[4 * i + 1] * static_cast<double>(box.half_extent[i]));
        bottom += c - h;
        top += c + h;
      }
      Drawn d;
      d.key = {id, std::lround(pose.model.m[12] * 100.0), std::lround(pose.model.m[14] * 100.0)};
      d.height = std::max(0.0, top - std::max(bottom, ground));
      if (!playtest::box_blocks_view(model, box.center, box.half_extent, view.viewer)) {
        const double depth =
            playtest::solid_sink_depth(model, box.center, box.half_extent, view.viewer);
        d.shown = std::clamp(top - depth - std::max(bottom, ground), 0.0, d.height);
      }
      out.push_back(d);
    }
  };
  layer(0, poses.obstacles, obstacles);
  layer(1, poses.dressing, mesas);
  layer(2, poses.billboards, domes);
  layer(3, poses.midground, mesas);
  layer(4, poses.furniture, furniture);
  return out;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The points of a view's line of sight whose moves bound how much nearer it
// comes to anything: its ends, and where the part by the car begins.
std::array<std::array<double, 3>, 3> sight_marks(const playtest::SceneViewer& v) {
  const double length = distance(v.eye, v.car);
  std::array<double, 3> keep = v.car;
  for (std::size_t k = 0; k < 3; ++k) {
    keep[k] += (v.eye[k] - v.car[k]) * std::min(1.0, playtest::SOLID_SINK_CAR_KEEP / length);
  }
  return {v.eye, v.car, keep};
}

// Riding CANYON FORKS' guard rail (driven into it, then along it a little
// into it) in the chase view and looking back, a frame every two ticks: the
// roadside props the line of sight passes go down into the ground as it
// nears them and come up as it leaves. No prop's drawn height changes from
// one frame to the next by more of its height than the line of sight moved
// over the nearest reach a prop sinks across (plus a little for the
// hundredths the nearness is found to); looking back, a post 5.6 tall once
// sank two thirds and went in one frame with its last third.
TEST(ViewGiveWay, RidingTheGuardRailPropsSinkBeforeTheyGo) {
  const road::MapSpec map = scene_test::preset_map(1);
  for (const bool looking_back : {false, true}) {
    SCOPED_TRACE(looking_back ? "looking back" : "chase");
    racer::RacerSim sim = racer::RacerSim::new_map(61474, map);
    int tick = 0;
    const auto step = [&] {
      no_cops(sim);
      sim.advance({}, 0.0, into_one_edge(sim, tick < 420 ? 0.5 : 0.3), scene_test::kTick);
      ++tick;
    };
    while (tick < 500) step();
    std::map<std::array<long, 3>, Drawn> last;
    std::array<std::array<double, 3>, 3> marks{};
    double worst = 0.0;
    std::size_t sinking = 0, left_out = 0;
    for (int frame = 0; frame < 400; ++frame) {
      step();
      step();
      const app::RaceFollow follow = app::race_follow(sim);
      const app::RaceView view =
          app::race_view(app::racer_chase_camera(follow.car, looking_back), 16.0 / 9.0, follow);
      // The frame's origin moves with the car now and then; the marks are
      // kept in the world.
      std::array<std::array<double, 3>, 3> now_marks = sight_marks(view.viewer);
      double moved = 0.0;
      for (std::size_t m = 0; m < 3; ++m) {
        for (std::size_t k = 0; k < 3; ++k) now_marks[m][k] += view.frame.origin[k];
        moved = std::max(moved, distance(now_marks[m], marks[m]));
      }
      std::map<std::array<long, 3>, Drawn> now;
      for (const Drawn& d : solid_props_drawn(sim, map, view)) {
        if (!(d.height > 0.0)) continue;
        sinking += d.shown < d.height - 1e-6 && d.shown > 0.0;
        left_out += d.shown == 0.0;
        now[d.key] = d;
        const auto was = last.find(d.key);
        if (frame == 0 || was == last.end()) continue;
        const double change = std::fabs(was->second.shown - d.shown) / d.height;
        const double allowed = moved / playtest::SOLID_SINK_CAR_REACH + 0.02;
        worst = std::max(worst, change / allowed);
        EXPECT_LE(change, allowed)
            << "frame " << frame << ", layer " << d.key[0] << " at " << d.key[1] / 100.0 << ", "
            << d.key[2] / 100.0 << ": " << was->second.shown << " of " << d.height << " to "
            << d.shown << ", the line moved " << moved;
      }
      last = std::move(now);
      marks = now_marks;
    }
    std::printf("%s: worst change %.2f of what the motion allows; %zu sinking, %zu left out\n",
                looking_back ? "looking back" : "chase", worst, sinking, left_out);
    // The drive does bring props into the way, part sunk (and, looking
    // back, left out).
    EXPECT_GT(sinking, 10u);
    if (looking_back) {
      EXPECT_GT(left_out, 0u);
    }
  }
}

std::string named(const char* format, double a, double b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// A ring of road 20 wide round a triangle whose first side runs 1,200 from
// the origin at `heading` radians.
std::shared_ptr<const road::AuthoredGraph> lone_road(double heading) {
  const double c = std::cos(heading), s = std::sin(heading);
  const double pts[3][2] = {{0, 0}, {1200, 0}, {600, 900}};
  std::string d = R"(<path class="ring" stroke-width="20" d=")";
  char at[80];
  for (int k = 0; k <= 3; ++k) {
    const double* p = pts[k % 3];
    std::snprintf(at, sizeof at, "%s %.6f,%.6f", k == 0 ? "M" : " L", p[0] * c - p[1] * s,
                  p[0] * s + p[1] * c);
    d += at;
  }
  d += R"("/>)";
  return drawn_corners::compiled(d, "-3000 -3000 6000 6000");
}

// A racer on the drawing at (x, y) of its plane heading along `heading` at
// 40, no cops.
racer::RacerSim placed(std::shared_ptr<const road::AuthoredGraph> g, double x, double y,
                       double heading) {
  const road::EdgeFoot foot = g->nearest_edge_foot(x, y);
  racer::RacerSim r = racer::RacerSim::new_authored(61474, std::move(g));
  no_cops(r);
  r.network->cursor = {foot.at.distance, foot.at.edge, 0};
  r.network->window = r.network->source.window_around(r.network->cursor);
  r.car.x = x;
  r.car.z = y;
  r.car.heading = std::numbers::pi / 2.0 - heading;
  r.car.speed = 40.0;
  return r;
}

// The quads are single floats a few hundred from their anchor, and each
// stretch of rail a chord of its line.
constexpr double kHeldHair = 1e-3;

// Steered into a drawn road's edge with the real racer step and seen every
// tick through the chase camera and looking back (each view with its own
// memory of what gave way to it, the couch bands' views being the same
// steps), the quads as the route step builds them: wherever the car is held,
// the rail that holds it (every standing quad whose centre line lies
// RAIL_BEYOND_HOLD, within a hair, from the car's middle, found here
// whatever reach the view spares) is drawn standing in every frame. A lone
// road's edge at several headings; two roads side by side 30 apart (a rail
// each side of the strip) and 27.2, 27.5 and 28 apart (a strip thinner than
// a car and a rail each side); into a 5 degree fork's V and along the rail
// after it. The rails drawn beside the car held 28 apart once sank whole for
// as long as it rode them.
TEST(ViewGiveWay, TheRailThatHoldsTheCarStandsInEveryView) {
  struct Drive {
    std::string what;
    std::shared_ptr<const road::AuthoredGraph> g;
    double x, y, heading, angle;
    bool rides;  // it must be held by a standing rail for 30 frames at least
  };
  std::vector<Drive> drives;
  for (const double degrees : {0.0, 37.0, 90.0, 161.0, 250.0}) {
    const double h = degrees * std::numbers::pi / 180.0;
    for (const double angle : {0.5, -0.5}) {
      drives.push_back({named("a lone road at %g degrees, wheel %g", degrees, angle), lone_road(h),
                        400.0 * std::cos(h), 400.0 * std::sin(h), h, angle, true});
    }
  }
  for (const double apart : {30.0, 28.0, 27.5, 27.2}) {
    for (const double angle : {0.4, -0.4}) {
      drives.push_back({named("two roads %g apart, wheel %g", apart, angle),
                        drawn_corners::side_by_side(apart), 600.0, 0.0, 0.0, angle, apart == 30.0});
    }
  }
  // From the ring into the V between it and the street, then along the rail
  // after it; and into the street's side farther on.
  for (const auto& [x, angle] :
       {std::pair{150.0, -0.05}, std::pair{150.0, -0.15}, std::pair{250.0, -0.2}}) {
    drives.push_back({named("a 5 degree fork from %g, wheel %g", x, angle),
                      drawn_corners::shallow_fork(5.0), x, 0.0, 0.0, angle, true});
  }
  // SKORV CITY's kerbs and CANYON FORKS' guard rails: a line of sight from
  // an eye looking back past a held car's side clears a kerb but comes to a
  // guard rail.
  for (const std::size_t preset : {3, 1}) {
    const road::MapSpec map = scene_test::preset_map(preset);
    const std::optional<double> rail_height = playtest::route_rail_height(&map);
    ASSERT_TRUE(rail_height);
    for (const Drive& d : drives) {
      SCOPED_TRACE(d.what + (preset == 1 ? ", guard rails" : ", kerbs"));
      ASSERT_TRUE(d.g);
      racer::RacerSim sim = placed(d.g, d.x, d.y, d.heading);
      app::RouteQuadsCache cache;
      std::array<playtest::RailGiveWay, 2> memory;
      std::vector<playtest::RoadQuad> scratch;
      std::size_t holding = 0, checked = 0, sunk = 0;
      for (int tick = 0; tick < 600; ++tick) {
        no_cops(sim);
        sim.advance({}, 0.0, into_one_edge(sim, d.angle), scene_test::kTick);
        app::refresh_route_quads(cache, sim, &map, playtest::SCENE_GROUND_HEIGHT);
        const std::vector<playtest::RoadQuad>& rails = cache.route.rails;
        const app::RaceFollow follow = app::race_follow(sim);
        const double cx = follow.car.x - cache.anchor.x, cz = follow.car.z - cache.anchor.y;
        // The rail that holds the car, if the hold holds it.
        std::vector<std::size_t> holds;
        for (std::size_t i = 0; i < rails.size(); ++i) {
          if (rails[i].corners[0][1] < -1.0f) continue;  // cut where the car may pass
          if (drawn_corners::rail_line_gap(rails[i], cx, cz) <=
              playtest::RAIL_BEYOND_HOLD + kHeldHair) {
            holds.push_back(i);
          }
        }
        for (const bool looking_back : {false, true}) {
          const app::RaceView view =
              app::race_view(app::racer_chase_camera(follow.car, looking_back), 16.0 / 9.0, follow);
          // The rails stand relative to their anchor; the viewer is moved there.
          playtest::SceneViewer viewer = view.viewer;
          for (std::array<double, 3>* p : {&viewer.eye, &viewer.car}) {
            (*p)[0] += view.frame.origin[0] - cache.anchor.x;
            (*p)[1] += view.frame.origin[1];
            (*p)[2] += view.frame.origin[2] - cache.anchor.y;
          }
          const std::span<const playtest::RoadQuad> drawn =
              playtest::rails_for_view(rails, static_cast<float>(*rail_height), viewer,
                                       memory[looking_back], scratch, cache.route.rail_runs);
          ASSERT_EQ(drawn.size(), rails.size());
          for (const std::size_t i : holds) {
            ++checked;
            if (drawn[i].corners[0][1] == rails[i].corners[0][1]) continue;
            if (sunk++ == 0) {
              ADD_FAILURE() << "tick " << tick << (looking_back ? " looking back" : " chase")
                            << ": quad " << i << " sunk, the car at " << follow.car.x << ", "
                            << follow.car.z;
            }
          }
        }
        holding += !holds.empty();
      }
      std::printf("%s, rails %g high: %zu frames held by a rail, %zu of %zu quads sunk\n",
                  d.what.c_str(), *rail_height, holding, sunk, checked);
      if (d.rides) {
        EXPECT_GE(holding, 30u);
      }
    }
  }
}

}  // namespace view_give_way_test
