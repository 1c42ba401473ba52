#pragma once
// The scene steps every 3-D view of a race runs, the one-player chase view,
// each couch band and the off-screen race picture alike: what the view
// follows, its camera block, the map's look, the ground, the route, the side
// roads, the goal beacon, the pooled scenery, the ramps, the police, the
// view's own car as shown, its air spot and effects, and the order a view
// draws them in with the props that give way to it. Each step restages props
// made once (for a race, or for the picture's one frame) and hands back the
// ones this view draws; the scene sequence (scene/race_scene.h) runs them in
// one order for every view, and a frame adds what only it has (the other
// couch racer, the divider).
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "contract/math.h"
#include "render/camera.h"
#include "render/prop.h"
#include "render/renderer.h"
#include "render/uniform_arena.h"
#include "scene/buildings.h"
#include "scene/car_effects.h"
#include "scene/car_props.h"
#include "scene/map_props.h"
#include "scene/race_poses.h"
#include "scene/ramp_view.h"
#include "scene/route_props.h"
#include "scene/scene_poses.h"
#include "scene/scenery.h"
#include "scene/view_clearance.h"
#include "sim/map_spec.h"
#include "sim/racer.h"

namespace app {

// The cel bands of the flame and dust effects: the cars' own, with their rim.
inline constexpr std::array<float, 4> RACE_EFFECT_CEL = playtest::CAR_CEL;

// `block` with the effects' cel look.
render_gpu::renderer::CameraUniform with_effect_cel(render_gpu::renderer::CameraUniform block);

// The car turned by its heading, then pitched about its own x axis by minus
// the gear kick, so an upshift lifts the nose for a moment.
skorv3d_contract::math::Mat4 race_pitched_car_model(const skorv_racer_sim::racer::CarState& car);

// What a view follows: the ramps around its racer and its car as shown
// (riding up a ramp's slope and coming down from its lip, playtest::shown_car
// with the gravity of the racer's tuning; everywhere else where the
// simulation has it). A view works it out once.
struct RaceFollow {
  std::vector<playtest::RampInReach> ramps;
  skorv_racer_sim::racer::CarState car{};
};
RaceFollow race_follow(const skorv_racer_sim::racer::RacerSim& sim);

// One view's camera at its aspect ratio (width / height), the origin near
// its car that everything it draws is placed relative to
// (playtest::scene_origin_near), and the scenery block made from them: the
// camera's view, the model that takes the world to the origin (a translation
// by minus it), no colour; what the view follows, and what it keeps clear:
// the eye and its car's middle, relative to the origin as the blocks' models
// are.
struct RaceView {
  render_gpu::camera::Camera camera;
  double aspect = 1.0;
  playtest::SceneFrame frame{};
  RaceFollow follow;
  playtest::SceneViewer viewer{};

  // The scenery block of a prop with this model and colour.
  CameraUniform block(const skorv3d_contract::math::Mat4& model, const Rgba& color) const;
  // The same with the identity model (ground and route).
  CameraUniform block(const Rgba& color) const;
};
RaceView race_view(const render_gpu::camera::Camera& camera, double aspect, RaceFollow follow);

// What a map shows the same in every view: the ground word's colours (road
// and rails among them), the rail height (none on maps without rails) and the
// police paint. A frame works it out once; without a map, the desert's colours
// and guard rails.
struct RaceLook {
  playtest::GroundPalette palette;
  std::optional<double> rail_height;
  std::array<Rgba, 3> police{};
};
RaceLook race_look(const skorv_racer_sim::road::MapSpec* map);
RaceLook race_look(const skorv_racer_sim::road::MapSpec& map);

// The ground disc rewritten around the car, in the ground colour.
void stage_race_ground(Renderer& renderer, Prop& ground,
                       const skorv_racer_sim::racer::CarState& car, const RaceView& view,
                       const RaceLook& look);
// The road strip, its centre line and its rails on the ground: rebuilt
// only when what is in reach changed, each re-meshed only when its key moved;
// the rails are dropped on a map without them or where the route has none,
// and the quads in the view's way are sunk for this view.
void stage_race_route(Renderer& renderer, const RouteViewProps& route,
                      const skorv_racer_sim::racer::RacerSim& sim,
                      const skorv_racer_sim::road::MapSpec& map, const RaceView& view,
                      const RaceLook& look);
// The same for a view that may have no map (the route of the plain rules).
void stage_race_route(Renderer& renderer, const RouteViewProps& route,
                      const skorv_racer_sim::racer::RacerSim& sim,
                      const skorv_racer_sim::road::MapSpec* map, const RaceView& view,
                      const RaceLook& look);
// The secret side roads around a generated network's cursor: the list
// rebuilt when the racer's block moved (refresh_side_road_props), its strips
// staged in the road colour and its barriers in the rail colour, all
// appended. Barriers stand even where the map has no rails (guard height),
// so that a shortcut always reads as a road of its own.
void stage_race_side_roads(Renderer& renderer, SideRoadProps& side_roads,
                           const skorv_racer_sim::racer::RacerSim& sim, const RaceView& view,
                           const RaceLook& look, std::vector<const Prop*>& draw);
// The beacon over the goal, standing on the ground.
void stage_race_beacon(Prop& beacon, const skorv_racer_sim::racer::RacerSim& sim,
                       const RaceView& view);

// The pools of the cars and ramps around a view's racer; the scenery's are
// scene/scenery.h's and scene/buildings.h's.
inline constexpr std::size_t COP_POOL = 5;
inline constexpr std::size_t CRASHED_COP_POOL = 8;
// Ramps in reach of the car at once; a drawing rarely has more, and a pool
// never grows mid-race.
inline constexpr std::size_t RAMP_POOL = 16;

// The scenery pools of a view; an empty span gets no poses.
using RaceScenePools = playtest::ScenePools<std::span<Prop>>;

// The ramps the view follows posed on the first props of the pool (as many
// as it holds), each see-through while it stands in the view's way and lit
// across its slats (ramp_block); the posed ones are appended.
void stage_race_ramps(std::span<Prop> ramps, const RaceView& view, std::vector<const Prop*>& draw);

// The racer's first cops and crashed cops on their pools in the police
// paint, wheels straight; their parts are appended crashed cops first, six
// each.
void stage_race_police(std::span<RacerCarProps> cops, std::span<RacerCarProps> crashed,
                       const skorv_racer_sim::racer::RacerSim& sim, const RaceView& view,
                       const RaceLook& look, std::vector<const Prop*>& draw);

// The view's own car as shown: pitched by its gear kick, the body flashing
// after a hit (the racer's hit_flash), the front wheels steered.
void stage_race_own_car(RacerCarProps& car, double hit_flash, const std::array<Rgba, 3>& paint,
                        double wheel_steer, const RaceView& view);

// The dark spot under a car shown in the air (playtest::air_shadow_placement),
// appended when posed.
void stage_race_air_shadow(Prop& shadow, const skorv_racer_sim::racer::CarState& shown,
                           const RaceView& view, std::vector<const Prop*>& draw);

// The view's own nitrous flames and drift dust while their timers run,
// appended flames first.
struct RaceEffects {
  std::span<Prop> flames;
  std::span<Prop> dust;
  double flame_timer = 0.0;
  std::span<const playtest::EffectPose> flame_xforms;
  double dust_timer = 0.0;
  std::span<const playtest::EffectPose> dust_xforms;
};
void stage_race_effects(const RaceEffects& effects, const RaceView& view,
                        std::vector<const Prop*>& draw);

// What one view draws, layer by layer; `append_to` lays them out back layers
// first: road, centre line, rail, side roads, ground, mesas, billboards,
// buildings, furniture, beacon, obstacles, ramps, police, cars (the view's
// own last), effects and the overlay.
//
// A mesa, billboard, building, furniture item, obstacle or the beacon whose
// box holds the view's eye or its car, or stands between them, is left out:
// from inside a solid prop, or behind one that wraps the car (the beacon on
// a start that is also the goal), the view would be one flat wall colour,
// while without it the view sees the car. Each of them but the buildings
// (whose parts share one pose) first sinks into the ground as the line of
// sight nears it (sink_for_view: restaged lower), so that it is gone by the
// time it is left out. Ramps stay (they turn see-through when staged, see
// stage_race_ramps), and so do the road layers (the rails give way in the
// route step, rails_for_view), the ground, the cars and the effects.
struct RaceSceneDraw {
  const Prop* route = nullptr;
  const Prop* centre = nullptr;
  const Prop* rail = nullptr;
  std::vector<const Prop*> side_roads;
  const Prop* ground = nullptr;
  std::vector<Prop*> dressing;
  std::vector<Prop*> midground;
  std::vector<Prop*> billboards;
  std::vector<Prop*> buildings;
  std::vector<Prop*> furniture;
  Prop* beacon = nullptr;
  std::vector<Prop*> obstacles;
  std::vector<const Prop*> ramps;
  std::vector<const Prop*> police;
  std::vector<const Prop*> cars;
  std::vector<const Prop*> effects;
  const Prop* overlay = nullptr;

  void append_to(std::vector<const Prop*>& draw, const playtest::SceneViewer& viewer) const;
};

// The route layers of a racer, for the draw list: the strip when it has
// anything to draw, the centre line and the rail when present.
void race_route_draw(const RouteViewProps& route, RaceSceneDraw& draw);

}  // namespace app
