/*
 * Parses SPIR-V words into a list of entry points (name plus stage) and wraps a Vulkan shader
 * module together with that list, so that pipeline creation can ask has_entry_point whether a
 * named stage exists. create_shader_module parses before any Vulkan call, so malformed words fail
 * early with a labelled error. The VkShaderModule and its debug name are released in the
 * destructor, which runs when the last shared owner of the ShaderModuleImpl lets go.
 */
#include "gpu/shader.h"

#include "gpu/device.h"
#include "gpu/device_impl.h"
#include "gpu/resource_impl.h"
#include "gpu/vk_convert.h"

namespace gpu {

namespace {

constexpr uint32_t kSpirvMagic = 0x07230203;
constexpr uint32_t kOpEntryPoint = 15;

// Stages come from the SPIR-V execution model; any model other than these three yields None, so
// such an entry point never matches a real stage in has_entry_point.
ShaderStage stage_of(uint32_t execution_model) {
  switch (execution_model) {
    case 0:
      return ShaderStage::Vertex;
    case 4:
      return ShaderStage::Fragment;
    case 5:
      return ShaderStage::Compute;
    default:
      return ShaderStage::None;
  }
}

}  // namespace

Result<std::vector<ShaderModuleImpl::EntryPoint>> spirv_entry_points(
    std::span<const uint32_t> words) {
  // The SPIR-V header takes five words, so fewer than five cannot be a module and instructions
  // start at index 5.
  if (words.size() < 5 || words[0] != kSpirvMagic) {
    return Err{std::string("the words are not a SPIR-V module")};
  }
  std::vector<ShaderModuleImpl::EntryPoint> out;
  size_t i = 5;
  while (i < words.size()) {
    // The first word of each instruction packs its word count in the high 16 bits and its opcode
    // in the low 16; for example 0x0004000F gives count 4 and opcode 15.
    const uint32_t count = words[i] >> 16;
    const uint32_t opcode = words[i] & 0xFFFF;
    // A zero count would never advance i, and a count running past the end would read out of
    // range; both reject the module.
    if (count == 0 || i + count > words.size()) {
      return Err{std::string("the SPIR-V module is truncated")};
    }
    if (opcode == kOpEntryPoint && count >= 4) {
      // Words: model, function id, then the name as a nul-terminated string.
      std::string name;
      const auto* bytes = reinterpret_cast<const char*>(&words[i + 3]);
      // The scan is capped at the instruction's own words after the function id; for count 6 that
      // is 3 words, so at most 12 bytes.
      const size_t max_len = (count - 3) * 4;
      for (size_t k = 0; k < max_len && bytes[k] != '\0'; ++k) name.push_back(bytes[k]);
      out.push_back({name, stage_of(words[i + 1])});
    }
    i += count;
  }
  return out;
}

ShaderModuleImpl::~ShaderModuleImpl() {
  if (module != VK_NULL_HANDLE) {
    device->forget_name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(module));
    vkDestroyShaderModule(device->device, module, nullptr);
  }
}

Result<ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
  const std::shared_ptr<DeviceImpl>& d = owner_->impl;
  const std::string where = "create_shader_module \"" + descriptor.label + "\": ";
  // Parse first so bad words return an error without creating a Vulkan object.
  auto entries = spirv_entry_points(descriptor.spirv);
  if (!entries) return Err{where + entries.error()};
  auto impl = std::make_shared<ShaderModuleImpl>();
  impl->device = d;
  impl->label = descriptor.label;
  impl->entry_points = std::move(*entries);
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // codeSize is in bytes while the span counts 32-bit words.
  info.codeSize = descriptor.spirv.size() * sizeof(uint32_t);
  info.pCode = descriptor.spirv.data();
  VkResult r = vkCreateShaderModule(d->device, &info, nullptr, &impl->module);
  if (r != VK_SUCCESS) {
    // Reset so the destructor, run when impl is dropped on this return, skips
    // vkDestroyShaderModule.
    impl->module = VK_NULL_HANDLE;
    return Err{where + vk::failure("vkCreateShaderModule", r)};
  }
  d->set_name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(impl->module),
              descriptor.label);
  return ShaderModule(std::move(impl));
}

const std::string& ShaderModule::label() const {
  return impl_->label;
}

// Linear search; name and stage must both match, so one name used by two stages is told apart by
// stage.
bool ShaderModule::has_entry_point(const std::string& name, ShaderStage stage) const {
  for (const auto& e : impl_->entry_points) {
    if (e.name == name && e.stage == stage) return true;
  }
  return false;
}

}  // namespace gpu
