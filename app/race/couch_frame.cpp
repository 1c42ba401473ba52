/*
 * Runs one couch race frame as three calls made in order. couch_frame_step advances the shared
 * play state and rebuilds the map props after a switch. couch_frame_hud builds the overlay model
 * and records the GUI pass into the demo's hud_draw. couch_frame_draw renders each band with its
 * own chase camera over the same props, then paints that recorded HUD over the target. CouchDemo
 * carries what all three share: play state, props, pads, the GUI context and its painter.
 */
#include "race/couch_frame.h"

#include "race/race_units.h"
#include "race/racer_frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

#include "contract/fatal.h"
#include "gui/menu_style.h"
#include "race/race_map_models.h"
#include "render/frame_stats.h"
#include "scene/buildings.h"
#include "scene/map_props.h"
#include "scene/prop_meshes.h"
#include "scene/race_poses.h"
#include "scene/race_scene.h"
#include "scene/race_view.h"
#include "scene/scenery.h"
#include "services/settings.h"
#include "sim/map_spec.h"
#include "sim/road_hash.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
namespace frame_stats = render_gpu::frame_stats;
using render_gpu::camera::Camera;
using render_gpu::gamepad::PadSnapshot;
using skorv3d_contract::math::Mat4;
using skorv_racer_sim::couch_racer::CouchPhase;
using skorv_racer_sim::couch_racer::CouchRacer;
using skorv_racer_sim::racer::RacerSim;
using skorv_racer_sim::racer::RunState;

// Names the computer-driven second racer in the rival race's gap line, band titles and end banner.
constexpr const char* kRivalName = "JACKAL";

// Every accessor in this file goes through here, so a race with no couch part stops through the
// contract's fatal call instead of dereferencing null.
const CouchRacer& couch_of(const CouchPlay& play) {
  const CouchRacer* c = play.race.couch();
  if (c == nullptr) skorv3d_contract::fatal(skorv_racer_sim::race::NOT_A_COUCH_DEMO);
  return *c;
}

// Pools are wanted only when the normalized map asks for a positive building density and the first
// racer's sim has a network; the second racer's network is not consulted.
bool has_buildings(const CouchPlay& play) {
  return play.map.normalized().building_density > 0.0 && couch_of(play).racers[0].network;
}

}  // namespace

// Two-player rows give the top band the floor of half the height, at least one row, and the bottom
// band the rest. For example, 721 gives (0,360) and (360,361), and 1 gives (0,1) with an empty
// second band. The rival race gets one full-height band and count 1, so callers loop over
// rows.count entries only.
CouchBandRows couch_band_rows(std::uint32_t height, bool rival) {
  CouchBandRows rows;
  if (rival) {
    rows.tops = {0, 0};
    rows.heights = {height, 0};
    rows.count = 1;
    return rows;
  }
  const std::uint32_t h2 = std::max<std::uint32_t>(height / 2, 1);
  rows.tops = {0, h2};
  rows.heights = {h2, height > h2 ? height - h2 : 0};
  rows.count = 2;
  return rows;
}

// A zero or negative pixels-per-point falls back to 1, so the division never blows up or flips
// sign; at 2.0 a band starting at row 360 starts at 180 points.
CouchBands couch_bands_in_points(const CouchBandRows& rows, float ppp) {
  const float s = ppp > 0.0f ? ppp : 1.0f;
  CouchBands b;
  b.tops = {static_cast<float>(rows.tops[0]) / s, static_cast<float>(rows.tops[1]) / s};
  b.heights = {static_cast<float>(rows.heights[0]) / s, static_cast<float>(rows.heights[1]) / s};
  return b;
}

// Runs when the demo is made and again after every map switch. Each racer gets its own route, rail
// and centreline for the current map, with its route key reset. The building and furniture pools
// are either refilled or emptied, so a map without buildings shows none left from the last one.
void rebuild_couch_map_props(Renderer& renderer, CouchProps& props, const CouchPlay& play) {
  const CouchRacer& couch = couch_of(play);
  for (std::size_t p = 0; p < 2; ++p) {
    RacerMapProps m = racer_map_props(renderer, couch.racers[p], play.map, false);
    props.routes[p] = std::move(m.route);
    props.route_keys[p].reset();
    props.rails[p] = RouteLayer{std::move(m.rail), std::nullopt};
    props.centres[p] = RouteLayer{std::move(m.centerline), std::nullopt};
  }
  if (has_buildings(play)) {
    props.buildings = racer_building_pool(renderer);
    props.furniture = racer_furniture_pool(renderer);
  } else {
    props.buildings.clear();
    props.furniture.clear();
  }
}

// The play state is built first because the car props, the map props and the buildings check all
// read it. divider_rows uses height/2, with 1 for heights up to 3, which equals couch_band_rows'
// first band height for two players (720 gives 360, 3 gives 1). So the first draw finds the
// divider mesh already sized.
std::unique_ptr<CouchDemo> new_couch_demo(Renderer& renderer, const gpu::Device& device,
                                          gpu::TextureFormat format, std::uint32_t height,
                                          std::size_t map_index, std::optional<std::size_t> car1,
                                          std::optional<std::size_t> car2, bool rival,
                                          std::shared_ptr<gui::AtlasTextures> atlases) {
  auto demo = std::make_unique<CouchDemo>(new_couch_play(map_index, car1, car2, rival));
  const CameraUniform block = initial_prop_block();
  CouchProps& props = demo->props;
  for (std::size_t p = 0; p < 2; ++p) {
    props.cars[p] = racer_car_props(renderer, block, racer_mesh::car_mesh(demo->play.cars[p]));
  }
  make_racer_cop_props(renderer, block, props.cops, props.crashed_cops);
  rebuild_couch_map_props(renderer, props, demo->play);
  make_racer_roadside_props(renderer, block, props.beacon, props.obstacles, props.dressing);
  props.ramps = racer_ramp_props(renderer, block);
  make_racer_effect_props(renderer, block, props.ground, props.flames, props.dust);
  for (Prop& shadow : props.air_shadows) shadow = racer_air_shadow_prop(renderer, block);
  props.divider_rows = height <= 3 ? 1 : height / 2;
  props.divider =
      racer_outlined_prop(renderer, couch_divider_mesh(props.divider_rows), block, false);

  demo->pads = render_gpu::gamepad::PadSource::open();
  demo->ui = std::make_unique<gui::Context>();
  install_menu_font(demo->ui->data());
  auto painter = gui::Painter::create(device, format, std::move(atlases));
  // Without a painter the HUD cannot be drawn, so a failed creation is fatal rather than logged.
  if (!painter.ok()) skorv3d_contract::fatal("the couch HUD painter is made");
  demo->ui_painter = std::move(*painter);
  return demo;
}

// The map line names the preset at map_index clamped to the last one, but numbers it map_index +
// 1. Band titles are used only once the phase leaves Racing; with no winner every band reads DRAW.
CouchRacerOverlayModel couch_overlay_model(CouchPlay& play) {
  const CouchRacer& couch = couch_of(play);
  const auto presets = road::map_presets();
  const std::string map_line =
      "MAP " + std::to_string(play.map_index + 1) + " \u2014 " +
      std::string(presets[std::min(play.map_index, presets.size() - 1)].first) + " (M cycles)";
  const bool racing = couch.phase.kind == CouchPhase::Racing;
  const std::optional<std::uint8_t> winner = couch.winner;
  CouchRacerOverlayModel m;
  m.bands = play.rival ? 1 : 2;

  std::array<std::string, 2> titles;
  if (!winner) {
    titles = {"DRAW", "DRAW"};
  } else if (play.rival) {
    titles = {*winner == 0 ? "YOU WIN" : "YOU LOSE", std::string(kRivalName) + " WINS"};
  } else if (*winner == 0) {
    titles = {"P1 WINS", "YOU LOSE"};
  } else {
    titles = {"YOU LOSE", "P2 WINS"};
  }

  // Each racer's distance still to the goal, used for the rival gap line and for each band's goal
  // label.
  const std::array<double, 2> left = {racer_distance_left(couch.racers[0]),
                                      racer_distance_left(couch.racers[1])};
  for (std::size_t p = 0; p < 2; ++p) {
    const RacerSim& sim = couch.racers[p];
    CouchRacerHalfHud& half = m.halves[p];
    char speed[64];
    std::snprintf(speed, sizeof speed, "P%zu  SPEED %3lld MPH", p + 1,
                  racer_speed_mph(sim.car.speed));
    half.lines = {speed,
                  "GEAR " + std::to_string(sim.car.gear),
                  "HP " + std::to_string(sim.hit_points) + "/5",
                  "HEAT " + std::to_string(sim.heat.level),
                  "SCORE " + std::to_string(sim.board.score),
                  map_line};
    // Only the first band carries the rival line. diff is the player's distance left minus the
    // rival's, so a positive value means the player has farther to go and the rival reads AHEAD.
    if (play.rival && p == 0) {
      // A wrecked rival stands still: how far it lies off says nothing. Two
      // cars whose gap reads 0.00 are level, neither ahead nor behind.
      const double diff = left[0] - left[1];
      const std::string gap = race_number_line("%.2f MI", race_miles(std::abs(diff)));
      std::string line = std::string(kRivalName);
      if (couch.racers[1].wreck_cause) {
        line += " WRECKED";
      } else if (gap == race_number_line("%.2f MI", 0.0)) {
        line += " LEVEL";
      } else {
        line += (diff >= 0.0 ? " AHEAD " : " BEHIND ") + gap;
      }
      half.lines.push_back(std::move(line));
    }
    // While racing, a countdown digit outranks the band's toast; outside Racing each band shows
    // its title instead.
    if (racing) {
      if (std::optional<std::string> digit = couch_countdown_text(play)) {
        half.toast = std::move(digit);
      } else if (play.toasts[p]) {
        half.toast = play.toasts[p]->text;
      }
    } else {
      half.toast = titles[p];
    }
    // The heading arrow is set in every phase. The goal label and minimap are set only while the
    // phase is Racing and this racer's run state is Running, so in any other state the band shows
    // the arrow alone.
    const bool running = racing && sim.run_state == RunState::Running;
    half.arrow_heading = race_goal_arrow_heading(sim);
    if (running) {
      half.arrow_label = race_number_line("GOAL %.1f MI", race_miles(left[p]));
      half.minimap = racer_minimap_model(sim, play.minimap_roads);
    }
    // Maps the hit-flash timer onto 0..1, with 0.35 s as full strength: 0.175 s gives 0.5, and
    // anything above 0.35 clamps to 1.
    half.hit_flash = std::clamp(play.hit_flash[p] / 0.35, 0.0, 1.0);
    half.pips = race_nitro_pips(sim.car);
  }

  // The end banner exists only outside Racing, and its time line appears only when there is a
  // winner, using that winner's elapsed time.
  if (!racing) {
    std::vector<std::string> lines;
    std::string title;
    if (winner) lines.push_back(race_number_line("TIME %.1f S", couch.racers[*winner].elapsed));
    if (play.rival) {
      title = !winner ? "DRAW" : (*winner == 0 ? "YOU WIN" : std::string(kRivalName) + " WINS");
      lines.push_back("YOUR SCORE " + std::to_string(couch.racers[0].board.score));
      lines.push_back(std::string(kRivalName) + " SCORE " +
                      std::to_string(couch.racers[1].board.score));
    } else {
      title = winner ? "P" + std::to_string(*winner + 1) + " WINS" : "DRAW";
      for (std::size_t p = 0; p < 2; ++p) {
        lines.push_back("P" + std::to_string(p + 1) + " SCORE " +
                        std::to_string(couch.racers[p].board.score));
      }
    }
    m.banner = std::make_pair(title, lines);
  }
  return m;
}

// Starts from the plain chase camera and only adds shake when shake is above zero.
Camera couch_band_camera(const skorv_racer_sim::racer::CarState& car, double shake,
                         std::size_t player, std::uint64_t tick) {
  Camera cam = racer_chase_camera(car, false);
  if (shake > 0.0) {
    // The tick is hashed with the player number plus one in the top byte, so the two bands shake
    // differently but repeat exactly for the same tick.
    const std::uint64_t r = road::splitmix64(tick ^ (static_cast<std::uint64_t>(player + 1) << 56));
    const double a = std::min(shake, 1.0) * 0.35;
    // Each 16-bit slice of the hash maps 0..65535 onto roughly -1..+1.
    const auto u = [&](int shift) {
      return static_cast<double>((r >> shift) & 0xFFFF) / 32767.5 - 1.0;
    };
    // The amplitude caps at 0.35 once shake reaches 1, and the vertical offset is 0.6 of that, so
    // at most ±0.21.
    const std::array<double, 3> off = {a * u(0), 0.6 * a * u(16), a * u(32)};
    // Eye and target move by the same offset, so the view jolts sideways without turning.
    for (int i = 0; i < 3; ++i) {
      cam.eye[i] += off[i];
      cam.target[i] += off[i];
    }
  }
  return cam;
}

// The pause state picks the sensitivity slot before the sim steps. A map switch swaps the route
// and building props before anything draws. A menu action is copied into pending only when the
// step produced one, so an earlier pending action is not cleared.
CouchStepOutcome couch_frame_step(CouchDemo& demo, Renderer& renderer,
                                  render_gpu::gameplay_adapter::LiveRuntime& runtime, double dt,
                                  std::optional<MenuAction>& pending) {
  const SensitivitySlot slot = racer_sensitivity_slot(demo.play.pause);
  CouchStepOutcome outcome = couch_step_with_pads(demo.play, demo.pads, runtime, dt, slot);
  if (outcome.map_switched) rebuild_couch_map_props(renderer, demo.props, demo.play);
  if (outcome.action) pending = outcome.action;
  frame_stats::lap("sim");
  return outcome;
}

// The model is built before begin_frame, and the pause overlay is built only while the pause is
// open. hud_draw keeps the recorded draw data for couch_frame_draw. A clicked pause entry is acted
// on after end_frame, so its effect shows in the next frame's model.
void couch_frame_hud(CouchDemo& demo, const gui::FrameInput& input, std::uint32_t height,
                     std::optional<MenuAction>& pending) {
  CouchPlay& play = demo.play;
  const CouchRacerOverlayModel model = couch_overlay_model(play);
  const SensitivitySlot slot = racer_sensitivity_slot(play.pause);
  std::optional<PauseOverlayModel> pause;
  if (play.pause.open) pause = pause_overlay_model(play.pause, slot.level->load());
  const CouchBands bands =
      couch_bands_in_points(couch_band_rows(height, play.rival), input.pixels_per_point);
  demo.ui->begin_frame(input);
  std::optional<PauseEntry> clicked;
  couch_racer_hud_ui(*demo.ui->imgui(), model, bands, pause ? &*pause : nullptr, clicked);
  demo.hud_draw = demo.ui->end_frame();
  if (clicked) couch_pause_confirm(play, *clicked, slot, pending);
  frame_stats::lap("hud");
}

// Uses each car's own mesh props and pose; the test is pairwise, so p and 1 - p give the same
// answer, and p must be 0 or 1.
bool couch_cars_overlap(const CouchProps& props, const CouchRacer& couch, std::size_t p) {
  auto footprint = [&](std::size_t k) {
    const auto& car = couch.racers[k].car;
    return car_footprint(props.cars[k], car.x, car.z, car.heading);
  };
  return footprints_overlap(footprint(p), footprint(1 - p));
}

// Worked out once per frame and handed to both bands, since paints and follows depend on play
// state only.
CouchFrameLook couch_frame_look(const CouchPlay& play) {
  CouchFrameLook look;
  look.race = race_look(play.map);
  for (std::size_t p = 0; p < 2; ++p) {
    look.paints[p] = racer_mesh::car_palette(play.cars[p].paint);
    look.follows[p] = race_follow(couch_of(play).racers[p]);
  }
  return look;
}

// Stages one band: p's own route layers, car and air shadow plus every shared pool, all posed
// through a view built from p's camera and follow. The other racer's car and air shadow are then
// staged in the same view and put first in their layers.
std::vector<const Prop*> couch_band_scene(CouchDemo& demo, Renderer& renderer, std::size_t p,
                                          const Camera& camera, double aspect, bool with_divider,
                                          const CouchFrameLook& look) {
  CouchPlay& play = demo.play;
  CouchProps& props = demo.props;
  const CouchRacer& couch = couch_of(play);
  const RacerSim& sim = couch.racers[p];
  const RaceView view = race_view(camera, aspect, look.follows[p]);
  RaceSceneProps scene;
  scene.ground = &props.ground;
  scene.route.emplace(RouteViewProps{props.routes[p], props.route_keys[p], props.centres[p],
                                     props.rails[p], props.route_quads[p]});
  scene.pools = {props.obstacles, props.dressing, {}, {}, props.buildings, props.furniture};
  scene.beacon = &props.beacon;
  scene.ramps = props.ramps;
  scene.cops = props.cops;
  scene.crashed_cops = props.crashed_cops;
  scene.car = &props.cars[p];
  scene.air_shadow = &props.air_shadows[p];
  scene.flames = props.flames;
  scene.dust = props.dust;
  // A band keeps no side-road props and leaves out the billboards and the
  // backdrop mesas.
  RaceSceneDraw layers = stage_race_scene(
      renderer,
      {.sim = &sim,
       .map = &play.map,
       .paint = look.paints[p],
       .wheel_steer = play.wheel_steer[p],
       .flame_timer = play.flame_timer[p],
       .flame_xforms = play.flame_xforms[p],
       .dust_timer = play.dust_timer[p],
       .dust_xforms = play.dust_xforms[p]},
      view, look.race, scene, {.side_roads = true, .billboards = true, .midground = true});

  // The other racer's car, drawn before the band's own, and its air spot
  // before the band's own.
  const skorv_racer_sim::racer::CarState& other_shown = look.follows[1 - p].car;
  {
    // While the two cars stand in each other (both start on the same spot,
    // and again after every map switch) the other one is see-through, so
    // that each band shows its own car.
    const std::array<Rgba, 3>& theirs = look.paints[1 - p];
    const Mat4 model =
        playtest::car_model(other_shown.x, other_shown.y, other_shown.z, other_shown.heading);
    // Both branches take the other car's colours from paint entries 0 and 2 and its own wheel
    // steer; only the ghost branch applies kGhostCarAlpha.
    if (couch_cars_overlap(props, couch, p)) {
      stage_ghost_car_part_uniforms(view.frame, props.cars[1 - p], theirs[0], theirs[2], model,
                                    play.wheel_steer[1 - p], kGhostCarAlpha);
    } else {
      stage_couch_car_part_uniforms(view.frame, props.cars[1 - p], theirs[0], theirs[2], model,
                                    play.wheel_steer[1 - p]);
    }
  }
  std::vector<const Prop*> theirs;
  props.cars[1 - p].push_onto(theirs);
  layers.cars.insert(layers.cars.begin(), theirs.begin(), theirs.end());
  // The vector is reused for the air shadow, so it must be emptied first or the car's props would
  // also land in the effects layer.
  theirs.clear();
  stage_race_air_shadow(props.air_shadows[1 - p], other_shown, view, theirs);
  layers.effects.insert(layers.effects.begin(), theirs.begin(), theirs.end());
  // Only the lower band is called with with_divider, so the divider is drawn once per frame.
  if (with_divider) layers.overlay = &props.divider;

  std::vector<const Prop*> draw;
  layers.append_to(draw, view.viewer);
  frame_stats::lap("props");
  return draw;
}

void couch_frame_draw(CouchDemo& demo, Renderer& renderer,
                      const render_gpu::gameplay_adapter::LiveRuntime& runtime,
                      const gpu::TextureView& target, std::uint32_t width, std::uint32_t height) {
  // Rows are recomputed from the current height, so a resized surface moves both viewports.
  const CouchBandRows rows = couch_band_rows(height, demo.play.rival);
  // The divider's mesh depends on the band height alone.
  if (!demo.play.rival && demo.props.divider_rows != rows.heights[0]) {
    renderer.update_prop_vertices(demo.props.divider, couch_divider_mesh(rows.heights[0]).vertices);
    demo.props.divider_rows = rows.heights[0];
  }
  const CouchFrameLook look = couch_frame_look(demo.play);
  // A race view draws without the post chain and without the shadow pass:
  // both stay off every race frame and nothing switches them on. The shadow
  // would need its light matrix taken relative to the view's origin, as
  // every prop's model is, before it could be.
  renderer.post_look.reset();
  renderer.set_shadow(std::nullopt);
  // Each band's draw list is staged when the renderer asks for it, after
  // the band above was submitted: both show the same props.
  std::array<render_gpu::renderer::View, 2> views;
  // The lambdas capture rows, look, demo and renderer by reference, so they are valid only while
  // this call is still running.
  for (std::size_t p = 0; p < rows.count; ++p) {
    views[p].viewport = render_gpu::renderer::Viewport{0, rows.tops[p], width, rows.heights[p]};
    views[p].draw_list = [&, p] {
      // The lap before band 2 closes band 1's draw time; the lap after render_views closes the
      // last band's.
      if (p > 0) frame_stats::lap("draw");
      // Aspect uses the band's own height: a 1280x720 surface split in two gives 1280/360, about
      // 3.56.
      const double aspect = static_cast<double>(width) / static_cast<double>(rows.heights[p]);
      const Camera camera =
          couch_band_camera(look.follows[p].car, runtime.feedback.shake[p], p, runtime.tick);
      return couch_band_scene(demo, renderer, p, camera, aspect, p == 1, look);
    };
  }
  renderer.render_views(target, std::span(views.data(), rows.count));
  frame_stats::lap("draw");

  // hud_draw stays null until couch_frame_hud has run; a paint failure is logged to stderr and the
  // frame carries on.
  if (demo.hud_draw != nullptr) {
    const gui::PaintTarget paint_target{target, width, height, std::nullopt};
    auto painted = demo.ui_painter.paint_and_submit(demo.ui->data(), demo.hud_draw, paint_target);
    if (!painted.ok())
      std::fprintf(stderr, "hud: couch paint failed: %s\n", painted.error().c_str());
  }
  frame_stats::lap("hud paint");
}

}  // namespace app
