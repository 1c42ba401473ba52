/*
 * Builds the one-player racer's play state and every prop it poses. `new_racer_play` resolves the
 * car, clamps the map index, starts the run through `new_racer_run` and seeds the stick and D-pad
 * memories from the first poll. `new_racer_props` then makes each prop on the renderer from that
 * state. The rebuild functions redo the map or car props after a switch, and `racer_pause_restart`
 * replaces the run in `RacerPlay` alone.
 */
#include "race/racer_demo.h"

#include <algorithm>
#include <numbers>
#include <string_view>

#include "render/ground.h"
#include "scene/map_props.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/race_view.h"
#include "scene/scenery.h"
#include "services/goal_nonce.h"
#include "sim/map_spec.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
using render_gpu::gamepad::PadSnapshot;
using render_gpu::mesh::Mesh;
using skorv_racer_sim::racer::RacerSim;

// Turns a stick axis into -1, 0 or 1 with a dead zone, so 0.35 gives 1 and 0.34 gives 0.
std::int8_t stick_dir(double v) {
  if (v >= 0.35) return 1;
  if (v <= -0.35) return -1;
  return 0;
}

}  // namespace

RacerCarChoice racer_car_choice(std::optional<std::size_t> choice) {
  auto [index, spec] = racer_car_spec(choice);
  return {index, std::move(spec)};
}

// Only the exact strings "0" and "1" drop to one sample, so "2" or " 0" still give four.
std::uint32_t racer_sample_count(const char* msaa_env) {
  if (msaa_env == nullptr) return 4;
  const std::string_view v(msaa_env);
  return (v == "0" || v == "1") ? 1 : 4;
}

Renderer new_racer_renderer(const gpu::Device& device, const gpu::Queue& queue,
                            gpu::TextureFormat format, std::uint32_t width, std::uint32_t height,
                            std::uint32_t samples) {
  Renderer renderer = Renderer::new_multisampled(device, queue, format, width, height, samples);
  renderer.clear_color = RACER_CLEAR_COLOR;
  return renderer;
}

RacerSim new_racer_run(const road::MapSpec& map, const road::SharedAuthoredGraph& graph) {
  RacerSim sim =
      graph ? RacerSim::new_authored(RACER_SEED, graph) : RacerSim::new_map(RACER_SEED, map);
  // A run with no road network is turned a quarter turn so the car points along its road.
  if (!sim.network) sim.car.heading = std::numbers::pi / 2.0;
  // The run always starts from RACER_SEED, while the goal seed is fresh on each call.
  return std::move(sim).with_goal_seed(racer_goal_nonce());
}

RacerPlay new_racer_play(std::size_t map_index, const road::SharedAuthoredGraph& graph,
                         std::optional<std::size_t> car_choice, const PadSnapshot& first_poll,
                         const std::string& drawing_name) {
  RacerPlay play;
  const RacerCarChoice car = racer_car_choice(car_choice);
  play.car_index = car.index;
  play.car = car.spec;
  const auto presets = road::map_presets();
  // A map index past the presets falls back to the last preset.
  play.map_index = std::min(map_index, presets.size() - 1);
  play.map = presets[play.map_index].second;
  play.sim = new_racer_run(play.map, graph);
  // The drawing name is kept only when the run is on a graph.
  if (graph) play.drawing = drawing_name;
  // With no car chosen the garage lobby opens, and the run does not advance there.
  play.lobby = !car_choice.has_value();
  // What is held at start is recorded as the previous input, so only a later change acts.
  play.car_stick_dir = stick_dir(first_poll.left_y);
  play.map_stick_dir = stick_dir(first_poll.left_x);
  play.dpad_up_prev = first_poll.dpad_up;
  play.dpad_down_prev = first_poll.dpad_down;
  return play;
}

void rebuild_racer_map_props(Renderer& renderer, RacerProps& props, const RacerPlay& play) {
  RacerMapProps map = racer_map_props(renderer, play.sim, play.map, true);
  props.route = std::move(map.route);
  // The key is cleared along with the new route, so no key from the old map stays paired with it.
  props.route_key.reset();
  props.rail = RouteLayer{std::move(map.rail), std::nullopt};
  props.centre = RouteLayer{std::move(map.centerline), std::nullopt};
  props.billboards = std::move(map.billboards);
  props.buildings = std::move(map.buildings);
  props.furniture = std::move(map.furniture);
  props.midground = std::move(map.midground);
  props.side_roads = SideRoadProps{};
}

void rebuild_racer_car_props(Renderer& renderer, RacerProps& props, const RacerPlay& play) {
  props.car = racer_car_props(renderer, initial_prop_block(), racer_mesh::car_mesh(play.car));
}

Prop racer_outlined_prop(Renderer& renderer, const Mesh& mesh, const CameraUniform& block,
                         bool outline) {
  Prop p = renderer.create_prop(mesh, block);
  p.outline = outline;
  return p;
}

void make_racer_cop_props(Renderer& renderer, const CameraUniform& block,
                          std::vector<RacerCarProps>& cops,
                          std::vector<RacerCarProps>& crashed_cops) {
  const racer_mesh::CarParts police = racer_mesh::police_car_mesh(playtest::police_car_spec());
  // Both cop pools are built from one police mesh made once, but each pool gets its own props.
  for (std::size_t i = 0; i < COP_POOL; ++i) {
    cops.push_back(racer_car_props(renderer, block, police));
  }
  for (std::size_t i = 0; i < CRASHED_COP_POOL; ++i) {
    crashed_cops.push_back(racer_car_props(renderer, block, police));
  }
}

void make_racer_roadside_props(Renderer& renderer, const CameraUniform& block, Prop& beacon,
                               std::vector<Prop>& obstacles, std::vector<Prop>& dressing) {
  beacon = racer_outlined_prop(renderer, racer_mesh::building_mesh(), block, true);
  const std::array<Mesh, playtest::OBSTACLE_SHAPES> shapes = playtest::obstacle_pool_meshes();
  for (std::size_t i = 0; i < playtest::OBSTACLE_POOL; ++i) {
    // Obstacle i takes shape i modulo the shape count, so the shapes repeat evenly through the
    // pool.
    obstacles.push_back(racer_outlined_prop(renderer, shapes[i % shapes.size()], block, true));
  }
  const Mesh mesa = racer_mesh::mesa_mesh();
  for (std::size_t i = 0; i < playtest::DRESSING_POOL; ++i) {
    dressing.push_back(racer_outlined_prop(renderer, mesa, block, true));
  }
}

void make_racer_effect_props(Renderer& renderer, const CameraUniform& block, Prop& ground,
                             std::array<Prop, 3>& flames, std::array<Prop, 2>& dust) {
  ground =
      racer_outlined_prop(renderer, render_gpu::ground::ground_mesh(0.0, 0.0, 0.0), block, false);
  flames = {racer_outlined_prop(renderer, racer_mesh::flame_plume_core_mesh(), block, false),
            racer_outlined_prop(renderer, racer_mesh::flame_plume_mesh(), block, false),
            racer_outlined_prop(renderer, racer_mesh::flame_plume_tip_mesh(), block, false)};
  const Mesh tip = racer_mesh::flame_plume_tip_mesh();
  // The two dust puffs reuse the plume tip mesh.
  dust = {racer_outlined_prop(renderer, tip, block, false),
          racer_outlined_prop(renderer, tip, block, false)};
}

std::vector<Prop> racer_ramp_props(Renderer& renderer, const CameraUniform& block) {
  const Mesh wedge = playtest::ramp_wedge_mesh();
  std::vector<Prop> ramps;
  ramps.reserve(RAMP_POOL);
  for (std::size_t i = 0; i < RAMP_POOL; ++i) {
    ramps.push_back(racer_outlined_prop(renderer, wedge, block, true));
  }
  return ramps;
}

Prop racer_air_shadow_prop(Renderer& renderer, const CameraUniform& block) {
  return racer_outlined_prop(renderer, racer_mesh::air_shadow_mesh(), block, false);
}

// Props are made in the order the couch race shares: car, cop pools, route layers, roadside pools,
// then ramps, effects and the air shadow.
RacerProps new_racer_props(Renderer& renderer, const RacerPlay& play) {
  const CameraUniform block = initial_prop_block();
  RacerProps props;
  props.car = racer_car_props(renderer, block, racer_mesh::car_mesh(play.car));
  make_racer_cop_props(renderer, block, props.cops, props.crashed_cops);
  rebuild_racer_map_props(renderer, props, play);
  make_racer_roadside_props(renderer, block, props.beacon, props.obstacles, props.dressing);
  props.ramps = racer_ramp_props(renderer, block);
  make_racer_effect_props(renderer, block, props.ground, props.flames, props.dust);
  props.air_shadow = racer_air_shadow_prop(renderer, block);
  return props;
}

void racer_pause_restart(RacerPlay& play) {
  play.pause.open = false;
  play.view_map = false;
  play.key_space_pressed = false;
  play.key_shift_pressed = false;
  // The run seed stays the old run's, so the roads repeat while the goal changes.
  const std::uint64_t goal_seed = racer_goal_nonce();
  // The run's own roads decide: a drawing launched under a network preset
  // restarts on the drawing, not on a fresh network of the preset.
  RacerSim fresh =
      play.sim.on_authored()
          ? RacerSim::new_authored(play.sim.seed, play.sim.network->source.authored_graph())
          : RacerSim::new_map(play.sim.seed, play.map);
  if (!fresh.network) fresh.car.heading = std::numbers::pi / 2.0;
  play.sim = std::move(fresh).with_goal_seed(goal_seed);
  // The preview cache, toast and effect timers are cleared so nothing from the old run shows on
  // the new one.
  play.view_map_cache.reset();
  play.toast.reset();
  play.hit_flash = 0.0;
  play.flame_timer = 0.0;
  play.dust_timer = 0.0;
  play.countdown = RACER_COUNTDOWN;
}

}  // namespace app
