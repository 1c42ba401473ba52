// The live one-player frame drawn headless: the same phases the window runs
// (HUD pass, scene, draw) onto an off-screen target, read back and compared
// with a reference picture; and what the scene phase puts in the draw list.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gpu/instance.h"
#include "race/racer_frame.h"
#include "race/tests/race_frame_gpu_fixture.h"
#include "render/headless.h"
#include "render/png.h"
#include "scene/racer_frame.h"
#include "scene/scenery.h"
#include "scene/tests/racer_run.h"
#include "sim/racer.h"

namespace racer_frame_gpu_test {

using render_gpu::RgbaImage;

constexpr std::uint32_t kW = 480;
constexpr std::uint32_t kH = 320;

// Drivers may round a few edge pixels differently; nothing may move.
::testing::AssertionResult close_to_reference(const RgbaImage& got, const RgbaImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size differs";
  }
  std::size_t far = 0;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < got.pixels.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) {
      const int d = std::abs(int{got.pixels[i + c]} - int{want.pixels[i + c]});
      worst = std::max(worst, d);
      total += static_cast<std::uint64_t>(d);
    }
    far += worst > 40;
  }
  const std::size_t pixels = got.pixels.size() / 4;
  const double mean = static_cast<double>(total) / static_cast<double>(got.pixels.size());
  if (far * 100 > pixels || mean > 2.0) {
    return ::testing::AssertionFailure()
           << far << " of " << pixels << " pixels differ by more than 40, mean " << mean;
  }
  return ::testing::AssertionSuccess();
}

class RacerFrameGpu : public race_test::RaceFrameGpu<app::RacerDemo> {
 protected:
  app::RacerDemo& make_demo(std::size_t map, std::optional<std::size_t> car, std::uint32_t w = kW,
                            std::uint32_t h = kH) {
    const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
    renderer_.emplace(app::new_racer_renderer(device_->device, device_->queue, format, w, h,
                                              app::racer_car_choice(car).spec, 4));
    demo_ = app::new_racer_demo(*renderer_, device_->device, format, map, nullptr, car);
    return *demo_;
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
  demo.play.sim = scene_test::run_on_map(2, 1200, true).with_goal_seed(99);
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
  auto want = render_gpu::headless::load_png_rgba(ref);
  ASSERT_TRUE(want.ok()) << want.error() << " (this frame is at " << out << ")";
  EXPECT_TRUE(close_to_reference(image, *want)) << out << " vs " << ref;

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
// to edge in one flat grey.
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

  // Not one flat colour: many colours, none covering most of the frame.
  std::map<std::uint32_t, std::size_t> colours;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    ++colours[std::uint32_t{image.pixels[i]} << 16 | std::uint32_t{image.pixels[i + 1]} << 8 |
              image.pixels[i + 2]];
  }
  std::size_t most = 0;
  for (const auto& [colour, n] : colours) most = std::max(most, n);
  EXPECT_GT(colours.size(), 50u) << out;
  EXPECT_LT(most * 2, std::size_t{w} * h) << out;

  const std::filesystem::path ref =
      std::filesystem::path(SKORV_TEST_DATA_DIR) / "racer_rear_beside_tower.png";
  auto want = render_gpu::headless::load_png_rgba(ref);
  ASSERT_TRUE(want.ok()) << want.error() << " (this frame is at " << out << ")";
  EXPECT_TRUE(close_to_reference(image, *want)) << out << " vs " << ref;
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
  auto want = render_gpu::headless::load_png_rgba(ref);
  ASSERT_TRUE(want.ok()) << want.error() << " (this frame is at " << out << ")";
  EXPECT_TRUE(close_to_reference(image, *want)) << out << " vs " << ref;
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
