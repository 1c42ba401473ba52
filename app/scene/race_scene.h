#pragma once
// The one sequence that stages a race view's scene: the steps of
// scene/race_view.h run in one order on the props a view was given, for the
// one-player chase view, each couch band, the off-screen race picture and the
// menu's car tile alike. A caller says what it leaves out (RaceSceneSkips)
// and adds what only it has to the layers it gets back (the couch's other
// car and divider, the picture's extra car), so a new layer is added here
// once.
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "render/prop.h"
#include "render/renderer.h"
#include "scene/car_effects.h"
#include "scene/car_props.h"
#include "scene/map_props.h"
#include "scene/race_view.h"
#include "scene/route_props.h"
#include "scene/scene_poses.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace app {

// The props a view's scene is staged on, made once for a race (or for one
// picture). A layer the caller skips needs none; an empty pool or span gets
// no poses.
struct RaceSceneProps {
  Prop* ground = nullptr;
  std::optional<RouteViewProps> route;
  SideRoadProps* side_roads = nullptr;
  RaceScenePools pools;
  Prop* beacon = nullptr;
  std::span<Prop> ramps;
  std::span<RacerCarProps> cops;
  std::span<RacerCarProps> crashed_cops;
  RacerCarProps* car = nullptr;
  Prop* air_shadow = nullptr;
  std::span<Prop> flames;
  std::span<Prop> dust;
};

// The view's own racer as its scene shows it: the simulation (none for a
// car standing on its own, which only a scene that leaves out the world
// shows), the map it races on (none: the plain rules and the desert's look),
// its paint, its front wheels' steer and its effects' timers and poses.
struct RaceSceneRacer {
  const skorv_racer_sim::racer::RacerSim* sim = nullptr;
  const skorv_racer_sim::road::MapSpec* map = nullptr;
  std::array<Rgba, 3> paint{};
  double wheel_steer = 0.0;
  double flame_timer = 0.0;
  std::span<const playtest::EffectPose> flame_xforms{};
  double dust_timer = 0.0;
  std::span<const playtest::EffectPose> dust_xforms{};
};

// What a caller leaves out of the scene; the one-player chase view leaves
// out nothing.
struct RaceSceneSkips {
  // Everything but the car: ground, road, side roads, scenery, beacon,
  // ramps, police, the car's air spot and effects (the menu's car tile
  // shows the car alone).
  bool world = false;
  // The secret side roads (the couch keeps no side-road props).
  bool side_roads = false;
  // The billboards and the backdrop mesas (the couch's bands leave both out;
  // the picture leaves out the backdrop without a map).
  bool billboards = false;
  bool midground = false;
  // The flames and dust (a picture is one still frame).
  bool effects = false;
  // The live frame's phase marks (render_gpu::frame_stats): pictures make
  // none.
  bool phase_marks = false;
};

// The sequence's pose step: the racer's scenery posed into pools of the
// given sizes, without the layers the caller leaves out (none at all when it
// leaves out the world). A view of one frame (the picture) makes its pools
// for these poses, then stages them.
playtest::RacerScenePoses race_scene_poses(const RaceSceneRacer& racer,
                                           const playtest::ScenePools<std::size_t>& sizes,
                                           const RaceSceneSkips& skips);

// Stages the view's scene in one order (ground, route, side roads,
// billboards, buildings, furniture, beacon, mesas, obstacles, ramps, police,
// the own car, its air spot and effects) and hands back its layers, for the
// caller to add its own and lay them out (RaceSceneDraw::append_to). The
// scenery is posed by the pose step above onto the props' pools, as large as
// they are.
RaceSceneDraw stage_race_scene(Renderer& renderer, const RaceSceneRacer& racer,
                               const RaceView& view, const RaceLook& look, RaceSceneProps& props,
                               const RaceSceneSkips& skips);
// The same with the scenery's poses already made by the pose step, for the
// props' pools.
RaceSceneDraw stage_race_scene(Renderer& renderer, const RaceSceneRacer& racer,
                               const RaceView& view, const RaceLook& look, RaceSceneProps& props,
                               const RaceSceneSkips& skips, const playtest::RacerScenePoses& poses);

}  // namespace app
