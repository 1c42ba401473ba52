// Linked into every test program. The Vulkan loader unloads the driver and the
// validation layer when the last instance goes; LeakSanitizer then finds the
// driver's own leftovers with no module to name them by, and cannot tell them
// from ours. Holding both libraries open for the life of the process keeps
// their frames readable, so scripts/lsan.supp can set exactly those aside.
#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace {

struct KeepGpuDrivers {
  KeepGpuDrivers() {
    const char* keep = std::getenv("SKORV_KEEP_GPU_DRIVERS");
    if (keep == nullptr || keep[0] == '\0' || keep[0] == '0') return;
    for (const char* lib : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
      dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
  }
};

const KeepGpuDrivers keep_gpu_drivers;

}  // namespace
