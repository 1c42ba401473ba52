#include "scene/chase_camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace chase_camera_test {
namespace {

// The eye's share of the camera distance along the ground and upward.
constexpr double kAlong = 0.9758974493306055;
constexpr double kUp = 0.21822962308086932;

struct ChaseCase {
  const char* name;
  double y;        // the shown car's height over the ground
  double speed;    // its speed (the distance and the field of view grow with it)
  double lateral;  // its sideways slide (swings the camera ahead, not behind)
  bool looking_back;
  double aim_y;     // the height the camera aims at
  double distance;  // the eye's distance from the car
  double yaw;       // the direction the eye stands back along
  double fovy;
};

// The car stands at (3, y, -4) facing +z (heading 0).
const ChaseCase kCases[] = {
    {"at rest", 0.0, 0.0, 0.0, false, 1.25, 9.0, 0.0, std::numbers::pi / 4.0},
    // Up a ramp's slope the aim rises by half the car's height.
    {"on a ramp's slope", 2.0, 50.0, 0.0, false, 1.0 + 1.25 + 0.575, 12.5, 0.0,
     std::numbers::pi / 4.0 + 0.08},
    // High in the air the car may climb only 0.15 of the distance over the aim.
    {"high over a jump", 20.0, 0.0, 0.0, false, 20.0 - 0.15 * 9.0 + 1.25, 9.0, 0.0,
     std::numbers::pi / 4.0},
    {"sliding", 0.0, 100.0, 100.0, false, 2.4, 16.0, 0.3, std::numbers::pi / 4.0 + 0.16},
    {"looking back", 0.0, 0.0, 0.0, true, 1.25, 9.0, std::numbers::pi, std::numbers::pi / 4.0},
    {"looking back while sliding, on a ramp's slope", 2.0, 0.0, -80.0, true, 1.0 + 1.25, 9.0,
     std::numbers::pi, std::numbers::pi / 4.0},
};

TEST(ChaseCamera, FollowsTheShownCarBehindOrAhead) {
  for (const ChaseCase& c : kCases) {
    skorv_racer_sim::racer::CarState car;
    car.x = 3.0;
    car.y = c.y;
    car.z = -4.0;
    car.heading = 0.0;
    car.speed = c.speed;
    car.lateral = c.lateral;
    const render_gpu::camera::Camera cam = app::racer_chase_camera(car, c.looking_back);
    const std::array<double, 3> aim = {3.0, c.aim_y, -4.0};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(cam.target[k], aim[k], 1e-12) << c.name;
    EXPECT_NEAR(cam.eye[0], 3.0 - std::sin(c.yaw) * c.distance * kAlong, 1e-12) << c.name;
    EXPECT_NEAR(cam.eye[1], c.aim_y + c.distance * kUp, 1e-12) << c.name;
    EXPECT_NEAR(cam.eye[2], -4.0 - std::cos(c.yaw) * c.distance * kAlong, 1e-12) << c.name;
    EXPECT_EQ(cam.up, (std::array{0.0, 1.0, 0.0})) << c.name;
    EXPECT_NEAR(cam.fovy, c.fovy, 1e-15) << c.name;
    EXPECT_EQ(cam.near, 0.1) << c.name;
    EXPECT_EQ(cam.far, 400.0) << c.name;
  }
}

}  // namespace
}  // namespace chase_camera_test
