/*
 * Turns ImGui draw data into GPU render passes on a target texture. Painter::create builds a
 * display pipeline pair that writes encoded colour, a linear pair for sRGB formats, two samplers
 * and one bind-group layout. paint converts every vertex to clip space and uploads vertices and
 * indices into kept buffers. It then picks a bind group for each draw command, either the font
 * atlas group or a texture group that group_for makes lazily, and records scissored indexed draws.
 * When a list holds the mark that end_backdrop adds and the target is cleared and copyable, the
 * commands before the mark are painted into a kept backdrop texture. That texture is repainted
 * only when backdrop_key changes, and it is copied into the target on each such frame.
 * paint_and_submit runs paint on its own encoder and submits the result.
 */
#include "gui/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shaders/gui_paint.spv.h"

namespace gui {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

namespace {

// The vertex layout in make_pipeline depends on this size: two floats of position at byte 0, two
// floats of uv at byte 8 and a four-byte colour at byte 16.
static_assert(sizeof(PaintVertex) == 20);

// This is the standard sRGB decode. For example, byte 128 gives c ≈ 0.502, which is above the
// threshold, so the result is ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
double srgb_to_linear(uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Success passes through unchanged. A failure gets a prefix, so a shader error reads "gui painter:
// shader: <message>".
template <class T>
Result<T> named(Result<T> r, const char* what) {
  if (r.ok()) return r;
  return Err{std::string("gui painter: ") + what + ": " + r.error()};
}

// Every pipeline shares the vertex entry vs_main and differs only in its fragment entry and target
// format. Triangles are drawn unculled with alpha blending.
Result<gpu::RenderPipeline> make_pipeline(const gpu::Device& device,
                                          const gpu::PipelineLayout& layout,
                                          const gpu::ShaderModule& module,
                                          gpu::TextureFormat format, const char* fragment,
                                          const char* label) {
  gpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = "vs_main";
  // Shader locations 0, 1 and 2 read position, uv and colour. The colour is read as four
  // normalised bytes.
  d.vertex.buffers = {gpu::VertexBufferLayout{sizeof(PaintVertex),
                                              gpu::VertexStepMode::Vertex,
                                              {{gpu::VertexFormat::Float32x2, 0, 0},
                                               {gpu::VertexFormat::Float32x2, 8, 1},
                                               {gpu::VertexFormat::Unorm8x4, 16, 2}}}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  d.primitive.cull_mode = gpu::CullMode::None;
  gpu::FragmentState fs;
  fs.module = module;
  fs.entry_point = fragment;
  fs.targets = {
      gpu::ColorTargetState{format, gpu::BlendState::alpha_blending(), gpu::ColorWrites::All}};
  d.fragment = fs;
  return device.create_render_pipeline(d);
}

// Marks the end of a frame's backdrop; the painter never calls it.
void backdrop_end_mark(const ImDrawList*, const ImDrawCmd*) {}

// Copies raw object bytes, so two keys are equal only when every appended byte matches.
template <class T>
void append_bytes(std::vector<uint8_t>& out, const T* data, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

template <class T>
void append_value(std::vector<uint8_t>& out, const T& value) {
  append_bytes(out, &value, 1);
}

// The pixels a draw command may touch: its clip rectangle in the target's
// pixels, empty (none) when it draws nothing.
struct Scissor {
  uint32_t x, y, width, height;
};
// Scales the clip rectangle from display points to target pixels and clamps it to the target. For
// example, with a 1920-wide target and a 960-wide display, kx = 2, and a clip from x 10.25 to 100
// becomes pixels 20.5 to 200. After floor and ceil that gives x 20 and width 180.
std::optional<Scissor> scissor_of(const ImDrawCmd& cmd, const ImDrawData& dd, float width,
                                  float height) {
  // Points to pixels: the draw data covers the whole target.
  const float kx = width / dd.DisplaySize.x;
  const float ky = height / dd.DisplaySize.y;
  const float x0 = std::fmax((cmd.ClipRect.x - dd.DisplayPos.x) * kx, 0.0f);
  const float y0 = std::fmax((cmd.ClipRect.y - dd.DisplayPos.y) * ky, 0.0f);
  const float x1 = std::fmin((cmd.ClipRect.z - dd.DisplayPos.x) * kx, width);
  const float y1 = std::fmin((cmd.ClipRect.w - dd.DisplayPos.y) * ky, height);
  // The negated comparisons also return none when a value is NaN, because any comparison with NaN
  // is false.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  const auto sx0 = static_cast<uint32_t>(std::floor(x0));
  const auto sy0 = static_cast<uint32_t>(std::floor(y0));
  const auto sx1 = static_cast<uint32_t>(std::ceil(x1));
  const auto sy1 = static_cast<uint32_t>(std::ceil(y1));
  if (sx1 <= sx0 || sy1 <= sy0) return std::nullopt;
  return Scissor{sx0, sy0, sx1 - sx0, sy1 - sy0};
}

// Everything a backdrop's pixels follow from: the target, its clear, and the
// scissor, texture, indices and vertices of each draw command before the
// mark (numbered `mark` in draw order) that draws at all; a window laid out
// off the target leaves no trace. False when the list holds no mark.
bool backdrop_key(std::vector<uint8_t>& key, ContextData& context, const ImDrawData& dd,
                  size_t mark, const PaintTarget& target, gpu::TextureFormat view_format) {
  // Besides the geometry, the key holds the target size, both formats, the clear colour, the
  // context serial and the atlas pointer. A change to any of these forces the backdrop to be
  // repainted even when the vertices are the same.
  key.clear();
  append_value(key, target.width);
  append_value(key, target.height);
  append_value(key, target.view.texture().format());
  append_value(key, view_format);
  append_value(key, *target.clear);
  append_value(key, context.serial);
  append_value(key, reinterpret_cast<uintptr_t>(context.fonts.atlas()));
  const auto width = static_cast<float>(target.width);
  const auto height = static_cast<float>(target.height);
  size_t k = 0;
  for (int n = 0; n < dd.CmdListsCount; ++n) {
    const ImDrawList& list = *dd.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // k counts every command, callbacks included, in the same order that paint uses to number
      // the mark and draw_span uses to pick its span. So reaching the mark means the key is
      // complete.
      if (k++ == mark) return true;
      if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
      const std::optional<Scissor> scissor = scissor_of(cmd, dd, width, height);
      if (!scissor) continue;
      const TextureEntry* e = context.textures.entry(cmd.TextureId);
      append_value(key, *scissor);
      append_value(key, cmd.TextureId);
      // An unregistered texture adds an all-ones revision in place of a real one.
      append_value(key, e != nullptr ? e->revision : ~uint64_t{0});
      const ImDrawIdx* first = list.IdxBuffer.Data + cmd.IdxOffset;
      // ElemCount is above zero at this point, so minmax_element has a range. For indices {4, 5,
      // 7}, the key gets the three indices, the low index 4, and vertices 4 through 7 (four
      // vertices). A change to any vertex in that range, or a shift of the index base, alters the
      // key.
      const auto [low, high] = std::minmax_element(first, first + cmd.ElemCount);
      append_bytes(key, first, cmd.ElemCount);
      append_value(key, *low);
      append_bytes(key, list.VtxBuffer.Data + cmd.VtxOffset + *low, size_t{*high} - *low + 1);
    }
  }
  return false;  // no mark
}

}  // namespace

// paint finds the mark by comparing the callback pointer with backdrop_end_mark. Only the first
// mark in draw order counts.
void end_backdrop(ImDrawList& list) {
  list.AddCallback(&backdrop_end_mark, nullptr);
}

Result<Painter> Painter::create(const gpu::Device& device, gpu::TextureFormat format,
                                std::shared_ptr<AtlasTextures> atlases) {
  // Shared atlases must come from the same device, which is checked by comparing device handles.
  if (atlases && atlases->device().impl() != device.impl()) {
    return Err{std::string("gui painter: the font atlases are another device's")};
  }
  Painter p;
  p.device_ = device;
  p.queue_ = device.queue();
  p.format_ = format;
  // Without shared atlases, the painter makes its own cache, which keeps the CPU pixels.
  p.atlas_textures_ = atlases
                          ? std::move(atlases)
                          : std::make_shared<AtlasTextures>(device, AtlasTextures::CpuPixels::Keep);
  auto module =
      named(device.create_shader_module({"gui.paint", skorv_shaders::gui_paint}), "shader");
  if (!module) return Err{module.error()};
  auto layout =
      named(device.create_bind_group_layout(
                {"gui.bgl",
                 {gpu::BindGroupLayoutEntry::texture(0, gpu::ShaderStage::Fragment,
                                                     gpu::TextureSampleType::Float),
                  gpu::BindGroupLayoutEntry::sampler(1, gpu::ShaderStage::Fragment,
                                                     gpu::SamplerBindingType::Filtering)}}),
            "bind group layout");
  if (!layout) return Err{layout.error()};
  p.layout_ = *layout;
  auto pl = named(device.create_pipeline_layout({"gui.layout", {p.layout_}}), "pipeline layout");
  if (!pl) return Err{pl.error()};
  // Display-space stages write the encoded colour to a target that stores it
  // as it is: the format itself, or an sRGB format's encoded twin.
  auto pipelines = [&](gpu::TextureFormat f, bool encode, const char* what) -> Result<Pipelines> {
    auto color = named(make_pipeline(device, *pl, *module, f,
                                     encode ? "fs_color_encode" : "fs_color", "gui.color"),
                       what);
    if (!color) return Err{color.error()};
    auto atlas = named(make_pipeline(device, *pl, *module, f,
                                     encode ? "fs_atlas_encode" : "fs_atlas", "gui.atlas"),
                       what);
    if (!atlas) return Err{atlas.error()};
    return Pipelines{*color, *atlas};
  };
  // The display pair targets the encoded twin of `format` with the *_encode fragments. The linear
  // pair is built only for sRGB formats, and paint falls back to it when a target texture cannot
  // give an encoded view.
  auto display = pipelines(gpu::encoded_twin(format), true, "display pipelines");
  if (!display) return Err{display.error()};
  p.display_ = *display;
  if (gpu::is_srgb_format(format)) {
    auto linear = pipelines(format, false, "linear pipelines");
    if (!linear) return Err{linear.error()};
    p.linear_ = *linear;
  }

  // The repeat sampler sets only its address modes. The clamp sampler sets only linear filtering
  // and keeps the descriptor's default address modes.
  gpu::SamplerDescriptor repeat;
  repeat.label = "gui.repeat-nearest";
  repeat.address_mode_u = repeat.address_mode_v = repeat.address_mode_w = gpu::AddressMode::Repeat;
  auto rs = named(device.create_sampler(repeat), "sampler");
  if (!rs) return Err{rs.error()};
  gpu::SamplerDescriptor clamp;
  clamp.label = "gui.clamp-linear";
  clamp.mag_filter = clamp.min_filter = gpu::FilterMode::Linear;
  auto cs = named(device.create_sampler(clamp), "sampler");
  if (!cs) return Err{cs.error()};
  p.repeat_nearest_ = *rs;
  p.clamp_linear_ = *cs;
  return p;
}

Result<void> Painter::upload_fonts(ContextData& context) {
  ImFontAtlas* atlas = context.fonts.atlas();
  if (atlas == nullptr) return Err{std::string("gui painter: the context has no atlas")};
  // Asked every paint: a cache that lets the CPU pixels go may have had to
  // put that off.
  auto view = atlas_textures_->view_of(*atlas);
  if (!view) return Err{"gui painter: " + view.error()};
  // Bind groups are cached per atlas pointer. atlas_group_ is the group that draws with
  // kFontAtlasId use in the paint that follows.
  if (auto it = atlas_groups_.find(atlas); it != atlas_groups_.end()) {
    atlas_group_ = it->second;
    return {};
  }
  auto group =
      named(device_.create_bind_group({"gui.atlas-group",
                                       layout_,
                                       {gpu::BindGroupEntry::of_view(0, *view),
                                        gpu::BindGroupEntry::of_sampler(1, clamp_linear_)}}),
            "font atlas group");
  if (!group) return Err{group.error()};
  atlas_groups_[atlas] = *group;
  atlas_group_ = *group;
  return {};
}

// An id with no texture entry is not an error. It returns a null group, and draw_span skips that
// command.
Result<const gpu::BindGroup*> Painter::group_for(ContextData& context, ImTextureID id) {
  TextureEntry* e = context.textures.entry(id);
  if (e == nullptr) return static_cast<const gpu::BindGroup*>(nullptr);
  // A new context serial empties the cache, so no group built under an earlier serial is reused.
  if (groups_serial_ != context.serial) {
    groups_.clear();
    groups_serial_ = context.serial;
  }
  const auto key = reinterpret_cast<uintptr_t>(id);
  auto it = groups_.find(key);
  // A cached group is reused only while its revision equals the entry's revision and it still
  // holds a view.
  if (it != groups_.end() && it->second.revision == e->revision && it->second.view) {
    return &it->second.group;
  }
  // The first use uploads the image. The pixels must be exactly width × height × 4 RGBA bytes, so
  // 64×32 needs 8192 bytes. The upload uses a row pitch of width × 4 into an sRGB texture.
  if (!e->view) {
    if (e->image.pixels.size() != size_t{e->width} * e->height * 4 || e->width == 0 ||
        e->height == 0) {
      return Err{"gui painter: texture " + e->name + " has no pixels"};
    }
    gpu::TextureDescriptor td;
    td.label = "gui." + e->name;
    td.size = {e->width, e->height, 1};
    td.format = gpu::TextureFormat::Rgba8UnormSrgb;
    td.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
    auto tex = named(device_.create_texture(td), "texture");
    if (!tex) return Err{tex.error()};
    gpu::ImageCopyTexture dst;
    dst.texture = *tex;
    auto wr = queue_.write_texture(dst, e->image.pixels, {0, e->width * 4, 0}, td.size);
    if (!wr) return Err{"gui painter: texture upload: " + wr.error()};
    auto view = named(tex->create_view(), "texture view");
    if (!view) return Err{view.error()};
    e->view = *view;
    // The GPU copy is what counts from now on.
    e->image.pixels.clear();
    e->image.pixels.shrink_to_fit();
  }
  // The entry's sampling mode chooses between the two samplers made in create.
  const gpu::Sampler& sampler =
      e->sampling == Sampling::RepeatNearest ? repeat_nearest_ : clamp_linear_;
  auto group = named(device_.create_bind_group({"gui.texture-group",
                                                layout_,
                                                {gpu::BindGroupEntry::of_view(0, e->view),
                                                 gpu::BindGroupEntry::of_sampler(1, sampler)}}),
                     "texture group");
  if (!group) return Err{group.error()};
  Bound& b = groups_[key];
  b.group = *group;
  b.view = e->view;
  b.revision = e->revision;
  return &b.group;
}

Result<void> Painter::paint(gpu::CommandEncoder& encoder, ContextData& context,
                            const ImDrawData* dd, const PaintTarget& target) {
  // Without geometry, no buffers are touched. A pass is still recorded, so a target with a clear
  // colour is still cleared.
  const bool has_geometry = dd != nullptr && dd->Valid && dd->TotalVtxCount > 0 &&
                            dd->TotalIdxCount > 0 && dd->DisplaySize.x > 0 && dd->DisplaySize.y > 0;
  gpu::Buffer vertices;
  gpu::Buffer indices;
  if (has_geometry) {
    if (auto r = upload_fonts(context); !r) return r;
    std::vector<PaintVertex>& vtx = vertex_bytes_;
    std::vector<ImDrawIdx>& idx = index_words_;
    vtx.clear();
    idx.clear();
    vtx.reserve(static_cast<size_t>(dd->TotalVtxCount));
    idx.reserve(static_cast<size_t>(dd->TotalIdxCount) + 2);
    // Points become clip space, with y flipped. For an 800×600 display at the origin, the point
    // (400, 150) becomes (0, 0.5).
    const float sx = 2.0f / dd->DisplaySize.x;
    const float sy = 2.0f / dd->DisplaySize.y;
    for (int n = 0; n < dd->CmdListsCount; ++n) {
      const ImDrawList* list = dd->CmdLists[n];
      for (const ImDrawVert& v : list->VtxBuffer) {
        vtx.push_back({(v.pos.x - dd->DisplayPos.x) * sx - 1.0f,
                       1.0f - (v.pos.y - dd->DisplayPos.y) * sy, v.uv.x, v.uv.y, v.col});
      }
      // Indices are copied per list without rebasing. draw_span adds each list's running index and
      // vertex offsets instead.
      idx.insert(idx.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
    }
    // Staged writes move whole 4-byte words.
    while ((idx.size() * sizeof(ImDrawIdx)) % 4 != 0) idx.push_back(0);
    const std::span<const uint8_t> vtx_bytes(reinterpret_cast<const uint8_t*>(vtx.data()),
                                             vtx.size() * sizeof(PaintVertex));
    const std::span<const uint8_t> idx_bytes(reinterpret_cast<const uint8_t*>(idx.data()),
                                             idx.size() * sizeof(ImDrawIdx));
    // A second paint into an encoder still open must not rewrite what the
    // first one's pass reads.
    const bool same_encoder = !last_encoder_.expired() && last_encoder_.lock() == encoder.impl();
    // last_encoder_ is weak, so an encoder that has since been destroyed never counts as the same
    // one.
    last_encoder_ = encoder.impl();
    auto fit = [&](gpu::Buffer& kept, std::span<const uint8_t> bytes, const char* label,
                   const char* what, gpu::BufferUsage usage) -> Result<gpu::Buffer> {
      // Within one open encoder, each paint gets fresh buffers that start filled, and the kept
      // buffers stay as they are.
      if (same_encoder) {
        return named(device_.create_buffer_init({label, bytes.size(), usage}, bytes), what);
      }
      // Kept buffers only grow, doubling from their current size or from 4096. For 10000 bytes and
      // no buffer, that goes 4096, then 8192, then 16384. Writes start at offset 0, and the draws
      // read only the bytes they index.
      if (!kept || kept.size() < bytes.size()) {
        uint64_t room = kept ? kept.size() : 4096;
        while (room < bytes.size()) room *= 2;
        auto made = named(device_.create_buffer({label, room, usage}), what);
        if (!made) return Err{made.error()};
        kept = *made;
      }
      if (auto w = queue_.write_buffer(kept, 0, bytes); !w) {
        return Err{std::string("gui painter: ") + what + ": " + w.error()};
      }
      return kept;
    };
    auto vb = fit(vertex_buffer_, vtx_bytes, "gui.vertices", "vertex buffer",
                  gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    if (!vb) return Err{vb.error()};
    auto ib = fit(index_buffer_, idx_bytes, "gui.indices", "index buffer",
                  gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst);
    if (!ib) return Err{ib.error()};
    vertices = *vb;
    indices = *ib;
  }

  // The encoded twin view of an sRGB target, where the texture offers one.
  const Pipelines* pipelines = &display_;
  gpu::TextureView view = target.view;
  if (gpu::is_srgb_format(target.view.format())) {
    auto twin = target.view.texture().create_view(
        {"gui.encoded-view", gpu::encoded_twin(target.view.format())});
    if (twin.ok()) {
      view = *twin;
    } else {
      pipelines = &linear_;
      if (!warned_linear_) {
        std::fprintf(stderr, "gui: the target has no encoded view; blending in linear light\n");
        warned_linear_ = true;
      }
    }
  }

  // The draw commands in order; `mark` is the backdrop's end, if any.
  struct Span {
    size_t begin = 0;
    size_t end = SIZE_MAX;
  };
  // The mark's number is the count of commands before it, which matches the k that backdrop_key
  // and draw_span count.
  std::optional<size_t> mark;
  if (has_geometry) {
    size_t k = 0;
    for (int n = 0; n < dd->CmdListsCount && !mark; ++n) {
      for (const ImDrawCmd& cmd : dd->CmdLists[n]->CmdBuffer) {
        if (cmd.UserCallback == &backdrop_end_mark) {
          mark = k;
          break;
        }
        ++k;
      }
    }
  }

  const float width = static_cast<float>(target.width);
  const float height = static_cast<float>(target.height);
  // Records the draw commands numbered within `span` into a pass.
  auto draw_span = [&](gpu::RenderPass& pass, Span span) -> Result<void> {
    if (!has_geometry) return {};
    pass.set_viewport(0, 0, width, height);
    pass.set_vertex_buffer(0, vertices);
    pass.set_index_buffer(
        indices, sizeof(ImDrawIdx) == 2 ? gpu::IndexFormat::Uint16 : gpu::IndexFormat::Uint32);
    // The last bound pipeline and group are tracked to skip repeated set calls. A pipeline switch
    // resets the bound group so the group is set again after it.
    const gpu::RenderPipeline* bound_pipeline = nullptr;
    const gpu::BindGroup* bound_group = nullptr;
    // These offsets add up over every list, including commands outside the span, so offsets into
    // the joined buffers stay right whatever span is drawn.
    uint32_t global_idx = 0;
    int32_t global_vtx = 0;
    size_t k = 0;
    for (int n = 0; n < dd->CmdListsCount; ++n) {
      const ImDrawList* list = dd->CmdLists[n];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        const size_t number = k++;
        if (number < span.begin || number >= span.end) continue;
        if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
        const std::optional<Scissor> scissor = scissor_of(cmd, *dd, width, height);
        if (!scissor) continue;
        const gpu::RenderPipeline* pipeline = &pipelines->color;
        const gpu::BindGroup* group = nullptr;
        // Font atlas commands use the atlas pipeline with the group chosen by upload_fonts. All
        // other commands use the colour pipeline.
        if (reinterpret_cast<uintptr_t>(cmd.TextureId) == kFontAtlasId) {
          pipeline = &pipelines->atlas;
          group = &atlas_group_;
        } else {
          auto g = group_for(context, cmd.TextureId);
          if (!g) return Err{g.error()};
          group = *g;
          if (group == nullptr) {
            // An id nobody registered draws nothing; said once per painter.
            if (!warned_unknown_texture_) {
              std::fprintf(stderr, "gui: a draw command names an unregistered texture\n");
              warned_unknown_texture_ = true;
            }
            continue;
          }
        }
        if (pipeline != bound_pipeline) {
          pass.set_pipeline(*pipeline);
          bound_pipeline = pipeline;
          bound_group = nullptr;
        }
        if (group != bound_group) {
          pass.set_bind_group(0, *group);
          bound_group = group;
        }
        pass.set_scissor_rect(scissor->x, scissor->y, scissor->width, scissor->height);
        pass.draw_indexed(cmd.ElemCount, 1, global_idx + cmd.IdxOffset,
                          global_vtx + static_cast<int32_t>(cmd.VtxOffset), 0);
      }
      global_idx += static_cast<uint32_t>(list->IdxBuffer.Size);
      global_vtx += list->VtxBuffer.Size;
    }
    return {};
  };
  // On an sRGB view, the clear colour is converted to linear because the store encodes it again.
  // For example, byte 5 gives 5/255 ≈ 0.0196, which is at or below 0.04045, so it becomes about
  // 0.00152. Alpha is never converted.
  auto attachment = [&](const gpu::TextureView& onto, bool clear) {
    gpu::RenderPassColorAttachment color;
    color.view = onto;
    color.store_op = gpu::StoreOp::Store;
    if (clear) {
      color.load_op = gpu::LoadOp::Clear;
      const bool srgb = gpu::is_srgb_format(onto.format());
      auto lin = [srgb](uint8_t b) { return srgb ? srgb_to_linear(b) : b / 255.0; };
      color.clear_value = {lin(target.clear->r), lin(target.clear->g), lin(target.clear->b),
                           target.clear->a / 255.0};
    } else {
      color.load_op = gpu::LoadOp::Load;
    }
    return color;
  };
  // The pass is ended even when drawing fails, and the draw result is then returned.
  auto paint_span = [&](const gpu::TextureView& onto, bool clear, Span span) -> Result<void> {
    gpu::RenderPass pass =
        encoder.begin_render_pass({"gui.pass", {attachment(onto, clear)}, std::nullopt});
    auto drawn = draw_span(pass, span);
    pass.end();
    return drawn;
  };

  // A frame with a backdrop over a cleared target that takes copies: the
  // backdrop comes from the one kept when it is the same as last time.
  const gpu::Texture texture = target.view.texture();
  // The backdrop is reused by copying one whole texture into another. That needs a target texture
  // that accepts copies, has one sample, one mip level and one layer, and matches the target's
  // size.
  const bool copyable = mark && target.clear &&
                        gpu::has_any(texture.usage(), gpu::TextureUsage::CopyDst) &&
                        texture.sample_count() == 1 && texture.mip_level_count() == 1 &&
                        texture.width() == target.width && texture.height() == target.height &&
                        texture.size().depth_or_array_layers == 1;
  std::vector<uint8_t>& key = key_scratch_;
  // backdrop_key is called only when copyable, which guarantees the mark exists. Otherwise every
  // command is drawn in a single pass.
  if (!copyable || !backdrop_key(key, context, *dd, *mark, target, view.format())) {
    return paint_span(view, target.clear.has_value(), Span{});
  }
  // When the view uses the encoded twin, the backdrop texture lists that format so it can be
  // viewed the same way.
  const bool twin = view.format() != texture.format();
  // A backdrop of the wrong size or format is replaced. Its key is then emptied so the next step
  // repaints it.
  if (!backdrop_ || backdrop_.width() != target.width || backdrop_.height() != target.height ||
      backdrop_.format() != texture.format()) {
    gpu::TextureDescriptor td;
    td.label = "gui.backdrop";
    td.size = {target.width, target.height, 1};
    td.format = texture.format();
    td.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
    if (twin) td.view_formats = {view.format()};
    auto made = named(device_.create_texture(td), "backdrop");
    if (!made) return Err{made.error()};
    backdrop_ = *made;
    backdrop_key_.clear();
  }
  // The backdrop is repainted, cleared and with commands [0, mark), only when the key differs. The
  // swap stores the new key and leaves the old key's storage in key_scratch_ to be reused next
  // time.
  if (key != backdrop_key_) {
    auto onto = named(backdrop_.create_view({"gui.backdrop-view", view.format()}), "backdrop view");
    if (!onto) return Err{onto.error()};
    if (auto r = paint_span(*onto, true, Span{0, *mark}); !r) {
      backdrop_key_.clear();
      return r;
    }
    backdrop_key_.swap(key);
    ++backdrops_drawn_;
  }
  gpu::ImageCopyTexture from;
  from.texture = backdrop_;
  gpu::ImageCopyTexture to;
  to.texture = texture;
  // The copy covers the whole target. Drawing then resumes after the mark with a Load pass, so the
  // copied backdrop stays underneath.
  encoder.copy_texture_to_texture(from, to, {target.width, target.height, 1});
  auto rest = paint_span(view, false, Span{*mark + 1, SIZE_MAX});
  // A paint that failed is not submitted, and neither is the backdrop it drew.
  if (!rest) backdrop_key_.clear();
  return rest;
}

// Each call records on a new encoder. When paint fails, nothing is finished or submitted.
Result<void> Painter::paint_and_submit(ContextData& context, const ImDrawData* draw_data,
                                       const PaintTarget& target) {
  gpu::CommandEncoder encoder = device_.create_command_encoder("gui.paint");
  if (auto r = paint(encoder, context, draw_data, target); !r) return r;
  auto cb = encoder.finish();
  if (!cb) return Err{"gui painter: " + cb.error()};
  auto s = queue_.submit(*cb);
  if (!s) return Err{"gui painter: submit: " + s.error()};
  return {};
}

}  // namespace gui
