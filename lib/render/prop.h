#pragma once
// One drawable: a mesh uploaded to the GPU with its own uniform slot and the
// flags that decide how a frame draws it. Made by Renderer::create_prop and
// owned by its caller; dropping it frees its buffers, bind group and slot.
//
// Restaging each frame is three steps, in this order: stage the block on the
// slot, set `alpha` to the block's base_color alpha, copy the block into
// `uniform`. The frame reads `alpha` to split opaque from transparent props
// and the matrices of `uniform` to order the transparent ones, so both must
// match what was staged.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "gpu/binding.h"
#include "gpu/buffer.h"
#include "render/mesh.h"
#include "render/uniform_arena.h"

namespace render_gpu::renderer {

// The axis-aligned box around a mesh's positions, as a centre and the half
// size on each axis, NaN coordinates ignored; all zero without vertices.
struct BoundingBox {
  std::array<float, 3> center{};
  std::array<float, 3> half_extent{};
};

struct Prop {
  gpu::Buffer vertex_buffer;  // "render-gpu.prop-vertices", 24 bytes a vertex
  gpu::Buffer index_buffer;   // "render-gpu.prop-indices", u32
  gpu::BindGroup bind_group;  // "render-gpu.prop-camera-bg": the slot's 320-byte window
  UniformSlot slot;
  uint64_t vertex_count = 0;  // fixed for the prop's life
  uint32_t index_count = 0;
  // One f32 per vertex for the faded outline hull (vertex slot 1).
  std::optional<gpu::Buffer> fade_buffer;
  CameraUniform uniform{};  // the block last staged by the owner
  float alpha = 1.0f;       // the block's base_color alpha
  // The bounding box of the vertices as they stand, in model space: made with
  // the mesh and following every vertex rewrite. The frame's cull, the order
  // of the transparent props and a view's give-way all read this one box.
  std::array<float, 3> center{};
  std::array<float, 3> half_extent{};
  bool outline = false;       // draw the inverted-hull outline first
  bool casts_shadow = false;  // draw into the shadow map while the shadow is on

  // A prop without a vertex or an index has nothing to draw; frames skip it.
  bool drawable() const { return vertex_count > 0 && index_count > 0; }
  // The owner's per-frame restage, in the order the frame relies on.
  void restage(const CameraUniform& block) {
    slot.stage(block);
    alpha = block.base_color[3];
    uniform = block;
  }
};

BoundingBox bounding_box(std::span<const mesh::Vertex> vertices);

}  // namespace render_gpu::renderer
