/*
 * Each function takes one value of the layer's types and returns its Vulkan equivalent;
 * from_vk_format alone goes the other way. Including this header pulls in vulkan.h, so only code
 * that includes it sees Vulkan types, and types.h stays free of them.
 */
#pragma once
// Internal: translations from the layer's WebGPU-shaped values to Vulkan's,
// and the Vulkan result names used in error texts.
#include <vulkan/vulkan.h>

#include <string>

#include "gpu/types.h"

namespace gpu::vk {

VkFormat format(TextureFormat format);
TextureFormat from_vk_format(VkFormat format);
VkImageAspectFlags aspect_of(TextureFormat format);
// Both transfer usages are always added to what the caller asked for.
VkBufferUsageFlags buffer_usage(BufferUsage usage);
VkImageUsageFlags image_usage(TextureUsage usage, TextureFormat format);
VkSamplerAddressMode address_mode(AddressMode mode);
VkFilter filter(FilterMode mode);
VkSamplerMipmapMode mipmap_mode(FilterMode mode);
VkCompareOp compare_op(CompareFunction function);
VkShaderStageFlags shader_stages(ShaderStage stages);
VkFormat vertex_format(VertexFormat format);
uint32_t vertex_format_size(VertexFormat format);
VkPrimitiveTopology topology(PrimitiveTopology topology);
VkCullModeFlags cull_mode(CullMode mode);
VkFrontFace front_face(FrontFace face);
VkBlendFactor blend_factor(BlendFactor factor);
VkBlendOp blend_op(BlendOperation operation);
VkColorComponentFlags color_writes(ColorWrites writes);
VkPresentModeKHR present_mode(PresentMode mode);
// Counts other than 2, 4 and 8 give one sample.
VkSampleCountFlagBits sample_count(uint32_t count);
const char* result_name(VkResult result);
// "vkCreateBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY"
std::string failure(const char* call, VkResult result);

}  // namespace gpu::vk
