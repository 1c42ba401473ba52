#pragma once
// CPU triangle meshes and the primitive shapes everything in the world is
// built from. The look is faceted: each face gets vertices of its own that
// carry the face's unit normal, so no vertex is ever shared between faces.
// Triangles wind counter-clockwise seen from the side their normal points to,
// and faces too small to have a normal are left out.
#include <array>
#include <cstdint>
#include <vector>

namespace render_gpu::mesh {

using Vec3 = std::array<float, 3>;

// The layout of the pipelines' vertex buffer 0: stride 24, position at byte 0,
// normal at byte 12.
struct Vertex {
  Vec3 position{};  // model space, y up
  Vec3 normal{};    // unit face normal

  bool operator==(const Vertex&) const = default;
};
static_assert(sizeof(Vertex) == 24, "the vertex buffer layout is 24 bytes");

// A triangle list: every three indices into `vertices` make one triangle.
// An empty mesh is valid.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
};

// Every primitive appends after what the lists already hold; its indices are
// numbered from the vertex count before the call.

// One triangle facing `outward`: 3 vertices and 3 indices, or nothing when
// the corners span no area.
void push_face3(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 p0, Vec3 p1,
                Vec3 p2, Vec3 outward);

// One quad facing `outward`: 4 vertices and 6 indices (0,1,2 and 0,2,3), or
// nothing when p0, p1 and p3 span no area (p2 takes no part in the normal).
void push_face4(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 p0, Vec3 p1,
                Vec3 p2, Vec3 p3, Vec3 outward);

// An eight-corner solid, corners numbered by bits: bit 0 -x (0) or +x (1),
// bit 1 lower (0) or upper (1), bit 2 rear -z (0) or front +z (1). Six quads
// through push_face4, each facing away from the hull centre; corners may
// coincide, which drops the faces that collapse (a ridge roof has five).
void push_hull8(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                const std::array<Vec3, 8>& corners);

// An axis-aligned box: always 24 vertices and 36 indices.
void push_box(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 centre,
              Vec3 half_extents);

// The upper half of an ellipsoid standing on its open base at `centre`:
// (rings - 1) x segments quads and a fan of `segments` triangles to the apex.
// Segment 0 points along +z and the segments turn toward +x. Fewer than 2
// rings or segments append nothing.
void push_dome(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 centre,
               uint64_t segments, uint64_t rings, float rx, float ry, float rz);

// A tapered tube from a (radius ra) to b (radius rb): `segments` side quads,
// then the optional fans closing the end at a and at b. Fewer than 2 segments,
// or a == b, append nothing.
void push_tube(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, Vec3 a, Vec3 b,
               uint64_t segments, bool cap_a, bool cap_b, float ra, float rb);

}  // namespace render_gpu::mesh
