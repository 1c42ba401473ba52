#include "shell/frame_pacer.h"

#include <SDL2/SDL.h>

#include <cmath>

namespace app {

double refresh_rate_or_default(int reported_hz) {
  // Displays report whole hertz; anything past a few hundred is not a rate
  // a display shows.
  return reported_hz > 0 && reported_hz <= 1000 ? static_cast<double>(reported_hz) : 60.0;
}

double window_refresh_rate(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
    return refresh_rate_or_default(0);
  }
  return refresh_rate_or_default(mode.refresh_rate);
}

// Rounded up, so that the frames never come faster than the display's rate.
FramePacer::FramePacer(double refresh_hz)
    : period(std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(1.0 / refresh_hz))) {}

void FramePacer::frame_started(Clock::time_point now) {
  due = now - due > period ? now + period : due + period;
}

FramePacer::Clock::duration FramePacer::wait(Clock::time_point now) const {
  return now >= due ? Clock::duration::zero() : due - now;
}

}  // namespace app
