#pragma once
// Internal: command encoders, passes and finished command buffers. A pass
// records into a list that is replayed into Vulkan when it ends, so that
// every layout transition its bind groups need goes in front of it.
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/command.h"
#include "gpu/device_impl.h"
#include "gpu/resource_impl.h"

namespace gpu {

// "WxH", as the encoder's and the passes' errors give a size.
inline std::string size_text(uint32_t w, uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// A texture side's size at a mip level, never below one texel.
inline uint32_t mip_extent(uint32_t size, uint32_t level) {
  return std::max(size >> level, 1u);
}

// How one command buffer uses a texture: the layout its first use expects
// (made true at submission) and the layout it leaves behind.
struct TextureUse {
  std::shared_ptr<TextureImpl> texture;
  VkImageLayout initial = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageLayout current = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct CommandEncoderImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  PooledCommands* pool = nullptr;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  std::string error;
  bool pass_open = false;
  bool finished = false;
  std::vector<std::shared_ptr<void>> keep_alive;
  std::vector<std::shared_ptr<BufferImpl>> buffers;
  std::unordered_set<const BufferImpl*> buffer_set;
  std::vector<TextureUse> textures;
  std::unordered_map<const TextureImpl*, size_t> texture_index;

  void fail(const std::string& message) {
    if (error.empty()) error = message;
  }
  void use_buffer(const std::shared_ptr<BufferImpl>& buffer);
  // Notes that `texture` must be in `layout` from here on; a change within
  // this encoder becomes an image barrier in `out`.
  void use_texture(const std::shared_ptr<TextureImpl>& texture, VkImageLayout layout,
                   std::vector<VkImageMemoryBarrier2>& out);
  ~CommandEncoderImpl();
};

struct CommandBufferImpl {
  std::shared_ptr<DeviceImpl> device;
  std::string label;
  PooledCommands* pool = nullptr;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  bool submitted = false;
  std::vector<std::shared_ptr<void>> keep_alive;
  std::vector<std::shared_ptr<BufferImpl>> buffers;
  std::vector<TextureUse> textures;
  ~CommandBufferImpl();
};

struct PassCommand {
  enum class Kind {
    Pipeline,
    BindGroup,
    VertexBuffer,
    IndexBuffer,
    Viewport,
    Scissor,
    Draw,
    DrawIndexed
  };
  Kind kind = Kind::Draw;
  const RenderPipelineImpl* pipeline = nullptr;
  const BindGroupImpl* group = nullptr;
  uint32_t index = 0;
  uint32_t offsets_begin = 0;
  uint32_t offsets_count = 0;
  VkBuffer buffer = VK_NULL_HANDLE;
  uint64_t offset = 0;
  VkIndexType index_type = VK_INDEX_TYPE_UINT32;
  VkViewport viewport{};
  VkRect2D scissor{};
  uint32_t count = 0, instances = 0, first = 0, first_instance = 0;
  int32_t base_vertex = 0;
};

struct RenderPassImpl {
  std::shared_ptr<CommandEncoderImpl> encoder;
  std::string label;
  RenderPassDescriptor desc;
  bool ended = false;
  bool valid = true;
  uint32_t width = 0, height = 0, sample_count = 1;
  std::vector<TextureFormat> color_formats;
  TextureFormat depth_format = TextureFormat::Undefined;
  bool depth_read_only = false;
  std::vector<PassCommand> commands;
  std::vector<uint32_t> offsets;
  std::vector<std::shared_ptr<TextureImpl>> sampled;
  std::unordered_set<const TextureImpl*> attachments;
  // Record-time state, to report misuse where it happens.
  std::shared_ptr<RenderPipelineImpl> pipeline;
  std::array<const BindGroupImpl*, 8> groups{};
  uint32_t vertex_slots = 0;  // bit per slot set
  bool index_set = false;
  uint64_t index_buffer_size = 0;

  void fail(const std::string& message);
  bool ready_to_draw(bool indexed);
  void record_end();
};

}  // namespace gpu
