#pragma once
// The chase camera every race view follows its car with: the one-player
// chase view, each couch band, the menu's map tiles and the rear shot. It
// follows the car as the view shows it (race_follow), so that up a ramp's
// slope and in the air it rises with the car the view draws.
#include "render/camera.h"
#include "sim/racer.h"

namespace app {

// The camera rises by RACER_CHASE_RISE of the car's height over the ground,
// but never lets the car climb more than RACER_CHASE_LEAD of the camera's
// distance over its aim.
inline constexpr double RACER_CHASE_RISE = 0.5;
inline constexpr double RACER_CHASE_LEAD = 0.15;

// Behind the car shown (or, looking back, ahead of it and facing it), farther
// and wider with speed, swung a little by its sideways slide when looking
// ahead.
render_gpu::camera::Camera racer_chase_camera(const skorv_racer_sim::racer::CarState& shown,
                                              bool looking_back);

}  // namespace app
