/*
 * Builds a render pipeline from the test shader's vs_main and fs_main with one interleaved vertex
 * buffer, letting layer tests vary target format, sample count, depth, culling, depth bias and
 * blending through FlatOptions. A failed pipeline creation is recorded as a non-fatal gtest
 * expectation with its error text, and an empty RenderPipeline is returned so the test carries on.
 */
#pragma once
// The layer tests' plain pipeline: coloured vertices (position, RGBA) drawn
// flat by the test shader, with the few states a test varies.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gpu/device.h"
#include "gpu/pipeline.h"
#include "shaders/gpu_test_flat.spv.h"

namespace gpu::test {

// Seven tightly packed floats, 28 bytes per vertex; the buffer stride of sizeof(FlatVertex) and
// the attribute offsets 0 and 12 depend on this field order.
struct FlatVertex {
  float x, y, z;
  float r, g, b, a;
};

struct FlatOptions {
  std::string label = "test-flat-pipeline";
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t samples = 1;
  bool depth = false;
  CullMode cull = CullMode::None;
  int32_t depth_bias = 0;
  std::optional<BlendState> blend = BlendState::replace();
};

inline RenderPipeline flat_pipeline(const Device& device, const FlatOptions& o) {
  auto module = device.create_shader_module({"test-flat", skorv_shaders::gpu_test_flat});
  EXPECT_TRUE(module.ok()) << (module.ok() ? "" : module.error());
  auto layout = device.create_pipeline_layout({"test-flat-layout", {}});
  EXPECT_TRUE(layout.ok());
  RenderPipelineDescriptor d;
  d.label = o.label;
  d.layout = *layout;
  d.vertex.module = *module;
  d.vertex.entry_point = "vs_main";
  // Position is read as Float32x3 from byte 0 into location 0, and colour as Float32x4 from byte
  // 12, after three 4-byte floats, into location 1.
  d.vertex.buffers = {{sizeof(FlatVertex),
                       VertexStepMode::Vertex,
                       {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x4, 12, 1}}}};
  d.primitive.cull_mode = o.cull;
  // Depth-stencil state is attached only when asked for, left at its defaults apart from the
  // constant bias.
  if (o.depth) {
    d.depth_stencil = DepthStencilState{};
    d.depth_stencil->bias.constant = o.depth_bias;
  }
  d.multisample.count = o.samples;
  d.fragment = FragmentState{*module, "fs_main", {{o.format, o.blend}}};
  auto p = device.create_render_pipeline(d);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
  return p.ok() ? *p : RenderPipeline{};
}

}  // namespace gpu::test
