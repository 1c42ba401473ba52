#include "scene/chase_camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "contract/math.h"
#include "scene/scene_placement.h"
#include "scene/view_clearance.h"

namespace chase_camera_test {
namespace {

using skorv_racer_sim::racer::CarState;

// Where a world point lands in a view: x and y across the frame (-1 to 1,
// y up) and whether it lies in front of the eye.
struct OnScreen {
  double x = 0.0;
  double y = 0.0;
  bool ahead = false;
};
OnScreen project(const render_gpu::camera::Camera& cam, double aspect,
                 const std::array<double, 3>& p) {
  const skorv3d_contract::math::Mat4 vp = cam.view_proj(aspect);
  std::array<double, 4> clip{};
  for (int r = 0; r < 4; ++r) {
    clip[r] = vp.at(r, 0) * p[0] + vp.at(r, 1) * p[1] + vp.at(r, 2) * p[2] + vp.at(r, 3);
  }
  if (!(clip[3] > 0.0)) return {};
  return {clip[0] / clip[3], clip[1] / clip[3], true};
}

// Poses a race shows: headings round the circle, at rest and up to past top
// speed (and reversing), sliding either way, on the road, up a ramp's slope
// and high over jumps, near the world's origin and far out; plus a few
// seeded random ones.
std::vector<CarState> generated_poses() {
  std::vector<CarState> out;
  for (int h = 0; h < 8; ++h) {
    for (const double speed : {0.0, 35.0, 100.0, 240.0, -20.0}) {
      for (const double lateral : {-90.0, 0.0, 60.0}) {
        for (const double above : {0.0, 2.5, 18.0, 60.0}) {
          CarState car;
          car.heading = -std::numbers::pi + h * std::numbers::pi / 4.0 + 0.1;
          car.speed = speed;
          car.lateral = lateral;
          car.x = h % 2 == 0 ? 3.0 : 1.0e6 + 17.0;
          car.z = h % 2 == 0 ? -4.0 : -2.5e5;
          car.y = playtest::SCENE_GROUND_HEIGHT + above;
          out.push_back(car);
        }
      }
    }
  }
  std::mt19937_64 rng(0x5eed'cafe);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 64; ++i) {
    CarState car;
    car.heading = (unit(rng) * 2.0 - 1.0) * std::numbers::pi;
    car.speed = unit(rng) * 260.0 - 30.0;
    car.lateral = (unit(rng) * 2.0 - 1.0) * 120.0;
    car.x = (unit(rng) * 2.0 - 1.0) * 4.0e6;
    car.z = (unit(rng) * 2.0 - 1.0) * 4.0e6;
    car.y = playtest::SCENE_GROUND_HEIGHT + unit(rng) * unit(rng) * 70.0;
    out.push_back(car);
  }
  return out;
}

// What the chase camera is for, in every view's shape (the one-player
// window, a couch band, a square menu tile): the car it follows stands in
// front of the eye, near the middle across and in the frame's middle band
// upright, climbing into its upper half only in the air and never up into
// the goal arrow; the eye stands behind the car (ahead of it when looking
// back) and above the ground and the car's roof, looking on along the
// road (its up is the world's).
TEST(ChaseCamera, KeepsTheCarInFrameFromBehindOrAheadAboveTheGround) {
  constexpr double kRoof = 1.2;
  for (const CarState& car : generated_poses()) {
    for (const bool looking_back : {false, true}) {
      const render_gpu::camera::Camera cam = app::racer_chase_camera(car, looking_back);
      SCOPED_TRACE(testing::Message()
                   << "heading " << car.heading << " speed " << car.speed << " lateral "
                   << car.lateral << " height " << car.y << (looking_back ? " looking back" : ""));
      EXPECT_EQ(cam.up, (std::array{0.0, 1.0, 0.0}));
      EXPECT_GT(cam.near, 0.0);
      EXPECT_GT(cam.far, 100.0 * cam.near);
      EXPECT_GT(cam.fovy, 0.5);
      EXPECT_LT(cam.fovy, 1.6);

      // Behind the car along its heading, or ahead of it looking back, by a
      // few car lengths; above the ground and looking down onto its roof.
      const double ahead_x = std::sin(car.heading);
      const double ahead_z = std::cos(car.heading);
      const double along = (cam.eye[0] - car.x) * ahead_x + (cam.eye[2] - car.z) * ahead_z;
      if (looking_back) {
        EXPECT_GT(along, 6.0);
      } else {
        EXPECT_LT(along, -6.0);
      }
      EXPECT_LT(std::abs(along), 20.0);
      EXPECT_GT(cam.eye[1], playtest::SCENE_GROUND_HEIGHT + 2.0);
      EXPECT_GT(cam.eye[1], car.y + kRoof);

      const std::array<double, 3> middle = {car.x, car.y + playtest::CAR_MIDDLE_LIFT, car.z};
      for (const double aspect : {16.0 / 9.0, 32.0 / 9.0, 1.0}) {
        SCOPED_TRACE(testing::Message() << "aspect " << aspect);
        const OnScreen at = project(cam, aspect, middle);
        ASSERT_TRUE(at.ahead);
        EXPECT_LT(std::abs(at.x), 0.25);
        EXPECT_GT(at.y, -0.5);
        EXPECT_LT(at.y, 0.6);
        // The road under the car shows below it; on the road and up a
        // ramp's slope that spot is in the frame too.
        const double above = car.y - playtest::SCENE_GROUND_HEIGHT;
        const OnScreen under = project(cam, aspect, {car.x, playtest::SCENE_GROUND_HEIGHT, car.z});
        ASSERT_TRUE(under.ahead);
        EXPECT_LE(under.y, at.y);
        if (above <= 2.5) {
          EXPECT_GT(under.y, -1.0);
        }
        // On the road the car sits at or below the frame's middle; in the
        // air it climbs into the upper half.
        if (above == 0.0) {
          EXPECT_LT(at.y, 0.05);
        }
        if (above >= 18.0) {
          EXPECT_GT(at.y, 0.0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace chase_camera_test
