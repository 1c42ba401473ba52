// The renderer's frames: the read hold on its per-frame cells, the shadow
// pass, the lit pass of each view with its opaque and blended draws, the
// post chain and the one resolve.
#include "render/renderer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "contract/fatal.h"
#include "render/gpu_must.h"

namespace render_gpu::renderer {

using detail::must;
using skorv3d_contract::fatal;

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
    hdr_msaa_view_.write() = create_msaa_view(device, post::kHdrFormat, w, h, sample_count_);
    counters.buffers_made += 3;
  }
  return FrameBegin(*this, *post_look);
}

namespace render_views {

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

// False for a prop with nothing to bind a range of, and for one wholly
// outside the view, which the counters note.
bool in_view(const Prop& prop, Counters& counters) {
  if (!prop.drawable()) return false;
  if (outside_view(prop)) {
    counters.culled_props += 1;
    return false;
  }
  return true;
}

void draw(gpu::RenderPass& pass, const Prop& prop, Counters& counters) {
  pass.draw_indexed(prop.index_count, 1, 0, 0, 0);
  counters.draws += 1;
}

}  // namespace render_views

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
  render_views::PassBinds binds;
  for (const Prop* prop : opaque) {
    if (!prop->casts_shadow || !(prop->alpha >= 1.0f) || !prop->drawable()) continue;
    // The shadow map is this pass's target, so the casters bind the group
    // over the 1 x 1 dummy; its uniform is the same shadow block.
    binds.prop(pass, *prop, fixed_shadow_bind_group_);
    render_views::draw(pass, *prop, counters);
  }
  pass.end();
}

void Renderer::draw_opaque_props(gpu::RenderPass& pass, const PipelineSet& set,
                                 const gpu::BindGroup& shadow_group,
                                 std::span<const Prop* const> props) {
  render_views::PassBinds binds;
  for (const Prop* prop : props) {
    if (!render_views::in_view(*prop, counters)) continue;
    const gpu::RenderPipeline& body =
        lit_pipeline(set, LitBody::Opaque, lit_variant(shadow_on(), prop->uniform));
    if (prop->outline) {
      binds.use(pass, prop->fade_buffer ? set.outline_faded : set.outline);
      binds.prop(pass, *prop, shadow_group);
      if (prop->fade_buffer) pass.set_vertex_buffer(1, *prop->fade_buffer);
      render_views::draw(pass, *prop, counters);
      binds.use(pass, body);
    } else {
      binds.use(pass, body);
      binds.prop(pass, *prop, shadow_group);
    }
    render_views::draw(pass, *prop, counters);
  }
}

void Renderer::draw_transparent_props(gpu::RenderPass& pass, const PipelineSet& set,
                                      const gpu::BindGroup& shadow_group,
                                      std::span<const Prop* const> props) {
  render_views::PassBinds binds;
  for (const Prop* prop : props) {
    if (!render_views::in_view(*prop, counters)) continue;
    binds.use(pass, lit_pipeline(set, LitBody::Blended, lit_variant(shadow_on(), prop->uniform)));
    binds.prop(pass, *prop, shadow_group);
    render_views::draw(pass, *prop, counters);
  }
}

namespace render_views {

// The view's rectangle clipped to the target; none when nothing of it is
// left.
std::optional<Viewport> area_of(const View& view, uint32_t width, uint32_t height) {
  if (!view.viewport) return Viewport{0, 0, width, height};
  const Viewport& v = *view.viewport;
  const uint32_t x = std::min(v.x, width);
  const uint32_t y = std::min(v.y, height);
  const uint32_t w = std::min(v.width, width - x);
  const uint32_t h = std::min(v.height, height - y);
  if (w == 0 || h == 0) return std::nullopt;
  return Viewport{x, y, w, h};
}

}  // namespace render_views

void Renderer::render_props(const gpu::TextureView& target, std::span<const Prop* const> props) {
  const View whole{std::nullopt,
                   [&] { return std::vector<const Prop*>(props.begin(), props.end()); }};
  render_views(target, std::span<const View>(&whole, 1));
}

void Renderer::render_views(const gpu::TextureView& target, std::span<const View> views) {
  const gpu::Texture target_texture = target.texture();
  std::vector<std::optional<Viewport>> areas;
  std::optional<size_t> last;
  for (size_t i = 0; i < views.size(); ++i) {
    areas.push_back(
        render_views::area_of(views[i], target_texture.width(), target_texture.height()));
    if (areas.back()) last = i;
  }
  if (!last) return;

  // One frame state for every view: the cells stay read, so a draw list
  // that changes the shadow or the size is a broken invariant.
  FrameBegin f = begin_frame();
  const PipelineSet* set = &pipelines_;
  if (f.look()) {
    if (!hdr_pipelines_) fatal("begin_frame built the HDR set");
    if (!f.post_targets()) fatal("begin_frame built the post targets");
    set = &*hdr_pipelines_;
  }
  bool first = true;
  for (size_t i = 0; i < views.size(); ++i) {
    if (!areas[i]) continue;
    const std::vector<const Prop*> draw = views[i].draw_list();
    counters.uniform_writes += arena_.flush(queue);
    const std::optional<TransparentSplit> split = split_transparent(draw);
    const std::span<const Prop* const> opaque =
        split ? std::span<const Prop* const>(split->opaque) : std::span<const Prop* const>(draw);

    gpu::CommandEncoder encoder = device.create_command_encoder("render-gpu.encoder.views");
    record_shadow_pass(encoder, opaque);

    counters.passes += 1;
    gpu::RenderPassDescriptor d;
    d.label = "render-gpu.lit-pass.views";
    // The scene target of the path, and its multisampled twin. The twin is
    // resolved once, by the last view: the resolve covers the whole target,
    // so an earlier one would be redone. Until then it keeps what the views
    // drew.
    const gpu::TextureView& scene = f.look() ? f.post_targets()->scene_view : target;
    const std::optional<gpu::TextureView>& samples = f.look() ? f.hdr_msaa_view() : msaa_view;
    gpu::RenderPassColorAttachment color;
    color.view = samples ? *samples : scene;
    if (samples && i == *last) {
      color.resolve_target = scene;
      counters.resolves += 1;
    }
    // The first view clears the whole target; the others draw over it.
    color.load_op = first ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
    color.store_op = color.resolve_target ? gpu::StoreOp::Discard : gpu::StoreOp::Store;
    if (samples && color.store_op == gpu::StoreOp::Store) counters.sample_stores += 1;
    color.clear_value = {clear_color[0], clear_color[1], clear_color[2], clear_color[3]};
    d.color_attachments.push_back(color);
    d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Discard, 1.0f, false};
    {
      gpu::RenderPass pass = encoder.begin_render_pass(d);
      if (views[i].viewport) {
        const Viewport& a = *areas[i];
        pass.set_viewport(static_cast<float>(a.x), static_cast<float>(a.y),
                          static_cast<float>(a.width), static_cast<float>(a.height), 0.0f, 1.0f);
        pass.set_scissor_rect(a.x, a.y, a.width, a.height);
      }
      draw_opaque_props(pass, *set, f.shadow_bind_group(), opaque);
      if (split && !split->transparent.empty()) {
        draw_transparent_props(pass, *set, f.shadow_bind_group(), split->transparent);
      }
      pass.end();
    }

    if (f.look() && i == *last) {
      if (!post_pass_) fatal("begin_frame built the post pass");
      counters.passes += 1;
      post_pass_->draw(device, queue, encoder, *f.post_targets(), target, *f.look());
    }
    must(queue.submit(must(encoder.finish(), "render-gpu.encoder.views")),
         "render-gpu.encoder.views");
    first = false;
  }
}

}  // namespace render_gpu::renderer
