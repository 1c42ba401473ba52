#pragma once
// The rear shot: one headless picture of the racer from a camera ahead of the
// car looking back at it, two cops set just behind, and a caption with the
// speed and the number of cops. The race is driven for 6 s first so that the
// car is moving; the picture is the off-screen race picture the menu tiles use.
#include <cstddef>
#include <string>

#include "cli/args.h"
#include "render/camera.h"
#include "scene/car_spec.h"
#include "sim/racer.h"

namespace skorv_racer {

// Everything the picture is made from, computed without the GPU.
struct RearShotScene {
  skorv_racer_sim::racer::RacerSim race;
  racer_mesh::CarSpec car;
  render_gpu::camera::Camera camera;
  std::string caption;
};

// Seed 7 on the first map preset, 6 s of full throttle at 60 steps a second,
// then the two cops placed behind the car.
RearShotScene rear_shot_scene();

// "REAR — speed {:.0} mph, {} cops behind" from the car's speed in world
// units per second.
std::string rear_shot_caption(double speed, std::size_t cops);

// The "--racer-rear-shot" [OUT] [--res N] door; returns the exit status.
int run_racer_rear_shot(const Args& args);

}  // namespace skorv_racer
