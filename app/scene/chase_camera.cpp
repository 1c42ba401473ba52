#include "scene/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/scene_placement.h"

namespace app {

render_gpu::camera::Camera racer_chase_camera(const skorv_racer_sim::racer::CarState& car,
                                              bool looking_back) {
  constexpr double kPi = std::numbers::pi;
  const double s = std::min(std::abs(car.speed) / 100.0, 1.0);
  const double d = 9.0 + 7.0 * s;
  const double lift = 1.25 + 1.15 * s;
  const double yaw =
      looking_back ? car.heading + kPi : car.heading + std::clamp(0.012 * car.lateral, -0.3, 0.3);
  // Up a ramp and in the air the camera rises half as far as the car, so the
  // car climbs in the frame over the road (and the spot on it under the
  // car); on a high jump it rises further, so that the car stays well inside
  // the frame's upper half, clear of the goal arrow.
  const double ground = playtest::SCENE_GROUND_HEIGHT;
  const double above = car.y - ground;
  const double y = ground + std::max(RACER_CHASE_RISE * above, above - RACER_CHASE_LEAD * d);
  render_gpu::camera::Camera cam;
  cam.eye = {car.x - std::sin(yaw) * d * 0.9758974493306055, y + lift + d * 0.21822962308086932,
             car.z - std::cos(yaw) * d * 0.9758974493306055};
  cam.target = {car.x, y + lift, car.z};
  cam.up = {0.0, 1.0, 0.0};
  cam.fovy = kPi / 4.0 + 0.16 * s;
  cam.near = 0.1;
  cam.far = 400.0;
  return cam;
}

}  // namespace app
