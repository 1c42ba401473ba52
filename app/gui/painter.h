#pragma once
// Paints one GUI frame's draw data onto a colour target over the GPU layer.
// Vertex colours are 8-bit sRGB with straight alpha, and the GUI means them
// in display space: translucent colours blend straight "over" on the encoded
// values, colour (a, 1 - a), alpha (1, 1 - a). On an sRGB target the painter
// draws through the target's encoded twin view (the texture lists the twin
// among its view formats); a target that cannot be viewed so is painted in
// linear light instead, said once on stderr. Opaque colours land exactly
// either way.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <imgui.h>

#include "gpu/device.h"
#include "gui/atlas_textures.h"
#include "gui/color.h"
#include "gui/context.h"

namespace gui {

// One vertex as the painter uploads it.
struct PaintVertex {
  float x, y;  // clip space
  float u, v;
  uint32_t color;  // sRGB bytes, straight alpha
};

struct PaintTarget {
  gpu::TextureView view;
  uint32_t width = 1;  // pixels
  uint32_t height = 1;
  // Clear to this colour first (sRGB bytes, alpha as given); none loads the
  // target's contents.
  std::optional<Color32> clear;
};

// Ends a frame's backdrop: what the draw data holds before this mark (this
// list's commands so far and every list under it) is the backdrop. A painter
// whose target takes copies keeps the last backdrop it drew and, while the
// next frame's backdrop is the same geometry over the same target, copies it
// instead of blending it again: the same bytes, drawn once. The menu's
// background, several screens of translucent layers, is one.
void end_backdrop(ImDrawList& list);

class Painter {
 public:
  // Made once for a target colour format (sRGB formats are what it is meant
  // for). The font atlases come from `atlases`, the device's cache that its
  // other painters share; without one the painter uploads into a cache of
  // its own, which keeps the atlases' CPU pixels.
  static skorv3d_contract::Result<Painter> create(const gpu::Device& device,
                                                  gpu::TextureFormat format,
                                                  std::shared_ptr<AtlasTextures> atlases = nullptr);

  // Records one render pass onto the target: clip rectangles become scissor
  // rectangles (scaled by the draw data's framebuffer scale), vertex offsets
  // are honoured, textures come from the context's registry (uploaded on
  // first use through the queue). Draw data may be null (nothing but the
  // optional clear). The vertex and index buffers are kept and rewritten
  // through the queue from one paint to the next, so a paint's commands are
  // submitted before the painter paints into another encoder; a second paint
  // into the same encoder gets buffers of its own.
  skorv3d_contract::Result<void> paint(gpu::CommandEncoder& encoder, ContextData& context,
                                       const ImDrawData* draw_data, const PaintTarget& target);

  // Encodes, paints and submits in one go.
  skorv3d_contract::Result<void> paint_and_submit(ContextData& context, const ImDrawData* draw_data,
                                                  const PaintTarget& target);

  gpu::TextureFormat format() const { return format_; }

  // How many backdrops this painter has drawn rather than copied.
  uint64_t backdrops_drawn() const { return backdrops_drawn_; }

 private:
  struct Bound {
    gpu::BindGroup group;
    gpu::TextureView view;
    uint64_t revision = 0;
  };
  skorv3d_contract::Result<void> upload_fonts(ContextData& context);
  skorv3d_contract::Result<const gpu::BindGroup*> group_for(ContextData& context, ImTextureID id);

  gpu::Device device_;
  gpu::Queue queue_;
  gpu::TextureFormat format_ = gpu::TextureFormat::Undefined;
  gpu::BindGroupLayout layout_;
  struct Pipelines {
    gpu::RenderPipeline color;  // RGBA textures
    gpu::RenderPipeline atlas;  // the one-channel font atlas
  };
  Pipelines display_;  // on the encoded values
  Pipelines linear_;   // sRGB targets without an encoded twin view
  bool warned_linear_ = false;
  gpu::Sampler repeat_nearest_;
  gpu::Sampler clamp_linear_;
  std::shared_ptr<AtlasTextures> atlas_textures_;
  // The bind group of every atlas this painter has drawn with (a handful
  // per process: atlases are shared and live as long as the process).
  std::map<const ImFontAtlas*, gpu::BindGroup> atlas_groups_;
  gpu::BindGroup atlas_group_;  // the one of the context being painted
  // Bind groups of the last context painted (by serial), per texture id.
  uint64_t groups_serial_ = 0;
  std::map<uintptr_t, Bound> groups_;
  bool warned_unknown_texture_ = false;
  // The geometry of the last paint, on the CPU and on the GPU, kept for its
  // room; the GPU buffers grow by doubling and never shrink.
  std::vector<PaintVertex> vertex_bytes_;
  std::vector<ImDrawIdx> index_words_;
  gpu::Buffer vertex_buffer_;
  gpu::Buffer index_buffer_;
  std::weak_ptr<void> last_encoder_;
  // The last backdrop drawn, and what it was drawn from.
  gpu::Texture backdrop_;
  std::vector<uint8_t> backdrop_key_;
  std::vector<uint8_t> key_scratch_;
  uint64_t backdrops_drawn_ = 0;
};

}  // namespace gui
