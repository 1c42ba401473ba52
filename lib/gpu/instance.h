#pragma once
// The GPU instance, its adapters, and the validation-message record the
// tests read to fail on any warning or error from the validation layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu_result.h"
#include "gpu/types.h"

namespace gpu {

struct InstanceImpl;
struct AdapterImpl;
class Device;
class Surface;

struct InstanceDescriptor {
  // Khronos validation with synchronisation checks; a missing layer is an
  // error when asked for, never silently skipped.
  bool validation = false;
  // Window-system surface extensions; headless instances leave them off.
  bool surface_support = false;

  // The defaults as adjusted by the environment: SKORV_VALIDATION=1 turns
  // validation on. The driver itself is picked by the Vulkan loader's own
  // variables (VK_ICD_FILENAMES and friends).
  static InstanceDescriptor from_env();
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::HighPerformance;
  bool force_fallback_adapter = false;  // true: software adapters only
  const Surface* compatible_surface = nullptr;
};

// The ranking used to choose an adapter: smaller is preferred.
int adapter_rank(AdapterType type, PowerPreference preference);

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(std::shared_ptr<AdapterImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<AdapterImpl>& impl() const { return impl_; }

  const AdapterInfo& info() const;
  // What the hardware offers, under WebGPU names.
  const Limits& limits() const;
  // Fails with the reason (a requested limit the adapter cannot meet, a
  // missing Vulkan 1.3 feature, a driver error).
  Result<Device> request_device(const DeviceDescriptor& descriptor) const;

 private:
  std::shared_ptr<AdapterImpl> impl_;
};

class Instance {
 public:
  Instance() = default;
  explicit Instance(std::shared_ptr<InstanceImpl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  const std::shared_ptr<InstanceImpl>& impl() const { return impl_; }

  static Result<Instance> create(const InstanceDescriptor& descriptor);

  bool validation_enabled() const;
  // Every usable adapter (Vulkan 1.3 with dynamic rendering and
  // synchronization2), best first.
  std::vector<Adapter> enumerate_adapters(
      PowerPreference preference = PowerPreference::HighPerformance) const;
  // Nothing only when no adapter fits the options.
  std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;

 private:
  std::shared_ptr<InstanceImpl> impl_;
};

// Whether the Khronos validation layer is installed for the loader to find.
bool validation_layer_installed();

// Validation warnings and errors seen so far in this process (any instance).
uint64_t validation_issue_count();
// The texts of the issues seen since the last call, oldest first.
std::vector<std::string> take_validation_messages();

}  // namespace gpu
