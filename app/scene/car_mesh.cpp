#include "scene/car_mesh.h"

#include <cmath>

#include "scene/mesh_parts.h"

namespace racer_mesh {
namespace {

using render_gpu::mesh::Vec3;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

// The car's shape factors in single precision, the precision every car
// measure is computed in.
struct Shape {
  float l = 1.0f;  // length
  float w = 1.0f;  // width
  float h = 1.0f;  // height
  float s = 0.0f;  // spoiler
};

// A factor that is still NaN after normalisation would turn the whole car
// into NaN vertices the GPU silently drops; such a car keeps the neutral
// factor instead, so it still shows up.
float factor_or(double value, float neutral) {
  return std::isnan(value) ? neutral : static_cast<float>(value);
}

Shape shape_of(const CarSpec& spec) {
  const CarSpec n = spec.normalized();
  return Shape{factor_or(n.length, 1.0f), factor_or(n.width, 1.0f), factor_or(n.height, 1.0f),
               factor_or(n.spoiler, 0.0f)};
}

Vec3 sub(Vec3 a, Vec3 b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// One elliptical section of the hull loft.
struct Station {
  float z;  // position along the car
  float w;  // half width
  float r;  // vertical radius
  float c;  // centre height
};

constexpr int kRingPoints = 14;

Vec3 ring_point(const Station& st, int j) {
  // The point after the last one is point 0 itself, so the ring closes.
  const float theta = static_cast<float>(j % kRingPoints) * 6.2831855f / kRingPoints;
  return {st.w * std::sin(theta), st.c + st.r * std::cos(theta), st.z};
}

// A loft through eight sections from the tail to the nose, closed at both
// ends by fans.
void push_hull(Mesh& m, const Shape& k) {
  const std::array<Station, 8> st{{
      {-1.6f * k.l, 0.30f * k.w, 0.10f, 0.30f},
      {-1.3f * k.l, 0.50f * k.w, 0.16f, 0.32f},
      {-0.8f * k.l, 0.60f * k.w, 0.20f, 0.34f},
      {-0.3f * k.l, 0.62f * k.w, 0.22f, 0.34f},
      {0.3f * k.l, 0.62f * k.w, 0.22f, 0.33f},
      {0.9f * k.l, 0.56f * k.w, 0.18f, 0.30f},
      {1.35f * k.l, 0.44f * k.w, 0.13f, 0.26f},
      {1.6f * k.l, 0.24f * k.w, 0.07f, 0.22f},
  }};
  for (size_t s = 0; s + 1 < st.size(); ++s) {
    const Station& a = st[s];
    const Station& b = st[s + 1];
    // Each band faces away from the axis between its two section centres.
    const Vec3 axis{0.0f, (a.c + b.c) / 2.0f, (a.z + b.z) / 2.0f};
    for (int j = 0; j < kRingPoints; ++j) {
      const Vec3 p0 = ring_point(a, j);
      const Vec3 p1 = ring_point(a, j + 1);
      const Vec3 p2 = ring_point(b, j + 1);
      const Vec3 p3 = ring_point(b, j);
      const Vec3 mid{(p0[0] + p1[0] + p2[0] + p3[0]) * 0.25f,
                     (p0[1] + p1[1] + p2[1] + p3[1]) * 0.25f,
                     (p0[2] + p1[2] + p2[2] + p3[2]) * 0.25f};
      render_gpu::mesh::push_face4(m.vertices, m.indices, p0, p1, p2, p3, sub(mid, axis));
    }
  }
  const Station& tail = st.front();
  const Station& nose = st.back();
  const Vec3 tail_centre{0.0f, 0.30f, -1.6f * k.l};
  const Vec3 nose_centre{0.0f, 0.22f, 1.6f * k.l};
  for (int j = 0; j < kRingPoints; ++j) {
    render_gpu::mesh::push_face3(m.vertices, m.indices, tail_centre, ring_point(tail, j),
                                 ring_point(tail, j + 1), {0.0f, 0.0f, -1.0f});
    render_gpu::mesh::push_face3(m.vertices, m.indices, nose_centre, ring_point(nose, j),
                                 ring_point(nose, j + 1), {0.0f, 0.0f, 1.0f});
  }
}

// The flat slab under the hull, wider at the rear than at the front.
void push_chassis(Mesh& m, const Shape& k) {
  const float rear = -1.45f * k.l;
  const float front = 1.45f * k.l;
  const float rw = 0.58f * k.w;
  const float fw = 0.50f * k.w;
  render_gpu::mesh::push_hull8(m.vertices, m.indices,
                               {{{-rw, 0.10f, rear},
                                 {rw, 0.10f, rear},
                                 {-rw, 0.24f, rear},
                                 {rw, 0.24f, rear},
                                 {-fw, 0.10f, front},
                                 {fw, 0.10f, front},
                                 {-fw, 0.24f, front},
                                 {fw, 0.24f, front}}});
}

void push_roll_hoop(Mesh& m, const Shape& k) {
  const float top = 0.37f * k.h + 0.35f;
  const float x = 0.28f * k.w;
  const float z = -0.85f * k.l;
  tube(m, {-x, 0.35f, z}, {-x, top, z}, 8, false, true, 0.04f, 0.04f);
  tube(m, {x, 0.35f, z}, {x, top, z}, 8, false, true, 0.04f, 0.04f);
  tube(m, {-x, top, z}, {x, top, z}, 8, false, false, 0.035f, 0.035f);
}

// A plate 0.05 thick whose front edge sits 0.02 above its rear edge, on two
// struts that rise from the deck at 0.4.
void push_rear_wing(Mesh& m, const Shape& k) {
  const float span = (0.16f * k.s + 0.5f) * k.w;
  const float y = 0.3f * k.s + 0.48f;
  const float rear = -1.55f * k.l;
  const float front = -1.3f * k.l;
  render_gpu::mesh::push_hull8(m.vertices, m.indices,
                               {{{-span, y, rear},
                                 {span, y, rear},
                                 {-span, y + 0.05f, rear},
                                 {span, y + 0.05f, rear},
                                 {-span, y + 0.02f, front},
                                 {span, y + 0.02f, front},
                                 {-span, y + 0.07f, front},
                                 {span, y + 0.07f, front}}});
  const float strut_y = (y + 0.4f) / 2.0f;
  const Vec3 strut_half{0.03f, (y - 0.4f) / 2.0f, 0.05f};
  box(m, {-0.34f * k.w, strut_y, -1.44f * k.l}, strut_half);
  box(m, {0.34f * k.w, strut_y, -1.44f * k.l}, strut_half);
}

void push_wheel(Mesh& m, float side, float z, const Shape& k) {
  tube(m, {side * 0.46f * k.w, 0.28f, z},
       {side * static_cast<float>(CAR_WHEEL_REACH) * k.w, 0.28f, z}, 10, true, true, 0.28f, 0.28f);
}

void push_lights(Mesh& m, const Shape& k) {
  box(m, {0.0f, 0.30f, 1.58f * k.l}, {0.3f * k.w, 0.035f, 0.02f});   // head strip
  box(m, {0.0f, 0.32f, -1.58f * k.l}, {0.34f * k.w, 0.04f, 0.02f});  // tail strip
  const float x = 0.3f * k.w;
  tube(m, {-x, 0.16f, -1.45f * k.l}, {-x, 0.16f, -1.7f * k.l}, 8, false, true, 0.055f, 0.05f);
  tube(m, {x, 0.16f, -1.45f * k.l}, {x, 0.16f, -1.7f * k.l}, 8, false, true, 0.055f, 0.05f);
  box(m, {0.0f, 0.06f, 0.0f}, {0.3f * k.w, 0.02f, k.l});  // underglow plate
}

CarParts build(const Shape& k) {
  CarParts parts;
  push_hull(parts.body, k);
  push_chassis(parts.body, k);
  push_roll_hoop(parts.body, k);
  if (k.s > 0.0f) push_rear_wing(parts.body, k);

  const float rear = -0.95f * k.l;
  const float front = 0.95f * k.l;
  push_wheel(parts.rear_wheels, -1.0f, rear, k);
  push_wheel(parts.rear_wheels, 1.0f, rear, k);
  push_wheel(parts.front_wheel_neg_x, -1.0f, front, k);
  push_wheel(parts.front_wheel_pos_x, 1.0f, front, k);

  dome(parts.canopy, {0.0f, 0.42f, -0.1f * k.l}, {0.36f * k.w, 0.34f * k.h, 0.6f * k.l}, 12, 4);
  push_lights(parts.lights, k);

  parts.pivots = {{{-0.56f * k.w, 0.28f, front}, {0.56f * k.w, 0.28f, front}}};
  return parts;
}

}  // namespace

CarParts car_mesh(const CarSpec& spec) {
  return build(shape_of(spec));
}

CarParts police_car_mesh(const CarSpec& spec) {
  const Shape k = shape_of(spec);
  CarParts parts = build(k);
  // The bar rests on top of the canopy, whose crown is at 0.42 + 0.34 H.
  const float bar = 0.34f * k.h + 0.42f + 0.035f;
  const float z = -0.1f * k.l;
  box(parts.body, {0.0f, bar, z}, {0.2f * k.w, 0.03f, 0.07f});
  const Vec3 beacon{0.055f, 0.05f, 0.055f};
  dome(parts.lights, {-0.1f * k.w, bar + 0.03f, z}, beacon, 8, 3);
  dome(parts.lights, {0.1f * k.w, bar + 0.03f, z}, beacon, 8, 3);
  return parts;
}

Mat4 front_wheel_model(const Mat4& car, Vec3 pivot, double steer) {
  // Straight wheels share the car's matrix bit for bit; a NaN steer must not
  // turn the wheels into NaN.
  if (steer == 0.0 || std::isnan(steer)) return car;
  const double clamped = steer < -1.0 ? -1.0 : (steer > 1.0 ? 1.0 : steer);
  const double a = 0.5 * clamped;
  Trs turn;
  turn.rot = {0.0, std::sin(a / 2.0), 0.0, std::cos(a / 2.0)};
  Trs to_hub;
  to_hub.pos = {static_cast<double>(pivot[0]), static_cast<double>(pivot[1]),
                static_cast<double>(pivot[2])};
  Trs from_hub;
  from_hub.pos = {-to_hub.pos[0], -to_hub.pos[1], -to_hub.pos[2]};
  return car.mul(to_hub.to_mat4()).mul(turn.to_mat4()).mul(from_hub.to_mat4());
}

}  // namespace racer_mesh
