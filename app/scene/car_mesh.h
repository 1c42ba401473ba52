#pragma once
// The six meshes every car on screen is drawn from: the player, the rival,
// police cars, crashed police cars and the menu card art. Each part becomes a
// prop of its own so that it can carry its own colour and the front wheels
// their own steered model matrix. Model space: y up, +z forward (the nose),
// the wheels standing on y = 0.
#include <array>

#include "contract/math.h"
#include "render/mesh.h"
#include "scene/car_spec.h"

namespace racer_mesh {

using render_gpu::mesh::Mesh;

// The parts in draw order (0 body .. 5 lights) and the two front-wheel hubs.
struct CarParts {
  Mesh body;               // lofted hull, chassis slab, roll hoop, rear wing; police light bar
  Mesh rear_wheels;        // both rear wheels
  Mesh front_wheel_neg_x;  // the front wheel on the -x side (the car's right)
  Mesh front_wheel_pos_x;  // the front wheel on the +x side (the car's left)
  Mesh canopy;             // the cabin dome
  Mesh lights;             // head and tail strips, exhausts, underglow plate; police beacons
  // Hub centres of the -x and the +x front wheel, in that order.
  std::array<render_gpu::mesh::Vec3, 2> pivots{};

  static constexpr size_t kPartCount = 6;
  // The meshes in part order, for code that walks the parts by index.
  std::array<const Mesh*, kPartCount> meshes() const {
    return {&body, &rear_wheels, &front_wheel_neg_x, &front_wheel_pos_x, &canopy, &lights};
  }
};

// The car's six meshes, shaped by the normalised spec (its paint plays no
// part: colours are given when the parts are staged).
CarParts car_mesh(const CarSpec& spec);

// The same car with a light bar on its body and two beacons among its lights.
CarParts police_car_mesh(const CarSpec& spec);

// The model matrix of a front wheel: the car matrix turned about the vertical
// axis through the wheel's hub by half a radian per unit of steer (steer
// clamped to [-1, 1]; a positive steer turns the wheel the way a growing
// heading turns the car). Steer 0 (or NaN) leaves the car matrix as it is.
skorv3d_contract::math::Mat4 front_wheel_model(const skorv3d_contract::math::Mat4& car,
                                               render_gpu::mesh::Vec3 pivot, double steer);

}  // namespace racer_mesh
