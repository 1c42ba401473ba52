#pragma once
// The GPU renderer: every long-lived object needed to draw props with the cel
// lit shader (layouts, the pipelines of one colour format, the shadow caster
// and its resources, depth and multisample targets, the per-prop uniform
// arena) and the objects made only on first use (the lean lit pipelines, the
// HDR pipeline set, the post pass and its targets, the shadow map). Each game
// mode owns one for the window; every off-screen render builds its own.
//
// A frame is a list of views into one target, each a viewport and a draw
// list. render_views flushes each view's staged uniforms, splits its opaque
// props from its transparent ones (those far to near), and records its
// optional shadow pass and its lit pass (outline hull before each outlined
// opaque prop, then the prop, then the transparent props blended, each prop
// wholly outside the view left out) in an encoder of its own; the post chain
// follows the last view. render_props is the one-view frame.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gpu/device.h"
#include "render/lit_pipelines.h"
#include "render/mesh.h"
#include "render/post.h"
#include "render/prop.h"
#include "render/uniform_arena.h"
#include "render/view_cull.h"

namespace render_gpu::renderer {

// The key light's shadow, when one is wanted.
struct ShadowConfig {
  std::array<float, 16> light_view_proj{};  // column-major; the caster pass renders with it
  float strength = 0.0f;                    // above 0 switches the shadow on; uploaded capped at 1
  float bias = 0.0f;                        // subtracted from the light-space depth

  bool operator==(const ShadowConfig&) const = default;
};

inline constexpr uint32_t kShadowMapSize = 2048;

// The lit shader's shadow block, 80 bytes.
struct ShadowUniform {
  std::array<float, 16> light_view_proj{};
  std::array<float, 4> params{};  // strength, texel size 1/2048, bias, 0

  bool operator==(const ShadowUniform&) const = default;
};
static_assert(sizeof(ShadowUniform) == 80, "the shadow block is 80 bytes");

// The block of a shadow switched off: identity matrix, strength 0, so every
// lit fragment skips the lookup.
ShadowUniform shadow_off_uniform();

// A value that counts the frames reading it. Writing it while a frame reads
// it is a broken invariant.
template <class T>
class FrameCell {
 public:
  const T& read() const { return value_; }
  T& write();
  uint32_t readers() const { return readers_; }
  void add_reader() const { ++readers_; }
  void drop_reader() const { --readers_; }

 private:
  T value_{};
  mutable uint32_t readers_ = 0;
};

// The renderer's work counters. The library only adds to them; the owner
// reads them once a frame and sets them back to 0.
struct Counters {
  uint64_t bytes_uploaded = 0;
  uint32_t draws = 0;
  uint32_t instanced_draws = 0;  // nothing in this library draws instanced
  uint32_t passes = 0;
  uint32_t uniform_writes = 0;
  uint32_t vertex_uploads = 0;
  uint32_t buffers_made = 0;
  // Props a lit pass left out because they lie wholly outside its view;
  // they add nothing to draws.
  uint32_t culled_props = 0;
  // Multisampled targets resolved into the frame's target: one a frame with
  // samples, however many views it has, and none without.
  uint32_t resolves = 0;
  // Lit passes that kept their multisampled samples for the view after them:
  // every view of a multisampled frame but the last, which resolves and
  // drops them; none without samples. A tiling GPU drops samples that are
  // not stored, so a later view would load nothing.
  uint32_t sample_stores = 0;

  bool operator==(const Counters&) const = default;
};

class Renderer;

// Read access to the renderer's per-frame cells for one frame, with the post
// look of the path the frame takes (none on the direct path). Dropping it
// gives the access back.
class FrameBegin {
 public:
  FrameBegin(FrameBegin&& other) noexcept;
  FrameBegin& operator=(FrameBegin&&) = delete;
  FrameBegin(const FrameBegin&) = delete;
  FrameBegin& operator=(const FrameBegin&) = delete;
  ~FrameBegin();

  const std::optional<post::PostSettings>& look() const { return look_; }
  const std::optional<post::PostTargets>& post_targets() const;
  const std::optional<gpu::TextureView>& hdr_msaa_view() const;
  const gpu::BindGroup& shadow_bind_group() const;

 private:
  friend class Renderer;
  FrameBegin(const Renderer& renderer, std::optional<post::PostSettings> look);

  const Renderer* renderer_ = nullptr;
  std::optional<post::PostSettings> look_;
};

// A rectangle of a target in pixels, from its top-left corner.
struct Viewport {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// One view of a frame: the part of the target it covers and what it draws.
struct View {
  // None: the whole target.
  std::optional<Viewport> viewport;
  // The view's props, asked for just before the view is recorded and after
  // the view before it was submitted: views may show the same props, each
  // staging their blocks for its own camera.
  std::function<std::vector<const Prop*>()> draw_list;
};

class Renderer {
 public:
  // A requested sample count of 4 or more gives 4 samples, anything below
  // gives 1; a width or height of 0 is taken as 1. Every mesh it draws
  // comes with a prop (create_prop).
  static Renderer new_multisampled(const gpu::Device& device, const gpu::Queue& queue,
                                   gpu::TextureFormat color_format, uint32_t width, uint32_t height,
                                   uint32_t sample_count);

  Renderer(Renderer&&) noexcept = default;
  Renderer& operator=(Renderer&&) noexcept = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Props ------------------------------------------------------------------

  Prop create_prop(const mesh::Mesh& mesh, const CameraUniform& block);
  // Rewrites the prop's vertices in place; the count must stay the one the
  // prop was made with. The prop's box (center, half_extent) follows the new
  // shape, so the cull, the see-through order and a view's give-way read it
  // as it stands.
  void update_prop_vertices(Prop& prop, std::span<const mesh::Vertex> vertices);
  // Gives an outlined prop the per-vertex fades of the faded hull (one per
  // vertex; fragments below 0.6 are not inked).
  void set_prop_fades(Prop& prop, std::span<const float> fades);

  // Frames -----------------------------------------------------------------

  // Records the views into `target` in their order, each with its own
  // shadow pass, lit pass and submission. The first view drawn clears the
  // whole target and the others draw over it, each inside its viewport
  // clipped to the target; a view left with no pixels is passed over
  // without asking for its draw list. A multisampled frame is resolved
  // once, by the last view drawn. On the post path the views draw into the
  // HDR scene and the post chain runs once, after the last of them.
  void render_views(const gpu::TextureView& target, std::span<const View> views);
  // One view of `props` over the whole target.
  void render_props(const gpu::TextureView& target, std::span<const Prop* const> props);

  void set_shadow(const std::optional<ShadowConfig>& config);

  // The counters as they stand, set back to 0 (the owner's once-a-frame read
  // for the statistics line).
  Counters take_counters() { return std::exchange(counters, Counters{}); }
  const std::optional<ShadowConfig>& shadow_config() const { return shadow_config_; }
  bool shadow_on() const { return shadow_config_.has_value(); }

  // Resizing: the owner sets width and height and calls this, which remakes
  // the depth and MSAA views and drops the post targets and HDR MSAA view so
  // that the next post-path frame remakes them.
  void resize(uint32_t new_width, uint32_t new_height);

  // Read-only views of what the renderer holds -------------------------------

  uint32_t sample_count() const { return sample_count_; }
  uint64_t slot_stride() const { return arena_.stride(); }
  const UniformArena& arena() const { return arena_; }
  UniformArena& arena() { return arena_; }
  const PipelineSet& pipelines() const { return pipelines_; }
  const std::optional<PipelineSet>& hdr_pipelines() const { return hdr_pipelines_; }
  const std::optional<post::PostPass>& post_pass() const { return post_pass_; }
  const FrameCell<std::optional<post::PostTargets>>& post_targets() const { return post_targets_; }
  const FrameCell<std::optional<gpu::TextureView>>& hdr_msaa_view() const { return hdr_msaa_view_; }
  const FrameCell<gpu::BindGroup>& shadow_bind_group() const { return shadow_bind_group_; }
  const std::optional<gpu::TextureView>& shadow_map_view() const { return shadow_map_view_; }

  // Public state the owner uses directly ------------------------------------

  gpu::Device device;
  gpu::Queue queue;
  gpu::TextureFormat color_format = gpu::TextureFormat::Undefined;
  uint32_t width = 1;
  uint32_t height = 1;
  gpu::TextureView depth_view;                  // "render-gpu.depth"
  std::optional<gpu::TextureView> msaa_view;    // "render-gpu.msaa-color" with 4 samples
  std::optional<post::PostSettings> post_look;  // set before a frame; none at construction
  std::array<double, 4> clear_color{0.05, 0.06, 0.08, 1.0};
  Counters counters;

 private:
  Renderer() = default;
  friend class FrameBegin;

  // Read access to the per-frame cells, with the look of the frame's path;
  // the HDR set, the post pass and targets are made here when first wanted.
  FrameBegin begin_frame();
  void record_shadow_pass(gpu::CommandEncoder& encoder, std::span<const Prop* const> opaque);
  // Both draw helpers leave out the props wholly outside their view and
  // light each body with the set's stage lit_variant picks for it.
  void draw_opaque_props(gpu::RenderPass& pass, const PipelineSet& set,
                         const gpu::BindGroup& shadow_group, std::span<const Prop* const> props);
  void draw_transparent_props(gpu::RenderPass& pass, const PipelineSet& set,
                              const gpu::BindGroup& shadow_group,
                              std::span<const Prop* const> props);

  void init_hdr_pipelines();
  void init_shadow_map();

  uint32_t sample_count_ = 1;
  PipelineSet pipelines_;
  std::optional<PipelineSet> hdr_pipelines_;
  gpu::ShaderModule lit_module_;
  gpu::PipelineLayout pipeline_layout_;
  gpu::BindGroupLayout camera_layout_;
  gpu::BindGroupLayout shadow_layout_;
  gpu::RenderPipeline shadow_pipeline_;
  gpu::Buffer shadow_uniform_;
  gpu::Sampler shadow_sampler_;
  gpu::Texture shadow_dummy_;
  gpu::TextureView shadow_dummy_view_;
  gpu::BindGroup fixed_shadow_bind_group_;
  FrameCell<gpu::BindGroup> shadow_bind_group_;
  gpu::Texture shadow_map_;
  std::optional<gpu::TextureView> shadow_map_view_;
  std::optional<ShadowConfig> shadow_config_;
  std::optional<post::PostPass> post_pass_;
  FrameCell<std::optional<post::PostTargets>> post_targets_;
  FrameCell<std::optional<gpu::TextureView>> hdr_msaa_view_;
  UniformArena arena_;
};

// "render-gpu.depth": Depth32Float, render target only. Sizes are used as
// given apart from 0, which is taken as 1.
gpu::TextureView create_depth_view(const gpu::Device& device, uint32_t width, uint32_t height,
                                   uint32_t sample_count);

// "render-gpu.msaa-color": nothing at a sample count of 1 or less. Sizes of 0
// are taken as 1, so that the view always matches the clamped depth and post
// targets it is drawn with.
std::optional<gpu::TextureView> create_msaa_view(const gpu::Device& device,
                                                 gpu::TextureFormat color_format, uint32_t width,
                                                 uint32_t height, uint32_t sample_count);

}  // namespace render_gpu::renderer
