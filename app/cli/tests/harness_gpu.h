#pragma once
// The GPU a harness test runs the program on: Mesa's software Vulkan driver
// with validation, never the machine's own GPU.
#include <filesystem>
#include <string>
#include <vector>

namespace harness_test {

inline constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// The program's environment on the software driver, its assets under `dir`.
inline std::vector<std::string> gpu_env(const std::filesystem::path& dir) {
  return {std::string("VK_ICD_FILENAMES=") + kLavapipe, "SKORV_VALIDATION=1",
          "SKORV_RACER_ASSETS=" + (dir / "assets").string()};
}

inline bool have_gpu() {
  return std::filesystem::exists(kLavapipe);
}

}  // namespace harness_test
