// The command encoder outside its passes: the textures and buffers it
// uses and the layouts it leaves them in, the copies, which record straight
// into its command buffer, and its finish. A render pass, which records into
// a list of its own and replays it when it ends, is render_pass.cpp.
#include "gpu/command.h"

#include <algorithm>

#include "gpu/command_impl.h"
#include "gpu/label.h"
#include "gpu/vk_convert.h"

namespace gpu {

// --- CommandEncoderImpl ------------------------------------------------------

void CommandEncoderImpl::use_buffer(const std::shared_ptr<BufferImpl>& buffer) {
  // Keeps each buffer once, in first-use order. The raw-pointer set catches repeats, and the
  // vector holds the references that finish hands to the command buffer, so copying the same
  // buffer twice adds it once.
  if (buffer_set.insert(buffer.get()).second) buffers.push_back(buffer);
}

void CommandEncoderImpl::use_texture(const std::shared_ptr<TextureImpl>& texture,
                                     VkImageLayout layout,
                                     std::vector<VkImageMemoryBarrier2>& out) {
  // The first use records the layout as both initial and current and emits no barrier, since that
  // starting layout is set up at submission. A later use in another layout adds one barrier from
  // current and moves current on. Example: a copy out (TRANSFER_SRC) then a copy in (TRANSFER_DST)
  // gives initial TRANSFER_SRC, one barrier, and current TRANSFER_DST.
  auto it = texture_index.find(texture.get());
  if (it == texture_index.end()) {
    texture_index[texture.get()] = textures.size();
    textures.push_back({texture, layout, layout});
    return;
  }
  TextureUse& use = textures[it->second];
  if (use.current != layout) {
    out.push_back(layout_barrier(*texture, use.current, layout));
    use.current = layout;
  }
}

// An encoder still holding its pool (never finished, or finish failed) resets it and puts it on
// the device's free list under the device mutex. finish clears pool on success, so then the
// command buffer returns it instead.
CommandEncoderImpl::~CommandEncoderImpl() {
  if (!pool) return;
  std::lock_guard lock(device->mutex);
  device->give_back_pool_locked(pool);
}

// Returns the pool only while this object still holds it; the reset inside give_back_pool_locked
// discards the recorded commands.
CommandBufferImpl::~CommandBufferImpl() {
  if (!pool) return;
  std::lock_guard lock(device->mutex);
  device->give_back_pool_locked(pool);
}

// --- CommandEncoder -----------------------------------------------------------

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                                           const Buffer& destination, uint64_t destination_offset,
                                           uint64_t size) {
  CommandEncoderImpl& e = *impl_;
  const std::string where = "copy_buffer_to_buffer: ";
  // Each check calls fail, which keeps only the first message and lets the caller go on. finish
  // turns that message into its error, so a bad copy records nothing but does not block later
  // calls.
  if (e.finished || e.pass_open) return e.fail(where + "the encoder is finished or in a pass");
  if (!source || !destination) return e.fail(where + "a buffer is missing");
  const BufferImpl& s = *source.impl();
  const BufferImpl& d = *destination.impl();
  if (!has_any(s.desc.usage, BufferUsage::CopySrc)) {
    return e.fail(where + "buffer " + quoted_label(s.desc.label) + " lacks copy-source usage");
  }
  if (!has_any(d.desc.usage, BufferUsage::CopyDst)) {
    return e.fail(where + "buffer " + quoted_label(d.desc.label) + " lacks copy-destination usage");
  }
  if (source_offset % 4 || destination_offset % 4 || size % 4) {
    return e.fail(where + "offsets and size must be multiples of 4");
  }
  // Each offset is checked against the size before it is subtracted, so the unsigned differences
  // cannot wrap. Example: a 256-byte source, offset 240 and size 32 fails because 32 > 256 - 240 =
  // 16.
  if (source_offset > s.desc.size || size > s.desc.size - source_offset ||
      destination_offset > d.desc.size || size > d.desc.size - destination_offset) {
    return e.fail(where + "the range reaches past the end of a buffer");
  }
  // Overlap is possible only within one buffer, and two half-open ranges overlap when each starts
  // before the other ends. Offsets 0 and 64 with size 64 touch but do not overlap.
  if (&s == &d && source_offset < destination_offset + size &&
      destination_offset < source_offset + size) {
    return e.fail(where + "source and destination ranges overlap");
  }
  // A zero-size copy is validated like any other, but it records nothing and keeps neither buffer.
  if (size == 0) return;
  e.use_buffer(source.impl());
  e.use_buffer(destination.impl());
  // A full memory barrier with no image barriers orders this copy after every earlier command in
  // the buffer, whatever those commands wrote.
  record_barrier(e.cb, {});
  VkBufferCopy region{source_offset, destination_offset, size};
  vkCmdCopyBuffer(e.cb, s.buffer, d.buffer, 1, &region);
}

namespace {

// Where a copy goes wrong on its texture side (its source when `is_source`,
// else its destination); empty when that side is sound.
std::string check_copy_side(const std::string& where, const ImageCopyTexture& side, Extent3d size,
                            bool is_source) {
  // Both callers check that the texture handle is non-empty before this runs.
  const TextureImpl& t = *side.texture.impl();
  const TextureUsage needed = is_source ? TextureUsage::CopySrc : TextureUsage::CopyDst;
  if (!has_any(t.desc.usage, needed)) {
    return where + "texture " + quoted_label(t.desc.label) +
           (is_source ? " lacks copy-source usage" : " lacks copy-destination usage");
  }
  if (!t.usable) return where + "texture " + quoted_label(t.desc.label) + " is gone";
  // Only single-sampled textures take part in copies, in either direction.
  if (t.desc.sample_count != 1) {
    return where + "texture " + quoted_label(t.desc.label) + " is multisampled";
  }
  if (side.mip_level >= t.desc.mip_level_count) return where + "mip level outside the texture";
  // Width and height shrink with the mip level: a 100-wide texture at mip 3 is 100 >> 3 = 12 wide,
  // and a 1-wide one stays 1 at any level. Depth and array layers are compared with the full
  // depth_or_array_layers.
  const uint32_t mw = mip_extent(t.desc.size.width, side.mip_level);
  const uint32_t mh = mip_extent(t.desc.size.height, side.mip_level);
  // The sums are taken in 64 bits, so an origin near the uint32 limit cannot wrap past the check.
  if (uint64_t{side.origin.x} + size.width > mw || uint64_t{side.origin.y} + size.height > mh ||
      uint64_t{side.origin.z} + size.depth_or_array_layers > t.desc.size.depth_or_array_layers) {
    return where + "the " + size_text(size.width, size.height) + " region at (" +
           std::to_string(side.origin.x) + ", " + std::to_string(side.origin.y) +
           ") reaches past mip " + std::to_string(side.mip_level) + " of texture " +
           quoted_label(t.desc.label) + " (" + size_text(mw, mh) + ")";
  }
  return {};
}

// The checks shared by both directions of texture-buffer copies; empty when
// the copy is sound.
std::string check_texture_copy(const char* where, const ImageCopyTexture& tex,
                               const ImageCopyBuffer& buf, Extent3d size, bool texture_is_source) {
  const std::string w = where;
  if (!tex.texture || !buf.buffer) return w + "a texture or buffer is missing";
  const TextureImpl& t = *tex.texture.impl();
  const BufferImpl& b = *buf.buffer.impl();
  // When the texture is the source the buffer is the destination, so the buffer needs the opposite
  // usage to the texture's.
  if (texture_is_source && !has_any(b.desc.usage, BufferUsage::CopyDst)) {
    return w + "buffer " + quoted_label(b.desc.label) + " lacks copy-destination usage";
  }
  if (!texture_is_source && !has_any(b.desc.usage, BufferUsage::CopySrc)) {
    return w + "buffer " + quoted_label(b.desc.label) + " lacks copy-source usage";
  }
  // The texture side is checked before any layout rule, so its error wins when both sides are
  // wrong.
  if (auto why = check_copy_side(w, tex, size, texture_is_source); !why.empty()) return why;
  const uint32_t texel = bytes_per_texel(t.desc.format);
  const TextureDataLayout& l = buf.layout;
  if (l.bytes_per_row % kCopyBytesPerRowAlignment != 0) {
    return w + "bytes per row " + std::to_string(l.bytes_per_row) + " is not a multiple of " +
           std::to_string(kCopyBytesPerRowAlignment);
  }
  // A row must hold the copy's width in texels: 10 texels of a 4-byte format need at least 40
  // bytes per row.
  if (uint64_t{l.bytes_per_row} < uint64_t{size.width} * texel) {
    return w + "bytes per row " + std::to_string(l.bytes_per_row) + " is less than a row of " +
           std::to_string(uint64_t{size.width} * texel);
  }
  // A rows_per_image of 0 means the copy height, as in copy_region's bufferImageHeight.
  const uint32_t rows = l.rows_per_image ? l.rows_per_image : size.height;
  if (rows < size.height) return w + "rows per image is less than the copy height";
  if (l.offset % texel != 0) return w + "the buffer offset is not a multiple of the texel size";
  // An empty copy needs no buffer bytes, so the size check below is skipped, though the layout
  // rules above still applied.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return {};
  // The last byte touched lies in the last row of the last image, and only that row counts at its
  // true width rather than at bytes_per_row. Example: offset 0, bytes_per_row 256, rows 4, height
  // 4, 2 layers, width 10 at 4 bytes gives 256 * (4 * 1 + 3) + 40 = 1832 bytes.
  const uint64_t need =
      l.offset +
      uint64_t{l.bytes_per_row} *
          (uint64_t{rows} * (size.depth_or_array_layers - 1) + (size.height - 1)) +
      uint64_t{size.width} * texel;
  if (need > b.desc.size) {
    return w + "the copy needs " + std::to_string(need) + " bytes of buffer " +
           quoted_label(b.desc.label) + ", which has " + std::to_string(b.desc.size);
  }
  return {};
}

VkBufferImageCopy copy_region(const ImageCopyTexture& tex, const ImageCopyBuffer& buf,
                              Extent3d size) {
  const TextureImpl& t = *tex.texture.impl();
  const uint32_t texel = bytes_per_texel(t.desc.format);
  VkBufferImageCopy region{};
  region.bufferOffset = buf.layout.offset;
  // Vulkan takes the row pitch in texels, so the byte pitch is divided by the texel size: 256
  // bytes of a 4-byte format is 64.
  region.bufferRowLength = buf.layout.bytes_per_row / texel;
  region.bufferImageHeight = buf.layout.rows_per_image ? buf.layout.rows_per_image : size.height;
  // origin.z and the copy depth pick array layers, while the image offset and extent stay flat
  // with z 0 and depth 1. The aspect comes from the texture itself.
  region.imageSubresource = {t.aspect, tex.mip_level, tex.origin.z, size.depth_or_array_layers};
  region.imageOffset = {static_cast<int32_t>(tex.origin.x), static_cast<int32_t>(tex.origin.y), 0};
  region.imageExtent = {size.width, size.height, 1};
  return region;
}

}  // namespace

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source,
                                            const ImageCopyBuffer& destination,
                                            Extent3d copy_size) {
  CommandEncoderImpl& e = *impl_;
  if (e.finished || e.pass_open) {
    return e.fail("copy_texture_to_buffer: the encoder is finished or in a pass");
  }
  std::string why =
      check_texture_copy("copy_texture_to_buffer: ", source, destination, copy_size, true);
  if (!why.empty()) return e.fail(why);
  if (copy_size.width == 0 || copy_size.height == 0 || copy_size.depth_or_array_layers == 0) {
    return;
  }
  // use_texture may add a layout barrier for the source. record_barrier then emits it with the
  // full memory barrier, before the copy that needs TRANSFER_SRC_OPTIMAL.
  std::vector<VkImageMemoryBarrier2> barriers;
  e.use_texture(source.texture.impl(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, barriers);
  e.use_buffer(destination.buffer.impl());
  record_barrier(e.cb, barriers);
  const VkBufferImageCopy region = copy_region(source, destination, copy_size);
  vkCmdCopyImageToBuffer(e.cb, source.texture.impl()->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         destination.buffer.impl()->buffer, 1, &region);
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& source,
                                            const ImageCopyTexture& destination,
                                            Extent3d copy_size) {
  CommandEncoderImpl& e = *impl_;
  if (e.finished || e.pass_open) {
    return e.fail("copy_buffer_to_texture: the encoder is finished or in a pass");
  }
  // The texture is the destination here, so the helper is told it is not the source, and the
  // buffer must then allow copy-source.
  std::string why =
      check_texture_copy("copy_buffer_to_texture: ", destination, source, copy_size, false);
  if (!why.empty()) return e.fail(why);
  if (copy_size.width == 0 || copy_size.height == 0 || copy_size.depth_or_array_layers == 0) {
    return;
  }
  std::vector<VkImageMemoryBarrier2> barriers;
  e.use_texture(destination.texture.impl(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, barriers);
  e.use_buffer(source.buffer.impl());
  record_barrier(e.cb, barriers);
  const VkBufferImageCopy region = copy_region(destination, source, copy_size);
  vkCmdCopyBufferToImage(e.cb, source.buffer.impl()->buffer, destination.texture.impl()->image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& source,
                                             const ImageCopyTexture& destination,
                                             Extent3d copy_size) {
  CommandEncoderImpl& e = *impl_;
  const std::string where = "copy_texture_to_texture: ";
  if (e.finished || e.pass_open) return e.fail(where + "the encoder is finished or in a pass");
  if (!source.texture || !destination.texture) return e.fail(where + "a texture is missing");
  // Checked before the per-side checks, whatever mips or regions the two sides name.
  if (source.texture == destination.texture) {
    return e.fail(where + "a texture cannot be copied onto itself");
  }
  // Each side is checked in its own role, so the source needs copy-source usage and the
  // destination copy-destination usage; the first failing side is reported.
  for (const auto& [side, is_source] : {std::pair{&source, true}, std::pair{&destination, false}}) {
    if (auto why = check_copy_side(where, *side, copy_size, is_source); !why.empty()) {
      return e.fail(why);
    }
  }
  const TextureImpl& s = *source.texture.impl();
  const TextureImpl& d = *destination.texture.impl();
  if (s.desc.format != d.desc.format) {
    return e.fail(where + "textures " + quoted_label(s.desc.label) + " and " +
                  quoted_label(d.desc.label) + " differ in format");
  }
  if (copy_size.width == 0 || copy_size.height == 0 || copy_size.depth_or_array_layers == 0) {
    return;
  }
  // Both textures' transitions go into one barrier batch, recorded before the copy.
  std::vector<VkImageMemoryBarrier2> barriers;
  e.use_texture(source.texture.impl(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, barriers);
  e.use_texture(destination.texture.impl(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, barriers);
  record_barrier(e.cb, barriers);
  VkImageCopy region{};
  region.srcSubresource = {s.aspect, source.mip_level, source.origin.z,
                           copy_size.depth_or_array_layers};
  region.srcOffset = {static_cast<int32_t>(source.origin.x), static_cast<int32_t>(source.origin.y),
                      0};
  region.dstSubresource = {d.aspect, destination.mip_level, destination.origin.z,
                           copy_size.depth_or_array_layers};
  region.dstOffset = {static_cast<int32_t>(destination.origin.x),
                      static_cast<int32_t>(destination.origin.y), 0};
  region.extent = {copy_size.width, copy_size.height, 1};
  vkCmdCopyImage(e.cb, s.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

Result<CommandBuffer> CommandEncoder::finish() {
  CommandEncoderImpl& e = *impl_;
  // A second finish returns its own error at once and leaves the recorded error alone.
  if (e.finished)
    return Err{"finish " + quoted_label(e.label) + ": the encoder was finished already"};
  // An open pass is recorded as an error, but the command buffer is still closed below, so its
  // pool can be reset when it is returned.
  if (e.pass_open) e.fail("finish " + quoted_label(e.label) + ": a render pass is still open");
  e.finished = true;
  // Closes the debug label opened by create_command_encoder.
  e.device->end_label(e.cb);
  vkEndCommandBuffer(e.cb);
  // On error the encoder keeps its pool, and its destructor returns it.
  if (!e.error.empty()) return Err{e.error};
  auto cb = std::make_shared<CommandBufferImpl>();
  cb->device = e.device;
  cb->label = e.label;
  cb->pool = e.pool;
  // Clearing pool here hands ownership to the command buffer, so only one destructor returns the
  // pool.
  e.pool = nullptr;
  cb->cb = e.cb;
  cb->keep_alive = std::move(e.keep_alive);
  // Buffers and textures move with the command buffer. The lookup set and index map stay behind,
  // since a finished encoder records nothing more.
  cb->buffers = std::move(e.buffers);
  cb->textures = std::move(e.textures);
  return CommandBuffer(std::move(cb));
}
}  // namespace gpu
