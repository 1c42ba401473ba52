#include "race/couch_frame.h"

#include "race/race_units.h"
#include "race/racer_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "contract/fatal.h"
#include "gui/menu_style.h"
#include "race/race_map_models.h"
#include "render/frame_stats.h"
#include "render/ground.h"
#include "scene/buildings.h"
#include "scene/map_props.h"
#include "scene/prop_meshes.h"
#include "scene/racer_frame.h"
#include "scene/route_geometry.h"
#include "scene/scenery.h"
#include "services/settings.h"
#include "sim/map_spec.h"

namespace app {
namespace {

namespace road = skorv_racer_sim::road;
namespace frame_stats = render_gpu::frame_stats;
using render_gpu::camera::Camera;
using render_gpu::gamepad::PadSnapshot;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;
using skorv_racer_sim::couch_racer::CouchPhase;
using skorv_racer_sim::couch_racer::CouchRacer;
using skorv_racer_sim::racer::RacerSim;
using skorv_racer_sim::racer::RunState;

constexpr const char* kRivalName = "JACKAL";

const CouchRacer& couch_of(const CouchPlay& play) {
  const CouchRacer* c = play.race.couch();
  if (c == nullptr) skorv3d_contract::fatal(skorv_racer_sim::race::NOT_A_COUCH_DEMO);
  return *c;
}

bool has_buildings(const CouchPlay& play) {
  return play.map.normalized().building_density > 0.0 && couch_of(play).racers[0].network;
}

std::uint64_t splitmix_step(std::uint64_t input) {
  std::uint64_t z = input + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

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

CouchBands couch_bands_in_points(const CouchBandRows& rows, float ppp) {
  const float s = ppp > 0.0f ? ppp : 1.0f;
  CouchBands b;
  b.tops = {static_cast<float>(rows.tops[0]) / s, static_cast<float>(rows.tops[1]) / s};
  b.heights = {static_cast<float>(rows.heights[0]) / s, static_cast<float>(rows.heights[1]) / s};
  return b;
}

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

std::unique_ptr<CouchDemo> new_couch_demo(Renderer& renderer, const gpu::Device& device,
                                          gpu::TextureFormat format, std::uint32_t height,
                                          std::size_t map_index, std::optional<std::size_t> car1,
                                          std::optional<std::size_t> car2, bool rival) {
  auto demo = std::make_unique<CouchDemo>(new_couch_play(map_index, car1, car2, rival));
  const CameraUniform block = initial_prop_block();
  CouchProps& props = demo->props;
  for (std::size_t p = 0; p < 2; ++p) {
    props.cars[p] = racer_car_props(renderer, block, racer_mesh::car_mesh(demo->play.cars[p]));
  }
  make_racer_cop_props(renderer, block, props.cops, props.crashed_cops);
  rebuild_couch_map_props(renderer, props, demo->play);
  make_racer_roadside_props(renderer, block, props.beacon, props.obstacles, props.dressing);
  make_racer_effect_props(renderer, block, props.ground, props.flames, props.dust);
  props.divider_rows = height <= 3 ? 1 : height / 2;
  props.divider =
      racer_outlined_prop(renderer, couch_divider_mesh(props.divider_rows), block, false);

  demo->pads = render_gpu::gamepad::PadSource::open();
  demo->ui = std::make_unique<gui::Context>();
  install_menu_font(demo->ui->data());
  auto painter = gui::Painter::create(device, format);
  if (!painter.ok()) skorv3d_contract::fatal("the couch HUD painter is made");
  demo->ui_painter = std::move(*painter);
  return demo;
}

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
    if (play.rival && p == 0) {
      const double diff = left[0] - left[1];
      half.lines.push_back(std::string(kRivalName) + (diff >= 0.0 ? " AHEAD " : " BEHIND ") +
                           race_number_line("%.2f MI", race_miles(std::abs(diff))));
    }
    if (racing) {
      if (std::optional<std::string> digit = couch_countdown_text(play)) {
        half.toast = std::move(digit);
      } else if (play.toasts[p]) {
        half.toast = play.toasts[p]->text;
      }
    } else {
      half.toast = titles[p];
    }
    const bool running = racing && sim.run_state == RunState::Running;
    half.arrow_heading = race_goal_arrow_heading(sim);
    if (running) {
      half.arrow_label = race_number_line("GOAL %.1f MI", race_miles(left[p]));
      half.minimap = racer_minimap_model(sim, play.minimap_roads);
    }
    half.hit_flash = std::clamp(play.hit_flash[p] / 0.35, 0.0, 1.0);
    half.pips = race_nitro_pips(sim.car);
  }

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

Camera couch_band_camera(const skorv_racer_sim::racer::CarState& car, double shake,
                         std::size_t player, std::uint64_t tick) {
  Camera cam = racer_chase_camera(car, false);
  if (shake > 0.0) {
    const std::uint64_t r = splitmix_step(tick ^ (static_cast<std::uint64_t>(player + 1) << 56));
    const double a = std::min(shake, 1.0) * 0.35;
    const auto u = [&](int shift) {
      return static_cast<double>((r >> shift) & 0xFFFF) / 32767.5 - 1.0;
    };
    const std::array<double, 3> off = {a * u(0), 0.6 * a * u(16), a * u(32)};
    for (int i = 0; i < 3; ++i) {
      cam.eye[i] += off[i];
      cam.target[i] += off[i];
    }
  }
  return cam;
}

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

CouchFrameLook couch_frame_look(const CouchPlay& play) {
  CouchFrameLook look;
  look.palette = playtest::GroundPalette::for_ground(play.map.ground);
  look.road_color = route_road_color(play.map.ground);
  look.rail_height = playtest::route_rail_height(&play.map);
  look.police = racer_mesh::car_palette("police");
  for (std::size_t p = 0; p < 2; ++p) look.paints[p] = racer_mesh::car_palette(play.cars[p].paint);
  return look;
}

std::vector<const Prop*> couch_band_scene(CouchDemo& demo, Renderer& renderer, std::size_t p,
                                          const Camera& camera, double aspect, bool with_divider,
                                          const CouchFrameLook& look) {
  CouchPlay& play = demo.play;
  CouchProps& props = demo.props;
  const CouchRacer& couch = couch_of(play);
  const RacerSim& sim = couch.racers[p];
  const RacerSim& other = couch.racers[1 - p];
  const double b = sim.car.y;
  const playtest::GroundPalette& palette = look.palette;
  const Mat4 identity = Mat4::identity();
  const CameraUniform frame = playtest::racer_frame_scenery_block(camera, aspect, identity, {});
  auto block = [&](const Rgba& color) { return playtest::posed_block(frame, identity, color); };

  renderer.update_prop_vertices(props.ground,
                                render_gpu::ground::ground_mesh(sim.car.x, sim.car.z, b).vertices);
  props.ground.restage(block(palette.ground));
  frame_stats::lap("ground");

  refresh_route_view(
      renderer,
      {props.routes[p], props.route_keys[p], props.centres[p], props.rails[p],
       props.route_quads[p]},
      sim, &play.map, b,
      {block(look.road_color), block(ROUTE_CENTERLINE_COLOR), block(ROUTE_RAIL_COLOR)});
  frame_stats::lap("route");

  {
    Trs beacon;
    beacon.pos = {sim.goal.x, b, sim.goal.z};
    beacon.scale = {6.0, 120.0, 6.0};
    props.beacon.restage(
        playtest::posed_block(frame, beacon.to_mat4(), playtest::GOAL_BEACON_COLOR));
  }
  const playtest::ScenePoolSizes pools{props.obstacles.size(), props.dressing.size(), 0, 0,
                                       props.buildings.size(), props.furniture.size()};
  const playtest::RacerScenePoses poses =
      playtest::racer_scene_poses(sim, &play.map, playtest::SceneryLayers{false, false}, pools, b);
  std::vector<const Prop*> dressing, obstacles, buildings, furniture;
  playtest::stage_pool_poses(props.obstacles, poses.obstacles, frame, obstacles);
  playtest::stage_pool_poses(props.dressing, poses.dressing, frame, dressing);
  frame_stats::lap("props");
  playtest::stage_pool_poses(props.buildings, poses.buildings, frame, buildings);
  playtest::stage_pool_poses(props.furniture, poses.furniture, frame, furniture);
  frame_stats::lap("city");

  const std::array<Rgba, 3>& police = look.police;
  const std::size_t cops = std::min(sim.heat.cops.size(), props.cops.size());
  for (std::size_t i = 0; i < cops; ++i) {
    const auto& c = sim.heat.cops[i].car;
    stage_couch_car_part_uniforms(camera, aspect, props.cops[i], police[0], police[2],
                                  playtest::car_model(c.x, c.y, c.z, c.heading), 0.0);
  }
  const std::size_t crashed = std::min(sim.crashed_cops.size(), props.crashed_cops.size());
  for (std::size_t i = 0; i < crashed; ++i) {
    stage_couch_car_part_uniforms(camera, aspect, props.crashed_cops[i], police[0], police[2],
                                  playtest::crashed_cop_model(sim.crashed_cops[i]), 0.0);
  }
  {
    const std::array<Rgba, 3>& own = look.paints[p];
    stage_couch_car_part_uniforms(camera, aspect, props.cars[p],
                                  hit_flash_body_color(own[0], sim.hit_flash), own[2],
                                  race_pitched_car_model(sim.car), play.wheel_steer[p]);
    const std::array<Rgba, 3>& theirs = look.paints[1 - p];
    stage_couch_car_part_uniforms(
        camera, aspect, props.cars[1 - p], theirs[0], theirs[2],
        playtest::car_model(other.car.x, other.car.y, other.car.z, other.car.heading),
        play.wheel_steer[1 - p]);
  }
  const bool flames = play.flame_timer[p] > 0.0;
  if (flames) {
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& x = play.flame_xforms[p][i];
      props.flames[i].restage(with_effect_cel(playtest::posed_block(frame, x.model, x.color)));
    }
  }
  const bool dust = play.dust_timer[p] > 0.0;
  if (dust) {
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& x = play.dust_xforms[p][i];
      props.dust[i].restage(with_effect_cel(playtest::posed_block(frame, x.model, x.color)));
    }
  }

  std::vector<const Prop*> draw;
  if (props.routes[p].drawable()) draw.push_back(&props.routes[p]);
  if (props.centres[p].prop) draw.push_back(&*props.centres[p].prop);
  if (props.rails[p].prop) draw.push_back(&*props.rails[p].prop);
  draw.push_back(&props.ground);
  draw.insert(draw.end(), dressing.begin(), dressing.end());
  draw.insert(draw.end(), buildings.begin(), buildings.end());
  draw.insert(draw.end(), furniture.begin(), furniture.end());
  draw.push_back(&props.beacon);
  draw.insert(draw.end(), obstacles.begin(), obstacles.end());
  for (std::size_t i = 0; i < crashed; ++i) props.crashed_cops[i].push_onto(draw);
  for (std::size_t i = 0; i < cops; ++i) props.cops[i].push_onto(draw);
  props.cars[1 - p].push_onto(draw);
  props.cars[p].push_onto(draw);
  if (flames) {
    for (const Prop& f : props.flames) draw.push_back(&f);
  }
  if (dust) {
    for (const Prop& d : props.dust) draw.push_back(&d);
  }
  if (with_divider) draw.push_back(&props.divider);
  frame_stats::lap("props");
  return draw;
}

void couch_frame_draw(CouchDemo& demo, Renderer& renderer,
                      const render_gpu::gameplay_adapter::LiveRuntime& runtime,
                      const gpu::TextureView& target, std::uint32_t width, std::uint32_t height) {
  const CouchBandRows rows = couch_band_rows(height, demo.play.rival);
  // The divider's mesh depends on the band height alone.
  if (!demo.play.rival && demo.props.divider_rows != rows.heights[0]) {
    renderer.update_prop_vertices(demo.props.divider, couch_divider_mesh(rows.heights[0]).vertices);
    demo.props.divider_rows = rows.heights[0];
  }
  const CouchFrameLook look = couch_frame_look(demo.play);
  renderer.post_look.reset();
  renderer.set_shadow(std::nullopt);
  for (std::size_t p = 0; p < rows.count; ++p) {
    // A band without rows is no valid viewport.
    if (rows.heights[p] == 0 || width == 0) continue;
    const CouchRacer& couch = couch_of(demo.play);
    const double aspect = static_cast<double>(width) / static_cast<double>(rows.heights[p]);
    const Camera camera =
        couch_band_camera(couch.racers[p].car, runtime.feedback.shake[p], p, runtime.tick);
    const std::vector<const Prop*> draw =
        couch_band_scene(demo, renderer, p, camera, aspect, p == 1, look);

    renderer.counters.uniform_writes += renderer.arena().flush(renderer.queue);
    render_gpu::renderer::FrameBegin f = renderer.begin_frame();
    const std::optional<render_gpu::renderer::TransparentSplit> split =
        render_gpu::renderer::Renderer::split_transparent(draw);
    const std::span<const Prop* const> opaque =
        split ? std::span<const Prop* const>(split->opaque) : std::span<const Prop* const>(draw);
    gpu::CommandEncoder encoder =
        renderer.device.create_command_encoder("render-gpu.encoder.viewport");
    renderer.record_shadow_pass(encoder, opaque);
    renderer.counters.passes += 1;
    gpu::RenderPassDescriptor d;
    d.label = "render-gpu.lit-pass.viewport";
    gpu::RenderPassColorAttachment color;
    if (renderer.msaa_view) {
      color.view = *renderer.msaa_view;
      color.resolve_target = target;
    } else {
      color.view = target;
    }
    // The second band keeps what the first drew, multisampled colour too.
    color.load_op = p == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
    color.store_op = gpu::StoreOp::Store;
    const auto& c = renderer.clear_color;
    color.clear_value = {c[0], c[1], c[2], c[3]};
    d.color_attachments.push_back(color);
    d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        renderer.depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Discard, 1.0f, false};
    {
      gpu::RenderPass pass = encoder.begin_render_pass(d);
      pass.set_viewport(0.0f, static_cast<float>(rows.tops[p]), static_cast<float>(width),
                        static_cast<float>(rows.heights[p]), 0.0f, 1.0f);
      pass.set_scissor_rect(0, rows.tops[p], width, rows.heights[p]);
      renderer.draw_opaque_props(pass, renderer.pipelines(), f.shadow_bind_group(), opaque);
      if (split && !split->transparent.empty()) {
        renderer.draw_transparent_props(pass, renderer.pipelines().transparent,
                                        f.shadow_bind_group(), split->transparent);
      }
      pass.end();
    }
    auto commands = encoder.finish();
    if (!commands.ok()) skorv3d_contract::fatal("render-gpu.encoder.viewport");
    if (!renderer.queue.submit(std::move(*commands)).ok()) {
      skorv3d_contract::fatal("render-gpu.encoder.viewport");
    }
    frame_stats::lap("draw");
  }

  if (demo.hud_draw != nullptr) {
    gpu::CommandEncoder encoder =
        renderer.device.create_command_encoder("render-gpu.couch-racer-ui");
    const gui::PaintTarget paint_target{target, width, height, std::nullopt};
    auto painted = demo.ui_painter.paint(encoder, demo.ui->data(), demo.hud_draw, paint_target);
    auto commands = encoder.finish();
    if (!painted.ok() || !commands.ok() || !renderer.queue.submit(std::move(*commands)).ok()) {
      std::fprintf(stderr, "hud: couch paint failed\n");
    }
  }
  frame_stats::lap("hud paint");
}

}  // namespace app
