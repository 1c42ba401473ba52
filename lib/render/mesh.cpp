/*
 * Builds faceted triangle meshes by appending to a vertex list and an index list. push_face3 and
 * push_face4 work out a face normal from the corners. They flip the normal and the winding when it
 * points against an outward hint, and append vertices that no other face shares. push_hull8,
 * push_dome and push_tube generate corner points and pass as the hint the vector from the shape's
 * centre to each face's midpoint. push_box writes its six fixed faces directly. Every append goes
 * through base_index, so indices stay within 32 bits.
 */
#include "render/mesh.h"

#include <cmath>
#include <limits>

#include "contract/fatal.h"
#include "contract/math.h"

namespace render_gpu::mesh {
namespace {

using skorv3d_contract::math::cross;
using skorv3d_contract::math::dot;

Vec3 add(Vec3 a, Vec3 b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 sub(Vec3 a, Vec3 b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 scale(Vec3 a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
float length(Vec3 a) {
  return std::sqrt(dot(a, a));
}
// There is no zero check: callers normalise only after rejecting tiny or zero lengths, or, in
// push_tube, a cross product that cannot be zero.
Vec3 normalise(Vec3 a) {
  const float len = length(a);
  return {a[0] / len, a[1] / len, a[2] / len};
}

// Faces smaller than this have no usable normal and are left out.
constexpr float kDegenerate = 1e-9f;

// The first index of the vertices about to be appended. Indices are 32-bit,
// so a mesh can never grow past what they can number.
uint32_t base_index(const std::vector<Vertex>& vertices, size_t adding) {
  // Written as a subtraction so that size + adding cannot itself overflow; passing also means base
  // + adding - 1 fits in 32 bits.
  if (vertices.size() > std::numeric_limits<uint32_t>::max() - adding) {
    skorv3d_contract::fatal("a mesh holds no more vertices than 32-bit indices can number");
  }
  return static_cast<uint32_t>(vertices.size());
}

// Angle of segment j of s around a ring; the one after the last is exactly 0
// so that the seam closes without a sliver.
float ring_angle(uint64_t j, uint64_t s) {
  // Returning exactly 0 makes the ring's last point equal bit for bit to point 0, which a float
  // product would miss.
  if (j == s) return 0.0f;
  return static_cast<float>(j) * 6.2831855f / static_cast<float>(s);
}

}  // namespace

void push_face3(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 p0, Vec3 p1,
                Vec3 p2, Vec3 outward) {
  // The cross product of the two edges from p0 has the length of twice the triangle's area. A
  // normal exactly perpendicular to `outward` keeps its order.
  Vec3 n = cross(sub(p1, p0), sub(p2, p0));
  if (length(n) < kDegenerate) return;
  n = normalise(n);
  if (dot(n, outward) < 0.0f) {
    n = scale(n, -1.0f);
    // Swapping the two later corners reverses the winding, so it stays counter-clockwise around
    // the flipped normal.
    std::swap(p1, p2);
  }
  const uint32_t base = base_index(vertices, 3);
  vertices.push_back({p0, n});
  vertices.push_back({p1, n});
  vertices.push_back({p2, n});
  indices.insert(indices.end(), {base, base + 1, base + 2});
}

void push_face4(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 p0, Vec3 p1,
                Vec3 p2, Vec3 p3, Vec3 outward) {
  // Swapping p1 with p3 reverses the winding while keeping p2 opposite p0. The two triangles
  // therefore still split along the p0–p2 diagonal.
  Vec3 n = cross(sub(p1, p0), sub(p3, p0));
  if (length(n) < kDegenerate) return;
  n = normalise(n);
  if (dot(n, outward) < 0.0f) {
    n = scale(n, -1.0f);
    std::swap(p1, p3);
  }
  const uint32_t base = base_index(vertices, 4);
  vertices.push_back({p0, n});
  vertices.push_back({p1, n});
  vertices.push_back({p2, n});
  vertices.push_back({p3, n});
  indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void push_hull8(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                const std::array<Vec3, 8>& c) {
  Vec3 h{0.0f, 0.0f, 0.0f};
  // The plain average of all eight corners, so coinciding corners pull the centre toward
  // themselves.
  for (const Vec3& p : c) h = add(h, scale(p, 0.125f));
  static constexpr int kFaces[6][4] = {
      {0, 2, 6, 4},  // -x
      {1, 3, 7, 5},  // +x
      {0, 1, 5, 4},  // lower
      {2, 3, 7, 6},  // upper
      {0, 1, 3, 2},  // rear (-z)
      {4, 5, 7, 6},  // front (+z)
  };
  for (const auto& f : kFaces) {
    const Vec3 mid = scale(add(add(add(c[f[0]], c[f[1]]), c[f[2]]), c[f[3]]), 0.25f);
    push_face4(vertices, indices, c[f[0]], c[f[1]], c[f[2]], c[f[3]], sub(mid, h));
  }
}

// Normals are constants and there is no area test, so zero half extents still give 24 vertices.
// Negative extents mirror the corners but not the normals.
void push_box(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 centre,
              Vec3 half_extents) {
  struct Face {
    Vec3 normal;
    float signs[4][3];
  };
  static constexpr Face kFaces[6] = {
      {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
      {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
      {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
      {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
      {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
      {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
  };
  for (const Face& f : kFaces) {
    const uint32_t base = base_index(vertices, 4);
    for (const auto& s : f.signs) {
      vertices.push_back({{centre[0] + s[0] * half_extents[0], centre[1] + s[1] * half_extents[1],
                           centre[2] + s[2] * half_extents[2]},
                          f.normal});
    }
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
}

void push_dome(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 centre,
               uint64_t segments, uint64_t rings, float rx, float ry, float rz) {
  if (segments < 2 || rings < 2) return;
  const uint64_t s = segments;
  const uint64_t r = rings;
  auto point = [&](uint64_t i, uint64_t j) -> Vec3 {
    // phi grows in equal steps with the ring index: ring 0 is the base, and ring r would be the
    // apex, which is placed exactly instead.
    const float phi = static_cast<float>(i) * 1.5707964f / static_cast<float>(r);
    const float theta = ring_angle(j, s);
    // At theta 0 the point lies along +z, and growing theta moves it toward +x.
    return {centre[0] + rx * std::cos(phi) * std::sin(theta), centre[1] + ry * std::sin(phi),
            centre[2] + rz * std::cos(phi) * std::cos(theta)};
  };
  // Bands join ring i to ring i+1 for i up to r - 2. Example: rings 2 and segments 4 give one band
  // of 4 quads, then 4 apex triangles.
  for (uint64_t i = 0; i + 2 <= r; ++i) {
    for (uint64_t j = 0; j < s; ++j) {
      const Vec3 q0 = point(i, j);
      const Vec3 q1 = point(i, j + 1);
      const Vec3 q2 = point(i + 1, j + 1);
      const Vec3 q3 = point(i + 1, j);
      const Vec3 mid = scale(add(add(add(q0, q1), q2), q3), 0.25f);
      push_face4(vertices, indices, q0, q1, q2, q3, sub(mid, centre));
    }
  }
  const uint64_t top = r - 1;
  const Vec3 apex{centre[0], centre[1] + ry, centre[2]};
  for (uint64_t j = 0; j < s; ++j) {
    const Vec3 q1 = point(top, j);
    const Vec3 q2 = point(top, j + 1);
    const Vec3 sum = add(add(apex, q1), q2);
    const Vec3 mid{sum[0] / 3.0f, sum[1] / 3.0f, sum[2] / 3.0f};
    push_face3(vertices, indices, apex, q1, q2, sub(mid, centre));
  }
}

void push_tube(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 a, Vec3 b,
               uint64_t segments, bool cap_a, bool cap_b, float ra, float rb) {
  if (segments < 2) return;
  const Vec3 axis = sub(b, a);
  // A tube without length has no direction to build its rings around.
  if (length(axis) == 0.0f) return;
  const uint64_t s = segments;
  const Vec3 d = normalise(axis);
  // The helper axis is x unless d lies mostly along x. The cross product then has length at least
  // sqrt(1 - 0.81) ≈ 0.44, well clear of zero.
  const Vec3 h = std::fabs(d[0]) < 0.9f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 u1 = normalise(cross(d, h));
  // d and u1 are orthogonal unit vectors, so u2 is unit length without normalising, and u1, u2, d
  // form a right-handed frame.
  const Vec3 u2 = cross(d, u1);
  auto offset = [&](uint64_t j) -> Vec3 {
    const float theta = ring_angle(j, s);
    return add(scale(u1, std::cos(theta)), scale(u2, std::sin(theta)));
  };
  auto ring_a = [&](uint64_t j) { return add(a, scale(offset(j), ra)); };
  auto ring_b = [&](uint64_t j) { return add(b, scale(offset(j), rb)); };
  // Side faces take their hint from the axis midpoint.
  const Vec3 middle = scale(add(a, b), 0.5f);
  for (uint64_t j = 0; j < s; ++j) {
    const Vec3 q0 = ring_a(j);
    const Vec3 q1 = ring_a(j + 1);
    const Vec3 q2 = ring_b(j + 1);
    const Vec3 q3 = ring_b(j);
    const Vec3 mid = scale(add(add(add(q0, q1), q2), q3), 0.25f);
    push_face4(vertices, indices, q0, q1, q2, q3, sub(mid, middle));
  }
  // The cap at a faces -d and the cap at b faces d. Each fan closes with a triangle from the last
  // segment back to segment 0. An end with radius 0 has only empty triangles, so it appends
  // nothing.
  const Vec3 back = scale(d, -1.0f);
  if (cap_a) {
    for (uint64_t j = 1; j < s; ++j)
      push_face3(vertices, indices, a, ring_a(j - 1), ring_a(j), back);
    push_face3(vertices, indices, a, ring_a(s - 1), ring_a(0), back);
  }
  if (cap_b) {
    for (uint64_t j = 1; j < s; ++j) push_face3(vertices, indices, b, ring_b(j - 1), ring_b(j), d);
    push_face3(vertices, indices, b, ring_b(s - 1), ring_b(0), d);
  }
}

}  // namespace render_gpu::mesh
