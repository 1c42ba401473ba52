#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "contract/fatal.h"
#include "render/gpu_must.h"
#include "render/shader_code.h"

namespace render_gpu::renderer {

using detail::must;
using skorv3d_contract::fatal;

namespace {

constexpr gpu::TextureFormat kHdrFormat = gpu::TextureFormat::Rgba16Float;
constexpr gpu::TextureFormat kDepthFormat = gpu::TextureFormat::Depth32Float;

constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

template <class T>
std::span<const uint8_t> as_bytes_of(std::span<const T> items) {
  return {reinterpret_cast<const uint8_t*>(items.data()), items.size_bytes()};
}

template <class T>
std::span<const uint8_t> as_bytes_of(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof(T)};
}

// A buffer with the given contents. Empty contents still get a small buffer:
// the device has no zero-sized buffers, and a prop with nothing in it is never
// drawn anyway.
gpu::Buffer buffer_with(const gpu::Device& device, const char* label, gpu::BufferUsage usage,
                        std::span<const uint8_t> contents) {
  static const uint8_t kPad[4] = {0, 0, 0, 0};
  if (contents.empty()) contents = kPad;
  return must(device.create_buffer_init({label, contents.size(), usage}, contents), label);
}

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
gpu::VertexBufferLayout fade_layout() {
  return {4, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32, 0, 2}}};
}

gpu::SamplerDescriptor renderer_sampler(const char* label,
                                        std::optional<gpu::CompareFunction> compare) {
  gpu::SamplerDescriptor s;
  s.label = label;
  s.address_mode_u = s.address_mode_v = s.address_mode_w = gpu::AddressMode::ClampToEdge;
  s.mag_filter = gpu::FilterMode::Linear;
  s.min_filter = gpu::FilterMode::Linear;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  s.compare = compare;
  s.max_anisotropy = 1;
  return s;
}

struct PipelineRow {
  std::string label;
  std::string vertex_entry;
  std::string fragment_entry;
  std::vector<gpu::VertexBufferLayout> buffers;
  gpu::CullMode cull;
  bool depth_write;
  gpu::BlendState blend;
};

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

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

ShadowUniform shadow_off_uniform() {
  return {kIdentity, {0.0f, 1.0f / static_cast<float>(kShadowMapSize), 0.0f, 0.0f}};
}

template <class T>
T& FrameCell<T>::write() {
  if (readers_ != 0) fatal("renderer frame state written while a frame reads it");
  return value_;
}

template class FrameCell<gpu::BindGroup>;
template class FrameCell<std::optional<post::PostTargets>>;
template class FrameCell<std::optional<gpu::TextureView>>;

namespace {

// The four rows of a set, in its order.
std::array<PipelineRow, 4> set_rows() {
  const gpu::BlendState replace = gpu::BlendState::replace();
  return {{
      {"render-gpu.lit-pipeline",
       "vs_main",
       "fs_main",
       {mesh_vertex_layout()},
       gpu::CullMode::None,
       true,
       replace},
      {"render-gpu.outline-pipeline",
       "vs_outline",
       "fs_outline",
       {mesh_vertex_layout()},
       gpu::CullMode::Front,
       true,
       replace},
      {"render-gpu.outline-faded-pipeline",
       "vs_outline_faded",
       "fs_outline_faded",
       {mesh_vertex_layout(), fade_layout()},
       gpu::CullMode::Front,
       true,
       replace},
      {"render-gpu.transparent-pipeline",
       "vs_main",
       "fs_main",
       {mesh_vertex_layout()},
       gpu::CullMode::None,
       false,
       gpu::BlendState::alpha_blending()},
  }};
}

// Rows 0 and 3 by body.
constexpr size_t kBodyRow[2] = {0, 3};

}  // namespace

PipelineSet build_pipelines(const gpu::Device& device, const gpu::ShaderModule& lit_module,
                            const gpu::PipelineLayout& pipeline_layout,
                            gpu::TextureFormat color_format, uint32_t sample_count) {
  const std::array<PipelineRow, 4> rows = set_rows();
  gpu::RenderPipeline built[4];
  for (size_t i = 0; i < rows.size(); ++i) {
    built[i] = build_one(device, lit_module, pipeline_layout, rows[i], color_format, sample_count);
  }
  auto lean = std::make_shared<LeanPipelines>();
  lean->device = device;
  lean->module = lit_module;
  lean->layout = pipeline_layout;
  lean->color_format = color_format;
  lean->sample_count = sample_count;
  return {built[0], built[1], built[2], built[3], std::move(lean)};
}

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
  if (shadow_on) return LitVariant::Full;
  return rim_and_rig_vanish(block) ? LitVariant::Plain : LitVariant::Unshadowed;
}

const gpu::RenderPipeline& lit_pipeline(const PipelineSet& set, LitBody body, LitVariant variant) {
  const size_t b = static_cast<size_t>(body);
  if (variant == LitVariant::Full) {
    const gpu::RenderPipeline* whole[2] = {&set.lit, &set.transparent};
    return *whole[b];
  }
  LeanPipelines& lean = *set.lean;
  const size_t v = variant == LitVariant::Unshadowed ? 0 : 1;
  std::optional<gpu::RenderPipeline>& cell = lean.made[v][b];
  if (!cell) {
    // The whole row with the lean stage: "<label>-<stage>" drawing with
    // "<entry>_<stage>", the plain stage with its own vertex stage too.
    const std::string stage = v == 0 ? "unshadowed" : "plain";
    PipelineRow row = set_rows()[kBodyRow[b]];
    row.label += "-" + stage;
    row.fragment_entry += "_" + stage;
    if (variant == LitVariant::Plain) row.vertex_entry += "_" + stage;
    cell =
        build_one(lean.device, lean.module, lean.layout, row, lean.color_format, lean.sample_count);
  }
  return *cell;
}

gpu::TextureView create_depth_view(const gpu::Device& device, uint32_t width, uint32_t height,
                                   uint32_t sample_count) {
  gpu::TextureDescriptor d;
  d.label = "render-gpu.depth";
  d.size = {std::max(width, 1u), std::max(height, 1u), 1};
  d.mip_level_count = 1;
  d.sample_count = sample_count;
  d.dimension = gpu::TextureDimension::D2;
  d.format = kDepthFormat;
  d.usage = gpu::TextureUsage::RenderAttachment;
  const gpu::Texture texture = must(device.create_texture(d), "render-gpu.depth");
  return must(texture.create_view(), "render-gpu.depth");
}

std::optional<gpu::TextureView> create_msaa_view(const gpu::Device& device,
                                                 gpu::TextureFormat color_format, uint32_t width,
                                                 uint32_t height, uint32_t sample_count) {
  if (sample_count <= 1) return std::nullopt;
  gpu::TextureDescriptor d;
  d.label = "render-gpu.msaa-color";
  // Clamped like the depth and post targets it is drawn and resolved with.
  d.size = {std::max(width, 1u), std::max(height, 1u), 1};
  d.mip_level_count = 1;
  d.sample_count = sample_count;
  d.dimension = gpu::TextureDimension::D2;
  d.format = color_format;
  d.usage = gpu::TextureUsage::RenderAttachment;
  const gpu::Texture texture = must(device.create_texture(d), "render-gpu.msaa-color");
  return must(texture.create_view(), "render-gpu.msaa-color");
}

BoundingBox bounding_box(std::span<const mesh::Vertex> vertices) {
  std::array<float, 3> lo{INFINITY, INFINITY, INFINITY};
  std::array<float, 3> hi{-INFINITY, -INFINITY, -INFINITY};
  for (const mesh::Vertex& v : vertices) {
    for (int a = 0; a < 3; ++a) {
      // fmin and fmax ignore a NaN coordinate.
      lo[a] = std::fmin(lo[a], v.position[a]);
      hi[a] = std::fmax(hi[a], v.position[a]);
    }
  }
  BoundingBox box;
  for (int a = 0; a < 3; ++a) {
    if (!(lo[a] <= hi[a])) continue;
    box.center[a] = (lo[a] + hi[a]) / 2.0f;
    box.half_extent[a] = (hi[a] - lo[a]) / 2.0f;
  }
  return box;
}

std::array<float, 3> bounding_center(std::span<const mesh::Vertex> vertices) {
  return bounding_box(vertices).center;
}

namespace {

// m x p for a column-major 4 x 4 matrix.
std::array<float, 4> times(const std::array<float, 16>& m, const std::array<float, 4>& p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) {
    out[r] = m[0 * 4 + r] * p[0] + m[1 * 4 + r] * p[1] + m[2 * 4 + r] * p[2] + m[3 * 4 + r] * p[3];
  }
  return out;
}

}  // namespace

float transparent_depth_key(const Prop& prop) {
  const std::array<float, 4> world =
      times(prop.uniform.model, {prop.center[0], prop.center[1], prop.center[2], 1.0f});
  const std::array<float, 4> clip = times(prop.uniform.view_proj, world);
  return std::fabs(clip[3]) < 1e-9f ? clip[2] : clip[2] / clip[3];
}

bool outside_view(const Prop& prop) {
  const std::array<float, 16>& m = prop.uniform.model;
  // Only an affine model keeps a box a box.
  if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
  const BoundingBox& box = prop.bounds;
  // The world box around the model box: the centre moved, each half size the
  // sum of the model axes' reach along it.
  const std::array<float, 4> centre = times(m, {box.center[0], box.center[1], box.center[2], 1.0f});
  const float grow = prop.outline ? std::fabs(prop.uniform.outline[0]) : 0.0f;
  std::array<float, 3> half{};
  for (int r = 0; r < 3; ++r) {
    half[r] = std::fabs(m[0 * 4 + r]) * box.half_extent[0] +
              std::fabs(m[1 * 4 + r]) * box.half_extent[1] +
              std::fabs(m[2 * 4 + r]) * box.half_extent[2] + grow;
  }
  // Clip space holds -w <= x, y <= w and 0 <= z <= w. Each of these six
  // distances is linear over the box, so the box is beyond a plane when all
  // eight corners are; a small slack keeps a box lying on a plane inside
  // whatever the rounding of the vertex stage.
  bool beyond[6] = {true, true, true, true, true, true};
  for (int corner = 0; corner < 8; ++corner) {
    std::array<float, 4> p{};
    for (int a = 0; a < 3; ++a) p[a] = centre[a] + ((corner >> a) & 1 ? half[a] : -half[a]);
    p[3] = 1.0f;
    const std::array<float, 4> c = times(prop.uniform.view_proj, p);
    const float slack = 1e-5f * std::fabs(c[3]);
    const float distance[6] = {c[3] + c[0], c[3] - c[0], c[3] + c[1],
                               c[3] - c[1], c[2],        c[3] - c[2]};
    for (int plane = 0; plane < 6; ++plane) {
      // A NaN distance is not beyond.
      if (!(distance[plane] < -slack)) beyond[plane] = false;
    }
  }
  return std::any_of(std::begin(beyond), std::end(beyond), [](bool b) { return b; });
}

void sort_back_to_front(std::vector<DepthKey>& keys) {
  // A strict weak order: numbers by key, largest first; NaN after every
  // number and equal to other NaNs. The stable sort keeps input order among
  // equals.
  std::stable_sort(keys.begin(), keys.end(), [](const DepthKey& a, const DepthKey& b) {
    const bool a_nan = std::isnan(a.key);
    const bool b_nan = std::isnan(b.key);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.key > b.key;
  });
}

// ---------------------------------------------------------------------------
// FrameBegin

FrameBegin::FrameBegin(const Renderer& renderer, std::optional<post::PostSettings> look)
    : renderer_(&renderer), look_(std::move(look)) {
  renderer_->post_targets_.add_reader();
  renderer_->hdr_msaa_view_.add_reader();
  renderer_->shadow_bind_group_.add_reader();
}

FrameBegin::FrameBegin(FrameBegin&& other) noexcept
    : renderer_(other.renderer_), look_(std::move(other.look_)) {
  other.renderer_ = nullptr;
}

FrameBegin::~FrameBegin() {
  if (!renderer_) return;
  renderer_->post_targets_.drop_reader();
  renderer_->hdr_msaa_view_.drop_reader();
  renderer_->shadow_bind_group_.drop_reader();
}

const std::optional<post::PostTargets>& FrameBegin::post_targets() const {
  return renderer_->post_targets_.read();
}
const std::optional<gpu::TextureView>& FrameBegin::hdr_msaa_view() const {
  return renderer_->hdr_msaa_view_.read();
}
const gpu::BindGroup& FrameBegin::shadow_bind_group() const {
  return renderer_->shadow_bind_group_.read();
}

// ---------------------------------------------------------------------------
// Construction

Renderer Renderer::new_multisampled(const gpu::Device& device, const gpu::Queue& queue,
                                    gpu::TextureFormat color_format, uint32_t width,
                                    uint32_t height, const mesh::Mesh& base_mesh,
                                    uint32_t sample_count) {
  Renderer r;
  r.device = device;
  r.queue = queue;
  r.color_format = color_format;
  const uint32_t s = sample_count >= 4 ? 4 : 1;
  r.sample_count_ = s;

  const gpu::ShaderStage vf = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
  const gpu::ShaderStage frag = gpu::ShaderStage::Fragment;

  r.camera_buffer_ =
      must(device.create_buffer({"render-gpu.camera", kCameraUniformSize,
                                 gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
           "render-gpu.camera");
  r.camera_layout_ =
      must(device.create_bind_group_layout(
               {"render-gpu.camera-bgl", {gpu::BindGroupLayoutEntry::uniform_buffer(0, vf)}}),
           "render-gpu.camera-bgl");
  r.camera_bind_group_ =
      must(device.create_bind_group({"render-gpu.camera-bg",
                                     r.camera_layout_,
                                     {gpu::BindGroupEntry::of_buffer(0, r.camera_buffer_)}}),
           "render-gpu.camera-bg");

  r.lit_module_ =
      must(device.create_shader_module({"render-gpu.lit", shader_code::lit()}), "render-gpu.lit");

  r.shadow_layout_ =
      must(device.create_bind_group_layout(
               {"render-gpu.shadow-bgl",
                {gpu::BindGroupLayoutEntry::texture(0, frag, gpu::TextureSampleType::Depth),
                 gpu::BindGroupLayoutEntry::sampler(1, frag, gpu::SamplerBindingType::Comparison),
                 gpu::BindGroupLayoutEntry::uniform_buffer(2, vf)}}),
           "render-gpu.shadow-bgl");
  const ShadowUniform off = shadow_off_uniform();
  r.shadow_uniform_ =
      must(device.create_buffer_init({"render-gpu.shadow-uniform", sizeof(ShadowUniform),
                                      gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
                                     as_bytes_of(off)),
           "render-gpu.shadow-uniform");

  r.shadow_sampler_ = must(device.create_sampler(renderer_sampler("render-gpu.shadow-sampler",
                                                                  gpu::CompareFunction::LessEqual)),
                           "render-gpu.shadow-sampler");
  {
    gpu::TextureDescriptor d;
    d.label = "render-gpu.shadow-dummy";
    d.size = {1, 1, 1};
    d.format = kDepthFormat;
    d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
    r.shadow_dummy_ = must(device.create_texture(d), "render-gpu.shadow-dummy");
    r.shadow_dummy_view_ = must(r.shadow_dummy_.create_view(), "render-gpu.shadow-dummy");
  }
  {
    gpu::CommandEncoder encoder = device.create_command_encoder("render-gpu.shadow-dummy-clear");
    gpu::RenderPassDescriptor pass;
    pass.label = "render-gpu.shadow-dummy-clear-pass";
    pass.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        r.shadow_dummy_view_, gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f, false};
    encoder.begin_render_pass(pass).end();
    must(queue.submit(must(encoder.finish(), "render-gpu.shadow-dummy-clear")),
         "render-gpu.shadow-dummy-clear");
  }
  r.fixed_shadow_bind_group_ =
      must(device.create_bind_group({"render-gpu.shadow-bg",
                                     r.shadow_layout_,
                                     {gpu::BindGroupEntry::of_view(0, r.shadow_dummy_view_),
                                      gpu::BindGroupEntry::of_sampler(1, r.shadow_sampler_),
                                      gpu::BindGroupEntry::of_buffer(2, r.shadow_uniform_)}}),
           "render-gpu.shadow-bg");

  r.pipeline_layout_ = must(device.create_pipeline_layout({"render-gpu.pipeline-layout",
                                                           {r.camera_layout_, r.shadow_layout_}}),
                            "render-gpu.pipeline-layout");
  r.pipelines_ = build_pipelines(device, r.lit_module_, r.pipeline_layout_, color_format, s);

  {
    gpu::RenderPipelineDescriptor d;
    d.label = "render-gpu.shadow-pipeline";
    d.layout = r.pipeline_layout_;
    d.vertex = {r.lit_module_, "vs_shadow", {shadow_vertex_layout()}};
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
    r.shadow_pipeline_ = must(device.create_render_pipeline(d), "render-gpu.shadow-pipeline");
  }

  r.base_vertices_ = buffer_with(device, "render-gpu.vertices",
                                 gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
                                 as_bytes_of(std::span<const mesh::Vertex>(base_mesh.vertices)));
  r.base_indices_ = buffer_with(device, "render-gpu.indices", gpu::BufferUsage::Index,
                                as_bytes_of(std::span<const uint32_t>(base_mesh.indices)));
  r.base_index_count_ = static_cast<uint32_t>(
      std::min<size_t>(base_mesh.indices.size(), std::numeric_limits<uint32_t>::max()));

  r.width = std::max(width, 1u);
  r.height = std::max(height, 1u);
  r.depth_view = create_depth_view(device, r.width, r.height, s);
  r.msaa_view = create_msaa_view(device, color_format, r.width, r.height, s);

  r.arena_ =
      UniformArena(slot_stride_for_alignment(device.limits().min_uniform_buffer_offset_alignment));
  r.shadow_bind_group_.write() = r.fixed_shadow_bind_group_;
  return r;
}

void Renderer::init_hdr_pipelines() {
  hdr_pipelines_ =
      build_pipelines(device, lit_module_, pipeline_layout_, kHdrFormat, sample_count_);
}

void Renderer::init_shadow_map() {
  gpu::TextureDescriptor d;
  d.label = "render-gpu.shadow-map";
  d.size = {kShadowMapSize, kShadowMapSize, 1};
  d.format = kDepthFormat;
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
  shadow_map_ = must(device.create_texture(d), "render-gpu.shadow-map");
  shadow_map_view_ = must(shadow_map_.create_view(), "render-gpu.shadow-map");
  counters.buffers_made += 1;
}

void Renderer::resize(uint32_t new_width, uint32_t new_height) {
  width = std::max(new_width, 1u);
  height = std::max(new_height, 1u);
  depth_view = create_depth_view(device, width, height, sample_count_);
  msaa_view = create_msaa_view(device, color_format, width, height, sample_count_);
  post_targets_.write().reset();
  hdr_msaa_view_.write().reset();
}

// ---------------------------------------------------------------------------
// Props

Prop Renderer::create_prop(const mesh::Mesh& mesh, const CameraUniform& block) {
  counters.buffers_made += 2;
  Prop p;
  p.vertex_buffer = buffer_with(device, "render-gpu.prop-vertices",
                                gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
                                as_bytes_of(std::span<const mesh::Vertex>(mesh.vertices)));
  p.index_buffer = buffer_with(device, "render-gpu.prop-indices", gpu::BufferUsage::Index,
                               as_bytes_of(std::span<const uint32_t>(mesh.indices)));
  UniformArena::Taken taken = arena_.take_slot(device, block);
  if (taken.made_chunk) counters.buffers_made += 1;
  p.slot = std::move(taken.slot);
  p.bind_group = must(
      device.create_bind_group({"render-gpu.prop-camera-bg",
                                camera_layout_,
                                {gpu::BindGroupEntry::of_buffer(0, p.slot.buffer(), p.slot.offset(),
                                                                kCameraUniformSize)}}),
      "render-gpu.prop-camera-bg");
  const BoundingBox box = bounding_box(mesh.vertices);
  p.center = box.center;
  p.half_extent = box.half_extent;
  p.bounds = box;
  p.alpha = block.base_color[3];
  p.index_count = static_cast<uint32_t>(
      std::min<size_t>(mesh.indices.size(), std::numeric_limits<uint32_t>::max()));
  p.vertex_count = mesh.vertices.size();
  p.uniform = block;
  return p;
}

void Renderer::update_prop_vertices(Prop& prop, std::span<const mesh::Vertex> vertices) {
  if (vertices.size() != prop.vertex_count) {
    char message[128];
    std::snprintf(message, sizeof(message),
                  "prop vertex rewrite must keep the tessellation (created with %llu vertices)",
                  static_cast<unsigned long long>(prop.vertex_count));
    fatal(message);
  }
  if (!vertices.empty()) {
    must(queue.write_buffer(prop.vertex_buffer, 0, as_bytes_of(vertices)), "prop vertex rewrite");
  }
  counters.vertex_uploads += 1;
  counters.bytes_uploaded += static_cast<uint64_t>(vertices.size()) * sizeof(mesh::Vertex);
  // The frame culls with the box as it stands. Only a transparent prop's
  // centre follows (it orders the blended draws); the scenery whose made box
  // is asked for is never rewritten.
  prop.bounds = bounding_box(vertices);
  if (!(prop.alpha >= 1.0f)) {
    prop.center = prop.bounds.center;
    prop.half_extent = prop.bounds.half_extent;
  }
}

void Renderer::set_prop_fades(Prop& prop, std::span<const float> fades) {
  if (fades.size() != prop.vertex_count) {
    fatal("prop fades must give one value per vertex");
  }
  prop.fade_buffer =
      buffer_with(device, "render-gpu.prop-fades",
                  gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst, as_bytes_of(fades));
  counters.buffers_made += 1;
}

// ---------------------------------------------------------------------------
// Frames

FrameBegin Renderer::begin_frame() {
  if (!post_look || (!post_look->force_post && post::at_rest(*post_look))) {
    return FrameBegin(*this, std::nullopt);
  }
  if (!hdr_pipelines_) init_hdr_pipelines();
  if (!post_pass_) post_pass_ = post::init_post_pass(device, color_format);
  std::optional<post::PostTargets>& targets = post_targets_.write();
  const uint32_t w = std::max(width, 1u);
  const uint32_t h = std::max(height, 1u);
  if (!targets || targets->width != w || targets->height != h) {
    targets = post::make_post_targets(device, w, h);
    hdr_msaa_view_.write() = create_msaa_view(device, kHdrFormat, w, h, sample_count_);
    counters.buffers_made += 3;
  }
  return FrameBegin(*this, *post_look);
}

std::optional<TransparentSplit> Renderer::split_transparent(std::span<const Prop* const> props) {
  const bool any =
      std::any_of(props.begin(), props.end(), [](const Prop* p) { return !(p->alpha >= 1.0f); });
  if (!any) return std::nullopt;
  TransparentSplit split;
  std::vector<DepthKey> keys;
  for (size_t i = 0; i < props.size(); ++i) {
    if (props[i]->alpha >= 1.0f) {
      split.opaque.push_back(props[i]);
    } else {
      keys.push_back({i, transparent_depth_key(*props[i])});
    }
  }
  sort_back_to_front(keys);
  split.transparent.reserve(keys.size());
  for (const DepthKey& k : keys) split.transparent.push_back(props[k.index]);
  return split;
}

namespace {

// Skips binds that would change nothing: bindings persist across pipeline
// changes, so the shared group 1 is bound once per list and a run of plain
// props sets the lit pipeline once.
struct PassBinds {
  const gpu::RenderPipeline* pipeline = nullptr;
  bool group1 = false;

  void use(gpu::RenderPass& pass, const gpu::RenderPipeline& next) {
    if (pipeline == nullptr || !(*pipeline == next)) {
      pass.set_pipeline(next);
      pipeline = &next;
    }
  }
  void prop(gpu::RenderPass& pass, const Prop& p, const gpu::BindGroup& shadow_group) {
    pass.set_bind_group(0, p.bind_group);
    if (!group1) {
      pass.set_bind_group(1, shadow_group);
      group1 = true;
    }
    pass.set_vertex_buffer(0, p.vertex_buffer);
    pass.set_index_buffer(p.index_buffer, gpu::IndexFormat::Uint32);
  }
};

}  // namespace

void Renderer::record_shadow_pass(gpu::CommandEncoder& encoder,
                                  std::span<const Prop* const> opaque) {
  if (!shadow_config_ || !shadow_map_view_) return;
  counters.passes += 1;
  gpu::RenderPassDescriptor d;
  d.label = "render-gpu.shadow-pass";
  d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
      *shadow_map_view_, gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f, false};
  gpu::RenderPass pass = encoder.begin_render_pass(d);
  pass.set_pipeline(shadow_pipeline_);
  PassBinds binds;
  for (const Prop* prop : opaque) {
    if (!prop->casts_shadow || !(prop->alpha >= 1.0f) || !prop->drawable()) continue;
    // The shadow map is this pass's target, so the casters bind the group
    // over the 1 x 1 dummy; its uniform is the same shadow block.
    binds.prop(pass, *prop, fixed_shadow_bind_group_);
    pass.draw_indexed(prop->index_count, 1, 0, 0, 0);
    counters.draws += 1;
  }
  pass.end();
}

void Renderer::draw_opaque_props(gpu::RenderPass& pass, const PipelineSet& set,
                                 const gpu::BindGroup& shadow_group,
                                 std::span<const Prop* const> props) {
  PassBinds binds;
  for (const Prop* prop : props) {
    // A prop without geometry has nothing to bind a range of: never drawn.
    if (!prop->drawable()) continue;
    if (outside_view(*prop)) {
      counters.culled_props += 1;
      continue;
    }
    const gpu::RenderPipeline& body =
        lit_pipeline(set, LitBody::Opaque, lit_variant(shadow_on(), prop->uniform));
    if (prop->outline) {
      binds.use(pass, prop->fade_buffer ? set.outline_faded : set.outline);
      binds.prop(pass, *prop, shadow_group);
      if (prop->fade_buffer) pass.set_vertex_buffer(1, *prop->fade_buffer);
      pass.draw_indexed(prop->index_count, 1, 0, 0, 0);
      counters.draws += 1;
      binds.use(pass, body);
    } else {
      binds.use(pass, body);
      binds.prop(pass, *prop, shadow_group);
    }
    pass.draw_indexed(prop->index_count, 1, 0, 0, 0);
    counters.draws += 1;
  }
}

void Renderer::draw_transparent_props(gpu::RenderPass& pass, const PipelineSet& set,
                                      const gpu::BindGroup& shadow_group,
                                      std::span<const Prop* const> props) {
  PassBinds binds;
  for (const Prop* prop : props) {
    if (!prop->drawable()) continue;
    if (outside_view(*prop)) {
      counters.culled_props += 1;
      continue;
    }
    binds.use(pass, lit_pipeline(set, LitBody::Blended, lit_variant(shadow_on(), prop->uniform)));
    binds.prop(pass, *prop, shadow_group);
    pass.draw_indexed(prop->index_count, 1, 0, 0, 0);
    counters.draws += 1;
  }
}

void Renderer::render_props(const gpu::TextureView& target, std::span<const Prop* const> props) {
  counters.uniform_writes += arena_.flush(queue);
  FrameBegin f = begin_frame();
  const PipelineSet* set = &pipelines_;
  if (f.look()) {
    if (!hdr_pipelines_) fatal("begin_frame built the HDR set");
    set = &*hdr_pipelines_;
  }
  const std::optional<TransparentSplit> split = split_transparent(props);
  const std::span<const Prop* const> opaque =
      split ? std::span<const Prop* const>(split->opaque) : props;

  gpu::CommandEncoder encoder = device.create_command_encoder("render-gpu.encoder.props-only");
  record_shadow_pass(encoder, opaque);

  counters.passes += 1;
  gpu::RenderPassDescriptor d;
  d.label = "render-gpu.lit-pass.props-only";
  gpu::RenderPassColorAttachment color;
  if (!f.look()) {
    if (msaa_view) {
      color.view = *msaa_view;
      color.resolve_target = target;
    } else {
      color.view = target;
    }
  } else {
    const std::optional<post::PostTargets>& targets = f.post_targets();
    if (!targets) fatal("begin_frame built the post targets");
    if (f.hdr_msaa_view()) {
      color.view = *f.hdr_msaa_view();
      color.resolve_target = targets->scene_view;
    } else {
      color.view = targets->scene_view;
    }
  }
  color.load_op = gpu::LoadOp::Clear;
  color.store_op = color.resolve_target ? gpu::StoreOp::Discard : gpu::StoreOp::Store;
  color.clear_value = {clear_color[0], clear_color[1], clear_color[2], clear_color[3]};
  d.color_attachments.push_back(color);
  d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
      depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Discard, 1.0f, false};
  {
    gpu::RenderPass pass = encoder.begin_render_pass(d);
    draw_opaque_props(pass, *set, f.shadow_bind_group(), opaque);
    if (split && !split->transparent.empty()) {
      draw_transparent_props(pass, *set, f.shadow_bind_group(), split->transparent);
    }
    pass.end();
  }

  if (f.look()) {
    if (!post_pass_) fatal("begin_frame built the post pass");
    counters.passes += 1;
    post_pass_->draw(device, queue, encoder, *f.post_targets(), target, *f.look());
  }
  must(queue.submit(must(encoder.finish(), "render-gpu.encoder.props-only")),
       "render-gpu.encoder.props-only");
}

void Renderer::set_shadow(const std::optional<ShadowConfig>& config) {
  // A write of the current group: refused while a frame reads it.
  gpu::BindGroup& current = shadow_bind_group_.write();
  ShadowUniform u;
  gpu::TextureView view;
  if (config && config->strength > 0.0f) {
    shadow_config_ = config;
    u.light_view_proj = config->light_view_proj;
    u.params = {std::min(config->strength, 1.0f), 1.0f / static_cast<float>(kShadowMapSize),
                config->bias, 0.0f};
    if (!shadow_map_view_) init_shadow_map();
    view = *shadow_map_view_;
  } else {
    shadow_config_.reset();
    u = shadow_off_uniform();
    view = shadow_dummy_view_;
  }
  must(queue.write_buffer(shadow_uniform_, 0, as_bytes_of(u)), "render-gpu.shadow-uniform");
  current = must(device.create_bind_group({"render-gpu.shadow-bg",
                                           shadow_layout_,
                                           {gpu::BindGroupEntry::of_view(0, view),
                                            gpu::BindGroupEntry::of_sampler(1, shadow_sampler_),
                                            gpu::BindGroupEntry::of_buffer(2, shadow_uniform_)}}),
                 "render-gpu.shadow-bg");
}

}  // namespace render_gpu::renderer
