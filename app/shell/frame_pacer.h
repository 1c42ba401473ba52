#pragma once
// Holds the window's frames to the display's pace. A present that waits for
// the display keeps the loop at its refresh rate by itself; where presenting
// returns at once (a virtual X server, some drivers) nothing else would stop
// the loop from drawing frames nobody can see, so the loop waits here for
// each frame's time. The waits are measured on a monotonic clock of their
// own: a take keeps its own clock and the simulation counts its ticks from
// the frames' instants as before.
#include <chrono>

struct SDL_Window;

namespace app {

// The refresh rate the window's display reports, or 60 Hz when it reports
// none (0) or a nonsensical one.
double refresh_rate_or_default(int reported_hz);
double window_refresh_rate(SDL_Window* window);

struct FramePacer {
  using Clock = std::chrono::steady_clock;

  Clock::duration period;
  // The earliest start of the next frame; before the first frame, the clock's
  // epoch, long past.
  Clock::time_point due{};

  explicit FramePacer(double refresh_hz);

  // A frame starts at `now`: the next one is due a period after this one was
  // due, so that the frames keep the display's rate on average; a loop that
  // fell more than a period behind starts counting again from `now` rather
  // than drawing a burst to catch up.
  void frame_started(Clock::time_point now);
  // How long the loop waits before the next frame may start; zero when due.
  Clock::duration wait(Clock::time_point now) const;
};

}  // namespace app
