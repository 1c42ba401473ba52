/*
 * Creates textures, texture views and samplers on a Vulkan device. Each create call first checks
 * its descriptor against the device limits and the format's features, returning an Err whose text
 * starts with the operation and the quoted label. It then builds the Vulkan object, gives it a
 * debug name and wraps a shared impl. Views hold the texture's impl, so a texture lives as long as
 * any of its views. Destructors drop the debug name and destroy the handle, but a texture destroys
 * its image only when it owns it. New textures are cleared under the device mutex before they are
 * returned.
 */
#include "gpu/texture.h"

#include <algorithm>

#include "gpu/device.h"
#include "gpu/device_impl.h"
#include "gpu/label.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

namespace {

// Counts how often the larger side halves before reaching 1, plus one. For 160x120: 160, 80, 40,
// 20, 10, 5, 2, 1 gives 8 levels.
uint32_t max_mips(uint32_t w, uint32_t h) {
  uint32_t m = 1;
  for (uint32_t s = std::max(w, h); s > 1; s >>= 1) ++m;
  return m;
}

// Formats a view may reinterpret a texture as: itself and its sRGB twin.
bool srgb_twins(TextureFormat a, TextureFormat b) {
  // Two formats match when encoded_twin maps both to the same value, so a format always matches
  // itself.
  return encoded_twin(a) == encoded_twin(b);
}

}  // namespace

TextureImpl::~TextureImpl() {
  // A swapchain's images lose their names with the swapchain.
  if (owns_image && image != VK_NULL_HANDLE) {
    device->forget_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(image));
    vkDestroyImage(device->device, image, nullptr);
  }
  // Runs for every texture, including those whose image this object does not own.
  device->allocator.free(allocation);
}

TextureViewImpl::~TextureViewImpl() {
  // A null view means vkCreateImageView failed, so there is nothing to forget or destroy.
  if (view == VK_NULL_HANDLE) return;
  texture->device->forget_name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(view));
  vkDestroyImageView(texture->device->device, view, nullptr);
}

SamplerImpl::~SamplerImpl() {
  if (sampler == VK_NULL_HANDLE) return;
  device->forget_name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(sampler));
  vkDestroySampler(device->device, sampler, nullptr);
}

Result<Texture> Device::create_texture(const TextureDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  // Prefix shared by every error message from this call.
  const std::string where = "create_texture " + quoted_label(descriptor.label) + ": ";
  const Extent3d size = descriptor.size;
  if (descriptor.format == TextureFormat::Undefined) return Err{where + "no format given"};
  if (descriptor.dimension != TextureDimension::D2) {
    return Err{where + "only 2D textures are supported"};
  }
  if (descriptor.usage == TextureUsage::None) return Err{where + "no usage given"};
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) {
    return Err{where + "size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
               "x" + std::to_string(size.depth_or_array_layers) + " is empty"};
  }
  // Width and height are checked against the 2D limit; the layer count has its own limit below.
  const uint32_t max_2d = d->limits.max_texture_dimension_2d;
  if (size.width > max_2d || size.height > max_2d) {
    return Err{where + "size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
               " is above max_texture_dimension_2d " + std::to_string(max_2d)};
  }
  if (size.depth_or_array_layers > d->limits.max_texture_array_layers) {
    return Err{where + "layer count is above max_texture_array_layers"};
  }
  // Level count must be between 1 and the full chain for the size; a 160x120 texture allows 1 to
  // 8.
  if (descriptor.mip_level_count == 0 ||
      descriptor.mip_level_count > max_mips(size.width, size.height)) {
    return Err{where + "mip level count " + std::to_string(descriptor.mip_level_count) +
               " does not fit the size"};
  }
  const FormatFeatures features = format_features(descriptor.format);
  if (descriptor.sample_count != 1 && descriptor.sample_count != 4) {
    return Err{where + "sample count " + std::to_string(descriptor.sample_count) +
               " is neither 1 nor 4"};
  }
  // A 4x texture must be a render attachment, must not be a storage binding, and must have one
  // level and one layer; the format must also support 4x.
  if (descriptor.sample_count == 4) {
    if (!has_any(descriptor.usage, TextureUsage::RenderAttachment) ||
        has_any(descriptor.usage, TextureUsage::StorageBinding) ||
        descriptor.mip_level_count != 1 || size.depth_or_array_layers != 1) {
      return Err{where +
                 "a multisampled texture is a single-level, single-layer render attachment"};
    }
    if (!features.multisample_4x) {
      return Err{where + format_name(descriptor.format) + " cannot be multisampled here"};
    }
  }
  // Each requested usage needs the matching format feature.
  if (has_any(descriptor.usage, TextureUsage::RenderAttachment) && !features.render_attachment) {
    return Err{where + format_name(descriptor.format) + " cannot be a render attachment here"};
  }
  if (has_any(descriptor.usage, TextureUsage::TextureBinding) && !features.sampled) {
    return Err{where + format_name(descriptor.format) + " cannot be sampled here"};
  }
  // Set only when a listed view format differs from the texture's own; listing just the own format
  // leaves the image immutable.
  bool mutable_format = false;
  for (TextureFormat f : descriptor.view_formats) {
    if (!srgb_twins(f, descriptor.format)) {
      return Err{where + "view format " + format_name(f) + " is not compatible with " +
                 format_name(descriptor.format)};
    }
    mutable_format = mutable_format || f != descriptor.format;
  }

  auto impl = std::make_shared<TextureImpl>();
  impl->device = d;
  impl->desc = descriptor;
  impl->vk_format = vk::format(descriptor.format);
  impl->aspect = vk::aspect_of(descriptor.format);
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  // The mutable bit is what lets a view read the image as its sRGB twin.
  info.flags = mutable_format ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = impl->vk_format;
  // Depth is always 1; layers go into arrayLayers instead.
  info.extent = {size.width, size.height, 1};
  info.mipLevels = descriptor.mip_level_count;
  info.arrayLayers = size.depth_or_array_layers;
  info.samples = vk::sample_count(descriptor.sample_count);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = vk::image_usage(descriptor.usage, descriptor.format);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Contents start undefined; the clear below gives them a defined value.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(d->device, &info, nullptr, &impl->image);
  if (r != VK_SUCCESS) {
    // Resetting the handle means the destructor finds no image to destroy.
    impl->image = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateImage", r)};
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(d->device, impl->image, &req);
  auto a = d->allocator.allocate(req, MemoryUse::DeviceLocal, false);
  if (!a) return Err{where + a.error()};
  impl->allocation = *a;
  r = vkBindImageMemory(d->device, impl->image, a->memory, a->offset);
  if (r != VK_SUCCESS) return Err{where + vk::failure("vkBindImageMemory", r)};
  d->set_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(impl->image), descriptor.label);
  {
    std::lock_guard lock(d->mutex);
    // Called while the device mutex is held by the lock above.
    d->clear_texture_locked(impl);
  }
  return Texture(std::move(impl));
}

const std::string& Texture::label() const {
  return impl_->desc.label;
}
Extent3d Texture::size() const {
  return impl_->desc.size;
}
TextureFormat Texture::format() const {
  return impl_->desc.format;
}
TextureUsage Texture::usage() const {
  return impl_->desc.usage;
}
uint32_t Texture::sample_count() const {
  return impl_->desc.sample_count;
}
uint32_t Texture::mip_level_count() const {
  return impl_->desc.mip_level_count;
}

Result<TextureView> Texture::create_view(const TextureViewDescriptor& descriptor) const {
  const TextureImpl& t = *impl_;
  // An unlabelled view takes the texture's label.
  const std::string label = descriptor.label.empty() ? t.desc.label : descriptor.label;
  const std::string where = "create_view " + quoted_label(label) + ": ";
  // Undefined means the texture's own format.
  const TextureFormat format =
      descriptor.format == TextureFormat::Undefined ? t.desc.format : descriptor.format;
  // Any other format must appear in the texture's view_formats.
  if (format != t.desc.format && std::find(t.desc.view_formats.begin(), t.desc.view_formats.end(),
                                           format) == t.desc.view_formats.end()) {
    return Err{where + "format " + format_name(format) +
               " is not among the texture's view formats"};
  }
  if (descriptor.aspect == TextureAspect::DepthOnly && !is_depth_format(t.desc.format)) {
    return Err{where + "a depth-only view of a colour texture"};
  }
  const uint32_t mips = t.desc.mip_level_count;
  const uint32_t layers = t.desc.size.depth_or_array_layers;
  // Checking the bases first keeps the subtractions below from wrapping.
  if (descriptor.base_mip_level >= mips || descriptor.base_array_layer >= layers) {
    return Err{where + "the base level or layer is outside the texture"};
  }
  // A count of 0 means all remaining levels: 8 levels from base 3 gives 5.
  const uint32_t mip_count =
      descriptor.mip_level_count ? descriptor.mip_level_count : mips - descriptor.base_mip_level;
  uint32_t layer_count = descriptor.array_layer_count ? descriptor.array_layer_count
                                                      : layers - descriptor.base_array_layer;
  // A 2D view with no layer count covers only its base layer, not all remaining layers.
  if (descriptor.dimension == TextureViewDimension::D2 && descriptor.array_layer_count == 0) {
    layer_count = 1;
  }
  // Explicit counts may still overrun: base layer 2 with count 3 on 4 layers reaches 5 and is
  // rejected.
  if (descriptor.base_mip_level + mip_count > mips ||
      descriptor.base_array_layer + layer_count > layers) {
    return Err{where + "the level or layer range reaches outside the texture"};
  }
  // Only an explicit count other than 1 can reach this for a 2D view.
  if (descriptor.dimension == TextureViewDimension::D2 && layer_count != 1) {
    return Err{where + "a 2D view covers exactly one layer"};
  }
  auto impl = std::make_shared<TextureViewImpl>();
  // Holding the texture's impl keeps the image alive while the view exists.
  impl->texture = impl_;
  impl->label = label;
  impl->format = format;
  impl->dimension = descriptor.dimension;
  impl->base_mip = descriptor.base_mip_level;
  impl->mip_count = mip_count;
  impl->base_layer = descriptor.base_array_layer;
  impl->layer_count = layer_count;
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = t.image;
  // Every dimension other than D2 becomes a 2D array view.
  info.viewType = descriptor.dimension == TextureViewDimension::D2 ? VK_IMAGE_VIEW_TYPE_2D
                                                                   : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  info.format = vk::format(format);
  info.subresourceRange = {t.aspect, descriptor.base_mip_level, mip_count,
                           descriptor.base_array_layer, layer_count};
  VkResult r = vkCreateImageView(t.device->device, &info, nullptr, &impl->view);
  if (r != VK_SUCCESS) {
    impl->view = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateImageView", r)};
  }
  t.device->set_name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(impl->view), label);
  return TextureView(std::move(impl));
}

const std::string& TextureView::label() const {
  return impl_->label;
}
Texture TextureView::texture() const {
  // The returned Texture shares the view's impl rather than making a new image.
  return Texture(impl_->texture);
}
TextureFormat TextureView::format() const {
  return impl_->format;
}

Result<Sampler> Device::create_sampler(const SamplerDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  const std::string where = "create_sampler " + quoted_label(descriptor.label) + ": ";
  // The clamp must start at or above 0 and must not be reversed.
  if (descriptor.lod_min_clamp < 0 || descriptor.lod_max_clamp < descriptor.lod_min_clamp) {
    return Err{where + "the level-of-detail clamp is not an ordered range from 0"};
  }
  // A value of 1 means no anisotropy; 0 is rejected.
  if (descriptor.max_anisotropy == 0) return Err{where + "anisotropy 0"};
  const bool all_linear = descriptor.mag_filter == FilterMode::Linear &&
                          descriptor.min_filter == FilterMode::Linear &&
                          descriptor.mipmap_filter == FilterMode::Linear;
  if (descriptor.max_anisotropy > 1 && !all_linear) {
    return Err{where + "anisotropic filtering needs every filter linear"};
  }
  auto impl = std::make_shared<SamplerImpl>();
  impl->device = d;
  impl->desc = descriptor;
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = vk::filter(descriptor.mag_filter);
  info.minFilter = vk::filter(descriptor.min_filter);
  info.mipmapMode = vk::mipmap_mode(descriptor.mipmap_filter);
  info.addressModeU = vk::address_mode(descriptor.address_mode_u);
  info.addressModeV = vk::address_mode(descriptor.address_mode_v);
  info.addressModeW = vk::address_mode(descriptor.address_mode_w);
  info.minLod = descriptor.lod_min_clamp;
  info.maxLod = descriptor.lod_max_clamp;
  // If the adapter lacks anisotropic sampling, it is turned off without an error.
  const bool anisotropy = descriptor.max_anisotropy > 1 && d->adapter->sampler_anisotropy;
  info.anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE;
  // Clamped to the device limit: 16 requested with a limit of 8 gives 8.
  info.maxAnisotropy = anisotropy
                           ? std::min<float>(descriptor.max_anisotropy,
                                             d->adapter->properties.limits.maxSamplerAnisotropy)
                           : 1.0f;
  info.compareEnable = descriptor.compare ? VK_TRUE : VK_FALSE;
  // Without a compare function, comparison is off and the op is set to NEVER.
  info.compareOp = descriptor.compare ? vk::compare_op(*descriptor.compare) : VK_COMPARE_OP_NEVER;
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  VkResult r = vkCreateSampler(d->device, &info, nullptr, &impl->sampler);
  if (r != VK_SUCCESS) {
    impl->sampler = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateSampler", r)};
  }
  d->set_name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(impl->sampler), descriptor.label);
  return Sampler(std::move(impl));
}

const std::string& Sampler::label() const {
  return impl_->desc.label;
}
bool Sampler::is_comparison() const {
  return impl_->desc.compare.has_value();
}
// True when any of the three filters is linear.
bool Sampler::is_filtering() const {
  const SamplerDescriptor& d = impl_->desc;
  return d.mag_filter == FilterMode::Linear || d.min_filter == FilterMode::Linear ||
         d.mipmap_filter == FilterMode::Linear;
}

}  // namespace gpu
