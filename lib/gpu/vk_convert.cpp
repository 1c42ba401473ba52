/*
 * Defines the format helpers declared with the value types and, in namespace vk, the functions
 * that turn each WebGPU-shaped value into its Vulkan counterpart. Most are switches over one enum
 * that end in a return after the switch, which gives the fallback for values outside the enum; for
 * several functions that fallback equals one of the listed cases. Flag sets are translated bit by
 * bit, so unknown bits are dropped. result_name and failure turn VkResult codes into the error
 * texts the layer reports.
 */
#include "gpu/vk_convert.h"

namespace gpu {

// R8Unorm takes 1 byte. The 8-bit four-channel formats and the 32-bit single-channel ones take 4,
// and Rgba16Float takes 8 (four 16-bit halves), so a 64-texel Rgba16Float row is 512 bytes.
// Undefined and out-of-range values give 0, and any size computed from that is 0 too.
uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb:
    case TextureFormat::R32Float:
    case TextureFormat::Depth32Float:
      return 4;
    case TextureFormat::Rgba16Float:
      return 8;
    case TextureFormat::Undefined:
      break;
  }
  return 0;
}

// A single comparison suffices because Depth32Float is the only depth format. A new depth format
// must be added here for aspect_of and image_usage to treat it as depth.
bool is_depth_format(TextureFormat format) {
  return format == TextureFormat::Depth32Float;
}

bool is_srgb_format(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

// Rgba8UnormSrgb gives Rgba8Unorm and Bgra8UnormSrgb gives Bgra8Unorm. Every other format,
// Undefined included, comes back unchanged.
TextureFormat encoded_twin(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8UnormSrgb:
      return TextureFormat::Rgba8Unorm;
    case TextureFormat::Bgra8UnormSrgb:
      return TextureFormat::Bgra8Unorm;
    default:
      return format;
  }
}

// The texts match the enumerator spellings. "?" is reached only for a value outside the enum.
const char* format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return "Undefined";
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
    case TextureFormat::R32Float:
      return "R32Float";
    case TextureFormat::Depth32Float:
      return "Depth32Float";
  }
  return "?";
}

const char* surface_status_name(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Good:
      return "Good";
    case SurfaceStatus::Suboptimal:
      return "Suboptimal";
    case SurfaceStatus::Timeout:
      return "Timeout";
    case SurfaceStatus::Outdated:
      return "Outdated";
    case SurfaceStatus::Lost:
      return "Lost";
    case SurfaceStatus::Occluded:
      return "Occluded";
  }
  return "?";
}

namespace vk {

// The eight defined formats map one to one onto Vulkan formats. Undefined and out-of-range values
// give VK_FORMAT_UNDEFINED.
VkFormat format(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb:
      return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb:
      return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Rgba16Float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::R32Float:
      return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::Depth32Float:
      return VK_FORMAT_D32_SFLOAT;
    case TextureFormat::Undefined:
      break;
  }
  return VK_FORMAT_UNDEFINED;
}

// Inverse of format(): each of the eight listed Vulkan formats maps back to its enumerator, so
// format(from_vk_format(x)) returns x for them. Any other VkFormat becomes Undefined.
TextureFormat from_vk_format(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UNORM:
      return TextureFormat::R8Unorm;
    case VK_FORMAT_R8G8B8A8_UNORM:
      return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_R8G8B8A8_SRGB:
      return TextureFormat::Rgba8UnormSrgb;
    case VK_FORMAT_B8G8R8A8_UNORM:
      return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_B8G8R8A8_SRGB:
      return TextureFormat::Bgra8UnormSrgb;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      return TextureFormat::Rgba16Float;
    case VK_FORMAT_R32_SFLOAT:
      return TextureFormat::R32Float;
    case VK_FORMAT_D32_SFLOAT:
      return TextureFormat::Depth32Float;
    default:
      return TextureFormat::Undefined;
  }
}

// Depth formats get the depth aspect alone, with no stencil. Everything else, Undefined included,
// is treated as colour.
VkImageAspectFlags aspect_of(TextureFormat format) {
  return is_depth_format(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkBufferUsageFlags buffer_usage(BufferUsage usage) {
  // Every buffer can be a copy source and destination: zero-filling at
  // creation and staged writes need it whatever the caller asked for.
  VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  // Only Index, Vertex, Uniform and Storage add bits; the Map and Copy flags add none. For
  // example, Vertex | CopyDst gives TRANSFER_SRC | TRANSFER_DST | VERTEX_BUFFER.
  if (has_any(usage, BufferUsage::Index)) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Vertex)) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Uniform)) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (has_any(usage, BufferUsage::Storage)) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  return flags;
}

VkImageUsageFlags image_usage(TextureUsage usage, TextureFormat format) {
  // As with buffers, both transfer bits are always set, so CopySrc and CopyDst add nothing.
  VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (has_any(usage, TextureUsage::TextureBinding)) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (has_any(usage, TextureUsage::StorageBinding)) flags |= VK_IMAGE_USAGE_STORAGE_BIT;
  // The attachment kind follows the format: RenderAttachment on Depth32Float gives
  // DEPTH_STENCIL_ATTACHMENT, and on Rgba8Unorm it gives COLOR_ATTACHMENT.
  if (has_any(usage, TextureUsage::RenderAttachment)) {
    flags |= is_depth_format(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                     : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  return flags;
}

// ClampToEdge and any out-of-range value both end at clamp-to-edge.
VkSamplerAddressMode address_mode(AddressMode mode) {
  switch (mode) {
    case AddressMode::Repeat:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case AddressMode::ClampToEdge:
      break;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

// Anything but Linear, an out-of-range value included, filters nearest.
VkFilter filter(FilterMode mode) {
  return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

// The same choice for the mip filter, expressed through Vulkan's separate mipmap-mode enum.
VkSamplerMipmapMode mipmap_mode(FilterMode mode) {
  return mode == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                    : VK_SAMPLER_MIPMAP_MODE_NEAREST;
}

// Always and out-of-range values give VK_COMPARE_OP_ALWAYS.
VkCompareOp compare_op(CompareFunction function) {
  switch (function) {
    case CompareFunction::Never:
      return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less:
      return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal:
      return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual:
      return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater:
      return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual:
      return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual:
      return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always:
      break;
  }
  return VK_COMPARE_OP_ALWAYS;
}

// None gives 0, and bits outside the three stages are dropped.
VkShaderStageFlags shader_stages(ShaderStage stages) {
  VkShaderStageFlags flags = 0;
  if (has_any(stages, ShaderStage::Vertex)) flags |= VK_SHADER_STAGE_VERTEX_BIT;
  if (has_any(stages, ShaderStage::Fragment)) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (has_any(stages, ShaderStage::Compute)) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
  return flags;
}

// Unorm8x4 reads four bytes as normalised floats from 0 to 1. Out-of-range values give
// VK_FORMAT_UNDEFINED.
VkFormat vertex_format(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
      return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2:
      return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32:
      return VK_FORMAT_R32_UINT;
    case VertexFormat::Unorm8x4:
      return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_UNDEFINED;
}

// Sizes in bytes that agree with vertex_format; for example, Float32x3 is three 4-byte floats, 12.
// Out-of-range values give 0.
uint32_t vertex_format_size(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Unorm8x4:
      return 4;
    case VertexFormat::Float32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
      return 16;
  }
  return 0;
}

// TriangleList, the PrimitiveState default, and out-of-range values both give the triangle-list
// topology.
VkPrimitiveTopology topology(PrimitiveTopology topology) {
  switch (topology) {
    case PrimitiveTopology::PointList:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case PrimitiveTopology::TriangleList:
      break;
  }
  return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

// None and out-of-range values give VK_CULL_MODE_NONE, so nothing is culled.
VkCullModeFlags cull_mode(CullMode mode) {
  switch (mode) {
    case CullMode::Front:
      return VK_CULL_MODE_FRONT_BIT;
    case CullMode::Back:
      return VK_CULL_MODE_BACK_BIT;
    case CullMode::None:
      break;
  }
  return VK_CULL_MODE_NONE;
}

VkFrontFace front_face(FrontFace face) {
  // Every pass draws with a viewport of negative height (y up, as WebGPU
  // has it), which mirrors the framebuffer winding; Vulkan's own
  // counter-clockwise then means counter-clockwise in y-up clip space.
  return face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
}

// Src and Dst name the colour factors, SRC_COLOR and DST_COLOR. Out-of-range values give ONE.
VkBlendFactor blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Add and out-of-range values give VK_BLEND_OP_ADD.
VkBlendOp blend_op(BlendOperation operation) {
  switch (operation) {
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
    case BlendOperation::Add:
      break;
  }
  return VK_BLEND_OP_ADD;
}

// Bits translate one by one: All (0xF) sets all four components, and None sets none.
VkColorComponentFlags color_writes(ColorWrites writes) {
  VkColorComponentFlags flags = 0;
  if (has_any(writes, ColorWrites::Red)) flags |= VK_COLOR_COMPONENT_R_BIT;
  if (has_any(writes, ColorWrites::Green)) flags |= VK_COLOR_COMPONENT_G_BIT;
  if (has_any(writes, ColorWrites::Blue)) flags |= VK_COLOR_COMPONENT_B_BIT;
  if (has_any(writes, ColorWrites::Alpha)) flags |= VK_COLOR_COMPONENT_A_BIT;
  return flags;
}

// Fifo and out-of-range values give FIFO.
VkPresentModeKHR present_mode(PresentMode mode) {
  switch (mode) {
    case PresentMode::FifoRelaxed:
      return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate:
      return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox:
      return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Fifo:
      break;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

// Only 2, 4 and 8 have their own bits. Any other count, 0, 1, 3 or 16 included, gives one sample.
VkSampleCountFlagBits sample_count(uint32_t count) {
  switch (count) {
    case 2:
      return VK_SAMPLE_COUNT_2_BIT;
    case 4:
      return VK_SAMPLE_COUNT_4_BIT;
    case 8:
      return VK_SAMPLE_COUNT_8_BIT;
    default:
      return VK_SAMPLE_COUNT_1_BIT;
  }
}

// NAME stringises its argument, so each case returns the enumerator's own spelling.
const char* result_name(VkResult result) {
  switch (result) {
#define NAME(r) \
  case r:       \
    return #r;
    NAME(VK_SUCCESS)
    NAME(VK_NOT_READY)
    NAME(VK_TIMEOUT)
    NAME(VK_INCOMPLETE)
    NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
    NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    NAME(VK_ERROR_INITIALIZATION_FAILED)
    NAME(VK_ERROR_DEVICE_LOST)
    NAME(VK_ERROR_MEMORY_MAP_FAILED)
    NAME(VK_ERROR_LAYER_NOT_PRESENT)
    NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
    NAME(VK_ERROR_FEATURE_NOT_PRESENT)
    NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
    NAME(VK_ERROR_TOO_MANY_OBJECTS)
    NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
    NAME(VK_ERROR_FRAGMENTED_POOL)
    NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
    NAME(VK_ERROR_SURFACE_LOST_KHR)
    NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    NAME(VK_SUBOPTIMAL_KHR)
    NAME(VK_ERROR_OUT_OF_DATE_KHR)
#undef NAME
    default:
      // Every code not listed above, VK_ERROR_UNKNOWN itself among them, reports this name.
      return "VK_ERROR_UNKNOWN";
  }
}

// Joins call, " failed: " and the result's name. call is copied into the new string, so it only
// has to stay valid during this call.
std::string failure(const char* call, VkResult result) {
  return std::string(call) + " failed: " + result_name(result);
}

}  // namespace vk
}  // namespace gpu
