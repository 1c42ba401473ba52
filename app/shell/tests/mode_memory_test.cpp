// Resident memory over 150 live frames of every screen: none may grow frame
// after frame. The frames are 50 x 50 pixels, where the cost of a frame is
// least and a leak per frame shows all the same (the CRT menu's rebuilt
// shader was a megabyte a frame at any size).
//
// Noise, measured on the software driver: after 30 frames no mode's fitted
// growth over 60 frames passed 9 KiB a frame (the racer, as it drives into
// new scenery, in single steps of under a megabyte), and most stay at 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "contract/sanitized.h"
#include "shell/tests/mode_frames.h"

namespace mode_frames {
// The mode's name in GoogleTest's messages.
inline void PrintTo(Mode m, std::ostream* out) {
  *out << mode_name(m);
}
}  // namespace mode_frames

namespace app {
namespace mode_memory_test {

using mode_frames::HalvesGrowth;
using mode_frames::Mode;

constexpr std::uint32_t kSide = 50;
constexpr int kWarmFrames = 30;
constexpr int kMeasuredFrames = 120;
// Four times the largest noise seen, a thirtieth of the CRT menu's leak.
constexpr double kMaxGrowth = 32.0 * 1024.0;

bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// The criterion itself on made-up runs at the edge of each rule.
TEST(HalvesGrowth, ASteadyClimbFailsAndASingleStepDoesNot) {
  struct Case {
    const char* what;
    double per_frame;  // steady climb, bytes a frame
    std::size_t step;  // one jump at `step_at`
    std::size_t step_at;
    bool climbs;
  };
  constexpr double k = kMaxGrowth;
  const Case cases[] = {
      {"flat", 0.0, 0, 0, false},
      {"climb just over", k * 1.05, 0, 0, true},
      {"climb just under", k * 0.95, 0, 0, false},
      {"the CRT menu's leak", 1090.0 * 1024.0, 0, 0, true},
      {"one 16 MB step in the first half", 0.0, 16u << 20, 30, false},
      {"one 16 MB step in the second half", 0.0, 16u << 20, 90, false},
      {"a step on top of a climb", k * 1.05, 16u << 20, 90, true},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> samples;
    for (std::size_t i = 0; i < kMeasuredFrames; ++i) {
      double v = 100.0 * 1024 * 1024 + c.per_frame * static_cast<double>(i);
      if (c.step != 0 && i >= c.step_at) v += static_cast<double>(c.step);
      samples.push_back(static_cast<std::size_t>(v));
    }
    EXPECT_EQ(mode_frames::halves_growth(samples).climbs(kMaxGrowth), c.climbs) << c.what;
  }
}

class ModeMemory : public ::testing::TestWithParam<Mode> {};

TEST_P(ModeMemory, StaysFlatFrameAfterFrame) {
  // The sanitizer keeps freed memory poisoned rather than reusing it, so
  // that resident memory climbs with every free.
  if (skorv3d_contract::ADDRESS_SANITIZED)
    GTEST_SKIP() << "resident memory means nothing under the address sanitizer";
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) {
    if (validation_requested()) FAIL() << "no adapter";
    GTEST_SKIP() << "no GPU adapter";
  }
  mode_frames::ModeSetup setup;
  setup.mode = GetParam();
  setup.side = kSide;
  std::string error;
  auto run = mode_frames::make_mode_run(**requested, setup, error);
  ASSERT_TRUE(run) << error;
  for (int i = 0; i < kWarmFrames; ++i) run->frame();
  std::vector<std::size_t> resident;
  for (int i = 0; i < kMeasuredFrames; ++i) {
    run->frame();
    resident.push_back(mode_frames::resident_bytes());
  }
  ASSERT_NE(resident.front(), 0u) << "/proc/self/statm unreadable";
  const HalvesGrowth growth = mode_frames::halves_growth(resident);
  EXPECT_FALSE(growth.climbs(kMaxGrowth))
      << mode_frames::mode_name(GetParam()) << " grows by " << growth.first / 1024.0 << " and "
      << growth.second / 1024.0 << " KiB a frame, from " << resident.front() / 1024 << " to "
      << resident.back() / 1024 << " KiB over " << kMeasuredFrames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeMemory, ::testing::ValuesIn(mode_frames::ALL_MODES),
                         [](const auto& info) {
                           return std::string(mode_frames::mode_name(info.param));
                         });

}  // namespace mode_memory_test
}  // namespace app
