/*
 * Creates the Vulkan instance, finds the physical devices that meet the layer's needs, ranks them,
 * and keeps a process-wide record of validation messages. Instance::create gathers layers and
 * extensions and chains a debug messenger and validation features into instance creation. It then
 * makes a lasting messenger and stores the debug-utils entry points in InstanceImpl.
 * enumerate_adapters probes each physical device into an AdapterImpl that holds a shared_ptr to
 * the instance, so the instance lives as long as any adapter; request_adapter filters that ranked
 * list. The debug callback feeds a global counter and a mutex-guarded message list that every
 * instance in the process shares.
 */
#include "gpu/instance.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gpu/device_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Counts every validation or performance message at warning level or above, from any instance. It
// is never reset and, unlike g_messages, has no cap.
std::atomic<uint64_t> g_validation_issues{0};
// Guards g_messages, because the callback runs on whichever thread made the Vulkan call that
// raised the message.
std::mutex g_messages_mutex;
// Texts kept for take_validation_messages. At most 256 are held between takes, but the counter
// keeps climbing past that.
std::vector<std::string> g_messages;

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT types,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void*) {
  // Vulkan's severity bits rise with severity, so one comparison drops both verbose and info
  // messages.
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  // A null callback data or message pointer becomes an empty text rather than a crash in fprintf.
  const char* text = data && data->pMessage ? data->pMessage : "";
  // General-type messages are printed but neither counted nor recorded, so they never make the
  // tests fail.
  const bool validation = (types & (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)) != 0;
  if (validation) {
    g_validation_issues.fetch_add(1);
    std::lock_guard lock(g_messages_mutex);
    if (g_messages.size() < 256) g_messages.emplace_back(text);
  }
  std::fprintf(stderr, "gpu%s: %s\n", validation ? " validation" : "", text);
  // Returning VK_FALSE lets the call that raised the message carry on.
  return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  return std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Standard two-call query. A null layer lists what the loader and its implicit layers offer. The
// resize trims the list if the second call returns fewer entries.
std::vector<VkExtensionProperties> instance_extensions(const char* layer) {
  uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(layer, &n, nullptr);
  std::vector<VkExtensionProperties> list(n);
  vkEnumerateInstanceExtensionProperties(layer, &n, list.data());
  list.resize(n);
  return list;
}

bool layer_installed(const char* name) {
  uint32_t n = 0;
  vkEnumerateInstanceLayerProperties(&n, nullptr);
  std::vector<VkLayerProperties> layers(n);
  vkEnumerateInstanceLayerProperties(&n, layers.data());
  layers.resize(n);
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

// The same settings are used twice: chained into vkCreateInstance so messages raised while the
// instance is made and destroyed are caught, and again for the lasting messenger.
VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = on_debug_message;
  return info;
}

// Types this switch does not know become Other, which adapter_rank places last.
AdapterType adapter_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return AdapterType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return AdapterType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return AdapterType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return AdapterType::Cpu;
    default:
      return AdapterType::Other;
  }
}

// Copies the Vulkan limits under WebGPU names. max_buffer comes from maintenance4, because the
// core properties have no buffer-size limit.
Limits limits_of(const VkPhysicalDeviceProperties& p, VkDeviceSize max_buffer) {
  const VkPhysicalDeviceLimits& l = p.limits;
  Limits out;
  out.max_texture_dimension_1d = l.maxImageDimension1D;
  out.max_texture_dimension_2d = l.maxImageDimension2D;
  out.max_texture_dimension_3d = l.maxImageDimension3D;
  out.max_texture_array_layers = l.maxImageArrayLayers;
  out.max_bind_groups = l.maxBoundDescriptorSets;
  out.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
  out.max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic;
  out.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  out.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  out.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
  out.max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages;
  out.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  out.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  out.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  out.max_vertex_buffers = l.maxVertexInputBindings;
  out.max_buffer_size = max_buffer;
  out.max_vertex_attributes = l.maxVertexInputAttributes;
  out.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  // Vulkan counts vertex outputs as scalar components and each inter-stage variable holds four of
  // them, so 128 components give 32 variables.
  out.max_inter_stage_shader_variables = l.maxVertexOutputComponents / 4;
  // Clamped to at least 1 so a zero from the driver never reaches code that rounds offsets by it.
  out.min_uniform_buffer_offset_alignment =
      static_cast<uint32_t>(std::max<VkDeviceSize>(l.minUniformBufferOffsetAlignment, 1));
  out.min_storage_buffer_offset_alignment =
      static_cast<uint32_t>(std::max<VkDeviceSize>(l.minStorageBufferOffsetAlignment, 1));
  out.max_color_attachments = l.maxColorAttachments;
  out.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
  out.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
  out.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
  out.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
  out.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
  // Takes the smallest of the three counts so one value holds for every dimension. For example,
  // 65535, 65535 and 1024 give 1024.
  out.max_compute_workgroups_per_dimension =
      std::min({l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1],
                l.maxComputeWorkGroupCount[2]});
  out.max_immediate_size = l.maxPushConstantsSize;
  return out;
}

// Fills `adapter` when the physical device can run the layer: Vulkan 1.3,
// dynamic rendering, synchronization2, timeline semaphores and a graphics
// queue.
bool probe(const std::shared_ptr<InstanceImpl>& instance, VkPhysicalDevice physical,
           AdapterImpl& adapter) {
  // Chains properties2 → maintenance3 → maintenance4, so one query reads both the allocation-size
  // cap and the buffer-size cap.
  VkPhysicalDeviceMaintenance4Properties m4{};
  m4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES;
  VkPhysicalDeviceMaintenance3Properties m3{};
  m3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
  m3.pNext = &m4;
  VkPhysicalDeviceProperties2 props{};
  props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  VkPhysicalDeviceProperties base{};
  vkGetPhysicalDeviceProperties(physical, &base);
  // The version is read from the core query first, so the 1.3 structures are only chained for
  // devices that report 1.3.
  if (base.apiVersion < VK_API_VERSION_1_3) return false;
  props.pNext = &m3;
  vkGetPhysicalDeviceProperties2(physical, &props);

  VkPhysicalDeviceVulkan13Features f13{};
  f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceVulkan12Features f12{};
  f12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  f12.pNext = &f13;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &f12;
  vkGetPhysicalDeviceFeatures2(physical, &features);
  // These three features are required; the optional ones read below only change flags on the
  // adapter.
  if (!f13.dynamicRendering || !f13.synchronization2 || !f12.timelineSemaphore) return false;

  uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &n, families.data());
  bool found = false;
  // Takes the first family with graphics; no other property of the family is weighed.
  for (uint32_t i = 0; i < n; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      adapter.queue_family = i;
      found = true;
      break;
    }
  }
  if (!found) return false;

  uint32_t ext_count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &ext_count, nullptr);
  std::vector<VkExtensionProperties> exts(ext_count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &ext_count, exts.data());
  exts.resize(ext_count);

  // The device is accepted from here on. A device rejected earlier may already have set
  // queue_family, but enumerate_adapters then discards that AdapterImpl.
  adapter.instance = instance;
  adapter.physical = physical;
  adapter.properties = props.properties;
  vkGetPhysicalDeviceMemoryProperties(physical, &adapter.memory);
  adapter.max_allocation_size = m3.maxMemoryAllocationSize;
  adapter.limits = limits_of(props.properties, m4.maxBufferSize);
  adapter.info.name = props.properties.deviceName;
  adapter.info.device_type = adapter_type(props.properties.deviceType);
  adapter.info.vendor = props.properties.vendorID;
  adapter.info.device = props.properties.deviceID;
  // The device's API version, not the driver's own version; for example, 1.3.x becomes "vulkan
  // 1.3".
  adapter.info.driver = "vulkan " + std::to_string(VK_API_VERSION_MAJOR(base.apiVersion)) + "." +
                        std::to_string(VK_API_VERSION_MINOR(base.apiVersion));
  adapter.swapchain_extension = has_extension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // Mutable swapchain formats count only when the swapchain extension itself is present.
  adapter.swapchain_mutable_format =
      adapter.swapchain_extension &&
      has_extension(exts, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
  adapter.sampler_anisotropy = features.features.samplerAnisotropy;
  adapter.depth_clamp = features.features.depthClamp;
  adapter.depth_bias_clamp = features.features.depthBiasClamp;
  return true;
}

// Keeps the drivers and layers the loader opened for an instance in memory
// for the rest of the process. Each headless job makes and drops its own
// instance; without this every one of them would load the driver (and its
// compiler) anew, and leak checkers could no longer name the library an
// allocation came from once it was unloaded.
void keep_drivers_loaded() {
  // dl_iterate_phdr walks every loaded object. RTLD_NOLOAD only takes a new reference to a library
  // already in memory, and RTLD_NODELETE keeps it mapped after the loader closes it. Returning 0
  // continues the walk.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* path = info->dlpi_name;
        if (path && (std::strstr(path, "libvulkan_") || std::strstr(path, "libVkLayer_"))) {
          dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// The software driver frees and remakes blocks of a few hundred KiB in every
// draw-heavy frame. With the C library's defaults each such block is mapped
// afresh or the heap is trimmed back to the kernel, so every frame pays page
// faults for the same memory again: on a city map that was half a frame's
// time. Freed memory stays in the process instead: blocks under 4 MiB come
// from the heap, and up to 64 MiB free at a heap's top is kept for reuse.
void keep_freed_memory() {
  static std::once_flag once;
  // call_once applies the process-wide malloc settings a single time, even when several threads
  // create instances at once.
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

}  // namespace

InstanceDescriptor InstanceDescriptor::from_env() {
  InstanceDescriptor d;
  const char* v = std::getenv("SKORV_VALIDATION");
  // Only the exact text "1" enables validation; "true", "yes" or "2" leave it off.
  d.validation = v && std::strcmp(v, "1") == 0;
  return d;
}

InstanceImpl::~InstanceImpl() {
  // The messenger belongs to the instance, so it is destroyed first. Its destroy function is an
  // extension entry point looked up through that instance.
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

Result<Instance> Instance::create(const InstanceDescriptor& descriptor) {
  // Runs before the loader opens any driver, so the driver's allocations already follow the new
  // thresholds.
  keep_freed_memory();
  auto impl = std::make_shared<InstanceImpl>();
  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  // Extensions from the loader and its implicit layers; the validation layer's own extensions are
  // queried separately below.
  const auto available = instance_extensions(nullptr);
  bool debug_utils = has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  bool validation_features = false;
  if (descriptor.validation) {
    if (!layer_installed(kValidationLayer)) {
      return Err{std::string("validation was asked for but ") + kValidationLayer +
                 " is not installed"};
    }
    layers.push_back(kValidationLayer);
    const auto layer_exts = instance_extensions(kValidationLayer);
    // Debug utils may be offered only by the validation layer, so either source enables it.
    debug_utils = debug_utils || has_extension(layer_exts, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    validation_features = has_extension(layer_exts, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    if (!validation_features) {
      return Err{std::string(kValidationLayer) + " lacks " +
                 VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME +
                 ", so synchronisation validation cannot be switched on"};
    }
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  }
  // Debug utils is enabled whenever it is offered, even without validation, so object names and
  // command labels work in every run.
  if (debug_utils) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (descriptor.surface_support) {
    if (!has_extension(available, VK_KHR_SURFACE_EXTENSION_NAME)) {
      return Err{std::string("the Vulkan loader offers no ") + VK_KHR_SURFACE_EXTENSION_NAME};
    }
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    // Each platform surface extension is added only if offered; none of them is required.
    for (const char* name :
         {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"}) {
      if (has_extension(available, name)) extensions.push_back(name);
    }
  }

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "skorv racer";
  app.pEngineName = "skorv gpu";
  app.apiVersion = VK_API_VERSION_1_3;

  VkDebugUtilsMessengerCreateInfoEXT messenger = messenger_info();
  const VkValidationFeatureEnableEXT enables[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{};
  features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;

  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // Builds the pNext chain from the back. With both structures it reads info → validation features
  // → messenger → null.
  const void* chain = nullptr;
  if (debug_utils) {
    messenger.pNext = chain;
    chain = &messenger;
  }
  if (validation_features) {
    features.pNext = chain;
    chain = &features;
  }
  info.pNext = chain;

  VkResult r = vkCreateInstance(&info, nullptr, &impl->instance);
  if (r != VK_SUCCESS) {
    // Cleared so the InstanceImpl destructor does not pass a handle from a failed call to
    // vkDestroyInstance.
    impl->instance = VK_NULL_HANDLE;
    return Err{vk::failure("vkCreateInstance", r)};
  }
  // Must follow vkCreateInstance, because only then has the loader opened the driver and layer
  // libraries.
  keep_drivers_loaded();
  impl->validation = descriptor.validation;
  impl->debug_utils = debug_utils;
  impl->surface_support = descriptor.surface_support;
  if (debug_utils) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT m = messenger_info();
    // If the entry point is missing, no messenger is made and creation still succeeds.
    if (create) create(impl->instance, &m, nullptr, &impl->messenger);
    impl->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkSetDebugUtilsObjectNameEXT"));
    impl->begin_label = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkCmdBeginDebugUtilsLabelEXT"));
    impl->end_label = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkCmdEndDebugUtilsLabelEXT"));
  }
  return Instance(std::move(impl));
}

bool Instance::validation_enabled() const {
  return impl_ && impl_->validation;
}

// Smaller is preferred. High performance ranks discrete 0 and integrated 1; low power swaps those
// two. Virtual is 2, CPU is 3 and unknown types are 4 under either preference.
int adapter_rank(AdapterType type, PowerPreference preference) {
  switch (type) {
    case AdapterType::DiscreteGpu:
      return preference == PowerPreference::LowPower ? 1 : 0;
    case AdapterType::IntegratedGpu:
      return preference == PowerPreference::LowPower ? 0 : 1;
    case AdapterType::VirtualGpu:
      return 2;
    case AdapterType::Cpu:
      return 3;
    case AdapterType::Other:
      break;
  }
  return 4;
}

std::vector<Adapter> Instance::enumerate_adapters(PowerPreference preference) const {
  std::vector<Adapter> out;
  if (!impl_) return out;
  uint32_t n = 0;
  // A failed count query yields an empty list rather than an error.
  if (vkEnumeratePhysicalDevices(impl_->instance, &n, nullptr) != VK_SUCCESS) return out;
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(impl_->instance, &n, devices.data());
  devices.resize(n);
  for (VkPhysicalDevice physical : devices) {
    auto adapter = std::make_shared<AdapterImpl>();
    // Devices that fail probe are dropped silently.
    if (probe(impl_, physical, *adapter)) out.emplace_back(std::move(adapter));
  }
  // stable_sort keeps the driver's order among adapters of equal rank, such as two discrete GPUs.
  std::stable_sort(out.begin(), out.end(), [&](const Adapter& a, const Adapter& b) {
    return adapter_rank(a.info().device_type, preference) <
           adapter_rank(b.info().device_type, preference);
  });
  return out;
}

const AdapterInfo& Adapter::info() const {
  return impl_->info;
}
const Limits& Adapter::limits() const {
  return impl_->limits;
}

// Surface compatibility lives with the surface code.
bool adapter_can_present(const Adapter& adapter, const Surface& surface);

// Returns the first adapter, in ranked order, that passes every filter.
std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  for (Adapter& adapter : enumerate_adapters(options.power_preference)) {
    // A forced fallback keeps only CPU adapters.
    if (options.force_fallback_adapter && adapter.info().device_type != AdapterType::Cpu) continue;
    if (options.compatible_surface && !adapter_can_present(adapter, *options.compatible_surface)) {
      continue;
    }
    return adapter;
  }
  return std::nullopt;
}

bool validation_layer_installed() {
  return layer_installed(kValidationLayer);
}

uint64_t validation_issue_count() {
  return g_validation_issues.load();
}

std::vector<std::string> take_validation_messages() {
  std::lock_guard lock(g_messages_mutex);
  std::vector<std::string> out;
  // Swapping empties the record under the lock. validation_issue_count is not reset.
  out.swap(g_messages);
  return out;
}

}  // namespace gpu
