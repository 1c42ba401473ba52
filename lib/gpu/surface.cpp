/*
 * Wraps an SDL window's Vulkan surface and the swap chain built on it. Surface::create makes the
 * surface; configure checks a request against get_capabilities, then builds or rebuilds the swap
 * chain and wraps each image in a TextureImpl that does not own it, plus one present semaphore per
 * image. Each frame, get_current_texture acquires an image and records its acquire semaphore on
 * the texture, then present moves it to the present layout, submits and queues it; acquired
 * carries the image index between those two calls. Swap-chain state changes under the device
 * mutex, and the first successful configure binds the surface to its device.
 */
#include "gpu/surface.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>

#include "gpu/device_impl.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

struct SurfaceImpl {
  std::shared_ptr<InstanceImpl> instance;
  SDL_Window* window = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  // Null until the first configure reaches swap-chain creation; once set, configure with any other
  // device is refused.
  std::shared_ptr<DeviceImpl> device;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  SurfaceConfiguration config;
  // Shared with the Texture handles handed out, so dropping the swap chain marks them unusable
  // rather than freeing them.
  std::vector<std::shared_ptr<TextureImpl>> images;
  std::vector<VkSemaphore> present_semaphores;  // one per image
  // Index of the image acquired and not yet presented, or -1 when none.
  int acquired = -1;

  void drop_swapchain_locked();
  ~SurfaceImpl();
};

// Callers hold the device mutex and have waited for the queue to go idle. The images belong to the
// swap chain (owns_image is false), so destroying it frees them; the wrappers only lose their
// debug names and usability.
void SurfaceImpl::drop_swapchain_locked() {
  for (auto& t : images) {
    t->usable = false;
    device->forget_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(t->image));
  }
  images.clear();
  for (VkSemaphore s : present_semaphores) vkDestroySemaphore(device->device, s, nullptr);
  present_semaphores.clear();
  if (swapchain != VK_NULL_HANDLE) {
    device->forget_name(VK_OBJECT_TYPE_SWAPCHAIN_KHR, reinterpret_cast<uint64_t>(swapchain));
    vkDestroySwapchainKHR(device->device, swapchain, nullptr);
  }
  swapchain = VK_NULL_HANDLE;
  acquired = -1;
}

SurfaceImpl::~SurfaceImpl() {
  // A surface that never got a device has no swap chain, so only the VkSurfaceKHR remains to
  // destroy.
  if (device) {
    std::lock_guard lock(device->mutex);
    // Waiting idle ensures no submission still uses a swap-chain image or present semaphore being
    // destroyed.
    vkQueueWaitIdle(device->queue);
    drop_swapchain_locked();
  }
  // The surface goes last because its swap chain must be destroyed before it.
  if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

// False for an empty Surface or an adapter without the swap-chain extension; otherwise asks
// whether the adapter's queue family can present to this surface.
bool adapter_can_present(const Adapter& adapter, const Surface& surface) {
  const AdapterImpl& a = *adapter.impl();
  if (!a.swapchain_extension || !surface) return false;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(a.physical, a.queue_family, surface.impl()->surface,
                                       &supported);
  return supported == VK_TRUE;
}

Result<Surface> Surface::create(const Instance& instance, SDL_Window* window) {
  if (!instance || !instance.impl()->surface_support) {
    return Err{std::string("create_surface: the instance was made without surface support")};
  }
  if (!window) return Err{std::string("create_surface: no window")};
  auto impl = std::make_shared<SurfaceImpl>();
  impl->instance = instance.impl();
  impl->window = window;
  // Cleared so the destructor does not destroy a surface that was never made.
  if (SDL_Vulkan_CreateSurface(window, instance.impl()->instance, &impl->surface) != SDL_TRUE) {
    impl->surface = VK_NULL_HANDLE;
    return Err{std::string("create_surface: ") + SDL_GetError()};
  }
  return Surface(std::move(impl));
}

SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  // An adapter that cannot present gets empty capabilities.
  if (!adapter_can_present(adapter, *this)) return caps;
  VkPhysicalDevice physical = adapter.impl()->physical;
  uint32_t n = 0;
  // Two-call enumeration: first the count, then the data.
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, impl_->surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, impl_->surface, &n, formats.data());
  for (const auto& f : formats) {
    const TextureFormat tf = vk::from_vk_format(f.format);
    // Only formats with a known mapping in the sRGB-nonlinear colour space are kept, each once.
    if (tf != TextureFormat::Undefined && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR &&
        std::find(caps.formats.begin(), caps.formats.end(), tf) == caps.formats.end()) {
      caps.formats.push_back(tf);
    }
  }
  // sRGB formats first: the game writes linear colour and lets the target
  // encode it.
  std::stable_partition(caps.formats.begin(), caps.formats.end(), is_srgb_format);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, impl_->surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, impl_->surface, &n, modes.data());
  // Modes are listed in this fixed order rather than the driver's, so Fifo comes first whenever it
  // is offered.
  for (PresentMode m : {PresentMode::Fifo, PresentMode::FifoRelaxed, PresentMode::Immediate,
                        PresentMode::Mailbox}) {
    if (std::find(modes.begin(), modes.end(), vk::present_mode(m)) != modes.end()) {
      caps.present_modes.push_back(m);
    }
  }
  VkSurfaceCapabilitiesKHR sc{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, impl_->surface, &sc);
  // Auto is always listed; configure resolves it to a supported bit.
  caps.alpha_modes.push_back(CompositeAlphaMode::Auto);
  if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
    caps.alpha_modes.push_back(CompositeAlphaMode::Opaque);
  }
  if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR) {
    caps.alpha_modes.push_back(CompositeAlphaMode::PreMultiplied);
  }
  if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR) {
    caps.alpha_modes.push_back(CompositeAlphaMode::PostMultiplied);
  }
  if (sc.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
    caps.alpha_modes.push_back(CompositeAlphaMode::Inherit);
  }
  // RenderAttachment is always listed; copy usages only when the surface supports transfers.
  caps.usages = TextureUsage::RenderAttachment;
  if (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) {
    caps.usages = caps.usages | TextureUsage::CopySrc;
  }
  if (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
    caps.usages = caps.usages | TextureUsage::CopyDst;
  }
  return caps;
}

Result<void> Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
  SurfaceImpl& s = *impl_;
  const std::shared_ptr<DeviceImpl>& d = device.impl();
  const std::string where = "configure_surface: ";
  // Every check before the lock leaves the existing swap chain untouched when it fails.
  if (s.device && s.device != d) return Err{where + "the surface belongs to another device"};
  if (!d->instance->surface_support || !d->adapter->swapchain_extension) {
    return Err{where + "the device was made without swap-chain support"};
  }
  Adapter adapter(d->adapter);
  if (!adapter_can_present(adapter, *this)) return Err{where + "the adapter cannot present here"};
  // A zero size is rejected before clamping, since a clamp could otherwise lift it to the minimum
  // extent.
  if (config.width == 0 || config.height == 0) return Err{where + "a size of 0"};
  const SurfaceCapabilities caps = get_capabilities(adapter);
  if (std::find(caps.formats.begin(), caps.formats.end(), config.format) == caps.formats.end()) {
    return Err{where + "format " + format_name(config.format) + " is not offered"};
  }
  if (std::find(caps.present_modes.begin(), caps.present_modes.end(), config.present_mode) ==
      caps.present_modes.end()) {
    return Err{where + "the present mode is not offered"};
  }
  if ((config.usage & ~caps.usages) != TextureUsage::None) {
    return Err{where + "the usage is not offered"};
  }
  VkSurfaceCapabilitiesKHR sc{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d->adapter->physical, s.surface, &sc);
  VkExtent2D extent{config.width, config.height};
  // The request is clamped into the surface's range; for example 1920x1080 against a maximum of
  // 1600x900 becomes 1600x900.
  extent.width = std::clamp(extent.width, sc.minImageExtent.width, sc.maxImageExtent.width);
  extent.height = std::clamp(extent.height, sc.minImageExtent.height, sc.maxImageExtent.height);
  // A minimised window offers no extent: there is no swap chain to make
  // until it has area again.
  if (extent.width == 0 || extent.height == 0) return Err{where + "the window has no area"};
  // One image more than the frame latency, but at least the surface minimum: latency 2 with
  // minimum 2 gives 3. A maximum of 0 means no upper bound, so it only clamps when set.
  uint32_t count = std::max(sc.minImageCount, config.desired_maximum_frame_latency + 1);
  if (sc.maxImageCount) count = std::min(count, sc.maxImageCount);
  // Auto and Opaque both start from the opaque bit through the default case.
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  switch (config.alpha_mode) {
    case CompositeAlphaMode::PreMultiplied:
      alpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
      break;
    case CompositeAlphaMode::PostMultiplied:
      alpha = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
      break;
    case CompositeAlphaMode::Inherit:
      alpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
      break;
    default:
      break;
  }
  // Only Auto and Opaque may fall back; the loop takes the lowest supported bit up to the inherit
  // bit.
  if (!(sc.supportedCompositeAlpha & alpha)) {
    if (config.alpha_mode != CompositeAlphaMode::Auto &&
        config.alpha_mode != CompositeAlphaMode::Opaque) {
      return Err{where + "the alpha mode is not offered"};
    }
    for (uint32_t bit = 1; bit <= VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; bit <<= 1) {
      if (sc.supportedCompositeAlpha & bit) {
        alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(bit);
        break;
      }
    }
  }

  // The lock is held through swap-chain creation and image wrapping, so no other caller sees a
  // half-built swap chain.
  std::lock_guard lock(d->mutex);
  // The old swap chain's images may still be in flight.
  vkQueueWaitIdle(d->queue);
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = s.surface;
  info.minImageCount = count;
  info.imageFormat = vk::format(config.format);
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // Masked so no usage bit the surface lacks reaches creation.
  info.imageUsage = vk::image_usage(config.usage, config.format) & sc.supportedUsageFlags;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = sc.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = vk::present_mode(config.present_mode);
  info.clipped = VK_TRUE;
  // Null on the first configure; otherwise the old swap chain is handed over to the new one.
  info.oldSwapchain = s.swapchain;
  // An sRGB swap chain may also be viewed through its encoded twin, so that
  // the GUI can blend on the stored bytes.
  const TextureFormat twin = encoded_twin(config.format);
  const VkFormat list[2] = {info.imageFormat, vk::format(twin)};
  VkImageFormatListCreateInfo format_list{};
  // Only when the format has a distinct twin and the adapter supports mutable-format swap chains;
  // then the view format list names both formats.
  const bool mutable_format = twin != config.format && d->adapter->swapchain_mutable_format;
  if (mutable_format) {
    format_list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
    format_list.viewFormatCount = 2;
    format_list.pViewFormats = list;
    info.flags |= VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
    info.pNext = &format_list;
  }
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkResult r = vkCreateSwapchainKHR(d->device, &info, nullptr, &swapchain);
  // The old swap chain and its textures are dropped even if creation failed, leaving swapchain
  // null, so get_current_texture then returns an empty texture until a later configure succeeds.
  if (s.device) s.drop_swapchain_locked();
  if (r != VK_SUCCESS) return Err{where + vk::failure("vkCreateSwapchainKHR", r)};
  s.device = d;
  s.swapchain = swapchain;
  s.config = config;
  // The stored size is the clamped extent, not the request.
  s.config.width = extent.width;
  s.config.height = extent.height;
  d->set_name(VK_OBJECT_TYPE_SWAPCHAIN_KHR, reinterpret_cast<uint64_t>(swapchain),
              d->label + ".swapchain");
  uint32_t n = 0;
  vkGetSwapchainImagesKHR(d->device, swapchain, &n, nullptr);
  std::vector<VkImage> images(n);
  vkGetSwapchainImagesKHR(d->device, swapchain, &n, images.data());
  for (uint32_t i = 0; i < n; ++i) {
    auto t = std::make_shared<TextureImpl>();
    t->device = d;
    t->desc.label = d->label + ".surface-" + std::to_string(i);
    t->desc.size = {extent.width, extent.height, 1};
    t->desc.format = config.format;
    t->desc.usage = config.usage;
    if (mutable_format) t->desc.view_formats = {twin};
    t->image = images[i];
    t->vk_format = info.imageFormat;
    t->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    // The swap chain owns the image; usable stays false until get_current_texture acquires it.
    t->owns_image = false;
    t->swapchain = true;
    t->usable = false;
    d->set_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(images[i]), t->desc.label);
    s.images.push_back(std::move(t));
    VkSemaphoreCreateInfo sem{};
    sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore present = VK_NULL_HANDLE;
    // Present semaphores are indexed by image index, matching s.images.
    vkCreateSemaphore(d->device, &sem, nullptr, &present);
    s.present_semaphores.push_back(present);
  }
  return {};
}

SurfaceConfiguration Surface::configuration() const {
  const SurfaceImpl& s = *impl_;
  // Before any device is bound this returns a default configuration; afterwards it reads under the
  // mutex that configure writes under.
  if (!s.device) return {};
  std::lock_guard lock(s.device->mutex);
  return s.config;
}

SurfaceTexture Surface::get_current_texture() const {
  SurfaceImpl& s = *impl_;
  SurfaceTexture out;
  // Unconfigured, or left without a swap chain by a failed configure: an empty texture.
  if (!s.device || s.swapchain == VK_NULL_HANDLE) return out;
  int w = 0, h = 0;
  SDL_Vulkan_GetDrawableSize(s.window, &w, &h);
  // A minimised or zero-area window reports Occluded without acquiring, so no semaphore is taken.
  if (w <= 0 || h <= 0 || (SDL_GetWindowFlags(s.window) & SDL_WINDOW_MINIMIZED)) {
    out.status = SurfaceStatus::Occluded;
    return out;
  }
  DeviceImpl& d = *s.device;
  std::lock_guard lock(d.mutex);
  // Calls repeated before present return the same image and do not acquire again.
  if (s.acquired >= 0) {
    out.texture = Texture(s.images[s.acquired]);
    out.status = SurfaceStatus::Good;
    return out;
  }
  // The acquire signals this semaphore; the image's first submission must wait on it, tracked by
  // acquire_waited.
  VkSemaphore sem = d.take_binary_semaphore_locked();
  uint32_t index = 0;
  // The timeout is in nanoseconds.
  const uint64_t one_second = 1000000000ull;
  VkResult r =
      vkAcquireNextImageKHR(d.device, s.swapchain, one_second, sem, VK_NULL_HANDLE, &index);
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
    // Nothing was signalled: the semaphore can be used again.
    d.free_binary_semaphores.push_back(sem);
    out.status = r == VK_TIMEOUT || r == VK_NOT_READY ? SurfaceStatus::Timeout
                 : r == VK_ERROR_OUT_OF_DATE_KHR      ? SurfaceStatus::Outdated
                                                      : SurfaceStatus::Lost;
    return out;
  }
  TextureImpl& t = *s.images[index];
  // An acquired image's previous contents need not be kept, so the layout tracking restarts from
  // undefined.
  t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  t.acquire_semaphore = sem;
  t.acquire_waited = false;
  t.usable = true;
  s.acquired = static_cast<int>(index);
  out.texture = Texture(s.images[index]);
  out.status = r == VK_SUBOPTIMAL_KHR ? SurfaceStatus::Suboptimal : SurfaceStatus::Good;
  return out;
}

SurfaceStatus Surface::present() const {
  SurfaceImpl& s = *impl_;
  // Presenting with no acquired image prints a message and reports Lost.
  if (!s.device || s.acquired < 0) {
    std::fprintf(stderr, "gpu: present without a frame\n");
    return SurfaceStatus::Lost;
  }
  DeviceImpl& d = *s.device;
  // Retired work is gathered under the lock and run only after it is released.
  DeviceImpl::Retired retired;
  VkResult r = VK_SUCCESS;
  {
    std::lock_guard lock(d.mutex);
    const uint32_t index = static_cast<uint32_t>(s.acquired);
    const std::shared_ptr<TextureImpl>& t = s.images[index];
    Submission submission;
    PooledCommands* pool = d.take_pool_locked();
    submission.pools.push_back(pool);
    VkCommandBuffer cb = d.next_command_buffer_locked(pool);
    // A fresh command buffer moves the image from its tracked layout to the present layout.
    record_barrier(cb, {layout_barrier(*t, t->layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)});
    vkEndCommandBuffer(cb);
    std::vector<VkSemaphore> waits;
    // If nothing rendered to the image, no earlier submission waited on the acquire semaphore, so
    // this one must.
    if (!t->acquire_waited) {
      waits.push_back(t->acquire_semaphore);
      submission.acquire_semaphores.push_back(t->acquire_semaphore);
      t->acquire_waited = true;
    }
    // Holds the texture until the submission completes.
    submission.keep_alive.push_back(t);
    // The batch signals the image's present semaphore, which vkQueuePresentKHR then waits on.
    auto serial =
        d.submit_batch_locked({cb}, waits, {s.present_semaphores[index]}, std::move(submission));
    // State is updated before checking the submit, so even a failed submit leaves no acquired
    // frame and the next get_current_texture acquires again.
    t->layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    t->usable = false;
    s.acquired = -1;
    if (!serial) {
      std::fprintf(stderr, "gpu: %s\n", serial.error().c_str());
      return SurfaceStatus::Lost;
    }
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &s.present_semaphores[index];
    info.swapchainCount = 1;
    info.pSwapchains = &s.swapchain;
    info.pImageIndices = &index;
    r = vkQueuePresentKHR(d.queue, &info);
    // Work whose serial has already completed is retired while the lock is still held.
    d.retire_locked(d.completed_serial(), retired);
  }
  run_retired(retired);
  switch (r) {
    case VK_SUCCESS:
      return SurfaceStatus::Good;
    case VK_SUBOPTIMAL_KHR:
      return SurfaceStatus::Suboptimal;
    case VK_ERROR_OUT_OF_DATE_KHR:
      return SurfaceStatus::Outdated;
    default:
      return SurfaceStatus::Lost;
  }
}

}  // namespace gpu
