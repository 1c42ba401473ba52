#pragma once
// The menu's television look, chosen once on the command line before any
// window exists and read by the menu frame, the menu panel and the window
// creation. Only the menu clock changes later, once per live menu frame.
// Relaxed atomics: every read and write happens on the main thread, the cells
// only have to be process-wide.
#include <atomic>
#include <cstdint>

namespace app {

// On: the menu is painted into the tube texture and drawn through the CRT
// pass; off: painted straight onto the target. Starts on.
extern std::atomic<bool> CRT_ON;
// The fat CRT preset instead of the normal one. Starts off.
extern std::atomic<bool> CRT_FAT;
// When finite, replaces the preset's bezel (clamped to 0..0.25 by the reader);
// starts NaN: the preset's value stands.
extern std::atomic<float> CRT_BEZEL;
// When finite, replaces the preset's curvature (clamped to 0..0.5 by the
// reader); starts NaN.
extern std::atomic<float> CRT_CURVE;
// Not negative: the TV static shows this fixed frame; negative (the start, -1):
// the frame follows the menu clock.
extern std::atomic<std::int32_t> STATIC_FRAME;
// The menu's animation time in seconds. Starts 0.
extern std::atomic<float> MENU_CLOCK;
// On: the menu panel draws inside a 5% inset frame. Starts off.
extern std::atomic<bool> TV_MODE;
// On: the window opens borderless full screen. Starts off; never cleared.
extern std::atomic<bool> FULLSCREEN;

}  // namespace app
