#pragma once
// Shader modules from SPIR-V words. A module may hold several entry points
// (the build links every stage of one shader into one module), chosen by name
// when a pipeline is made.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "gpu/types.h"

namespace gpu {

struct ShaderModuleImpl;

struct ShaderModuleDescriptor {
  std::string label;
  std::span<const uint32_t> spirv;
};

class ShaderModule {
 public:
  ShaderModule() = default;
  explicit ShaderModule(std::shared_ptr<ShaderModuleImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<ShaderModuleImpl>& impl() const { return impl_; }
  const std::string& label() const;
  bool has_entry_point(const std::string& name, ShaderStage stage) const;

 private:
  std::shared_ptr<ShaderModuleImpl> impl_;
};

}  // namespace gpu
