// Until the windowed game lands, the executable is a simulation smoke run: a
// car drives one minute of the endless road at the fixed 60 Hz step, steering
// toward the road ahead, and reports where it got to.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "gameplay/car.h"
#include "sim/road_spine.h"

namespace car = skorv3d_gameplay::car;
namespace road = skorv_racer_sim::road;

int main() {
  std::printf("skorv-racer: the windowed game is not built yet; running a simulation smoke run\n");
  const car::GroundVehicleTuning tuning{};
  car::CarState state;
  state.heading = std::numbers::pi / 2;  // the spine starts along +x
  const double dt = 1.0 / 60.0;
  double along = 0.0;
  for (int tick = 0; tick < 60 * 60; ++tick) {
    // Aim 40 units down the road from the nearest point found so far.
    while (true) {
      const road::RoadPose p = road::spine_point(along + 1.0);
      const double dx = p.x - state.x, dz = p.y - state.z;
      if (dx * std::cos(p.heading) + dz * std::sin(p.heading) > 0) break;
      along += 1.0;
    }
    const road::RoadPose aim = road::spine_point(along + 40.0);
    const double want = std::atan2(aim.x - state.x, aim.y - state.z);
    const double turn = car::wrap_heading(want - state.heading);
    car::InputFlags in{.throttle = true, .left = turn > 0.02, .right = turn < -0.02};
    in.nitro = tick % 600 == 0;
    state.step_with(tuning, in.pack(), 0.0, dt);
    if (tick % 600 == 599) {
      const road::RoadPose p = road::spine_point(along);
      const double off = std::hypot(p.x - state.x, p.y - state.z);
      std::printf("t=%3ds  road distance %8.1f  speed %5.1f  gear %d  off centre %.1f\n",
                  (tick + 1) / 60, along, state.speed, state.gear, off);
    }
  }
  return 0;
}
