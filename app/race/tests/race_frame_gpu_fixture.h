#pragma once
// What the race frames' headless tests share: a device of their own (skipped
// without an adapter, failed when validation was asked for but none could be
// had), the artefact folder, and a fixture that fails a test on any
// validation message its frames raised.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gpu/instance.h"
#include "render/headless.h"
#include "render/renderer.h"

namespace race_test {

inline bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// The goal seed the frame tests draw with. A fresh run takes its goal seed
// from the clock, and the goal arrow, its distance and the minimap's goal dot
// would move from one run of a test to the next; the tests re-goal every run
// they build with this seed instead.
inline constexpr std::uint64_t GOAL_SEED = 99;

inline std::filesystem::path artefact_dir() {
  const char* env = std::getenv("SKORV_TEST_OUT_DIR");
  std::filesystem::path dir = env && *env ? env : SKORV_TEST_OUT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

// The device, the renderer and the mode state `Demo` a test builds; the mode
// state and the renderer go before the validation count is read.
template <typename Demo>
class RaceFrameGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::take_validation_messages();
    before_ = gpu::validation_issue_count();
    auto requested = render_gpu::headless::request_headless_device();
    ASSERT_TRUE(requested.ok()) << requested.error();
    if (!requested->has_value()) {
      if (validation_requested()) FAIL() << "no adapter";
      GTEST_SKIP() << "no GPU adapter";
    }
    device_.emplace(std::move(**requested));
  }
  void TearDown() override {
    demo_.reset();
    renderer_.reset();
    const std::uint64_t issues = gpu::validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : gpu::take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }

  std::optional<render_gpu::headless::HeadlessDevice> device_;
  std::optional<render_gpu::renderer::Renderer> renderer_;
  std::unique_ptr<Demo> demo_;

 private:
  std::uint64_t before_ = 0;
};

}  // namespace race_test
