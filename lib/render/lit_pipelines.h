#pragma once
// The lit shader's pipelines: the rows of a set (the lit body, the two ink
// hulls and the blended body) built for one colour format and sample count,
// their lean kin made on first use, the shadow caster, and the rule that
// picks which fragment stage lights a body.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/device.h"
#include "render/uniform_arena.h"

namespace render_gpu::renderer {

// Every lit pass and the shadow map test against this depth format.
inline constexpr gpu::TextureFormat kDepthFormat = gpu::TextureFormat::Depth32Float;

// The lean pipelines of a set: the lit and transparent rows with a lean
// fragment stage ("render-gpu.lit-pipeline-unshadowed",
// "render-gpu.transparent-pipeline-plain" and so on), each made on its first
// use by lit_pipeline (making a pipeline is dear on a software driver, and a
// frame draws one or two of them), with what making one takes.
struct LeanPipelines {
  gpu::Device device;
  gpu::ShaderModule module;
  gpu::PipelineLayout layout;
  gpu::TextureFormat color_format = gpu::TextureFormat::Undefined;
  uint32_t sample_count = 1;
  // By stage (unshadowed, plain), then by body (opaque, blended).
  std::array<std::array<std::optional<gpu::RenderPipeline>, 2>, 2> made;
};

// Four pipelines of one colour format and sample count, in this order, and
// their lean kin, shared by the set's copies.
struct PipelineSet {
  gpu::RenderPipeline lit;            // "render-gpu.lit-pipeline", no culling
  gpu::RenderPipeline outline;        // "render-gpu.outline-pipeline", front faces culled
  gpu::RenderPipeline outline_faded;  // "render-gpu.outline-faded-pipeline", with fades
  gpu::RenderPipeline transparent;    // "render-gpu.transparent-pipeline", blended, no depth write
  std::shared_ptr<LeanPipelines> lean;
};

// The pipelines of one colour format and sample count.
PipelineSet build_pipelines(const gpu::Device& device, const gpu::ShaderModule& lit_module,
                            const gpu::PipelineLayout& pipeline_layout,
                            gpu::TextureFormat color_format, uint32_t sample_count);

// "render-gpu.shadow-pipeline": depth only, positions only, no culling, with
// a slope-scaled depth bias against acne.
gpu::RenderPipeline build_shadow_pipeline(const gpu::Device& device,
                                          const gpu::ShaderModule& lit_module,
                                          const gpu::PipelineLayout& pipeline_layout);

// Which fragment stage lights a body: the whole one, the one without the
// shadow lookup, or the one without the shadow, the camera rim and the light
// rig (fill, rim light, emissive).
enum class LitVariant { Full, Unshadowed, Plain };
// What kind of body a lit pipeline draws, in the order of the set's rows.
enum class LitBody { Opaque, Blended };

// True when the block's camera rim and light rig add exactly nothing: the
// rim's strength and tint are 0 and no fill, rim-light or
// emissive component is above 0 (so the shader's rig test fails whatever
// the order of its sum).
bool rim_and_rig_vanish(const CameraUniform& block);
// The whole stage while the frame's shadow is on; with it off, the plain
// stage for a block whose rim and rig vanish and the unshadowed one for any
// other. Each gives the whole stage's pixels bit for bit.
LitVariant lit_variant(bool shadow_on, const CameraUniform& block);
// The set's pipeline of that body and stage; a lean one is made on its
// first use.
const gpu::RenderPipeline& lit_pipeline(const PipelineSet& set, LitBody body, LitVariant variant);

}  // namespace render_gpu::renderer
