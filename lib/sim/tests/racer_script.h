#pragma once
// A scripted driver for whole-run tests: it follows the road it is on (the
// nearest window station on a road graph, the nearest spine point otherwise),
// taps nitro, drifts, backs up now and then, and asks for a restart on the
// summary screen. Its input is a pure function of the racer and the time, so
// two equal racers driven by it stay equal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/racer.h"
#include "sim/road_spine.h"

namespace skorv_racer_sim::racer::script {

// The road heading and the car's signed lateral offset where the car is.
struct RoadHere {
  double heading = 0.0;
  double lateral = 0.0;
};

inline RoadHere road_here(const RacerSim& r) {
  const CarState& c = r.car;
  auto offset = [&](double x, double y, double heading) {
    return (c.x - x) * -std::sin(heading) + (c.z - y) * std::cos(heading);
  };
  if (r.network && !r.network->window.stations.empty()) {
    const road::GraphWindow& w = r.network->window;
    const road::RouteStation& st = w.stations[w.nearest_station(c.x, c.z)];
    return {st.heading, offset(st.x, st.y, st.heading)};
  }
  // The plain spine: the nearest of the spine points around the driven
  // distance.
  road::RoadPose best{};
  double best_d2 = 0.0;
  for (int i = -40; i <= 40; ++i) {
    const road::RoadPose p = road::spine_point(r.driven + 5.0 * i);
    const double d2 = (p.x - c.x) * (p.x - c.x) + (p.y - c.z) * (p.y - c.z);
    if (i == -40 || d2 < best_d2) {
      best = p;
      best_d2 = d2;
    }
  }
  return {best.heading, offset(best.x, best.y, best.heading)};
}

// The input that steers the car back along the road toward its centre line.
inline RacerInput follow_road(const RacerSim& r) {
  const RoadHere here = road_here(r);
  const double wanted_road = here.heading - std::clamp(0.06 * here.lateral, -0.7, 0.7);
  const double wanted_car = std::numbers::pi / 2.0 - wanted_road;
  const double err = skorv3d_gameplay::car::wrap_heading(wanted_car - r.car.heading);
  RacerInput in;
  in.left = err > 0.02;
  in.right = err < -0.02;
  return in;
}

// One tick of the script at time t = tick x dt.
inline RacerInput script_input(const RacerSim& r, std::uint64_t tick, double dt) {
  if (r.run_state == RunState::Summary) return RacerInput{.restart = true};
  const double t = static_cast<double>(tick) * dt;
  const double cycle = std::fmod(t, 40.0);
  RacerInput in = follow_road(r);
  // Single-tick nitro taps twice per cycle.
  const std::uint64_t per_cycle = static_cast<std::uint64_t>(std::llround(40.0 / dt));
  const std::uint64_t in_cycle = tick % per_cycle;
  in.nitro = in_cycle == static_cast<std::uint64_t>(std::llround(3.0 / dt)) ||
             in_cycle == static_cast<std::uint64_t>(std::llround(17.0 / dt));
  if (cycle < 20.0) {
    in.throttle = true;
  } else if (cycle < 23.0) {
    in.throttle = true;
    in.handbrake = true;  // drift through the bends
  } else if (cycle < 25.0) {
    in.brake = true;  // stop and back up
  } else {
    in.throttle = true;
  }
  return in;
}

}  // namespace skorv_racer_sim::racer::script
