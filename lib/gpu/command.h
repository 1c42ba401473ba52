#pragma once
// Command encoders, render passes and finished command buffers. Barriers and
// image layouts are the layer's business: callers only say what they use.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/binding.h"
#include "gpu/buffer.h"
#include "gpu/gpu_result.h"
#include "gpu/pipeline.h"
#include "gpu/texture.h"
#include "gpu/types.h"

namespace gpu {

struct CommandEncoderImpl;
struct CommandBufferImpl;
struct RenderPassImpl;

struct RenderPassColorAttachment {
  TextureView view;
  TextureView resolve_target;  // empty: no resolve
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;
};

struct RenderPassDepthStencilAttachment {
  TextureView view;
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1.0f;
  bool depth_read_only = false;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

struct ImageCopyTexture {
  Texture texture;
  uint32_t mip_level = 0;
  Origin3d origin;
  TextureAspect aspect = TextureAspect::All;
};

struct TextureDataLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;  // 0: the copy's height
};

struct ImageCopyBuffer {
  Buffer buffer;
  TextureDataLayout layout;
};

class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::shared_ptr<CommandBufferImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<CommandBufferImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<CommandBufferImpl> impl_;
};

// Records one render pass. Viewport and scissor rectangles are in pixels from
// the top-left corner, as in WebGPU. The pass ends at end() or when dropped;
// any misuse is kept and reported by CommandEncoder::finish.
class RenderPass {
 public:
  RenderPass() = default;
  explicit RenderPass(std::shared_ptr<RenderPassImpl> impl) : impl_(std::move(impl)) {}
  RenderPass(RenderPass&&) = default;
  RenderPass& operator=(RenderPass&& other);
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0,
                         uint64_t size = kWholeSize);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0,
                        uint64_t size = kWholeSize);
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                    float max_depth = 1.0f);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void end();

 private:
  std::shared_ptr<RenderPassImpl> impl_;
};

class CommandEncoder {
 public:
  CommandEncoder() = default;
  explicit CommandEncoder(std::shared_ptr<CommandEncoderImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<CommandEncoderImpl>& impl() const { return impl_; }

  // Only one pass may be open at a time; the encoder takes nothing else
  // until it ends.
  RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  void copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                             const Buffer& destination, uint64_t destination_offset, uint64_t size);
  // bytes_per_row must be a multiple of kCopyBytesPerRowAlignment.
  void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                              Extent3d copy_size);
  void copy_buffer_to_texture(const ImageCopyBuffer& source, const ImageCopyTexture& destination,
                              Extent3d copy_size);
  // Copies texels as they are stored: both textures single-sampled and of
  // one format, the region inside both, and never a texture onto itself.
  void copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination,
                               Extent3d copy_size);
  // The first misuse recorded on this encoder, if any, becomes the error.
  Result<CommandBuffer> finish();

 private:
  std::shared_ptr<CommandEncoderImpl> impl_;
};

}  // namespace gpu
