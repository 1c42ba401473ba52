#include "race/racer_frame.h"

#include "race/race_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "contract/fatal.h"
#include "gui/menu_style.h"
#include "hud/minimap.h"
#include "hud/view_map.h"
#include "race/race_map_models.h"
#include "render/frame_stats.h"
#include "route/route_quads.h"
#include "scene/buildings.h"
#include "scene/race_scene.h"
#include "scene/race_view.h"
#include "scene/scenery.h"
#include "services/echo_text.h"
#include "services/settings.h"
#include "sim/map_spec.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
namespace frame_stats = render_gpu::frame_stats;
using render_gpu::camera::Camera;
using render_gpu::gamepad::PadSnapshot;
using skorv_racer_sim::racer::RacerSim;
using skorv_racer_sim::racer::RunState;

constexpr double kPi = std::numbers::pi;

}  // namespace

// Builder -----------------------------------------------------------------------

std::unique_ptr<RacerDemo> new_racer_demo(Renderer& renderer, const gpu::Device& device,
                                          gpu::TextureFormat format, std::size_t map_index,
                                          const road::SharedAuthoredGraph& graph,
                                          std::optional<std::size_t> car_choice,
                                          const std::string& drawing_name, float pixels_per_point,
                                          std::shared_ptr<gui::AtlasTextures> atlases) {
  auto demo = std::make_unique<RacerDemo>();
  demo->pads = render_gpu::gamepad::PadSource::open();
  // The first poll only seeds the stick and D-pad memories, so that what is
  // held while the mode opens does not act at once.
  const PadSnapshot first = demo->pads.poll();
  demo->play = new_racer_play(map_index, graph, car_choice, first, drawing_name);
  // For the panel as the racer's HUD paints it: at full size, at the GUI's
  // pixels per point. A race that starts at once makes them while the props
  // and the GUI are made; the garage once its first frame is shown, which
  // they would otherwise slow on a machine of two cores (the player's pick
  // leaves them all the time they need).
  const MapLineBudget minimap = minimap_line_budget(
      std::isfinite(pixels_per_point) && pixels_per_point > 0.0f ? pixels_per_point : 1.0f);
  if (demo->play.lobby) {
    demo->minimap_roads_after_first_frame = minimap;
  } else {
    make_minimap_roads_ahead(demo->play.minimap_roads, demo->play.sim, minimap);
  }
  demo->play.pause.follow_closed(first);
  demo->props = new_racer_props(renderer, demo->play);
  demo->ui = std::make_unique<gui::Context>();
  install_menu_font(demo->ui->data());
  auto painter = gui::Painter::create(device, format, std::move(atlases));
  if (!painter.ok()) skorv3d_contract::fatal("the racer HUD painter is made");
  demo->ui_painter = std::move(*painter);
  // A race that starts at once paints its minimap on its first frame: the
  // set-up waits for the rest of the roads, not that frame.
  MinimapRoadCache& roads = demo->play.minimap_roads;
  if (roads.ahead) roads.ahead->wait();
  return demo;
}

void racer_pause_restart(RacerDemo& demo) {
  racer_pause_restart(demo.play);
  demo.props.side_roads = SideRoadProps{};
}

// Pieces --------------------------------------------------------------------------

bool racer_looking_back(const RacerPlay& play, const PadSnapshot& pad) {
  return play.key_r || pad.triangle;
}

double racer_distance_left(const RacerSim& sim) {
  if (!sim.network) return std::max(sim.goal.distance - sim.driven, 0.0);
  if (sim.goal_reached) return 0.0;
  return std::hypot(sim.goal.x - sim.car.x, sim.goal.z - sim.car.z);
}

long long racer_speed_mph(double speed) {
  return std::llround(race_mph(speed));
}

RacerOverlayModel racer_overlay_model(RacerPlay& play, bool looking_back) {
  const RacerSim& sim = play.sim;
  RacerOverlayModel m;
  char speed[48];
  std::snprintf(speed, sizeof speed, "SPEED %3lld MPH", racer_speed_mph(sim.car.speed));
  m.lines = {speed,
             "GEAR " + std::to_string(sim.car.gear),
             "HP " + std::to_string(sim.hit_points) + "/5",
             "HEAT " + std::to_string(sim.heat.level),
             "SCORE " + std::to_string(sim.board.score),
             "CHAIN x" + std::to_string(sim.board.chain)};
  if (looking_back) m.lines.push_back("REAR");

  if (std::optional<std::string> digit = racer_countdown_text(play)) {
    m.toast = std::move(digit);
  } else if (play.toast) {
    m.toast = play.toast->text;
  }

  // The pause screen opened in the lobby stands alone: the chooser under it
  // would show through and take the clicks meant for the panel.
  if (play.lobby && !play.pause.open) {
    NamedChoice cars;
    for (const auto& [name, spec] : racer_mesh::car_presets()) cars.names.emplace_back(name);
    cars.current = play.car_index;
    NamedChoice maps;
    for (const auto& [name, spec] : road::map_presets()) maps.names.emplace_back(name);
    // While a drawing is loaded no preset is the current map.
    maps.current = play.drawing ? maps.names.size() : play.map_index;
    m.garage_cars = std::move(cars);
    m.garage_maps = std::move(maps);
    if (play.drawing) m.garage_drawing = escaped(*play.drawing);
  }

  if (sim.run_state == RunState::Summary) {
    std::vector<std::string> end = {"SCORE " + std::to_string(sim.board.score)};
    if (sim.goal_reached) end.push_back(race_number_line("TIME %.1f S", sim.elapsed));
    end.push_back("TAKEDOWNS " + std::to_string(sim.board.takedowns));
    end.push_back("NEAR MISSES " + std::to_string(sim.board.near_misses));
    end.push_back("BEST CHAIN x" + std::to_string(sim.board.best_chain));
    end.push_back(race_number_line("DISTANCE %.1f MI", race_miles(sim.board.distance)));
    if (sim.wreck_cause) {
      end.push_back(
          std::string("WRECKED BY ") +
          (*sim.wreck_cause == skorv_racer_sim::racer::WreckCause::Ram ? "RAM" : "OBSTACLE"));
    }
    m.end_lines = std::move(end);
  }

  const bool racing = sim.run_state == RunState::Running && !play.lobby;
  if (racing) m.minimap = racer_minimap_model(sim, play.minimap_roads);

  if (play.view_map) {
    const auto presets = road::map_presets();
    const std::size_t shown =
        std::min(play.pending_map.value_or(play.map_index), presets.size() - 1);
    // The run's own map, unless another is picked: a drawing is named by its
    // file name, and a preset picked while on a drawing is that preset's.
    const bool live = play.drawing ? !play.pending_map : shown == play.map_index;
    const std::string title =
        live && play.drawing
            ? escaped(*play.drawing)
            : "MAP " + std::to_string(shown + 1) + " \u2014 " + std::string(presets[shown].first);
    if (live) {
      play.view_map_cache.reset();
      m.view_map = view_map_model(sim, title, play.view_map_roads);
      m.view_map->title_is_file_name = play.drawing.has_value();
    } else {
      if (!play.view_map_cache || play.view_map_cache->first != shown) {
        RacerSim preview = RacerSim::new_map(RACER_SEED, presets[shown].second);
        if (!preview.network) preview.car.heading = kPi / 2.0;
        play.view_map_cache.emplace(shown, view_map_model(preview, title));
      }
      m.view_map = play.view_map_cache->second;
    }
  } else {
    // A closed view map lets go of the drawing's world roads (tens of
    // megabytes on the largest) but keeps the lines it placed and what the
    // screen showed of them, so that opening it again paints at once.
    play.view_map_cache.reset();
    play.view_map_roads.set_aside();
  }

  m.arrow_heading = race_goal_arrow_heading(sim);
  if (racing)
    m.arrow_label = race_number_line("GOAL %.1f MI", race_miles(racer_distance_left(sim)));
  m.hit_flash = std::clamp(play.hit_flash / 0.35, 0.0, 1.0);
  m.pips = race_nitro_pips(sim.car);
  m.won = sim.goal_reached;
  return m;
}

std::optional<PauseOverlayModel> racer_pause_model(const RacerPlay& play) {
  if (!play.pause.open || play.view_map) return std::nullopt;
  const SensitivitySlot slot = racer_sensitivity_slot(play.pause);
  return pause_overlay_model(play.pause, slot.level->load());
}

void racer_apply_hud_clicks(RacerPlay& play, const RacerOverlayResponse& response,
                            std::optional<PauseEntry> pause_clicked, SensitivitySlot sensitivity,
                            RacerStepOutcome& outcome) {
  if (response.car_picked) play.pending_car = *response.car_picked;
  if (response.map_picked) play.pending_map = *response.map_picked;
  if (response.view_map_pressed) play.view_map = play.lobby ? true : play.pause.open;
  if (response.view_map_clicked && play.view_map) play.view_map = false;
  if (pause_clicked) racer_pause_confirm(play, *pause_clicked, sensitivity, outcome);
}

// Phases ----------------------------------------------------------------------------

RacerStepOutcome racer_frame_step(RacerDemo& demo, Renderer& renderer,
                                  render_gpu::gameplay_adapter::LiveRuntime& runtime, double dt,
                                  std::optional<MenuAction>& pending) {
  if (demo.first_frame_drawn && demo.minimap_roads_after_first_frame) {
    make_minimap_roads_ahead(demo.play.minimap_roads, demo.play.sim,
                             *demo.minimap_roads_after_first_frame);
    demo.minimap_roads_after_first_frame.reset();
  }
  demo.pad = demo.pads.poll();
  RacerStepOutcome outcome =
      racer_step(demo.play, runtime, dt, demo.pad, racer_sensitivity_slot(demo.play.pause));
  if (outcome.map_switched) rebuild_racer_map_props(renderer, demo.props, demo.play);
  if (outcome.car_switched) rebuild_racer_car_props(renderer, demo.props, demo.play);
  if (outcome.restarted) demo.props.side_roads = SideRoadProps{};
  if (outcome.action) pending = outcome.action;
  frame_stats::lap("sim");
  return outcome;
}

void racer_frame_hud(RacerDemo& demo, const gui::FrameInput& input,
                     std::optional<MenuAction>& pending) {
  RacerPlay& play = demo.play;
  const RacerOverlayModel model = racer_overlay_model(play, racer_looking_back(play, demo.pad));
  const std::optional<PauseOverlayModel> pause = racer_pause_model(play);
  demo.ui->begin_frame(input);
  RacerOverlayResponse response;
  std::optional<PauseEntry> clicked;
  racer_hud_ui(*demo.ui->imgui(), response, model, pause ? &*pause : nullptr, clicked);
  demo.hud_draw = demo.ui->end_frame();
  demo.hud_pixels_per_point = input.pixels_per_point;
  RacerStepOutcome outcome;
  racer_apply_hud_clicks(play, response, clicked, racer_sensitivity_slot(play.pause), outcome);
  if (outcome.restarted) demo.props.side_roads = SideRoadProps{};
  if (outcome.action) pending = outcome.action;
  // Once the first frame is shown, an authored map's view map lines are made
  // ahead for this screen, so that the key opens the map at once; on the
  // first frame their thread would share the cores with it.
  if (demo.first_frame_drawn) {
    make_view_map_roads_ahead(
        play.view_map_roads, play.sim,
        view_map_line_budget(input.width, input.height, input.pixels_per_point));
  }
  frame_stats::lap("hud");
}

void racer_frame_scene(RacerDemo& demo, Renderer& renderer, double aspect) {
  RacerPlay& play = demo.play;
  RacerProps& props = demo.props;
  const RacerSim& sim = play.sim;
  RaceFollow follow = race_follow(sim);
  const Camera camera = racer_chase_camera(follow.car, racer_looking_back(play, demo.pad));
  const RaceView view = race_view(camera, aspect, std::move(follow));
  const RaceLook look = race_look(play.map);
  // The plain spine has no city: its billboards, buildings and furniture
  // keep to their pools.
  const bool spine = playtest::scene_source(sim) == playtest::SceneSource::PlainSpine;
  const std::span<Prop> none;
  RaceSceneProps scene;
  scene.ground = &props.ground;
  scene.route.emplace(
      RouteViewProps{props.route, props.route_key, props.centre, props.rail, props.route_quads});
  scene.side_roads = &props.side_roads;
  scene.pools = {props.obstacles,
                 props.dressing,
                 spine ? none : props.billboards,
                 props.midground,
                 spine ? none : props.buildings,
                 spine ? none : props.furniture};
  scene.beacon = &props.beacon;
  scene.ramps = props.ramps;
  scene.cops = props.cops;
  scene.crashed_cops = props.crashed_cops;
  scene.car = &props.car;
  scene.air_shadow = &props.air_shadow;
  scene.flames = props.flames;
  scene.dust = props.dust;
  const RaceSceneDraw layers = stage_race_scene(renderer,
                                                {.sim = &sim,
                                                 .map = &play.map,
                                                 .paint = racer_mesh::car_palette(play.car.paint),
                                                 .wheel_steer = play.wheel_steer,
                                                 .flame_timer = play.flame_timer,
                                                 .flame_xforms = play.flame_xforms,
                                                 .dust_timer = play.dust_timer,
                                                 .dust_xforms = play.dust_xforms},
                                                view, look, scene, {});

  demo.draw_list.clear();
  layers.append_to(demo.draw_list, view.viewer);
  frame_stats::lap("props");
}

void racer_frame_draw(RacerDemo& demo, Renderer& renderer, const gpu::TextureView& target,
                      std::uint32_t width, std::uint32_t height) {
  // A race view draws without the post chain and without the shadow pass:
  // both stay off every race frame and nothing switches them on. The shadow
  // would need its light matrix taken relative to the view's origin, as
  // every prop's model is, before it could be.
  renderer.post_look.reset();
  renderer.set_shadow(std::nullopt);
  renderer.render_props(target, demo.draw_list);
  frame_stats::lap("draw");

  if (demo.hud_draw != nullptr) {
    const gui::PaintTarget paint_target{target, width, height, std::nullopt};
    auto painted = demo.ui_painter.paint_and_submit(demo.ui->data(), demo.hud_draw, paint_target);
    if (!painted.ok()) std::fprintf(stderr, "hud: paint failed: %s\n", painted.error().c_str());
  }
  demo.first_frame_drawn = true;
  frame_stats::lap("hud paint");
}

}  // namespace app
