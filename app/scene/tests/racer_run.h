#pragma once
// A fixed, scripted run for the scene tests: a racer built on a map preset
// drives along its road at full throttle, steering back toward the centre
// line, with a nitro tap now and then. Its input is a pure function of the
// racer and the tick, so a run is the same every time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string_view>

#include "render/camera.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "sim/road_spine.h"

namespace scene_test {

namespace road = skorv_racer_sim::road;
namespace racer = skorv_racer_sim::racer;

inline constexpr double kTick = 1.0 / 60.0;

// The preset map of that menu index.
inline road::MapSpec preset_map(std::size_t index) {
  return road::map_presets().at(index).second.normalized();
}

// The road heading and the car's lateral offset where the car is.
inline std::pair<double, double> road_here(const racer::RacerSim& r) {
  const auto& c = r.car;
  double x = 0.0, y = 0.0, h = 0.0;
  if (r.network && !r.network->window.stations.empty()) {
    const road::GraphWindow& w = r.network->window;
    const road::RouteStation& st = w.stations[w.nearest_station(c.x, c.z)];
    x = st.x, y = st.y, h = st.heading;
  } else {
    double best = 0.0;
    for (int i = -20; i <= 20; ++i) {
      const road::RoadPose p = road::spine_point(r.driven + 5.0 * i);
      const double d2 = (p.x - c.x) * (p.x - c.x) + (p.y - c.z) * (p.y - c.z);
      if (i == -20 || d2 < best) best = d2, x = p.x, y = p.y, h = p.heading;
    }
  }
  const double lateral = (c.x - x) * -std::sin(h) + (c.z - y) * std::cos(h);
  return {h, lateral};
}

inline racer::RacerInput run_input(const racer::RacerSim& r, std::uint64_t tick) {
  const auto [heading, lateral] = road_here(r);
  const double wanted = std::numbers::pi / 2.0 - (heading - std::clamp(0.05 * lateral, -0.6, 0.6));
  double err = std::remainder(wanted - r.car.heading, 2.0 * std::numbers::pi);
  racer::RacerInput in;
  in.throttle = true;
  in.left = err > 0.02;
  in.right = err < -0.02;
  in.nitro = tick % 600 == 120;
  return in;
}

// The wheel that drives the car toward one edge of the road at `angle` rad
// (one edge for a positive angle, the other for a negative one) and then
// holds it there, throttle down.
inline racer::RacerInput into_one_edge(const racer::RacerSim& r, double angle = 0.5) {
  const double heading = road_here(r).first;
  const double wanted = std::numbers::pi / 2.0 - (heading - angle);
  const double err = std::remainder(wanted - r.car.heading, 2.0 * std::numbers::pi);
  racer::RacerInput in{.throttle = true};
  in.left = err > 0.02;
  in.right = err < -0.02;
  return in;
}

// The racer of a preset after `ticks` ticks of the run. With `hot` set the
// score starts at the top heat level, so the run has its most cops.
inline racer::RacerSim run_on_map(std::size_t preset, std::uint64_t ticks, bool hot = false,
                                  std::uint64_t seed = 61474) {
  const road::MapSpec map = preset_map(preset);
  racer::RacerSim r = racer::RacerSim::new_map(seed, map);
  if (!r.network) r.car.heading = std::numbers::pi / 2.0;
  if (hot) r.board.score = 5000;
  const racer::GroundVehicleTuning tuning{};
  for (std::uint64_t t = 0; t < ticks; ++t) r.advance(tuning, 0.0, run_input(r, t), kTick);
  return r;
}

// The racer with a taken-down cop left tumbling on the road ahead of it, a
// little to its right.
inline racer::RacerSim with_crashed_cop_ahead(racer::RacerSim r) {
  const auto& c = r.car;
  const double fx = std::sin(c.heading), fz = std::cos(c.heading);
  skorv_racer_sim::cop::CrashedCop cop;
  cop.x = c.x + 16.0 * fx + 4.0 * fz;
  cop.y = c.y;
  cop.z = c.z + 16.0 * fz - 4.0 * fx;
  cop.heading = c.heading + 0.8;
  cop.tumble = 0.6;
  r.crashed_cops.push_back(cop);
  return r;
}

// A chase view from behind and above the car, looking past it down the road.
inline render_gpu::camera::Camera chase_camera(const racer::RacerSim& r) {
  const auto& c = r.car;
  const double fx = std::sin(c.heading), fz = std::cos(c.heading);
  render_gpu::camera::Camera cam;
  cam.eye = {c.x - 9.0 * fx, c.y + 4.0, c.z - 9.0 * fz};
  cam.target = {c.x + 8.0 * fx, c.y + 1.0, c.z + 8.0 * fz};
  cam.up = {0.0, 1.0, 0.0};
  cam.fovy = 1.0;
  cam.near = 0.1;
  cam.far = 1500.0;
  return cam;
}

}  // namespace scene_test
