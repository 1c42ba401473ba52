/*
 * Tests the rear-view shot. rear_shot_caption turns a speed and a cop count into a caption.
 * rear_shot_scene builds a fixed race six seconds in, with two cops placed behind the car and a
 * camera ahead of it looking back. The --racer-rear-shot flag renders that scene to a PNG in a
 * temp folder, and those tests skip when no software GPU driver exists. They check that repeated
 * runs give identical pixels, that the output size follows --res, and that bad sizes or blocked
 * folders fail before anything is written.
 */
#include "cli/rear_shot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "harness_gpu.h"
#include "harness_temp.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using harness_test::gpu_env;
using harness_test::have_gpu;
using harness_test::TempDir;
using program_test::run_program;

TEST(RearShotCaption, SpeedInMilesPerHourAndTheCops) {
  struct Case {
    double speed;
    std::size_t cops;
    const char* text;
  };
  // Speed is scaled by the factor the second row pins (60 gives 181.59, shown as 182), and its
  // magnitude is used, so -10 gives 30. A speed of 0.1 scales to about 0.3 and rounds to 0.
  const Case cases[] = {
      {0.0, 2, "REAR \xE2\x80\x94 speed 0 mph, 2 cops behind"},
      {60.0, 3, "REAR \xE2\x80\x94 speed 182 mph, 3 cops behind"},  // 181.59
      {-10.0, 2, "REAR \xE2\x80\x94 speed 30 mph, 2 cops behind"},  // reversing counts too
      {0.1, 12, "REAR \xE2\x80\x94 speed 0 mph, 12 cops behind"},
  };
  for (const Case& c : cases) EXPECT_EQ(skorv_racer::rear_shot_caption(c.speed, c.cops), c.text);
}

TEST(RearShotScene, SixSecondsOfThrottleThenTwoCopsBehind) {
  const skorv_racer::RearShotScene a = skorv_racer::rear_shot_scene();
  const skorv_racer::RearShotScene b = skorv_racer::rear_shot_scene();
  // Two separate builds must compare equal, race and caption alike.
  EXPECT_TRUE(a.race.eq(b.race));
  EXPECT_EQ(a.caption, b.caption);
  EXPECT_NEAR(a.race.elapsed, 6.0, 1e-9);
  EXPECT_GT(a.race.car.speed, 0.0);

  const auto& cops = a.race.heat.cops;
  ASSERT_GE(cops.size(), 2u);
  EXPECT_EQ(a.race.cop_tracks.size(), cops.size());
  const auto& car = a.race.car;
  const struct { double lane, dx, dz; } placed[] = {{2.5, -14.0, 2.5}, {-2.5, -22.0, -2.5}};
  for (std::size_t i = 0; i < 2; ++i) {
    // Only the last two cops in the list are checked; the list may hold more.
    const auto& cop = cops[cops.size() - 2 + i];
    EXPECT_EQ(cop.lane, placed[i].lane);
    EXPECT_EQ(cop.car.x, car.x + placed[i].dx);
    EXPECT_EQ(cop.car.y, 0.0);
    EXPECT_EQ(cop.car.z, car.z + placed[i].dz);
    EXPECT_EQ(cop.car.heading, std::numbers::pi / 2.0);
    EXPECT_EQ(cop.car.speed, 0.0);
    EXPECT_EQ(cop.car.nitro_charges, 2u);
    EXPECT_EQ(cop.counter, 3u);
    EXPECT_TRUE(cop.nitro_ready);
    EXPECT_FALSE(cop.waiting);
  }
  EXPECT_EQ(a.caption, skorv_racer::rear_shot_caption(car.speed, cops.size()));
  EXPECT_EQ(a.car.paint, "sunburst");
  EXPECT_EQ(a.car.spoiler, 0.6);

  // The camera stands ahead of the car along its heading and looks back at it.
  const double t = std::fmin(std::fabs(car.speed) / 100.0, 1.0);
  // Camera distance grows with speed. At speed 50, t = 0.5 and d = 12.5; from speed 100 up, t
  // clamps to 1 and d to 16.
  const double d = 9.0 + 7.0 * t;
  const double ahead_x = a.camera.eye[0] - car.x;
  const double ahead_z = a.camera.eye[2] - car.z;
  // The horizontal offset is d times a fixed factor, split along the heading's sine and cosine, so
  // the eye lies ahead of the car in the direction it faces.
  EXPECT_NEAR(ahead_x, std::sin(car.heading) * d * 0.9758974493306055, 1e-9);
  EXPECT_NEAR(ahead_z, std::cos(car.heading) * d * 0.9758974493306055, 1e-9);
  EXPECT_EQ(a.camera.target[0], car.x);
  EXPECT_EQ(a.camera.target[2], car.z);
  // Eye height above the target is d times a second fixed factor, checked to 1e-12.
  EXPECT_NEAR(a.camera.eye[1] - a.camera.target[1], d * 0.21822962308086932, 1e-12);
  EXPECT_EQ(a.camera.near, 0.1);
  EXPECT_EQ(a.camera.far, 400.0);
}

TEST(RearShotDoor, TwoRunsWriteTheSamePictureOfTheAskedSize) {
  if (!have_gpu()) GTEST_SKIP() << "no software GPU driver";
  TempDir dir;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int run = 0; run < 2; ++run) {
    const auto r =
        run_program({"--racer-rear-shot", "--res", "320"}, gpu_env(dir.path), dir.path.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(program_test::has_validation_message(r)) << r.err;
    EXPECT_EQ(r.out,
              "RESULT: PASS \xE2\x80\x94 wrote racer rear shot to target/racer-rear-shot.png.\n");
    const auto png =
        render_gpu::headless::load_png_rgba(dir.path / "target" / "racer-rear-shot.png");
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(png->width, 320u);
    EXPECT_EQ(png->height, 320u);
    pictures.push_back(png->pixels);
    // Only the first run is compared with the reference picture; the second must then match the
    // first byte for byte.
    if (run == 0) {
      const auto reference = render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) /
                                                                 "racer-rear-shot-320.png");
      ASSERT_TRUE(reference.ok()) << reference.error();
      EXPECT_TRUE(picture_compare::near_picture(*png, *reference, {8}));
    }
  }
  EXPECT_TRUE(pictures[0] == pictures[1]);
  EXPECT_FALSE(harness_test::holds_settings_file(dir.path));
}

TEST(RearShotDoor, NoAdapterSkipsAndWritesNothing) {
  TempDir dir;
  const fs::path out = dir.path / "new" / "shot.png";
  const auto r = run_program({"--racer-rear-shot", out.string()},
                             {"VK_ICD_FILENAMES=" + (dir.path / "missing.json").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "RESULT: SKIP \xE2\x80\x94 no GPU adapter available in this environment.\n");
  EXPECT_FALSE(fs::exists(dir.path / "new"));
}

TEST(RearShotDoor, SizesTheGpuCannotHoldFailBeforeAnythingIsBuilt) {
  if (!have_gpu()) GTEST_SKIP() << "no software GPU driver";
  TempDir dir;
  // A side of 100000 and a side of 0 both fail with a rear shot size message, status 1 and nothing
  // on stdout. No output folder is made either, so the size is checked before the folder is
  // created.
  for (const char* res : {"100000", "0"}) {
    const fs::path out = dir.path / "big" / "shot.png";
    const auto r =
        run_program({"--racer-rear-shot", out.string(), "--res", res}, gpu_env(dir.path));
    EXPECT_EQ(r.status, 1) << res;
    EXPECT_EQ(r.out, "");
    // rfind(prefix, 0) == 0 is a starts-with test, because it searches only at position zero.
    EXPECT_EQ(r.err.rfind("RESULT: FAIL \xE2\x80\x94 rear shot size ", 0), 0u) << r.err;
    EXPECT_FALSE(program_test::has_validation_message(r)) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "big"));
  }
}

TEST(RearShotDoor, SmallSizesAndAFolderThatCannotBeMade) {
  if (!have_gpu()) GTEST_SKIP() << "no software GPU driver";
  TempDir dir;
  const fs::path one = dir.path / "one.png";
  // A 1-pixel side is accepted and written as a 1 by 1 PNG.
  auto r = run_program({"--racer-rear-shot", one.string(), "--res", "1"}, gpu_env(dir.path));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto png = render_gpu::headless::load_png_rgba(one);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->width, 1u);
  EXPECT_EQ(png->height, 1u);

  harness_test::write_text(dir.path / "file", "x");
  const fs::path blocked = dir.path / "file" / "shot.png";
  // A plain file named file stands where a folder is needed, so creating the folder fails and the
  // message names that path.
  r = run_program({"--racer-rear-shot", blocked.string(), "--res", "16"}, gpu_env(dir.path));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err.rfind("RESULT: FAIL \xE2\x80\x94 create " + (dir.path / "file").string() + ": ", 0), 0u)
      << r.err;
}

}  // namespace
