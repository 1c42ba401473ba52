/*
 * Implements the matrix operations declared in the header: building an identity, multiplying,
 * transforming points, narrowing to f32, and turning a Trs into its matrix. All work in double on
 * the column-major layout, so translation is read from and written to entries 12 to 14.
 */
#include "contract/math.h"

#include <cstddef>

namespace skorv3d_contract::math {

// A default Mat4 is all zeros, so only the four diagonal entries need setting.
Mat4 Mat4::identity() {
  Mat4 r;
  r.m[0] = 1.0;
  r.m[5] = 1.0;
  r.m[10] = 1.0;
  r.m[15] = 1.0;
  return r;
}

std::array<float, 16> narrowed(const Mat4& m) {
  std::array<float, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(m.m[i]);
  return out;
}

std::array<float, 16> narrowed(const Mat4& m, const std::array<double, 3>& origin) {
  Mat4 moved = m;
  // Example: a translation x of 1,000,000.3 with origin x 1,000,000 becomes 0.3 before narrowing,
  // whereas f32 near a million has steps of 0.0625.
  for (std::size_t k = 0; k < 3; ++k) moved.m[12 + k] = m.m[12 + k] - origin[k];
  return narrowed(moved);
}

Mat4 Mat4::mul(const Mat4& b) const {
  Mat4 out;
  for (int j = 0; j < 4; ++j) {
    for (int r = 0; r < 4; ++r) {
      // Column j of the product: the columns of this weighted by column j of
      // b, summed in column order.
      double sum = m[0 * 4 + r] * b.m[4 * j + 0];
      sum = sum + m[1 * 4 + r] * b.m[4 * j + 1];
      sum = sum + m[2 * 4 + r] * b.m[4 * j + 2];
      sum = sum + m[3 * 4 + r] * b.m[4 * j + 3];
      out.m[4 * j + r] = sum;
    }
  }
  return out;
}

std::array<double, 3> Mat4::transform_point(const std::array<double, 3>& p) const {
  std::array<double, 3> out{};
  for (int r = 0; r < 3; ++r) {
    // The point's w is taken as 1, so column 3 adds the translation; the fourth row is never read
    // and nothing is divided by it.
    out[r] = m[0 * 4 + r] * p[0] + m[1 * 4 + r] * p[1] + m[2 * 4 + r] * p[2] + m[3 * 4 + r];
  }
  return out;
}

Mat4 Trs::to_mat4() const {
  const double x = rot[0];
  const double y = rot[1];
  const double z = rot[2];
  const double w = rot[3];
  const double sx = scale[0];
  const double sy = scale[1];
  const double sz = scale[2];
  Mat4 r;
  // Column k of the rotation is multiplied by scale k, which applies the scale before the
  // rotation. The identity quaternion (0, 0, 0, 1) leaves a diagonal of sx, sy, sz.
  r.m[0] = sx * (1.0 - 2.0 * (y * y + z * z));
  r.m[1] = sx * (2.0 * (x * y + z * w));
  r.m[2] = sx * (2.0 * (x * z - y * w));
  r.m[3] = 0.0;
  r.m[4] = sy * (2.0 * (x * y - z * w));
  r.m[5] = sy * (1.0 - 2.0 * (x * x + z * z));
  r.m[6] = sy * (2.0 * (y * z + x * w));
  r.m[7] = 0.0;
  r.m[8] = sz * (2.0 * (x * z + y * w));
  r.m[9] = sz * (2.0 * (y * z - x * w));
  r.m[10] = sz * (1.0 - 2.0 * (x * x + y * y));
  r.m[11] = 0.0;
  r.m[12] = pos[0];
  r.m[13] = pos[1];
  r.m[14] = pos[2];
  r.m[15] = 1.0;
  return r;
}

}  // namespace skorv3d_contract::math
