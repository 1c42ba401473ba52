/*
 * Uploads each font atlas to the GPU once per device and keeps its view, keyed by the atlas's
 * address. On first use, view_of reads the atlas's pixels through read_atlas_pixels and makes a
 * one-byte-a-texel texture. It uploads the pixels, then makes a view. With CpuPixels::Release, it
 * then tries on each call to drop the CPU pixels until that succeeds.
 */
#include "gui/atlas_textures.h"

#include <string>
#include <utility>

#include "gui/fonts.h"

namespace gui {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

AtlasTextures::AtlasTextures(gpu::Device device, CpuPixels pixels)
    : device_(std::move(device)), queue_(device_.queue()), pixels_(pixels) {}

Result<gpu::TextureView> AtlasTextures::view_of(ImFontAtlas& atlas) {
  auto it = atlases_.find(&atlas);
  if (it == atlases_.end()) {
    // This error stays the result if the callback never runs.
    Result<gpu::TextureView> made = Err{std::string("gui atlas: the atlas was not read")};
    auto read = read_atlas_pixels(atlas, [&](AtlasPixels pixels) {
      // An unbuilt atlas has no pixels and no size.
      if (pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0) {
        made = Err{std::string("gui atlas: the font atlas is not built")};
        return;
      }
      gpu::TextureDescriptor td;
      td.label = "gui.font-atlas";
      td.size = {static_cast<uint32_t>(pixels.width), static_cast<uint32_t>(pixels.height), 1};
      td.format = gpu::TextureFormat::R8Unorm;
      td.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
      auto tex = device_.create_texture(td);
      if (!tex) {
        made = Err{"gui atlas: font atlas: " + tex.error()};
        return;
      }
      gpu::ImageCopyTexture dst;
      dst.texture = *tex;
      const size_t bytes = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
      // Rows are width bytes each, so a 1024x512 atlas sends 524288 bytes.
      auto wr = queue_.write_texture(dst, {pixels.data, bytes}, {0, td.size.width, 0}, td.size);
      if (!wr) {
        made = Err{"gui atlas: font atlas upload: " + wr.error()};
        return;
      }
      auto view = tex->create_view();
      if (!view) {
        made = Err{"gui atlas: font atlas view: " + view.error()};
        return;
      }
      // The entry is added only after every step succeeds, so a failure leaves nothing cached and
      // the next call tries again.
      it = atlases_.emplace(&atlas, OnGpu{*tex, *view, false}).first;
      ++uploads_;
      made = *view;
    });
    // This error comes from a foreign atlas, or from pixels already dropped while a frame is open.
    if (!read) return Err{"gui atlas: " + read.error()};
    if (!made) return made;
  }
  // Let go once on the GPU; an open frame on the atlas puts it off to a
  // later call.
  OnGpu& on_gpu = it->second;
  if (pixels_ == CpuPixels::Release && !on_gpu.pixels_let_go) {
    // The release fails while a frame holds the atlas locked, and stays pending until it succeeds.
    on_gpu.pixels_let_go = release_atlas_pixels(atlas);
  }
  return on_gpu.view;
}

}  // namespace gui
