#pragma once
// The fixed 60 Hz clock at the head of every game state. Frames come at
// whatever rate the display gives; the simulation steps in whole 1/60 s
// ticks. Each frame's elapsed time becomes a number of ticks to run (at
// most six, so a stall never turns into a long burst of catching up), and
// the frame's pad snapshots are folded into per-tick input on the way.
//
// The runtime reads no clock: the caller hands it each frame's elapsed
// time, measured on whatever monotonic clock it owns.
#include <array>
#include <cstdint>
#include <optional>

#include "render/gamepad.h"
#include "render/live_feedback.h"
#include "render/pad_tick_buffer.h"

namespace render_gpu::gameplay_adapter {

// What one frame runs.
struct FrameTicks {
  double alpha = 0.0;         // how far the frame is into the next tick, 0..1
  std::uint64_t dropped = 0;  // whole ticks thrown away this frame
  std::uint32_t ticks = 0;    // ticks to run this frame

  bool operator==(const FrameTicks&) const = default;
};

struct LiveRuntime {
  LiveFeedback feedback;
  std::array<PadTickBuffer, 2> pads;  // player 1's, player 2's
  double accumulator = 0.0;           // simulated time owed, seconds
  std::uint64_t overruns = 0;         // frames that had more whole ticks than max_ticks
  std::uint64_t tick = 0;             // ticks handed out so far
  std::uint64_t dropped_ticks = 0;    // whole ticks thrown away beyond the cap
  std::uint32_t rate = 60;            // ticks per second
  std::uint32_t max_ticks = 6;        // most ticks per frame
  double alpha = 0.0;                 // interpolation factor of the last frame
  double residual = 0.0;              // carried error of the frame-time snapping

  // Called once per frame before any tick, with each player's pad snapshot
  // of this frame (absent for a player without one) and the seconds since
  // the previous frame; the caller then runs `ticks` ticks, taking one
  // snapshot from each pad buffer per tick. While paused the clock stands
  // still and presses made during the pause are dropped, so that neither
  // a burst of ticks nor a stale press greets the player on resuming.
  //
  // Frame times are snapped to whole 1/60 s with the error carried over, so
  // a display at 60 Hz with a little jitter runs exactly one tick a frame.
  // An elapsed time that is not finite or is negative is a broken invariant.
  FrameTicks begin(bool paused, const std::array<std::optional<gamepad::PadSnapshot>, 2>& pads,
                   double elapsed);

  bool operator==(const LiveRuntime&) const = default;
};

}  // namespace render_gpu::gameplay_adapter
