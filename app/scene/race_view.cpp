/*
 * Implements the per-view scene steps: race_follow works out once what a view follows, race_view
 * places the camera and viewer relative to an origin near the shown car, and race_look reads a
 * map's colours once per frame. The stage_* steps then rewrite uniforms, or meshes, on props made
 * earlier and push the ones posed this frame onto a caller's draw list. RaceSceneDraw::append_to
 * finally flattens the collected layers back to front, dropping solid props that would block the
 * eye's line to its car.
 */
#include "scene/race_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/ground.h"
#include "route/route_quads.h"
#include "scene/race_poses.h"
#include "scene/scene_placement.h"

namespace app {
namespace {

using render_gpu::camera::Camera;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;
using skorv_racer_sim::racer::RacerSim;

}  // namespace

// The block is taken by value and only its cel bands change, so an effect keeps the model and
// colour that view.block gave it.
render_gpu::renderer::CameraUniform with_effect_cel(render_gpu::renderer::CameraUniform block) {
  block.cel = RACE_EFFECT_CEL;
  return block;
}

skorv3d_contract::math::Mat4 race_pitched_car_model(const skorv_racer_sim::racer::CarState& car) {
  skorv3d_contract::math::Trs pitch;
  // Negated so that a positive gear kick tips the nose up; a kick of 0 gives the identity
  // quaternion (0,0,0,1) and the plain car model.
  const double a = -car.gear_kick;
  pitch.rot = {std::sin(a / 2.0), 0.0, 0.0, std::cos(a / 2.0)};
  // The pitch is multiplied on the right of the turned model, so it tips the car about its own x
  // axis and not the world's.
  return playtest::car_model(car.x, car.y, car.z, car.heading).mul(pitch.to_mat4());
}

CameraUniform RaceView::block(const Mat4& model, const Rgba& color) const {
  return playtest::posed_block(frame, model, color);
}

CameraUniform RaceView::block(const Rgba& color) const {
  return block(Mat4::identity(), color);
}

RaceView race_view(const Camera& camera, double aspect, RaceFollow follow) {
  // The origin is chosen near the shown car, not the simulated one, so a car riding a ramp keeps
  // its scene close to the origin.
  const std::array<double, 3> origin = playtest::scene_origin_near(follow.car.x, follow.car.z);
  playtest::SceneViewer viewer =
      playtest::scene_viewer(camera.eye, follow.car.x, follow.car.y, follow.car.z);
  // The viewer is built in world coordinates and then shifted by the same origin the frame uses,
  // so clearance tests compare it with the blocks' origin-relative models.
  for (std::size_t k = 0; k < 3; ++k) {
    viewer.eye[k] -= origin[k];
    viewer.car[k] -= origin[k];
  }
  return {camera, aspect, playtest::scene_frame(camera, aspect, origin), std::move(follow), viewer};
}

RaceLook race_look(const skorv_racer_sim::road::MapSpec* map) {
  RaceLook look;
  // A null map is passed straight through; GroundPalette::for_map and route_rail_height decide the
  // no-map look.
  look.palette = playtest::GroundPalette::for_map(map);
  look.rail_height = playtest::route_rail_height(map);
  look.police = racer_mesh::car_palette("police");
  return look;
}

RaceLook race_look(const skorv_racer_sim::road::MapSpec& map) {
  return race_look(&map);
}

RaceFollow race_follow(const RacerSim& sim) {
  RaceFollow f;
  // Ramps are found first because shown_car needs them to lift the car onto a slope or carry it
  // off a lip.
  f.ramps = playtest::racer_ramps_in_reach(sim);
  f.car = playtest::shown_car(sim, f.ramps, skorv_racer_sim::racer::racer_tuning().gravity);
  return f;
}

void stage_race_ground(Renderer& renderer, Prop& ground,
                       const skorv_racer_sim::racer::CarState& car, const RaceView& view,
                       const RaceLook& look) {
  // Laid out around the car relative to the view's origin, and stood there.
  renderer.update_prop_vertices(
      ground,
      render_gpu::ground::ground_mesh(car.x - view.frame.origin[0], car.z - view.frame.origin[2],
                                      playtest::SCENE_GROUND_HEIGHT)
          .vertices);
  // The ground is restaged but not appended here; the caller puts it in RaceSceneDraw::ground.
  Trs at;
  at.pos = view.frame.origin;
  ground.restage(view.block(at.to_mat4(), look.palette.ground));
}

void stage_race_route(Renderer& renderer, const RouteViewProps& route, const RacerSim& sim,
                      const skorv_racer_sim::road::MapSpec& map, const RaceView& view,
                      const RaceLook& look) {
  // The reference overload only forwards a non-null map to the pointer overload.
  stage_race_route(renderer, route, sim, &map, view, look);
}

void stage_race_route(Renderer& renderer, const RouteViewProps& route, const RacerSim& sim,
                      const skorv_racer_sim::road::MapSpec* map, const RaceView& view,
                      const RaceLook& look) {
  // The three blocks go in road, centre line, rail order, with the origin last; the viewer lets
  // the route step sink the rails that stand in this view's way.
  refresh_route_view(renderer, route, sim, map, playtest::SCENE_GROUND_HEIGHT,
                     {view.block(look.palette.road), view.block(ROUTE_CENTERLINE_COLOR),
                      view.block(look.palette.rail), view.frame.origin},
                     view.viewer);
}

void stage_race_side_roads(Renderer& renderer, SideRoadProps& side_roads, const RacerSim& sim,
                           const RaceView& view, const RaceLook& look,
                           std::vector<const Prop*>& draw) {
  // A racer without a generated network has no side roads, so nothing is refreshed or appended.
  if (!sim.network) return;
  refresh_side_road_props(side_roads, sim.network->source, sim.network->cursor, renderer,
                          playtest::SCENE_GROUND_HEIGHT, view.frame.block,
                          look.rail_height.value_or(playtest::GUARD_RAIL_HEIGHT));
  stage_side_road_props(side_roads.props, view.frame, look.palette.road, look.palette.rail, draw);
}

void stage_race_beacon(Prop& beacon, const RacerSim& sim, const RaceView& view) {
  Trs t;
  t.pos = {sim.goal.x, playtest::SCENE_GROUND_HEIGHT, sim.goal.z};
  t.scale = playtest::GOAL_BEACON_SCALE;
  beacon.restage(view.block(t.to_mat4(), playtest::GOAL_BEACON_COLOR));
}

void stage_race_ramps(std::span<Prop> ramps, const RaceView& view, std::vector<const Prop*>& draw) {
  const std::vector<playtest::ScenePlacement> placed = playtest::racer_ramp_placements(
      view.follow.ramps, playtest::SCENE_GROUND_HEIGHT, view.frame, view.viewer);
  // Placements beyond the pool are dropped; pool props beyond the placements are neither restaged
  // nor appended, so stale ones are never drawn.
  const std::size_t shown = std::min(placed.size(), ramps.size());
  for (std::size_t i = 0; i < shown; ++i) {
    ramps[i].restage(playtest::ramp_block(view.frame, placed[i].model(), placed[i].color));
    draw.push_back(&ramps[i]);
  }
}

void stage_race_police(std::span<RacerCarProps> cops, std::span<RacerCarProps> crashed,
                       const RacerSim& sim, const RaceView& view, const RaceLook& look,
                       std::vector<const Prop*>& draw) {
  const std::array<Rgba, 3>& police = look.police;
  // Wrecks are staged and appended before the chasing cops, fixing the draw order within the
  // police layer; both use steer 0.
  const std::size_t wrecks = std::min(sim.crashed_cops.size(), crashed.size());
  for (std::size_t i = 0; i < wrecks; ++i) {
    stage_car_part_uniforms(view.frame, crashed[i], police[0], police[2],
                            playtest::crashed_cop_model(sim.crashed_cops[i]), 0.0);
    crashed[i].push_onto(draw);
  }
  const std::size_t chasing = std::min(sim.heat.cops.size(), cops.size());
  for (std::size_t i = 0; i < chasing; ++i) {
    const auto& c = sim.heat.cops[i].car;
    stage_car_part_uniforms(view.frame, cops[i], police[0], police[2],
                            playtest::car_model(c.x, c.y, c.z, c.heading), 0.0);
    cops[i].push_onto(draw);
  }
}

void stage_race_own_car(RacerCarProps& car, double hit_flash, const std::array<Rgba, 3>& paint,
                        double wheel_steer, const RaceView& view) {
  stage_car_part_uniforms(view.frame, car, hit_flash_body_color(paint[0], hit_flash), paint[2],
                          race_pitched_car_model(view.follow.car), wheel_steer);
}

void stage_race_air_shadow(Prop& shadow, const skorv_racer_sim::racer::CarState& shown,
                           const RaceView& view, std::vector<const Prop*>& draw) {
  const std::optional<playtest::ScenePlacement> p =
      playtest::air_shadow_placement(shown, playtest::SCENE_GROUND_HEIGHT);
  // No placement means the car is on the ground, so the shadow is neither restaged nor drawn.
  if (!p) return;
  shadow.restage(view.block(p->model(), p->color));
  draw.push_back(&shadow);
}

void stage_race_effects(const RaceEffects& effects, const RaceView& view,
                        std::vector<const Prop*>& draw) {
  auto stage = [&](std::span<Prop> props, std::span<const playtest::EffectPose> poses) {
    // Pairs props with poses up to the shorter of the two; e.g. 4 flame props and 6 poses stage 4.
    const std::size_t n = std::min(props.size(), poses.size());
    for (std::size_t i = 0; i < n; ++i) {
      props[i].restage(with_effect_cel(view.block(poses[i].model, poses[i].color)));
      draw.push_back(&props[i]);
    }
  };
  // A timer at 0 or below skips its effect entirely; flames are always appended before dust.
  if (effects.flame_timer > 0.0) stage(effects.flames, effects.flame_xforms);
  if (effects.dust_timer > 0.0) stage(effects.dust, effects.dust_xforms);
}

void RaceSceneDraw::append_to(std::vector<const Prop*>& draw,
                              const playtest::SceneViewer& viewer) const {
  auto one = [&](const Prop* p) {
    if (p != nullptr) draw.push_back(p);
  };
  auto all = [&](const std::vector<const Prop*>& layer) {
    draw.insert(draw.end(), layer.begin(), layer.end());
  };
  // A solid prop that blocks the view is dropped before any sinking; otherwise it is sunk first
  // (when asked) so the restaged, lowered pose is the one drawn.
  auto solid = [&](Prop* p, bool sinks) {
    if (p == nullptr || playtest::prop_blocks_view(*p, viewer)) return;
    if (sinks) playtest::sink_for_view(*p, viewer);
    draw.push_back(p);
  };
  auto all_solid = [&](const std::vector<Prop*>& layer, bool sinks) {
    for (Prop* p : layer) solid(p, sinks);
  };
  // The road layers come before the ground in the list, so the order here is the draw order.
  one(route);
  one(centre);
  one(rail);
  all(side_roads);
  one(ground);
  all_solid(dressing, true);
  all_solid(midground, true);
  all_solid(billboards, true);
  // Buildings are not sunk because their parts share one pose; they are only dropped when in the
  // way.
  all_solid(buildings, false);
  all_solid(furniture, true);
  solid(beacon, true);
  all_solid(obstacles, true);
  all(ramps);
  all(police);
  all(cars);
  all(effects);
  one(overlay);
}

void race_route_draw(const RouteViewProps& route, RaceSceneDraw& draw) {
  // A strip with nothing to draw gets null, which the one() helper of append_to skips.
  draw.route = route.route.drawable() ? &route.route : nullptr;
  draw.centre = route.centre.prop ? &*route.centre.prop : nullptr;
  draw.rail = route.rail.prop ? &*route.rail.prop : nullptr;
}

}  // namespace app
