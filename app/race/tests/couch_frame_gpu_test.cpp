// The couch frame drawn headless: two bands with their own cameras and the
// divider, the rival race's single band, and a window one pixel high.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gpu/instance.h"
#include "race/couch_frame.h"
#include "race/tests/race_frame_gpu_fixture.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"
#include "scene/race_view.h"

namespace couch_frame_gpu_test {

using render_gpu::RgbaImage;

// Saves the frame among the artefacts, then compares it with the reference
// of that name as a 3-D scene (drivers round edges differently; nothing may
// move).
::testing::AssertionResult near_reference(const RgbaImage& image, const std::string& file) {
  return picture_compare::near_reference(image, std::filesystem::path(SKORV_TEST_DATA_DIR) / file,
                                         race_test::artefact_dir() / file,
                                         picture_compare::SCENE_TOLERANCE);
}

class CouchFrameGpu : public race_test::RaceFrameGpu<app::CouchDemo> {
 protected:
  app::CouchDemo& make(std::uint32_t w, std::uint32_t h, bool rival, std::size_t map = 1,
                       std::optional<std::size_t> car2 = 3) {
    w_ = w;
    h_ = h;
    const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
    renderer_.emplace(app::new_racer_renderer(device_->device, device_->queue, format, w, h, 4));
    demo_ = app::new_couch_demo(*renderer_, device_->device, format, h, map, 0, car2, rival);
    // Both racers and the rival's plan follow the match's goal seed.
    demo_->play.race.goal_seed = race_test::GOAL_SEED;
    demo_->play.race.apply_goal_seed();
    return *demo_;
  }

  void run(int frames, bool throttle) {
    demo_->play.key_w = throttle;
    std::optional<app::MenuAction> pending;
    for (int i = 0; i < frames; ++i) {
      app::couch_frame_step(*demo_, *renderer_, runtime_, 1.0 / 60.0, pending);
    }
  }

  RgbaImage draw() {
    std::optional<app::MenuAction> pending;
    gui::FrameInput input;
    input.width = static_cast<float>(w_);
    input.height = static_cast<float>(h_);
    app::couch_frame_hud(*demo_, input, h_, pending);
    return draw_bands();
  }

  // The bands alone, with no HUD painted over them (none has been run).
  RgbaImage draw_bands() {
    auto target = render_gpu::headless::make_color_target(device_->device, w_, h_);
    EXPECT_TRUE(target.ok());
    auto view = target->create_view();
    app::couch_frame_draw(*demo_, *renderer_, runtime_, *view, w_, h_);
    auto image =
        render_gpu::headless::read_color_texture(device_->device, device_->queue, *target, w_, h_);
    EXPECT_TRUE(image.ok());
    return std::move(*image);
  }

  render_gpu::gameplay_adapter::LiveRuntime runtime_;
  std::uint32_t w_ = 1, h_ = 1;
};

TEST(CouchBands, RowsAndPoints) {
  const app::CouchBandRows vs = app::couch_band_rows(360, false);
  EXPECT_EQ(vs.tops, (std::array<std::uint32_t, 2>{0, 180}));
  EXPECT_EQ(vs.heights, (std::array<std::uint32_t, 2>{180, 180}));
  const app::CouchBandRows odd = app::couch_band_rows(361, false);
  EXPECT_EQ(odd.heights, (std::array<std::uint32_t, 2>{180, 181}));
  const app::CouchBandRows one = app::couch_band_rows(1, false);
  EXPECT_EQ(one.heights, (std::array<std::uint32_t, 2>{1, 0}));
  const app::CouchBandRows rival = app::couch_band_rows(360, true);
  EXPECT_EQ(rival.count, 1u);
  EXPECT_EQ(rival.heights, (std::array<std::uint32_t, 2>{360, 0}));
  const app::CouchBands pts = app::couch_bands_in_points(vs, 2.0f);
  EXPECT_EQ(pts.tops, (std::array<float, 2>{0.0f, 90.0f}));
  EXPECT_EQ(pts.heights, (std::array<float, 2>{90.0f, 90.0f}));
}

// Player 1 has driven off while player 2 waits at the start: each band shows
// its own racer's view, and the divider sits at the top of the second band.
TEST_F(CouchFrameGpu, TwoBandsWithTheirOwnCameras) {
  make(480, 360, false);
  run(260, true);
  ASSERT_GT(demo_->play.race.couch()->racers[0].driven, 10.0);
  // Parted: both cars are solid again.
  EXPECT_FALSE(app::couch_cars_overlap(demo_->props, *demo_->play.race.couch(), 0));
  draw();
  const RgbaImage image = draw();
  EXPECT_TRUE(near_reference(image, "couch_two_bands.png"));
  // The divider: four rows of one flat colour right at the top of band 2,
  // across the whole width, above band 2's sky.
  auto px = [&](std::size_t x, std::size_t y) {
    const std::size_t at = (y * std::size_t{480} + x) * 4;
    return std::array<int, 3>{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
  };
  for (std::size_t y = 180; y < 184; ++y) {
    EXPECT_EQ(px(5, y), px(240, y)) << y;
    EXPECT_EQ(px(475, y), px(240, y)) << y;
  }
  EXPECT_NE(px(240, 181), px(240, 186));

  // A map switch puts both on one start again.
  demo_->play.pending_map = 0;
  run(1, false);
  EXPECT_TRUE(app::couch_cars_overlap(demo_->props, *demo_->play.race.couch(), 1));
}

// The first frame of COUCH VS and of the race against JACKAL: both cars
// stand on the same start, player 1's standard car inside the larger muscle
// car of player 2 (or of JACKAL). Each band shows its own car's paint where
// the cars stand; the other car is see-through while they overlap.
struct FirstFrame {
  bool rival;
  std::size_t map;
  const char* file;
};

class CouchFirstFrame : public CouchFrameGpu, public ::testing::WithParamInterface<FirstFrame> {};

// Sunburst orange (player 1's standard car) and viper red (the muscle car)
// as the lit frame shows them, e.g. (220, 165, 119) and (151, 83, 92): green
// above blue for the one, below it for the other, and both much redder than
// the grounds (197, 180, 150), the houses, the road and the sky.
bool sunburst(int r, int g, int b) {
  return r > 150 && r - g >= 30 && g - b >= 25;
}
bool viper(int r, int g, int b) {
  return r > 100 && r - g >= 40 && b > g;
}

TEST_P(CouchFirstFrame, EachBandShowsItsOwnCar) {
  const FirstFrame& c = GetParam();
  constexpr std::uint32_t w = 320, h = 180;
  make(w, h, c.rival, c.map, std::nullopt);
  demo_->play.race.rebuild(4242);  // a fixed goal, so the beacon stands still
  const skorv_racer_sim::couch_racer::CouchRacer& couch = *demo_->play.race.couch();
  ASSERT_EQ(couch.racers[0].car.x, couch.racers[1].car.x);
  ASSERT_EQ(couch.racers[0].car.z, couch.racers[1].car.z);
  ASSERT_TRUE(app::couch_cars_overlap(demo_->props, couch, 0));
  const RgbaImage image = draw_bands();

  // Per band, the pixels of each paint in the middle of the band where the
  // cars stand.
  const app::CouchBandRows rows = app::couch_band_rows(h, c.rival);
  for (std::size_t band = 0; band < rows.count; ++band) {
    std::size_t own = 0, other = 0;
    const std::uint32_t top = rows.tops[band], rows_high = rows.heights[band];
    for (std::uint32_t y = top + rows_high / 3; y < top + rows_high; ++y) {
      for (std::uint32_t x = w / 3; x < 2 * w / 3; ++x) {
        const std::size_t at = (std::size_t{y} * w + x) * 4;
        const int r = image.pixels[at], g = image.pixels[at + 1], b = image.pixels[at + 2];
        const bool p1 = sunburst(r, g, b), p2 = viper(r, g, b);
        own += band == 0 ? p1 : p2;
        other += band == 0 ? p2 : p1;
      }
    }
    EXPECT_GT(own, 40u) << "band " << band << " of " << c.file;
    EXPECT_GT(own, other) << "band " << band << " of " << c.file;
  }
  EXPECT_TRUE(near_reference(image, c.file));
}

INSTANTIATE_TEST_SUITE_P(Modes, CouchFirstFrame,
                         ::testing::Values(FirstFrame{false, 0, "couch_first_frame.png"},
                                           FirstFrame{true, 2, "rival_first_frame.png"}),
                         [](const auto& info) {
                           return std::string(info.param.rival ? "Rival" : "CouchVs");
                         });

// A band gives way to the beacon around its own car as the one-player view
// does; the other band, whose car is far from it, still draws it.
TEST_F(CouchFrameGpu, TheBeaconAroundABandsCarGivesWayInThatBand) {
  make(64, 64, false);
  run(260, true);
  auto& racers = demo_->play.race.couch()->racers;
  ASSERT_GT(std::hypot(racers[0].car.x - racers[1].car.x, racers[0].car.z - racers[1].car.z), 15.0);
  // Both goals where player 2 waits at the start.
  for (auto& r : racers) r.goal.x = racers[1].car.x, r.goal.z = racers[1].car.z;
  const app::CouchFrameLook look = app::couch_frame_look(demo_->play);
  for (std::size_t p = 0; p < 2; ++p) {
    const render_gpu::camera::Camera camera =
        app::couch_band_camera(look.follows[p].car, 0.0, p, 0);
    const std::vector<const app::Prop*> draw =
        app::couch_band_scene(*demo_, *renderer_, p, camera, 1.0, p == 1, look);
    const bool beacon = std::find(draw.begin(), draw.end(), &demo_->props.beacon) != draw.end();
    EXPECT_EQ(beacon, p == 0) << "band " << p;
  }
}

TEST_F(CouchFrameGpu, OnePixelHighRunsWithoutAnEmptyViewport) {
  make(64, 1, false);
  run(5, true);
  const RgbaImage image = draw();
  EXPECT_EQ(image.pixels.size(), 64u * 4u);
}

TEST_F(CouchFrameGpu, RivalRaceIsOneBand) {
  make(160, 120, true);
  run(240, true);
  const RgbaImage image = draw();
  EXPECT_EQ(image.pixels.size(), 160u * 120u * 4u);
  EXPECT_GT(demo_->play.race.couch()->racers[1].car.speed, 0.0);
  const app::CouchRacerOverlayModel m = app::couch_overlay_model(demo_->play);
  EXPECT_EQ(m.bands, 1u);
  ASSERT_EQ(m.halves[0].lines.size(), 7u);
  EXPECT_EQ(m.halves[0].lines[6].substr(0, 7), "JACKAL ");
  EXPECT_FALSE(m.banner.has_value());
}

}  // namespace couch_frame_gpu_test
