/*
 * Builds the lit shader's render pipelines from a small table of rows and hands out the right one
 * per draw. `build_pipelines` turns each row of `set_rows` into a pipeline through `build_one`. It
 * also stores in a shared `LeanPipelines` what a later build needs: device, module, layout, colour
 * format and sample count. `lit_pipeline` returns one of the set's own pipelines for the full
 * variant. For a lean variant it derives a row from the matching set row, builds it on first
 * request and caches it in `made`. `lit_variant` picks the variant from the shadow flag and the
 * camera block, and the shadow caster is built apart with its own fixed state.
 */
#include "render/lit_pipelines.h"

#include <string>
#include <vector>

#include "render/gpu_must.h"

namespace render_gpu::renderer {

namespace lit_pipelines {

using detail::must;

// Stride 24 with the position at location 0, offset 0, and the normal at location 1, offset 12,
// which matches mesh::Vertex.
gpu::VertexBufferLayout mesh_vertex_layout() {
  return {24,
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x3, 12, 1}}};
}
// The caster reads positions only: the same 24-byte vertices without the
// normal attribute, which its vertex stage has no use for.
gpu::VertexBufferLayout shadow_vertex_layout() {
  return {24, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}};
}
// A second buffer stepping per vertex: one 4-byte float at location 2, read beside the mesh buffer
// by the faded outline row.
gpu::VertexBufferLayout fade_layout() {
  return {4, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32, 0, 2}}};
}

// Only what differs between pipelines; every other piece of state is fixed in build_one.
struct PipelineRow {
  std::string label;
  std::string vertex_entry;
  std::string fragment_entry;
  std::vector<gpu::VertexBufferLayout> buffers;
  gpu::CullMode cull;
  bool depth_write;
  gpu::BlendState blend;
};

// Vertex and fragment stages both come from the one module. Each pipeline is a triangle list with
// counter-clockwise front faces, a Less depth test against kDepthFormat, all sample-mask bits and
// all colour channels written. The result goes through must under the row's label.
gpu::RenderPipeline build_one(const gpu::Device& device, const gpu::ShaderModule& module,
                              const gpu::PipelineLayout& layout, const PipelineRow& row,
                              gpu::TextureFormat color_format, uint32_t sample_count) {
  gpu::RenderPipelineDescriptor d;
  d.label = row.label;
  d.layout = layout;
  d.vertex = {module, row.vertex_entry, row.buffers};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.primitive.front_face = gpu::FrontFace::Ccw;
  d.primitive.cull_mode = row.cull;
  d.primitive.unclipped_depth = false;
  gpu::DepthStencilState depth;
  depth.format = kDepthFormat;
  depth.depth_write_enabled = row.depth_write;
  // Less rejects a fragment at exactly the stored depth, so a second draw of the same surface does
  // not overwrite the first.
  depth.depth_compare = gpu::CompareFunction::Less;
  d.depth_stencil = depth;
  d.multisample.count = sample_count;
  d.multisample.mask = ~0u;
  d.multisample.alpha_to_coverage_enabled = false;
  gpu::ColorTargetState target;
  target.format = color_format;
  target.blend = row.blend;
  target.write_mask = gpu::ColorWrites::All;
  d.fragment = gpu::FragmentState{module, row.fragment_entry, {target}};
  return must(device.create_render_pipeline(d), row.label);
}

// The four rows of a set, in its order.
std::array<PipelineRow, 4> set_rows() {
  // The outline rows cull front faces, so only back faces are drawn. The transparent row reuses
  // the lit row's entry points but writes no depth and blends by alpha.
  const gpu::BlendState replace = gpu::BlendState::replace();
  const std::vector<gpu::VertexBufferLayout> mesh = {mesh_vertex_layout()};
  return {{
      {"render-gpu.lit-pipeline", "vs_main", "fs_main", mesh, gpu::CullMode::None, true, replace},
      {"render-gpu.outline-pipeline", "vs_outline", "fs_outline", mesh, gpu::CullMode::Front, true,
       replace},
      {"render-gpu.outline-faded-pipeline",
       "vs_outline_faded",
       "fs_outline_faded",
       {mesh_vertex_layout(), fade_layout()},
       gpu::CullMode::Front,
       true,
       replace},
      {"render-gpu.transparent-pipeline", "vs_main", "fs_main", mesh, gpu::CullMode::None, false,
       gpu::BlendState::alpha_blending()},
  }};
}

// Rows 0 and 3 by body.
constexpr size_t kBodyRow[2] = {0, 3};

}  // namespace lit_pipelines

// `built` follows the row order, which is the field order of PipelineSet. The lean cache starts
// empty and keeps copies of the build inputs, so a lean pipeline made later gets the same format
// and sample count as the four built here.
PipelineSet build_pipelines(const gpu::Device& device, const gpu::ShaderModule& lit_module,
                            const gpu::PipelineLayout& pipeline_layout,
                            gpu::TextureFormat color_format, uint32_t sample_count) {
  const std::array<lit_pipelines::PipelineRow, 4> rows = lit_pipelines::set_rows();
  gpu::RenderPipeline built[4];
  for (size_t i = 0; i < rows.size(); ++i) {
    built[i] = lit_pipelines::build_one(device, lit_module, pipeline_layout, rows[i], color_format,
                                        sample_count);
  }
  // Held by shared_ptr, so every copy of the returned set sees a lean pipeline made through any
  // other copy.
  auto lean = std::make_shared<LeanPipelines>();
  lean->device = device;
  lean->module = lit_module;
  lean->layout = pipeline_layout;
  lean->color_format = color_format;
  lean->sample_count = sample_count;
  return {built[0], built[1], built[2], built[3], std::move(lean)};
}

// No fragment state is set and the sample count is fixed at 1, whatever the colour targets use.
gpu::RenderPipeline build_shadow_pipeline(const gpu::Device& device,
                                          const gpu::ShaderModule& lit_module,
                                          const gpu::PipelineLayout& pipeline_layout) {
  gpu::RenderPipelineDescriptor d;
  d.label = "render-gpu.shadow-pipeline";
  d.layout = pipeline_layout;
  // The 24-byte stride lets the same mesh vertex buffer be bound as for the lit pipelines.
  d.vertex = {lit_module, "vs_shadow", {lit_pipelines::shadow_vertex_layout()}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.primitive.front_face = gpu::FrontFace::Ccw;
  d.primitive.cull_mode = gpu::CullMode::None;
  gpu::DepthStencilState depth;
  depth.format = kDepthFormat;
  depth.depth_write_enabled = true;
  depth.depth_compare = gpu::CompareFunction::Less;
  depth.bias = {2, 1.5f, 0.0f};
  d.depth_stencil = depth;
  d.multisample.count = 1;
  return lit_pipelines::must(device.create_render_pipeline(d), "render-gpu.shadow-pipeline");
}

// Any nonzero value in cel[1] or outline[1] keeps the rig, and so does a NaN, since NaN != 0
// holds. Only the first three components of each colour are tested, so alpha never matters. For
// example, fill {0, 0, -0.5, 1} passes, while a component of 1e-30 fails.
bool rim_and_rig_vanish(const CameraUniform& block) {
  if (block.cel[1] != 0.0f || block.outline[1] != 0.0f) return false;
  for (const std::array<float, 4>* c : {&block.fill_color, &block.rim_color, &block.emissive}) {
    for (int i = 0; i < 3; ++i) {
      // Not above 0 (a NaN is neither, and keeps the rig).
      if (!((*c)[i] <= 0.0f)) return false;
    }
  }
  return true;
}

LitVariant lit_variant(bool shadow_on, const CameraUniform& block) {
  // With the shadow on, the block is not looked at.
  if (shadow_on) return LitVariant::Full;
  return rim_and_rig_vanish(block) ? LitVariant::Plain : LitVariant::Unshadowed;
}

// `body` indexes both `whole` and kBodyRow: Opaque is 0 (the lit row) and Blended is 1 (the
// transparent row, row 3). The returned reference points into the set's own fields or into
// `lean->made`, a fixed array, so it stays valid while the set's lean block lives.
const gpu::RenderPipeline& lit_pipeline(const PipelineSet& set, LitBody body, LitVariant variant) {
  const size_t b = static_cast<size_t>(body);
  if (variant == LitVariant::Full) {
    const gpu::RenderPipeline* whole[2] = {&set.lit, &set.transparent};
    return *whole[b];
  }
  LeanPipelines& lean = *set.lean;
  // v selects the first index of `made`: 0 for unshadowed, 1 for plain.
  const size_t v = variant == LitVariant::Unshadowed ? 0 : 1;
  std::optional<gpu::RenderPipeline>& cell = lean.made[v][b];
  if (!cell) {
    // The whole row with the lean stage: "<label>-<stage>" drawing with
    // "<entry>_<stage>", the plain stage with its own vertex stage too.
    const std::string stage = v == 0 ? "unshadowed" : "plain";
    // A copy of the body's row, so cull, depth write and blend carry over. Example: Blended with
    // Plain gives "render-gpu.transparent-pipeline-plain" with "vs_main_plain" and
    // "fs_main_plain". Opaque with Unshadowed gives "render-gpu.lit-pipeline-unshadowed" with
    // "vs_main" and "fs_main_unshadowed".
    lit_pipelines::PipelineRow row = lit_pipelines::set_rows()[lit_pipelines::kBodyRow[b]];
    row.label += "-" + stage;
    row.fragment_entry += "_" + stage;
    if (variant == LitVariant::Plain) row.vertex_entry += "_" + stage;
    cell = lit_pipelines::build_one(lean.device, lean.module, lean.layout, row, lean.color_format,
                                    lean.sample_count);
  }
  return *cell;
}

}  // namespace render_gpu::renderer
