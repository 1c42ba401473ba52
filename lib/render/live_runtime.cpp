/*
 * Turns each frame's elapsed time into the number of fixed ticks to run. `begin` snaps the elapsed
 * time to the 1/60 s grid and carries the error in `residual`. It adds the snapped time to
 * `accumulator`, takes out whole ticks up to `max_ticks`, and throws away whatever a stall left
 * beyond that. `tick`, `overruns` and `dropped_ticks` only grow and saturate, except `tick`, which
 * is fatal on overflow. A non-finite or negative clock value ends in `broken_clock`.
 */
#include "render/live_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "contract/fatal.h"

namespace render_gpu::gameplay_adapter {

namespace {

// The grid frame times are snapped to.
constexpr double SNAP = 1.0 / 60.0;
// How far the snapped total may run from the real total before a frame
// gains or loses a tick to pull it back.
constexpr double MAX_DRIFT = 0.0125;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Builds the message and hands it to skorv3d_contract::fatal; declared noreturn, so callers need
// no return path after it.
[[noreturn]] void broken_clock(const char* reason) {
  std::string message = "Instant elapsed is finite and nonnegative: ";
  message += reason;
  skorv3d_contract::fatal(message);
}

// A whole number of ticks held in a double as a counter, saturating.
std::uint64_t whole_count(double v) {
  // The negated test turns NaN and non-positive values into 0. The bound is 2^64, the first double
  // too large for a uint64.
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return U64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > U64_MAX - b ? U64_MAX : a + b;
}

bool finite_nonnegative(double v) {
  return std::isfinite(v) && v >= 0.0;
}

}  // namespace

FrameTicks LiveRuntime::begin(bool paused,
                              const std::array<std::optional<gamepad::PadSnapshot>, 2>& snapshots,
                              double elapsed) {
  const double rate_hz = static_cast<double>(rate);

  // While paused, elapsed is checked but never added, and accumulator, tick and the counters stay
  // as they were. The alpha returned is the one the accumulator already held, and ticks stays 0.
  if (paused) {
    if (!finite_nonnegative(elapsed)) broken_clock("elapsed time must be finite and nonnegative");
    for (std::size_t i = 0; i < pads.size(); ++i) {
      if (!snapshots[i]) continue;
      pads[i].sample(*snapshots[i]);
      pads[i].pressed = 0;
      pads[i].take();
    }
    FrameTicks result;
    result.alpha = std::fmin(accumulator * rate_hz, 1.0);
    alpha = result.alpha;
    return result;
  }

  for (std::size_t i = 0; i < pads.size(); ++i) {
    // An absent snapshot leaves that player's buffer as it was.
    if (snapshots[i]) pads[i].sample(*snapshots[i]);
  }

  // Example at 50 Hz: elapsed 0.02 gives n = 1, and residual falls by 0.00333 each frame. On the
  // fourth frame it reaches -0.01333, below -MAX_DRIFT, so that frame runs n = 2 and residual
  // becomes +0.00333.
  double n = std::round(elapsed / SNAP);
  double snapped = n * SNAP;
  residual += snapped - elapsed;
  if (residual < -MAX_DRIFT) {
    n += 1.0;
    residual += SNAP;
  } else if (n >= 1.0 && residual > MAX_DRIFT) {
    n -= 1.0;
    residual -= SNAP;
  }
  snapped = n * SNAP;
  // Checked after snapping, so a NaN or a snapped negative elapsed time is caught here.
  if (!finite_nonnegative(snapped)) broken_clock("elapsed time must be finite and nonnegative");

  accumulator += snapped;
  if (!std::isfinite(accumulator)) broken_clock("simulation clock overflow");
  // The 1e-9 makes an accumulator a rounding step short of one tick still count it, for instance
  // 60 × 0.016666… landing at 0.99999999.
  const double available = std::floor(accumulator / (1.0 / rate_hz) + 1e-9);
  const std::uint32_t t =
      static_cast<std::uint32_t>(std::min(available, static_cast<double>(max_ticks)));
  // Checked before adding, since tick + t would otherwise wrap.
  if (tick > U64_MAX - t) broken_clock("simulation tick overflow");
  tick += t;
  if (available > static_cast<double>(max_ticks)) overruns = saturating_add(overruns, 1);
  // The fmax stops the 1e-9 slack above from leaving a tiny negative accumulator.
  accumulator = std::fmax(accumulator - static_cast<double>(t) / rate_hz, 0.0);

  FrameTicks result;
  result.ticks = t;
  result.dropped = whole_count(available - static_cast<double>(t));
  result.alpha = std::fmin(accumulator * rate_hz, 1.0);

  // A stall's excess is thrown away rather than run over the next frames.
  if (result.dropped > 0) {
    const double k = std::floor(accumulator * rate_hz + 1e-9);
    if (k >= 1.0) {
      accumulator = std::fmax(accumulator - k / rate_hz, 0.0);
      dropped_ticks = saturating_add(dropped_ticks, whole_count(k));
      result.alpha = std::fmin(accumulator * rate_hz, 1.0);
    }
  }
  alpha = result.alpha;
  return result;
}

}  // namespace render_gpu::gameplay_adapter
