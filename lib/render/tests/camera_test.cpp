#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace camera_test {

using render_gpu::camera::Camera;

struct Clip {
  double x, y, z, w;
};

// Applies the uploaded column-major matrix to a point, as the vertex shader does.
Clip apply(const std::array<float, 16>& m, double x, double y, double z) {
  auto row = [&](int r) { return m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]; };
  return {row(0), row(1), row(2), row(3)};
}

Camera looking_down_z() {
  return Camera{.eye = {0, 0, 5},
                .target = {0, 0, 0},
                .up = {0, 1, 0},
                .fovy = std::numbers::pi / 2,
                .near = 1,
                .far = 100};
}

bool all_finite(const std::array<float, 16>& m) {
  for (float v : m) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

TEST(CameraTest, DepthRunsFromNearToFar) {
  const auto m = looking_down_z().view_proj_f32(1.0);
  const Clip far_point = apply(m, 0, 0, -95);
  EXPECT_NEAR(far_point.z / far_point.w, 1.0, 1e-6);
  const Clip origin = apply(m, 0, 0, 0);
  EXPECT_NEAR(origin.w, 5.0, 1e-6);
  const Clip near_point = apply(m, 0, 0, 4);
  EXPECT_NEAR(near_point.z / near_point.w, 0.0, 1e-6);
  EXPECT_NEAR(near_point.w, 1.0, 1e-6);
}

TEST(CameraTest, RightHandedAndColumnMajor) {
  // From the origin looking down -z the view is the identity, so the matrix
  // is the projection itself laid out by columns.
  const Camera cam{.eye = {0, 0, 0},
                   .target = {0, 0, -1},
                   .up = {0, 1, 0},
                   .fovy = std::numbers::pi / 2,
                   .near = 1,
                   .far = 100};
  const auto m = cam.view_proj_f32(2.0);
  const float r = static_cast<float>(100.0 / (1.0 - 100.0));
  const std::array<float, 16> expected = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, r, -1, 0, 0, r, 0};
  EXPECT_EQ(m, expected);

  // Seen from +z, +x is to the right and +y is up on the screen.
  const auto v = looking_down_z().view_proj_f32(1.0);
  EXPECT_GT(apply(v, 1, 0, 0).x, 0.0);
  EXPECT_GT(apply(v, 0, 1, 0).y, 0.0);
  // A field of view of 90 degrees puts a point at 45 degrees on the edge.
  const Clip edge = apply(v, 5, 0, 0);
  EXPECT_NEAR(edge.x / edge.w, 1.0, 1e-6);
}

TEST(CameraTest, AspectWidensTheView) {
  const auto wide = looking_down_z().view_proj_f32(2.0);
  const auto square = looking_down_z().view_proj_f32(1.0);
  EXPECT_FLOAT_EQ(wide[0], square[0] / 2);
  EXPECT_FLOAT_EQ(wide[5], square[5]);
}

TEST(CameraTest, ZeroAspectCountsAsOne) {
  const Camera cam = looking_down_z();
  EXPECT_EQ(cam.view_proj_f32(0.0), cam.view_proj_f32(1.0));
  EXPECT_EQ(cam.view_proj_f32(1e-17), cam.view_proj_f32(1.0));
}

TEST(CameraTest, EyeOnTargetStaysFinite) {
  Camera cam = looking_down_z();
  cam.target = cam.eye;
  const auto m = cam.view_proj_f32(1.0);
  EXPECT_TRUE(all_finite(m));
  // Nothing but the projection of the homogeneous coordinate survives.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], 0.0f) << i;
}

TEST(CameraTest, UpAlongTheViewZeroesTheSideRows) {
  Camera cam = looking_down_z();
  cam.up = {0, 0, 1};
  const auto m = cam.view_proj_f32(1.0);
  EXPECT_TRUE(all_finite(m));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(m[4 * c + 0], 0.0f);
    EXPECT_EQ(m[4 * c + 1], 0.0f);
  }
  // Depth still works along the view.
  const Clip p = apply(m, 0, 0, 4);
  EXPECT_NEAR(p.z / p.w, 0.0, 1e-6);
}

TEST(CameraTest, NearOnFarFlattensDepth) {
  Camera cam = looking_down_z();
  cam.far = cam.near;
  const auto m = cam.view_proj_f32(1.0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m[4 * c + 2], 0.0f);
}

TEST(CameraTest, NarrowingKeepsTheWideMatrix) {
  const Camera cam{.eye = {1234.5, 17.25, -987.125},
                   .target = {1300.0, 2.0, -900.0},
                   .up = {0, 1, 0},
                   .fovy = std::numbers::pi / 4 + 0.16,
                   .near = 0.1,
                   .far = 400};
  const auto wide = cam.view_proj(16.0 / 9.0);
  const auto narrow = cam.view_proj_f32(16.0 / 9.0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(narrow[i], static_cast<float>(wide.m[i]));
}

// A camera a million units out, seen from an origin beside it: the matrix is
// the one of the same camera moved back by the origin in 64-bit, and a point
// beside the car placed relative to the origin lands where it lands at home.
TEST(CameraTest, AnOriginMovesTheCameraBeforeNarrowing) {
  const std::array<double, 3> origin = {999424.0, 0.0, -999424.0};
  const Camera far{.eye = {999000.5, 4.25, -999010.75},
                   .target = {999008.0, 1.5, -999000.0},
                   .up = {0, 1, 0},
                   .fovy = std::numbers::pi / 4,
                   .near = 0.1,
                   .far = 400};
  Camera home = far;
  for (std::size_t k = 0; k < 3; ++k) {
    home.eye[k] = far.eye[k] - origin[k];
    home.target[k] = far.target[k] - origin[k];
  }
  EXPECT_EQ(far.view_proj_f32(1.5, origin), home.view_proj_f32(1.5));
  EXPECT_EQ(far.view_proj_f32(1.5, {0.0, 0.0, 0.0}), far.view_proj_f32(1.5));
  // The target's own spot, a car's length from the eye, stays at the middle
  // of the picture only when the origin is taken off first.
  const Clip moved =
      apply(far.view_proj_f32(1.5, origin), home.target[0], home.target[1], home.target[2]);
  EXPECT_NEAR(moved.x / moved.w, 0.0, 1e-5);
  EXPECT_NEAR(moved.y / moved.w, 0.0, 1e-5);
}

}  // namespace camera_test
