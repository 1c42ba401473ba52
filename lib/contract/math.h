#pragma once
// Double-precision transforms shared by the scene builders: a rotation,
// translation and per-axis scale (Trs) and the 4x4 matrix it becomes (Mat4),
// and the one place a matrix is narrowed to the GPU's f32. Matrices are
// column-major and act on column vectors (M * p). The dot and cross products
// of three-vectors, in the vectors' own precision.
#include <array>

namespace skorv3d_contract::math {

struct Mat4 {
  // Element (row r, column c) is m[4 * c + r]; the translation sits in
  // entries 12, 13 and 14, and entry 15 is the homogeneous 1.
  std::array<double, 16> m{};

  static Mat4 identity();

  // Element at row r, column c (both 0..3).
  double at(int r, int c) const { return m[4 * c + r]; }

  // The product this * b: applying it to a point applies b first, then this.
  Mat4 mul(const Mat4& b) const;

  // this * (x, y, z, 1), the point's first three coordinates.
  std::array<double, 3> transform_point(const std::array<double, 3>& p) const;

  bool operator==(const Mat4&) const = default;
};

// A matrix as the GPU gets it: the same sixteen entries narrowed to f32,
// column-major. Every matrix a prop or a camera hands the GPU is narrowed
// here and nowhere else.
std::array<float, 16> narrowed(const Mat4& m);
// The same for a model matrix (last row 0 0 0 1) placed relative to `origin`:
// its translation less the origin, subtracted in double before anything is
// narrowed, so that a prop far from the world's origin but near `origin`
// keeps its place to f32's precision near 0 rather than near its distance.
std::array<float, 16> narrowed(const Mat4& m, const std::array<double, 3>& origin);

struct Trs {
  // Rotation quaternion (x, y, z, w), expected to be of unit length.
  std::array<double, 4> rot{0.0, 0.0, 0.0, 1.0};
  // Translation (x, y, z).
  std::array<double, 3> pos{0.0, 0.0, 0.0};
  // Per-axis scale (x, y, z).
  std::array<double, 3> scale{1.0, 1.0, 1.0};

  // The matrix that scales, then rotates, then translates (T * R * S). The
  // quaternion is used as given, not normalised, so that callers who build
  // exact unit quaternions get exactly the matrix their numbers describe.
  Mat4 to_mat4() const;

  bool operator==(const Trs&) const = default;
};

// In the vectors' own precision: the camera works in double, mesh building in
// float.
template <class T>
constexpr T dot(const std::array<T, 3>& a, const std::array<T, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <class T>
constexpr std::array<T, 3> cross(const std::array<T, 3>& a, const std::array<T, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace skorv3d_contract::math
