// The live one-player frame drawn headless: the same phases the window runs
// (HUD pass, scene, draw) onto an off-screen target, read back and compared
// with a reference picture; and what the scene phase puts in the draw list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/instance.h"
#include "race/racer_frame.h"
#include "race/tests/race_frame_gpu_fixture.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"
#include "scene/race_poses.h"
#include "scene/ramp_view.h"
#include "scene/scenery.h"
#include "scene/tests/racer_run.h"
#include "scene/view_clearance.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/tests/grid_drawings.h"

namespace racer_frame_gpu_test {

using render_gpu::RgbaImage;

constexpr std::uint32_t kW = 480;
constexpr std::uint32_t kH = 320;

class RacerFrameGpu : public race_test::RaceFrameGpu<app::RacerDemo> {
 protected:
  app::RacerDemo& make_demo(std::size_t map, std::optional<std::size_t> car, std::uint32_t w = kW,
                            std::uint32_t h = kH,
                            const skorv_racer_sim::road::SharedAuthoredGraph& graph = nullptr) {
    const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
    renderer_.emplace(app::new_racer_renderer(device_->device, device_->queue, format, w, h, 4));
    demo_ = app::new_racer_demo(*renderer_, device_->device, format, map, graph, car);
    demo_->play.sim = std::move(demo_->play.sim).with_goal_seed(race_test::GOAL_SEED);
    return *demo_;
  }

  // The share of the player's car that the last scene phase's frame shows:
  // of the pixels inside the car drawn alone (its edges blend with whatever
  // is behind), those the whole frame shows in the same colour. The thin
  // spoiler blends too at these small sizes, so a whole car shows above 85%.
  double car_shown(const RgbaImage& frame) {
    const std::vector<const app::Prop*> all = demo_->draw_list;
    demo_->draw_list.clear();
    demo_->props.car.push_onto(demo_->draw_list);
    const RgbaImage alone = draw_list_image(frame.width, frame.height);
    demo_->draw_list = all;
    const RgbaImage sky = [&] {
      demo_->draw_list.clear();
      RgbaImage empty = draw_list_image(frame.width, frame.height);
      demo_->draw_list = all;
      return empty;
    }();
    const std::uint32_t w = frame.width, h = frame.height;
    auto differs = [&](const RgbaImage& a, const RgbaImage& b, std::uint32_t x, std::uint32_t y) {
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}) > 12) return true;
      }
      return false;
    };
    std::size_t car = 0, shown = 0;
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
      for (std::uint32_t x = 1; x + 1 < w; ++x) {
        bool inside = true;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) inside = inside && differs(alone, sky, x + dx, y + dy);
        }
        if (!inside) continue;
        ++car;
        shown += !differs(alone, frame, x, y);
      }
    }
    EXPECT_GT(car, 20u) << "the car is in the frame";
    return car == 0 ? 0.0 : static_cast<double>(shown) / static_cast<double>(car);
  }

  // This draw list onto a fresh target (no HUD).
  RgbaImage draw_list_image(std::uint32_t w, std::uint32_t h) {
    ImDrawData* hud = demo_->hud_draw;
    demo_->hud_draw = nullptr;
    auto target = render_gpu::headless::make_color_target(device_->device, w, h);
    EXPECT_TRUE(target.ok());
    auto view = target->create_view();
    EXPECT_TRUE(view.ok());
    app::racer_frame_draw(*demo_, *renderer_, *view, w, h);
    demo_->hud_draw = hud;
    auto image =
        render_gpu::headless::read_color_texture(device_->device, device_->queue, *target, w, h);
    EXPECT_TRUE(image.ok());
    return std::move(*image);
  }

  void expect_reference(const RgbaImage& image, const std::string& file) {
    const std::filesystem::path out = race_test::artefact_dir() / file;
    ASSERT_TRUE(render_gpu::headless::save_png(image, out).ok());
    const std::filesystem::path ref = std::filesystem::path(SKORV_TEST_DATA_DIR) / file;
    EXPECT_TRUE(picture_compare::near_reference(image, ref, out, picture_compare::SCENE_TOLERANCE));
  }

  // The HUD, scene and draw phases of one frame onto a fresh target.
  RgbaImage draw_frame() {
    std::optional<app::MenuAction> pending;
    gui::FrameInput input;
    input.width = kW;
    input.height = kH;
    input.pixels_per_point = 1.0f;
    input.dt = 1.0f / 60.0f;
    app::racer_frame_hud(*demo_, input, pending);
    return draw_scene(kW, kH);
  }

  // The scene and draw phases alone (no HUD pass: nothing is painted over
  // the scene) onto a fresh target of the renderer's size.
  RgbaImage draw_scene(std::uint32_t w, std::uint32_t h) {
    app::racer_frame_scene(*demo_, *renderer_, static_cast<double>(w) / h);
    auto target = render_gpu::headless::make_color_target(device_->device, w, h);
    EXPECT_TRUE(target.ok());
    auto view = target->create_view();
    EXPECT_TRUE(view.ok());
    app::racer_frame_draw(*demo_, *renderer_, *view, w, h);
    auto image =
        render_gpu::headless::read_color_texture(device_->device, device_->queue, *target, w, h);
    EXPECT_TRUE(image.ok());
    return std::move(*image);
  }
};

// The share of the frame its most common colour covers, leaving out the
// colour of the road under the camera (the bottom row's middle pixel).
double most_colour_share_but_road(const RgbaImage& image) {
  auto colour_at = [&](std::size_t i) {
    return std::uint32_t{image.pixels[i]} << 16 | std::uint32_t{image.pixels[i + 1]} << 8 |
           image.pixels[i + 2];
  };
  const std::uint32_t road =
      colour_at((std::size_t{image.height - 1} * image.width + image.width / 2) * 4);
  std::map<std::uint32_t, std::size_t> colours;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (colour_at(i) != road) ++colours[colour_at(i)];
  }
  std::size_t most = 0;
  for (const auto& [colour, n] : colours) most = std::max(most, n);
  return static_cast<double>(most) / static_cast<double>(image.width * image.height);
}

bool drawn(const std::vector<const app::Prop*>& draw, const app::Prop& prop) {
  return std::find(draw.begin(), draw.end(), &prop) != draw.end();
}

std::size_t props_of(const std::vector<const app::Prop*>& draw,
                     const std::vector<app::Prop>& pool) {
  std::size_t n = 0;
  for (const app::Prop* p : draw) {
    for (const app::Prop& q : pool) n += p == &q;
  }
  return n;
}

// A hot run on the CITY network with five cops after the car and a toast up:
// road, rails, buildings, cops, the player's car and the HUD in one picture.
TEST_F(RacerFrameGpu, CityRunMatchesTheReference) {
  app::RacerDemo& demo = make_demo(2, 0);
  demo.play.sim = scene_test::run_on_map(2, 1200, true).with_goal_seed(race_test::GOAL_SEED);
  ASSERT_EQ(demo.play.sim.heat.cops.size(), 5u);
  demo.play.countdown = 0.0;
  demo.play.toast = app::RacerToast{"TAKEDOWN  +150", 1.0};
  draw_frame();  // GUI windows find their size on their first frame
  const RgbaImage image = draw_frame();
  ASSERT_NE(demo.hud_draw, nullptr);
  EXPECT_GT(demo.hud_draw->TotalVtxCount, 0);
  const std::filesystem::path out = race_test::artefact_dir() / "racer_live_city.png";
  ASSERT_TRUE(render_gpu::headless::save_png(image, out).ok());
  const std::filesystem::path ref =
      std::filesystem::path(SKORV_TEST_DATA_DIR) / "racer_live_city.png";
  EXPECT_TRUE(picture_compare::near_reference(image, ref, out, picture_compare::SCENE_TOLERANCE));

  // Every active cop and the player's car are in the draw list, six parts each.
  std::size_t cops = 0;
  for (const app::RacerCarProps& c : demo.props.cops) {
    for (const app::Prop& part : c.parts) {
      for (const app::Prop* p : demo.draw_list) cops += p == &part;
    }
  }
  EXPECT_EQ(cops, 5u * 6u);
  EXPECT_GT(props_of(demo.draw_list, demo.props.buildings), 0u);
}

// Looking back after 48 s of throttle along CITY's kerb puts the rear camera
// inside the tower the car is passing: the view leaves the tower out and sees
// the street past it, where it used to show the tower's inside wall from edge
// to edge in one flat grey; the kerb's run by the car and the camera is left
// out of the view too.
TEST_F(RacerFrameGpu, RearViewBesideATowerSeesPastIt) {
  constexpr std::uint32_t w = 160, h = 90;
  app::RacerDemo& demo = make_demo(2, 0, w, h);
  skorv_racer_sim::racer::RacerSim sim =
      skorv_racer_sim::racer::RacerSim::new_map(app::RACER_SEED, demo.play.map);
  const skorv_racer_sim::racer::RacerInput throttle{.throttle = true};
  for (int tick = 0; tick < 48 * 60; ++tick) sim.advance({}, 0.0, throttle, 1.0 / 60.0);
  demo.play.sim = std::move(sim);
  demo.play.countdown = 0.0;
  demo.play.key_r = true;
  const RgbaImage image = draw_scene(w, h);
  const std::filesystem::path out = race_test::artefact_dir() / "racer_rear_beside_tower.png";
  ASSERT_TRUE(render_gpu::headless::save_png(image, out).ok());

  // The run still puts the eye inside a building this frame posed, and that
  // building is not drawn.
  const std::array<double, 3> eye = app::racer_chase_camera(demo.play.sim.car, true).eye;
  std::size_t holding = 0;
  for (const app::Prop& p : demo.props.buildings) {
    if (!playtest::prop_holds_eye(p, eye) || p.uniform.cam_pos[0] != static_cast<float>(eye[0])) {
      continue;
    }
    ++holding;
    for (const app::Prop* d : demo.draw_list) EXPECT_NE(d, &p);
  }
  EXPECT_GT(holding, 0u);

  // Not one flat colour: many colours, and the car in full view (the kerb it
  // rides sinks for this view, so the ground beside the road fills about
  // half the frame).
  std::map<std::uint32_t, std::size_t> colours;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    ++colours[std::uint32_t{image.pixels[i]} << 16 | std::uint32_t{image.pixels[i + 1]} << 8 |
              image.pixels[i + 2]];
  }
  EXPECT_GT(colours.size(), 50u) << out;
  EXPECT_GT(car_shown(image), 0.85) << out;

  const std::filesystem::path ref =
      std::filesystem::path(SKORV_TEST_DATA_DIR) / "racer_rear_beside_tower.png";
  EXPECT_TRUE(picture_compare::near_reference(image, ref, out, picture_compare::SCENE_TOLERANCE));
}

// Drawings one drawing unit to the world unit, with 20-wide roads.
std::string drawing(const std::string& paths) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)"
         "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" "
         "stroke-width=\"2\"/>\n" +
         paths + "\n</svg>\n";
}
std::string ring(const std::string& d) {
  return R"(<path class="ring" stroke-width="20" fill="none" d=")" + d + R"("/>)";
}
skorv_racer_sim::road::SharedAuthoredGraph compiled(const std::string& text) {
  auto graph = skorv_racer_sim::road::AuthoredGraph::from_svg(text);
  EXPECT_TRUE(graph.ok()) << graph.error();
  if (!graph.ok()) return nullptr;
  return std::make_shared<const skorv_racer_sim::road::AuthoredGraph>(std::move(graph).value());
}

// A stadium loop whose one junction is the start, so the goal is the start
// too: at GO the beacon's box holds the car. The beacon gives way and the car
// shows whole; without that the frame was the beacon's flat wall.
TEST_F(RacerFrameGpu, GoOnALoopWhoseGoalIsTheStartShowsTheCar) {
  constexpr std::uint32_t w = 160, h = 90;
  const auto graph = compiled(
      drawing(ring("M 200,600 L 800,600 L 900,500 L 800,400 L 200,400 L 100,500 L 200,600")));
  ASSERT_TRUE(graph);
  ASSERT_EQ(graph->junctions.size(), 1u);
  app::RacerDemo& demo = make_demo(3, 0, w, h, graph);
  demo.play.countdown = 0.0;
  const skorv_racer_sim::racer::RacerSim& sim = demo.play.sim;
  ASSERT_LT(std::hypot(sim.goal.x - sim.car.x, sim.goal.z - sim.car.z), 1.0);
  const RgbaImage image = draw_scene(w, h);
  EXPECT_TRUE(playtest::prop_holds_eye(demo.props.beacon, {sim.car.x, 0.5, sim.car.z}));
  EXPECT_FALSE(drawn(demo.draw_list, demo.props.beacon));
  EXPECT_GT(car_shown(image), 0.85);
  EXPECT_LT(most_colour_share_but_road(image), 1.0 / 3.0);
  expect_reference(image, "racer_go_on_start_goal.png");
}

// A 30-unit ramp stroke across a 20-wide road: climbing it, the car rides the
// wedge's slope in full view on a wedge as wide as the road, lit and inked;
// off the lip a dark spot on the road marks the height and the car climbs in
// the frame, in view to the top of the jump. The simulation's launch is its
// own.
TEST_F(RacerFrameGpu, ADrawnRampIsClimbedInViewAndItsJumpShowsItsHeight) {
  constexpr std::uint32_t w = 160, h = 90;
  const auto graph =
      compiled(drawing(ring("M 200,600 L 800,600") +
                       ring("M 800,600 L 900,500 L 800,400 L 200,400 L 100,500 L 200,600") +
                       R"(<path class="ramp" stroke-width="3" d="M 400,600 L 430,600"/>)"));
  ASSERT_TRUE(graph);
  ASSERT_EQ(graph->ramps.size(), 1u);
  ASSERT_EQ(graph->ramps[0].width, 30.0);
  app::RacerDemo& demo = make_demo(3, 0, w, h, graph);
  demo.play.countdown = 0.0;
  skorv_racer_sim::racer::RacerSim sim = demo.play.sim.clone();
  const skorv_racer_sim::racer::RacerInput throttle{.throttle = true};
  // On to the middle of the deck, which starts at x = 415.
  while (sim.car.x < 421.0) sim.advance({}, 0.0, throttle, 1.0 / 60.0);
  ASSERT_TRUE(sim.car.grounded);
  ASSERT_EQ(sim.car.y, 0.0);
  demo.play.sim = sim.clone();
  const RgbaImage climbing = draw_scene(w, h);
  ASSERT_GT(props_of(demo.draw_list, demo.props.ramps), 0u);
  const app::Prop& ramp = demo.props.ramps[0];
  EXPECT_EQ(ramp.alpha, 1.0f);
  EXPECT_TRUE(ramp.outline);
  // The wedge's x axis, across the road, is the road's width.
  EXPECT_NEAR(std::hypot(ramp.uniform.model[0], ramp.uniform.model[2]), 20.0, 1e-4);
  EXPECT_GT(demo.props.car.parts[0].uniform.model[13], 1.5f);  // on the slope
  EXPECT_GT(car_shown(climbing), 0.85);
  expect_reference(climbing, "racer_climbing_drawn_ramp.png");

  // Rising off the lip: the spot on the road below the car.
  while (sim.car.grounded || sim.car.y < 2.5) sim.advance({}, 0.0, throttle, 1.0 / 60.0);
  demo.play.sim = sim.clone();
  const RgbaImage flying = draw_scene(w, h);
  EXPECT_TRUE(drawn(demo.draw_list, demo.props.air_shadow));
  EXPECT_GT(car_shown(flying), 0.85);
  // The spot darkens the road under it by about half at most, never to a
  // black hole: the frame against the same frame without it.
  const std::vector<const app::Prop*> all = demo.draw_list;
  std::erase(demo.draw_list, &demo.props.air_shadow);
  const RgbaImage bare = draw_list_image(w, h);
  demo.draw_list = all;
  std::size_t darkened = 0, black = 0;
  for (std::size_t i = 0; i < flying.pixels.size(); i += 4) {
    const int with = int{flying.pixels[i]} + flying.pixels[i + 1] + flying.pixels[i + 2];
    const int without = int{bare.pixels[i]} + bare.pixels[i + 1] + bare.pixels[i + 2];
    if (with + 30 >= without) continue;
    ++darkened;
    black += with * 10 < without * 3;
  }
  EXPECT_GT(darkened, 10u);
  EXPECT_EQ(black, 0u);
  expect_reference(flying, "racer_flying_off_drawn_ramp.png");

  // Over the top of the jump the car is still in full view.
  while (sim.car.vy > 0.0) sim.advance({}, 0.0, throttle, 1.0 / 60.0);
  EXPECT_GT(sim.car.y, 6.0);
  demo.play.sim = sim.clone();
  EXPECT_GT(car_shown(draw_scene(w, h)), 0.85);
}

// The ramp drawing of the climb test turned by `quarter` quarter turns about
// the drawing's middle, its ramp stroke drawn either way: its ramp is met
// heading each way in turn.
std::string turned_ramp_drawing(int quarter, bool reversed) {
  const auto at = [&](double x, double y) {
    for (int q = 0; q < quarter; ++q) {
      const double dx = x - 500.0, dy = y - 500.0;
      x = 500.0 - dy;
      y = 500.0 + dx;
    }
    return std::to_string(static_cast<int>(std::lround(x))) + "," +
           std::to_string(static_cast<int>(std::lround(y)));
  };
  const std::string loop = "M " + at(200, 600) + " L " + at(800, 600);
  const std::string rest = "M " + at(800, 600) + " L " + at(900, 500) + " L " + at(800, 400) +
                           " L " + at(200, 400) + " L " + at(100, 500) + " L " + at(200, 600);
  const std::string low = at(400, 600), high = at(430, 600);
  return drawing(ring(loop) + ring(rest) + R"(<path class="ramp" stroke-width="3" d="M )" +
                 (reversed ? high : low) + " L " + (reversed ? low : high) + R"("/>)");
}

// The ramp's four slats read from the chase view whichever way the ramp
// faces the light: the slats turned toward the light show brighter than the
// bare slope beside them, those turned away darker.
TEST_F(RacerFrameGpu, TheRampsSlatsReadAgainstItsSlope) {
  constexpr std::uint32_t w = 480, h = 320;
  // 18 units short of the ramp's middle, heading up its slope.
  const auto short_of_the_ramp = [](const skorv_racer_sim::racer::RacerSim& r) {
    for (const playtest::RampInReach& in : playtest::racer_ramps_in_reach(r)) {
      const auto& point = in.ramp.second;
      const double dx = point.x - r.car.x, dz = point.y - r.car.z;
      const double along = dx * std::sin(r.car.heading) + dz * std::cos(r.car.heading);
      const double across = dx * std::cos(r.car.heading) - dz * std::sin(r.car.heading);
      const bool uphill = std::sin(point.heading + r.car.heading) > 0.9;
      if (uphill && along > 16.0 && along < 20.0 && std::abs(across) < 4.0) return true;
    }
    return false;
  };
  for (int quarter = 0; quarter < 4; ++quarter) {
    // The loop is driven one way: the ramp drawn the way the car meets it.
    std::optional<skorv_racer_sim::racer::RacerSim> met;
    skorv_racer_sim::road::SharedAuthoredGraph graph;
    for (const bool reversed : {false, true}) {
      graph = compiled(turned_ramp_drawing(quarter, reversed));
      ASSERT_TRUE(graph);
      ASSERT_EQ(graph->ramps.size(), 1u);
      skorv_racer_sim::racer::RacerSim sim =
          skorv_racer_sim::racer::RacerSim::new_authored(3, graph);
      const skorv_racer_sim::racer::RacerInput throttle{.throttle = true};
      for (int step = 0; step < 60 * 120 && !short_of_the_ramp(sim); ++step) {
        sim.advance({}, 0.0, throttle, 1.0 / 60.0);
      }
      if (short_of_the_ramp(sim)) {
        met = std::move(sim);
        break;
      }
    }
    ASSERT_TRUE(met) << quarter;
    app::RacerDemo& demo = make_demo(3, 0, w, h, graph);
    demo.play.countdown = 0.0;
    demo.play.sim = met->clone().with_goal_seed(race_test::GOAL_SEED);
    const RgbaImage image = draw_scene(w, h);
    ASSERT_EQ(props_of(demo.draw_list, demo.props.ramps), 1u) << quarter;
    const app::Prop& ramp = demo.props.ramps[0];
    ASSERT_EQ(ramp.alpha, 1.0f);
    // A point of the wedge's own frame on the picture, and its brightness.
    const auto brightness = [&](float z, float lift) {
      const std::array<float, 4> local = {0.0f, z + 0.5f + lift, z, 1.0f};
      std::array<float, 4> world{}, clip{};
      for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) world[r] += ramp.uniform.model[4 * c + r] * local[c];
      }
      for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) clip[r] += ramp.uniform.view_proj[4 * c + r] * world[c];
      }
      const auto px = static_cast<std::uint32_t>((clip[0] / clip[3] * 0.5f + 0.5f) * w);
      const auto py = static_cast<std::uint32_t>((0.5f - clip[1] / clip[3] * 0.5f) * h);
      EXPECT_LT(px, w);
      EXPECT_LT(py, h);
      const std::size_t i = (std::size_t{std::min(py, h - 1)} * w + std::min(px, w - 1)) * 4;
      return int{image.pixels[i]} + image.pixels[i + 1] + image.pixels[i + 2];
    };
    const int slope = brightness(0.0f, 0.0f);
    const auto& centres = playtest::RAMP_SLAT_CENTRES;
    std::vector<int> lighter;  // each slat's brightness over the slope's
    for (const float centre : centres) {
      lighter.push_back(brightness(centre, playtest::RAMP_SLAT_LIFT) - slope);
    }
    const std::string where = "quarter " + std::to_string(quarter);
    (void)render_gpu::headless::save_png(
        image,
        race_test::artefact_dir() / ("racer_ramp_slats_" + std::to_string(quarter) + ".png"));
    // Two slats a side, in turn: each pair well apart from the slope, one
    // brighter and one darker.
    for (std::size_t k = 0; k < lighter.size(); ++k) {
      EXPECT_GE(std::abs(lighter[k]), 30) << where << " slat " << k << ": " << lighter[k];
      EXPECT_EQ(lighter[k] > 0, lighter[k % 2] > 0) << where << " slat " << k;
    }
    EXPECT_NE(lighter[0] > 0, lighter[1] > 0) << where;
  }
}

using scene_test::into_one_edge;

// How many pixels of the lower half turn to or from kerb between two
// pictures of the kerb alone over the sky: what one frame's step does to the
// kerb by the car (the far end of the kerb comes and goes with the road's
// reach at the top of the frame).
std::size_t kerb_pixels_changed(const RgbaImage& a, const RgbaImage& b, const RgbaImage& sky) {
  const auto kerb = [&](const RgbaImage& image, std::size_t i) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int{image.pixels[i + c]} - int{sky.pixels[i + c]}) > 12) return true;
    }
    return false;
  };
  std::size_t n = 0;
  for (std::size_t i = a.pixels.size() / 2; i < a.pixels.size(); i += 4) {
    n += kerb(a, i) != kerb(b, i);
  }
  return n;
}

// Riding SKORV CITY's kerb, held at the road's edge: the chase and the
// rear views show the car beside an unbroken kerb (no rail gives way, the car
// stands clear of it), and a second of consecutive frames in each view
// changes only as much as the car's own motion moves the picture: no kerb
// slab shows, grows and vanishes by the car.
TEST_F(RacerFrameGpu, RidingTheKerbTheKerbHoldsStill) {
  constexpr std::uint32_t w = 320, h = 180;
  app::RacerDemo& demo = make_demo(3, 0, w, h);
  skorv_racer_sim::racer::RacerSim sim =
      skorv_racer_sim::racer::RacerSim::new_map(app::RACER_SEED, demo.play.map);
  const auto step = [](skorv_racer_sim::racer::RacerSim& r) {
    r.heat.cops.clear();
    r.cop_tracks.clear();
    r.heat.spawn_timer = 1e9;
    r.advance({}, 0.0, into_one_edge(r), 1.0 / 60.0);
  };
  for (int tick = 0; tick < 420; ++tick) step(sim);
  ASSERT_NEAR(std::fabs(scene_test::road_here(sim).second), 11.0 + 3.5, 1e-6);
  demo.play.countdown = 0.0;
  for (bool rear : {false, true}) {
    SCOPED_TRACE(rear ? "rear" : "chase");
    demo.play.key_r = rear;
    demo.play.sim = sim.clone();
    const RgbaImage image = draw_scene(w, h);
    const skorv_racer_sim::racer::RacerSim& run = demo.play.sim;
    // The rails' corners stand relative to their anchor; so does the viewer.
    const skorv_racer_sim::road::PlanePoint at = demo.props.route_quads.anchor;
    std::array<double, 3> eye = app::racer_chase_camera(run.car, rear).eye;
    eye[0] -= at.x;
    eye[2] -= at.y;
    const playtest::SceneViewer viewer =
        playtest::scene_viewer(eye, run.car.x - at.x, run.car.y, run.car.z - at.y);
    EXPECT_TRUE(playtest::rails_in_view(demo.props.route_quads.route.rails,
                                        static_cast<float>(playtest::CURB_RAIL_HEIGHT), viewer,
                                        demo.props.route_quads.route.rail_runs)
                    .empty());
    EXPECT_GT(car_shown(image), 0.85);
    expect_reference(image, rear ? "racer_rear_riding_kerb.png" : "racer_chase_riding_kerb.png");

    // Sixty frames on, a tick each, the kerb alone.
    const auto kerb_alone = [&](const skorv_racer_sim::racer::RacerSim& at) {
      demo.play.sim = at.clone();
      draw_scene(w, h);
      demo.draw_list.clear();
      if (demo.props.rail.prop) demo.draw_list.push_back(&*demo.props.rail.prop);
      return draw_list_image(w, h);
    };
    skorv_racer_sim::racer::RacerSim ride = sim.clone();
    RgbaImage last = kerb_alone(ride);
    demo.draw_list.clear();
    const RgbaImage sky = draw_list_image(w, h);
    std::size_t worst = 0;
    for (int frame = 0; frame < 60; ++frame) {
      step(ride);
      RgbaImage next = kerb_alone(ride);
      const std::size_t ch = kerb_pixels_changed(last, next, sky);
      worst = std::max(worst, ch);
      last = std::move(next);
    }
    // A slab showing or dropping by the car turns thousands of pixels; the
    // car's motion turns a few along the kerb's edges, and a rebuild of the
    // road in reach may re-place a kerb's edge by a pixel along its length.
    EXPECT_LT(worst, std::size_t{w} * h / 300);
  }
}

// Riding CANYON FORKS' guard rail and looking back, two seconds of frames at
// thirty a second: driven into the rail, then along it a little into it, the
// line of sight to the car grazes the rail run beside it now and then (first
// at tick 560). That run holds the car, and it never gives way: no rail is
// sunk for the view, no frame's rail changes by more than the car's own
// motion moves it (a run drawn or dropped turns thousands of pixels; the
// rail standing by the eye moves a few hundred of its edge's pixels), and
// the car stays in sight. The eye stands beyond the rail, which covers the
// car's lower side nearest it: more than half the car shows.
TEST_F(RacerFrameGpu, LookingBackAlongTheGuardRailTheRailHoldsStill) {
  constexpr std::uint32_t w = 320, h = 180;
  app::RacerDemo& demo = make_demo(1, 0, w, h);
  skorv_racer_sim::racer::RacerSim sim =
      skorv_racer_sim::racer::RacerSim::new_map(app::RACER_SEED, demo.play.map);
  int tick = 0;
  const auto step = [&tick](skorv_racer_sim::racer::RacerSim& r) {
    r.heat.cops.clear();
    r.cop_tracks.clear();
    r.heat.spawn_timer = 1e9;
    r.advance({}, 0.0, into_one_edge(r, tick < 420 ? 0.5 : 0.3), 1.0 / 60.0);
    ++tick;
  };
  while (tick < 500) step(sim);
  demo.play.countdown = 0.0;
  demo.play.key_r = true;
  // Riding on, a frame every two ticks, up to where the line of sight
  // first grazes the run beside the car.
  RgbaImage first;
  for (;;) {
    demo.play.sim = sim.clone();
    first = draw_scene(w, h);
    EXPECT_TRUE(demo.props.route_quads.rails_given_way.held.empty()) << "tick " << tick;
    if (tick >= 560) break;
    step(sim);
    step(sim);
  }
  const double held_at = std::fabs(scene_test::road_here(sim).second);
  EXPECT_GT(car_shown(first), 0.5);
  expect_reference(first, "racer_rear_riding_guard_rail.png");
  const auto rail_alone = [&] {
    demo.draw_list.clear();
    if (demo.props.rail.prop) demo.draw_list.push_back(&*demo.props.rail.prop);
    return draw_list_image(w, h);
  };
  RgbaImage last = rail_alone();
  demo.draw_list.clear();
  const RgbaImage sky = draw_list_image(w, h);
  std::size_t worst = 0;
  double least_shown = 1.0;
  for (int frame = 0; frame < 60; ++frame) {
    step(sim);
    step(sim);
    // Still riding the rail, held where the edge holds it.
    ASSERT_NEAR(std::fabs(scene_test::road_here(sim).second), held_at, 0.5) << frame;
    demo.play.sim = sim.clone();
    least_shown = std::min(least_shown, car_shown(draw_scene(w, h)));
    EXPECT_TRUE(demo.props.route_quads.rails_given_way.held.empty()) << "frame " << frame;
    RgbaImage next = rail_alone();
    worst = std::max(worst, kerb_pixels_changed(last, next, sky));
    last = std::move(next);
  }
  EXPECT_LT(worst, std::size_t{w} * h / 100);
  EXPECT_GT(least_shown, 0.5);
}

// The first frame of a fresh run on each map, the countdown's "3" up: road
// under and behind the car (drawn straight back from the start of the
// generated roads), rails and centre line with it.
struct StartFrame {
  std::size_t map;
  const char* file;
};

class RacerStartFrame : public RacerFrameGpu, public ::testing::WithParamInterface<StartFrame> {};

TEST_P(RacerStartFrame, MatchesTheReference) {
  const StartFrame& c = GetParam();
  make_demo(c.map, 0);
  draw_frame();  // GUI windows find their size on their first frame
  const RgbaImage image = draw_frame();
  const std::filesystem::path out = race_test::artefact_dir() / c.file;
  ASSERT_TRUE(render_gpu::headless::save_png(image, out).ok());
  const std::filesystem::path ref = std::filesystem::path(SKORV_TEST_DATA_DIR) / c.file;
  EXPECT_TRUE(picture_compare::near_reference(image, ref, out, picture_compare::SCENE_TOLERANCE));
}

INSTANTIATE_TEST_SUITE_P(Maps, RacerStartFrame,
                         ::testing::Values(StartFrame{0, "racer_start_desert_highway.png"},
                                           StartFrame{1, "racer_start_canyon_forks.png"},
                                           StartFrame{2, "racer_start_city.png"},
                                           StartFrame{3, "racer_start_skorv_city.png"}),
                         [](const auto& info) { return std::to_string(info.param.map); });

// Drawn ramps launch the car, so the live frame poses them from its pool.
TEST_F(RacerFrameGpu, RampsInReachArePosed) {
  app::RacerDemo& demo = make_demo(1, 0);
  demo.play.sim = skorv_racer_sim::racer::RacerSim::new_network_spec(7, 1.0);
  app::rebuild_racer_map_props(*renderer_, demo.props, demo.play);
  app::racer_frame_scene(demo, *renderer_, static_cast<double>(kW) / kH);
  EXPECT_GT(props_of(demo.draw_list, demo.props.ramps), 0u);
  for (const app::Prop& ramp : demo.props.ramps) {
    bool drawn = false;
    for (const app::Prop* p : demo.draw_list) drawn = drawn || p == &ramp;
    if (drawn) {
      EXPECT_EQ(ramp.uniform.base_color, playtest::RAMP_COLOR);
    }
  }
}

// The plain spine shows no side roads, billboards, buildings or furniture.
TEST_F(RacerFrameGpu, SpineDrawsNoCity) {
  app::RacerDemo& demo = make_demo(0, 0);
  demo.play.sim = scene_test::run_on_map(0, 600, true);
  app::racer_frame_scene(demo, *renderer_, static_cast<double>(kW) / kH);
  EXPECT_EQ(props_of(demo.draw_list, demo.props.buildings), 0u);
  EXPECT_EQ(props_of(demo.draw_list, demo.props.furniture), 0u);
  EXPECT_EQ(props_of(demo.draw_list, demo.props.billboards), 0u);
  EXPECT_TRUE(demo.props.side_roads.props.empty());
  EXPECT_GT(props_of(demo.draw_list, demo.props.obstacles), 0u);
}

// The minimap's roads are made ahead of the race's first frame: a race that
// starts at once on a drawing makes them while it is set up and paints on
// its first frame exactly the HUD it would have painted making them on that
// frame; a racer that opens in the garage makes them only once its first
// frame is shown, and one closed before any frame leaves nothing holding
// its drawing.
TEST_F(RacerFrameGpu, TheMinimapsRoadsAreMadeAheadOfTheRacesFirstFrame) {
  auto built = skorv_racer_sim::road::AuthoredGraph::build(
      sim_test::jagged_grid_drawing(16, 120.0, 8, 0.3, 0x5EEDull));
  ASSERT_TRUE(built.ok()) << built.error().to_string();
  auto graph =
      std::make_shared<const skorv_racer_sim::road::AuthoredGraph>(std::move(built).value());
  const auto hud_vertices = [&] {
    std::vector<std::pair<float, float>> out;
    const ImDrawData& data = *demo_->hud_draw;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const ImDrawVert& v : data.CmdLists[i]->VtxBuffer) out.emplace_back(v.pos.x, v.pos.y);
    }
    return out;
  };

  app::RacerDemo& ahead = make_demo(0, 0, kW, kH, graph);
  ASSERT_TRUE(ahead.play.minimap_roads.ahead);
  draw_frame();
  EXPECT_FALSE(ahead.play.minimap_roads.ahead);
  EXPECT_EQ(ahead.play.minimap_roads.graph.lock(), graph);
  const auto made_ahead = hud_vertices();

  demo_.reset();
  app::RacerDemo& plain = make_demo(0, 0, kW, kH, graph);
  plain.play.minimap_roads = app::MinimapRoadCache{};
  draw_frame();
  EXPECT_GT(made_ahead.size(), 1000u);
  EXPECT_EQ(made_ahead, hud_vertices());

  auto own = std::make_shared<const skorv_racer_sim::road::AuthoredGraph>(*graph);
  const std::weak_ptr<const skorv_racer_sim::road::AuthoredGraph> held = own;
  demo_.reset();
  const app::RacerDemo& garage = make_demo(0, std::nullopt, kW, kH, own);
  EXPECT_TRUE(garage.play.lobby);
  own.reset();
  demo_.reset();
  EXPECT_TRUE(held.expired());

  // In the garage nothing is made before the first frame is shown: the
  // frame after it starts the roads, and the race's first frame paints
  // them as the race that started at once did.
  demo_.reset();
  app::RacerDemo& later = make_demo(0, std::nullopt, kW, kH, graph);
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  std::optional<app::MenuAction> pending;
  (void)app::racer_frame_step(later, *renderer_, runtime, 1.0 / 60.0, pending);
  EXPECT_FALSE(later.play.minimap_roads.ahead);
  draw_frame();
  EXPECT_FALSE(later.play.minimap_roads.ahead);
  EXPECT_TRUE(later.play.minimap_roads.graph.expired());
  (void)app::racer_frame_step(later, *renderer_, runtime, 1.0 / 60.0, pending);
  ASSERT_TRUE(later.play.minimap_roads.ahead);
  EXPECT_TRUE(later.play.minimap_roads.ahead->of(graph));
  later.play.lobby = false;
  later.play.pending_car.reset();
  later.play.pending_map.reset();
  later.play.sim = std::move(later.play.sim).with_goal_seed(race_test::GOAL_SEED);
  draw_frame();
  EXPECT_FALSE(later.play.minimap_roads.ahead);
  EXPECT_EQ(later.play.minimap_roads.graph.lock(), graph);
  EXPECT_EQ(made_ahead, hud_vertices());
}

// A car switch remakes the player's props; a map switch the map's.
TEST_F(RacerFrameGpu, SwitchesRemakeTheirProps) {
  app::RacerDemo& demo = make_demo(0, std::nullopt);
  ASSERT_TRUE(demo.play.lobby);
  render_gpu::gameplay_adapter::LiveRuntime runtime;
  std::optional<app::MenuAction> pending;
  demo.play.pending_car = 3;
  demo.play.pending_map = 2;
  const auto outcome = app::racer_frame_step(demo, *renderer_, runtime, 1.0 / 60.0, pending);
  EXPECT_TRUE(outcome.map_switched);
  EXPECT_TRUE(outcome.car_switched);
  EXPECT_FALSE(demo.play.lobby);
  EXPECT_FALSE(demo.props.buildings.empty());  // CITY has buildings
  EXPECT_EQ(demo.props.car.parts[0].vertex_count,
            racer_mesh::car_mesh(racer_mesh::car_presets()[3].second).body.vertices.size());
  draw_frame();
}

}  // namespace racer_frame_gpu_test
