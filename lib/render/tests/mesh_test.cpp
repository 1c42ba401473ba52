/*
 * Tests the flat-shaded mesh builders and the ground disc. Each push_ builder appends vertices and
 * indices to the vectors it is given, numbering its indices from the current vertex count.
 * check_flat_mesh checks what every result must hold: whole triangles, in-range indices, unit
 * normals, one shared normal per triangle, and counter-clockwise winding seen from that normal,
 * and it counts zero-area triangles. A parameterised suite checks each shape's counts and its
 * numbering when appended after a box. The other tests pin exact positions, face order, and the
 * empty result of degenerate or unbuildable input.
 */
#include "render/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>

#include "render/ground.h"

namespace mesh_test {

using render_gpu::mesh::Mesh;
using render_gpu::mesh::Vec3;
using render_gpu::mesh::Vertex;
namespace mesh = render_gpu::mesh;

Vec3 sub(Vec3 a, Vec3 b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(Vec3 a, Vec3 b) {
  // Products are taken in double so float rounding stays well inside the test tolerances.
  return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}
Vec3 cross(Vec3 a, Vec3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double len(Vec3 a) {
  return std::sqrt(dot(a, a));
}

struct MeshReport {
  size_t zero_area_triangles = 0;
};

// Checks what every flat-shaded mesh must hold and counts the zero-area
// triangles (only collapsed hull corners may leave some behind).
MeshReport check_flat_mesh(const Mesh& m) {
  MeshReport report;
  // Indices must come in whole triangles.
  EXPECT_EQ(m.indices.size() % 3, 0u);
  for (const Vertex& v : m.vertices) {
    EXPECT_NEAR(len(v.normal), 1.0, 1e-5) << "every stored normal is a unit vector";
  }
  // t + 2 < size skips a trailing partial triangle, which the check above already reports.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const uint32_t ia = m.indices[t], ib = m.indices[t + 1], ic = m.indices[t + 2];
    const size_t n_vertices = m.vertices.size();
    // Out-of-range triangles are reported and skipped rather than read past the vertex list.
    if (ia >= n_vertices || ib >= n_vertices || ic >= n_vertices) {
      ADD_FAILURE() << "triangle " << t / 3 << " indexes past the vertex list";
      continue;
    }
    const Vertex& a = m.vertices[ia];
    const Vertex& b = m.vertices[ib];
    const Vertex& c = m.vertices[ic];
    EXPECT_EQ(a.normal, b.normal) << "the corners of one face share its normal";
    EXPECT_EQ(a.normal, c.normal);
    // The cross product of two edges has a length of twice the triangle's area and points to the
    // side from which the corners run counter-clockwise.
    const Vec3 n = cross(sub(b.position, a.position), sub(c.position, a.position));
    const double area2 = len(n);
    // With (near) zero area there is no direction to test, so such a triangle is only counted.
    if (area2 < 1e-9) {
      ++report.zero_area_triangles;
      continue;
    }
    // A cosine above 0.999 means the stored normal matches the geometry and the triangle winds
    // counter-clockwise as seen from it.
    EXPECT_GT(dot(n, a.normal) / area2, 0.999)
        << "triangle " << t / 3 << " winds counter-clockwise seen from its normal";
  }
  return report;
}

struct PrimitiveCase {
  std::string name;
  std::function<void(Mesh&)> build;
  size_t vertices;
  size_t indices;
  size_t zero_area_triangles;
};

// The chassis slab of a car: a hull that is wider at the rear than the front.
const std::array<Vec3, 8> kTaperedHull = {{{-0.58f, 0.10f, -1.45f},
                                           {0.58f, 0.10f, -1.45f},
                                           {-0.58f, 0.24f, -1.45f},
                                           {0.58f, 0.24f, -1.45f},
                                           {-0.50f, 0.10f, 1.45f},
                                           {0.50f, 0.10f, 1.45f},
                                           {-0.50f, 0.24f, 1.45f},
                                           {0.50f, 0.24f, 1.45f}}};

// A gable roof: the upper corners meet pairwise in a ridge along x.
const std::array<Vec3, 8> kRidgeHull = {{{-0.5f, 0.55f, -0.5f},
                                         {0.5f, 0.55f, -0.5f},
                                         {-0.5f, 1.0f, 0.0f},
                                         {0.5f, 1.0f, 0.0f},
                                         {-0.5f, 0.55f, 0.5f},
                                         {0.5f, 0.55f, 0.5f},
                                         {-0.5f, 1.0f, 0.0f},
                                         {0.5f, 1.0f, 0.0f}}};

class PrimitiveTest : public testing::TestWithParam<PrimitiveCase> {};

// Each case builds the shape, compares the vertex and index counts, and lets check_flat_mesh count
// zero-area triangles.
TEST_P(PrimitiveTest, CountsNormalsAndWinding) {
  const PrimitiveCase& c = GetParam();
  Mesh m;
  c.build(m);
  EXPECT_EQ(m.vertices.size(), c.vertices);
  EXPECT_EQ(m.indices.size(), c.indices);
  EXPECT_EQ(check_flat_mesh(m).zero_area_triangles, c.zero_area_triangles);

  // Appended after something else, the same shape is numbered from there.
  Mesh after;
  // A box adds 24 vertices and 36 indices, so the shape's indices that follow must be its
  // standalone ones plus 24.
  mesh::push_box(after.vertices, after.indices, {5, 5, 5}, {1, 1, 1});
  c.build(after);
  ASSERT_EQ(after.indices.size(), 36 + c.indices);
  for (size_t i = 0; i < c.indices; ++i) EXPECT_EQ(after.indices[36 + i], m.indices[i] + 24);
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, PrimitiveTest,
    testing::Values(
        PrimitiveCase{"box",
                      [](Mesh& m) {
                        // Six faces of 4 vertices and 2 triangles each.
                        mesh::push_box(m.vertices, m.indices, {0, 0, 0}, {1, 2, 3});
                      },
                      24, 36, 0},
        PrimitiveCase{
            "dome_8x3",
            [](Mesh& m) {
              // A dome has rings − 1 bands of quads (4 vertices, 6 indices each) plus a fan of
              // triangles to the apex. For 8 segments and 3 rings that is 16 quads and 8
              // triangles: 88 vertices and 120 indices.
              mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 8, 3, 0.55f, 0.38f, 0.48f);
            },
            88, 120, 0},
        PrimitiveCase{
            "dome_12x4_offset",
            [](Mesh& m) {
              mesh::push_dome(m.vertices, m.indices, {0, 0.42f, -0.1f}, 12, 4, 0.36f, 0.34f, 0.6f);
            },
            36 * 4 + 12 * 3, 36 * 6 + 12 * 3, 0},
        PrimitiveCase{
            "dome_8x2",
            [](Mesh& m) {
              mesh::push_dome(m.vertices, m.indices, {0, 1.5f, 0}, 8, 2, 0.09f, 0.1f, 0.09f);
            },
            8 * 4 + 8 * 3, 8 * 6 + 8 * 3, 0},
        PrimitiveCase{"tube_up_both_caps",
                      [](Mesh& m) {
                        // 8 side quads plus two capping fans of 8 triangles each: 32 + 48 vertices
                        // and 48 + 48 indices.
                        mesh::push_tube(m.vertices, m.indices, {0, 0, 0}, {0, 1.5f, 0}, 8, true,
                                        true, 0.11f, 0.09f);
                      },
                      80, 96, 0},
        PrimitiveCase{"tube_along_x_wheel",
                      [](Mesh& m) {
                        mesh::push_tube(m.vertices, m.indices, {-0.46f, 0.28f, -0.95f},
                                        {-0.66f, 0.28f, -0.95f}, 10, true, true, 0.28f, 0.28f);
                      },
                      10 * 4 + 20 * 3, 10 * 6 + 20 * 3, 0},
        PrimitiveCase{"tube_back_cap_only",
                      [](Mesh& m) {
                        mesh::push_tube(m.vertices, m.indices, {-0.3f, 0.16f, -1.45f},
                                        {-0.3f, 0.16f, -1.7f}, 8, false, true, 0.055f, 0.05f);
                      },
                      8 * 4 + 8 * 3, 8 * 6 + 8 * 3, 0},
        PrimitiveCase{"tube_diagonal_no_caps",
                      [](Mesh& m) {
                        // Without caps only the 8 side quads remain.
                        mesh::push_tube(m.vertices, m.indices, {-0.08f, 0.75f, 0},
                                        {-0.4f, 0.83f, 0.3f}, 8, false, false, 0.07f, 0.065f);
                      },
                      32, 48, 0},
        PrimitiveCase{"hull_tapered",
                      [](Mesh& m) { mesh::push_hull8(m.vertices, m.indices, kTaperedHull); }, 24,
                      36, 0},
        // The ridge face vanishes; each gable end keeps one zero-area triangle.
        PrimitiveCase{"hull_ridge_roof",
                      [](Mesh& m) { mesh::push_hull8(m.vertices, m.indices, kRidgeHull); }, 20, 30,
                      2}),
    [](const testing::TestParamInfo<PrimitiveCase>& info) { return info.param.name; });

TEST(MeshTest, VertexMatchesTheVertexBufferLayout) {
  // Two packed float triples: position at byte 0 and normal at byte 12, 24 bytes in all.
  EXPECT_EQ(sizeof(Vertex), 24u);
  EXPECT_EQ(offsetof(Vertex, position), 0u);
  EXPECT_EQ(offsetof(Vertex, normal), 12u);
}

TEST(MeshTest, BoxCornersNormalsAndIndices) {
  Mesh m;
  mesh::push_box(m.vertices, m.indices, {0, 0, 0}, {1, 2, 3});
  ASSERT_EQ(m.vertices.size(), 24u);
  // The size argument is half-extents, so {1, 2, 3} puts corners at ±1, ±2, ±3; the +z face comes
  // first, at z = 3, starting at the (−x, −y) corner.
  const Vec3 first[4] = {{-1, -2, 3}, {1, -2, 3}, {1, 2, 3}, {-1, 2, 3}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.vertices[i].position, first[i]);
    EXPECT_EQ(m.vertices[i].normal, (Vec3{0, 0, 1}));
  }
  const uint32_t first_face[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.indices[i], first_face[i]);
  // Faces come in the order +z, −z, −x, +x, +y, −y.
  const Vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.vertices[4 * f + k].normal, normals[f]);
  }

  mesh::push_box(m.vertices, m.indices, {0, 0, 0}, {1, 1, 1});
  // The second box's indices start at the 24 vertices already there.
  const uint32_t second_face[6] = {24, 25, 26, 24, 26, 27};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.indices[36 + i], second_face[i]);
}

TEST(MeshTest, FlatBoxStillAddsEveryFace) {
  Mesh m;
  // A zero-size box is not dropped: it still appends all 24 vertices and 36 indices, though every
  // triangle has zero area.
  mesh::push_box(m.vertices, m.indices, {0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(m.vertices.size(), 24u);
  EXPECT_EQ(m.indices.size(), 36u);
}

TEST(MeshTest, Face3TurnsToFaceOutward) {
  Mesh m;
  // (b − a) × (c − a) = (1,0,0) × (0,0,1) = (0,−1,0) points away from the outward +y, so b and c
  // swap and the normal becomes +y.
  mesh::push_face3(m.vertices, m.indices, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  ASSERT_EQ(m.vertices.size(), 3u);
  EXPECT_EQ(m.vertices[0].position, (Vec3{0, 0, 0}));
  EXPECT_EQ(m.vertices[1].position, (Vec3{0, 0, 1}));
  EXPECT_EQ(m.vertices[2].position, (Vec3{1, 0, 0}));
  for (const Vertex& v : m.vertices) EXPECT_EQ(v.normal, (Vec3{0, 1, 0}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(MeshTest, Face3PerpendicularOutwardKeepsOrder) {
  // Only a strictly negative agreement flips the face.
  Mesh m;
  // The outward direction +x is perpendicular to the normal −y, so their dot product is 0 and
  // nothing flips.
  mesh::push_face3(m.vertices, m.indices, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0});
  ASSERT_EQ(m.vertices.size(), 3u);
  EXPECT_EQ(m.vertices[1].position, (Vec3{1, 0, 0}));
  EXPECT_EQ(m.vertices[0].normal, (Vec3{0, -1, 0}));
}

TEST(MeshTest, Face4SwapsSecondAndFourthCorner) {
  Mesh m;
  // The normal comes from p0, p1 and p3: (1,0,0) × (0,0,1) = (0,−1,0) is opposite +y, so p1 and p3
  // swap while p2 stays, and the quad is fanned from corner 0.
  mesh::push_face4(m.vertices, m.indices, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0});
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.vertices[1].position, (Vec3{0, 0, 1}));
  EXPECT_EQ(m.vertices[2].position, (Vec3{1, 0, 1}));
  EXPECT_EQ(m.vertices[3].position, (Vec3{1, 0, 0}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  check_flat_mesh(m);
}

TEST(MeshTest, DegenerateFacesAppendNothing) {
  Mesh m;
  // Three collinear corners.
  mesh::push_face3(m.vertices, m.indices, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 0});
  // A quad whose second corner sits on its first, wherever the rest lie.
  mesh::push_face4(m.vertices, m.indices, {1, 2, 3}, {1, 2, 3}, {5, 0, 0}, {0, 5, 0}, {0, 1, 0});
  // A quad whose p0, p1, p3 are collinear: its third corner plays no part.
  mesh::push_face4(m.vertices, m.indices, {0, 0, 0}, {1, 0, 0}, {0, 7, 0}, {2, 0, 0}, {0, 1, 0});
  // A face far below the size that has a normal.
  mesh::push_face3(m.vertices, m.indices, {0, 0, 0}, {1e-5f, 0, 0}, {0, 1e-5f, 0}, {0, 0, 1});
  // Shapes with no extent.
  mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 8, 3, 0, 0, 0);
  // Zero radii give a dome and a tube with no extent.
  mesh::push_tube(m.vertices, m.indices, {0, 0, 0}, {0, 1, 0}, 8, true, true, 0, 0);
  // Every call above appended nothing.
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_TRUE(m.indices.empty());
}

TEST(MeshTest, UnbuildableShapesAppendNothing) {
  Mesh m;
  // One ring, one segment, zero of both, a one-segment tube and a zero-length tube each append
  // nothing.
  mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 8, 1, 1, 1, 1);
  mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 1, 3, 1, 1, 1);
  mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 0, 0, 1, 1, 1);
  mesh::push_tube(m.vertices, m.indices, {0, 0, 0}, {0, 1, 0}, 1, true, true, 1, 1);
  mesh::push_tube(m.vertices, m.indices, {1, 2, 3}, {1, 2, 3}, 8, true, true, 1, 1);
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_TRUE(m.indices.empty());
}

TEST(MeshTest, DomeRingsSeamAndApex) {
  Mesh m;
  // The radii are along x, y and z: vertex 0 sits at z = 0.48 and the apex at y = 0.38.
  mesh::push_dome(m.vertices, m.indices, {0, 0, 0}, 8, 3, 0.55f, 0.38f, 0.48f);
  ASSERT_EQ(m.vertices.size(), 88u);
  // The first quad starts at segment 0 on the equator, pointing along +z, and
  // the next segment turns toward +x.
  EXPECT_EQ(m.vertices[0].position, (Vec3{0, 0, 0.48f}));
  EXPECT_GT(m.vertices[1].position[0], 0.0f);
  // The seam closes exactly: the last quad of a band ends where its first began.
  EXPECT_EQ(m.vertices[7 * 4 + 1].position, m.vertices[0].position);
  // The last cap triangle is apex, P(2, 7), P(2, 0), with the ring at 60 degrees.
  const Vertex* last = &m.vertices[85];
  EXPECT_EQ(last[0].position, (Vec3{0, 0.38f, 0}));
  EXPECT_LT(last[1].position[0], 0.0f);
  EXPECT_GT(last[1].position[2], 0.0f);
  EXPECT_EQ(last[2].position[0], 0.0f);
  EXPECT_NEAR(last[2].position[1], 0.38 * std::sin(M_PI / 3), 1e-6);
  EXPECT_NEAR(last[2].position[2], 0.48 * 0.5, 1e-6);
  // The last triangle's indices are 85 to 87, its own three vertices.
  EXPECT_EQ(m.indices[117], 85u);
  EXPECT_EQ(m.indices[119], 87u);
  // No face closes the base: nothing points down.
  for (const Vertex& v : m.vertices) EXPECT_GE(v.normal[1], 0.0f);
}

TEST(MeshTest, TubeCapsFaceAlongTheAxis) {
  Mesh m;
  // The tube runs from the origin down −z, so a's cap faces +z and b's faces −z.
  mesh::push_tube(m.vertices, m.indices, {0, 0, 0}, {0, 0, -0.55f}, 8, true, true, 0.1f, 0.035f);
  ASSERT_EQ(m.vertices.size(), 80u);
  // Side quads first, then the fan at a facing back along the axis, then b's.
  for (size_t i = 32; i < 56; ++i) EXPECT_EQ(m.vertices[i].normal, (Vec3{0, 0, 1}));
  for (size_t i = 56; i < 80; ++i) EXPECT_EQ(m.vertices[i].normal, (Vec3{0, 0, -1}));
  // Each cap fan starts at its end of the axis.
  EXPECT_EQ(m.vertices[32].position, (Vec3{0, 0, 0}));
  EXPECT_EQ(m.vertices[56].position, (Vec3{0, 0, -0.55f}));
  // Every side normal faces away from the axis.
  for (size_t i = 0; i < 32; ++i) {
    const Vec3 p = m.vertices[i].position;
    // The axis lies along z, so dropping z from the position gives the outward radial direction.
    EXPECT_GT(dot(m.vertices[i].normal, Vec3{p[0], p[1], 0}), 0.0);
  }
}

TEST(MeshTest, RidgeRoofKeepsFiveFaces) {
  Mesh m;
  // Corners 2 and 6 coincide, and so do 3 and 7, which collapses each gable end to a quad holding
  // one zero-area triangle.
  mesh::push_hull8(m.vertices, m.indices, kRidgeHull);
  ASSERT_EQ(m.vertices.size(), 20u);
  // Faces in order: -x gable, +x gable, floor, (ridge dropped), rear and front slopes.
  const Vec3 expected_x[5] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  for (int f = 0; f < 3; ++f) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.vertices[4 * f + k].normal, expected_x[f]);
  }
  // The rear slope faces back (−z) and up; the front slope faces forward and up.
  EXPECT_LT(m.vertices[12].normal[2], 0.0f);
  EXPECT_GT(m.vertices[12].normal[1], 0.0f);
  EXPECT_GT(m.vertices[16].normal[2], 0.0f);
  EXPECT_GT(m.vertices[16].normal[1], 0.0f);
}

TEST(GroundTest, DiscRimAndFan) {
  const Mesh m = render_gpu::ground::ground_mesh(0, 0, 0);
  // A centre vertex plus 96 rim vertices, with one fan triangle per rim edge.
  ASSERT_EQ(m.vertices.size(), 97u);
  ASSERT_EQ(m.indices.size(), 288u);
  EXPECT_EQ(m.vertices[0].position, (Vec3{0, 0, 0}));
  EXPECT_EQ(m.vertices[1].position, (Vec3{400, 0, 0}));
  // 24 of 96 steps is a quarter turn, so rim vertex 25 lies at +z.
  EXPECT_NEAR(m.vertices[25].position[0], 0.0, 1e-4);
  EXPECT_EQ(m.vertices[25].position[2], 400.0f);
  for (const Vertex& v : m.vertices) EXPECT_EQ(v.normal, (Vec3{0, 1, 0}));
  for (uint32_t k = 1; k < 96; ++k) {
    EXPECT_EQ(m.indices[3 * (k - 1)], 0u);
    EXPECT_EQ(m.indices[3 * (k - 1) + 1], k);
    EXPECT_EQ(m.indices[3 * (k - 1) + 2], k + 1);
  }
  // The last triangle closes the fan back to rim vertex 1.
  EXPECT_EQ(m.indices[285], 0u);
  EXPECT_EQ(m.indices[286], 96u);
  EXPECT_EQ(m.indices[287], 1u);
  // Capacity equal to size shows the vectors were reserved exactly.
  EXPECT_EQ(m.vertices.capacity(), 97u);
  EXPECT_EQ(m.indices.capacity(), 288u);
}

TEST(GroundTest, DiscFollowsItsCentreAndHeight) {
  // The arguments are centre x, centre z and height.
  const Mesh m = render_gpu::ground::ground_mesh(1000.5, -2000.25, 3.5);
  EXPECT_EQ(m.vertices[0].position, (Vec3{1000.5f, 3.5f, -2000.25f}));
  EXPECT_EQ(m.vertices[1].position, (Vec3{1400.5f, 3.5f, -2000.25f}));
  for (const Vertex& v : m.vertices) {
    EXPECT_EQ(v.position[1], 3.5f);
    // The centre's z is −2000.25, so adding 2000.25 gives the offset from it.
    const double dx = double(v.position[0]) - 1000.5, dz = double(v.position[2]) + 2000.25;
    // Only rim vertices lie 400 from the centre.
    if (&v != &m.vertices[0]) {
      EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 400.0, 1e-3);
    }
  }
}

}  // namespace mesh_test
