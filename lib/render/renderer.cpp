/*
 * Builds and keeps the renderer's long-lived GPU objects and the props it draws. Construction
 * makes the layouts, the lit shader module, the shadow uniform and comparison sampler, a cleared 1
 * x 1 depth dummy with a fixed bind group over it, the pipeline set and the depth and multisampled
 * targets, and then seeds the shadow cell with that fixed group. Each prop gets vertex and index
 * buffers, a slot from the uniform arena with a camera bind group at its offset, and a bounding
 * box for culling. The shadow map with its caster pipeline, and the HDR set, are made only when
 * first wanted. set_shadow and resize write frame cells, which is fatal while a FrameBegin reads
 * them, so both belong between frames.
 */
#include "render/renderer.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "contract/fatal.h"
#include "render/gpu_must.h"
#include "render/sampler.h"
#include "render/shader_code.h"

namespace render_gpu::renderer {

using detail::must;
using skorv3d_contract::fatal;

namespace renderer_cpp {

// The identity matrix of the switched-off shadow block.
constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Views a span's items as raw bytes, size_bytes() long (count times sizeof(T)), for buffer
// uploads.
template <class T>
std::span<const uint8_t> as_bytes_of(std::span<const T> items) {
  return {reinterpret_cast<const uint8_t*>(items.data()), items.size_bytes()};
}

// Views one value's bytes, sizeof(T) long; used for uniform blocks such as ShadowUniform.
template <class T>
std::span<const uint8_t> as_bytes_of(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof(T)};
}

// A buffer with the given contents. Empty contents still get a small buffer:
// the device has no zero-sized buffers, and a prop with nothing in it is never
// drawn anyway.
gpu::Buffer buffer_with(const gpu::Device& device, const char* label, gpu::BufferUsage usage,
                        std::span<const uint8_t> contents) {
  // Empty contents become these 4 zero bytes, so an empty mesh still yields a valid buffer of size
  // 4.
  static const uint8_t kPad[4] = {0, 0, 0, 0};
  if (contents.empty()) contents = kPad;
  return must(device.create_buffer_init({label, contents.size(), usage}, contents), label);
}

// A render target only, sizes of 0 taken as 1 so that the depth, the
// multisampled colour and the post targets drawn together always match.
gpu::TextureView attachment_view(const gpu::Device& device, const char* label,
                                 gpu::TextureFormat format, uint32_t width, uint32_t height,
                                 uint32_t sample_count) {
  gpu::TextureDescriptor d;
  d.label = label;
  // A 0 x 0 request becomes 1 x 1; one layer.
  d.size = {std::max(width, 1u), std::max(height, 1u), 1};
  d.mip_level_count = 1;
  d.sample_count = sample_count;
  d.dimension = gpu::TextureDimension::D2;
  d.format = format;
  d.usage = gpu::TextureUsage::RenderAttachment;
  const gpu::Texture texture = must(device.create_texture(d), label);
  return must(texture.create_view(), label);
}

}  // namespace renderer_cpp

// ---------------------------------------------------------------------------
// Free helpers

ShadowUniform shadow_off_uniform() {
  // Strength 0 and bias 0, with the texel size 1/2048 kept, in the params layout strength, texel,
  // bias, 0.
  return {renderer_cpp::kIdentity, {0.0f, 1.0f / static_cast<float>(kShadowMapSize), 0.0f, 0.0f}};
}

template <class T>
T& FrameCell<T>::write() {
  // Reads happen through FrameBegin, which raises readers_ for each cell it holds, so any write
  // inside a frame stops here.
  if (readers_ != 0) fatal("renderer frame state written while a frame reads it");
  return value_;
}

// write() is defined in this file, so each cell type the renderer uses is instantiated here for
// render_views.cpp and others to link against.
template class FrameCell<gpu::BindGroup>;
template class FrameCell<std::optional<post::PostTargets>>;
template class FrameCell<std::optional<gpu::TextureView>>;

gpu::TextureView create_depth_view(const gpu::Device& device, uint32_t width, uint32_t height,
                                   uint32_t sample_count) {
  return renderer_cpp::attachment_view(device, "render-gpu.depth", kDepthFormat, width, height,
                                       sample_count);
}

std::optional<gpu::TextureView> create_msaa_view(const gpu::Device& device,
                                                 gpu::TextureFormat color_format, uint32_t width,
                                                 uint32_t height, uint32_t sample_count) {
  // Only 4 samples reach here from new_multisampled, since it maps every other count to 1.
  if (sample_count <= 1) return std::nullopt;
  return renderer_cpp::attachment_view(device, "render-gpu.msaa-color", color_format, width, height,
                                       sample_count);
}

// ---------------------------------------------------------------------------
// Construction

Renderer Renderer::new_multisampled(const gpu::Device& device, const gpu::Queue& queue,
                                    gpu::TextureFormat color_format, uint32_t width,
                                    uint32_t height, uint32_t sample_count) {
  Renderer r;
  r.device = device;
  r.queue = queue;
  r.color_format = color_format;
  // Only 1 or 4 samples are used: a request of 8 gives 4, a request of 2 gives 1.
  const uint32_t s = sample_count >= 4 ? 4 : 1;
  r.sample_count_ = s;

  const gpu::ShaderStage vf = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
  const gpu::ShaderStage frag = gpu::ShaderStage::Fragment;

  // Group 0: the prop's camera block, read by both stages.
  r.camera_layout_ =
      must(device.create_bind_group_layout(
               {"render-gpu.camera-bgl", {gpu::BindGroupLayoutEntry::uniform_buffer(0, vf)}}),
           "render-gpu.camera-bgl");

  r.lit_module_ =
      must(device.create_shader_module({"render-gpu.lit", shader_code::lit()}), "render-gpu.lit");

  // Group 1: depth texture, comparison sampler and the shadow block at binding 2.
  r.shadow_layout_ =
      must(device.create_bind_group_layout(
               {"render-gpu.shadow-bgl",
                {gpu::BindGroupLayoutEntry::texture(0, frag, gpu::TextureSampleType::Depth),
                 gpu::BindGroupLayoutEntry::sampler(1, frag, gpu::SamplerBindingType::Comparison),
                 gpu::BindGroupLayoutEntry::uniform_buffer(2, vf)}}),
           "render-gpu.shadow-bgl");
  // The buffer starts with the off block, so the fixed group is valid before any set_shadow call.
  const ShadowUniform off = shadow_off_uniform();
  r.shadow_uniform_ =
      must(device.create_buffer_init({"render-gpu.shadow-uniform", sizeof(ShadowUniform),
                                      gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
                                     renderer_cpp::as_bytes_of(off)),
           "render-gpu.shadow-uniform");

  // LessEqual compares the fragment's light-space depth against the sampled map depth.
  r.shadow_sampler_ = must(device.create_sampler(clamp_linear_sampler(
                               "render-gpu.shadow-sampler", gpu::CompareFunction::LessEqual)),
                           "render-gpu.shadow-sampler");
  {
    gpu::TextureDescriptor d;
    d.label = "render-gpu.shadow-dummy";
    d.size = {1, 1, 1};
    d.format = kDepthFormat;
    // Render attachment so it can be cleared below, texture binding so the shadow group can sample
    // it.
    d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
    r.shadow_dummy_ = must(device.create_texture(d), "render-gpu.shadow-dummy");
    r.shadow_dummy_view_ = must(r.shadow_dummy_.create_view(), "render-gpu.shadow-dummy");
  }
  {
    // One pass clears the dummy to depth 1.0 and stores it, so its content is defined before any
    // group samples it.
    gpu::CommandEncoder encoder = device.create_command_encoder("render-gpu.shadow-dummy-clear");
    gpu::RenderPassDescriptor pass;
    pass.label = "render-gpu.shadow-dummy-clear-pass";
    pass.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        r.shadow_dummy_view_, gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f, false};
    encoder.begin_render_pass(pass).end();
    must(queue.submit(must(encoder.finish(), "render-gpu.shadow-dummy-clear")),
         "render-gpu.shadow-dummy-clear");
  }
  // Kept apart from the cell: the shadow pass binds this group because the map is that pass's own
  // target.
  r.fixed_shadow_bind_group_ =
      must(device.create_bind_group({"render-gpu.shadow-bg",
                                     r.shadow_layout_,
                                     {gpu::BindGroupEntry::of_view(0, r.shadow_dummy_view_),
                                      gpu::BindGroupEntry::of_sampler(1, r.shadow_sampler_),
                                      gpu::BindGroupEntry::of_buffer(2, r.shadow_uniform_)}}),
           "render-gpu.shadow-bg");

  // Layout order fixes the group indices: camera at 0, shadow at 1, as PassBinds binds them.
  r.pipeline_layout_ = must(device.create_pipeline_layout({"render-gpu.pipeline-layout",
                                                           {r.camera_layout_, r.shadow_layout_}}),
                            "render-gpu.pipeline-layout");
  r.pipelines_ = build_pipelines(device, r.lit_module_, r.pipeline_layout_, color_format, s);

  // Same clamp as attachment_view, so the renderer's size matches the views made from it.
  r.width = std::max(width, 1u);
  r.height = std::max(height, 1u);
  r.depth_view = create_depth_view(device, r.width, r.height, s);
  r.msaa_view = create_msaa_view(device, color_format, r.width, r.height, s);

  // The stride comes from the device's minimum uniform offset alignment, which each slot offset
  // must respect.
  r.arena_ =
      UniformArena(slot_stride_for_alignment(device.limits().min_uniform_buffer_offset_alignment));
  // No frame reads the cell yet, so this first write passes.
  r.shadow_bind_group_.write() = r.fixed_shadow_bind_group_;
  return r;
}

void Renderer::init_hdr_pipelines() {
  // Same module and layout as the window set, but the HDR colour format and the same sample count,
  // matching the HDR multisampled view.
  hdr_pipelines_ =
      build_pipelines(device, lit_module_, pipeline_layout_, post::kHdrFormat, sample_count_);
}

void Renderer::init_shadow_map() {
  gpu::TextureDescriptor d;
  d.label = "render-gpu.shadow-map";
  // 2048 x 2048 depth, a render target for the caster pass and sampled by the lit pass.
  d.size = {kShadowMapSize, kShadowMapSize, 1};
  d.format = kDepthFormat;
  d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
  shadow_map_ = must(device.create_texture(d), "render-gpu.shadow-map");
  shadow_map_view_ = must(shadow_map_.create_view(), "render-gpu.shadow-map");
  // Made with the map it draws into: a renderer whose shadow stays off (every
  // race view's) never builds it.
  shadow_pipeline_ = build_shadow_pipeline(device, lit_module_, pipeline_layout_);
  counters.buffers_made += 1;
}

void Renderer::resize(uint32_t new_width, uint32_t new_height) {
  width = std::max(new_width, 1u);
  height = std::max(new_height, 1u);
  // depth_view and msaa_view are plain fields, so they are remade here without a frame check.
  depth_view = create_depth_view(device, width, height, sample_count_);
  msaa_view = create_msaa_view(device, color_format, width, height, sample_count_);
  // Writing the cells is fatal during a frame; emptied targets make the next post-path begin_frame
  // remake them at the new size.
  post_targets_.write().reset();
  hdr_msaa_view_.write().reset();
}

// ---------------------------------------------------------------------------
// Props

Prop Renderer::create_prop(const mesh::Mesh& mesh, const CameraUniform& block) {
  // Vertex and index buffers; a fresh arena chunk adds a third below.
  counters.buffers_made += 2;
  Prop p;
  p.vertex_buffer = renderer_cpp::buffer_with(
      device, "render-gpu.prop-vertices", gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
      renderer_cpp::as_bytes_of(std::span<const mesh::Vertex>(mesh.vertices)));
  p.index_buffer =
      renderer_cpp::buffer_with(device, "render-gpu.prop-indices", gpu::BufferUsage::Index,
                                renderer_cpp::as_bytes_of(std::span<const uint32_t>(mesh.indices)));
  UniformArena::Taken taken = arena_.take_slot(device, block);
  if (taken.made_chunk) counters.buffers_made += 1;
  p.slot = std::move(taken.slot);
  // Binds kCameraUniformSize bytes at the slot's offset inside the shared arena buffer.
  p.bind_group = must(
      device.create_bind_group({"render-gpu.prop-camera-bg",
                                camera_layout_,
                                {gpu::BindGroupEntry::of_buffer(0, p.slot.buffer(), p.slot.offset(),
                                                                kCameraUniformSize)}}),
      "render-gpu.prop-camera-bg");
  const BoundingBox box = bounding_box(mesh.vertices);
  p.center = box.center;
  p.half_extent = box.half_extent;
  // The block's base alpha; the shadow pass casts only props with alpha at 1.0 or more.
  p.alpha = block.base_color[3];
  // Counts beyond 2^32 - 1 are capped to what draw_indexed takes.
  p.index_count = static_cast<uint32_t>(
      std::min<size_t>(mesh.indices.size(), std::numeric_limits<uint32_t>::max()));
  // Kept so later vertex rewrites and fade sets can check they match the tessellation.
  p.vertex_count = mesh.vertices.size();
  p.uniform = block;
  return p;
}

void Renderer::update_prop_vertices(Prop& prop, std::span<const mesh::Vertex> vertices) {
  // A different count fails with the count the prop was made with in the message.
  if (vertices.size() != prop.vertex_count) {
    char message[128];
    std::snprintf(message, sizeof(message),
                  "prop vertex rewrite must keep the tessellation (created with %llu vertices)",
                  static_cast<unsigned long long>(prop.vertex_count));
    fatal(message);
  }
  // A zero-length write is skipped; the counters below still record the call.
  if (!vertices.empty()) {
    must(queue.write_buffer(prop.vertex_buffer, 0, renderer_cpp::as_bytes_of(vertices)),
         "prop vertex rewrite");
  }
  counters.vertex_uploads += 1;
  // For example 300 vertices add 300 * sizeof(mesh::Vertex) bytes.
  counters.bytes_uploaded += static_cast<uint64_t>(vertices.size()) * sizeof(mesh::Vertex);
  // The frame culls and orders with the box as it stands.
  const BoundingBox box = bounding_box(vertices);
  prop.center = box.center;
  prop.half_extent = box.half_extent;
}

void Renderer::set_prop_fades(Prop& prop, std::span<const float> fades) {
  if (fades.size() != prop.vertex_count) {
    fatal("prop fades must give one value per vertex");
  }
  // Each call makes a new buffer and replaces any earlier one.
  prop.fade_buffer = renderer_cpp::buffer_with(device, "render-gpu.prop-fades",
                                               gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
                                               renderer_cpp::as_bytes_of(fades));
  counters.buffers_made += 1;
}

void Renderer::set_shadow(const std::optional<ShadowConfig>& config) {
  // A write of the current group: refused while a frame reads it.
  gpu::BindGroup& current = shadow_bind_group_.write();
  ShadowUniform u;
  gpu::TextureView view;
  // A strength of 0 or below, or no config, switches the shadow off; a strength of 1.5 is uploaded
  // as 1.0.
  if (config && config->strength > 0.0f) {
    shadow_config_ = config;
    u.light_view_proj = config->light_view_proj;
    u.params = {std::min(config->strength, 1.0f), 1.0f / static_cast<float>(kShadowMapSize),
                config->bias, 0.0f};
    // The map and caster pipeline are built on the first shadow that turns on and reused after.
    if (!shadow_map_view_) init_shadow_map();
    view = *shadow_map_view_;
  } else {
    shadow_config_.reset();
    u = shadow_off_uniform();
    view = shadow_dummy_view_;
  }
  // Both bind groups point at this one buffer, so the fixed group used by the caster pass sees the
  // new block too.
  must(queue.write_buffer(shadow_uniform_, 0, renderer_cpp::as_bytes_of(u)),
       "render-gpu.shadow-uniform");
  // A new group over the map when on, over the dummy when off, replacing the cell's value.
  current = must(device.create_bind_group({"render-gpu.shadow-bg",
                                           shadow_layout_,
                                           {gpu::BindGroupEntry::of_view(0, view),
                                            gpu::BindGroupEntry::of_sampler(1, shadow_sampler_),
                                            gpu::BindGroupEntry::of_buffer(2, shadow_uniform_)}}),
                 "render-gpu.shadow-bg");
}

}  // namespace render_gpu::renderer
