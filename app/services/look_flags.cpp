/*
 * Defines the process-wide television look settings and their starting values, which the command
 * line may change before any window opens.
 */
#include "services/look_flags.h"

#include <limits>

namespace app {

std::atomic<bool> CRT_ON{true};
std::atomic<bool> CRT_FAT{false};
std::atomic<float> CRT_BEZEL{std::numeric_limits<float>::quiet_NaN()};
std::atomic<float> CRT_CURVE{std::numeric_limits<float>::quiet_NaN()};
std::atomic<std::int32_t> STATIC_FRAME{-1};
std::atomic<float> MENU_CLOCK{0.0f};
std::atomic<bool> TV_MODE{false};
std::atomic<bool> FULLSCREEN{false};

}  // namespace app
