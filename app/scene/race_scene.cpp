/*
 * Stages one racer's scene for a frame in a fixed order: ground, route, side roads, city pools,
 * goal beacon, dressing, midground, obstacles, ramps and police, then the racer's own car, its air
 * spot and effects. Each is collected into a layer of the returned draw. RaceSceneSkips drops
 * parts; with the world skipped only the car is staged. Poses either come from the caller or are
 * made here from the pools' sizes through race_scene_poses, which returns none when the world is
 * skipped.
 */
#include "scene/race_scene.h"

#include <optional>
#include <span>

#include "contract/fatal.h"
#include "render/frame_stats.h"
#include "scene/scene_placement.h"
#include "scene/scene_poses.h"

namespace app {
namespace race_scene {

// Turns a required pointer into a reference and ends the process with a fatal message when it is
// null.
template <class P>
P& needed(P* prop) {
  if (prop == nullptr) skorv3d_contract::fatal("a race scene layer is staged on its props");
  return *prop;
}

}  // namespace race_scene

playtest::RacerScenePoses race_scene_poses(const RaceSceneRacer& racer,
                                           const playtest::ScenePools<std::size_t>& sizes,
                                           const RaceSceneSkips& skips) {
  if (skips.world) return {};
  return playtest::racer_scene_poses(race_scene::needed(racer.sim), racer.map,
                                     playtest::SceneryLayers{!skips.billboards, !skips.midground},
                                     sizes, playtest::SCENE_GROUND_HEIGHT);
}

namespace race_scene {

// The sequence, on the poses made for the props' pools (`made`) or, without
// them, posing onto the pools as large as they are where the city is staged,
// so that a live frame's phase marks give the posing to the city.
RaceSceneDraw staged(Renderer& renderer, const RaceSceneRacer& racer, const RaceView& view,
                     const RaceLook& look, RaceSceneProps& props, const RaceSceneSkips& skips,
                     const playtest::RacerScenePoses* made) {
  // Each stage is timed through frame_stats::lap unless the caller skips the phase marks.
  auto mark = [&](const char* phase) {
    if (!skips.phase_marks) render_gpu::frame_stats::lap(phase);
  };
  RaceSceneDraw layers;
  if (!skips.world) {
    const skorv_racer_sim::racer::RacerSim& sim = needed(racer.sim);
    stage_race_ground(renderer, needed(props.ground), sim.car, view, look);
    layers.ground = props.ground;
    mark("ground");

    // route is an optional rather than a pointer, so needed cannot check it and it is checked here
    // by hand.
    if (!props.route) skorv3d_contract::fatal("a race scene layer is staged on its props");
    stage_race_route(renderer, *props.route, sim, racer.map, view, look);
    race_route_draw(*props.route, layers);
    mark("route");

    // City: side roads, billboards, buildings and furniture.
    if (!skips.side_roads) {
      stage_race_side_roads(renderer, needed(props.side_roads), sim, view, look, layers.side_roads);
    }
    const RaceScenePools& pools = props.pools;
    std::optional<playtest::RacerScenePoses> posed;
    // Without given poses, they are made from each pool's current size. The optional keeps them
    // alive while the reference is used in this call.
    const playtest::RacerScenePoses& poses =
        made != nullptr
            ? *made
            : posed.emplace(race_scene_poses(
                  racer, pools.map([](std::span<Prop> pool) { return pool.size(); }), skips));
    playtest::stage_pool_poses(pools.billboards, poses.billboards, view.frame, layers.billboards);
    playtest::stage_pool_poses(pools.buildings, poses.buildings, view.frame, layers.buildings);
    playtest::stage_pool_poses(pools.furniture, poses.furniture, view.frame, layers.furniture);
    mark("city");

    stage_race_beacon(needed(props.beacon), sim, view);
    layers.beacon = props.beacon;
    playtest::stage_pool_poses(pools.dressing, poses.dressing, view.frame, layers.dressing);
    playtest::stage_pool_poses(pools.midground, poses.midground, view.frame, layers.midground);
    playtest::stage_pool_poses(pools.obstacles, poses.obstacles, view.frame, layers.obstacles);
    // Ramps launch the car on drawings (and on networks with ramps).
    stage_race_ramps(props.ramps, view, layers.ramps);
    stage_race_police(props.cops, props.crashed_cops, sim, view, look, layers.police);
  }

  RacerCarProps& car = needed(props.car);
  // The car is staged even when the world is skipped, and sim may then be null, so its hit flash
  // falls back to 0.
  stage_race_own_car(car, racer.sim != nullptr ? racer.sim->hit_flash : 0.0, racer.paint,
                     racer.wheel_steer, view);
  car.push_onto(layers.cars);
  if (!skips.world) {
    // The air spot goes into the effects layer before the flames and dust, which are staged only
    // when effects are not skipped.
    stage_race_air_shadow(needed(props.air_shadow), view.follow.car, view, layers.effects);
    if (!skips.effects) {
      stage_race_effects({props.flames, props.dust, racer.flame_timer, racer.flame_xforms,
                          racer.dust_timer, racer.dust_xforms},
                         view, layers.effects);
    }
  }
  return layers;
}

}  // namespace race_scene

RaceSceneDraw stage_race_scene(Renderer& renderer, const RaceSceneRacer& racer,
                               const RaceView& view, const RaceLook& look, RaceSceneProps& props,
                               const RaceSceneSkips& skips) {
  return race_scene::staged(renderer, racer, view, look, props, skips, nullptr);
}

RaceSceneDraw stage_race_scene(Renderer& renderer, const RaceSceneRacer& racer,
                               const RaceView& view, const RaceLook& look, RaceSceneProps& props,
                               const RaceSceneSkips& skips,
                               const playtest::RacerScenePoses& poses) {
  return race_scene::staged(renderer, racer, view, look, props, skips, &poses);
}

}  // namespace app
