#include "scene/race_poses.h"

#include <cmath>

#include "scene/block_math.h"
#include "scene/scene_placement.h"

namespace playtest {

using render_gpu::camera::Camera;
using render_gpu::mesh::Mesh;
using render_gpu::renderer::CameraUniform;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

CameraUniform scene_lights() {
  CameraUniform u{};
  u.light_dir = {0.4f, 0.8f, 0.45f, 0.0f};
  u.ambient = {0.34f, 0.36f, 0.40f, 0.0f};
  u.outline = {0.02f, 0.0f, 0.0f, 0.0f};
  u.line_color = {0.05f, 0.05f, 0.06f, 1.0f};
  return u;
}

CameraUniform race_scenery_block(const Camera& camera, double aspect, const Mat4& model,
                                 const Rgba& color, const std::array<double, 3>& origin) {
  CameraUniform u = scene_lights();
  u.view_proj = camera.view_proj_f32(aspect, origin);
  u.model = skorv3d_contract::math::narrowed(model, origin);
  u.base_color = color;
  u.cam_pos = {static_cast<float>(camera.eye[0] - origin[0]),
               static_cast<float>(camera.eye[1] - origin[1]),
               static_cast<float>(camera.eye[2] - origin[2]), 1.0f};
  u.cel = SCENERY_CEL;
  return u;
}

SceneFrame scene_frame(const Camera& camera, double aspect, const std::array<double, 3>& origin) {
  return {race_scenery_block(camera, aspect, Mat4::identity(), {}, origin), origin};
}

racer_mesh::CarSpec police_car_spec() {
  return {"sunburst", 1.0, 1.0, 1.0, 0.6};
}

Mesh scenery_dome_mesh() {
  Mesh m;
  render_gpu::mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 8, 3, 0.55f, 0.38f, 0.48f);
  return m;
}

Mesh ramp_wedge_mesh() {
  using render_gpu::mesh::push_face3;
  using render_gpu::mesh::push_face4;
  Mesh m;
  auto& v = m.vertices;
  auto& i = m.indices;
  push_face4(v, i, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f},
             {0, 1, -1});  // the slope
  push_face4(v, i, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f},
             {0, 0, 1});  // the back wall under the lip
  push_face3(v, i, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {1, 0, 0});
  push_face3(v, i, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {-0.5f, 1, 0.5f}, {-1, 0, 0});
  push_face4(v, i, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f},
             {0, -1, 0});  // the bottom
  // Slats across the slope, a hair over it, lit as if turned to one side and
  // the other in turn: the slope reads as a slope in bands along its length
  // rather than as one flat colour. The middle of the slope stays bare.
  for (std::size_t k = 0; k < RAMP_SLAT_CENTRES.size(); ++k) {
    const float z0 = RAMP_SLAT_CENTRES[k] - RAMP_SLAT_HALF_LENGTH;
    const float z1 = RAMP_SLAT_CENTRES[k] + RAMP_SLAT_HALF_LENGTH;
    const float side = k % 2 == 0 ? 1.0f : -1.0f;
    push_face4(v, i, {-0.5f, z0 + 0.5f + RAMP_SLAT_LIFT, z0},
               {0.5f, z0 + 0.5f + RAMP_SLAT_LIFT, z0}, {0.5f, z1 + 0.5f + RAMP_SLAT_LIFT, z1},
               {-0.5f, z1 + 0.5f + RAMP_SLAT_LIFT, z1}, {0, 1, -1});
    // The face's own normal is the slope's; the slat's light leans it.
    const float len = std::sqrt(RAMP_SLAT_TURN * RAMP_SLAT_TURN + 2.0f);
    for (std::size_t c = v.size() - 4; c < v.size(); ++c) {
      v[c].normal = {side * RAMP_SLAT_TURN / len, 1.0f / len, -1.0f / len};
    }
  }
  return m;
}

Mat4 crashed_cop_model(const skorv_racer_sim::cop::CrashedCop& cop) {
  const double a = cop.heading + 2.4 * cop.tumble;
  const double r = 0.55 * cop.tumble;
  const double sa = std::sin(a / 2.0), ca = std::cos(a / 2.0);
  const double sr = std::sin(r / 2.0), cr = std::cos(r / 2.0);
  Trs t;
  t.rot = {sa * sr, sa * cr, ca * sr, ca * cr};
  t.pos = {cop.x, cop.y, cop.z};
  return t.to_mat4();
}

Mat4 car_model(double x, double y, double z, double heading) {
  return turned_trs(heading, {x, y, z}, {1.0, 1.0, 1.0}).to_mat4();
}

}  // namespace playtest
